/*
 * Connects command ids to what they do and to the actions that trigger them. The constructor fills
 * the command map and the view's wheel and key callbacks; OnCreate then builds the menu, the
 * accelerators and the toolbar, where an id has one shared action, bound to the router. The
 * commands move the camera, steer the playback clock or ask the document for another pass. They
 * read the three step sizes when they run, so a change in the Scene dialog counts from the next
 * command on.
 */
#include "app/main_frame.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenuBar>
#include <QMimeData>
#include <QToolBar>
#include <QUrl>
#include <cmath>

#include "app/command_ids.h"
#include "app/icons.h"
#include "app/kavelo_doc.h"
#include "app/kavelo_view.h"
#include "app/platform/dialogs.h"
#include "png/png_image.h"
#include "app/program_inspector.h"
#include "app/scene_dlg.h"
#include "player/playback_clock.h"

using namespace kavelo::app;

namespace {

// One entry of the toolbar; id 0 is a separator.
struct ToolbarEntry {
  int id;
  const char* icon;
  // Becomes the action's text only if the toolbar is the first to ask for the id; an action the
  // menu made keeps its own text.
  const char* tip;
};

constexpr ToolbarEntry kToolbar[] = {
    {kFileOpen, "open", "Open"},
    {kFileSaveAs, "save-as", "Save As"},
    {0, nullptr, nullptr},
    {kPlayBack, "back", "Back"},
    {kPlayPause, "pause", "Pause"},
    {kPlayForward, "forward", "Forward"},
    {0, nullptr, nullptr},
    {kMoveLeft, "left", "Left"},
    {kMoveRight, "right", "Right"},
    {kRotateCwX, "rotate-cw-x", "CW rotation around X"},
    {kRotateCcwX, "rotate-ccw-x", "CCW rotation around X"},
    {0, nullptr, nullptr},
    {kMoveNear, "near", "Near"},
    {kMoveFar, "far", "Far"},
    {kRotateCwZ, "rotate-cw-z", "CW rotation around Z"},
    {kRotateCcwZ, "rotate-ccw-z", "CCW rotation around Z"},
    {0, nullptr, nullptr},
    {kMoveUp, "up", "Up"},
    {kMoveDown, "down", "Down"},
    {kRotateCwY, "rotate-cw-y", "CW rotation around Y"},
    {kRotateCcwY, "rotate-ccw-y", "CCW rotation around Y"},
    {0, nullptr, nullptr},
    {kZoomOut, "zoom-out", "Zoom out"},
    {kZoomIn, "zoom-in", "Zoom in"},
    {kResetCamera, "reset", "Reset"},
    {0, nullptr, nullptr},
    {kFilePrint, "print", "Print"},
    {kAppAbout, "about", "About"},
};
// Counts the separators too: 22 buttons and 6 separators. Adding or removing a row means changing
// this number.
static_assert(std::size(kToolbar) == 28);

// Empty when the data holds no URLs or only remote ones; both drag handlers take that as nothing
// to open.
QStringList localFiles(const QMimeData* data) {
  QStringList paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

}  // namespace

// The handlers are stored before OnCreate makes any widget, so toolBar_ and inspector_ may be used
// inside them but not while they are being mapped.
CMainFrame::CMainFrame(kavelo::platform::CommandRouter& router, CKaveloView& view) : router_(router), view_(view) {
  setObjectName(QStringLiteral("mainFrame"));
  setWindowIcon(applicationIcon());
  // Covers drops on the menu, toolbar and dock; the view is a window of its own and takes drops in
  // its event().
  setAcceptDrops(true);
  mapCommands();
}

// Both pointers are still null if OnCreate never ran. disconnect(this) also cuts the lambda
// connections, because they were made with this frame as their context object.
CMainFrame::~CMainFrame() {
  // The window closes on its way out, after this frame's members are gone: the dock and the
  // toolbar it hides then must not reach the actions.
  if (inspector_) inspector_->disconnect(this);
  if (toolBar_) toolBar_->disconnect(this);
}

void CMainFrame::mapCommands() {
  // Makes the handler for one direction. The direction is copied into it, the step size is read at
  // each run: with movementStep 0.5, Left calls MoveCamera(-0.5, 0, 0).
  auto move = [this](double x, double y, double z) {
    return [=, this] {
      const double m = movementStep;
      view_.MoveCamera(x * m, y * m, z * m);
    };
  };
  // A positive angle turns counter-clockwise when the axis points at the viewer, so the CCW
  // commands pass 1 and the CW ones -1: CW around X at 45 degrees calls RotateCamera(-45, 1, 0,
  // 0).
  auto rotate = [this](double sign, double x, double y, double z) {
    return [=, this] { view_.RotateCamera(sign * rotationStep, x, y, z); };
  };
  commands_.on(kMoveLeft, move(-1, 0, 0));
  commands_.on(kMoveRight, move(1, 0, 0));
  commands_.on(kMoveUp, move(0, 1, 0));
  commands_.on(kMoveDown, move(0, -1, 0));
  // Eye space looks down the negative z axis, so +z brings the scene nearer.
  commands_.on(kMoveNear, move(0, 0, 1));
  commands_.on(kMoveFar, move(0, 0, -1));
  commands_.on(kRotateCcwX, rotate(1, 1, 0, 0));
  commands_.on(kRotateCwX, rotate(-1, 1, 0, 0));
  commands_.on(kRotateCcwY, rotate(1, 0, 1, 0));
  commands_.on(kRotateCwY, rotate(-1, 0, 1, 0));
  commands_.on(kRotateCcwZ, rotate(1, 0, 0, 1));
  commands_.on(kRotateCwZ, rotate(-1, 0, 0, 1));
  // Zoom in enlarges the scene by the step, Zoom out shrinks it by the step.
  commands_.on(kZoomIn, [this] { view_.ZoomCamera(zoomStep); });
  // The reciprocal lets one Zoom out undo one Zoom in. The wheel below uses powers for the same
  // effect: at step 1.2, two notches give 1.44 and minus one gives 1/1.2.
  commands_.on(kZoomOut, [this] { view_.ZoomCamera(1 / zoomStep); });
  // Reset, Back and Forward also run a pass that stopped once more; Pause leaves it stopped.
  commands_.on(kResetCamera, [this] {
    // No invalidate is needed here: ResetCamera asks for the repaint in which the pass runs.
    view_.GetDocument().runAgain();
    view_.ResetCamera();
  });
  auto playback = [this](void (PlaybackClock::*step)(), bool runAgain) {
    return [this, step, runAgain] {
      (playbackClock().*step)();
      // Only a held pass needs the push. runAgain goes with invalidate because the program is
      // drawn only from within a paint.
      if (runAgain && view_.GetDocument().passHeld()) {
        view_.GetDocument().runAgain();
        view_.invalidate();
      }
    };
  };
  commands_.on(kPlayForward, playback(&PlaybackClock::runForward, true));
  commands_.on(kPlayBack, playback(&PlaybackClock::runBackward, true));
  commands_.on(kPlayPause, playback(&PlaybackClock::pause, false));
  // The three show the clock's state.
  commands_.onChecked(kPlayForward, [] { return !playbackClock().paused() && !playbackClock().backward(); });
  commands_.onChecked(kPlayBack, [] { return !playbackClock().paused() && playbackClock().backward(); });
  // Exactly one of the three conditions holds at a time: a paused clock checks Pause whatever its
  // direction, and a running one checks Back or Forward. The exclusive group in buildToolBar
  // depends on this.
  commands_.onChecked(kPlayPause, [] { return playbackClock().paused(); });
  commands_.on(kScene, [this] { OnScene(); });
  // The check mark follows through visibilityChanged, connected in buildToolBar, so hiding the bar
  // in another way updates the menu too.
  commands_.on(kViewToolbar, [this] { toolBar_->setVisible(!toolBar_->isVisible()); });
  commands_.on(kViewProgram, [this] { inspector_->setVisible(!inspector_->isVisible()); });
  // The updateAll in buildToolBar runs before the dock exists, so this command starts out
  // disabled; the next update, such as opening a menu, enables it.
  commands_.onUpdate(kViewProgram, [this] { return inspector_ != nullptr; });
  commands_.on(kFileSavePicture, [this] { OnFileSavePicture(); });
  commands_.onUpdate(kFileSavePicture, [] { return true; });
  // One pass, and only one, while the clock is paused.
  commands_.on(kStepPass, [this] {
    view_.GetDocument().runAgain();
    view_.invalidate();
  });
  commands_.onUpdate(kStepPass, [this] { return view_.GetDocument().program() && playbackClock().paused(); });
  commands_.onUpdate(kViewToolbar, [] { return true; });
  // New has no document of its own; Save is decided by the document while one exists.
  commands_.onUpdate(kFileNew, [] { return false; });
  commands_.onUpdate(kFileSave, [] { return false; });

  // The wheel zooms about the view's centre, one notch by one zoom step.
  view_.wheelTurned = [this](double notches) { view_.ZoomCamera(std::pow(zoomStep, notches)); };
  // Keys in the view: the arrows move, Page Up and Page Down move near and far, Home resets.
  view_.keyPressed = [this](int key) {
    static const std::map<int, int> keys = {{Qt::Key_Left, kMoveLeft},   {Qt::Key_Right, kMoveRight},
                                            {Qt::Key_Up, kMoveUp},       {Qt::Key_Down, kMoveDown},
                                            {Qt::Key_PageUp, kMoveNear}, {Qt::Key_PageDown, kMoveFar},
                                            {Qt::Key_Home, kResetCamera}};
    const auto it = keys.find(key);
    // False for a key outside the table or a command that is not dispatched; the view then hands
    // the event to its base class.
    return it != keys.end() && router_.dispatch(it->second);
  };
}

// Returns the one action of an id, making it on first use. Later calls ignore their text and keys,
// so the first caller decides both: kFileOpen keeps the "&Open..." and Ctrl+O of the menu when the
// toolbar asks for it. The frame is the action's parent and deletes it.
QAction* CMainFrame::makeAction(int id, const QString& text, const QKeySequence& keys) {
  auto it = actions_.find(id);
  if (it != actions_.end()) return it->second;
  auto* action = new QAction(text, this);
  action->setData(id);
  if (!keys.isEmpty()) {
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
  }
  addAction(action);  // accelerators work with the menu closed
  actions_[id] = action;
  router_.bind(id, action);
  return action;
}

// The order matters: the menu comes first so that its texts and shortcuts win in makeAction, and
// so that the actions looked up by id further on exist. The view's window is created last, once
// its container and drop handler are in place.
bool CMainFrame::OnCreate() {
  buildMenu();
  buildAccelerators();
  buildToolBar();
  QWidget* container = QWidget::createWindowContainer(&view_, this);
  container->setObjectName(QStringLiteral("viewContainer"));
  container->setMinimumSize(1, 1);
  setCentralWidget(container);
  // Step pass has no menu entry, toolbar button or shortcut; its action is made here for the
  // inspector.
  inspector_ = new ProgramInspector(view_.GetDocument(), makeAction(kStepPass, QStringLiteral("Step pass")), this);
  addDockWidget(Qt::RightDockWidgetArea, inspector_);
  inspector_->hide();
  // The signal's argument is ignored because Qt also sends false when a dock is merely covered by
  // another tab; isVisible is what the Program command toggles.
  connect(inspector_, &QDockWidget::visibilityChanged, this,
          [this](bool) { actions_[kViewProgram]->setChecked(inspector_->isVisible()); });
  view_.setDropHandler([this](const QStringList& paths) {
    if (filesDropped) filesDropped(paths);
  });
  return view_.createWindow();
}

void CMainFrame::buildMenu() {
  QMenuBar* bar = menuBar();
  fileMenu_ = bar->addMenu(QStringLiteral("&File"));
  fileMenu_->addAction(makeAction(kFileOpen, QStringLiteral("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O)));
  fileMenu_->addAction(makeAction(kFileSave, QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S)));
  fileMenu_->addAction(makeAction(kFileSaveAs, QStringLiteral("Save &As...")));
  fileMenu_->addAction(makeAction(kFileSavePicture, QStringLiteral("Save &Picture As...")));
  fileMenu_->addSeparator();
  // This line has no command id and so bypasses makeAction. UpdateRecentFiles shows it only while
  // the list is empty.
  recentPlaceholder_ = fileMenu_->addAction(QStringLiteral("Recent File"));
  recentPlaceholder_->setEnabled(false);
  // The slots are made once and filled later. They take kRecentFileCount consecutive ids from
  // kFileMru1 on, which no other command may use.
  for (int i = 0; i < kRecentFileCount; ++i) {
    QAction* action = makeAction(kFileMru1 + i, QString());
    action->setVisible(false);
    fileMenu_->addAction(action);
    recentActions_ << action;
  }
  fileMenu_->addSeparator();
  fileMenu_->addAction(makeAction(kAppExit, QStringLiteral("E&xit")));

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  QAction* toolbar = makeAction(kViewToolbar, QStringLiteral("&Toolbar"));
  toolbar->setCheckable(true);
  toolbar->setChecked(true);
  view->addAction(toolbar);
  QAction* program = makeAction(kViewProgram, QStringLiteral("&Program"));
  program->setCheckable(true);
  view->addAction(program);

  // Sits in the bar as a plain command without a menu, so the update loop below does not include
  // it.
  bar->addAction(makeAction(kScene, QStringLiteral("&Scene")));

  QMenu* import = bar->addMenu(QStringLiteral("&Import"));
  import->addAction(makeAction(kImportStl, QStringLiteral("STL file")));
  import->addAction(makeAction(kImportObj, QStringLiteral("OBJ file")));

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->addAction(makeAction(kAppAbout, QStringLiteral("&About Kavelo...")));

  // Nothing here listens for changes of the clock or the document, so the states are asked for
  // again just before a menu is seen.
  for (QMenu* menu : {fileMenu_, view, import, help})
    connect(menu, &QMenu::aboutToShow, this, [this] { router_.updateAll(); });
}

void CMainFrame::buildAccelerators() {
  // Keys without a menu entry. Only Ctrl+O and Ctrl+S have handlers; the others stay disabled.
  makeAction(kFileNew, QStringLiteral("&New"), QKeySequence(Qt::CTRL | Qt::Key_N));
  struct Key {
    int id;
    QKeyCombination keys;
  };
  const Key keys[] = {
      {kEditUndo, Qt::CTRL | Qt::Key_Z},        {kEditCut, Qt::CTRL | Qt::Key_X},
      {kEditCopy, Qt::CTRL | Qt::Key_C},        {kEditPaste, Qt::CTRL | Qt::Key_V},
      {kEditUndo, Qt::ALT | Qt::Key_Backspace}, {kEditCut, Qt::SHIFT | Qt::Key_Delete},
      {kEditCopy, Qt::CTRL | Qt::Key_Insert},   {kEditPaste, Qt::SHIFT | Qt::Key_Insert},
      {kNextPane, QKeyCombination(Qt::Key_F6)}, {kPrevPane, Qt::SHIFT | Qt::Key_F6},
  };
  for (const Key& key : keys) {
    QAction* action = makeAction(key.id, QString());
    // Some ids have two rows. The second finds the existing action and must append, since
    // setShortcuts replaces the whole list: Undo ends up with both Ctrl+Z and Alt+Backspace.
    QList<QKeySequence> shortcuts = action->shortcuts();
    shortcuts << QKeySequence(key.keys);
    action->setShortcuts(shortcuts);
  }
}

void CMainFrame::buildToolBar() {
  toolBar_ = new QToolBar(QStringLiteral("Toolbar"), this);
  toolBar_->setObjectName(QStringLiteral("toolbar"));
  toolBar_->setIconSize(QSize(16, 16));
  toolBar_->setMovable(true);
  toolBar_->setFloatable(true);
  toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
  for (const ToolbarEntry& entry : kToolbar) {
    // Separator rows must leave the loop here, as their icon and tip are null.
    if (entry.id == 0) {
      toolBar_->addSeparator();
      continue;
    }
    const QString tip = QString::fromLatin1(entry.tip);
    QAction* action = makeAction(entry.id, tip);
    action->setIcon(toolbarIcon(QString::fromLatin1(entry.icon)));
    action->setToolTip(tip);
    // The action is shared with the menus, where its icon would otherwise appear as well.
    action->setIconVisibleInMenu(false);
    toolBar_->addAction(action);
  }
  // Back, Pause and Forward show which of them is in force, one at a time.
  auto* playback = new QActionGroup(this);
  playback->setExclusive(true);
  // Must follow the loop that makes these actions: operator[] would insert a null pointer for an
  // id not yet made.
  for (int id : {kPlayBack, kPlayPause, kPlayForward}) playback->addAction(actions_[id]);
  router_.updateAll();
  addToolBar(Qt::TopToolBarArea, toolBar_);
  connect(toolBar_, &QToolBar::visibilityChanged, this,
          [this](bool visible) { actions_[kViewToolbar]->setChecked(visible); });
}

void CMainFrame::UpdateFrameTitle(const QString& documentTitle) {
  setWindowTitle(documentTitle.isEmpty() ? QStringLiteral("Kavelo") : QStringLiteral("%1 - Kavelo").arg(documentTitle));
}

// Needs the slots from buildMenu. Paths beyond the last slot are left out; unused slots are hidden
// and keep their old text.
void CMainFrame::UpdateRecentFiles(const QStringList& paths) {
  recentPlaceholder_->setVisible(paths.isEmpty());
  for (int i = 0; i < int(recentActions_.size()); ++i) {
    QAction* action = recentActions_[i];
    const bool used = i < paths.size();
    action->setVisible(used);
    if (used) {
      QString shown = paths[i];
      // A single & would be taken as a mnemonic mark: R&D.obj is written R&&D.obj and reads
      // R&D.obj in the menu.
      shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
      // The path goes in last, so a %1 or %2 inside it is not taken for a place to fill. The first
      // path, a.obj, gives "&1 a.obj" and can be picked with the key 1.
      action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
    }
  }
  router_.updateAll();
}

void CMainFrame::OnFileSavePicture() {
  kavelo::platform::FileDialogRequest request;
  request.save = true;
  request.filter = QStringLiteral("PNG pictures (*.png)|*.png||");
  request.defaultExtension = QStringLiteral("png");
  const kavelo::platform::FileDialogResult chosen = kavelo::platform::runFileDialog(request, this);
  if (!chosen.accepted) return;
  // Taken after the dialog has closed, so a cancelled dialog costs no paint and the file shows the
  // frame of this moment.
  const QImage picture = view_.grabPicture();
  kavelo::Image image{picture.width(), picture.height(), 3, {}};
  // Copied row by row because QImage pads its lines to a multiple of 4 bytes: 5 pixels fill 15
  // bytes of a 16-byte line, and only the 15 belong in the image.
  for (int y = 0; y < picture.height(); ++y)
    image.pixels.insert(image.pixels.end(), picture.constScanLine(y), picture.constScanLine(y) + 3 * picture.width());
  // A result that tests true is a failure and carries the reason. The two-argument arg fills both
  // places at once, so a percent sign in the path does no harm.
  if (const auto failure = kavelo::writePng(chosen.path.toStdString(), image))
    kavelo::platform::messageBox(
        kavelo::platform::BoxKind::Ok,
        QStringLiteral("The picture was not saved:\n%1\n%2").arg(chosen.path, QString::fromStdString(failure->text)),
        this);
}

// The dialog works on copies, so leaving it without accepting changes no step. No repaint follows,
// as the steps affect only later commands.
void CMainFrame::OnScene() {
  CSceneDlg dialog(this);
  dialog.rotationStep = rotationStep;
  dialog.movementStep = movementStep;
  dialog.zoomStep = zoomStep;
  if (!dialog.DoModal()) return;
  rotationStep = dialog.rotationStep;
  movementStep = dialog.movementStep;
  zoomStep = dialog.zoomStep;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
  if (!localFiles(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

// Filters again because a mixed drag is accepted too: with one local file and one web address,
// only the file is passed on.
void CMainFrame::dropEvent(QDropEvent* e) {
  const QStringList paths = localFiles(e->mimeData());
  if (paths.isEmpty()) return;
  e->acceptProposedAction();
  if (filesDropped) filesDropped(paths);
}

// An unset canClose counts as consent. The early return is needed because the base handler accepts
// the event, which would undo the ignore.
void CMainFrame::closeEvent(QCloseEvent* e) {
  if (canClose && !canClose()) {
    e->ignore();
    return;
  }
  QMainWindow::closeEvent(e);
}
