// Preprocessor helpers that expand the operand lists of the operation table.
#pragma once

#include <cstdint>

#include "core/arrays.h"

// Number of (kind, name) pairs, 0 to 5.
#define KV_NARGS(...) KV_NARGS_(__VA_OPT__(__VA_ARGS__, ) 5, 4, 3, 2, 1, 0)
#define KV_NARGS_(a1, a2, a3, a4, a5, n, ...) n
#define KV_CAT(a, b) KV_CAT_(a, b)
#define KV_CAT_(a, b) a##b

// KV_MAP(m, pairs...) expands m(kind, name) for each pair; KV_LIST does the same with commas.
#define KV_MAP(m, ...) KV_CAT(KV_MAP_, KV_NARGS(__VA_ARGS__))(m, __VA_ARGS__)
#define KV_MAP_0(m, ...)
#define KV_MAP_1(m, a) m a
#define KV_MAP_2(m, a, b) m a m b
#define KV_MAP_3(m, a, b, c) m a m b m c
#define KV_MAP_4(m, a, b, c, d) m a m b m c m d
#define KV_MAP_5(m, a, b, c, d, e) m a m b m c m d m e
#define KV_LIST(m, ...) KV_CAT(KV_LIST_, KV_NARGS(__VA_ARGS__))(m, __VA_ARGS__)
#define KV_LIST_0(m, ...)
#define KV_LIST_1(m, a) m a
#define KV_LIST_2(m, a, b) m a, m b
#define KV_LIST_3(m, a, b, c) m a, m b, m c
#define KV_LIST_4(m, a, b, c, d) m a, m b, m c, m d
#define KV_LIST_5(m, a, b, c, d, e) m a, m b, m c, m d, m e

// C++ argument type of each operand kind.
#define KV_TYPE_i std::int32_t
#define KV_TYPE_I std::int32_t
#define KV_TYPE_F std::int32_t
#define KV_TYPE_C std::int32_t
#define KV_TYPE_B std::int32_t
#define KV_TYPE_S std::int32_t
#define KV_TYPE_P std::int32_t
#define KV_TYPE_M std::int32_t
#define KV_TYPE_f float
#define KV_TYPE_b bool
#define KV_TYPE_mask const bit8*
#define KV_TYPE_pixels const bit8*
#define KV_TYPE_stream const bit8*
#define KV_TYPE_ints const std::int32_t*
#define KV_TYPE_floats const float*
#define KV_TYPE_pos Position

#define KV_RESULT_V void
#define KV_RESULT_T bool
#define KV_RESULT_L bool

// The answer of a writing target: true from ifs and else, false from whiles and yield.
#define KV_WRITER_RETURN_V
#define KV_WRITER_RETURN_T return true;
#define KV_WRITER_RETURN_L return false;

#define KV_PARAM(kind, name) KV_TYPE_##kind name
#define KV_UNNAMED_PARAM(kind, name) KV_TYPE_##kind
#define KV_ARG(kind, name) name
