#include "scenes.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "btpc/btpc_encoder.h"
#include "import/mesh_import.h"

namespace kavelo::test {
namespace {

void quad(GraphicInterface& g, float x0, float y0, float x1, float y1) {
  g.beginQuads();
  g.vertex2f(x0, y0);
  g.vertex2f(x1, y0);
  g.vertex2f(x1, y1);
  g.vertex2f(x0, y1);
  g.end();
}

void texturedQuad(GraphicInterface& g, float x0, float y0, float x1, float y1) {
  g.beginQuads();
  g.texCoord2f(0, 0);
  g.vertex2f(x0, y0);
  g.texCoord2f(1, 0);
  g.vertex2f(x1, y0);
  g.texCoord2f(1, 1);
  g.vertex2f(x1, y1);
  g.texCoord2f(0, 1);
  g.vertex2f(x0, y1);
  g.end();
}

// Primitives, blending, depth, stencil, stipples, culling, polygon modes, lights, materials,
// matrices and quadrics.
void shapes(GraphicInterface& g) {
  g.clearColor(0.1f, 0.2f, 0.3f, 1);
  g.clearColorBuffer();
  g.clearDepthBuffer();
  g.clearStencilBuffer();
  g.enableDepthTest();
  g.depthFuncLess();
  g.matrixModeModelview();
  g.loadIdentity();

  g.pushMatrix();
  g.translate(-0.9f, 0.5f, 0);
  g.rotate(30, 0, 0, 1);
  g.scale(0.4f, 0.4f, 1);
  g.beginTriangles();
  g.color3f(1, 0, 0);
  g.vertex3f(-0.5f, -0.5f, 0);
  g.color3f(0, 1, 0);
  g.vertex3f(0.5f, -0.5f, 0);
  g.color4f(0, 0, 1, 1);
  g.vertex3f(0, 0.5f, 0);
  g.end();
  g.popMatrix();

  g.color3f(0.9f, 0.9f, 0.2f);
  g.beginTriangleStrip();
  g.vertex2f(-0.4f, 0.3f);
  g.vertex2f(-0.4f, 0.7f);
  g.vertex2f(-0.2f, 0.3f);
  g.vertex2f(-0.1f, 0.8f);
  g.end();
  g.color3f(0.2f, 0.9f, 0.9f);
  g.beginTriangleFan();
  g.vertex2f(0.1f, 0.5f);
  for (int k = 0; k <= 6; ++k) g.vertex2f(0.1f + 0.2f * std::cos(k * 0.5f), 0.5f + 0.2f * std::sin(k * 0.5f));
  g.end();
  g.color3f(0.9f, 0.4f, 0.9f);
  g.beginQuadStrip();
  g.vertex2f(0.4f, 0.3f);
  g.vertex2f(0.4f, 0.6f);
  g.vertex2f(0.6f, 0.35f);
  g.vertex2f(0.6f, 0.65f);
  g.vertex2f(0.8f, 0.3f);
  g.vertex2f(0.8f, 0.7f);
  g.end();
  g.color3f(1, 1, 1);
  g.beginPolygon();
  g.vertex2f(0.9f, 0.3f);
  g.vertex2f(1.2f, 0.35f);
  g.vertex2f(1.25f, 0.7f);
  g.vertex2f(1.0f, 0.8f);
  g.vertex2f(0.85f, 0.6f);
  g.end();

  g.beginPoints();
  for (int k = 0; k < 10; ++k) g.vertex2f(-1.2f + 0.05f * k, 0.9f);
  g.end();
  g.enableLineStipple();
  g.lineStipple(2, 0x0F0F);
  g.beginLines();
  g.vertex2f(-1.3f, 0.0f);
  g.vertex2f(1.3f, 0.05f);
  g.end();
  g.disableLineStipple();
  g.beginLineStrip();
  g.vertex2f(-1.3f, -0.1f);
  g.vertex2f(-0.5f, 0.1f);
  g.vertex2f(0.2f, -0.1f);
  g.end();
  g.beginLineLoop();
  g.vertex2f(0.3f, -0.1f);
  g.vertex2f(0.6f, 0.1f);
  g.vertex2f(0.9f, -0.1f);
  g.end();

  g.enableBlend();
  g.blendFunc(4, 5);
  g.color4f(1, 0.5f, 0, 0.5f);
  quad(g, -1.0f, 0.2f, -0.3f, 0.6f);
  g.disableBlend();

  bit8 mask[128];
  for (int k = 0; k < 128; ++k) mask[k] = bit8((k / 4) % 2 ? 0xCC : 0x33);
  g.enablePolygonStipple();
  g.polygonStipple(mask);
  g.color3f(0.6f, 1, 0.6f);
  quad(g, -1.3f, -0.9f, -0.9f, -0.5f);
  g.disablePolygonStipple();

  g.polygonMode(3, 1);
  g.color3f(1, 0.3f, 0.3f);
  quad(g, -0.85f, -0.9f, -0.5f, -0.5f);
  g.polygonMode(3, 2);

  g.enableCullFace();
  g.cullFaceBack();
  g.beginTriangles();  // clockwise: culled
  g.vertex2f(-0.4f, -0.5f);
  g.vertex2f(-0.2f, -0.9f);
  g.vertex2f(-0.45f, -0.9f);
  g.end();
  g.cullFaceFront();
  g.beginTriangles();  // clockwise: drawn
  g.vertex2f(-0.4f, -0.45f);
  g.vertex2f(-0.2f, -0.85f);
  g.vertex2f(-0.45f, -0.85f);
  g.end();
  g.cullFaceFrontAndBack();
  g.disableCullFace();

  g.enableStencilTest();
  g.stencilFuncAlways(1, 255);
  g.stencilOp(0, 0, 2);
  g.color3f(0.3f, 0.3f, 0.3f);
  quad(g, -0.15f, -0.9f, 0.05f, -0.5f);
  g.stencilFuncEqual(1, 255);
  g.stencilOp(0, 0, 0);
  g.disableDepthTest();
  g.color3f(1, 1, 0);
  quad(g, -0.2f, -0.8f, 0.1f, -0.6f);
  g.disableStencilTest();
  g.enableDepthTest();
  g.depthFuncLequal();

  g.enableLighting();
  g.enableLight(0);
  g.lightPosition(0, 1, 1, 2, 0);
  g.lightAmbient(0, 0.1f, 0.1f, 0.1f, 1);
  g.lightDiffuse(0, 0.9f, 0.8f, 0.7f, 1);
  g.lightSpecular(0, 1, 1, 1, 1);
  g.enableLight(1);
  g.lightPosition(1, -0.5f, 0, 1, 1);
  g.lightDiffuse(1, 0.2f, 0.2f, 0.6f, 1);
  g.lightQuadraticAttenuation(1, 0.3f);
  g.materialFrontAmbient(0.2f, 0.2f, 0.2f, 1);
  g.materialFrontDiffuse(0.8f, 0.3f, 0.3f, 1);
  g.materialFrontSpecular(0.9f, 0.9f, 0.9f, 1);
  g.materialFrontShininess(40);
  g.materialFrontEmission(0.05f, 0, 0, 1);
  g.materialBackDiffuse(0.2f, 0.8f, 0.2f, 1);
  g.materialBackAmbient(0.1f, 0.1f, 0.1f, 1);
  g.materialBackSpecular(0, 0, 0, 1);
  g.materialBackShininess(5);
  g.materialBackEmission(0, 0, 0, 1);
  g.enableNormalize();
  g.pushMatrix();
  g.translate(0.5f, -0.55f, 0);
  g.sphere(0.3f, 24, 16);
  g.translate(0.6f, 0.1f, 0);
  g.rotate(-40, 1, 0, 0);
  g.disk(0.05f, 0.22f, 20, 3);
  g.popMatrix();
  g.enableColorMaterial();
  g.color3f(0.2f, 0.4f, 1);
  g.beginTriangles();
  g.normal3f(0, 0, 1);
  g.vertex3f(0.9f, -0.2f, 0.1f);
  g.normal3f(0.3f, 0, 1);
  g.vertex3f(1.2f, -0.2f, 0.1f);
  g.normal3f(0, 0.3f, 1);
  g.vertex3f(1.05f, 0.1f, 0.1f);
  g.end();
  g.disableColorMaterial();
  g.disableNormalize();
  g.disableLight(1);
  g.disableLight(0);
  g.disableLighting();

  g.matrixModeProjection();
  g.pushMatrix();
  g.loadIdentity();
  g.perspective(60, 4.0f / 3.0f, 0.1f, 10);
  g.matrixModeModelview();
  g.pushMatrix();
  g.loadIdentity();
  g.translate(0.8f, 0.8f, -3);
  g.rotate(35, 1, 1, 0);
  g.color3f(0.8f, 0.8f, 0.8f);
  quad(g, -0.3f, -0.3f, 0.3f, 0.3f);
  g.popMatrix();
  g.matrixModeProjection();
  g.popMatrix();
  g.matrixModeModelview();
  g.matrixModeTexture();
  g.loadIdentity();
  g.matrixModeModelview();
}

// Registers: loads, copies, arithmetic, indirection, conversions, functions, the clock, register
// vertices and matrices, viewport and matrix read-back.
void registers(GraphicInterface& g) {
  g.clearColor(0, 0, 0, 1);
  g.clearColorBuffer();
  const float triangle[9] = {-0.9f, -0.8f, 0, -0.3f, -0.8f, 0, -0.6f, -0.2f, 0};
  g.loadFloatArray(0, 9, triangle);
  const float colours[8] = {1, 0.5f, 0.25f, 1, 0.2f, 0.9f, 0.4f, 0.8f};
  g.loadFloatArray(10, 8, colours);
  const std::int32_t ints[5] = {3, 6, 10, 7, -2};
  g.loadIntArray(0, 5, ints);

  g.beginTriangles();
  g.color3fReg(10);
  g.vertex3fReg(0);
  g.color4fReg(14);
  g.vertex3fIndirect(0);  // floatValue[intValue[0] = 3]
  g.normal3fIndirect(1);
  g.vertex3fIndirect(1);  // floatValue[6]
  g.end();
  g.beginLines();
  g.vertex2fReg(0);
  g.vertex2fIndirect(1);
  g.end();

  // Arithmetic on integers, shown as the grey of a quad.
  g.setInt(10, 100);
  g.addInt(10, 28);    // 128
  g.addIntReg(10, 2);  // 138
  g.subInt(10, 10);    // 128
  g.subIntReg(10, 0);  // 125
  g.mulInt(10, 3);     // 375
  g.mulIntReg(10, 4);  // -750
  g.divInt(10, -3);    // 250
  g.divIntReg(10, 2);  // 25
  g.modInt(10, 7);     // 4
  g.modIntReg(10, 0);  // 1
  g.copyInt(11, 10);
  g.loadIntIndirect(12, 11);  // intValue[1] = 6
  g.intToFloat(20, 12);
  g.mulFloat(20, 0.1f);  // 0.6
  g.copyFloat(21, 20);
  g.setFloat(22, 0.25f);
  g.color3fReg(20);
  quad(g, 0.1f, -0.9f, 0.4f, -0.6f);

  // Float arithmetic in every addressing form.
  g.setInt(13, 30);
  g.setInt(14, 31);
  g.setFloat(30, 0.5f);
  g.setFloat(31, 2);
  g.addFloat(30, 0.25f);               // 0.75
  g.addFloatReg(30, 22);               // 1.0
  g.addFloatRegIndirect(30, 13);       // 2.0
  g.addFloatIndirect(13, -0.5f);       // 1.5
  g.addFloatIndirectReg(13, 22);       // 1.75
  g.addFloatIndirectIndirect(13, 14);  // 3.75
  g.subFloat(30, 0.75f);               // 3
  g.subFloatReg(30, 22);               // 2.75
  g.subFloatRegIndirect(30, 14);       // 0.75
  g.subFloatIndirect(13, 0.25f);       // 0.5
  g.subFloatIndirectReg(13, 22);       // 0.25
  g.subFloatIndirectIndirect(14, 13);  // floatValue[31] = 1.75
  g.mulFloat(30, 4);                   // 1
  g.mulFloatReg(30, 31);               // 1.75
  g.mulFloatRegIndirect(30, 14);       // 3.0625
  g.mulFloatIndirect(13, 0.5f);
  g.mulFloatIndirectReg(13, 22);
  g.mulFloatIndirectIndirect(13, 14);
  g.divFloat(30, 0.5f);
  g.divFloatReg(30, 31);
  g.divFloatRegIndirect(30, 14);
  g.divFloatIndirect(13, 2);
  g.divFloatIndirectReg(13, 22);
  g.divFloatIndirectIndirect(13, 14);
  g.storeFloatIndirect(13, 0.6f);
  g.storeFloatIndirectReg(14, 22);
  g.setInt(15, 32);
  g.storeFloatIndirectIndirect(15, 13);  // floatValue[32] = floatValue[intValue[13]]
  g.loadFloatIndirect(33, 14);
  g.color3fReg(30);
  quad(g, 0.5f, -0.9f, 0.8f, -0.6f);

  // Functions, and a rotation read from the clock.
  g.setFloat(40, -0.5f);
  g.absFloat(40);
  g.setFloat(41, 1);
  g.setFloat(42, 1);
  g.atan2Float(41, 42);
  g.setFloat(43, 0.7f);
  g.sinFloat(43);
  g.setFloat(44, 0.7f);
  g.cosFloat(44);
  g.setFloat(45, 0.49f);
  g.sqrtFloat(45);
  g.floatToInt(16, 45);
  g.clockToInt(17);
  g.intToFloat(50, 17);
  g.mulFloat(50, 0.036f);  // degrees: a tenth of a turn per second
  g.setFloat(51, 0);
  g.setFloat(52, 0);
  g.setFloat(53, 1);
  g.setFloat(54, 0.5f);
  g.setFloat(55, 0.4f);
  g.setFloat(56, 0);
  g.setFloat(57, 0.3f);
  g.setFloat(58, 0.3f);
  g.setFloat(59, 1);
  g.pushMatrix();
  g.translateReg(54);
  g.rotateReg(50);
  g.scaleReg(57);
  g.color3fReg(40);
  quad(g, -0.5f, -0.5f, 0.5f, 0.5f);
  g.popMatrix();

  // The viewport in registers.
  g.getViewportIntReg(20);
  g.intToFloat(60, 22);  // width
  g.divFloat(60, 1600);  // 0.5 at 800 wide
  g.getViewportFloatReg(61);
  g.color3fReg(60);
  quad(g, -1.3f, 0.6f, -1.0f, 0.9f);

  // Matrices from registers, and one read back and multiplied on again.
  g.matrixModeProjection();
  g.pushMatrix();
  g.loadIdentity();
  const float frustum[6] = {-0.1f, 0.1f, -0.075f, 0.075f, 0.1f, 10};
  g.loadFloatArray(70, 6, frustum);
  g.frustumReg(70);
  g.matrixModeModelview();
  g.pushMatrix();
  g.loadIdentity();
  const float look[9] = {0.5f, 0.5f, 3, 0, 0, 0, 0, 1, 0};
  g.loadFloatArray(80, 9, look);
  g.lookAtReg(80);
  g.color3f(0.4f, 0.7f, 1);
  quad(g, -1.5f, 0.2f, -0.7f, 0.9f);
  g.popMatrix();
  g.matrixModeProjection();
  g.loadIdentity();
  const float perspective[4] = {50, 4.0f / 3.0f, 0.5f, 20};
  g.loadFloatArray(90, 4, perspective);
  g.perspectiveReg(90);
  g.matrixModeModelview();
  g.pushMatrix();
  g.loadIdentity();
  const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.2f, 0.9f, -4, 1};
  g.loadFloatArray(100, 16, shift);
  g.multMatrixReg(100);
  g.getModelviewMatrixReg(120);
  g.getProjectionMatrixReg(140);
  g.loadIdentity();
  g.multMatrixReg(120);  // the same matrix again, read back
  g.rotate(20, 0, 0, 1);
  g.color3f(1, 0.8f, 0.3f);
  quad(g, -0.4f, -0.4f, 0.4f, 0.4f);
  g.popMatrix();
  g.matrixModeProjection();
  g.popMatrix();
  g.matrixModeModelview();
  g.setTimer(40);
}

// Conditional blocks, loops, resume labels, yields and resetStart, over several passes. A pass
// from the start clears, counts itself in intValue[0] and draws up to the yield; the pass after
// a yield adds an orange quad and starts over from the beginning while the count is below 3.
void control(GraphicInterface& g) {
  // The player's register files grow only on writes that set a register; the first such write
  // makes intValue[0] exist (at 0) before it is counted up.
  g.setInt(15, 0);
  g.clearColor(0.05f, 0.05f, 0.1f, 1);
  g.clearColorBuffer();
  g.label(nullptr);
  g.addInt(0, 1);
  g.intToFloat(1, 0);

  // A row of quads, as many as counted passes, with a do-while.
  g.setInt(1, 0);
  g.setFloat(2, -1.2f);
  g.doLoop();
  g.setFloat(3, 0.15f);
  g.ifInt(1, 0, 2);  // the third quad is red, the others green
  g.color3f(1, 0, 0);
  g.elseBranch();
  g.color3f(0, 1, 0);
  g.endIf();
  g.pushMatrix();
  g.translateReg(2);  // x from floatValue[2], y = 0.15, z = floatValue[4] = 0
  g.beginQuads();
  g.vertex2f(0, 0);
  g.vertex2f(0.15f, 0);
  g.vertex2f(0.15f, 0.15f);
  g.vertex2f(0, 0.15f);
  g.end();
  g.popMatrix();
  g.addFloat(2, 0.2f);
  g.addInt(1, 1);
  g.whileIntReg(1, 2, 0);  // while intValue[1] < intValue[0]

  // Nested conditions on integers and floats.
  g.setInt(2, 4);
  g.setInt(3, 9);
  g.ifIntReg(2, 2, 3);    // 4 < 9
  g.ifFloat(1, 5, 2.0f);  // count >= 2
  g.color3f(0, 0.5f, 1);
  g.elseBranch();
  g.color3f(1, 1, 0);
  g.endIf();
  g.elseBranch();
  g.color3f(1, 0, 1);
  g.endIf();
  quad(g, -1.2f, -0.5f, -0.8f, -0.1f);
  g.setFloat(5, 1);
  g.ifFloatReg(1, 1, 5);  // count != 1
  g.color3f(1, 1, 1);
  quad(g, -0.7f, -0.5f, -0.3f, -0.1f);
  g.endIf();

  // A counted loop with whileInt.
  g.setInt(4, 0);
  g.color3f(0.5f, 0.5f, 0.5f);
  g.doLoop();
  g.intToFloat(6, 4);
  g.mulFloat(6, 0.1f);
  g.setFloat(7, -0.8f);
  g.setFloat(8, 0);
  g.pushMatrix();
  g.translateReg(6);
  g.beginTriangles();
  g.vertex2f(0, 0);
  g.vertex2f(0.08f, 0);
  g.vertex2f(0.04f, 0.1f);
  g.end();
  g.popMatrix();
  g.addInt(4, 1);
  g.whileInt(4, 2, 7);

  g.setTimer(20);
  g.yieldAt(nullptr);
  g.color3f(1, 0.5f, 0);
  g.pushMatrix();
  g.setFloat(9, 0.3f);
  g.mulFloatReg(9, 1);
  g.setFloat(10, 0.5f);
  g.setFloat(11, 0);
  g.translateReg(9);
  quad(g, 0, 0, 0.2f, 0.2f);
  g.popMatrix();
  g.ifInt(0, 2, 3);
  g.resetStart();
  g.endIf();
}

// Display lists: compiled, compiled and executed, called by number and from a register.
void lists(GraphicInterface& g) {
  g.clearColor(0.2f, 0.2f, 0.2f, 1);
  g.clearColorBuffer();
  g.newListCompile(1);
  g.beginTriangles();
  g.color3f(1, 0.2f, 0.2f);
  g.vertex2f(-0.1f, -0.1f);
  g.color3f(0.2f, 1, 0.2f);
  g.vertex2f(0.1f, -0.1f);
  g.color3f(0.2f, 0.2f, 1);
  g.vertex2f(0, 0.1f);
  g.end();
  g.endList();
  g.newListCompileAndExecute(2);
  g.color3f(1, 1, 1);
  quad(g, -1.2f, 0.6f, -0.9f, 0.9f);
  g.endList();
  for (int k = 0; k < 5; ++k) {
    g.pushMatrix();
    g.translate(-1 + 0.45f * k, 0, 0);
    g.rotate(20.0f * k, 0, 0, 1);
    g.scale(1 + 0.5f * k, 1 + 0.5f * k, 1);
    g.callList(1);
    g.popMatrix();
  }
  g.setInt(0, 2);
  g.pushMatrix();
  g.translate(1.5f, -1.2f, 0);
  g.callListReg(0);
  g.popMatrix();
}

// Raw textures (a width whose rows are not a multiple of four bytes among them), a btpc texture,
// and a textured sphere with generated coordinates.
void textures(GraphicInterface& g) {
  g.clearColor(0, 0, 0, 1);
  g.clearColorBuffer();
  g.genTexturesReg(3, 0);

  std::vector<bit8> checker(8 * 8 * 3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      bit8* p = &checker[std::size_t(y * 8 + x) * 3];
      const bool on = (x + y) % 2 == 0;
      p[0] = on ? 255 : 40;  // blue
      p[1] = on ? 200 : 40;  // green
      p[2] = bit8(x * 30);   // red
    }
  g.bindTextureReg(0);
  g.texMinFilterLinearMipmapNearest();
  g.texWrapSRepeat();
  g.texWrapTRepeat();
  g.buildMipmaps(8, 8, checker.data());

  std::vector<bit8> odd(3 * 5 * 3);
  for (std::size_t k = 0; k < odd.size(); ++k) odd[k] = bit8(k * 17);
  g.bindTextureReg(1);
  g.texMinFilterLinearMipmapNearest();
  g.buildMipmaps(3, 5, odd.data());

  std::vector<unsigned char> image(16 * 16 * 3), stream;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      unsigned char* p = &image[std::size_t(y * 16 + x) * 3];
      p[0] = (unsigned char)(x * 16);
      p[1] = (unsigned char)(y * 16);
      p[2] = (unsigned char)((x ^ y) * 16);
    }
  kavelo::BtpcEncodeOptions options;
  options.levels = 2;
  if (kavelo::encodeBtpc(image.data(), 16, 16, 3, options, stream, nullptr)) stream.clear();
  g.bindTextureReg(2);
  g.texMinFilterLinearMipmapNearest();
  g.buildMipmapsBtpc(std::int32_t(stream.size()), stream.data());

