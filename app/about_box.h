// "About Kavelo": the icon, the version line and OK.
#pragma once

#include <QDialog>

class CAboutBox final : public QDialog {
 public:
  explicit CAboutBox(QWidget* parent = nullptr);
  void DoModal();
};
