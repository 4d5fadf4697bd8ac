// Saving the document's program in a format chosen by the caller (Save and Save As choose by
// the dialog's filter entry, not by the name's extension). Nothing reaches the path unless the
// whole program was written: a pass that stops at a fault of the program, or a file that
// cannot be written, leaves an existing file as it was.
#pragma once

#include <QString>

#include "core/graphic_interface.h"

namespace kavelo::app {

enum class SaveFormat { Gra, Cpp };

// An empty text on success; otherwise the message for the user, naming the file.
QString saveProgramAs(GraphicInterface& program, const QString& path, SaveFormat format);

}  // namespace kavelo::app
