// The command ids of the menu, the toolbar and the accelerators.
#pragma once

namespace kavelo::app {

enum CommandId : int {
  kFileNew = 57600,
  kFileOpen = 57601,
  kFileSave = 57603,
  kFileSaveAs = 57604,
  kFilePrint = 57607,
  kFileMru1 = 57616,  // the recent files: kFileMru1 + 0 ... + 3
  kEditCopy = 57634,
  kEditCut = 57635,
  kEditPaste = 57637,
  kEditUndo = 57643,
  kAppAbout = 57664,
  kAppExit = 57665,
  kNextPane = 57680,
  kPrevPane = 57681,
  kViewToolbar = 59392,

  kMoveLeft = 32771,
  kMoveRight = 32772,
  kRotateCwX = 32773,
  kRotateCcwY = 32774,
  kRotateCwY = 32775,
  kMoveFar = 32776,
  kRotateCwZ = 32777,
  kRotateCcwZ = 32778,
  kZoomOut = 32779,
  kZoomIn = 32780,
  kResetCamera = 32781,
  kMoveUp = 32782,
  kMoveDown = 32783,
  kRotateCcwX = 32784,
  kMoveNear = 32785,
  kPlayForward = 32786,
  kPlayBack = 32787,
  kPlayPause = 32789,
  kScene = 32790,
  kImportStl = 32791,
  kImportObj = 32792,
  kViewProgram = 32793,      // View > Program: the program inspector
  kStepPass = 32794,         // the inspector's Step pass, while the clock is paused
  kFileSavePicture = 32795,  // File > Save Picture As...: the view as a PNG
};

inline constexpr int kRecentFileCount = 4;

}  // namespace kavelo::app
