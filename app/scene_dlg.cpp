/*
 * Edits three step sizes through sliders, with the public doubles as the shared state. The caller
 * fills the doubles, and DoModal copies them into the fields and sliders before showing the
 * dialog. A slider move reads the fields back, replaces one value and rewrites the fields, so the
 * doubles change before OK is pressed and mean nothing to apply after Cancel.
 */
#include "app/scene_dlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/platform/dialogs.h"

namespace {

QSlider* makeSlider(QWidget* parent, const char* name) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setObjectName(QString::fromLatin1(name));
  // The conversions in the header rely on this range: 0 to 100 gives movement 0 to 1, rotation 0
  // to 180 and zoom 1 to 2.
  slider->setRange(0, 100);
  return slider;
}

QLineEdit* makeField(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setReadOnly(true);
  edit->setAlignment(Qt::AlignRight);
  edit->setFixedWidth(56);
  return edit;
}

QLabel* makeLabel(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// Enough digits that every value reads back as itself.
QString toText(double v) { return QString::number(v, 'g', 15); }
double fromText(const QString& text) { return text.toDouble(); }

}  // namespace

CSceneDlg::CSceneDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Scene parameters"));
  movement_ = makeSlider(this, "movementSlider");
  zoom_ = makeSlider(this, "zoomSlider");
  zoom_->setTickPosition(QSlider::TicksBelow);
  zoom_->setTickInterval(10);
  rotation_ = makeSlider(this, "rotationSlider");
  movementEdit_ = makeField(this, "movementEdit");
  rotationEdit_ = makeField(this, "rotationEdit");
  zoomEdit_ = makeField(this, "zoomEdit");

  auto* grid = new QGridLayout;
  grid->addWidget(makeLabel(this, QStringLiteral("Movement step")), 0, 0);
  grid->addWidget(movement_, 0, 1);
  grid->addWidget(movementEdit_, 0, 2);
  grid->addWidget(makeLabel(this, QStringLiteral("Rotation step")), 1, 0);
  grid->addWidget(rotation_, 1, 1);
  grid->addWidget(rotationEdit_, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("°"), this), 1, 3);
  grid->addWidget(makeLabel(this, QStringLiteral("Zoom step")), 2, 0);
  grid->addWidget(zoom_, 2, 1);
  grid->addWidget(zoomEdit_, 2, 2);
  grid->setColumnMinimumWidth(1, 180);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CSceneDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CSceneDlg::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  setSizeGripEnabled(false);

  // Setting a slider from code also emits valueChanged. Without the flag, opening the dialog with
  // a movement step of 0.123 would put the slider at 12 and overwrite the value with 0.12.
  for (QSlider* slider : {movement_, zoom_, rotation_})
    connect(slider, &QSlider::valueChanged, this, [this, slider] {
      if (initialised_) OnHScroll(slider);
    });
}

bool CSceneDlg::DoModal() {
  OnInitDialog();
  return kavelo::platform::runModal(*this) == QDialog::Accepted;
}

void CSceneDlg::UpdateData(bool saveAndValidate) {
  if (saveAndValidate) {
    rotationStep = fromText(rotationEdit_->text());
    movementStep = fromText(movementEdit_->text());
    zoomStep = fromText(zoomEdit_->text());
  } else {
    rotationEdit_->setText(toText(rotationStep));
    movementEdit_->setText(toText(movementStep));
    zoomEdit_->setText(toText(zoomStep));
  }
}

void CSceneDlg::OnInitDialog() {
  // Cleared again here because a second DoModal on the same object finds it still true from the
  // first.
  initialised_ = false;
  UpdateData(false);
  // The slider clamps to its range while the field keeps the real value: a movement step of 2 asks
  // for position 200 and gets 100, yet OK without a move still returns 2.
  rotation_->setValue(positionFromRotation(rotationStep));
  zoom_->setValue(positionFromZoom(zoomStep));
  movement_->setValue(positionFromMovement(movementStep));
  initialised_ = true;
}

void CSceneDlg::OnHScroll(QSlider* slider) {
  // Reading all three first keeps the two untouched values at their field text, not at their
  // sliders' rounded positions. Moving zoom to 25 then changes zoomStep alone, to 1.25.
  UpdateData(true);
  const int p = slider->value();
  if (slider == movement_)
    movementStep = movementFromPosition(p);
  else if (slider == rotation_)
    rotationStep = rotationFromPosition(p);
  else if (slider == zoom_)
    zoomStep = zoomFromPosition(p);
  UpdateData(false);
}

void CSceneDlg::accept() {
  UpdateData(true);
  QDialog::accept();
}
