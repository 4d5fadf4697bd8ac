// The main window: the menu, the dockable toolbar, the three navigation step sizes, and the
// navigation, playback and Scene commands. The view sits in the middle.
#pragma once

#include <QMainWindow>
#include <functional>

#include "app/platform/commands.h"

class CKaveloView;
class QToolBar;
class QMenu;
class ProgramInspector;

class CMainFrame final : public QMainWindow {
 public:
  CMainFrame(kavelo::platform::CommandRouter& router, CKaveloView& view);
  ~CMainFrame() override;

  // Creates the view's window, the menu and the toolbar; false when the view could not be made.
  bool OnCreate();

  // "TITLE - Kavelo", or "Kavelo" for an empty title.
  void UpdateFrameTitle(const QString& documentTitle);
  // The recent-file entries of the File menu.
  void UpdateRecentFiles(const QStringList& paths);

  const kavelo::platform::CommandMap& commands() const { return commands_; }
  QToolBar* toolBar() const { return toolBar_; }
  ProgramInspector* inspector() const { return inspector_; }
  QMenu* fileMenu() const { return fileMenu_; }

  // Files dropped on the window go here (opened like File Open).
  std::function<void(const QStringList&)> filesDropped;
  // Asked before the window closes (a modified scene may be saved first); false keeps it open.
  std::function<bool()> canClose;

  double rotationStep = 45.0;
  double zoomStep = 1.2;
  double movementStep = 0.5;

  void OnScene();
  // File > Save Picture As...: the view's picture as a PNG file.
  void OnFileSavePicture();

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  QAction* makeAction(int id, const QString& text, const QKeySequence& keys = {});
  void buildMenu();
  void buildToolBar();
  void buildAccelerators();
  void mapCommands();

  kavelo::platform::CommandRouter& router_;
  CKaveloView& view_;
  kavelo::platform::CommandMap commands_;
  QToolBar* toolBar_ = nullptr;
  ProgramInspector* inspector_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  QAction* recentPlaceholder_ = nullptr;
  QList<QAction*> recentActions_;
  std::map<int, QAction*> actions_;
};
