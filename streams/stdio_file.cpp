/*
 * Passes each stream call on to the C handle opened in the constructor; with no handle, calls do
 * nothing and answer 0, false or -1.
 */
#include "streams/stdio_file.h"

StdioFile::StdioFile(const char* path, const char* mode) : file_(std::fopen(path, mode)) {}

StdioFile::~StdioFile() {
  // fclose must not be given a null handle.
  if (file_) std::fclose(file_);
}

nat StdioFile::read(void* destination, nat itemSize, nat itemCount) {
  if (!file_ || !destination || itemSize == 0) return 0;
  // fread counts whole items only, yet a partial last item still moves the file position.
  return nat(std::fread(destination, itemSize, itemCount, file_));
}

bool StdioFile::getByte(bit8* out) {
  if (!file_ || !out) return false;
  int c = std::fgetc(file_);
  // fgetc gives bytes as 0 to 255 and EOF as a negative int, so 0xFF is not taken for the end.
  if (c < 0) return false;
  *out = bit8(c);
  return true;
}

nat StdioFile::write(const void* source, nat itemSize, nat itemCount) {
  if (!file_ || !source || itemSize == 0) return 0;
  return nat(std::fwrite(source, itemSize, itemCount, file_));
}

bool StdioFile::putByte(const bit8* byte) {
  if (!file_ || !byte) return false;
  return std::fputc(*byte, file_) != EOF;
}

void StdioFile::flush() {
  if (file_) std::fflush(file_);
}

bool StdioFile::seekSet(std::int32_t position) { return file_ && std::fseek(file_, position, SEEK_SET) == 0; }

bool StdioFile::seekEnd(std::int32_t offset) { return file_ && std::fseek(file_, offset, SEEK_END) == 0; }

bool StdioFile::seekCur(std::int32_t offset) { return file_ && std::fseek(file_, offset, SEEK_CUR) == 0; }

void StdioFile::rewind() {
  if (file_) std::rewind(file_);
}

std::int32_t StdioFile::tell() {
  if (!file_) return -1;
  long p = std::ftell(file_);
  // Positions of this interface are 32-bit; a larger one cannot be told.
  return (p < 0 || p > 0x7FFFFFFFL) ? -1 : std::int32_t(p);
}
