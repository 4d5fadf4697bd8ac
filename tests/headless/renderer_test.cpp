// The headless renderer: the context and projection a new program gets, fresh state on every
// reset, the repaint timer, the instruction budget, and reading back what a pass left open.
#include <GL/gl.h>

#include "player/context_setup.h"
#include "player/render_fixture.h"

namespace kavelo::test {
namespace {

class Renderer : public RenderTest {};

TEST_F(Renderer, NewProgramGetsTheViewSetUp) {
  Failure failure;
  auto wide = HeadlessRenderer::create(80, 40, &failure);
  ASSERT_TRUE(wide) << failure.text;
  GLint viewport[4], alignment = 0, depth = 0, stencil = 0, mode = 0;
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 80);
  EXPECT_EQ(viewport[3], 40);
  // With alignment 1, texture rows follow each other without padding, whatever their width.
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 1);
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_STENCIL_BITS, &stencil);
  // Lower bounds, since a context may provide more bits than were asked for.
  EXPECT_GE(depth, 24);
  EXPECT_GE(stencil, 8);
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(GLenum(mode), GLenum(GL_MODELVIEW));
  GLfloat projection[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  // glOrtho scales an axis by 2 / (right - left). The aspect 80 / 40 = 2 gives x from -2 to 2 and
  // so 2 / 4 = 0.5; y gives 2 / 2 = 1, and z gives -2 / (10 + 10) = -0.1.
  EXPECT_FLOAT_EQ(projection[0], 0.5f);    // glOrtho(-2, 2, ...)
  EXPECT_FLOAT_EQ(projection[5], 1.0f);    // -1 .. 1
  EXPECT_FLOAT_EQ(projection[10], -0.1f);  // near -10, far 10

  // x = 1.9 is inside a view twice as wide as it is high.
  GraRecorder p;
  p.clearColor(0, 0, 0, 1);
  p.clearColorBuffer();
  p.color3f(1, 1, 1);
  p.beginQuads();
  p.vertex2f(1.8f, -0.1f);
  p.vertex2f(2.0f, -0.1f);
  p.vertex2f(2.0f, 0.1f);
  p.vertex2f(1.8f, 0.1f);
  p.end();
  RenderResult r;
  // The result holds a failure, if there was one, so a false value means success.
  const auto notRendered = renderProgram(*wide, &p, {}, r);
  ASSERT_FALSE(notRendered) << notRendered->text;
  // The centre of column 78 lies at x = 78.5 / 80 * 4 - 2 = 1.925, inside the quad; column 70 lies
  // at 1.525, left of it.
  EXPECT_TRUE(near(pixelAt(r.image, 78, 20), {255, 255, 255, 255}));
  EXPECT_TRUE(near(pixelAt(r.image, 70, 20), {0, 0, 0, 255}));
}

TEST_F(Renderer, ViewProjectionOf800By600) {
  // setViewProjection works on the current context, so the fixture's renderer has to be current
  // first.
  renderer_->makeCurrent();
  setViewProjection(800, 600);
  GLfloat projection[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  EXPECT_FLOAT_EQ(projection[0], 1.0f / 1.3333333f);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 800);
  setViewProjection(0, 600);  // changes nothing
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 800);
  // Drops the 800 by 600 view, which does not belong to this renderer's size.
  renderer_->reset();
}

