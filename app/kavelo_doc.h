// The single document: it owns the current program and the player made for it, draws it when
// the view paints, and carries the file commands. Every new program comes through setProgram.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/platform/commands.h"
#include "core/graphic_interface.h"

class GlPlayer;
class VertexBatchingPlayer;

class CKaveloDoc {
 public:
  CKaveloDoc();
  ~CKaveloDoc();
  CKaveloDoc(const CKaveloDoc&) = delete;
  CKaveloDoc& operator=(const CKaveloDoc&) = delete;

  // Takes ownership of p (null for none): the program listeners (the views, which give it fresh
  // rendering contexts) are told, a new player is made for p, and the playback clock restarts
  // at 0 running forward.
  void setProgram(std::unique_ptr<GraphicInterface> p);
  GraphicInterface* program() const { return program_.get(); }
  GlPlayer* player() const;

  // Told of every new program before its player exists; one listener per owner.
  void addProgramListener(const void* owner, std::function<void()> listener);
  void removeProgramListener(const void* owner);

  // What a paint got from drawProgram.
  enum class Drawn {
    Nothing,  // no program: the view shows black
    Pass,     // one pass of the program
    Stopped,  // a pass that stopped at a fault or a limit: the view keeps what it drew
    Held,     // no pass: the last one stopped and has not been asked to run again
  };
  // One pass of the program into the player, unless the last pass stopped; called by the view
  // with its context current. A pass that runs past the paint time limit stops there.
  Drawn drawProgram();
  // What the program inspector hears of every pass a paint plays: where it started (the resume
  // point) and how it ended. Both hooks are empty unless the inspector is shown.
  struct PassReport {
    Position start;
    PassOutcome outcome;
  };
  std::function<void()> beforePass;
  std::function<void(const PassReport&)> afterPass;
  // After a stopped pass: the next paint runs the program again (Back, Forward, Reset).
  void runAgain() { held_ = false; }
  bool passHeld() const { return held_; }
  // Longest a paint's pass may run; zero for no limit. An imported mesh paints without a limit:
  // its pass is as long as the mesh the user opened, and it has no loops to run away in.
  static constexpr std::chrono::milliseconds kDefaultPaintTimeLimit{250};
  void setPaintTimeLimit(std::chrono::milliseconds limit) { paintTimeLimit_ = limit; }
  std::chrono::milliseconds paintTimeLimit() const { return paintTimeLimit_; }
  // The limit of a pass of a program of this size: a pass runs each instruction at least once, so
  // a large scene (a mesh of millions of facets saved as a program) takes longer than the limit
  // only for its size. The limit grows by itself for every 16 MB of program, up to 16 times
  // itself; no limit stays none.
  static constexpr std::uint64_t kProgramBytesPerPaintTimeLimit = std::uint64_t(16) << 20;
  static constexpr std::uint64_t kMostPaintTimeLimits = 16;
  static constexpr std::chrono::milliseconds passTimeLimit(std::chrono::milliseconds limit,
                                                           std::uint64_t programBytes) {
    const std::uint64_t grown = 1 + programBytes / kProgramBytesPerPaintTimeLimit;
    return limit * std::int64_t(grown < kMostPaintTimeLimits ? grown : kMostPaintTimeLimits);
  }
  // Passes played since start, for tests.
  std::uint64_t passCount() const { return passes_; }

  bool OnNewDocument();
  // True when the file gave a program; otherwise the document is empty with an empty title.
  bool OnOpenDocument(const QString& path);

  const QString& GetTitle() const { return title_; }
  void SetTitle(const QString& title);
  const QString& GetPathName() const { return path_; }
  // Sets the path and makes the file name the title; addToRecent enters the recent-file list.
  void SetPathName(const QString& path, bool addToRecent = true);
  // Set by an import (a new scene that no file holds yet), cleared by a save as .gra.
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified = true) { modified_ = modified; }
  // Before the scene is replaced or the window closes: while modified, "Save changes to NAME?"
  // with Yes (save first), No and Cancel. False when the user cancelled or the save failed.
  bool SaveModified();
  // The folder file dialogs open in: the current document's, else empty (the last one used).
  QString dialogFolder() const;

  const kavelo::platform::CommandMap& commands() const { return commands_; }

  // Observers set by the application: the frame's title, the recent-file list.
  std::function<void()> titleChanged;
  std::function<void(const QString&)> addToRecentFileList;

  // The commands (also reached through the command map).
  void OnFileOpen();
  void OnFileSave();
  void OnFileSaveAs();
  void OnImportStl();
  void OnImportObj();

 private:
  void reportStoppedPass(const PassOutcome& outcome);
  // Saves in the background with the progress dialog; true when the file was written.
  bool saveTo(const QString& path, int format, int cppForm);
  // The file the Save dialog chose and saved, for SaveModified; false when cancelled or failed.
  bool runSave();
  // A new scene from an import: the program, the path as title, the modified flag.
  void takeImport(std::unique_ptr<GraphicInterface> program, const QString& path);

  std::unique_ptr<GraphicInterface> program_;
  std::unique_ptr<VertexBatchingPlayer> player_;
  std::vector<std::pair<const void*, std::function<void()>>> programListeners_;
  std::chrono::milliseconds paintTimeLimit_ = kDefaultPaintTimeLimit;
  bool held_ = false;
  bool meshScene_ = false;  // the program is an imported mesh
  QString title_, path_;
  bool modified_ = false;
  bool stopReported_ = false;
  std::uint64_t passes_ = 0;
  kavelo::platform::CommandMap commands_;
};
