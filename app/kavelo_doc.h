// The single document: it owns the current program and the player made for it, draws it when
// the view paints, and carries the file commands. Every new program comes through setProgram.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/platform/commands.h"
#include "core/graphic_interface.h"

class CKaveloView;
class GlPlayer;

class CKaveloDoc {
 public:
  CKaveloDoc();
  ~CKaveloDoc();
  CKaveloDoc(const CKaveloDoc&) = delete;
  CKaveloDoc& operator=(const CKaveloDoc&) = delete;

  // Takes ownership of p (null for none): the views get fresh rendering contexts, a new player
  // is made for p, and the playback clock restarts at 0 running forward.
  void setProgram(std::unique_ptr<GraphicInterface> p);
  GraphicInterface* program() const { return program_.get(); }
  GlPlayer* player() const { return player_.get(); }

  // One pass of the program into the player, or black without a program; called by the view
  // with its context current.
  void drawProgram();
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
  bool IsModified() const { return modified_; }

  void AddView(CKaveloView* view);
  void RemoveView(CKaveloView* view);
  const std::vector<CKaveloView*>& views() const { return views_; }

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

  std::unique_ptr<GraphicInterface> program_;
  std::unique_ptr<GlPlayer> player_;
  std::vector<CKaveloView*> views_;
  QString title_, path_;
  bool modified_ = false;  // nothing sets it: the document never asks to save changes
  bool stopReported_ = false;
  std::uint64_t passes_ = 0;
  kavelo::platform::CommandMap commands_;
};
