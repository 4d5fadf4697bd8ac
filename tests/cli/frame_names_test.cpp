// Frame names: the one number of a pattern, with printf's width and zero flag, and nothing else
// of printf's reaching the name.
#include <gtest/gtest.h>

#include "cli/frame_names.h"

using kavelo::cli::FrameNames;

TEST(FrameNames, FillsTheOneNumber) {
  struct Case {
    const char* pattern;
    unsigned frame;
    const char* name;
  };
  for (const Case& c :
       {Case{"frame-%04d.png", 7, "frame-0007.png"}, Case{"f%d.png", 123, "f123.png"}, Case{"f%3d.png", 5, "f  5.png"},
        Case{"f%02d.png", 123, "f123.png"}, Case{"100%%-%d.png", 1, "100%-1.png"}, Case{"%d", 0, "0"}}) {
    const auto names = FrameNames::parse(c.pattern);
    ASSERT_TRUE(names) << c.pattern;
    EXPECT_EQ(names->name(c.frame), c.name) << c.pattern;
  }
}

TEST(FrameNames, RefusesPatternsWithoutExactlyOneNumber) {
  for (const char* pattern :
       {"frame.png", "%d-%d.png", "%s.png", "%n.png", "%x.png", "%.png", "f%", "%100d.png", "%-4d.png", "%%d.png"}) {
    EXPECT_FALSE(FrameNames::parse(pattern)) << pattern;
  }
}
