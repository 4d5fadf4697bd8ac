/*
 * Copies whole items out of the memory block and moves the position past them.
 */
#include "streams/pseudo_read_seek_file.h"

#include <algorithm>
#include <cstring>

nat PseudoReadSeekFile::read(void* destination, nat itemSize, nat itemCount) {
  if (!destination || itemSize == 0 || itemCount == 0) return 0;
  // With 10 bytes left and itemSize 4, n is 2 and the last 2 bytes stay unread.
  nat n = (bytes_.count - position_) / itemSize;  // a partial trailing item is never copied
  if (n == 0) return 0;
  n = std::min(n, itemCount);
  std::size_t bytes = std::size_t(n) * itemSize;
  std::memcpy(destination, bytes_.data + position_, bytes);
  position_ += nat(bytes);
  return n;
}