  g.enableTexture2D();
  g.color3f(1, 1, 1);
  g.bindTextureReg(0);
  texturedQuad(g, -1.3f, 0.1f, -0.5f, 0.9f);
  g.bindTextureReg(1);
  texturedQuad(g, -0.4f, 0.1f, 0.4f, 0.9f);
  g.bindTextureReg(2);
  texturedQuad(g, 0.5f, 0.1f, 1.3f, 0.9f);

  g.bindTextureReg(0);
  g.quadricTexture(true);
  g.pushMatrix();
  g.translate(-0.6f, -0.5f, 0);
  g.rotate(60, 1, 0.5f, 0);
  g.sphere(0.35f, 20, 14);
  g.popMatrix();
  g.enableTextureGenS();
  g.enableTextureGenT();
  g.bindTextureReg(2);
  quad(g, 0.2f, -0.9f, 0.9f, -0.2f);
  g.disableTextureGenS();
  g.disableTextureGenT();
  g.disableTexture2D();
}

// Vertex data in every arrangement that the compact export turns into loops, between the
// instructions that stay statements: runs inside one primitive, runs across consecutive
// primitives of one kind and into a primitive of another, single calls, calls that read
// registers in the middle of a run, layouts that repeat and layouts that do not, and resume
// labels and a yield between runs.
void mixed(GraphicInterface& g) {
  g.clearColor(0, 0, 0, 1);
  g.clearColorBuffer();
  g.setFloat(0, 0.9f);
  g.setFloat(1, 0.2f);
  g.setFloat(2, 0.7f);
  g.setFloat(3, 0.6f);
  g.setFloat(4, -0.6f);
  g.setInt(15, 0);  // makes intValue[0] exist, at 0, before the first count
  g.label(nullptr);
  g.addInt(0, 1);
  // Coloured triangles, one primitive each: one layout repeated over many primitives.
  for (int k = 0; k < 12; ++k) {
    const float x = -1.25f + 0.2f * float(k);
    g.beginTriangles();
    g.color3f(0.1f * float(k % 10), 1 - 0.08f * float(k), 0.5f);
    g.vertex2f(x, 0.7f);
    g.vertex2f(x + 0.18f, 0.7f);
    g.color4f(1, 1, 1, 1);
    g.vertex2f(x + 0.09f, 0.9f);
    g.end();
  }
  // A quad strip whose corners read registers in the middle of literal corners.
  g.color3f(0.8f, 0.2f, 0.2f);
  g.beginQuadStrip();
  g.vertex2f(-1.2f, 0.3f);
  g.vertex2f(-1.2f, 0.6f);
  g.color3fReg(0);
  g.vertex2fReg(3);
  g.vertex2f(-0.9f, 0.6f);
  g.vertex2f(-0.7f, 0.3f);
  g.vertex2f(-0.7f, 0.55f);
  g.end();
  // A fan whose colours change at no fixed interval: a run without a repeating layout.
  g.beginTriangleFan();
  g.color3f(1, 1, 0);
  g.vertex2f(0.2f, 0.45f);
  for (int k = 0; k <= 40; ++k) {
    if (k == 0 || k == 1 || k == 3 || k == 6 || k == 10 || k == 15 || k == 21 || k == 28 || k == 36)
      g.color3f(0.02f * float(k), 0.3f, 1 - 0.02f * float(k));
    const float a = 0.15f * float(k);
    g.vertex2f(0.2f + 0.25f * std::cos(a), 0.45f + 0.2f * std::sin(a));
  }
  g.end();
  g.setFloat(5, 0);
  // Lines that repeat one layout for a long time, then change it at the end.
  g.beginLines();
  for (int k = 0; k < 70; ++k) {
    g.color3f(0.5f, 0.01f * float(k), 1);
    g.vertex2f(0.6f + 0.01f * float(k), 0.2f);
    g.vertex2f(0.65f + 0.01f * float(k), 0.6f);
  }
  g.color4f(1, 0, 0, 1);
  g.vertex2f(0.6f, 0.65f);
  g.vertex2f(1.3f, 0.65f);
  g.end();
  g.setTimer(30);
  g.yieldAt(nullptr);
  // After the yield: textured-coordinate and normal runs under lighting, a single call, and
  // quads that continue into a polygon.
  g.enableLighting();
  g.enableLight(0);
  g.lightPosition(0, 0, 0, 1, 0);
  g.lightDiffuse(0, 1, 1, 1, 1);
  g.enableColorMaterial();
  g.color3f(0.3f, 0.9f, 0.4f);
  g.beginQuads();
  for (int k = 0; k < 6; ++k) {
    const float x = -1.2f + 0.35f * float(k);
    g.normal3f(0, 0.3f * float(k - 3), 1);
    g.texCoord2f(0, 0);
    g.vertex3f(x, -0.4f, 0);
    g.texCoord2f(1, 0);
    g.vertex3f(x + 0.3f, -0.4f, 0);
    g.texCoord2f(1, 1);
    g.vertex3f(x + 0.3f, -0.1f, 0);
    g.texCoord2f(0, 1);
    g.vertex3f(x, -0.1f, 0);
  }
  g.end();
  g.beginPolygon();
  g.normal3f(0, 0, 1);
  g.vertex3fReg(2);
  g.vertex3f(-0.3f, -0.9f, 0);
  g.vertex3f(0.1f, -0.8f, 0);
  g.vertex3f(0.0f, -0.5f, 0);
  g.end();
  g.disableColorMaterial();
  g.disableLighting();
  g.ifInt(0, 4, 1);  // from the second pass from the start on, a white square in the corner
  g.color3f(1, 1, 1);
  quad(g, 1.0f, -0.9f, 1.2f, -0.7f);
  g.endIf();
  g.ifInt(0, 2, 2);
  g.resetStart();
  g.endIf();
}

