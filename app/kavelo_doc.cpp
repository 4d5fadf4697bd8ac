#include "app/kavelo_doc.h"

#include <QFileInfo>
#include <QTimer>

#include "app/command_ids.h"
#include "app/mesh_import.h"
#include "app/platform/dialogs.h"
#include "app/surface_file_dialog.h"
#include "core/messages.h"
#include "io/document.h"
#include "player/gl_player.h"
#include "player/playback_clock.h"

using namespace kavelo::app;
using kavelo::platform::FileDialogRequest;

namespace {

const QString kGraFilter = QStringLiteral("Graphical files (*.gra)|*.gra||");
const QString kSaveAsFilter =
    QStringLiteral("Graphical files (*.gra)|*.gra|C++ files (*.cpp)|*.cpp|C++ files, compact (*.cpp)|*.cpp||");
const QString kObjFilter = QStringLiteral("WaveFront OBJ files (*.obj)|*.obj||");

void inform(const QString& text) { kavelo::messages().inform(text.toStdString()); }

void save(GraphicInterface& program, const QString& path, kavelo::io::FileFormat format, const QString& source,
          kavelo::CppForm cppForm = kavelo::CppForm::Exact) {
  const auto failure = kavelo::io::save(program, path.toStdString(), format,
                                        source.isEmpty() ? "the scene" : source.toStdString(), cppForm);
  if (failure) inform(QString::fromStdString(failure->message()));
}

// Header questions go to a message box; STL meshes get averaged normals unless flat.
kavelo::io::OpenOptions openOptions(bool flat) {
  kavelo::io::OpenOptions options;
  options.confirm = [](const std::string& question) { return kavelo::messages().ask(question); };
  options.flat = flat;
  return options;
}

// A mesh, with the progress dialog and its messages.
std::unique_ptr<GraphicInterface> importFile(const QString& path, bool flat) {
  return runImport(path, [&](const ImportProgress& progress) {
    kavelo::io::OpenOptions options = openOptions(flat);
    options.progress = progress;
    return kavelo::io::open(path.toStdString(), options);
  });
}

// A program that did not open: "Can't to open file" for a file that cannot be read; a declined
// question or a file without words needs no further word.
void reportOpenFailure(const kavelo::io::Failure& failure) {
  using kavelo::io::FailureKind;
  if (failure.kind == FailureKind::CannotOpen) inform(QStringLiteral("Can't to open file"));
  if (failure.kind == FailureKind::NoMemory) inform(QString::fromStdString(failure.message()));
}

std::unique_ptr<GraphicInterface> openFile(const QString& path) {
  kavelo::io::FileFormat format = kavelo::io::FileFormat::Gra;
  if (!kavelo::io::detectFormat(path.toStdString(), format) && format != kavelo::io::FileFormat::Gra)
    return importFile(path, false);
  kavelo::io::Opened opened = kavelo::io::open(path.toStdString(), openOptions(false));
  if (!opened.ok() && opened.failure) reportOpenFailure(*opened.failure);
  return std::move(opened.program);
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
  if (program_) player_ = std::make_unique<GlPlayer>();
  stopReported_ = false;
  held_ = false;
  PlaybackClock& clock = playbackClock();
  clock.resetTime();
  clock.runForward();
}

CKaveloDoc::Drawn CKaveloDoc::drawProgram() {
  if (!program_) return Drawn::Nothing;
  if (held_) return Drawn::Held;
  ++passes_;
  const auto deadline = paintTimeLimit_.count() > 0
                            ? std::chrono::steady_clock::now() + paintTimeLimit_
                            : std::chrono::steady_clock::time_point::max();
  const Position start = afterPass ? player_->resumePosition() : nullptr;  // the target keeps the resume point
  if (beforePass) beforePass();
  const PassOutcome outcome = program_->playPass(*player_, kDefaultInstructionBudget, deadline);
  if (afterPass) afterPass({start, outcome});
  if (outcome.ok()) return Drawn::Pass;
  // Running it again on every exposure, tick or camera step would freeze the window.
  held_ = true;
  reportStoppedPass(outcome);
  return Drawn::Stopped;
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
  auto program = openFile(path);
  if (program) {
    setProgram(std::move(program));
    SetPathName(path);
  } else {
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
  save(*program_, chosen.path, kavelo::io::FileFormat::Gra, path_);
}

void CKaveloDoc::OnFileSaveAs() {
  if (!program_) return;
  FileDialogRequest request;
  request.save = true;
  request.filter = kSaveAsFilter;
  const auto chosen = kavelo::platform::runFileDialog(request);
  if (!chosen.accepted) return;
  // The chosen filter entry decides the format, whatever the name's extension.
  // The second and third entries: C++ in the exact and in the compact form.
  const bool cpp = chosen.filterIndex == 1 || chosen.filterIndex == 2;
  save(*program_, chosen.path, cpp ? kavelo::io::FileFormat::Cpp : kavelo::io::FileFormat::Gra, path_,
       chosen.filterIndex == 2 ? kavelo::CppForm::Compact : kavelo::CppForm::Exact);
}

void CKaveloDoc::OnImportStl() {
  CSurfaceFileDialog dialog;
  if (!dialog.DoModal()) return;
  const QString path = dialog.GetPathName();
  auto recorder = importFile(path, dialog.surface == 1);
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
  auto recorder = importFile(chosen.path, false);
  if (!recorder) return;
  setProgram(std::move(recorder));
  SetPathName(chosen.path, false);
}
