// A read-write-seek stream over a stdio file handle; never open when opening failed.
#pragma once

#include <cstdio>

#include "streams/streams.h"

class StdioFile final : public IReadWriteSeekFile {
 public:
  StdioFile(const char* path, const char* mode);
  ~StdioFile() override;
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  // The handle, for readers that need the platform's file length or buffering.
  std::FILE* handle() const { return file_; }

  nat read(void* destination, nat itemSize, nat itemCount) override;
  bool getByte(bit8* out) override;
  nat write(const void* source, nat itemSize, nat itemCount) override;
  bool putByte(const bit8* byte) override;
  void flush() override;
  bool seekSet(std::int32_t position) override;
  bool seekEnd(std::int32_t offset) override;
  bool seekCur(std::int32_t offset) override;
  void rewind() override;
  std::int32_t tell() override;

 private:
  std::FILE* file_;
};
