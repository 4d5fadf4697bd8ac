// The one place where the core's fixed messages reach the user. The app shows message boxes,
// the command line writes to standard error and answers questions from its options, tests record.
#pragma once

#include <string>

namespace kavelo {

class MessageService {
 public:
  virtual ~MessageService() = default;
  // An OK-only message.
  virtual void inform(const std::string& text) = 0;
  // A Yes/No question; true means Yes.
  virtual bool ask(const std::string& text) = 0;
};

// The service in use. Until one is installed, messages go to standard error and questions
// are answered No.
MessageService& messages();
// Installs a service (not owned) and returns the previous one; null restores the default.
MessageService* setMessageService(MessageService* service);

// Installs a service for the lifetime of this object.
class ScopedMessageService {
 public:
  explicit ScopedMessageService(MessageService& s) : previous_(setMessageService(&s)) {}
  ~ScopedMessageService() { setMessageService(previous_); }
  ScopedMessageService(const ScopedMessageService&) = delete;
  ScopedMessageService& operator=(const ScopedMessageService&) = delete;

 private:
  MessageService* previous_;
};

}  // namespace kavelo
