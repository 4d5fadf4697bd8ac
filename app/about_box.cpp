#include "app/about_box.h"

#include <QDialogButtonBox>
#include <algorithm>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/icons.h"
#include "app/platform/dialogs.h"

namespace {
// Room a title bar needs beside the caption (its buttons), in pixels.
constexpr int kCaptionRoom = 80;
}  // namespace

CAboutBox::CAboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Kavelo"));
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  icon->setPixmap(kavelo::app::applicationIcon().pixmap(32, 32));
  auto* text = new QLabel(QStringLiteral("Kavelo Version 4.0"), this);
  text->setObjectName(QStringLiteral("version"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, Qt::AlignTop);
  layout->addWidget(text, 0, 1);
  layout->addWidget(buttons, 1, 0, 1, 2, Qt::AlignHCenter);
  layout->setHorizontalSpacing(20);
  // Sized for its text: the whole version line, and a width at which the window manager can
  // show the caption beside its buttons.
  text->setMinimumWidth(
      std::max(text->sizeHint().width(), fontMetrics().horizontalAdvance(windowTitle()) + kCaptionRoom));
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CAboutBox::DoModal() { kavelo::platform::runModal(*this); }
