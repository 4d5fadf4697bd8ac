/*
 * A dock panel that shows the document's program as a listing, a page of registers, operation
 * counts and texture thumbnails, and marks where the last pass started and stopped. A new program
 * makes everything derived from the old one stale; the index is rebuilt at once when the panel is
 * visible, otherwise when it is next shown. Around a pass, beforePass saves the register page and
 * afterPass compares it, finds the rows and updates the label. While the panel is hidden both
 * hooks do nothing. The value npos stands for an unknown row.
 */
#include "app/program_inspector.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cstring>

#include "btpc/texture_decode.h"
#include "png/texture_image.h"
#include "core/operation_info.h"
#include "player/gl_player.h"

using kavelo::ProgramIndex;

namespace {

const QColor kStartColour(198, 224, 255);
const QColor kStopColour(255, 205, 190);
const QColor kEndColour(214, 240, 208);
const QColor kChangedColour(255, 240, 170);

QString floatText(float v) {
  char text[32];
  auto r = std::to_chars(text, text + sizeof text, v);
  return QString::fromLatin1(text, int(r.ptr - text));
}

}  // namespace

// The listing: one row an instruction, formatted only when the view asks for the row.
class ProgramInspector::ListingModel final : public QAbstractListModel {
 public:
  explicit ListingModel(ProgramInspector& inspector) : inspector_(inspector) {}
  // The rows live in the inspector's index, so nothing changes between the two calls. The reset
  // makes the views ask again and drops the current row, after which findNext starts from the top.
  void reset() {
    beginResetModel();
    endResetModel();
  }
  // Announces only the colour and tooltip, as the text of a row does not depend on the pass.
  // afterPass may hand in npos or a row that is gone, and both are ignored.
  void marksChanged(std::size_t row) {
    if (row == npos || row >= rows()) return;
    const QModelIndex at = index(int(row));
    Q_EMIT dataChanged(at, at, {Qt::BackgroundRole, Qt::ToolTipRole});
  }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows()); }
  QVariant data(const QModelIndex& at, int role) const override {
    const ProgramIndex* index = inspector_.index();
    if (!index || !at.isValid()) return {};
    const std::size_t row = std::size_t(at.row());
    // One row can be both start and stop; the stop is tested first below and wins.
    const bool start = row == inspector_.passStart(), stop = row == inspector_.passStop();
    switch (role) {
      case Qt::DisplayRole:
        // The row number, padded to seven places, goes in first; text filled in by the second arg
        // is not searched again, so a percent sign in a line does no harm.
        return QStringLiteral("%1  %2").arg(row, 7).arg(QString::fromStdString(index->line(row, 512)));
      case Qt::BackgroundRole:
        if (stop) return inspector_.stopReason().isEmpty() ? kEndColour : kStopColour;
        if (start) return kStartColour;
        return {};
      case Qt::ToolTipRole:
        if (stop && !inspector_.stopReason().isEmpty()) return inspector_.stopReason();
        if (stop) return QStringLiteral("The last pass ended here");
        if (start) return QStringLiteral("The last pass started here");
        return {};
      default: return {};
    }
  }

 private:
  std::size_t rows() const {
    const ProgramIndex* index = inspector_.index();
    // Qt's views count rows in int.
    return index ? std::min<std::size_t>(index->size(), std::size_t(INT32_MAX)) : 0;
  }
  ProgramInspector& inspector_;
};

