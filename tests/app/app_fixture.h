// What the viewer's tests share: a fresh application per test, answers for its dialogs and
// message boxes, scene files written for the test, and synchronous paints.
#pragma once

#include <GL/gl.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>

#include "app/background_job.h"
#include "app/kavelo_app.h"
#include "app/kavelo_doc.h"
#include "app/kavelo_view.h"
#include "app/main_frame.h"
#include "app/platform/dialogs.h"
#include "core/gra_writer.h"

namespace kavelo::test {

using platform::BoxKind;

// Message boxes shown, and the answers given to Yes/No boxes (Yes when none is queued).
struct Boxes {
  struct Shown {
    BoxKind kind;
    QString text;
  };
  std::vector<Shown> shown;
  std::deque<bool> answers;
  // "Save changes to NAME?": the questions asked and the answers given (No when none is queued).
  QStringList questions;
  std::deque<platform::Answer> questionAnswers;

  void install() {
    platform::setQuestionHook([this](const QString& text) {
      questions << text;
      if (questionAnswers.empty()) return platform::Answer::No;
      const platform::Answer answer = questionAnswers.front();
      questionAnswers.pop_front();
      return answer;
    });
    platform::setMessageBoxHook([this](BoxKind kind, const QString& text) {
      shown.push_back({kind, text});
      if (kind == BoxKind::Ok || answers.empty()) return true;
      const bool answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }
  QString last() const { return shown.empty() ? QString() : shown.back().text; }
};

// Modal dialogs are handed in turn to the queued handlers; with none queued they are cancelled.
struct Dialogs {
  std::deque<std::function<void(QDialog&)>> handlers;
  int shown = 0;

  void install() {
    platform::setModalHook([this](QDialog& dialog) {
      ++shown;
      if (handlers.empty()) return dialog.reject();
      auto handler = std::move(handlers.front());
      handlers.pop_front();
      handler(dialog);
    });
  }
  // The next file dialog picks path, and the filter entry and extra box entry when not -1.
  void chooseFile(const QString& path, int filter = -1, int extra = -1) {
    handlers.push_back([=](QDialog& dialog) {
      auto* files = qobject_cast<QFileDialog*>(&dialog);
      QVERIFY(files);
      if (filter >= 0) files->selectNameFilter(files->nameFilters().at(filter));
      if (extra >= 0) {
        auto* box = files->findChild<QComboBox*>(QString::fromLatin1(platform::kExtraBoxName));
        QVERIFY(box);
        box->setCurrentIndex(extra);
      }
      files->selectFile(path);
      if (files->acceptMode() == QFileDialog::AcceptOpen && !QFileInfo::exists(path)) {
        dialog.reject();  // the dialog would keep asking for an existing file
        QFAIL(qPrintable(QStringLiteral("no file to open: ") + path));
      }
      dialog.accept();  // through the dialog's own checks (virtual)
    });
  }
};

// How long a test waits for something the event loop brings (a paint, a tick, a message box)
// before it fails: long, since CI machines are small and shared, and waiting ends once it comes.
inline constexpr int kPatience = 30000;

// One application per test, shown in the X server, with its dialogs answered.
class AppFixture {
 public:
  AppFixture() {
    boxes.install();
    dialogs.install();
  }
  ~AppFixture() {
    app.reset();
    platform::setMessageBoxHook(nullptr);
    platform::setQuestionHook(nullptr);
    platform::setModalHook(nullptr);
    app::setJobHook(nullptr);
  }

  bool start(const QStringList& arguments = {}) {
    app = std::make_unique<CKaveloApp>();
    if (!app->InitInstance(arguments)) return false;
    return QTest::qWaitForWindowExposed(&frame(), kPatience) && settle();
  }
  // Lets the first paints happen (on a loaded machine the first may come late).
  bool settle() {
    if (!QTest::qWaitFor([this] { return view().paintCount() > 0; }, kPatience)) return false;
    QTest::qWait(30);
    return true;
  }

  CKaveloDoc& doc() { return app->document(); }
  CKaveloView& view() { return app->view(); }
  CMainFrame& frame() { return app->frame(); }

  // Runs the pending paint now (invalidating first); returns the pass count afterwards.
  void paint() {
    view().invalidate();
    QCoreApplication::sendPostedEvents(&view(), QEvent::UpdateRequest);
  }
  QImage frameImage() {
    view().setFrameCapture(true);
    paint();
    return view().lastFrame();
  }
  std::array<double, 16> modelview() {
    std::array<double, 16> m{};
    view().makeCurrent();
    glGetDoublev(GL_MODELVIEW_MATRIX, m.data());
    return m;
  }
  std::array<double, 16> projection() {
    std::array<double, 16> m{};
    view().makeCurrent();
    glGetDoublev(GL_PROJECTION_MATRIX, m.data());
    return m;
  }
  std::array<int, 4> viewport() {
    std::array<int, 4> v{};
    view().makeCurrent();
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
  }
  bool dispatch(int id) { return app->router().dispatch(id); }

  QString path(const QString& name) const { return dir.filePath(name); }

  // Writes a scene file with the header text the viewer itself writes.
  QString writeScene(const QString& name, const std::function<void(GraphicInterface&)>& draw) {
    const QString file = path(name);
    GraWriter writer(file.toStdString(), "Kavelo");
    draw(writer);
    if (const auto failure = writer.close()) qWarning("%s", failure->message().c_str());
    return file;
  }

  QTemporaryDir dir;
  Boxes boxes;
  Dialogs dialogs;
  std::unique_ptr<CKaveloApp> app;
};

// Scenes.
inline void clearTo(GraphicInterface& g, float r, float gr, float b) {
  g.clearColor(r, gr, b, 1);
  g.clearColorBuffer();
}

// A red square of side 0.4 centred at (x, y) on black.
inline void redSquareAt(GraphicInterface& g, float x, float y) {
  clearTo(g, 0, 0, 0);
  g.color3f(1, 0, 0);
  g.beginQuads();
  g.vertex2f(x - 0.2f, y - 0.2f);
  g.vertex2f(x + 0.2f, y - 0.2f);
  g.vertex2f(x + 0.2f, y + 0.2f);
  g.vertex2f(x - 0.2f, y + 0.2f);
  g.end();
}

// The colour at eye-space point (x, y) of a frame of the view (2 units high, centred).
inline QColor colourAt(const QImage& frame, double x, double y) {
  const double h = frame.height();
  const int px = int(frame.width() / 2.0 + x * h / 2);
  const int py = int(h / 2 - y * h / 2);
  return frame.pixelColor(px, py);
}

inline bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 50 && c.blue() < 50; }
inline bool isBlack(const QColor& c) { return c.red() < 20 && c.green() < 20 && c.blue() < 20; }

// Installs a fresh config home for the settings before the application object exists.
inline QString isolateSettings() {
  static QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  return config.path();
}

}  // namespace kavelo::test

// A Qt Test main that keeps the per-user settings of the run away from the user's own.
// Without an X server the tests are skipped (exit code 77) instead of failing.
#define KAVELO_GUI_TEST_MAIN(TestClass)                                    \
  int main(int argc, char** argv) {                                        \
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {                          \
      std::fprintf(stderr, "no X server (DISPLAY is not set): skipped\n"); \
      return 77;                                                           \
    }                                                                      \
    kavelo::test::isolateSettings();                                       \
    QApplication application(argc, argv);                                  \
    TestClass test;                                                        \
    return QTest::qExec(&test, argc, argv);                                \
  }
