// The Scene parameters dialog, Save As by the chosen filter, and the import commands with their
// Surface box, failure messages and progress dialog.
#include <QFile>
#include <QLineEdit>
#include <QLabel>
#include <QProgressDialog>
#include <QSlider>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QMimeData>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cmath>

#include "app/command_ids.h"
#include "app/mesh_import.h"
#include "app/scene_dlg.h"
#include "app_fixture.h"
#include "core/gra_recorder.h"
#include "core/instruction_encoder.h"

using namespace kavelo::test;
using namespace kavelo::app;

namespace {

// KAVELO_MESH_FIXTURES must expand to a string literal, since it is joined with the slash at
// compile time.
const QString kMeshes = QStringLiteral(KAVELO_MESH_FIXTURES "/");

// An unreadable file gives an empty array, just as an empty file does. A check that some text is
// absent therefore means something only after another check has found text that must be there.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The normals a program records.
class NormalCollector final : public kavelo::InstructionEncoder {
 public:
  struct Normal {
    float x, y, z;
  };
  std::vector<Normal> normals;
  // Overriding the call itself catches the three floats as the program passes them, in playing
  // order.
  void normal3f(float x, float y, float z) override { normals.push_back({x, y, z}); }

 protected:
  // Whatever reaches these two overrides is dropped, so playing a program into the collector keeps
  // its normals and nothing else.
  void instruction(const nat*, nat) override {}
  void payloadInstruction(const kavelo::PayloadInstruction&) override {}
};

// Replays the whole program into a collector, so the result also shows how many normals were
// issued: one per facet or one per corner.
std::vector<NormalCollector::Normal> normalsOf(GraphicInterface& program) {
  NormalCollector collector;
  program.play(collector);
  return collector.normals;
}

// A short write counts as a failure. The QFile closes when the function returns, so the caller can
// open the path at once.
bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Counts the components that are not nearly zero; the tolerance absorbs float rounding. A face
// normal (0, 0, 1) gives 1, and a cube corner's average such as (0.577, 0.577, 0.577) gives 3.
int axisComponents(const NormalCollector::Normal& n) {
  return (std::abs(n.x) > 1e-6f) + (std::abs(n.y) > 1e-6f) + (std::abs(n.z) > 1e-6f);
}

}  // namespace