// One page of the two register files, with the registers the last pass changed marked.
class ProgramInspector::RegisterModel final : public QAbstractTableModel {
 public:
  explicit RegisterModel(CKaveloDoc& doc) : doc_(doc) {}
  int first() const { return first_; }
  // The marks are cleared because they belong to the registers of the page shown before.
  // shownRows_ changes between begin and end, so that rowCount agrees with what the view is told.
  void showPage(int first) {
    beginResetModel();
    first_ = first;
    changedInt_.assign(kRegisterPage, false);
    changedFloat_.assign(kRegisterPage, false);
    shownRows_ = rows();
    endResetModel();
  }
  // Before a pass: the values of the page, to tell afterwards which ones the pass changed.
  void remember() {
    beforeInt_.assign(kRegisterPage, 0);
    beforeFloat_.assign(kRegisterPage, 0);
    // Without a player the counts stay 0, so registers that exist after the pass all count as new.
    beforeIntCount_ = beforeFloatCount_ = 0;
    const GlPlayer* player = doc_.player();
    if (!player) return;
    beforeIntCount_ = player->intValue().count();
    beforeFloatCount_ = player->floatValue().count();
    for (int k = 0; k < kRegisterPage; ++k) {
      beforeInt_[std::size_t(k)] = player->intValue().read(std::uint64_t(first_) + std::uint64_t(k));
      beforeFloat_[std::size_t(k)] = player->floatValue().read(std::uint64_t(first_) + std::uint64_t(k));
    }
  }
  void compare() {
    // Every paint compares: the rows are told of new values, and only a change in the number
    // of registers resets the table.
    const bool reset = rows() != shownRows_;
    // Has to come before shownRows_ changes, since rowCount reports that field and the view must
    // hear of a reset first.
    if (reset) beginResetModel();
    const GlPlayer* player = doc_.player();
    changedInt_.assign(kRegisterPage, false);
    changedFloat_.assign(kRegisterPage, false);
    if (player && !beforeInt_.empty()) {
      for (int k = 0; k < kRegisterPage; ++k) {
        const std::uint64_t r = std::uint64_t(first_) + std::uint64_t(k);
        // A register that came into being during the pass is marked whatever its value: with 10
        // before and 12 after, registers 10 and 11 are new.
        const bool intNew = r >= beforeIntCount_ && r < player->intValue().count();
        const bool floatNew = r >= beforeFloatCount_ && r < player->floatValue().count();
        changedInt_[std::size_t(k)] = intNew || player->intValue().read(r) != beforeInt_[std::size_t(k)];
        const float was = beforeFloat_[std::size_t(k)], now = player->floatValue().read(r);
        // Compares bits, not values: an unchanged NaN is unequal to itself and would be marked
        // after each pass, while a change from 0.0 to -0.0 would go unnoticed.
        changedFloat_[std::size_t(k)] = floatNew || std::memcmp(&was, &now, sizeof was) != 0;
      }
    }
    shownRows_ = rows();
    if (reset) {
      endResetModel();
    } else if (shownRows_ > 0) {
      // Column 0 is left out, since the register numbers stay the same within a page.
      Q_EMIT dataChanged(index(0, 1), index(shownRows_ - 1, 2), {Qt::DisplayRole, Qt::BackgroundRole});
    }
  }
  // The bounds check also covers the time before the first showPage, when the vectors are still
  // empty.
  bool intChanged(int row) const { return row >= 0 && row < int(changedInt_.size()) && changedInt_[std::size_t(row)]; }
  bool floatChanged(int row) const {
    return row >= 0 && row < int(changedFloat_.size()) && changedFloat_[std::size_t(row)];
  }

  // Reports the number last announced, not rows(): the player can gain registers at any moment,
  // and a view must not see the count change without a reset.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : shownRows_; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kNames[] = {"Register", "intValue", "floatValue"};
    return QString::fromLatin1(kNames[section]);
  }
  QVariant data(const QModelIndex& at, int role) const override {
    const GlPlayer* player = doc_.player();
    if (!player || !at.isValid()) return {};
    const std::uint64_t r = std::uint64_t(first_) + std::uint64_t(at.row());
    if (role == Qt::DisplayRole) {
      switch (at.column()) {
        case 0: return QString::number(r);
        // The rows follow the longer of the two register files, so a register past the end of the
        // shorter one shows a blank cell.
        case 1: return r < player->intValue().count() ? QString::number(player->intValue().read(r)) : QString();
        default: return r < player->floatValue().count() ? floatText(player->floatValue().read(r)) : QString();
      }
    }
    if (role == Qt::BackgroundRole) {
      if ((at.column() == 1 && intChanged(at.row())) || (at.column() == 2 && floatChanged(at.row())))
        return kChangedColour;
    }
    return {};
  }

 private:
  // The registers of the page that exist now.
  int rows() const {
    const GlPlayer* player = doc_.player();
    if (!player) return 0;
    const std::int64_t count = std::max(player->intValue().count(), player->floatValue().count());
    return int(std::clamp<std::int64_t>(count - first_, 0, kRegisterPage));
  }

  CKaveloDoc& doc_;
  int first_ = 0;
  std::vector<std::int32_t> beforeInt_;
  std::vector<float> beforeFloat_;
  std::uint64_t beforeIntCount_ = 0, beforeFloatCount_ = 0;
  std::vector<bool> changedInt_, changedFloat_;
  int shownRows_ = 0;  // the rows the view was last told of
};

