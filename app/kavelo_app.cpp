#include "app/kavelo_app.h"

#include <QApplication>

#include "app/about_box.h"
#include "app/command_ids.h"
#include "app/kavelo_doc.h"
#include "app/kavelo_view.h"
#include "app/main_frame.h"

using namespace kavelo::app;

CKaveloApp::CKaveloApp()
    : settings_(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kRegistryKey),
                QStringLiteral("Kavelo")) {
  recent_ = std::make_unique<kavelo::platform::RecentFileList>(settings_, kRecentFileCount);
  kavelo::setMessageService(&messages_);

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
}

bool CKaveloApp::InitInstance(const QStringList& arguments) {
  QApplication::setApplicationName(QStringLiteral("Kavelo"));
  QApplication::setApplicationDisplayName(QStringLiteral("Kavelo"));

  document_ = std::make_unique<CKaveloDoc>();
  view_ = new CKaveloView(*document_);
  frame_ = std::make_unique<CMainFrame>(router_, *view_);
  router_.setChain({&document_->commands(), &frame_->commands(), &commands_});

  document_->titleChanged = [this] { frame_->UpdateFrameTitle(document_->GetTitle()); };
  document_->addToRecentFileList = [this](const QString& path) {
    recent_->add(path);
    frame_->UpdateRecentFiles(recent_->entries());
  };
  frame_->filesDropped = [this](const QStringList& paths) {
    for (const QString& path : paths) OpenDocumentFile(path);
    frame_->activateWindow();
  };

  if (!frame_->OnCreate()) return false;
  frame_->resize(800, 600);
  frame_->UpdateRecentFiles(recent_->entries());

  QString file;
  for (const QString& argument : arguments)
    if (!argument.startsWith(QLatin1Char('-'))) {
      file = argument;
      break;
    }
  if (file.isEmpty())
    OnFileNew();
  else if (!OpenDocumentFile(file))
    return false;

  frame_->show();
  router_.updateAll();
  return true;
}

bool CKaveloApp::OpenDocumentFile(const QString& path) {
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
  // A file that no longer opens leaves the list.
  if (!OpenDocumentFile(path)) {
    recent_->remove(int(recent_->entries().indexOf(path)));
    frame_->UpdateRecentFiles(recent_->entries());
  }
}
