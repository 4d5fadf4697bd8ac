// Modal dialogs, file dialogs and message boxes, each with a hook through which tests answer
// them without a user.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QSettings;
class QWidget;

namespace kavelo::platform {

// The window that dialogs and message boxes belong to when the caller names none: the active
// window, else the application's visible main window.
QWidget* dialogOwner();

// Runs a dialog modally and answers its result code. With a hook installed the hook gets the
// dialog instead of the user; it ends the dialog (accept, reject, done) or leaves it rejected.
int runModal(QDialog& dialog);
using ModalHook = std::function<void(QDialog&)>;
void setModalHook(ModalHook hook);

// Message boxes: OK only, or Yes and No (true means Yes; No is the default button, so that
// Enter never answers Yes to a risk). Without a parent the active window is the owner.
enum class BoxKind { Ok, YesNo };
bool messageBox(BoxKind kind, const QString& text, QWidget* parent = nullptr);
using MessageBoxHook = std::function<bool(BoxKind kind, const QString& text)>;
void setMessageBoxHook(MessageBoxHook hook);

// A question with Yes, No and Cancel ("Save changes to NAME?"); Yes is the default button.
enum class Answer { Yes, No, Cancel };
Answer askYesNoCancel(const QString& text, QWidget* parent = nullptr);
using QuestionHook = std::function<Answer(const QString& text)>;
void setQuestionHook(QuestionHook hook);

// A file dialog as the commands describe it: a filter string of "name|pattern|...|" pairs,
// an optional default extension (appended to a typed name without one), and an optional extra
// drop-down list below the standard controls. A save dialog asks before overwriting a file.
struct FileDialogRequest {
  bool save = false;
  QString directory;         // where the dialog opens; empty: the last folder used
  QString filter;            // for example "Graphical files (*.gra)|*.gra||"
  QString defaultExtension;  // without the dot; empty for none
  QString extraLabel;        // the extra box, shown when extraItems is not empty
  QStringList extraItems;
  int extraIndex = 0;
};

struct FileDialogResult {
  bool accepted = false;
  QString path;
  int filterIndex = 0;  // the entry of the filter string chosen in the dialog
  int extraIndex = 0;   // the selection of the extra box
};

// The object names that tests find the parts of a file dialog by.
inline constexpr const char* kExtraBoxName = "extraBox";

FileDialogResult runFileDialog(const FileDialogRequest& request, QWidget* parent = nullptr);

// Where the last folder used in a file dialog is remembered (null: only for the run).
void setFileDialogSettings(QSettings* settings);
QString lastFileDialogFolder();

// The filter string's entries as "name (pattern)" texts.
QStringList parseFilter(const QString& filter);

}  // namespace kavelo::platform