ProgramInspector::ProgramInspector(CKaveloDoc& doc, QAction* step, QWidget* parent)
    : QDockWidget(QStringLiteral("Program"), parent), doc_(doc) {
  setObjectName(QStringLiteral("programInspector"));
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  passLabel_ = new QLabel(body);
  passLabel_->setWordWrap(true);
  layout->addWidget(passLabel_);
  auto* row = new QHBoxLayout;
  find_ = new QLineEdit(body);
  find_->setPlaceholderText(QStringLiteral("Find (operation or text)"));
  find_->setClearButtonEnabled(true);
  auto* findButton = new QPushButton(QStringLiteral("Find next"), body);
  // Set on the action itself, so the text also appears wherever else this action is shown.
  step->setToolTip(QStringLiteral("Runs exactly one pass (while the clock is paused)"));
  step_ = new QToolButton(body);
  step_->setDefaultAction(step);
  step_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  row->addWidget(find_, 1);
  row->addWidget(findButton);
  row->addWidget(step_);
  layout->addLayout(row);

  tabs_ = new QTabWidget(body);
  listing_ = new QListView(tabs_);
  listing_->setUniformItemSizes(true);  // rows are measured once, not each
  listing_->setFont(fixed);
  listingModel_ = new ListingModel(*this);
  listing_->setModel(listingModel_);
  tabs_->addTab(listing_, QStringLiteral("Listing"));

  auto* registerTab = new QWidget(tabs_);
  auto* registerLayout = new QVBoxLayout(registerTab);
  auto* pageRow = new QHBoxLayout;
  pageRow->addWidget(new QLabel(QStringLiteral("From register"), registerTab));
  page_ = new QSpinBox(registerTab);
  // The highest start still leaves room for a full page, which then ends at the last possible
  // register.
  page_->setRange(0, int(kavelo::kMaxRegisters) - kRegisterPage);
  page_->setSingleStep(kRegisterPage);
  pageRow->addWidget(page_);
  pageRow->addStretch(1);
  registerLayout->addLayout(pageRow);
  registers_ = new QTableView(registerTab);
  registers_->setFont(fixed);
  registerModel_ = new RegisterModel(doc_);
  registers_->setModel(registerModel_);
  registers_->verticalHeader()->hide();
  registers_->horizontalHeader()->setStretchLastSection(true);
  registerLayout->addWidget(registers_);
  tabs_->addTab(registerTab, QStringLiteral("Registers"));

  counts_ = new QTableWidget(0, 2, tabs_);
  counts_->setHorizontalHeaderLabels({QStringLiteral("Operation"), QStringLiteral("Count")});
  counts_->verticalHeader()->hide();
  counts_->horizontalHeader()->setStretchLastSection(true);
  counts_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabs_->addTab(counts_, QStringLiteral("Counts"));

  textures_ = new QListWidget(tabs_);
  textures_->setViewMode(QListView::IconMode);
  textures_->setIconSize(QSize(64, 64));
  textures_->setResizeMode(QListView::Adjust);
  textures_->setWordWrap(true);
  tabs_->addTab(textures_, QStringLiteral("Textures"));
  layout->addWidget(tabs_, 1);
  setWidget(body);

  connect(find_, &QLineEdit::returnPressed, this, [this] { findNext(); });
  connect(findButton, &QPushButton::clicked, this, [this] { findNext(); });
  connect(page_, &QSpinBox::valueChanged, this, [this](int first) { showRegisterPage(first); });
  // The shortcut works only while the focus is inside this dock, leaving the key free for other
  // windows.
  auto* findKey = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(findKey, &QShortcut::activated, this, [this] {
    find_->setFocus();
    find_->selectAll();
  });

  doc_.addProgramListener(this, [this] { programChanged(); });
  // The document has one slot for each of these two hooks, so the inspector replaces whatever was
  // set before, and its destructor empties them.
  doc_.beforePass = [this] {
    if (isVisible()) beforePass();
  };
  doc_.afterPass = [this](const CKaveloDoc::PassReport& report) {
    if (isVisible()) afterPass(report);
  };
  showPass();
}

