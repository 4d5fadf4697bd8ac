#include "app/kavelo_doc.h"

#include <QFileInfo>
#include <QTimer>

#include "app/command_ids.h"
#include "app/background_job.h"
#include "app/mesh_import.h"
#include "app/platform/dialogs.h"
#include "app/surface_file_dialog.h"
#include "core/messages.h"
#include "io/document.h"
#include "player/gl_player.h"
#include "player/playback_clock.h"
#include "player/vertex_batching_player.h"

using namespace kavelo::app;
using kavelo::platform::FileDialogRequest;

namespace {

const QString kGraFilter = QStringLiteral("Graphical files (*.gra)|*.gra||");
// Open offers the meshes too, which open as imports with smooth normals.
const QString kOpenFilter = QStringLiteral("Graphical files (*.gra)|*.gra|All scenes and meshes|*.gra;*.stl;*.obj||");
const QString kSaveAsFilter =
    QStringLiteral("Graphical files (*.gra)|*.gra|C++ files (*.cpp)|*.cpp|C++ files, compact (*.cpp)|*.cpp||");
const QString kObjFilter = QStringLiteral("WaveFront OBJ files (*.obj)|*.obj||");

void inform(const QString& text) { kavelo::messages().inform(text.toStdString()); }

// Header questions go to a message box naming the file; STL meshes get averaged normals unless
// flat.
kavelo::io::OpenOptions openOptions(const QString& path, bool flat) {
  kavelo::io::OpenOptions options;
  options.confirm = [path](const std::string& question) {
    return kavelo::messages().ask(question + "\n" + path.toStdString());
  };
  options.flat = flat;
  return options;
}

// A mesh, with the progress dialog and its messages; the reading runs on another thread.
std::unique_ptr<GraphicInterface> importFile(const QString& path, bool flat) {
  return runImport(path, [path, flat](const ImportProgress& progress) {
    kavelo::io::OpenOptions options;  // meshes ask nothing
    options.flat = flat;
    options.progress = progress;
    return kavelo::io::open(path.toStdString(), options);
  });
}

// A program that did not open: "Can't to open file" and the file for a file that cannot be
// read; a declined question needs no further word.
void reportOpenFailure(const QString& path, const kavelo::Failure& failure) {
  using kavelo::FailureKind;
  if (failure.kind == FailureKind::Declined) return;
  if (failure.kind == FailureKind::CannotOpen) {
    inform(QStringLiteral("Can't to open file\n%1").arg(path));
    return;
  }
  kavelo::Failure named = failure;
  if (named.file.empty()) named.file = path.toStdString();
  inform(failureText(named));
}

bool isMesh(const QString& path) {
  kavelo::io::FileFormat format = kavelo::io::FileFormat::Gra;
  return !kavelo::io::detectFormat(path.toStdString(), format) && format != kavelo::io::FileFormat::Gra;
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

void CKaveloDoc::addProgramListener(const void* owner, std::function<void()> listener) {
  removeProgramListener(owner);
  programListeners_.emplace_back(owner, std::move(listener));
}

void CKaveloDoc::removeProgramListener(const void* owner) {
  std::erase_if(programListeners_, [owner](const auto& entry) { return entry.first == owner; });
}

void CKaveloDoc::setProgram(std::unique_ptr<GraphicInterface> p) {
  program_ = std::move(p);
  for (const auto& [owner, listener] : programListeners_) listener();
  player_.reset();
  // Runs of vertices go to OpenGL as vertex arrays: the same picture, far fewer calls.
  if (program_) {
    player_ = std::make_unique<VertexBatchingPlayer>();
    // A large program may compile a large list: the lists' caps grow with it.
    player_->setProgramBytes(program_->programBytes());
  }
  stopReported_ = false;
  held_ = false;
  meshScene_ = false;
  PlaybackClock& clock = playbackClock();
  clock.resetTime();
  clock.runForward();
}

CKaveloDoc::Drawn CKaveloDoc::drawProgram() {
  if (!program_) return Drawn::Nothing;
  if (held_) return Drawn::Held;
  ++passes_;
  const auto deadline =
      paintTimeLimit_.count() > 0 && !meshScene_
          ? std::chrono::steady_clock::now() + passTimeLimit(paintTimeLimit_, program_->programBytes())
          : std::chrono::steady_clock::time_point::max();
  const Position start = afterPass ? player_->resumePosition() : nullptr;  // the target keeps the resume point
  if (beforePass) beforePass();
  PassOutcome outcome = program_->playPass(*player_, kDefaultInstructionBudget, deadline);
  player_->finishPass();  // a pass may end inside a primitive
  // Lists kept until the end of the pass and compiled there may be cut as well.
  if (outcome.ok() && player_->listWorkRefused()) outcome = PassOutcome{PassStop::ListWork, nullptr, outcome.executed};
  if (afterPass) afterPass({start, outcome});
  if (outcome.ok()) return Drawn::Pass;
  // Running it again on every exposure, tick or camera step would freeze the window.
  held_ = true;
  reportStoppedPass(outcome);
  return Drawn::Stopped;
}

GlPlayer* CKaveloDoc::player() const { return player_.get(); }

void CKaveloDoc::reportStoppedPass(const PassOutcome& outcome) {
  if (stopReported_) return;
  stopReported_ = true;
  // After the paint: a message box inside it would paint again before this one has finished.
  const QString text =
      QStringLiteral("The scene %1.").arg(QString::fromStdString(describePassStop(*program_, outcome)));
  QTimer::singleShot(0, [text] { inform(text); });
}

bool CKaveloDoc::OnNewDocument() { return true; }

bool CKaveloDoc::OnOpenDocument(const QString& path) {
  // A mesh opens as an import (smooth), a new scene that no file holds yet.
  if (isMesh(path)) {
    auto program = importFile(path, false);
    if (!program) return false;
    takeImport(std::move(program), path);
    return true;
  }
  kavelo::io::Opened opened = kavelo::io::open(path.toStdString(), openOptions(path, false));
  // A failed Open keeps the current scene, its title and its view.
  if (!opened.ok()) {
    if (opened.failure) reportOpenFailure(path, *opened.failure);
    return false;
  }
  setProgram(std::move(opened.program));
  modified_ = false;
  SetPathName(path);
  return true;
}

void CKaveloDoc::takeImport(std::unique_ptr<GraphicInterface> program, const QString& path) {
  setProgram(std::move(program));
  meshScene_ = true;
  SetPathName(path, false);
  modified_ = true;
}

QString CKaveloDoc::dialogFolder() const { return path_.isEmpty() ? QString() : QFileInfo(path_).absolutePath(); }

bool CKaveloDoc::SaveModified() {
  if (!modified_ || !program_) return true;
  const QString name = title_.isEmpty() ? QStringLiteral("Untitled") : title_;
  switch (kavelo::platform::askYesNoCancel(QStringLiteral("Save changes to %1?").arg(name))) {
    case kavelo::platform::Answer::Yes: return runSave();
    case kavelo::platform::Answer::No: return true;
    case kavelo::platform::Answer::Cancel: break;
  }
  return false;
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
  request.filter = kOpenFilter;
  request.defaultExtension = QStringLiteral("gra");
  request.directory = dialogFolder();
  const auto chosen = kavelo::platform::runFileDialog(request);
  if (chosen.accepted && SaveModified()) OnOpenDocument(chosen.path);
}

bool CKaveloDoc::saveTo(const QString& path, int format, int cppForm) {
  std::optional<kavelo::Failure> failure;
  GraphicInterface& program = *program_;
  const std::string source = path_.isEmpty() ? std::string("the scene") : path_.toStdString();
  runInBackground(QStringLiteral("Saving %1").arg(path), QStringLiteral("saveProgress"), [&](JobControl& control) {
    failure = kavelo::io::save(program, path.toStdString(), kavelo::io::FileFormat(format), source,
                               kavelo::CppForm(cppForm), &control.cancelled);
  });
  if (!failure) return true;
  // A cancelled save leaves no file and needs no message.
  if (failure->kind != kavelo::FailureKind::Cancelled) inform(failureText(*failure));
  return false;
}

bool CKaveloDoc::runSave() {
  if (!program_) return false;
  FileDialogRequest request;
  request.save = true;
  request.filter = kGraFilter;
  request.defaultExtension = QStringLiteral("gra");
  request.directory = dialogFolder();
  const auto chosen = kavelo::platform::runFileDialog(request);
  if (!chosen.accepted) return false;
  if (!saveTo(chosen.path, int(kavelo::io::FileFormat::Gra), int(kavelo::CppForm::Exact))) return false;
  modified_ = false;  // a file holds the scene now
  return true;
}

void CKaveloDoc::OnFileSave() { runSave(); }

void CKaveloDoc::OnFileSaveAs() {
  if (!program_) return;
  FileDialogRequest request;
  request.save = true;
  request.filter = kSaveAsFilter;
  request.directory = dialogFolder();
  const auto chosen = kavelo::platform::runFileDialog(request);
  if (!chosen.accepted) return;
  // The chosen filter entry decides the format, whatever the name's extension.
  // The second and third entries: C++ in the exact and in the compact form.
  const bool cpp = chosen.filterIndex == 1 || chosen.filterIndex == 2;
  const bool saved = saveTo(chosen.path, int(cpp ? kavelo::io::FileFormat::Cpp : kavelo::io::FileFormat::Gra),
                            int(chosen.filterIndex == 2 ? kavelo::CppForm::Compact : kavelo::CppForm::Exact));
  if (saved && !cpp) modified_ = false;
}

void CKaveloDoc::OnImportStl() {
  CSurfaceFileDialog dialog;
  dialog.directory = dialogFolder();
  if (!dialog.DoModal()) return;
  if (!SaveModified()) return;
  const QString path = dialog.GetPathName();
  auto recorder = importFile(path, dialog.surface == 1);
  if (!recorder) return;
  takeImport(std::move(recorder), path);
}

void CKaveloDoc::OnImportObj() {
  FileDialogRequest request;
  request.filter = kObjFilter;
  request.defaultExtension = QStringLiteral("obj");
  request.directory = dialogFolder();
  const auto chosen = kavelo::platform::runFileDialog(request);
  if (!chosen.accepted) return;
  if (!SaveModified()) return;
  auto recorder = importFile(chosen.path, false);
  if (!recorder) return;
  takeImport(std::move(recorder), chosen.path);
}
