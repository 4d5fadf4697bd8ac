/*
 * Converts between PNG data and tightly packed 8-bit pixels. Reading has two stages: the two
 * readers open a file or a memory block with libpng's simplified API, then share one routine that
 * checks the size, picks the output format and decodes. Writing to memory uses the same API, while
 * writing to a file drives libpng's row writer into a ReplacingFile that is committed only after
 * every row is encoded. Failures come back as values, so each early return first frees the libpng
 * state it holds.
 */
#include "png/png_image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/replacing_file.h"

namespace kavelo {
namespace {

Failure malformed(const std::string& text, const std::string& file = {}) {
  return Failure{FailureKind::Malformed, text, file, {}, {}};
}

Failure outOfMemory(const std::string& file = {}) {
  return Failure{FailureKind::NoMemory, "out of memory", file, {}, {}};
}

// Finishes a read begun by one of libpng's begin_read calls.
std::optional<Failure> finishRead(png_image& png, Image& image, const std::string& file) {
  // The header is known here but no pixel memory has been taken, so the check bounds the
  // allocation below: at most 16384 * 16384 * 3 = 805306368 bytes.
  if (png.width < 1 || png.height < 1 || png.width > unsigned(kMaxPngSide) || png.height > unsigned(kMaxPngSide)) {
    png_image_free(&png);
    return malformed("image size " + std::to_string(png.width) + " x " + std::to_string(png.height) +
                         " is outside 1 to " + std::to_string(kMaxPngSide),
                     file);
  }
  bool colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
  // Changing format between begin and finish asks libpng to convert while decoding. Palette, alpha
  // and 16-bit sources all end as 1 or 3 bytes a pixel, which is what channels records.
  png.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  Image result;
  result.width = int(png.width);
  result.height = int(png.height);
  result.channels = colour ? 3 : 1;
  try {
    result.pixels.assign(PNG_IMAGE_SIZE(png), 0);
  } catch (const std::bad_alloc&) {
    // Finishing the read would release the decoder's state, but it has not run yet, so this path
    // must do so.
    png_image_free(&png);
    return outOfMemory(file);
  }
  // Needed because the chosen formats have no alpha: libpng composes transparent pixels onto this
  // colour. The row stride 0 in the call means rows without padding.
  png_color black{0, 0, 0};
  if (!png_image_finish_read(&png, &black, result.pixels.data(), 0, nullptr)) {
    Failure failure = malformed(png.message, file);
    png_image_free(&png);
    return failure;
  }
  // The caller's image is replaced only here, so a failed read leaves it as it was.
  image = std::move(result);
  return std::nullopt;
}

// Makes no libpng call, so a failure from here leaves nothing to free.
std::optional<Failure> prepareWrite(const Image& image, png_image& png) {
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (image.width < 1 || image.height < 1) return malformed("empty image");
  switch (image.channels) {
    case 1: png.format = PNG_FORMAT_GRAY; break;
    case 3: png.format = PNG_FORMAT_RGB; break;
    case 4: png.format = PNG_FORMAT_RGBA; break;
    default: return malformed("unsupported channel count " + std::to_string(image.channels));
  }
  // libpng takes the buffer's length on trust from width, height and channels, so a short vector
  // would be read past its end. The factors are widened before multiplying: 30000 x 30000 x 4 is
  // 3600000000, more than an int holds.
  if (image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.channels))
    return malformed("pixel count does not match the image size");
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  return std::nullopt;
}

// libpng's writer into file, row by row: height rows of width pixels of channels bytes (grey,
// RGB or RGBA; blue-green-red where bgr). libpng reports errors by longjmp, so this frame holds
// nothing that needs a destructor; false, with the reason in message, on an error.
bool encodeRows(ReplacingFile& file, const unsigned char* pixels, png_uint_32 width, png_uint_32 height, int channels,
                bool bgr, char (&message)[128]) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Covers both failed creations, since info stays null when png is null.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(message, sizeof message, "out of memory");
    return false;
  }
  // NOLINTNEXTLINE(cert-err52-cpp): libpng's own way of reporting errors
  if (setjmp(png_jmpbuf(png))) {
    // Reached by a jump out of any libpng call below. png and info are not changed after setjmp,
    // so their values still hold here.
    std::snprintf(message, sizeof message, "cannot encode the PNG image");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, png_size_t size) {
        // The empty function that follows is the flush callback. With null there, libpng would use
        // its default, which treats the io pointer as a FILE*.
        static_cast<ReplacingFile*>(png_get_io_ptr(p))->write(data, size);
      },
      [](png_structp) {});
  const int colourType = channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (bgr) png_set_bgr(png);
  const std::size_t row = std::size_t(width) * std::size_t(channels);
  for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, pixels + row * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Encodes into a new file at path, which appears complete or not at all.
std::optional<Failure> writeRows(const std::string& path, const unsigned char* pixels, int width, int height,
                                 int channels, bool bgr) {
  // Lives in this frame, not in encodeRows, so that a longjmp there cannot skip its destructor.
  ReplacingFile file(path);
  char message[128] = {};
  if (!encodeRows(file, pixels, png_uint_32(width), png_uint_32(height), channels, bgr, message))
    return Failure{std::strcmp(message, "out of memory") == 0 ? FailureKind::NoMemory : FailureKind::Malformed,
                   message,
                   path,
                   {},
                   {}};
  return file.commit();
}

}  // namespace

std::optional<Failure> readPng(const std::string& path, Image& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    Failure failure = malformed(png.message, path);
    png_image_free(&png);
    return failure;
  }
  return finishRead(png, image, path);
}

std::optional<Failure> readPngMemory(const unsigned char* bytes, std::size_t size, Image& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes, size)) {
    Failure failure = malformed(png.message);
    png_image_free(&png);
    return failure;
  }
  return finishRead(png, image, {});
}

// Encodes twice: the first pass only measures, the second writes into a buffer of that size.
std::optional<Failure> encodePng(const Image& image, std::vector<unsigned char>& out) {
  png_image png;
  if (auto failure = prepareWrite(image, png)) return failure;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(png, size, 0, image.pixels.data(), 0, nullptr)) {
    Failure failure = malformed(png.message);
    png_image_free(&png);
    return failure;
  }
  try {
    out.assign(size, 0);
  } catch (const std::bad_alloc&) {
    png_image_free(&png);
    return outOfMemory();
  }
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    Failure failure = malformed(png.message);
    png_image_free(&png);
    out.clear();
    return failure;
  }
  // The second pass set size to the bytes it really wrote.
  out.resize(size);
  return std::nullopt;
}

// The caller must supply width * height * 3 bytes; a bare pointer gives no length to check.
std::optional<Failure> writeBgrPng(const std::string& path, const unsigned char* bgr, int width, int height) {
  if (width < 1 || height < 1) return malformed("empty image", path);
  return writeRows(path, bgr, width, height, 3, true);
}

std::optional<Failure> writePng(const std::string& path, const Image& image) {
  // Filled only for the sake of the checks; the row writer takes its values from image.
  png_image checked;
  if (auto failure = prepareWrite(image, checked)) {
    failure->file = path;
    return failure;
  }
  return writeRows(path, image.pixels.data(), image.width, image.height, image.channels, false);
}

}  // namespace kavelo