// The document's callbacks capture this inspector, so they must go before it does. The document
// therefore has to outlive the panel.
ProgramInspector::~ProgramInspector() {
  doc_.removeProgramListener(this);
  doc_.beforePass = nullptr;
  doc_.afterPass = nullptr;
}

void ProgramInspector::showEvent(QShowEvent* e) {
  QDockWidget::showEvent(e);
  if (stale_) buildIndex();
}

// Passes and index belong to the old program, so both are dropped before the models reset; a view
// that asks for rows in between finds none. The register page keeps its first register.
void ProgramInspector::programChanged() {
  stale_ = true;
  passStart_ = passStop_ = npos;
  stopReason_.clear();
  index_.reset();
  listingModel_->reset();
  registerModel_->showPage(registerPage());
  if (isVisible()) buildIndex();
}

// Without a program the index stays null, and the fill methods then just empty their tabs.
void ProgramInspector::buildIndex() {
  stale_ = false;
  index_.reset();
  if (doc_.program()) index_ = std::make_unique<ProgramIndex>(*doc_.program());
  listingModel_->reset();
  registerModel_->showPage(registerPage());
  fillCounts();
  fillTextures();
  showPass();
}

void ProgramInspector::beforePass() { registerModel_->remember(); }

void ProgramInspector::afterPass(const CKaveloDoc::PassReport& report) {
  // Rows can only be looked up in an index of the current program, so a pending rebuild comes
  // first.
  if (stale_) buildIndex();
  // Kept so that the rows of the previous pass are repainted too and lose their colours.
  const std::size_t oldStart = passStart_, oldStop = passStop_;
  GraphicInterface* program = doc_.program();
  passStart_ = index_ && program ? index_->instructionAt(*program, report.start) : npos;
  // When no row matches, a null start or the program's own start address means the first
  // instruction, so row 0 is marked.
  if (passStart_ == npos && index_ && index_->size() && (!report.start || report.start == program->programStart()))
    passStart_ = 0;
  passStop_ = index_ && program ? index_->instructionAt(*program, report.outcome.at) : npos;
  // A pass that ran to the end can stop where no instruction begins. The last row is marked
  // instead: row 119 of 120.
  if (passStop_ == npos && index_ && index_->size() && report.outcome.stop == PassStop::End)
    passStop_ = index_->size() - 1;
  stopReason_ = report.outcome.ok() ? QString() : QString::fromStdString(describePassStop(*program, report.outcome));
  for (std::size_t row : {oldStart, oldStop, passStart_, passStop_}) listingModel_->marksChanged(row);
  // Relies on the values beforePass saved, and redraws the page even if no register changed.
  registerModel_->compare();
  showPass();
}

void ProgramInspector::showPass() {
  if (!doc_.program()) {
    passLabel_->setText(QStringLiteral("No program."));
    return;
  }
  const std::size_t count = index_ ? index_->size() : 0;
  // One end of a pass can be known without the other, giving for instance "120 instructions. Last
  // pass: from 0 to ?." in the label.
  auto at = [](std::size_t row) { return row == npos ? QStringLiteral("?") : QString::number(row); };
  QString text = QStringLiteral("%1 instructions.").arg(count);
  if (passStart_ != npos || passStop_ != npos) {
    text += QStringLiteral(" Last pass: from %1 to %2").arg(at(passStart_), at(passStop_));
    text += stopReason_.isEmpty() ? QStringLiteral(".") : QStringLiteral(", %1.").arg(stopReason_);
  }
  // This runs after each pass, so an unchanged text is not set again and the label need not be
  // laid out anew.
  if (passLabel_->text() != text) passLabel_->setText(text);
}

