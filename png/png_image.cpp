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

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Finishes a read begun by one of libpng's begin_read calls.
bool finishRead(png_image& png, Image& image, std::string* error) {
  if (png.width < 1 || png.height < 1 || png.width > unsigned(kMaxPngSide) || png.height > unsigned(kMaxPngSide)) {
    png_image_free(&png);
    setError(error, "image size " + std::to_string(png.width) + " x " + std::to_string(png.height) +
                        " is outside 1 to " + std::to_string(kMaxPngSide));
    return false;
  }
  bool colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
  png.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  Image result;
  result.width = int(png.width);
  result.height = int(png.height);
  result.channels = colour ? 3 : 1;
  try {
    result.pixels.assign(PNG_IMAGE_SIZE(png), 0);
  } catch (const std::bad_alloc&) {
    png_image_free(&png);
    setError(error, "out of memory");
    return false;
  }
  png_color black{0, 0, 0};
  if (!png_image_finish_read(&png, &black, result.pixels.data(), 0, nullptr)) {
    setError(error, png.message);
    png_image_free(&png);
    return false;
  }
  image = std::move(result);
  return true;
}

bool prepareWrite(const Image& image, png_image& png, std::string* error) {
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (image.width < 1 || image.height < 1) {
    setError(error, "empty image");
    return false;
  }
  switch (image.channels) {
    case 1: png.format = PNG_FORMAT_GRAY; break;
    case 3: png.format = PNG_FORMAT_RGB; break;
    case 4: png.format = PNG_FORMAT_RGBA; break;
    default: setError(error, "unsupported channel count " + std::to_string(image.channels)); return false;
  }
  if (image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.channels)) {
    setError(error, "pixel count does not match the image size");
    return false;
  }
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  return true;
}

// libpng's writer into file, row by row from bgr. libpng reports errors by longjmp, so this frame
// holds nothing that needs a destructor; false, with the reason in message, on an error.
bool encodeBgrRows(ReplacingFile& file, const unsigned char* bgr, png_uint_32 width, png_uint_32 height,
                   char (&message)[128]) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(message, sizeof message, "out of memory");
    return false;
  }
  // NOLINTNEXTLINE(cert-err52-cpp): libpng's own way of reporting errors
  if (setjmp(png_jmpbuf(png))) {
    std::snprintf(message, sizeof message, "cannot encode the PNG image");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<ReplacingFile*>(png_get_io_ptr(p))->write(data, size);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  const std::size_t row = std::size_t(width) * 3;
  for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, bgr + row * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool readPng(const std::string& path, Image& image, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    setError(error, png.message);
    png_image_free(&png);
    return false;
  }
  return finishRead(png, image, error);
}

bool readPngMemory(const unsigned char* bytes, std::size_t size, Image& image, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes, size)) {
    setError(error, png.message);
    png_image_free(&png);
    return false;
  }
  return finishRead(png, image, error);
}

bool encodePng(const Image& image, std::vector<unsigned char>& out, std::string* error) {
  png_image png;
  if (!prepareWrite(image, png, error)) return false;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(png, size, 0, image.pixels.data(), 0, nullptr)) {
    setError(error, png.message);
    png_image_free(&png);
    return false;
  }
  try {
    out.assign(size, 0);
  } catch (const std::bad_alloc&) {
    png_image_free(&png);
    setError(error, "out of memory");
    return false;
  }
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    setError(error, png.message);
    png_image_free(&png);
    out.clear();
    return false;
  }
  out.resize(size);
  return true;
}

bool writeBgrPng(const std::string& path, const unsigned char* bgr, int width, int height, std::string* error) {
  if (width < 1 || height < 1) {
    setError(error, "empty image");
    return false;
  }
  ReplacingFile file(path);
  char message[128] = {};
  if (!encodeBgrRows(file, bgr, png_uint_32(width), png_uint_32(height), message)) {
    setError(error, message);
    return false;
  }
  if (const auto failure = file.commit()) {
    setError(error, failure->text);
    return false;
  }
  return true;
}

bool writePng(const std::string& path, const Image& image, std::string* error) {
  std::vector<unsigned char> bytes;
  if (!encodePng(image, bytes, error)) return false;
  ReplacingFile file(path);
  file.write(bytes.data(), bytes.size());
  if (const auto failure = file.commit()) {
    setError(error, failure->text);
    return false;
  }
  return true;
}

}  // namespace kavelo
