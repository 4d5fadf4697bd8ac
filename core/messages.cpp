/*
 * Keeps the process-wide pointer to the message service in use, which falls back to one writing to
 * standard error.
 */
#include "core/messages.h"

#include <cstdio>

namespace kavelo {
namespace {

class StderrMessages final : public MessageService {
 public:
  void inform(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  bool ask(const std::string& text) override {
    std::fprintf(stderr, "%s (answered No)\n", text.c_str());
    return false;
  }
};

StderrMessages defaultService;
MessageService* current = &defaultService;

}  // namespace

MessageService& messages() { return *current; }

MessageService* setMessageService(MessageService* service) {
  // The default is reported as null, so handing the result back to this function later restores
  // it.
  MessageService* previous = current == &defaultService ? nullptr : current;
  current = service ? service : &defaultService;
  return previous;
}

}  // namespace kavelo
