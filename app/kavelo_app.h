// The application: settings and the recent-file list, the one frame, document and view, the
// command chain, the message boxes of the core, and start-up from the command line.
#pragma once

#include <QSettings>
#include <QStringList>
#include <memory>

#include "app/platform/commands.h"
#include "app/platform/qt_messages.h"
#include "app/platform/recent_files.h"

class CKaveloDoc;
class CKaveloView;
class CMainFrame;

class CKaveloApp {
 public:
  static constexpr const char* kRegistryKey = "Local AppWizard-Generated Applications";

  CKaveloApp();
  ~CKaveloApp();

  // Builds frame, document and view and processes the command line (arguments after the
  // program name: a file to open, or none for an empty document; a file that cannot be opened
  // leaves an empty document after its message). False (no view) ends the application.
  bool InitInstance(const QStringList& arguments);

  // Opens a file like File Open, after asking to save a modified scene; false when the user
  // cancelled or the document refused the file.
  bool OpenDocumentFile(const QString& path);
  void OnFileNew();
  void OnAppAbout();

  CKaveloDoc& document() const { return *document_; }
  CKaveloView& view() const { return *view_; }
  CMainFrame& frame() const { return *frame_; }
  kavelo::platform::CommandRouter& router() { return router_; }
  kavelo::platform::RecentFileList& recentFiles() { return *recent_; }

 private:
  void OnOpenRecentFile(int index);

  QSettings settings_;
  std::unique_ptr<kavelo::platform::RecentFileList> recent_;
  kavelo::platform::QtMessages messages_;
  kavelo::platform::CommandMap commands_;
  kavelo::platform::CommandRouter router_;
  std::unique_ptr<CKaveloDoc> document_;
  CKaveloView* view_ = nullptr;  // owned by the frame's container
  std::unique_ptr<CMainFrame> frame_;
};