TEST_F(Renderer, ResetGivesAFreshContext) {
  GraRecorder p;
  p.newListCompile(3);
  p.endList();
  p.translate(0.5f, 0, 0);
  p.enableLighting();
  render(p);
  // The list is still there after the render, so the checks below show the effect of the reset and
  // not of the end of the pass.
  ASSERT_TRUE(glIsList(3));
  ASSERT_FALSE(renderer_->reset());
  EXPECT_FALSE(glIsList(3));
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  GLfloat modelview[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  // Element 12 of the column-major matrix is the x translation, which the program had set to 0.5.
  EXPECT_EQ(modelview[12], 0.0f);
}

TEST_F(Renderer, RecordsTheRepaintTimerUntilTheNextProgram) {
  GraRecorder p;
  p.setTimer(20);
  p.setTimer(40);
  render(p);
  // The later of the two calls counts.
  EXPECT_EQ(renderer_->timerInterval(), 40);
  GraRecorder q;
  render(q);
  // A program that sets no timer reads as -1, not as the interval of the one before.
  EXPECT_EQ(renderer_->timerInterval(), -1);
}

TEST_F(Renderer, PassesRunWithTheClockFixed) {
  GraRecorder p;
  // Runs in the first pass only, because later passes resume at the label. If they started from
  // the beginning, the count would end at 1 instead of 3.
  p.setInt(1, 0);
  p.label(nullptr);
  p.clockToInt(0);
  p.addInt(1, 1);
  RenderOptions options;
  options.passes = 3;
  options.timeMs = 1500;
  RenderResult r = render(p, options);
  EXPECT_EQ(r.passesRun, 3);
  EXPECT_EQ(r.player->intValue().read(0), 1500);
  EXPECT_EQ(r.player->intValue().read(1), 3);
}

// Every pass starts after the label and paints red until the clock reads 200 ms, then green.
TEST_F(Renderer, AnAnimationGivesOnePictureAPassWithTheClockMovingOn) {
  GraRecorder p;
  p.label(nullptr);
  p.clockToInt(0);
  p.clearColor(1, 0, 0, 1);
  p.ifInt(0, 5, 200);  // >=
  p.clearColor(0, 1, 0, 1);
  p.endIf();
  p.clearColorBuffer();
  RenderOptions options;
  options.passes = 4;
  // The four passes read 0, 100, 200 and 300 ms, so the third is the first to turn green.
  options.frameIntervalMs = 100;
  std::vector<int> passes;
  std::vector<bool> green;
  options.onFrame = [&](int pass, const Image& image) {
    passes.push_back(pass);
    green.push_back(bool(near(pixelAt(image, 2, 2), {0, 255, 0, 255})));
    return true;
  };
  RenderResult r = render(p, options);
  EXPECT_EQ(r.passesRun, 4);
  EXPECT_EQ(passes, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(green, (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(r.player->intValue().read(0), 300);

  // The receiver may end the animation early.
  options.onFrame = [](int pass, const Image&) { return pass < 1; };
  r = render(p, options);
  // The receiver accepts pass 0 and refuses pass 1; the refused pass has already run and is
  // counted.
  EXPECT_EQ(r.passesRun, 2);
}

TEST_F(Renderer, AnEndlessLoopStopsAtTheBudgetAndTheImageIsKept) {
  GraRecorder p;
  p.clearColor(0, 1, 0, 1);
  p.clearColorBuffer();
  p.doLoop();
  p.whileInt(0, 0, 0);  // intValue[0] reads 0 for ever
  RenderOptions options;
  options.passes = 5;
  options.instructionBudget = 10000;
  RenderResult r;
  // Running out of budget is not a failure of the renderer: the call succeeds and the reason is in
  // r.stop.
  ASSERT_FALSE(renderProgram(*renderer_, &p, options, r));
  EXPECT_EQ(r.stop.stop, PassStop::Budget);
  // The interrupted pass counts, and the four remaining ones are not started.
  EXPECT_EQ(r.passesRun, 1);
  EXPECT_TRUE(near(pixelAt(r.image, 5, 5), {0, 255, 0, 255}));
}

TEST_F(Renderer, ReadsBackWhatAPassLeftOpen) {
  GraRecorder inBegin;
  inBegin.clearColor(1, 0, 0, 1);
  inBegin.clearColorBuffer();
  // OpenGL does not allow glReadPixels between glBegin and glEnd, so the open primitive has to be
  // ended before the image is read.
  inBegin.beginTriangles();
  inBegin.vertex2f(0, 0);
  EXPECT_TRUE(near(probe(inBegin, 5, 5), {255, 0, 0, 255}));

  GraRecorder inList;
  inList.clearColor(0, 0, 1, 1);
  inList.clearColorBuffer();
  inList.newListCompile(1);
  // Here a list is open with an unfinished primitive inside it. The clear came before the list and
  // has been carried out, so the blue must still be readable.
  inList.beginTriangles();
  EXPECT_TRUE(near(probe(inList, 5, 5), {0, 0, 255, 255}));
}

TEST_F(Renderer, TheListsCapsGrowWithTheProgramRendered) {
  // A recorded program counts the words of its blocks: 2,000 bytes each.
  GraRecorder p;
  p.clearColor(0, 0, 1, 1);
  p.clearColorBuffer();
  // Enough vertices to fill several blocks, so the size is tested with more than one.
  for (int k = 0; k < 1000; ++k) p.vertex3f(0, 0, 0);
  EXPECT_EQ(p.programBytes(), std::uint64_t(p.blockCount()) * 2000);
  RenderResult r;
  ASSERT_FALSE(renderProgram(*renderer_, &p, {}, r));
  ASSERT_TRUE(r.player);
  // The caps are a fixed base plus eight times the program's bytes. Blocks count whole, so each
  // one, even if partly filled, adds 16,000.
  EXPECT_EQ(r.player->listGraph().maxBytes(), kMaxListBytes + 8 * p.programBytes());
  EXPECT_EQ(r.player->listGraph().maxWork(), kMaxListCallBytes + 8 * p.programBytes());
}

TEST_F(Renderer, WithoutAProgramTheImageIsBlack) {
  GraRecorder p;
  p.clearColor(1, 1, 1, 1);
  p.clearColorBuffer();
  // Paints the image white first, so that the black below cannot be a picture that was never
  // touched.
  render(p);
  RenderResult r;
  ASSERT_FALSE(renderProgram(*renderer_, nullptr, {}, r));
  EXPECT_FALSE(r.player);
  EXPECT_TRUE(near(pixelAt(r.image, 3, 3), {0, 0, 0, 0}));
}

TEST(RendererCreation, RejectsImpossibleSizes) {
  Failure failure;
  EXPECT_FALSE(HeadlessRenderer::create(0, 10, &failure));
  EXPECT_FALSE(failure.text.empty());
  EXPECT_EQ(failure.kind, FailureKind::NoContext);
  // Clears the first failure, whose text would otherwise satisfy the last check.
  failure = Failure{};
  EXPECT_FALSE(HeadlessRenderer::create(1 << 20, 1 << 20, &failure));
  EXPECT_FALSE(failure.text.empty());
}

}  // namespace
}  // namespace kavelo::test
