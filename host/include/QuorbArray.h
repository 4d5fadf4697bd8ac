// The array vocabulary of exported code: bit8, nat, CArrRef and Suite.
#pragma once

#include <type_traits>

#include "core/arrays.h"

// Exported code hands OpenGL a run of registers as intValue + first.
template <class T, class Offset, std::enable_if_t<std::is_integral_v<Offset>, int> = 0>
T* operator+(Suite<T>& registers, Offset first) {
  return registers.data() + first;
}
