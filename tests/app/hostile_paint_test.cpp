// The viewer on the kept hostile programs that take long within their instruction budget: a chain
// of 25,000 display lists, an endless loop inside a list compile, twenty textures of 4096 x 4096.
// The paint time limit stops each first pass (at a loop, or after a costly instruction); the pass
// is held, the window answers, and the next camera step repaints at once. A list call that would
// run for hours inside one OpenGL call, where no time limit reaches, is refused when it is
// compiled, and that stops the pass as well.
#include <QElapsedTimer>

#include "app/command_ids.h"
#include "app_fixture.h"

using namespace kavelo::test;
using namespace kavelo::app;

class HostilePaintTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void eachLongPassEndsSoonAfterThePaintTimeLimit_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("told");
    // One pass without the limit, on a loaded machine: 2 s (the chain: no loop, so the deadline
    // is checked after each list end), 2 to 5 s (the loop, until the budget), 78 s (the
    // textures: no loop either, checked after each upload), hours (the one list call).
    const QString timeLimit = QStringLiteral("time limit");
    QTest::newRow("list chain") << QStringLiteral("gra-list-chain-25000.gra") << timeLimit;
    QTest::newRow("loop in a list") << QStringLiteral("gra-endless-loop-in-list.gra") << timeLimit;
    QTest::newRow("large textures") << QStringLiteral("gra-twenty-large-btpc-textures.gra") << timeLimit;
    QTest::newRow("one list call for hours")
        << QStringLiteral("gra-one-list-call-for-hours.gra")
        << QStringLiteral("stopped at word 26: display list work left out: one call of a list would run more than");
  }
  void eachLongPassEndsSoonAfterThePaintTimeLimit() {
    QFETCH(QString, input);
    QFETCH(QString, told);
    const QString path = QStringLiteral(KAVELO_SOURCE_DIR "/tests/hostile/inputs/") + input;
    QVERIFY2(QFile::exists(path), qPrintable(path));
    AppFixture f;
    QVERIFY(f.start());
    f.doc().setPaintTimeLimit(std::chrono::milliseconds(100));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(f.app->OpenDocumentFile(path));
    f.paint();
    QTRY_VERIFY_WITH_TIMEOUT(f.doc().passHeld(), 60000);
    const qint64 first = clock.elapsed();
    // One instruction may run past the limit (a 4096 x 4096 texture decoded and uploaded: seconds
    // on a loaded machine, more under the sanitizers), no more: the twenty took 78 s.
    QVERIFY2(first < 20000, qPrintable(QString::number(first)));
    QTRY_COMPARE(f.boxes.shown.size(), size_t(1));
    QVERIFY2(f.boxes.last().contains(told), qPrintable(f.boxes.last()));
    // The stopped pass is held: a camera step repaints what it drew without running it again.
    const std::uint64_t passes = f.doc().passCount();
    clock.restart();
    QVERIFY(f.dispatch(kRotateCcwZ));
    f.paint();
    const qint64 step = clock.elapsed();
    QCOMPARE(f.doc().passCount(), passes);
    QVERIFY2(step < 1000, qPrintable(QString::number(step)));
    qInfo("%s: stopped after %lld ms, camera step %lld ms", qPrintable(input), first, step);
  }
};

QTEST_MAIN(HostilePaintTest)
#include "hostile_paint_test.moc"
