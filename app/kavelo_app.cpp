#include "app/kavelo_app.h"

#include <QApplication>

#include "app/about_box.h"
#include "app/command_line.h"
#include "app/command_ids.h"
#include "app/kavelo_doc.h"
#include "app/kavelo_view.h"
#include "app/main_frame.h"
#include "app/platform/dialogs.h"

using namespace kavelo::app;

CKaveloApp::CKaveloApp()
    : settings_(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kRegistryKey),
                QStringLiteral("Kavelo")) {
  recent_ = std::make_unique<kavelo::platform::RecentFileList>(settings_, kRecentFileCount);
  kavelo::setMessageService(&messages_);
  kavelo::platform::setFileDialogSettings(&settings_);

  commands_.on(kAppAbout, [this] { OnAppAbout(); });
  commands_.on(kFileNew, [this] { OnFileNew(); });
  commands_.on(kFileOpen, [this] { document_->OnFileOpen(); });
  for (int i = 0; i < kRecentFileCount; ++i) {
    commands_.on(kFileMru1 + i, [this, i] { OnOpenRecentFile(i); });
    commands_.onUpdate(kFileMru1 + i, [this, i] { return i < recent_->entries().size(); });
  }
  commands_.on(kAppExit, [this] { frame_->close(); });
}

CKaveloApp::~CKaveloApp() {
  // The frame owns the view, whose context must go before the document's player.
  frame_.reset();
  document_.reset();
  kavelo::setMessageService(nullptr);
  kavelo::platform::setFileDialogSettings(nullptr);
}

bool CKaveloApp::InitInstance(const QStringList& arguments) {
  // No display name: the platform would append it to every dialog's caption.
  QApplication::setApplicationName(QStringLiteral("Kavelo"));

  document_ = std::make_unique<CKaveloDoc>();
  view_ = new CKaveloView(*document_);
  frame_ = std::make_unique<CMainFrame>(router_, *view_);
  router_.setChain({&document_->commands(), &frame_->commands(), &commands_});

  document_->titleChanged = [this] { frame_->UpdateFrameTitle(document_->GetTitle()); };
  document_->addToRecentFileList = [this](const QString& path) {
    recent_->add(path);
    frame_->UpdateRecentFiles(recent_->entries());
  };
  frame_->canClose = [this] { return document_->SaveModified(); };
  frame_->filesDropped = [this](const QStringList& paths) {
    for (const QString& path : paths) OpenDocumentFile(path);
    frame_->activateWindow();
  };

  if (!frame_->OnCreate()) return false;
  frame_->resize(800, 600);
  frame_->UpdateRecentFiles(recent_->entries());

  std::vector<std::string> raw;
  for (const QString& argument : arguments) raw.push_back(argument.toStdString());
  const kavelo::app::CommandLine line = kavelo::app::parseCommandLine(raw);
  if (line.paintTimeLimit) document_->setPaintTimeLimit(*line.paintTimeLimit);
  // The window shows first: the import of a file named on the command line runs with it on the
  // screen, and the scene's first frame goes to a window that is already there. A file that
  // cannot be opened leaves the window open, empty, after its message.
  OnFileNew();
  frame_->show();
  if (!line.file.empty()) OpenDocumentFile(QString::fromStdString(line.file));
  router_.updateAll();
  return true;
}

bool CKaveloApp::OpenDocumentFile(const QString& path) {
  if (!document_->SaveModified()) return false;
  const bool opened = document_->OnOpenDocument(path);
  router_.updateAll();
  return opened;
}

void CKaveloApp::OnFileNew() {
  if (!document_->OnNewDocument()) return;
  document_->SetTitle(QStringLiteral("Untitled"));
}

void CKaveloApp::OnAppAbout() {
  CAboutBox about(frame_.get());
  about.DoModal();
}

void CKaveloApp::OnOpenRecentFile(int index) {
  if (index >= recent_->entries().size()) return;
  const QString path = recent_->entries()[index];
  if (!document_->SaveModified()) return;
  const bool opened = document_->OnOpenDocument(path);
  router_.updateAll();
  // A file that no longer opens leaves the list.
  if (!opened) {
    recent_->remove(int(recent_->entries().indexOf(path)));
    frame_->UpdateRecentFiles(recent_->entries());
  }
}
