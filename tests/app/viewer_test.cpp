// The viewer as a whole: start-up, titles, recent files, opening, saving, resizing, the repaint
// timer and the paints it causes, the accelerators and dropped files.
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QUrl>
#include <cmath>

#include "app/command_ids.h"
#include "app/scene_dlg.h"
#include "app_fixture.h"
#include "player/gl_player.h"

using namespace kavelo::test;
using namespace kavelo::app;

namespace {

// The program sets its own timer, so every pass re-arms it. timerTicksArePasses depends on this:
// after killing the timer it gets the ticks back with a single paint. The colour is blue, so that
// a paint differs from the black of an empty document.
void animated(GraphicInterface& g, int interval) {
  g.label(nullptr);
  clearTo(g, 0, 0, 1);
  g.setTimer(interval);
}

// A file that cannot be opened gives the same empty array as an empty file. A comparison therefore
// proves something only when one side is known to have content, such as a scene already opened or
// a literal.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The entries at 0, 5, 10 and 15 form the diagonal, which are the indices divisible by 5. The test
// holds for row and column order alike, because the identity is its own transpose.
bool isIdentity(const std::array<double, 16>& m) {
  for (int i = 0; i < 16; ++i)
    if (std::abs(m[i] - (i % 5 == 0 ? 1.0 : 0.0)) > 1e-12) return false;
  return true;
}

}  // namespace

