// Seeing inside a scene: the program inspector, hidden until View > Program (the listing with
// the marks of the last pass, a stopped pass's reason, the registers a pass changed, Step pass,
// find, the counts and the textures), and File > Save Picture As.
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QToolButton>
#include <QTableView>
#include <QTableWidget>

#include "app/command_ids.h"
#include "app/program_inspector.h"
#include "app_fixture.h"
#include "core/operation_info.h"
#include "player/playback_clock.h"
#include "tests/support/test_support.h"

using namespace kavelo::test;
using namespace kavelo::app;

namespace {

// Instruction 0 runs once; every later pass starts after the label (at instruction 2), counts its
// passes in intValue[0] and clears; a raw 2 x 1 texture.
void counting(GraphicInterface& g) {
  g.setInt(0, 0);
  g.label(nullptr);
  g.addInt(0, 1);
  const bit8 pixels[6] = {255, 0, 0, 0, 0, 255};
  g.buildMipmaps(2, 1, pixels);
  clearTo(g, 0, 0, 0.5f);
}

QString listingLine(ProgramInspector& inspector, int row) {
  return inspector.listing()->model()->index(row, 0).data().toString();
}

}  // namespace

class InspectorTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void hiddenByDefaultAndShownByTheViewMenu() {
    AppFixture f;
    QVERIFY(f.start());
    ProgramInspector* inspector = f.frame().inspector();
    QVERIFY(inspector);
    QVERIFY(!inspector->isVisible());
    f.doc().OnOpenDocument(f.writeScene(QStringLiteral("c.gra"), counting));
    f.paint();
    QVERIFY(inspector->index() == nullptr);  // nothing indexed while hidden
    QVERIFY(f.dispatch(kViewProgram));
    QVERIFY(inspector->isVisible());
    QVERIFY(inspector->index() != nullptr);
    QCOMPARE(inspector->listing()->model()->rowCount(), 6);
    QVERIFY(listingLine(*inspector, 2).endsWith(QStringLiteral("addInt 0 1")));
    QVERIFY(listingLine(*inspector, 3).contains(QStringLiteral("buildMipmaps 2 1 ff00000000ff")));
    // Counts per operation and the texture with its size and kind.
    bool countedClear = false;
    for (int row = 0; row < inspector->counts()->rowCount(); ++row)
      countedClear |= inspector->counts()->item(row, 0)->text() == QStringLiteral("clearColor") &&
                      inspector->counts()->item(row, 1)->text() == QStringLiteral("1");
    QVERIFY(countedClear);
    QCOMPARE(inspector->textures()->count(), 1);
    QVERIFY(inspector->textures()->item(0)->text().contains(QStringLiteral("raw, 2 x 1")));
    QVERIFY(!inspector->textures()->item(0)->icon().isNull());
    QVERIFY(f.dispatch(kViewProgram));
    QVERIFY(!inspector->isVisible());
  }

  void marksTheLastPassAndTheRegistersItChanged() {
    AppFixture f;
    QVERIFY(f.start());
    f.doc().OnOpenDocument(f.writeScene(QStringLiteral("c.gra"), counting));
    QVERIFY(f.dispatch(kViewProgram));
    ProgramInspector& inspector = *f.frame().inspector();
    f.paint();  // the first pass starts at the top
    QCOMPARE(inspector.passStart(), std::size_t(0));
    f.paint();  // later ones at the label
    QCOMPARE(inspector.passStart(), std::size_t(2));
    QCOMPARE(inspector.passStop(), std::size_t(5));
    QVERIFY(inspector.stopReason().isEmpty());
    QVERIFY(inspector.listing()->model()->index(2, 0).data(Qt::BackgroundRole).isValid());
    QVERIFY(!inspector.listing()->model()->index(4, 0).data(Qt::BackgroundRole).isValid());

    // Paused, Step pass runs exactly one pass; the register it changed is marked.
    QVERIFY(!inspector.stepButton()->isEnabled());
    QVERIFY(f.dispatch(kPlayPause));
    const std::uint64_t passes = f.doc().passCount();
    const int before = inspector.registers()->model()->index(0, 1).data().toInt();
    QVERIFY(inspector.stepButton()->isEnabled());
    inspector.stepButton()->click();
    QCoreApplication::sendPostedEvents(&f.view(), QEvent::UpdateRequest);
    QCOMPARE(f.doc().passCount(), passes + 1);
    const QModelIndex reg0 = inspector.registers()->model()->index(0, 1);
    QCOMPARE(reg0.data().toInt(), before + 1);
    QVERIFY(reg0.data(Qt::BackgroundRole).isValid());  // changed in that pass
    QVERIFY(!inspector.registers()->model()->index(0, 2).data(Qt::BackgroundRole).isValid());
  }

  void aStoppedPassIsMarkedWithItsReason() {
    AppFixture f;
    QVERIFY(f.start());
    // clearColorBuffer, clearDepthBuffer, then normal3f cut short.
    QFile file(f.path(QStringLiteral("cut.gra")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const std::vector<std::uint8_t> bytes = graImage({1, 2, kavelo::kOp_normal3f, 0});
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    file.close();
    f.doc().OnOpenDocument(file.fileName());
    QVERIFY(f.dispatch(kViewProgram));
    ProgramInspector& inspector = *f.frame().inspector();
    f.paint();
    QVERIFY(!inspector.stopReason().isEmpty());
    QVERIFY(inspector.passLabel()->text().contains(inspector.stopReason()));
    QCOMPARE(inspector.listing()->model()->rowCount(), 2);  // the cut instruction is not listed
  }

  void findSelectsTheNextMatchingLine() {
    AppFixture f;
    QVERIFY(f.start());
    f.doc().OnOpenDocument(f.writeScene(QStringLiteral("c.gra"), counting));
    QVERIFY(f.dispatch(kViewProgram));
    ProgramInspector& inspector = *f.frame().inspector();
    inspector.findBox()->setText(QStringLiteral("CLEAR"));
    inspector.findNext();
    QCOMPARE(inspector.listing()->currentIndex().row(), 4);
    inspector.findNext();
    QCOMPARE(inspector.listing()->currentIndex().row(), 5);
    inspector.findNext();  // wraps round
    QCOMPARE(inspector.listing()->currentIndex().row(), 4);
  }

  // File > Save Picture As writes what the view shows, at the window's size.
  void savePictureWritesTheView() {
    AppFixture f;
    QVERIFY(f.start());
    f.doc().OnOpenDocument(f.writeScene(QStringLiteral("blue.gra"), [](GraphicInterface& g) { clearTo(g, 0, 0, 1); }));
    const QString picture = f.path(QStringLiteral("view.png"));
    f.dialogs.chooseFile(picture);
    QVERIFY(f.dispatch(kFileSavePicture));
    const QImage saved(picture);
    QVERIFY(!saved.isNull());
    QCOMPARE(saved.size(), QSize(f.view().clientWidth(), f.view().clientHeight()));
    QCOMPARE(saved.pixelColor(saved.width() / 2, saved.height() / 2), QColor(0, 0, 255));
  }
};

KAVELO_GUI_TEST_MAIN(InspectorTest)
#include "inspector_test.moc"
