// "Scene parameters": the three step sizes of the navigation commands, each set with a slider
// (positions 0 to 100) and shown in a read-only field beside it. The values pass through their
// text form whenever the dialog writes and reads its fields, as OK hands them back.
#pragma once

#include <QDialog>

class QLineEdit;
class QSlider;

class CSceneDlg final : public QDialog {
 public:
  explicit CSceneDlg(QWidget* parent = nullptr);

  // Shows the dialog from the three values; true when it ended with OK (the values are then the
  // ones to apply).
  bool DoModal();

  // Slider position <-> value.
  static double movementFromPosition(int p) { return p * 0.01; }
  static double rotationFromPosition(int p) { return p * 1.8; }
  static double zoomFromPosition(int p) { return p * 0.01 + 1; }
  static int positionFromMovement(double v) { return int(v * 100 + 0.5); }
  static int positionFromRotation(double v) { return int(v * 0.5555555555555556 + 0.5); }
  static int positionFromZoom(double v) { return int((v - 1) * 100 + 0.5); }

  // Filled by the frame before DoModal.
  double rotationStep = 0;
  double movementStep = 0;
  double zoomStep = 0;

  QSlider* movementSlider() const { return movement_; }
  QSlider* rotationSlider() const { return rotation_; }
  QSlider* zoomSlider() const { return zoom_; }
  QLineEdit* movementEdit() const { return movementEdit_; }
  QLineEdit* rotationEdit() const { return rotationEdit_; }
  QLineEdit* zoomEdit() const { return zoomEdit_; }

  void accept() override;

 private:
  // Moves the doubles into the fields (false) or reads them back (true).
  void UpdateData(bool saveAndValidate);
  void OnInitDialog();
  void OnHScroll(QSlider* slider);

  QSlider *movement_, *zoom_, *rotation_;
  QLineEdit *movementEdit_, *rotationEdit_, *zoomEdit_;
  bool initialised_ = false;
};
