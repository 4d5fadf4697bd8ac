// The message service of the desktop viewer: the core's messages appear in message boxes.
#pragma once

#include "core/messages.h"

namespace kavelo::platform {

class QtMessages final : public MessageService {
 public:
  void inform(const std::string& text) override;
  bool ask(const std::string& text) override;
};

}  // namespace kavelo::platform