// Imported meshes: a small bumpy sphere written as a binary STL or an OBJ with normals, read by
// the importers as the viewer reads such files.
struct MeshCorner {
  float x, y, z, nx, ny, nz;
};
std::vector<MeshCorner> bumpySphere() {
  std::vector<MeshCorner> corners;
  const int rows = 8, columns = 14;
  auto corner = [&](int r, int c) {
    const float theta = 3.14159265f * float(r) / float(rows), phi = 6.2831853f * float(c) / float(columns);
    const float x = std::sin(theta) * std::cos(phi), y = std::sin(theta) * std::sin(phi), z = std::cos(theta);
    const float bump = 1 + 0.1f * std::sin(3 * phi) * std::sin(2 * theta);
    corners.push_back({x * bump, y * bump, z * bump, x, y, z});
  };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      corner(r, c), corner(r + 1, c), corner(r + 1, c + 1);
      corner(r, c), corner(r + 1, c + 1), corner(r, c + 1);
    }
  return corners;
}

std::string scratchMesh(const char* extension) {
  static int count = 0;
  return (std::filesystem::temp_directory_path() /
          ("kavelo_scene_mesh_" + std::to_string(::getpid()) + "_" + std::to_string(++count) + extension))
      .string();
}

void playImport(GraphicInterface& g, const ImportResult& imported, const std::string& path) {
  std::filesystem::remove(path);
  if (!imported.ok()) {
    std::fprintf(stderr, "the test mesh did not import: %s\n", imported.failure->message().c_str());
    std::abort();
  }
  imported.program->play(g);
}