// Qt Test runs each private slot as a test of its own, in the order declared, and a slot named
// with the suffix _data supplies the rows for its partner. Each test that shows the viewer builds
// its own AppFixture, yet the recent files live in the settings and outlast it. Tests must
// therefore not assume an empty list: recentFilesOpenAndForgetFilesThatAreGone compares only the
// first two entries, and theMenu builds its expectation from the list it finds.
class ViewerTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void startsWithAnEmptyBlackDocument() {
    AppFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("Untitled - Kavelo"));
    QVERIFY(f.doc().program() == nullptr);
    QVERIFY(!f.app->router().isEnabled(kFileSave));
    QVERIFY(!f.app->router().isEnabled(kFileSaveAs));
    const QImage frame = f.frameImage();
    // The grabbed picture must cover the whole client area, otherwise the two pixels checked below
    // could miss an unpainted border.
    QCOMPARE(frame.size(), QSize(f.view().clientWidth(), f.view().clientHeight()));
    QVERIFY(isBlack(frame.pixelColor(0, 0)));
    QVERIFY(isBlack(frame.pixelColor(frame.width() / 2, frame.height() / 2)));
    QVERIFY(f.boxes.shown.empty());
    // Program textures are tightly packed rows, in every context the view makes.
    GLint alignment = 0;
    // glGetIntegerv asks whichever context is current, so the view's context has to be made
    // current first. OpenGL starts with an alignment of 4, so reading 1 shows that the view has
    // set it.
    f.view().makeCurrent();
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    QCOMPARE(alignment, 1);
    // The second query makes no context current itself: it reads the one that ResetRendering
    // leaves current, and would fail if that context still had the default alignment.
    f.view().ResetRendering();
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    QCOMPARE(alignment, 1);
  }

  void startsWithAFileAndKeepsFourRecentFiles() {
    AppFixture f;
    QStringList files;
    for (int i = 0; i < 5; ++i)
      files << f.writeScene(QStringLiteral("scene%1.gra").arg(i), [](GraphicInterface& g) { clearTo(g, 0, 1, 0); });
    // The last started file is the newest entry; only four stay.
    for (const QString& file : files) {
      // The running viewer is destroyed before the next one starts, so the list can only grow from
      // run to run through the settings. After five starts, scene0.gra has been pushed out by
      // scene4.gra.
      f.app.reset();
      QVERIFY(f.start({file}));
    }
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("scene4.gra - Kavelo"));
    QVERIFY(f.doc().program() != nullptr);
    QVERIFY(f.app->router().isEnabled(kFileSave));
    const QColor centre = f.frameImage().pixelColor(10, 10);
    // Thresholds are used in place of exact values, so that rounding in the frame buffer does not
    // matter while a black or blue picture still fails.
    QVERIFY(centre.green() > 200 && centre.red() < 50);

    const QStringList recent = f.app->recentFiles().entries();
    QCOMPARE(recent, (QStringList{files[4], files[3], files[2], files[1]}));
    // A separate QSettings object looks at what was stored, not at the list in memory. The keys
    // count from 1 with the newest first, so File1 is scene4.gra and a File5 would mean that the
    // limit of four was not kept on disk.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("Kavelo"));
    QCOMPARE(settings.value(QStringLiteral("Recent File List/File1")).toString(), files[4]);
    QVERIFY(!settings.contains(QStringLiteral("Recent File List/File5")));
    // The menu shows them.
    QCOMPARE(f.app->router().action(kFileMru1)->text(), QStringLiteral("&1 ") + files[4]);
    // The recent file commands have consecutive ids, so kFileMru1 + 3 is the fourth and last
    // entry.
    QVERIFY(f.app->router().isEnabled(kFileMru1 + 3));
  }

  void recentFilesOpenAndForgetFilesThatAreGone() {
    AppFixture f;
    const QString a = f.writeScene(QStringLiteral("a.gra"), [](GraphicInterface& g) { clearTo(g, 0, 1, 0); });
    const QString b = f.writeScene(QStringLiteral("b.gra"), [](GraphicInterface& g) { clearTo(g, 0, 1, 0); });
    QVERIFY(f.start({a}));
    QVERIFY(f.app->OpenDocumentFile(b));
    QCOMPARE(f.app->recentFiles().entries().mid(0, 2), (QStringList{b, a}));
    // The list starts as {b, a}, so the second entry is a. Opening it moves it to the front and
    // leaves {a, b}, which is why the same command further down selects b.
    QVERIFY(f.dispatch(kFileMru1 + 1));
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("a.gra - Kavelo"));
    QCOMPARE(f.app->recentFiles().entries().front(), a);

    QVERIFY(QFile::remove(b));
    // The result of dispatch tells that the command was handled, not that the file was opened: it
    // is true here although the file has just been removed.
    QVERIFY(f.dispatch(kFileMru1 + 1));
    // The message names the file on its second line; the scene shown stays.
    QCOMPARE(f.boxes.last(), QStringLiteral("Can't to open file\n") + b);
    QVERIFY(!f.app->recentFiles().entries().contains(b));
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("a.gra - Kavelo"));
  }

  void aMissingFileOnTheCommandLineLeavesTheWindowOpen() {
    AppFixture f;
    const QString missing = f.path(QStringLiteral("missing.gra"));
    QVERIFY(f.start({missing}));
    QVERIFY(f.frame().isVisible());
    // Exactly one message is expected, so start-up must not report the same missing file twice.
    QCOMPARE(f.boxes.shown.size(), size_t(1));
    QCOMPARE(f.boxes.last(), QStringLiteral("Can't to open file\n") + missing);
    QVERIFY(f.doc().program() == nullptr);
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("Untitled - Kavelo"));
  }

  // Each row holds an option and the text its output must begin with. Only the beginning is
  // compared, so the list of options in the help text can grow without changes here.
  void helpAndVersionPrintWithoutAWindow_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("start");
    QTest::newRow("--help") << QStringLiteral("--help") << QStringLiteral("Usage: kavelo [OPTION]... [FILE]\n");
    QTest::newRow("-h") << QStringLiteral("-h") << QStringLiteral("Usage: kavelo ");
    QTest::newRow("--version") << QStringLiteral("--version") << QStringLiteral("kavelo " KAVELO_VERSION "\n");
  }
  void helpAndVersionPrintWithoutAWindow() {
    QFETCH(QString, option);
    QFETCH(QString, start);
    QProcess kavelo;
    // The environment is copied and only the display variables are taken out, so the program still
    // finds whatever else it needs to run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));  // a window could not even be opened
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    kavelo.setProcessEnvironment(environment);
    kavelo.start(QStringLiteral(KAVELO_BINARY_DIR "/app/kavelo"), {option});
    QVERIFY(kavelo.waitForFinished(10000));
    QCOMPARE(kavelo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(kavelo.exitCode(), 0);
    const QString out = QString::fromUtf8(kavelo.readAllStandardOutput());
    QVERIFY2(out.startsWith(start), qPrintable(out));
    // An empty error output matters too: a complaint about the lacking display would show that the
    // options were handled only after the GUI had been set up.
    QCOMPARE(kavelo.readAllStandardError(), QByteArray());
    if (option != QStringLiteral("--version")) QVERIFY(out.contains(QStringLiteral("--paint-time-limit")));
  }

  void aPaintTimeLimitFromTheCommandLine() {
    AppFixture f;
    QVERIFY(f.start({QStringLiteral("--paint-time-limit"), QStringLiteral("40")}));
    QCOMPARE(f.doc().paintTimeLimit(), std::chrono::milliseconds(40));
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("Untitled - Kavelo"));  // 40 is no file
  }

  // A large program's pass may run longer, in proportion to its size, so that a large scene is
  // shown whole; a hostile program's pass stays bounded by its size.
  void aPassOfALargeProgramMayRunLonger() {
    using ms = std::chrono::milliseconds;
    // The expected values follow limit * min(1 + bytes / 16 MB, 16) with whole division. One byte
    // under 16 MB still gives 250 ms and 16 MB gives 500 ms; 192 MB gives 250 * 13 = 3250 ms; from
    // 240 MB on the factor stays at 16, so 250 ms becomes 4000 ms. The largest 64-bit size checks
    // that the sum does not wrap round, and a limit of 0 stays 0 at any size.
    constexpr std::uint64_t MB = std::uint64_t(1) << 20;
    const struct {
      ms limit;
      std::uint64_t bytes;
      ms expected;
    } cases[] = {
        {ms(250), 0, ms(250)},         {ms(250), 16 * MB - 1, ms(250)},        {ms(250), 16 * MB, ms(500)},
        {ms(250), 192 * MB, ms(3250)}, {ms(250), 240 * MB, ms(4000)},          {ms(250), ~std::uint64_t(0), ms(4000)},
        {ms(0), 192 * MB, ms(0)},      {ms(3600000), 1024 * MB, ms(57600000)},
    };
    for (const auto& c : cases) QCOMPARE(CKaveloDoc::passTimeLimit(c.limit, c.bytes), c.expected);
  }

  void questionsDefaultToNo() {
    AppFixture f;
    QVERIFY(f.start());
    kavelo::platform::setMessageBoxHook(nullptr);  // the real box this time
    QString defaultButton;
    // The timer has to be set before messageBox is called, because that call blocks until the box
    // is answered. The lambda runs inside the box's own event loop, and its references stay valid
    // because this function cannot return before then.
    QTimer::singleShot(50, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
          // The text is copied while the box still exists, since the key press on the next line
          // closes it.
          defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
          QTest::keyClick(box, Qt::Key_Return);  // Enter takes the default
        }
    });
    const bool yes = kavelo::platform::messageBox(BoxKind::YesNo, QStringLiteral("Unknown flags. Continue?"));
    QVERIFY(!yes);
    QVERIFY2(defaultButton.contains(QStringLiteral("No")), qPrintable(defaultButton));
  }

  void dialogCaptionsAreTheirOwnTexts() {
    AppFixture f;
    QVERIFY(f.start());
    // The caption the window manager gets carries no " — Kavelo".
    CSceneDlg dialog(&f.frame());
    dialog.show();
    // xprop reads the property from the X server, so the window must have been shown before its
    // name can be looked up from another process.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(dialog.winId()), QStringLiteral("_NET_WM_NAME")});
    // The test is skipped, not failed, on a machine where xprop cannot be started, as the caption
    // cannot be checked there.
    if (!xprop.waitForStarted(5000)) QSKIP("xprop is not installed");
    QVERIFY(xprop.waitForFinished(10000));
    const QString name = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    QCOMPARE(name, QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"Scene parameters\""));
    dialog.reject();
  }

  void fileDialogsOpenInTheDocumentsFolderElseTheLastOne() {
    AppFixture f;
    QDir(f.dir.path()).mkpath(QStringLiteral("scenes"));
    QDir(f.dir.path()).mkpath(QStringLiteral("other"));
    const QString scene =
        f.writeScene(QStringLiteral("scenes/red.gra"), [](GraphicInterface& g) { redSquareAt(g, 0, 0); });
    const QString other =
        f.writeScene(QStringLiteral("other/blue.gra"), [](GraphicInterface& g) { clearTo(g, 0, 0, 1); });
    QVERIFY(f.start({scene}));
    QString opened;
    // The handler notes the folder and rejects the dialog, so none of the four commands opens,
    // saves or imports anything and the document stays the same for the next one. The cast
    // requires that every command tested with it shows a QFileDialog.
    auto note = [&](QDialog& d) {
      opened = static_cast<QFileDialog&>(d).directory().absolutePath();
      d.reject();
    };
    for (int command : {int(kFileOpen), int(kFileSaveAs), int(kImportStl), int(kImportObj)}) {
      f.dialogs.handlers.push_back(note);
      QVERIFY(f.dispatch(command));
      QCOMPARE(opened, QFileInfo(scene).absolutePath());
    }
    // Without a document: the folder last used, remembered in the settings for the next run.
    f.dialogs.chooseFile(other);
    QVERIFY(f.dispatch(kFileOpen));
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("blue.gra - Kavelo"));
    // The restart without a file leaves no document to take a folder from, and the object that
    // knew the last folder is gone. Only the stored setting can still lead to the folder "other".
    f.app.reset();
    QVERIFY(f.start());
    f.dialogs.handlers.push_back(note);
    QVERIFY(f.dispatch(kFileOpen));
    QCOMPARE(opened, QFileInfo(other).absolutePath());
  }

  void aFailedOpenKeepsTheSceneTitleAndView() {
    AppFixture f;
    const QString scene = f.writeScene(QStringLiteral("red.gra"), [](GraphicInterface& g) { redSquareAt(g, 0, 0); });
    const QString empty = f.writeScene(QStringLiteral("empty.gra"), [](GraphicInterface&) {});
    QFile file(empty);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The file is cut down to its header after being written, so it can still be read but holds no
    // program words.
    QVERIFY(file.resize(12));  // header of 12 bytes with an empty text, no words
    file.close();
    QVERIFY(f.start({scene}));
    QVERIFY(isRed(colourAt(f.frameImage(), 0, 0)));

    const GraphicInterface* program = f.doc().program();
    // The camera is moved away from its starting place, because a failed open that reset it could
    // not be noticed otherwise. The square drawn at 0 then appears at 0.3, which is where the loop
    // below looks for red.
    f.view().MoveCamera(0.3, 0, 0);
    const auto camera = f.modelview();

    // A file without words, a broken one, and a question answered No: each keeps what was shown.
    const QString flagged = f.path(QStringLiteral("flagged.gra"));
    QVERIFY(QFile::copy(scene, flagged));
    QFile header(flagged);
    // ReadWrite does not truncate, so writing four bytes replaces only the first word, the flags,
    // and leaves the rest of the copied scene intact.
    QVERIFY(header.open(QIODevice::ReadWrite));
    const nat unknownFlags = 7;
    header.write(reinterpret_cast<const char*>(&unknownFlags), 4);
    header.close();
    struct Case {
      QString file;
      QString message;
    };
    const Case cases[] = {
        {empty, QString()},
        {f.path(QStringLiteral("gone.gra")),
         QStringLiteral("Can't to open file\n") + f.path(QStringLiteral("gone.gra"))},
        {flagged, QStringLiteral("Unknown flags. Continue?\n") + flagged},
    };
    for (const Case& c : cases) {
      f.boxes.shown.clear();
      // An answer is queued for every case although not every case asks a question. The unused
      // ones are cleared at the end of the round, so that they cannot answer a box in a later one.
      f.boxes.answers.push_back(false);
      if (c.file.endsWith(QStringLiteral("gone.gra")))
        f.dialogs.handlers.push_back([&](QDialog& d) {
          static_cast<QFileDialog&>(d).selectFile(c.file);
          // Calling done directly closes the dialog as accepted without the check that QFileDialog
          // makes in accept for a file that does not exist, so the missing name reaches the code
          // that opens files.
          d.done(QDialog::Accepted);  // as if the file vanished after the dialog closed
        });
      else
        f.dialogs.chooseFile(c.file);
      QVERIFY(f.dispatch(kFileOpen));
      // The pointer is compared, not the contents: the very same program object must still be
      // held, so a failed open may not even reload the old scene.
      QCOMPARE(f.doc().program(), program);
      QCOMPARE(f.frame().windowTitle(), QStringLiteral("red.gra - Kavelo"));
      QCOMPARE(f.modelview(), camera);
      QVERIFY(isRed(colourAt(f.frameImage(), 0.3, 0)));
      QVERIFY(!f.boxes.shown.empty());
      // The first box is compared here, because a further one may follow it. A case with an empty
      // message asks only that some box is shown and that the last one ends with the file name.
      if (!c.message.isEmpty()) QCOMPARE(f.boxes.shown.front().text, c.message);
      QVERIFY2(f.boxes.last().endsWith(c.file), qPrintable(f.boxes.last()));  // the file, named
      f.boxes.answers.clear();
    }
    QVERIFY(f.app->router().isEnabled(kFileSave));

    // A cancelled dialog changes nothing.
    f.dialogs.handlers.push_back([](QDialog& d) { d.reject(); });
    QVERIFY(f.dispatch(kFileOpen));
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("red.gra - Kavelo"));
  }

  void aNewProgramStopsTheTimerAndResetsTheCamera() {
    AppFixture f;
    const QString first = f.writeScene(QStringLiteral("animated.gra"), [](GraphicInterface& g) { animated(g, 20); });
    const QString second = f.writeScene(QStringLiteral("still.gra"), [](GraphicInterface& g) { clearTo(g, 0, 1, 0); });
    QVERIFY(f.start({first}));
    // The interval is set by an instruction of the program, so a pass has to run before the timer
    // can be checked.
    f.paint();
    QVERIFY(f.view().timerActive(CKaveloView::kRepaintTimer));
    QCOMPARE(f.view().timerInterval(CKaveloView::kRepaintTimer), 20);
    f.view().RotateCamera(30, 0, 1, 0);
    QVERIFY(!isIdentity(f.modelview()));
    const GlPlayer* before = f.doc().player();

    QVERIFY(f.app->OpenDocumentFile(second));
    QVERIFY(!f.view().timerActive(CKaveloView::kRepaintTimer));
    QVERIFY(isIdentity(f.modelview()));
    QVERIFY(f.doc().player() != nullptr);
    // The new program is drawn and does not animate.
    const std::uint64_t passes = f.doc().passCount();
    // (Exposures may repaint it again: windows of other tests can cross this one.)
    QTRY_VERIFY_WITH_TIMEOUT(f.doc().passCount() > passes, kPatience);
    // This is ten intervals of the first program's 20 ms timer, long enough for a forgotten timer
    // to show itself.
    QTest::qWait(200);
    QVERIFY(!f.view().timerActive(CKaveloView::kRepaintTimer));
    QVERIFY(f.doc().player() != before || passes > 0);
  }

  void resizingSetsViewportAndProjection() {
    AppFixture f;
    QVERIFY(f.start());
    f.view().RotateCamera(10, 0, 0, 1);
    const auto camera = f.modelview();
    f.view().onSize(800, 600);
    QCOMPARE(f.viewport(), (std::array<int, 4>{0, 0, 800, 600}));
    // The shorter range, height, always spans -1 to 1 here and the width follows the window: 800 /
    // 600 gives 4/3. In the matrix, entry 0 is 2 / (right - left) = 0.75, entry 5 is 2 / 2 = 1 and
    // entry 10 is -2 / (far - near) = -2 / 20 = -0.1.
    auto p = f.projection();
    // glOrtho(-4/3, 4/3, -1, 1, -10, 10)
    QVERIFY(std::abs(p[0] - 1 / (4.0 / 3)) < 1e-6);
    QVERIFY(std::abs(p[5] - 1) < 1e-6);
    QVERIFY(std::abs(p[10] - (-0.1)) < 1e-6);
    QCOMPARE(f.modelview(), camera);  // the camera stays

    f.view().onSize(300, 600);  // shows x from -0.5 to 0.5
    // The ratio 300 / 600 is 0.5, so the x scale is 1 / 0.5 = 2. The same value is expected again
    // after the zero sizes.
    QVERIFY(std::abs(f.projection()[0] - 2) < 1e-6);

    // A zero size (minimised) changes nothing.
    f.view().onSize(0, 0);
    // One zero side is enough for the size to be ignored. With a height of 0 the ratio of the
    // sides could not be formed, and the width of 500 must not be taken over alone either.
    f.view().onSize(500, 0);
    QCOMPARE(f.viewport(), (std::array<int, 4>{0, 0, 300, 600}));
    QCOMPARE(f.view().clientWidth(), 300);
    QVERIFY(std::abs(f.projection()[0] - 2) < 1e-6);

    // A real resize of the window reaches the view.
    f.frame().resize(700, 500);
    // The viewport is in device pixels, so it is compared with pixelWidth and not clientWidth,
    // which can differ on a scaled display. The resize arrives through the event loop, hence the
    // waiting comparison.
    QTRY_COMPARE_WITH_TIMEOUT(f.viewport()[2], f.view().pixelWidth(), kPatience);
    QCOMPARE(f.viewport()[3], f.view().pixelHeight());
  }

  void timerTicksArePasses() {
    AppFixture f;
    const QString scene = f.writeScene(QStringLiteral("animated.gra"), [](GraphicInterface& g) { animated(g, 10); });
    QVERIFY(f.start({scene}));
    // Invalidations before the paint is handled merge into one pass.
    QTest::qWait(50);
    // The timer is stopped and the events already on their way are given time to run out,
    // otherwise a late tick could add a pass to the exact count below.
    f.view().killTimer(CKaveloView::kRepaintTimer);
    QTest::qWait(30);
    std::uint64_t passes = f.doc().passCount();
    for (int i = 0; i < 5; ++i) f.view().invalidate();
    // Only the view's pending update requests are delivered, at once and without running the rest
    // of the event loop, so the five invalidations can be counted without other paints in between.
    QCoreApplication::sendPostedEvents(&f.view(), QEvent::UpdateRequest);
    QCOMPARE(f.doc().passCount(), passes + 1);

    // Running, each tick gives one pass: about 25 in 250 ms, never more than the ticks.
    f.paint();  // the program re-arms its timer
    passes = f.doc().passCount();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(250);
    // (A loaded machine may run fewer ticks in that time: the fifth may come later.)
    QTRY_VERIFY_WITH_TIMEOUT(f.doc().passCount() - passes >= 5, kPatience);
    const std::uint64_t ran = f.doc().passCount() - passes;
    // The passes are counted before the clock is read, so the bound can only be too generous,
    // never too tight. At 250 ms it allows 250 / 10 + 5 = 30 passes, where the 5 leaves room for
    // paints that no tick caused.
    QVERIFY2(ran <= std::uint64_t(clock.elapsed() / 10 + 5), qPrintable(QString::number(ran)));

    // Re-arming replaces the interval; no program can make the timer spin the event loop.
    f.view().SetTimer(35);
    QCOMPARE(f.view().timerInterval(CKaveloView::kRepaintTimer), 35);
    f.view().SetTimer(0);
    // An interval of 0 would fire whenever the event loop is idle, so it is raised to 10 ms. A
    // negative one becomes the longest interval a timer can have, not the shortest.
    QCOMPARE(f.view().timerInterval(CKaveloView::kRepaintTimer), 10);
    f.view().SetTimer(-1);
    QCOMPARE(f.view().timerInterval(CKaveloView::kRepaintTimer), std::numeric_limits<int>::max());
  }

  void saveWritesAnEqualFile() {
    AppFixture f;
    const QString scene = f.writeScene(QStringLiteral("scene.gra"), [](GraphicInterface& g) {
      animated(g, 40);
      redSquareAt(g, 0.3f, -0.2f);
    });
    QVERIFY(f.start({scene}));
    const QString copy = f.path(QStringLiteral("copy"));  // the dialog appends ".gra"
    f.dialogs.chooseFile(copy);
    QVERIFY(f.dispatch(kFileSave));
    // The comparison is byte for byte, so saving must reproduce the file as it was loaded, without
    // reordering or normalising anything.
    QCOMPARE(contents(copy + QStringLiteral(".gra")), contents(scene));
    // Saving under another name writes a copy: the document keeps the name it was opened with.
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("scene.gra - Kavelo"));
    QVERIFY(f.boxes.shown.empty());

    // Save asks again each time; replacing a file is confirmed first.
    f.boxes.answers.push_back(false);
    f.dialogs.chooseFile(copy + QStringLiteral(".gra"));
    QVERIFY(f.dispatch(kFileSave));
    // The counter runs over the whole test: one dialog for the first save and one for this one,
    // which shows that the earlier choice of a file is not silently used again.
    QCOMPARE(f.dialogs.shown, 2);
    QCOMPARE(f.boxes.shown.size(), size_t(1));
    QVERIFY(f.boxes.last().contains(QStringLiteral("already exists")));
  }

  void aFailedSaveIsReportedAndKeepsTheFile() {
    AppFixture f;
    const QString scene = f.writeScene(QStringLiteral("scene.gra"), [](GraphicInterface& g) { redSquareAt(g, 0, 0); });
    QVERIFY(f.start({scene}));
    const QString target = f.path(QStringLiteral("no/such/folder/out.gra"));
    f.dialogs.chooseFile(target);
    QVERIFY(f.dispatch(kFileSave));
    QCOMPARE(f.boxes.shown.size(), size_t(1));
    QVERIFY(f.boxes.last().contains(target));
    QVERIFY(f.boxes.last().contains(QStringLiteral("cannot create")));

    // An existing file that cannot be replaced stays as it was: at the longest name a folder
    // takes, there is no room for the temporary file beside it.
    const QString existing = f.path(QString(251, QLatin1Char('x')) + QStringLiteral(".gra"));
    QFile keep(existing);
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("precious");
    keep.close();
    f.dialogs.chooseFile(existing);
    QVERIFY(f.dispatch(kFileSave));
    // The count includes the message from the missing folder above, so the overwrite question is
    // at index 1 and the failure comes last.
    QCOMPARE(f.boxes.shown.size(), size_t(3));  // the overwrite question, then the failure
    QVERIFY(f.boxes.shown[1].text.contains(QStringLiteral("already exists")));
    QVERIFY(f.boxes.last().contains(existing));
    QCOMPARE(contents(existing), QByteArray("precious"));
  }

  void aStoppedPassIsReportedOncePerProgram() {
    AppFixture f;
    const QString scene = f.writeScene(QStringLiteral("bad.gra"), [](GraphicInterface& g) {
      redSquareAt(g, 0, 0);
      g.setTimer(10);
    });
    // An unassigned opcode after the drawing.
    QFile file(scene);
    // The bad word is appended, so the square is drawn and the timer set before the pass stops.
    // The test needs both: a picture to keep, and ticks that go on after the stop.
    QVERIFY(file.open(QIODevice::Append));
    const nat bad = 250;
    file.write(reinterpret_cast<const char*>(&bad), 4);
    file.close();
    QVERIFY(f.start({scene}));
    QTRY_VERIFY_WITH_TIMEOUT(f.doc().passHeld(), kPatience);
    // Both counters are read only once the pass is held. From then on paints must increase while
    // passes stay the same, which is what separates showing the kept picture from running the
    // program.
    const std::uint64_t passes = f.doc().passCount();
    const std::uint64_t paints = f.view().paintCount();
    // The timer goes on painting, but the stopped pass is not run again on every tick.
    QTRY_VERIFY_WITH_TIMEOUT(f.view().paintCount() > paints + 2, kPatience);
    QCOMPARE(f.doc().passCount(), passes);
    QCOMPARE(f.boxes.shown.size(), size_t(1));
    QVERIFY(f.boxes.last().contains(QStringLiteral("unassigned opcode")));
    QVERIFY(f.boxes.last().contains(QStringLiteral("at word")));
    QVERIFY(isRed(colourAt(f.frameImage(), 0, 0)));  // the scene stays as drawn
    QVERIFY(isBlack(colourAt(f.frameImage(), 0.5, 0.5)));
    QCOMPARE(f.doc().passCount(), passes);
    // Pause leaves it stopped; Forward runs it again, and it is not reported twice.
    QVERIFY(f.dispatch(kPlayPause));
    f.paint();
    QCOMPARE(f.doc().passCount(), passes);
    QVERIFY(f.dispatch(kPlayForward));
    QVERIFY(isRed(colourAt(f.frameImage(), 0, 0)));
    QCOMPARE(f.doc().passCount(), passes + 1);
    QCOMPARE(f.boxes.shown.size(), size_t(1));

    // The next program is reported again.
    QVERIFY(f.app->OpenDocumentFile(scene));
    QTRY_COMPARE_WITH_TIMEOUT(f.boxes.shown.size(), size_t(2), kPatience);
  }

  void anEndlessLoopStopsAtThePaintTimeLimitAndTheWindowAnswers() {
    AppFixture f;
    const QString scene = f.writeScene(QStringLiteral("endless.gra"), [](GraphicInterface& g) {
      redSquareAt(g, 0, 0);
      g.setTimer(20);
      // The square and the timer come before the loop, so the pass has already drawn something and
      // armed the ticks when the limit stops it.
      g.setInt(0, 0);
      g.doLoop();
      g.addInt(0, 1);
      g.whileInt(0, 1, -1);  // until the budget of 200 M instructions, seconds without a limit
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(f.start({scene}));
    QCOMPARE(f.doc().paintTimeLimit(), std::chrono::milliseconds(250));
    QTRY_VERIFY_WITH_TIMEOUT(f.doc().passHeld(), kPatience);
    QTRY_COMPARE_WITH_TIMEOUT(f.boxes.shown.size(), size_t(1), kPatience);
    QVERIFY(f.boxes.last().contains(QStringLiteral("time limit")));
    const qint64 started = clock.elapsed();

    // Camera steps, exposures and ticks show the stopped picture without running the pass.
    const std::uint64_t passes = f.doc().passCount();
    clock.restart();
    // Turning about the z axis leaves the centre of the picture where it is, so the square drawn
    // there must still be red after the step.
    QVERIFY(f.dispatch(kRotateCcwZ));
    QVERIFY(isRed(colourAt(f.frameImage(), 0, 0)));
    const qint64 click = clock.elapsed();
    f.frame().resize(700, 500);
    QTest::qWait(60);
    // The rotation, the resize and about three ticks of 20 ms have gone by, and none of them may
    // have started the pass again, since each run would block the window until the limit.
    QCOMPARE(f.doc().passCount(), passes);
    qInfo("start with the stopped pass %lld ms, camera click to repaint %lld ms", started, click);

    // Reset runs it once more, stopping at the limit again.
    QVERIFY(f.dispatch(kResetCamera));
    clock.restart();
    f.paint();
    QCOMPARE(f.doc().passCount(), passes + 1);
    QVERIFY(f.doc().passHeld());
    const qint64 rerun = clock.elapsed();
    // Only the lower bound is checked: a shorter time would mean that the pass did not really run
    // up to its limit. The upper one depends on the machine, so it is just logged.
    QVERIFY2(rerun >= 250, qPrintable(QString::number(rerun)));

    clock.restart();
    f.frame().close();
    f.app.reset();
    qInfo("rerun %lld ms, closing %lld ms", rerun, clock.elapsed());
  }

  void ctrlNDoesNothingWhileCtrlOOpens() {
    AppFixture f;
    QVERIFY(f.start());
    f.frame().activateWindow();
    // Shortcuts are matched only in the active window, so without this wait the key presses below
    // could be lost and the check on Ctrl+N would pass for the wrong reason.
    QVERIFY(QTest::qWaitForWindowActive(&f.frame()));
    // A disabled action does not emit triggered even when its shortcut is pressed, so a count of 0
    // shows that Ctrl+N reached no handler.
    QSignalSpy newTriggered(f.app->router().action(kFileNew), &QAction::triggered);
    QTest::keyClick(&f.frame(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(newTriggered.count(), 0);
    QCOMPARE(f.dialogs.shown, 0);
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("Untitled - Kavelo"));
    QVERIFY(!f.dispatch(kFileNew));

    QTest::keyClick(&f.frame(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(f.dialogs.shown, 1);  // the Open dialog, cancelled
    // Also while the view has the keyboard.
    QTest::mouseClick(&f.view(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::keyClick(&f.view(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(f.dialogs.shown, 2);
    // Keys without a handler are there but disabled.
    QVERIFY(f.app->router().action(kEditCopy));
    QVERIFY(!f.app->router().isEnabled(kEditCopy));
    QVERIFY(!f.app->router().isEnabled(kFilePrint));
  }

  void aDroppedFileOpens() {
    AppFixture f;
    const QString scene =
        f.writeScene(QStringLiteral("dropped.gra"), [](GraphicInterface& g) { redSquareAt(g, 0, 0); });
    QVERIFY(f.start());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(scene)});
    // Where the window system delivers a drop: the frame's window, over the view.
    QWindow* window = f.frame().windowHandle();
    const QPointF over = QPointF(f.frame().width() / 2.0, f.frame().height() / 2.0);
    QDragEnterEvent enter(over.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(over, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("dropped.gra - Kavelo"));
    QVERIFY(isRed(colourAt(f.frameImage(), 0, 0)));
    QCOMPARE(f.app->recentFiles().entries().front(), scene);

    // The view's own window hands drops to the frame as well.
    f.app->document().setProgram(nullptr);
    QDropEvent onView(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.view(), &onView);
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("dropped.gra - Kavelo"));
  }

  void theMenu() {
    AppFixture f;
    QVERIFY(f.start());
    QStringList top;
    for (QAction* a : f.frame().menuBar()->actions()) top << a->text();
    QCOMPARE(top, (QStringList{"&File", "&View", "&Scene", "&Import", "&Help"}));
    QStringList file;
    for (QAction* a : f.frame().fileMenu()->actions())
      if (a->isVisible()) file << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QStringList expected{"&Open...", "&Save", "Save &As...", "Save &Picture As...", "-"};
    const QStringList recent = f.app->recentFiles().entries();  // from earlier tests
    // With no recent files the menu shows a placeholder entry in their place, so there is one line
    // between the separators even then.
    if (recent.isEmpty()) expected << QStringLiteral("Recent File");
    for (int i = 0; i < recent.size(); ++i) expected << QStringLiteral("&%1 %2").arg(i + 1).arg(recent[i]);
    expected << QStringLiteral("-") << QStringLiteral("E&xit");
    QCOMPARE(file, expected);
    auto& router = f.app->router();
    QCOMPARE(router.action(kFileOpen)->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QCOMPARE(router.action(kFileSave)->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(router.action(kFileNew)->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    QVERIFY(router.action(kEditUndo)->shortcuts().contains(QKeySequence(QStringLiteral("Alt+Backspace"))));
    QCOMPARE(router.action(kViewToolbar)->text(), QStringLiteral("&Toolbar"));
    QCOMPARE(router.action(kImportStl)->text(), QStringLiteral("STL file"));
    QCOMPARE(router.action(kImportObj)->text(), QStringLiteral("OBJ file"));
    QCOMPARE(router.action(kAppAbout)->text(), QStringLiteral("&About Kavelo..."));
    QVERIFY(router.isEnabled(kScene) && router.isEnabled(kImportStl) && router.isEnabled(kAppExit));
    // Exit closes the window.
    QVERIFY(f.dispatch(kAppExit));
    QVERIFY(!f.frame().isVisible());
  }

  void aboutBoxShowsTheVersion() {
    AppFixture f;
    QVERIFY(f.start());
    QString title, text;
    // The handler runs while dispatch is still inside the dialog, so the texts are copied into
    // locals there and compared after the dialog is gone.
    f.dialogs.handlers.push_back([&](QDialog& d) {
      title = d.windowTitle();
      if (auto* label = d.findChild<QLabel*>(QStringLiteral("version"))) text = label->text();
      auto* icon = d.findChild<QLabel*>(QStringLiteral("icon"));
      QVERIFY(icon && !icon->pixmap().isNull());
      // Sized for its text: the version line whole, the caption with room beside it.
      d.show();
      QVERIFY(QTest::qWaitForWindowExposed(&d));
      auto* version = d.findChild<QLabel*>(QStringLiteral("version"));
      QVERIFY(version->width() >= version->fontMetrics().horizontalAdvance(version->text()));
      QVERIFY(d.width() >= d.fontMetrics().horizontalAdvance(d.windowTitle()) + 80);
      d.accept();
    });
    QVERIFY(f.dispatch(kAppAbout));
    QCOMPARE(title, QStringLiteral("About Kavelo"));
    QCOMPARE(text, QStringLiteral("Kavelo Version 4.0"));
  }
};

// The .moc file has to be included after the class, because a class with Q_OBJECT that is defined
// in a source file gets its slot table from there.
KAVELO_GUI_TEST_MAIN(ViewerTest)
#include "viewer_test.moc"
