// The vertex-array player draws what the player draws call by call and leaves OpenGL in the same
// state: the same pixels and the same current normal, colour and texture coordinate, for runs of
// every shape and for every way a run can be cut short.
#include <GL/gl.h>

#include <functional>
#include <string>
#include <vector>

#include "player/vertex_batching_player.h"
#include "render_fixture.h"

namespace kavelo::test {
namespace {

// The two plays are compared by these fields. The attributes and array flags are read before the
// probe is drawn, the image after it.
struct Outcome {
  Image image;
  float normal[4], color[4], texCoord[4];
  GLboolean vertexArray, normalArray;
};

class VertexBatchingTest : public RenderTest {
 protected:
  // Plays program once into player on a fresh context, then a probe quad without normals, so
  // that the current normal shows in the picture as well.
  template <class Player>
  Outcome play(GraphicInterface& program) {
    const auto failure = renderer_->reset();
    EXPECT_FALSE(failure) << failure->text;
    // The clock stands still at 0, so neither play can differ from the other through time.
    PlaybackClock clock([] { return std::int64_t(0); });
    Player player(clock);
    program.playPass(player);
    // if constexpr keeps this call out of the GlPlayer version, so that class needs no finishPass.
    // It comes before the queries below, which therefore read the state of a finished pass.
    if constexpr (std::is_same_v<Player, VertexBatchingPlayer>) player.finishPass();
    // glGetFloatv writes nothing when it raises an error; the zeros give the arrays a defined
    // value in that case too.
    Outcome o{};
    glGetFloatv(GL_CURRENT_NORMAL, o.normal);
    glGetFloatv(GL_CURRENT_COLOR, o.color);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, o.texCoord);
    o.vertexArray = glIsEnabled(GL_VERTEX_ARRAY);
    o.normalArray = glIsEnabled(GL_NORMAL_ARRAY);
    GraRecorder probe;
    quad(probe, 0.5f, 0.5f, 0.9f, 0.9f);
    probe.playPass(player);
    if constexpr (std::is_same_v<Player, VertexBatchingPlayer>) player.finishPass();
    glFinish();
    o.image = renderer_->readPixels();
    return o;
  }
};

// A lit scene; body adds the primitives.
GraRecorder* scene(std::function<void(GraphicInterface&)> body) {
  // The caller owns the recorder; the test puts it in a unique_ptr.
  auto* p = new GraRecorder;
  p->clearColor(0.1f, 0.1f, 0.1f, 1);
  p->clearColorBuffer();
  p->enableLighting();
  p->enableLight(0);
  // The last coordinate, w = 0, makes the light directional: its direction is the same for all
  // vertices, wherever they lie.
  p->lightPosition(0, 0.3f, 0.5f, 1, 0);
  // With colour material on, the current colour takes part in the lighting; otherwise a wrong
  // colour would not show in a lit picture.
  p->enableColorMaterial();
  body(*p);
  return p;
}

// Small triangles over the lower left, each with its own normal at each corner or once each.
void triangles(GraphicInterface& p, int count, bool perCorner, float shift = 0) {
  for (int k = 0; k < count; ++k) {
    // Triangles step through a grid of 80 by 80 places: k = 500 is column 20, row 6, at x = -0.7,
    // y = -0.84. From k = 6400 on the places repeat, so large counts draw over earlier triangles.
    const float x = -0.9f + 0.01f * float(k % 80), y = -0.9f + 0.01f * float((k / 80) % 80) + shift;
    const float n = 0.2f + 0.6f * float(k % 7) / 7;
    if (!perCorner) p.normal3f(n, 0.3f, 0.8f);
    // Three vertices per count, whatever primitive is open: a count of 40 between beginQuads and
    // end gives 120 vertices, or 30 quads.
    for (int c = 0; c < 3; ++c) {
      if (perCorner) p.normal3f(n, 0.1f * float(c), 0.7f);
      p.vertex3f(x + (c == 1 ? 0.02f : 0), y + (c == 2 ? 0.02f : 0), 0);
    }
  }
}

TEST_F(VertexBatchingTest, DrawsAndLeavesWhatTheCallsOneByOneDo) {
  const std::vector<std::pair<const char*, std::function<void(GraphicInterface&)>>> cases = {
      {"smooth triangles",
       [](GraphicInterface& p) {
         p.beginTriangles();
         triangles(p, 500, true);
         p.end();
       }},
      {"flat triangles beyond one array piece",
       [](GraphicInterface& p) {
         p.beginTriangles();
         triangles(p, 20000, false);
         p.end();
       }},
      {"points, lines and quads",
       [](GraphicInterface& p) {
         p.beginPoints();
         triangles(p, 50, true);
         p.end();
         p.beginLines();
         triangles(p, 50, false, 0.5f);
         p.end();
         p.beginQuads();
         triangles(p, 40, true, 1.0f);
         p.end();
       }},
      {"vertices before the first normal",
       [](GraphicInterface& p) {
         // This normal is set outside the run and must reach the first two vertices; the third
         // takes (1, 0, 0), set inside it.
         p.normal3f(0, 1, 0);
         p.beginTriangles();
         p.vertex3f(-1, -1, 0);
         p.vertex3f(0, -1, 0);
         p.normal3f(1, 0, 0);
         p.vertex3f(0, 0, 0);
         triangles(p, 30, true);
         p.end();
       }},
      {"no normals at all",
       [](GraphicInterface& p) {
         p.normal3f(0, 0.6f, 0.8f);
         p.beginTriangles();
         p.vertex3f(-1, -1, 0);
         p.vertex3f(0, -1, 0);
         p.vertex3f(0, 0, 0);
         p.end();
       }},
      {"a normal after the last vertex",
       [](GraphicInterface& p) {
         p.beginTriangles();
         triangles(p, 10, true);
         // No vertex uses this normal, but it must be the current one afterwards, which the query
         // and the probe quad both show.
         p.normal3f(0, 0, -1);
         p.end();
       }},
      {"colour and texture coordinate inside the run",
       [](GraphicInterface& p) {
         p.beginTriangles();
         triangles(p, 20, true);
         // The red must start after exactly 60 vertices. It and the texture coordinate must also
         // still be current when the run is over.
         p.color3f(1, 0, 0);
         triangles(p, 20, true, 0.3f);
         p.texCoord2f(0.25f, 0.75f);
         triangles(p, 5, false, 0.6f);
         p.end();
       }},
      {"compiled into a list and called",
       [](GraphicInterface& p) {
         p.newListCompile(1);
         p.beginTriangles();
         triangles(p, 300, true);
         p.end();
         p.endList();
         // The list's own normals must replace this one: after the call the current normal is that
         // of the last corner, about (0.63, 0.2, 0.7).
         p.normal3f(0, 1, 0);
         p.callList(1);
       }},
      {"compiled and executed",
       [](GraphicInterface& p) {
         p.newListCompileAndExecute(2);
         p.beginQuads();
         triangles(p, 40, false);
         p.end();
         p.endList();
       }},
      {"a begin inside the run",
       [](GraphicInterface& p) {
         p.beginTriangles();
         triangles(p, 10, true);
         // OpenGL raises an error for a glBegin inside an open one and ignores it. The picture to
         // match is whatever the call-by-call player makes of this.
         p.beginQuads();
         triangles(p, 4, true);
         p.end();
       }},
      {"strips stay call by call",
       [](GraphicInterface& p) {
         p.beginTriangleStrip();
         triangles(p, 30, true);
         p.end();
         p.beginPolygon();
         triangles(p, 2, false);
         p.end();
       }},
      {"a pass that ends inside the run",
       [](GraphicInterface& p) {
         p.beginTriangles();
         // No end follows, so finishPass is called with the primitive still open.
         triangles(p, 30, true);
       }},
      {"a list kept with its fit transform, called, then called again",
       [](GraphicInterface& p) {
         p.newListCompile(1);
         // The list does not restore the matrix, so its transform adds up over the calls: the
         // three draw at scales 4, 16 and 64.
         p.scale(4, 4, 1);
         p.translate(0.75f, 0.7f, 0);
         p.beginTriangles();
         triangles(p, 200, true);
         p.end();
         p.endList();
         p.callList(1);
         p.translate(0.1f, 0.3f, 0);
         p.callList(1);
         p.callList(1);
       }},
      {"one face after another, a quad between, a normal between two faces",
       [](GraphicInterface& p) {
         p.newListCompile(1);
         for (int k = 0; k < 40; ++k) {
           if (k % 7 == 3) {
             p.beginQuads();
             triangles(p, 4, false, 0.4f);
             p.end();
             continue;
           }
           // The helper sets a normal before its first vertex in both modes, so this one lies
           // between two faces and must not reach a vertex.
           if (k % 5 == 0) p.normal3f(0, 0.8f, 0.6f);
           p.beginTriangles();
           triangles(p, 1, k % 2 == 0, 0.01f * float(k));
           p.end();
         }
         p.endList();
         p.callList(1);
       }},
      {"an unfinished triangle before the next begin",
       [](GraphicInterface& p) {
         p.beginTriangles();
         p.vertex3f(-1, -1, 0);
         // OpenGL drops a triangle with two vertices. If the two were joined to the next run, they
         // would shift the grouping of its 15 vertices.
         p.vertex3f(1, -1, 0);
         p.end();
         p.beginTriangles();
         triangles(p, 5, true);
         p.end();
       }},
      {"a list that calls a kept list, a kept list made again",
       [](GraphicInterface& p) {
         p.newListCompile(1);
         p.beginTriangles();
         triangles(p, 50, true);
         p.end();
         p.endList();
         p.newListCompile(2);
         p.translate(0, 0.5f, 0);
         p.callList(1);
         p.endList();
         p.callList(2);
         p.newListCompile(3);
         p.beginTriangles();
         triangles(p, 20, false, 0.2f);
         p.end();
         p.endList();
         // Making list 3 again replaces its content, so the call through register 0 must draw the
         // second set, not the flat triangles recorded first.
         p.newListCompile(3);
         p.beginTriangles();
         triangles(p, 20, true, 0.6f);
         p.end();
         p.endList();
         p.setInt(0, 3);
         p.callListReg(0);
       }},
      {"a kept list that other calls interrupt, and one left open",
       [](GraphicInterface& p) {
         p.newListCompile(1);
         p.beginTriangles();
         triangles(p, 30, true);
         p.end();
         p.color3f(0, 1, 0);
         p.beginTriangles();
         triangles(p, 30, true, 0.3f);
         p.end();
         p.endList();
         p.callList(1);
         p.newListCompile(2);
         p.beginTriangles();
         triangles(p, 30, false, 0.6f);
         p.end();
       }},
      {"an end without a begin",
       [](GraphicInterface& p) {
         p.end();
         p.beginTriangles();
         triangles(p, 3, true);
         p.end();
         p.end();
       }},
  };
  for (const auto& [name, body] : cases) {
    std::unique_ptr<GraRecorder> program(scene(body));
    const Outcome calls = play<GlPlayer>(*program);
    const Outcome arrays = play<VertexBatchingPlayer>(*program);
    // The pixels must be equal byte for byte, without a tolerance, as both images come from the
    // same renderer.
    EXPECT_EQ(arrays.image.pixels, calls.image.pixels) << name;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(arrays.normal[k], calls.normal[k]) << name;
      EXPECT_EQ(arrays.color[k], calls.color[k]) << name;
      EXPECT_EQ(arrays.texCoord[k], calls.texCoord[k]) << name;
    }
    EXPECT_FALSE(arrays.vertexArray) << name;
    EXPECT_FALSE(arrays.normalArray) << name;
  }
}

}  // namespace
}  // namespace kavelo::test
