// Byte-stream interfaces shared by the readers, the btpc decoder and the exporter.
// Item sizes, counts and results are 32-bit unsigned; positions and offsets 32-bit signed.
#pragma once

#include <cstdint>

#include "core/arrays.h"

class IReadFile {
 public:
  // Number of whole items read (0 on failure or at end).
  virtual nat read(void* destination, nat itemSize, nat itemCount) = 0;
  // True and the next byte in *out; false at end or on failure, *out unchanged.
  virtual bool getByte(bit8* out) = 0;
  virtual ~IReadFile() = default;
};

class IWriteFile {
 public:
  virtual nat write(const void* source, nat itemSize, nat itemCount) = 0;
  virtual bool putByte(const bit8* byte) = 0;
  virtual void flush() = 0;
  virtual ~IWriteFile() = default;
};

class ISeekFile {
 public:
  virtual bool seekSet(std::int32_t position) = 0;
  virtual bool seekEnd(std::int32_t offset) = 0;
  virtual bool seekCur(std::int32_t offset) = 0;
  virtual void rewind() = 0;
  virtual std::int32_t tell() = 0;
  virtual ~ISeekFile() = default;
};

class IReadSeekFile : public IReadFile, public virtual ISeekFile {};
class IWriteSeekFile : public IWriteFile, public virtual ISeekFile {};
class IReadWriteSeekFile : public IReadSeekFile, public IWriteSeekFile {};
