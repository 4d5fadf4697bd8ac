// The open dialog of the STL import, with its extra "Surface:" box: "Smooth" (averaged vertex
// normals, index 0, selected at start) or "Flat" (the file's facet normals, index 1).
#pragma once

#include <QString>

class QWidget;

class CSurfaceFileDialog {
 public:
  explicit CSurfaceFileDialog(QWidget* parent = nullptr) : parent_(parent) {}

  // True when the user chose a file.
  bool DoModal();
  const QString& GetPathName() const { return path_; }

  int surface = 0;    // the selected entry of the "Surface:" box
  QString directory;  // where the dialog opens; empty: the last folder used

 private:
  QWidget* parent_;
  QString path_;
};
