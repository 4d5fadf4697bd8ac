// Navigation: the camera commands of the toolbar, mouse drags, the playback commands and the
// toolbar itself.
#include <QMouseEvent>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>

#include "app/command_ids.h"
#include "app_fixture.h"
#include "player/gl_player.h"
#include "player/playback_clock.h"

using Matrix = std::array<double, 16>;
// Lets QTest::addColumn and QFETCH carry a Matrix inside a QVariant. It stays at global scope,
// outside the namespaces, and it takes the alias because the comma in std::array<double, 16> would
// split the macro's argument in two.
Q_DECLARE_METATYPE(Matrix)

using namespace kavelo::test;
using namespace kavelo::app;

namespace {

// Element (row, c) lives at index c * 4 + row. The right-hand factor acts first, so multiply(step,
// start) applies the step to a scene that start has already placed. With start[15] == 1,
// multiply(translation(0.5, 0, 0), start) just adds 0.5 to start[12]. The sums rely on r starting
// at zero.
Matrix multiply(const Matrix& a, const Matrix& b) {  // column-major a × b
  Matrix r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < 4; ++k) r[c * 4 + row] += a[k * 4 + row] * b[c * 4 + k];
  return r;
}

Matrix identity() {
  Matrix m{};
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}

// The matrix of glRotated(angle, x, y, z) for a unit axis.
Matrix rotation(double degrees, double x, double y, double z) {
  // Axis-angle formula with t = 1 - cos. The axis is not normalised here, unlike in glRotated, so
  // callers must pass a unit vector such as (0.6, 0.8, 0). For 45 degrees about z, m[0] = m[5] =
  // m[1] = 0.7071 and m[4] = -0.7071.
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a), t = 1 - c;
  Matrix m = identity();
  m[0] = t * x * x + c;
  m[4] = t * x * y - s * z;
  m[8] = t * x * z + s * y;
  m[1] = t * x * y + s * z;
  m[5] = t * y * y + c;
  m[9] = t * y * z - s * x;
  m[2] = t * x * z - s * y;
  m[6] = t * y * z + s * x;
  m[10] = t * z * z + c;
  return m;
}

