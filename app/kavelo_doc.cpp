#include "app/kavelo_doc.h"

#include <GL/gl.h>

#include <QFileInfo>
#include <QTimer>

#include "app/command_ids.h"
#include "app/kavelo_view.h"
#include "app/mesh_import.h"
#include "app/platform/dialogs.h"
#include "app/program_save.h"
#include "app/surface_file_dialog.h"
#include "core/gra_file.h"
#include "core/messages.h"
#include "player/gl_player.h"
#include "player/playback_clock.h"

using namespace kavelo::app;
using kavelo::platform::FileDialogRequest;

namespace {

const QString kGraFilter = QStringLiteral("Graphical files (*.gra)|*.gra||");
const QString kSaveAsFilter =
    QStringLiteral("Graphical files (*.gra)|*.gra|C++ files (*.cpp)|*.cpp||");
const QString kObjFilter = QStringLiteral("WaveFront OBJ files (*.obj)|*.obj||");

void inform(const QString& text) { kavelo::messages().inform(text.toStdString()); }

void save(GraphicInterface& program, const QString& path, SaveFormat format) {
  const QString failure = saveProgramAs(program, path, format);
  if (!failure.isEmpty()) inform(failure);
}

}  // namespace

CKaveloDoc::CKaveloDoc() {
  commands_.on(kFileOpen, [this] { OnFileOpen(); });
  commands_.on(kFileSaveAs, [this] { OnFileSaveAs(); });
  commands_.onUpdate(kFileSaveAs, [this] { return program_ != nullptr; });
  commands_.on(kImportStl, [this] { OnImportStl(); });
  commands_.on(kFileSave, [this] { OnFileSave(); });
  commands_.onUpdate(kFileSave, [this] { return program_ != nullptr; });
  commands_.on(kImportObj, [this] { OnImportObj(); });
}

CKaveloDoc::~CKaveloDoc() {
  player_.reset();
  program_.reset();
}

void CKaveloDoc::AddView(CKaveloView* view) { views_.push_back(view); }

void CKaveloDoc::RemoveView(CKaveloView* view) { std::erase(views_, view); }

void CKaveloDoc::setProgram(std::unique_ptr<GraphicInterface> p) {
  program_ = std::move(p);
  for (CKaveloView* view : views_) {
    view->ResetRendering();
    view->invalidate();
  }
  player_.reset();
  if (program_) player_ = std::make_unique<GlPlayer>();
  stopReported_ = false;
  PlaybackClock& clock = playbackClock();
  clock.resetTime();
  clock.runForward();
}

void CKaveloDoc::drawProgram() {
  if (!program_) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return;
  }
  ++passes_;
  const PassOutcome outcome = program_->playPass(*player_);
  if (!outcome.ok()) reportStoppedPass(outcome);
}

void CKaveloDoc::reportStoppedPass(const PassOutcome& outcome) {
  if (stopReported_) return;
  stopReported_ = true;
  // After the paint: a message box inside it would paint again before this one has finished.
  const QString text = QStringLiteral("The scene %1.")
                           .arg(QString::fromStdString(describePassStop(*program_, outcome)));
  QTimer::singleShot(0, [text] { inform(text); });
}

bool CKaveloDoc::OnNewDocument() { return true; }

bool CKaveloDoc::OnOpenDocument(const QString& path) {
  auto file = std::make_unique<GraFile>(path.toStdString());
  if (file->wordCount() > 0) {
    setProgram(std::move(file));
    SetPathName(path);
  } else {
    file.reset();
    setProgram(nullptr);
    SetTitle(QString());
  }
  return program_ != nullptr;
}

void CKaveloDoc::SetTitle(const QString& title) {
  title_ = title;
  if (titleChanged) titleChanged();
}

void CKaveloDoc::SetPathName(const QString& path, bool addToRecent) {
  const QFileInfo info(path);
  path_ = info.absoluteFilePath();
  if (addToRecent && addToRecentFileList) addToRecentFileList(path_);
  SetTitle(info.fileName());
}

void CKaveloDoc::OnFileOpen() {
  FileDialogRequest request;
  request.filter = kGraFilter;
  request.defaultExtension = QStringLiteral("gra");
  const auto chosen = kavelo::platform::runFileDialog(request);
  if (chosen.accepted) OnOpenDocument(chosen.path);
}

void CKaveloDoc::OnFileSave() {
  if (!program_) return;
  FileDialogRequest request;
  request.save = true;
  request.filter = kGraFilter;
  request.defaultExtension = QStringLiteral("gra");
  const auto chosen = kavelo::platform::runFileDialog(request);
  if (!chosen.accepted) return;
  save(*program_, chosen.path, SaveFormat::Gra);
}

void CKaveloDoc::OnFileSaveAs() {
  if (!program_) return;
  FileDialogRequest request;
  request.save = true;
  request.filter = kSaveAsFilter;
  const auto chosen = kavelo::platform::runFileDialog(request);
  if (!chosen.accepted) return;
  // The chosen filter entry decides the format, whatever the name's extension.
  save(*program_, chosen.path, chosen.filterIndex == 1 ? SaveFormat::Cpp : SaveFormat::Gra);
}

void CKaveloDoc::OnImportStl() {
  CSurfaceFileDialog dialog;
  if (!dialog.DoModal()) return;
  const QString path = dialog.GetPathName();
  auto recorder = importMeshFile(MeshKind::Stl, path, dialog.surface == 1);
  if (!recorder) return;
  setProgram(std::move(recorder));
  SetPathName(path, false);
}

void CKaveloDoc::OnImportObj() {
  FileDialogRequest request;
  request.filter = kObjFilter;
  request.defaultExtension = QStringLiteral("obj");
  const auto chosen = kavelo::platform::runFileDialog(request);
  if (!chosen.accepted) return;
  auto recorder = importMeshFile(MeshKind::Obj, chosen.path, false);
  if (!recorder) return;
  setProgram(std::move(recorder));
  SetPathName(chosen.path, false);
}
