// One paint of the viewer as the user sees it: the document's pass into the player, glFlush and
// the buffer swap, in the view of a running application.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThread>
#include <cstdlib>

#include "app/kavelo_app.h"
#include "app/kavelo_doc.h"
#include "app/kavelo_view.h"
#include "app/main_frame.h"
#include "app/program_inspector.h"
#include "app/platform/dialogs.h"
#include "import/mesh_import.h"

namespace {

// One application for the whole run (Qt allows a single one per process). It is left to the
// end of the process: Qt objects must not be destroyed after main has returned.
CKaveloApp* viewer() {
  static int argc = 1;
  static char name[] = "app_paint_bench";
  static char* argv[] = {name, nullptr};
  static CKaveloApp* app = nullptr;
  if (!app) {
    if (!std::getenv("DISPLAY")) return nullptr;
    new QApplication(argc, argv);
    kavelo::platform::setMessageBoxHook([](kavelo::platform::BoxKind, const QString&) { return false; });
    app = new CKaveloApp;
    if (!app->InitInstance({})) return nullptr;
    app->frame().resize(800, 600);
    // The view paints only once the window system shows it.
    for (int i = 0; i < 500 && !app->view().isExposed(); ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(10);
    }
  }
  return app;
}

void paintLoop(benchmark::State& state, CKaveloApp& app) {
  CKaveloView& view = app.view();
  for (auto _ : state) {
    view.invalidate();
    QCoreApplication::sendPostedEvents(&view, QEvent::UpdateRequest);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The program inspector shown (View > Program) or hidden, as the benchmark's name says.
void showInspector(CKaveloApp& app, bool shown) {
  app.frame().inspector()->setVisible(shown);
  QCoreApplication::processEvents();
}

void BM_PaintExample(benchmark::State& state, const char* file) {
  CKaveloApp* app = viewer();
  if (!app) return state.SkipWithError("no X server");
  if (!app->OpenDocumentFile(QString::fromUtf8(KAVELO_BINARY_DIR "/examples/") + QString::fromUtf8(file)))
    return state.SkipWithError("example missing");
  showInspector(*app, false);
  paintLoop(state, *app);
}

void BM_PaintExampleWithInspector(benchmark::State& state, const char* file) {
  CKaveloApp* app = viewer();
  if (!app) return state.SkipWithError("no X server");
  if (!app->OpenDocumentFile(QString::fromUtf8(KAVELO_BINARY_DIR "/examples/") + QString::fromUtf8(file)))
    return state.SkipWithError("example missing");
  showInspector(*app, true);
  paintLoop(state, *app);
  showInspector(*app, false);
}
BENCHMARK_CAPTURE(BM_PaintExampleWithInspector, spinning_cube, "spinning-cube.gra")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PaintExampleWithInspector, analogue_clock, "analogue-clock.gra")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PaintExample, analogue_clock, "analogue-clock.gra")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PaintExample, spinning_cube, "spinning-cube.gra")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PaintExample, textured_quad, "textured-quad.gra")->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PaintImportedMesh(benchmark::State& state, const char* file) {
  CKaveloApp* app = viewer();
  if (!app) return state.SkipWithError("no X server");
  ImportResult result = importObj(std::string(KAVELO_MESH_FIXTURES "/") + file);
  if (!result.ok()) return state.SkipWithError(result.failure->message().c_str());
  app->document().setProgram(std::move(result.program));
  paintLoop(state, *app);
}
// The list is compiled on the first pass; every later paint calls it.
BENCHMARK_CAPTURE(BM_PaintImportedMesh, capsule, "obj-vtn-capsule.obj")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
