/*
 * Runs modal dialogs, message boxes and file dialogs, each through a replaceable hook, and
 * remembers the folder of the last accepted file. runFileDialog builds a dialog from the request,
 * passes it to runModal and reads the choice back only after acceptance. Its overwrite question
 * goes through messageBox, so the message box hook answers that too. The hooks, the settings
 * pointer and the folder of the run are process-wide and unlocked, so they belong to the GUI
 * thread.
 */
#include "app/platform/dialogs.h"

#include <QApplication>
#include <algorithm>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QSettings>

namespace kavelo::platform {
namespace {

// A function-local static is built on first use, so a hook can be installed at any point of
// start-up. While it is empty, the user is asked.
ModalHook& modalHook() {
  static ModalHook hook;
  return hook;
}

MessageBoxHook& boxHook() {
  static MessageBoxHook hook;
  return hook;
}

QuestionHook& questionHook() {
  static QuestionHook hook;
  return hook;
}

// Returns a reference to the pointer so that setFileDialogSettings can assign through it. The
// settings object stays the caller's and must live until another pointer or null is set.
QSettings*& dialogSettings() {
  static QSettings* settings = nullptr;
  return settings;
}

QString& folderOfTheRun() {
  static QString folder;
  return folder;
}

const QString kLastFolderKey = QStringLiteral("Settings/Last Folder");

// For "/a/b/c.gra" this keeps "/a/b". The copy for the run is written even with settings present,
// so it can stand in when the stored folder can't be used.
void rememberFolder(const QString& file) {
  const QString folder = QFileInfo(file).absolutePath();
  folderOfTheRun() = folder;
  if (QSettings* settings = dialogSettings()) settings->setValue(kLastFolderKey, folder);
}

QString applicationTitle() {
  return QApplication::applicationDisplayName().isEmpty() ? QApplication::applicationName()
                                                          : QApplication::applicationDisplayName();
}

// A save dialog that asks through the platform's message box before replacing a file, so that
// the question can be answered by a hook like every other one.
class FileDialog final : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  // Returning without the base call keeps the dialog open, so that after a No the user can pick
  // another name. Directories skip the question, since choosing one replaces nothing.
  void accept() override {
    if (acceptMode() == QFileDialog::AcceptSave) {
      const QStringList files = selectedFiles();
      if (!files.isEmpty()) {
        QFileInfo info(files.front());
        if (info.exists() && !info.isDir() &&
            !messageBox(BoxKind::YesNo,
                        QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(info.fileName()), this))
          return;
      }
    }
    QFileDialog::accept();
  }
};

}  // namespace

QWidget* dialogOwner() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && qobject_cast<QMainWindow*>(w)) return w;
  return nullptr;
}

void setModalHook(ModalHook hook) { modalHook() = std::move(hook); }
void setMessageBoxHook(MessageBoxHook hook) { boxHook() = std::move(hook); }
void setQuestionHook(QuestionHook hook) { questionHook() = std::move(hook); }
void setFileDialogSettings(QSettings* settings) { dialogSettings() = settings; }