// Each slot that needs the viewer makes its own AppFixture, so no scene, queued answer or file
// passes to the next slot. Handlers and answers are queued before the command that needs them,
// because the command runs its dialogs before dispatch returns. They are taken in order, so one
// left unused would go to a later dialog. A failing QVERIFY or QCOMPARE inside a lambda leaves
// only that lambda, not the slot.
class CommandsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Calls the static conversions directly, so no application or window is needed. The rotation
  // values fit 1.8 degrees a step: position 25 stands for 45 and position 100 for 180.
  void sliderMappings() {
    QCOMPARE(CSceneDlg::rotationFromPosition(100), 180.0);
    QCOMPARE(CSceneDlg::zoomFromPosition(0), 1.0);
    QCOMPARE(CSceneDlg::movementFromPosition(0), 0.0);
    QCOMPARE(CSceneDlg::positionFromMovement(0.5), 50);
    QCOMPARE(CSceneDlg::positionFromRotation(45), 25);
    QCOMPARE(CSceneDlg::positionFromZoom(1.2), 20);
    // Every value the dialog produces maps back to its own position.
    for (int p = 0; p <= 100; ++p) {
      // The way back must not simply truncate: in doubles 0.29 * 100 comes out just below 29 and
      // would land on 28, so a slider would creep down each time the dialog opened.
      QCOMPARE(CSceneDlg::positionFromMovement(CSceneDlg::movementFromPosition(p)), p);
      QCOMPARE(CSceneDlg::positionFromRotation(CSceneDlg::rotationFromPosition(p)), p);
      QCOMPARE(CSceneDlg::positionFromZoom(CSceneDlg::zoomFromPosition(p)), p);
    }
  }

  // Runs the dialog three times on one frame: cancelled, accepted, then opened again. Each run
  // relies on the steps the one before it left in the frame.
  void sceneDialogOkAppliesAndCancelKeeps() {
    AppFixture f;
    QVERIFY(f.start());
    CMainFrame& frame = f.frame();
    // Opening shows the defaults; moving a slider shows its value; Cancel keeps the steps.
    f.dialogs.handlers.push_back([](QDialog& d) {
      auto& dlg = static_cast<CSceneDlg&>(d);
      QCOMPARE(dlg.windowTitle(), QStringLiteral("Scene parameters"));
      QCOMPARE(dlg.movementSlider()->value(), 50);
      QCOMPARE(dlg.rotationSlider()->value(), 25);
      QCOMPARE(dlg.zoomSlider()->value(), 20);
      QCOMPARE(dlg.movementSlider()->maximum(), 100);
      QCOMPARE(dlg.movementEdit()->text(), QStringLiteral("0.5"));
      QCOMPARE(dlg.rotationEdit()->text(), QStringLiteral("45"));
      QCOMPARE(dlg.zoomEdit()->text(), QStringLiteral("1.2"));
      QVERIFY(dlg.rotationEdit()->isReadOnly());
      // 37 * 1.8 is 66.6, a value with a fraction, so the field is seen to show more than whole
      // degrees.
      dlg.rotationSlider()->setValue(37);
      QCOMPARE(dlg.rotationEdit()->text(), QStringLiteral("66.6"));
      dlg.rotationSlider()->setValue(100);
      QCOMPARE(dlg.rotationEdit()->text(), QStringLiteral("180"));
      // The slider stands at 100 here, so a Cancel that applied anything would leave a rotation
      // step of 180 instead of 45.
      dlg.reject();
    });
    // dispatch answers true although the dialog was cancelled, so only the steps below tell
    // whether something was applied.
    QVERIFY(f.dispatch(kScene));
    QCOMPARE(frame.rotationStep, 45.0);
    QCOMPARE(frame.movementStep, 0.5);
    QCOMPARE(frame.zoomStep, 1.2);

    // OK applies all three at once, as read from their fields.
    f.dialogs.handlers.push_back([](QDialog& d) {
      auto& dlg = static_cast<CSceneDlg&>(d);
      dlg.rotationSlider()->setValue(37);
      dlg.zoomSlider()->setValue(0);
      dlg.movementSlider()->setValue(0);
      dlg.accept();
    });
    QVERIFY(f.dispatch(kScene));
    QCOMPARE(frame.rotationStep, 66.6);
    QCOMPARE(frame.zoomStep, 1.0);
    // QCOMPARE compares doubles with a relative tolerance, and against 0.0 that lets only an exact
    // zero pass.
    QCOMPARE(frame.movementStep, 0.0);

    // Zoom and move commands then leave the camera as it is.
    const auto start = f.modelview();
    // A zoom step of 1 and a movement step of 0 are the neutral values. The arrays are compared
    // with ==, without tolerance, so the commands must not disturb a single matrix entry.
    QVERIFY(f.dispatch(kZoomIn));
    QVERIFY(f.dispatch(kMoveLeft));
    QCOMPARE(f.modelview(), start);

    // Opening again puts the sliders where they were left.
    int rotation = -1, zoom = -1, movement = -1;
    // The positions start at -1, which no slider here gives, so a handler that never ran would
    // fail the checks below.
    f.dialogs.handlers.push_back([&](QDialog& d) {
      auto& dlg = static_cast<CSceneDlg&>(d);
      rotation = dlg.rotationSlider()->value();
      zoom = dlg.zoomSlider()->value();
      movement = dlg.movementSlider()->value();
      dlg.accept();
    });
    QVERIFY(f.dispatch(kScene));
    QCOMPARE(rotation, 37);
    QCOMPARE(zoom, 0);
    QCOMPARE(movement, 0);
    QCOMPARE(frame.rotationStep, 66.6);
  }

  // The chosen filter decides the format and the name is taken as typed, so the names here
  // contradict their filters on purpose. Filter 0 writes a graphical file, 1 plain C++ and 2
  // compact C++.
  void saveAsWritesTheFormatOfTheChosenFilter() {
    AppFixture f;
    const QString scene = f.writeScene(QStringLiteral("scene.gra"), [](GraphicInterface& g) { redSquareAt(g, 0, 0); });
    QVERIFY(f.start());
    // The scene file exists by now but is not open, and without a document Save As has to be
    // disabled.
    QVERIFY(!f.app->router().isEnabled(kFileSaveAs));
    QVERIFY(f.app->OpenDocumentFile(scene));
    QVERIFY(f.app->router().isEnabled(kFileSaveAs));

    // The C++ filter with a .gra name: C++ source in that file.
    const QString cppNamedGra = f.path(QStringLiteral("out.gra"));
    f.dialogs.chooseFile(cppNamedGra, 1);
    QVERIFY(f.dispatch(kFileSaveAs));
    QVERIFY(contents(cppNamedGra).contains("gra_function"));
    // The array name is what tells the plain C++ output from the compact one, which holds
    // vertexData1.
    QVERIFY(!contents(cppNamedGra).contains("vertexData"));
    // The compact C++ filter: the square's corners as a data array and a loop.
    const QString compact = f.path(QStringLiteral("compact.cpp"));
    f.dialogs.chooseFile(compact, 2);
    QVERIFY(f.dispatch(kFileSaveAs));
    QVERIFY(contents(compact).contains("gra_function"));
    QVERIFY(contents(compact).contains("extern const char vertexData1[] ="));
    // The first filter with a .cpp name: a graphical file.
    const QString graNamedCpp = f.path(QStringLiteral("out.cpp"));
    f.dialogs.chooseFile(graNamedCpp, 0);
    QVERIFY(f.dispatch(kFileSaveAs));
    // The bytes can be compared whole because writeScene uses the same header text as the viewer.
    QCOMPARE(contents(graNamedCpp), contents(scene));
    // No extension is appended.
    const QString plain = f.path(QStringLiteral("plain"));
    f.dialogs.chooseFile(plain, 0);
    QVERIFY(f.dispatch(kFileSaveAs));
    QCOMPARE(contents(plain), contents(scene));
    QVERIFY(!QFile::exists(plain + QStringLiteral(".gra")));
    QVERIFY(f.boxes.shown.empty());
    // The title still names scene.gra: Save As wrote copies and did not make one of them the
    // current document.
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("scene.gra - Kavelo"));

    // A failure is reported as Save reports it.
    const QString nowhere = f.path(QStringLiteral("missing/out.cpp"));
    // The directory "missing" was never made, so the file cannot be created.
    f.dialogs.chooseFile(nowhere, 1);
    QVERIFY(f.dispatch(kFileSaveAs));
    QCOMPARE(f.boxes.shown.size(), size_t(1));
    QVERIFY(f.boxes.last().contains(nowhere));
  }

  void aProgramThatStopsAtAFaultIsNotSaved() {
    AppFixture f;
    const QString scene = f.writeScene(QStringLiteral("bad.gra"), [](GraphicInterface& g) { redSquareAt(g, 0, 0); });
    QFile file(scene);
    QVERIFY(file.open(QIODevice::Append));
    // Appended as one 4-byte word after a complete program, so the square plays first and the
    // fault comes at the end.
    const nat bad = 250;
    file.write(reinterpret_cast<const char*>(&bad), 4);
    file.close();
    QVERIFY(f.start({scene}));
    // The report comes from a paint, which may happen after start has returned, so the event loop
    // is kept running until it arrives.
    QTRY_COMPARE_WITH_TIMEOUT(f.boxes.shown.size(), size_t(1), kPatience);
    f.boxes.shown.clear();  // the viewer's own report of the stopped pass
    const QString target = f.path(QStringLiteral("copy.gra"));
    f.dialogs.chooseFile(target, 0);
    QVERIFY(f.dispatch(kFileSaveAs));
    // The list was cleared, so this one box belongs to the save. The fault has to be found before
    // a target file is left behind.
    QCOMPARE(f.boxes.shown.size(), size_t(1));
    QVERIFY(f.boxes.last().contains(QStringLiteral("unassigned opcode")));
    QVERIFY(!QFile::exists(target));
  }

  void importStlWithEachSurface() {
    AppFixture f;
    QVERIFY(f.start());
    // The settings folder is shared by the whole run, so the list may not be empty here; it is
    // compared with this copy later rather than with an empty list.
    const QStringList recent = f.app->recentFiles().entries();
    const QString cube = kMeshes + QStringLiteral("stl-ascii-crlf-cube-pro2stl.stl");
    // A file dialog asked for a missing file would keep asking.
    QVERIFY2(QFileInfo::exists(cube), qPrintable(QStringLiteral("missing fixture ") + cube));
    // The Surface box opens at Smooth, below the standard controls.
    f.dialogs.handlers.push_back([&](QDialog& d) {
      auto* box = d.findChild<QComboBox*>(QString::fromLatin1(kavelo::platform::kExtraBoxName));
      QVERIFY(box);
      QCOMPARE(box->count(), 2);
      QCOMPARE(box->itemText(0), QStringLiteral("Smooth"));
      QCOMPARE(box->itemText(1), QStringLiteral("Flat"));
      QCOMPARE(box->currentIndex(), 0);
      // The label must also be the box's buddy, so that its text belongs to this control and not
      // just to the dialog.
      bool labelled = false;
      for (auto* label : d.findChildren<QLabel*>())
        labelled |= label->text() == QStringLiteral("Surface:") && label->buddy() == box;
      QVERIFY(labelled);
      auto* files = static_cast<QFileDialog*>(&d);
      QCOMPARE(files->nameFilters(), QStringList{QStringLiteral("STL files(*.stl)")});
      files->selectFile(cube);
      d.accept();
    });
    QVERIFY(f.dispatch(kImportStl));
    QVERIFY(f.doc().program() != nullptr);
    const auto smooth = normalsOf(*f.doc().program());
    QVERIFY(!smooth.empty());
    // At a cube corner three perpendicular faces meet, so an averaged normal has a part along each
    // axis.
    for (const auto& n : smooth) QCOMPARE(axisComponents(n), 3);  // averaged at the corners
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("stl-ascii-crlf-cube-pro2stl.stl - Kavelo"));
    QCOMPARE(f.app->recentFiles().entries(), recent);  // imports stay out of the list

    // The filter stays as the dialog set it, and entry 1 of the Surface box is Flat. The first
    // import is still unsaved; with no answer queued the save question gets No, so the second
    // import goes ahead.
    f.dialogs.chooseFile(cube, -1, 1);
    QVERIFY(f.dispatch(kImportStl));
    const auto flat = normalsOf(*f.doc().program());
    // A cube has 6 faces of 2 triangles each, and each facet normal lies along one axis.
    QCOMPARE(flat.size(), size_t(12));  // one per facet: the file's own
    for (const auto& n : flat) QCOMPARE(axisComponents(n), 1);

    // The imported scene draws, and Save still asks for a name.
    const QImage frame = f.frameImage();
    QVERIFY(!isBlack(frame.pixelColor(frame.width() / 2, frame.height() / 2)));
    QVERIFY(f.app->router().isEnabled(kFileSave));
    QVERIFY(f.dispatch(kFileSave));
    // Two import dialogs and the Save dialog. No handler was queued for the last, so it was
    // cancelled, which must not raise a message box.
    QCOMPARE(f.dialogs.shown, 3);
    QVERIFY(f.boxes.shown.empty());
  }

  // The copy is named "box" with no extension, so only its contents can show that it is an OBJ
  // mesh.
  void aMeshOpensByItsContentsWhateverItsName() {
    AppFixture f;
    const QString box = kMeshes + QStringLiteral("obj-no-final-newline-box.obj");
    QVERIFY2(QFileInfo::exists(box), qPrintable(QStringLiteral("missing fixture ") + box));
    const QString renamed = f.path(QStringLiteral("box"));
    QVERIFY(QFile::copy(box, renamed));
    QVERIFY(f.start({renamed}));  // as the command line, recent files and dropped files open
    QVERIFY(f.doc().program() != nullptr);
    QVERIFY(!normalsOf(*f.doc().program()).empty());
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("box - Kavelo"));
    QVERIFY(f.boxes.shown.empty());
  }

  void importObj() {
    AppFixture f;
    QVERIFY(f.start());
    const QString box = kMeshes + QStringLiteral("obj-no-final-newline-box.obj");
    // The filter and the Surface box keep the values the dialog opens with.
    f.dialogs.chooseFile(box);
    QVERIFY(f.dispatch(kImportObj));
    QVERIFY(f.doc().program() != nullptr);
    QVERIFY(!normalsOf(*f.doc().program()).empty());
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("obj-no-final-newline-box.obj - Kavelo"));
    QVERIFY(f.boxes.shown.empty());
  }

  void anEmptyMeshIsImportedWithARemark() {
    AppFixture f;
    QVERIFY(f.start());
    const QString empty = f.path(QStringLiteral("empty.stl"));  // binary, with no facets
    // A binary STL has an 80-byte header and a 4-byte facet count. The count is zero here, so the
    // 84 bytes are a complete file. The header is filled with x, so it does not begin with "solid"
    // as a text STL does.
    QVERIFY(writeFile(empty, QByteArray(80, 'x') + QByteArray(4, '\0')));
    f.dialogs.chooseFile(empty);
    QVERIFY(f.dispatch(kImportStl));
    // The program must exist although a box was shown: the box is a remark here, not a failure.
    QVERIFY2(f.doc().program() != nullptr, qPrintable(f.boxes.last()));
    QCOMPARE(f.boxes.shown.size(), size_t(1));
    QVERIFY(f.boxes.last().endsWith(QStringLiteral("\n") + empty));  // the file on the next line
    QVERIFY(f.boxes.last().contains(QStringLiteral("empty")));
  }

  // A mesh's pass is as long as the mesh: the paint time limit, there for programs that run away,
  // would stop a large import's first pass for good (a 2 M-facet STL never showed). A sheet of
  // 120,000 triangles takes far longer than 1 ms to play.
  void aLargeImportPaintsWholePastThePaintTimeLimit() {
    AppFixture f;
    QVERIFY(f.start());
    // Set before the file is opened, so the import's first pass already runs under the 1 ms limit.
    f.doc().setPaintTimeLimit(std::chrono::milliseconds(1));
    constexpr int kSide = 245;  // 2 * 245 * 245 triangles
    QByteArray stl(80, 's');
    // 2 * 245 * 245 is 120,050. Each facet record takes 12 + 36 + 2 = 50 bytes, so the file has 84
    // + 6,002,500 bytes.
    const std::uint32_t facets = 2 * kSide * kSide;
    stl.append(reinterpret_cast<const char*>(&facets), 4);
    // Adds one vertex as three raw floats, 12 bytes; all have z = 0, so the sheet is flat.
    auto corner = [&](int x, int y) {
      const float v[3] = {float(x), float(y), 0};
      stl.append(reinterpret_cast<const char*>(v), sizeof v);
    };
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        for (int half = 0; half < 2; ++half) {
          stl.append(QByteArray(12, '\0'));  // the facet normal: smooth shading computes its own
          // Each grid square is cut along its diagonal. From (0, 0), half 0 gives (0,0), (1,0),
          // (1,1) and half 1 gives (0,0), (1,1), (0,1). Both turn the same way, so the computed
          // normals agree over the sheet.
          corner(x, y);
          corner(x + 1, half ? y + 1 : y);
          corner(half ? x : x + 1, y + 1);
          // The two attribute bytes that end each record; without them the next facet would be
          // read 2 bytes off.
          stl.append(QByteArray(2, '\0'));
        }
    const QString sheet = f.path(QStringLiteral("sheet.stl"));
    QVERIFY(writeFile(sheet, stl));
    QVERIFY(f.app->OpenDocumentFile(sheet));
    const QImage frame = f.frameImage();
    // A pass that was stopped would be held or reported in a box, and the lit centre shows that
    // the sheet was really drawn.
    QVERIFY(!f.doc().passHeld());
    QVERIFY2(f.boxes.shown.empty(), qPrintable(f.boxes.last()));
    QVERIFY(!isBlack(frame.pixelColor(frame.width() / 2, frame.height() / 2)));
  }

  void aFailingImportKeepsTheProgram() {
    AppFixture f;
    const QString scene = f.writeScene(QStringLiteral("scene.gra"), [](GraphicInterface& g) { redSquareAt(g, 0, 0); });
    QVERIFY(f.start({scene}));
    // Kept to compare addresses: the document must go on holding the very same program, not a
    // reloaded copy.
    const GraphicInterface* program = f.doc().program();
    const QString broken = f.path(QStringLiteral("broken.stl"));
    // The last coordinate is a word instead of a number, so reading fails partway through a facet.
    QVERIFY(writeFile(broken, "solid x\n facet normal 0 0 1\n outer loop\n vertex 0 0 zero\n"));
    f.dialogs.chooseFile(broken);
    QVERIFY(f.dispatch(kImportStl));
    QCOMPARE(f.doc().program(), program);
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("scene.gra - Kavelo"));
    QCOMPARE(f.boxes.shown.size(), size_t(1));
    QVERIFY2(f.boxes.last().contains(broken), qPrintable(f.boxes.last()));

    const QString missing = f.path(QStringLiteral("missing.obj"));
    // chooseFile cannot be used here, since it rejects a missing file. done() closes the dialog
    // without the existence check that accept() makes.
    f.dialogs.handlers.push_back([&](QDialog& d) {
      static_cast<QFileDialog&>(d).selectFile(missing);
      d.done(QDialog::Accepted);  // as if the file vanished after the dialog closed
    });
    QVERIFY(f.dispatch(kImportObj));
    QCOMPARE(f.doc().program(), program);
    QCOMPARE(f.boxes.shown.size(), size_t(2));
    QVERIFY(f.boxes.last().contains(missing));
    // The old scene must still paint, not just be held.
    QVERIFY(isRed(colourAt(f.frameImage(), 0, 0)));

    // Cancelling the dialogs changes nothing.
    QVERIFY(f.dispatch(kImportStl));
    // No handlers are left in the queue, so both import dialogs are cancelled.
    QVERIFY(f.dispatch(kImportObj));
    QCOMPARE(f.doc().program(), program);
  }

  // Walks through the three answers to the save question. The import is made again whenever an
  // answer has let it go, and the order of the steps matters because the answers and dialog
  // choices are queues.
  void anImportIsAModifiedSceneThatAsksBeforeItGoes() {
    AppFixture f;
    const QString scene = f.writeScene(QStringLiteral("scene.gra"), [](GraphicInterface& g) { redSquareAt(g, 0, 0); });
    const QString box = kMeshes + QStringLiteral("obj-no-final-newline-box.obj");
    QVERIFY(f.start({scene}));
    QVERIFY(!f.doc().IsModified());
    // Leaves a modified, unsaved scene, which is the state that each part of the test starts from.
    auto import = [&] {
      f.dialogs.chooseFile(box);
      QVERIFY(f.dispatch(kImportObj));
      QVERIFY(f.doc().IsModified());
    };
    import();
    const QString question = QStringLiteral("Save changes to obj-no-final-newline-box.obj?");
    // Every way to replace the scene, and closing the window, asks; Cancel keeps the import.
    struct Way {
      const char* name;
      std::function<void()> run;
    };
    // The event only points at this data, so it has to outlive the drop sent below.
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(scene)});
    const Way ways[] = {
        {"Open",
         [&] {
           // The question has to come after the file dialog: if Cancel kept the dialog from
           // opening, this choice would stay queued and be taken by the Save dialog further down.
           f.dialogs.chooseFile(scene);
           QVERIFY(f.dispatch(kFileOpen));
         }},
        {"recent file", [&] { QVERIFY(f.dispatch(kFileMru1)); }},
        {"drop",
         [&] {
           QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
           QCoreApplication::sendEvent(&f.view(), &drop);
         }},
        {"Import",
         [&] {
           f.dialogs.chooseFile(box);
           QVERIFY(f.dispatch(kImportObj));
         }},
        {"close", [&] { QVERIFY(!f.frame().close()); }},
    };
    // Since Cancel keeps the import, the ways can run one after another on the same scene.
    for (const Way& way : ways) {
      const GraphicInterface* program = f.doc().program();
      f.boxes.questions.clear();
      // Must be queued for each way, because an empty queue answers No and would let the scene go.
      f.boxes.questionAnswers.push_back(kavelo::platform::Answer::Cancel);
      way.run();
      // Exactly one question, with the import's file name; a way that asked twice would fail here
      // too.
      QCOMPARE(f.boxes.questions, QStringList{question});
      QVERIFY2(f.doc().program() == program, way.name);
      QVERIFY(f.doc().IsModified());
      QVERIFY(f.frame().isVisible());
    }
    // No: the scene goes unsaved.
    f.boxes.questionAnswers.push_back(kavelo::platform::Answer::No);
    QVERIFY(f.app->OpenDocumentFile(scene));
    QVERIFY(!f.doc().IsModified());
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("scene.gra - Kavelo"));
    // Yes: saved first through the Save dialog; then the scene no longer counts as modified.
    import();
    const QString saved = f.path(QStringLiteral("box.gra"));
    f.boxes.questions.clear();
    f.boxes.questionAnswers.push_back(kavelo::platform::Answer::Yes);
    // This choice is for the Save dialog that the Yes brings up; scene itself is opened by path,
    // without a dialog.
    f.dialogs.chooseFile(saved);
    QVERIFY(f.app->OpenDocumentFile(scene));
    QCOMPARE(f.boxes.questions.size(), qsizetype(1));
    QVERIFY(QFile::exists(saved));
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("scene.gra - Kavelo"));
    // Yes and a cancelled Save dialog: nothing goes.
    import();
    f.boxes.questionAnswers.push_back(kavelo::platform::Answer::Yes);
    // The queue holds no dialog choice, so the Save dialog is cancelled and opening has to give up
    // with false.
    QVERIFY(!f.app->OpenDocumentFile(scene));
    QVERIFY(f.doc().IsModified());
    // A saved scene closes without a question.
    f.boxes.questions.clear();
    f.dialogs.chooseFile(f.path(QStringLiteral("again.gra")));
    QVERIFY(f.dispatch(kFileSave));
    QVERIFY(!f.doc().IsModified());
    // Closing comes last, as the window is gone afterwards; a scene that is saved must not bring
    // up the question.
    QVERIFY(f.frame().close());
    QVERIFY(f.boxes.questions.isEmpty());
  }

  void meshesOpenAsImportsFromTheCommandLineOpenAndTheAllFilter() {
    AppFixture f;
    const QString cube = kMeshes + QStringLiteral("stl-ascii-crlf-cube-pro2stl.stl");
    QVERIFY2(QFileInfo::exists(cube), qPrintable(cube));
    QVERIFY(f.start({cube}));
    QVERIFY(f.doc().program() != nullptr);
    // No dialog was shown to choose a surface, so an opened mesh must get the default one.
    for (const auto& n : normalsOf(*f.doc().program())) QCOMPARE(axisComponents(n), 3);  // Smooth
    QVERIFY(f.doc().IsModified());
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("stl-ascii-crlf-cube-pro2stl.stl - Kavelo"));
    // Open offers the meshes beside the scenes.
    const QString box = kMeshes + QStringLiteral("obj-no-final-newline-box.obj");
    QStringList filters;
    f.dialogs.handlers.push_back([&](QDialog& d) {
      auto& files = static_cast<QFileDialog&>(d);
      filters = files.nameFilters();
      // value(1) gives an empty string when there is no second filter, so a wrong list is reported
      // by the comparison below instead of stopping here.
      files.selectNameFilter(filters.value(1));
      files.selectFile(box);
      d.accept();
    });
    // The cube is still unsaved, and the unqueued save question is answered No, so the box may
    // replace it.
    QVERIFY(f.dispatch(kFileOpen));
    QCOMPARE(filters, (QStringList{QStringLiteral("Graphical files (*.gra)"),
                                   QStringLiteral("All scenes and meshes (*.gra *.stl *.obj)")}));
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("obj-no-final-newline-box.obj - Kavelo"));
    QVERIFY(f.doc().IsModified());
    // A mesh that fails to open keeps the imported one, unsaved as it is.
    const GraphicInterface* program = f.doc().program();
    const QString broken = f.path(QStringLiteral("broken.stl"));
    QVERIFY(writeFile(broken, "solid x\n facet normal 0 0 1\n outer loop\n vertex 0 0 zero\n"));
    f.boxes.questionAnswers.push_back(kavelo::platform::Answer::No);
    QVERIFY(!f.app->OpenDocumentFile(broken));
    // Answering No only allows the replacement. As the new file fails, the old program stays and
    // still counts as modified.
    QCOMPARE(f.doc().program(), program);
    QVERIFY(f.doc().IsModified());
    QVERIFY(f.boxes.last().endsWith(QStringLiteral("\n") + broken));
  }

  void cancelLeavesNoFileAndNoScene() {
    AppFixture f;
    const QString scene = f.writeScene(QStringLiteral("scene.gra"), [](GraphicInterface& g) { redSquareAt(g, 0, 0); });
    QVERIFY(f.start({scene}));
    const GraphicInterface* program = f.doc().program();
    QStringList dialogs;
    // Called with the progress dialog of each job, so every job started while the hook is set is
    // cancelled.
    setJobHook([&](QProgressDialog& dialog) {
      dialogs << dialog.objectName();
      QVERIFY(dialog.isVisible());
      Q_EMIT dialog.canceled();  // the Cancel button, before the work has even started
    });
    const QString box = kMeshes + QStringLiteral("obj-no-final-newline-box.obj");
    f.dialogs.chooseFile(box);
    QVERIFY(f.dispatch(kImportObj));
    QCOMPARE(f.doc().program(), program);
    QCOMPARE(f.frame().windowTitle(), QStringLiteral("scene.gra - Kavelo"));
    // Saves and exports: nothing written, an existing file kept, no temporary left beside it.
    const QString kept = f.path(QStringLiteral("kept.gra"));
    QFile existing(kept);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    struct Save {
      int command;
      QString path;
      int filter;
    };
    f.boxes.answers.push_back(true);  // replace kept.gra
    // A new graphical file, a new C++ file and an existing file. A filter of -1 leaves the
    // dialog's own choice.
    const Save saves[] = {{kFileSave, f.path(QStringLiteral("new.gra")), -1},
                          {kFileSaveAs, f.path(QStringLiteral("new.cpp")), 1},
                          {kFileSaveAs, kept, 0}};
    for (const Save& save : saves) {
      f.dialogs.chooseFile(save.path, save.filter);
      QVERIFY(f.dispatch(save.command));
    }
    // The hook must go before the last save, or that one would be cancelled too.
    setJobHook(nullptr);
    // One import and three saves, so each command did reach its job before it was cancelled.
    QCOMPARE(dialogs, (QStringList{QStringLiteral("importProgress"), QStringLiteral("saveProgress"),
                                   QStringLiteral("saveProgress"), QStringLiteral("saveProgress")}));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("new.gra"))));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("new.cpp"))));
    // The old text shows that the file was neither emptied nor replaced, although replacing it had
    // been agreed to.
    QCOMPARE(contents(kept), QByteArray("old"));
    // The listing comes sorted by name, so kept.gra stands before scene.gra.
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files),
             (QStringList{QStringLiteral("kept.gra"), QStringLiteral("scene.gra")}));
    // Without Cancel the same save writes the file, on the worker thread.
    f.dialogs.chooseFile(f.path(QStringLiteral("new.gra")));
    QVERIFY(f.dispatch(kFileSave));
    QCOMPARE(contents(f.path(QStringLiteral("new.gra"))), contents(scene));
  }

  void aSlowImportShowsProgressAndTheViewKeepsPainting() {
    AppFixture f;
    // The timer in the scene keeps new passes coming, so a growing pass count shows that the view
    // is still painting.
    const QString scene = f.writeScene(QStringLiteral("animated.gra"), [](GraphicInterface& g) {
      g.label(nullptr);
      clearTo(g, 0, 0, 1);
      g.setTimer(10);
    });
    QVERIFY(f.start({scene}));
    auto progressShown = [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("importProgress") && w->isVisible()) return true;
      return false;
    };
    // Atomic because the timer sets it on this thread while the import reads it on the worker.
    std::atomic<bool> shownLate = false;
    // The import runs on a worker thread; the dialog is looked at from this one.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (progressShown()) shownLate = true;
    });
    // The timer fires only while this thread runs its event loop, so runImport has to keep events
    // going while it waits for the worker.
    look.start(20);
    // Passes made before the import are subtracted, so only the ones made during it count.
    const std::uint64_t passes = f.doc().passCount();
    std::uint64_t passesWhileImporting = 0;
    auto recorder = runImport(QStringLiteral("slow.stl"), [&](const ImportProgress& progress) {
      // 80 steps of 10 ms make the import last at least 0.8 s, and the reported share rises from
      // 0.0125 to 1.
      for (int step = 1; step <= 80; ++step) {
        QThread::msleep(10);
        progress(step / 80.0);
      }
      // A loaded machine may be late with the progress and the ticks: the work goes on until
      // both have come.
      const QDeadlineTimer patience(kPatience);
      // The count is stored before it is tested, so the last value is there for the check after
      // the import. At least three passes and one sight of the dialog are needed.
      while ((passesWhileImporting = f.doc().passCount() - passes) < 3 || !shownLate) {
        // After 30 seconds the loop gives up, so a viewer that stands still fails the checks below
        // instead of hanging the test.
        if (patience.hasExpired()) break;
        QThread::msleep(10);
      }
      kavelo::io::Opened result;
      // An empty program is enough: runImport must hand back something that is not null.
      result.program = std::make_unique<GraRecorder>();
      return result;
    });
    QVERIFY(recorder != nullptr);
    QVERIFY(shownLate);
    QVERIFY2(passesWhileImporting >= 3, qPrintable(QString::number(passesWhileImporting)));
    QVERIFY(!progressShown());

    // A quick one shows nothing.
    bool shown = true;
    // The timer is still looking, so the flag has to lose the slow import's result first.
    shownLate = false;
    runImport(QStringLiteral("quick.stl"), [&](const ImportProgress& progress) {
      progress(0.5);
      progress(1);
      kavelo::io::Opened result;
      // A failure and no program, so the same call also shows that a failing import is reported
      // with its file name.
      result.failure = kavelo::Failure{kavelo::FailureKind::Malformed, "no facets", "quick.stl", {}, {}};
      return result;
    });
    shown = shownLate;
    QVERIFY(!shown);
    // One box in all, so the slow import, which succeeded, reported nothing.
    QCOMPARE(f.boxes.shown.size(), size_t(1));
    QVERIFY(f.boxes.last().contains(QStringLiteral("quick.stl")));
  }
};

// Qt Test runs the private slots in the order they are declared. The moc file has to be included
// after the class, because a Q_OBJECT class defined in a .cpp file needs its generated code in the
// same source.
KAVELO_GUI_TEST_MAIN(CommandsTest)
#include "commands_test.moc"
