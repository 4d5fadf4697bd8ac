/*
 * Passes the core's messages to messageBox without a parent, which leaves the owner window to
 * dialogOwner.
 */
#include "app/platform/qt_messages.h"

#include "app/platform/dialogs.h"

namespace kavelo::platform {

void QtMessages::inform(const std::string& text) { messageBox(BoxKind::Ok, QString::fromStdString(text)); }

bool QtMessages::ask(const std::string& text) { return messageBox(BoxKind::YesNo, QString::fromStdString(text)); }

}  // namespace kavelo::platform