// Rows follow the order of kOperations, and operations the program does not use are left out.
void ProgramInspector::fillCounts() {
  counts_->setRowCount(0);
  if (!index_) return;
  for (const kavelo::OperationInfo& op : kavelo::kOperations) {
    const std::uint64_t n = index_->counts()[op.opcode];
    if (!n) continue;
    const int row = counts_->rowCount();
    counts_->insertRow(row);
    counts_->setItem(row, 0, new QTableWidgetItem(QString::fromLatin1(op.name)));
    auto* number = new QTableWidgetItem;
    // Stored as a number rather than text, so that items compare by value and 9 comes before 10.
    number->setData(Qt::DisplayRole, QVariant::fromValue<qulonglong>(n));
    counts_->setItem(row, 1, number);
  }
}

void ProgramInspector::fillTextures() {
  textures_->clear();
  if (!index_) return;
  int number = 0;
  for (const ProgramIndex::Texture& t : index_->textures()) {
    QImage image;
    int width = t.width, height = t.height;
    if (t.btpc && !t.bytes.empty()) {
      // As the player uploads it: a grey texture shows grey, two planes show nothing.
      kavelo::btpc::DecodedImage decoded;
      // A zero result means success. Only then does the decoded size replace the one from the
      // index; otherwise the image stays null and the entry reads "not decoded".
      if (!kavelo::btpc::decodeTexture(t.bytes.data(), t.bytes.size(), decoded)) {
        width = decoded.width;
        height = decoded.height;
        const kavelo::Image rgb = kavelo::textureImage(decoded.pixels.get(), width, height);
        // This QImage only wraps the pixels of rgb, which end with the block, so copy() is needed
        // to give it its own. The row length is passed because QImage otherwise expects rows
        // padded to four bytes: a width of 5 takes 15 bytes here, not 16.
        image = QImage(rgb.pixels.data(), rgb.width, rgb.height, rgb.width * 3, QImage::Format_RGB888).copy();
      }
    } else if (!t.btpc && !t.bytes.empty()) {
      const kavelo::Image rgb = kavelo::textureImage(t.bytes.data(), width, height);
      image = QImage(rgb.pixels.data(), rgb.width, rgb.height, rgb.width * 3, QImage::Format_RGB888).copy();
    }
    const QString kind = t.btpc ? QStringLiteral("btpc") : QStringLiteral("raw");
    // A raw texture without bytes has no picture either, but still shows its size from the index.
    const QString size =
        image.isNull() && t.btpc ? QStringLiteral("not decoded") : QStringLiteral("%1 x %2").arg(width).arg(height);
    // Naming textures_ as the parent both adds the item to the list and makes the list its owner.
    auto* item = new QListWidgetItem(
        QStringLiteral("%1: %2, %3\ninstruction %4").arg(number++).arg(kind, size).arg(t.instruction), textures_);
    if (!image.isNull())
      item->setIcon(QIcon(QPixmap::fromImage(image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
  }
}

void ProgramInspector::findNext() {
  if (!index_ || find_->text().isEmpty()) return;
  const QModelIndex current = listing_->currentIndex();
  // Starts one past the current row so that repeated searches move on: from row 41 the next begins
  // at 42. Without a current row it begins at 0.
  const std::size_t from = current.isValid() ? std::size_t(current.row()) + 1 : 0;
  const std::size_t row = index_->find(find_->text().toStdString(), from);
  // Without a match the current row stays where it was. Rows beyond the range of int can't be
  // addressed in a Qt model.
  if (row == npos || row > std::size_t(INT32_MAX)) return;
  const QModelIndex at = listingModel_->index(int(row));
  listing_->setCurrentIndex(at);
  listing_->scrollTo(at, QAbstractItemView::PositionAtCenter);
}

int ProgramInspector::registerPage() const { return registerModel_->first(); }

void ProgramInspector::showRegisterPage(int first) {
  registerModel_->showPage(std::max(0, first));
  // Setting the box emits valueChanged, which calls this method again. By then the box already
  // holds the value passed in, so the second call does not set it and the recursion ends.
  if (page_->value() != first) page_->setValue(first);
}
