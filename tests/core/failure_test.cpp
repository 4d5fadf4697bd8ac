// The one failure shape reads the same wherever it is shown: the file, the place, the text.
#include "core/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace kavelo {
namespace {

TEST(Failure, MessagesNameTheFileAndThePlace) {
  struct Case {
    Failure failure;
    std::string message, detail;
  };
  const std::vector<Case> cases = {
      {{FailureKind::Malformed, "expected \"vertex\"", "m.stl", Place::line(12), {}},
       "m.stl: line 12: expected \"vertex\"",
       "line 12: expected \"vertex\""},
      {{FailureKind::Malformed, "the file ends inside this facet", "b.stl", Place::facet(0), {}},
       "b.stl: facet 0: the file ends inside this facet",
       "facet 0: the file ends inside this facet"},
      {{FailureKind::Malformed, "more than 8 nested loops", {}, Place::line(9), {}},
       "line 9: more than 8 nested loops",
       "line 9: more than 8 nested loops"},
      {{FailureKind::Stopped, "stopped at word 3: unassigned opcode; nothing written", "p.gra", {}, {}},
       "p.gra: stopped at word 3: unassigned opcode; nothing written",
       "stopped at word 3: unassigned opcode; nothing written"},
      {noMemory("big.obj", "import the file"), "big.obj: not enough memory to import the file",
       "not enough memory to import the file"},
      // A file that cannot be opened reads as the system's own text, with the reason after the
      // file and no place.
      {cannotOpen("gone.gra", ENOENT), "Can't to open file gone.gra: No such file or directory", "Can't to open file"},
      {cannotOpen("x.gra", 0), "Can't to open file x.gra", "Can't to open file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.failure.message(), c.message);
    EXPECT_EQ(c.failure.detail(), c.detail);
  }
  EXPECT_EQ(Place{}.text(), "");
  EXPECT_TRUE(Place{}.empty());
  EXPECT_NE(Place::line(3), Place::facet(3));
}

}  // namespace
}  // namespace kavelo
