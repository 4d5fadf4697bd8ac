// Compressed textures: a btpc stream in the program is decoded and uploaded exactly as the raw
// pixels would be; a stream the decoder rejects uploads nothing and play goes on.
#include <GL/gl.h>

#include <vector>

#include "btpc/btpc_encoder.h"
#include "render_fixture.h"
#include "tests/support/saved.h"

using kavelo::test::succeeded;

namespace kavelo::test {
namespace {

class TextureUpload : public RenderTest {
 protected:
  // A program that binds a new texture, uploads the stream and then sets intValue[7].
  static void upload(GraRecorder& p, const std::vector<unsigned char>& stream) {
    p.genTexturesReg(1, 0);
    p.bindTextureReg(0);
    p.buildMipmapsBtpc(std::int32_t(stream.size()), stream.data());
    p.setInt(7, 1);
  }
  // Level 0 of the bound texture as blue-green-red bytes, tightly packed.
  static std::vector<unsigned char> level0(GLint& width, GLint& height) {
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<unsigned char> bytes(std::size_t(width) * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!bytes.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR_EXT, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
  }
  static std::vector<unsigned char> encode(const std::vector<unsigned char>& pixels, int cols, int rows, int planes) {
    std::vector<unsigned char> stream;
    BtpcEncodeOptions options;
    options.levels = 3;
    EXPECT_TRUE(succeeded(encodeBtpc(pixels.data(), cols, rows, planes, options, stream, nullptr)));
    return stream;
  }
};

TEST_F(TextureUpload, ColourStreamUploadsItsPixelsAsBlueGreenRed) {
  const int cols = 64, rows = 32;
  std::vector<unsigned char> pixels(cols * rows * 3);
  for (int k = 0; k < cols * rows; ++k) {
    pixels[3 * k] = (unsigned char)(k % cols * 4);
    pixels[3 * k + 1] = (unsigned char)(k / cols * 8);
    pixels[3 * k + 2] = (unsigned char)((k * 7) & 0xFF);
  }
  GraRecorder p;
  upload(p, encode(pixels, cols, rows, 3));
  RenderResult r = render(p);
  EXPECT_EQ(r.player->intValue().read(7), 1);
  GLint width = 0, height = 0;
  const std::vector<unsigned char> texels = level0(width, height);
  EXPECT_EQ(width, cols);
  EXPECT_EQ(height, rows);
  EXPECT_EQ(texels, pixels);  // the decoded rows, in order, as buildMipmaps uploads them

  // The same bytes through buildMipmaps give the same texture.
  GraRecorder raw;
  raw.genTexturesReg(1, 0);
  raw.bindTextureReg(0);
  raw.buildMipmaps(cols, rows, pixels.data());
  render(raw);
  EXPECT_EQ(level0(width, height), texels);
}

TEST_F(TextureUpload, GreyStreamIsWidenedToThreeBytesPerPixel) {
  const std::vector<unsigned char> grey = {10, 200, 90, 255};  // 2 × 2: rows of 6 bytes once widened
  GraRecorder p;
  upload(p, encode(grey, 2, 2, 1));
  render(p);
  GLint width = 0, height = 0;
  const std::vector<unsigned char> texels = level0(width, height);
  ASSERT_EQ(width, 2);
  ASSERT_EQ(height, 2);
  const std::vector<unsigned char> expected = {10, 10, 10, 200, 200, 200, 90, 90, 90, 255, 255, 255};
  EXPECT_EQ(texels, expected);
}

TEST_F(TextureUpload, RejectedStreamUploadsNothingAndPlayGoesOn) {
  const std::vector<std::vector<unsigned char>> streams = {
      {}, {'b', 't', 'p', 'c'}, {'n', 'o', 't', ' ', 'b', 't', 'p', 'c', ' ', 'a', 't', ' ', 'a', 'l', 'l'}};
  for (const auto& stream : streams) {
    GraRecorder p;
    upload(p, stream);
    RenderResult r = render(p);
    EXPECT_EQ(r.player->intValue().read(7), 1);
    GLint width = -1, height = -1;
    level0(width, height);
    EXPECT_EQ(width, 0);
  }
}

}  // namespace
}  // namespace kavelo::test