Matrix translation(double x, double y, double z) {
  Matrix m = identity();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

// Compares element by element with an absolute tolerance. A difference equal to the tolerance
// still passes, so a tolerance of 0 demands exactly equal values.
bool near(const Matrix& a, const Matrix& b, double tolerance = 1e-6) {
  for (int i = 0; i < 16; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// Prints the elements in storage order for failure messages, so the translation is the 13th to
// 15th number.
QString show(const Matrix& m) {
  QStringList parts;
  for (double v : m) parts << QString::number(v, 'g', 6);
  return parts.join(QLatin1Char(' '));
}

// sendEvent delivers at once, so callers can check the view on the next line without running the
// event loop. button is the one that caused the event (NoButton for a move), while buttons is the
// state after it. The position is in view coordinates and may lie outside the view.
void mouse(QWindow& view, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at) {
  QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &event);
}

// The whole distance comes in a single move, so the view sees one step of the full length. The
// release is at the same point and adds no further distance.
void leftDrag(QWindow& view, QPoint from, QPoint to) {
  mouse(view, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
  mouse(view, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
  mouse(view, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
}

}  // namespace

// Each test builds its own AppFixture and so starts with a fresh view. The camera tests mostly
// read the modelview matrix back and compare it with one built by the helpers above, while two of
// them look at the painted pixels instead.
class NavigationTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void oppositeCommandsCancel() {
    AppFixture f;
    QVERIFY(f.start());
    // A turned start makes the order of factors visible: translation × start and start ×
    // translation would be the same matrix if start were the identity.
    f.view().RotateCamera(20, 0.6, 0.8, 0);
    const Matrix start = f.modelview();
    QVERIFY(f.dispatch(kMoveRight));
    QVERIFY(near(f.modelview(), multiply(translation(0.5, 0, 0), start)));
    QVERIFY(f.dispatch(kMoveLeft));
    QVERIFY(near(f.modelview(), start));
    QVERIFY(f.dispatch(kZoomIn));
    Matrix scaled = start;
    // Scales the first three columns only. That equals a full scaling here because the scene still
    // sits at the eye-space origin, so its translation column is zero.
    for (int i = 0; i < 12; ++i) scaled[i] *= 1.2;  // Zoom in: the eye-space scene grows by 1.2
    QVERIFY(near(f.modelview(), scaled));
    QVERIFY(f.dispatch(kZoomOut));
    QVERIFY(near(f.modelview(), start));
    QVERIFY(f.dispatch(kZoomOut));
    for (int i = 0; i < 12; ++i) scaled[i] = start[i] / 1.2;  // Zoom out shrinks by it
    QVERIFY(near(f.modelview(), scaled));
    QVERIFY(f.dispatch(kResetCamera));
    // Tolerance 0: Reset has to set the identity itself, as undoing the steps one by one would
    // leave rounding errors.
    QVERIFY(near(f.modelview(), identity(), 0));
  }

  // Each row pairs a command with the matrix expected on the left of the current one. Near is +z
  // because the eye looks along -z. The int() casts match the declared column type, which QTest
  // checks as values are streamed in.
  void everyCameraCommandStepsInEyeSpace_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<Matrix>("step");
    QTest::newRow("Left") << int(kMoveLeft) << translation(-0.5, 0, 0);
    QTest::newRow("Up") << int(kMoveUp) << translation(0, 0.5, 0);
    QTest::newRow("Down") << int(kMoveDown) << translation(0, -0.5, 0);
    QTest::newRow("Near") << int(kMoveNear) << translation(0, 0, 0.5);
    QTest::newRow("Far") << int(kMoveFar) << translation(0, 0, -0.5);
    QTest::newRow("CCW X") << int(kRotateCcwX) << rotation(45, 1, 0, 0);
    QTest::newRow("CW X") << int(kRotateCwX) << rotation(-45, 1, 0, 0);
    QTest::newRow("CCW Y") << int(kRotateCcwY) << rotation(45, 0, 1, 0);
    QTest::newRow("CW Y") << int(kRotateCwY) << rotation(-45, 0, 1, 0);
    QTest::newRow("CCW Z") << int(kRotateCcwZ) << rotation(45, 0, 0, 1);
    QTest::newRow("CW Z") << int(kRotateCwZ) << rotation(-45, 0, 0, 1);
  }
  void everyCameraCommandStepsInEyeSpace() {
    QFETCH(int, command);
    QFETCH(Matrix, step);
    AppFixture f;
    QVERIFY(f.start());
    // Moving and turning first gives a start that commutes with none of the steps, so a step
    // applied in scene space instead of eye space would fail.
    f.view().MoveCamera(0.1, 0.2, 0.3);
    f.view().RotateCamera(30, 0, 0.6, 0.8);
    const Matrix start = f.modelview();
    // Read before the command, so that a repaint is counted whether it comes during the dispatch
    // or later from the event loop.
    const std::uint64_t paints = f.view().paintCount();
    QVERIFY(f.dispatch(command));
    QVERIFY2(near(f.modelview(), multiply(step, start)), qPrintable(show(f.modelview())));
    QTRY_VERIFY_WITH_TIMEOUT(f.view().paintCount() > paints, kPatience);  // one repaint follows
  }

  void theWheelZoomsAndTheKeysMove() {
    AppFixture f;
    QVERIFY(f.start());
    auto wheel = [&](int delta) {
      const QPointF centre(f.view().width() / 2.0, f.view().height() / 2.0);
      // The delta goes in as a vertical angle delta, where 120 is one notch. The pixel delta stays
      // empty.
      QWheelEvent event(centre, f.view().mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(&f.view(), &event);
    };
    f.view().MoveCamera(0.1, 0.2, 0);
    const Matrix start = f.modelview();
    Matrix scale = identity();
    // Element 15 stays 1, so the translation grows too: (0.1, 0.2) becomes (0.144, 0.288). That is
    // what zooming about the view's centre means.
    scale[0] = scale[5] = scale[10] = 1.2 * 1.2;
    const Matrix scaled = multiply(scale, start);
    wheel(240);  // two notches toward the viewer: two zoom steps larger, about the centre
    QVERIFY2(near(f.modelview(), scaled), qPrintable(show(f.modelview())));
    wheel(-60);  // half a notch waits for the other half
    QVERIFY(near(f.modelview(), scaled));
    // Completes the notch begun by the previous -60, leaving a factor of 1.2. The -120 after it
    // takes off the last step, so all the deltas add up to 0.
    wheel(-60);
    wheel(-120);
    QVERIFY(near(f.modelview(), start));

    struct Key {
      Qt::Key key;
      Matrix step;
    };
    const Key keys[] = {{Qt::Key_Left, translation(-0.5, 0, 0)},  {Qt::Key_Right, translation(0.5, 0, 0)},
                        {Qt::Key_Up, translation(0, 0.5, 0)},     {Qt::Key_Down, translation(0, -0.5, 0)},
                        {Qt::Key_PageUp, translation(0, 0, 0.5)}, {Qt::Key_PageDown, translation(0, 0, -0.5)}};
    // Each key is checked against the matrix just before it, so the steps build up. The keys come
    // in opposite pairs, which leaves the scene back at (0.1, 0.2, 0) and gives Home a real offset
    // to clear.
    for (const Key& key : keys) {
      const Matrix before = f.modelview();
      QTest::keyClick(&f.view(), key.key);
      QVERIFY2(near(f.modelview(), multiply(key.step, before)), qPrintable(QString::number(key.key)));
    }
    QTest::keyClick(&f.view(), Qt::Key_Home);
    QVERIFY(near(f.modelview(), identity(), 0));
  }

  void nearAndFarNeverLoseTheScene() {
    AppFixture f;
    const QString scene = f.writeScene(QStringLiteral("square.gra"), [](GraphicInterface& g) { redSquareAt(g, 0, 0); });
    QVERIFY(f.start({scene}));
    QVERIFY(isRed(colourAt(f.frameImage(), 0, 0)));
    // Far beyond the depth range the view started with, both ways.
    for (int i = 0; i < 40; ++i) QVERIFY(f.dispatch(kMoveNear));
    // 40 steps of 0.5 put the scene's origin at z = 20. The 80 steps back then end at 20 - 40 =
    // -20. The centre of the depth range has to follow, or the square would be clipped.
    QCOMPARE(f.view().depthCentre(), 20.0);
    QVERIFY(isRed(colourAt(f.frameImage(), 0, 0)));
    for (int i = 0; i < 80; ++i) QVERIFY(f.dispatch(kMoveFar));
    QCOMPARE(f.view().depthCentre(), -20.0);
    QVERIFY(isRed(colourAt(f.frameImage(), 0, 0)));
    // Turning the scene on its side keeps its origin's depth in the range as well.
    QVERIFY(f.dispatch(kRotateCcwX));
    // The origin was at (0, 0, -20); 45 degrees about x takes it to about (0, 14.14, -14.14).
    // Element 14 of the modelview is that depth.
    QVERIFY(std::abs(f.view().depthCentre() - f.modelview()[14]) < 1e-9);
    QVERIFY(f.dispatch(kResetCamera));
    QCOMPARE(f.view().depthCentre(), 0.0);
    QVERIFY(isRed(colourAt(f.frameImage(), 0, 0)));
    const Matrix p = f.projection();
    // For near = -10 and far = 10, glOrtho gives p[10] = -2 / 20 = -0.1 and p[14] = 0.
    QVERIFY2(std::abs(p[10] + 0.1) < 1e-6 && std::abs(p[14]) < 1e-6, qPrintable(show(p)));  // glOrtho(..., -10, 10)
  }

  void ccwRotationAroundZTurnsThePictureAboutTheCentre() {
    AppFixture f;
    const QString scene =
        f.writeScene(QStringLiteral("square.gra"), [](GraphicInterface& g) { redSquareAt(g, 0.6f, 0); });
    QVERIFY(f.start({scene}));
    QVERIFY(isRed(colourAt(f.frameImage(), 0.6, 0)));
    QVERIFY(f.dispatch(kRotateCcwZ));
    const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
    QImage frame = f.frameImage();
    // The centre of the square goes from (0.6, 0) to about (0.424, 0.424).
    QVERIFY(isRed(colourAt(frame, 0.6 * c, 0.6 * s)));
    QVERIFY(isBlack(colourAt(frame, 0.6, 0)));
    // After an earlier step the turn is still about the view's centre.
    QVERIFY(f.dispatch(kMoveUp));  // the square's centre is now at (0.42, 0.92)
    const double x = 0.6 * c, y = 0.6 * s + 0.5;
    QVERIFY(isRed(colourAt(f.frameImage(), x, y)));
    QVERIFY(f.dispatch(kRotateCcwZ));
    frame = f.frameImage();
    // The same turn applied to (0.424, 0.924) gives about (-0.354, 0.954). Turning about the
    // scene's own origin, now at (0, 0.5), would put the square at (0, 1.1) instead.
    QVERIFY(isRed(colourAt(frame, x * c - y * s, x * s + y * c)));
    QVERIFY(isBlack(colourAt(frame, x, y)));
  }

  // One pixel of drag is one degree, about the axis at right angles to the drag. With window y
  // pointing down, a drag of (dx, dy) turns about (dy, dx, 0) / length: (3, 4) has length 5 and
  // gives 5 degrees about (0.8, 0.6, 0). The resets between drags let each one be compared with a
  // single rotation.
  void leftDragsRotateByTheirLength() {
    AppFixture f;
    QVERIFY(f.start());
    leftDrag(f.view(), {100, 100}, {130, 100});
    QVERIFY2(near(f.modelview(), rotation(30, 0, 1, 0)), qPrintable(show(f.modelview())));
    QVERIFY(!f.view().dragging());
    QVERIFY(f.dispatch(kResetCamera));
    leftDrag(f.view(), {100, 100}, {100, 130});
    QVERIFY(near(f.modelview(), rotation(30, 1, 0, 0)));
    QVERIFY(f.dispatch(kResetCamera));
    leftDrag(f.view(), {10, 10}, {13, 14});
    QVERIFY(near(f.modelview(), rotation(5, 0.8, 0.6, 0)));
  }

  void rightDragsFollowThePointer() {
    AppFixture f;
    QVERIFY(f.start());
    // Fixes the scale: at 800 x 600 one unit is 300 pixels, half the height, so a drag of 150
    // pixels moves the scene by 0.5.
    f.view().onSize(800, 600);
    QWindow& view = f.view();
    mouse(view, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {100, 100});
    mouse(view, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, {250, 100});
    QVERIFY(near(f.modelview(), translation(0.5, 0, 0)));
    mouse(view, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, {250, 250});
    // Measured from the previous pointer position, so x stays at 0.5. Window y points down, hence
    // -0.5.
    QVERIFY(near(f.modelview(), translation(0.5, -0.5, 0)));
    // Both buttons: left wins.
    mouse(view, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton | Qt::RightButton, {250, 250});
    mouse(view, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton, {280, 250});
    QVERIFY(near(f.modelview(), multiply(rotation(30, 0, 1, 0), translation(0.5, -0.5, 0))));
    mouse(view, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::RightButton, {280, 250});
    QVERIFY(!f.view().dragging());  // releasing either button ends the drag
  }

  void movesThatChangeNothing() {
    AppFixture f;
    QVERIFY(f.start());
    QWindow& view = f.view();
    mouse(view, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {50, 50});
    mouse(view, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {50, 50});  // zero length
    QVERIFY(near(f.modelview(), identity(), 0));
    // Without a button flag a move only updates the last position.
    mouse(view, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {80, 50});
    QVERIFY(near(f.modelview(), identity(), 0));
    mouse(view, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {80, 60});
    // 10 degrees proves that the buttonless move was remembered: the distance runs from (80, 50).
    // From (50, 50) it would have been (30, 10), a longer drag about a slanted axis.
    QVERIFY(near(f.modelview(), rotation(10, 1, 0, 0)));
    // A release outside the view still ends the drag; later moves do nothing.
    mouse(view, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {-40, -40});
    QVERIFY(!f.view().dragging());
    const Matrix after = f.modelview();
    mouse(view, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {120, 90});
    // An exact comparison, not near(), because the matrix must not be touched at all.
    QCOMPARE(f.modelview(), after);
  }

  void playbackButtonsShowTheClocksState() {
    AppFixture f;
    QVERIFY(f.start());
    // Gives one character each for Back, Pause and Forward, 'x' for a checked button. An action
    // that is not checkable returns a text that matches none of the expected patterns.
    auto checked = [&] {
      QString state;
      for (int id : {kPlayBack, kPlayPause, kPlayForward}) {
        QAction* a = f.app->router().action(id);
        if (!a->isCheckable()) return QStringLiteral("not checkable");
        state += a->isChecked() ? QLatin1Char('x') : QLatin1Char('-');
      }
      return state;
    };
    QCOMPARE(checked(), QStringLiteral("--x"));  // a new document runs forward
    QVERIFY(f.dispatch(kPlayPause));
    QCOMPARE(checked(), QStringLiteral("-x-"));
    QVERIFY(f.dispatch(kPlayBack));
    QCOMPARE(checked(), QStringLiteral("x--"));
    // Clicking the button in force keeps it in force.
    f.app->router().action(kPlayBack)->trigger();
    // QAction::trigger() flips a checkable action outside an exclusive group, so a click on the
    // checked button could otherwise clear its mark.
    QCOMPARE(checked(), QStringLiteral("x--"));
    QVERIFY(f.dispatch(kPlayForward));
    QCOMPARE(checked(), QStringLiteral("--x"));
    // Pausing first makes the return to Forward visible.
    QVERIFY(f.dispatch(kPlayPause));
    f.app->document().setProgram(nullptr);  // a new program runs forward again
    f.app->router().updateAll();
    QCOMPARE(checked(), QStringLiteral("--x"));
  }

  void theViewAsksForMultisampling() {
    AppFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.view().requestedFormat().samples(), 4);
    // The platform gives 4 samples or none; either way the view draws.
    QVERIFY(f.view().samples() == 0 || f.view().samples() >= 4);
    QVERIFY(f.view().context() && f.view().context()->isValid());
  }

  void playbackCommandsSteerTheClock() {
    AppFixture f;
    std::int64_t ticks = 0;
    // Time stands still unless the test adds to ticks, so the expected values are exact. The
    // source is installed before start() opens the scene, so the program begins at tick 0.
    playbackClock().setTickSource([&ticks] { return ticks; });
    const QString scene = f.writeScene(QStringLiteral("clock.gra"), [](GraphicInterface& g) {
      g.label(nullptr);
      g.clockToInt(0);
    });
    QVERIFY(f.start({scene}));
    // Each call paints, and the pass stores the clock in register 0, which is then read back.
    auto time = [&] {
      f.paint();
      return f.doc().player()->intValue().read(0);
    };
    ticks += 300;
    QCOMPARE(time(), 300);
    QVERIFY(f.dispatch(kPlayPause));
    ticks += 1000;
    QCOMPARE(time(), 300);
    QVERIFY(f.dispatch(kPlayForward));  // resumes from the time at Pause
    ticks += 200;
    QCOMPARE(time(), 500);
    QVERIFY(f.dispatch(kPlayBack));
    ticks += 100;
    QCOMPARE(time(), 400);
    ticks += 5000;
    QCOMPARE(time(), 0);  // Back holds at 0
    ticks += 5000;
    QCOMPARE(time(), 0);
    QVERIFY(f.dispatch(kPlayForward));
    ticks += 70;
    // Time counts up from 0 at once: the 9,600 ms that Back ran past the start are not owed.
    QCOMPARE(time(), 70);
    // A new program starts the clock again at 0, running forward.
    QVERIFY(f.dispatch(kPlayBack));
    QVERIFY(f.app->OpenDocumentFile(scene));
    ticks += 20;
    // Back was in force at 70, so a clock carried over from the old program would show 50 here.
    QCOMPARE(time(), 20);
    // The lambda refers to the local ticks, which is destroyed before f, so the real source must
    // be back before this function ends.
    playbackClock().setTickSource(PlaybackClock::monotonicMilliseconds);
  }

  void theToolbar() {
    AppFixture f;
    QVERIFY(f.start());
    QToolBar* bar = f.frame().toolBar();
    const QList<QAction*> entries = bar->actions();
    QCOMPARE(entries.size(), 28);
    // In step with tips below; 0 stands for a separator, whose null tip is never read. The ids are
    // written as numbers, so changing a command's value fails here.
    const int ids[28] = {57601, 57604, 0, 32787, 32789, 32786, 0,     32771, 32772, 32773, 32784, 0, 32785, 32776,
                         32777, 32778, 0, 32782, 32783, 32775, 32774, 0,     32779, 32780, 32781, 0, 57607, 57664};
    const char* tips[28] = {"Open",
                            "Save As",
                            nullptr,
                            "Back",
                            "Pause",
                            "Forward",
                            nullptr,
                            "Left",
                            "Right",
                            "CW rotation around X",
                            "CCW rotation around X",
                            nullptr,
                            "Near",
                            "Far",
                            "CW rotation around Z",
                            "CCW rotation around Z",
                            nullptr,
                            "Up",
                            "Down",
                            "CW rotation around Y",
                            "CCW rotation around Y",
                            nullptr,
                            "Zoom out",
                            "Zoom in",
                            "Reset",
                            nullptr,
                            "Print",
                            "About"};
    // Holds the raw pixels of each icon. Equal pictures collapse into one entry, so 28 entries
    // less 6 separators must leave 22. The QByteArray copies the bytes, since the image lasts for
    // one round of the loop only.
    QSet<QByteArray> pictures;
    for (int i = 0; i < 28; ++i) {
      QAction* a = entries[i];
      if (ids[i] == 0) {
        QVERIFY(a->isSeparator());
        continue;
      }
      QCOMPARE(a->data().toInt(), ids[i]);
      QCOMPARE(a->toolTip(), QString::fromLatin1(tips[i]));
      const QImage picture = a->icon().pixmap(16, 16).toImage();
      QCOMPARE(picture.size(), QSize(16, 16));
      pictures.insert(QByteArray(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes()));
      // Always enabled, except Print (no handler) and Save As (no program yet).
      const bool enabled = ids[i] != kFilePrint && ids[i] != kFileSaveAs;
      QCOMPARE(a->isEnabled(), enabled);
    }
    QCOMPARE(pictures.size(), 22);  // every button has its own picture
    QCOMPARE(bar->iconSize(), QSize(16, 16));
    QCOMPARE(bar->allowedAreas(), Qt::AllToolBarAreas);
    QVERIFY(bar->isMovable() && bar->isFloatable());
    // Adding a toolbar the window already has moves it to the new area.
    f.frame().addToolBar(Qt::LeftToolBarArea, bar);
    QCOMPARE(f.frame().toolBarArea(bar), Qt::LeftToolBarArea);

    QAction* toggle = f.app->router().action(kViewToolbar);
    QVERIFY(bar->isVisible() && toggle->isChecked());
    QVERIFY(f.dispatch(kViewToolbar));
    QVERIFY(!bar->isVisible());
    QVERIFY(!toggle->isChecked());
    QVERIFY(f.dispatch(kViewToolbar));
    QVERIFY(bar->isVisible() && toggle->isChecked());
  }
};

KAVELO_GUI_TEST_MAIN(NavigationTest)
#include "navigation_test.moc"
