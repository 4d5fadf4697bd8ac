// The program inspector, a dock beside the view (View > Program): the listing of the program
// with where the last pass started and ended, the registers after it, the counts per operation
// and the textures. It indexes the program only while it is shown, and reads registers a page
// at a time, so a hidden inspector costs a paint nothing.
#pragma once

#include <QDockWidget>
#include <cstddef>
#include <memory>
#include <vector>

#include "app/kavelo_doc.h"
#include "inspect/program_index.h"

class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QAction;
class QPushButton;
class QToolButton;
class QSpinBox;
class QTableView;
class QTableWidget;
class QTabWidget;

class ProgramInspector final : public QDockWidget {
 public:
  // step: the frame's Step pass command, which runs one pass while the clock is paused.
  ProgramInspector(CKaveloDoc& doc, QAction* step, QWidget* parent);
  ~ProgramInspector() override;

  static constexpr int kRegisterPage = 256;
  static constexpr std::size_t npos = kavelo::ProgramIndex::npos;

  // The last pass: the instruction it started at and the one it stopped at (npos: the end, or
  // a place the listing cannot name), and why it stopped ("" when it ran to its end or yield).
  std::size_t passStart() const { return passStart_; }
  std::size_t passStop() const { return passStop_; }
  QString stopReason() const { return stopReason_; }
  const kavelo::ProgramIndex* index() const { return index_.get(); }

  // Selects the next instruction whose line holds the find box's text.
  void findNext();
  // The first register of the page shown.
  int registerPage() const;
  void showRegisterPage(int first);

  QListView* listing() const { return listing_; }
  QTableView* registers() const { return registers_; }
  QLineEdit* findBox() const { return find_; }
  QToolButton* stepButton() const { return step_; }
  QTableWidget* counts() const { return counts_; }
  QListWidget* textures() const { return textures_; }
  QLabel* passLabel() const { return passLabel_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  class ListingModel;
  class RegisterModel;
  void programChanged();
  void buildIndex();
  void beforePass();
  void afterPass(const CKaveloDoc::PassReport& report);
  void showPass();
  void fillCounts();
  void fillTextures();

  CKaveloDoc& doc_;
  std::unique_ptr<kavelo::ProgramIndex> index_;
  bool stale_ = true;
  std::size_t passStart_ = npos, passStop_ = npos;
  QString stopReason_;
  QTabWidget* tabs_ = nullptr;
  QLabel* passLabel_ = nullptr;
  QListView* listing_ = nullptr;
  QLineEdit* find_ = nullptr;
  QToolButton* step_ = nullptr;
  QTableView* registers_ = nullptr;
  QSpinBox* page_ = nullptr;
  QTableWidget* counts_ = nullptr;
  QListWidget* textures_ = nullptr;
  ListingModel* listingModel_ = nullptr;
  RegisterModel* registerModel_ = nullptr;
};