void stlMesh(GraphicInterface& g, bool flat) {
  const std::vector<MeshCorner> corners = bumpySphere();
  const std::string path = scratchMesh(".stl");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  char header[80] = "a bumpy sphere";
  std::fwrite(header, 1, 80, f);
  const std::uint32_t facets = std::uint32_t(corners.size() / 3);
  std::fwrite(&facets, 4, 1, f);
  for (std::size_t k = 0; k < corners.size(); k += 3) {
    const MeshCorner &a = corners[k], &b = corners[k + 1], &c = corners[k + 2];
    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const float facet[12] = {
        uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx, a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    const std::uint16_t attributes = 0;
    std::fwrite(facet, 4, 12, f);
    std::fwrite(&attributes, 2, 1, f);
  }
  std::fclose(f);
  playImport(g, importStl(path, flat), path);
}
void stlSmooth(GraphicInterface& g) { stlMesh(g, false); }
void stlFlat(GraphicInterface& g) { stlMesh(g, true); }

void objNormals(GraphicInterface& g) {
  const std::vector<MeshCorner> corners = bumpySphere();
  const std::string path = scratchMesh(".obj");
  std::FILE* f = std::fopen(path.c_str(), "w");
  for (const MeshCorner& c : corners)
    std::fprintf(f, "v %.9g %.9g %.9g\nvn %.9g %.9g %.9g\n", c.x, c.y, c.z, c.nx, c.ny, c.nz);
  for (std::size_t k = 0; k < corners.size(); k += 6) {
    // Two triangles, and every second pair as one quad, as OBJ files mix them.
    const std::size_t a = k + 1;
    if ((k / 6) % 2)
      std::fprintf(f, "f %zu//%zu %zu//%zu %zu//%zu %zu//%zu\n", a, a, a + 1, a + 1, a + 2, a + 2, a + 5, a + 5);
    else
      std::fprintf(f, "f %zu//%zu %zu//%zu %zu//%zu\nf %zu//%zu %zu//%zu %zu//%zu\n", a, a, a + 1, a + 1, a + 2, a + 2,
                   a + 3, a + 3, a + 4, a + 4, a + 5, a + 5);
  }
  std::fclose(f);
  playImport(g, importObj(path), path);
}

// A real-world mesh from the fixtures: triangles, quads and 16-gons with normals.
void objRabbit(GraphicInterface& g) {
  const std::string path = std::string(KAVELO_TEST_MESHES) + "/obj-polygons-rabbit.obj";
  const ImportResult imported = importObj(path);
  if (!imported.ok()) {
    std::fprintf(stderr, "the fixture did not import: %s\n", imported.failure->message().c_str());
    std::abort();
  }
  imported.program->play(g);
}

}  // namespace

const Scene kScenes[] = {
    {"shapes", shapes},          {"registers", registers},  {"control", control},      {"lists", lists},
    {"textures", textures},      {"mixed", mixed},          {"stl_smooth", stlSmooth}, {"stl_flat", stlFlat},
    {"obj_normals", objNormals}, {"obj_rabbit", objRabbit},
};
const int kSceneCount = int(sizeof kScenes / sizeof kScenes[0]);

const Scene* findScene(const std::string& name) {
  for (const Scene& s : kScenes)
    if (name == s.name) return &s;
  return nullptr;
}

}  // namespace kavelo::test