QString lastFileDialogFolder() {
  if (QSettings* settings = dialogSettings()) {
    const QString folder = settings->value(kLastFolderKey).toString();
    // A stored folder may have been deleted or its drive removed since; then the folder of this
    // run is tried.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  }
  return QFileInfo(folderOfTheRun()).isDir() ? folderOfTheRun() : QString();
}

int runModal(QDialog& dialog) {
  if (modalHook()) {
    // A dialog that ran before still holds its old result, and a hook that does nothing must read
    // as a rejection.
    dialog.setResult(QDialog::Rejected);
    modalHook()(dialog);
    return dialog.result();
  }
  return dialog.exec();
}

bool messageBox(BoxKind kind, const QString& text, QWidget* parent) {
  // The hook's answer is returned as it is for both kinds, and no widget is created.
  if (boxHook()) return boxHook()(kind, text);
  if (!parent) parent = dialogOwner();
  QMessageBox box(kind == BoxKind::Ok ? QMessageBox::Information : QMessageBox::Question, applicationTitle(), text,
                  kind == BoxKind::Ok ? QMessageBox::Ok : (QMessageBox::Yes | QMessageBox::No), parent);
  box.setDefaultButton(kind == BoxKind::Ok ? QMessageBox::Ok : QMessageBox::No);
  box.setObjectName(QStringLiteral("messageBox"));
  return box.exec() == (kind == BoxKind::Ok ? QMessageBox::Ok : QMessageBox::Yes);
}

Answer askYesNoCancel(const QString& text, QWidget* parent) {
  if (questionHook()) return questionHook()(text);
  if (!parent) parent = dialogOwner();
  QMessageBox box(QMessageBox::Question, applicationTitle(), text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
  box.setDefaultButton(QMessageBox::Yes);
  // Escape and the close button then count as Cancel, so closing the box never picks Yes or No.
  box.setEscapeButton(QMessageBox::Cancel);
  box.setObjectName(QStringLiteral("messageBox"));
  switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Cancel;
  }
}

// Splits at the bars and takes the parts in pairs. "Graphical files (*.gra)|*.gra||" gives four
// parts: the first pair becomes an entry, and the empty name of the second ends the loop. A last
// part without a partner is ignored.
QStringList parseFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& name = parts[i];
    const QString& pattern = parts[i + 1];
    if (name.isEmpty()) break;
    // The dialog reads the patterns from the parentheses at the end of each entry.
    const QString shown = pattern.split(QLatin1Char(';')).join(QLatin1Char(' '));
    // A name that already ends with its pattern stays as it is; "Images|*.png;*.bmp|" becomes
    // "Images (*.png *.bmp)", because Qt separates patterns by spaces.
    entries << (name.endsWith(QStringLiteral("(%1)").arg(pattern)) ? name : QStringLiteral("%1 (%2)").arg(name, shown));
  }
  return entries;
}

FileDialogResult runFileDialog(const FileDialogRequest& request, QWidget* parent) {
  if (!parent) parent = dialogOwner();
  FileDialog dialog(parent);
  // The extra box needs the dialog's own widgets.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);  // FileDialog asks itself
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  const QStringList filters = parseFilter(request.filter);
  dialog.setNameFilters(filters);
  if (!request.defaultExtension.isEmpty()) dialog.setDefaultSuffix(request.defaultExtension);
  const QString folder = request.directory.isEmpty() ? lastFileDialogFolder() : request.directory;
  if (!folder.isEmpty()) dialog.setDirectory(folder);

  QComboBox* extra = nullptr;
  if (!request.extraItems.isEmpty()) {
    // The extra box relies on Qt's own dialog using a grid layout. With another layout the dialog
    // still works, just without the box.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      // Read before anything is added, so label and box share a new row below the existing ones.
      const int row = grid->rowCount();
      auto* label = new QLabel(request.extraLabel, &dialog);
      extra = new QComboBox(&dialog);
      extra->setObjectName(QString::fromLatin1(kExtraBoxName));
      extra->addItems(request.extraItems);
      extra->setCurrentIndex(request.extraIndex);
      label->setBuddy(extra);
      grid->addWidget(label, row, 0);
      grid->addWidget(extra, row, 1);
    }
  }

  FileDialogResult result;
  // A cancelled dialog, or one without the extra box, thus hands the caller's index back.
  result.extraIndex = request.extraIndex;
  if (runModal(dialog) != QDialog::Accepted) return result;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return result;
  result.accepted = true;
  result.path = files.front();
  rememberFolder(result.path);
  // indexOf gives -1 when the chosen filter is not in the list, as with an empty filter string;
  // that becomes 0.
  result.filterIndex = int(std::max<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter())));
  if (extra) result.extraIndex = extra->currentIndex();
  return result;
}

}  // namespace kavelo::platform
