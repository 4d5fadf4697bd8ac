// The names of an animation's pictures: a file name with one printf-style number in it
// ("frame-%04d.png"). The pattern is read here, never handed to printf, so a name can hold
// nothing that printf would act on.
#pragma once

#include <optional>
#include <string>

namespace kavelo::cli {

class FrameNames {
 public:
  // The pattern's one "%d", "%Nd" or "%0Nd" (N up to 2 digits); "%%" stands for a percent sign.
  // None when there is no number, more than one, or any other conversion.
  static std::optional<FrameNames> parse(const std::string& pattern);

  std::string name(unsigned frame) const;

 private:
  std::string before_, after_;
  int width_ = 0;
  bool zeros_ = false;
};

}  // namespace kavelo::cli
