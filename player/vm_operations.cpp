// The virtual-machine operations of GlPlayer: register loads, arithmetic, conversions,
// functions, tests, resume points, clocks and the repaint timer.
//
// A register index comes from the program, so it is hostile: writes grow a file only up to its
// cap and are otherwise ignored, reads of registers that do not exist give 0, and in-place
// operations on registers that do not exist do nothing.
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "core/code_tables.h"
#include "player/gl_player.h"
#include "player/repaint_timer.h"

namespace {

inline std::uint64_t reg(std::int32_t r) { return nat(r); }

// 32-bit two's complement arithmetic, results modulo 2^32.
inline std::int32_t wrapAdd(std::int32_t a, std::int32_t b) { return std::int32_t(nat(a) + nat(b)); }
inline std::int32_t wrapSub(std::int32_t a, std::int32_t b) { return std::int32_t(nat(a) - nat(b)); }
inline std::int32_t wrapMul(std::int32_t a, std::int32_t b) { return std::int32_t(nat(a) * nat(b)); }
// Division and remainder by 0, and -2^31 / -1, have no 32-bit result: they give 0.
inline bool noQuotient(std::int32_t a, std::int32_t b) {
  return b == 0 || (b == -1 && a == std::numeric_limits<std::int32_t>::min());
}
inline std::int32_t safeDiv(std::int32_t a, std::int32_t b) { return noQuotient(a, b) ? 0 : a / b; }
inline std::int32_t safeMod(std::int32_t a, std::int32_t b) { return noQuotient(a, b) ? 0 : a % b; }

// Truncation toward zero that saturates outside the 32-bit range; NaN gives 0.
inline std::int32_t saturatingTruncate(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return std::int32_t(v);
}

// A comparison code applied to left and right; codes outside 0..5 are false. With a NaN only
// "not equal" holds, as IEEE comparisons have it.
template <class T>
inline bool compare(std::int32_t code, T left, T right) {
  switch (code) {
#define KV_COMPARE(code, op) \
  case code: return left op right;
    KAVELO_COMPARISONS(KV_COMPARE)
#undef KV_COMPARE
    default: return false;
  }
}

}  // namespace

// Loads and copies: each grows the file it writes.
void GlPlayer::loadIntArray(std::int32_t first, std::int32_t count, const std::int32_t* values) {
  if (count < 0) return;
  if (std::int32_t* t = intValue_.writableSpan(reg(first), nat(count)); t && count > 0)
    std::memcpy(t, values, sizeof(std::int32_t) * nat(count));
}
void GlPlayer::setInt(std::int32_t target, std::int32_t value) {
  if (std::int32_t* t = intValue_.writable(reg(target))) *t = value;
}
void GlPlayer::copyInt(std::int32_t target, std::int32_t source) {
  if (std::int32_t* t = intValue_.writable(reg(target))) *t = intValue_.read(reg(source));
}
void GlPlayer::loadIntIndirect(std::int32_t target, std::int32_t source) {
  if (std::int32_t* t = intValue_.writable(reg(target))) *t = intValue_.read(indexIn(source));
}
void GlPlayer::loadFloatArray(std::int32_t first, std::int32_t count, const float* values) {
  if (count < 0) return;
  if (float* t = floatValue_.writableSpan(reg(first), nat(count)); t && count > 0)
    std::memcpy(t, values, sizeof(float) * nat(count));  // bit for bit, NaN payloads included
}
void GlPlayer::setFloat(std::int32_t target, float value) {
  if (float* t = floatValue_.writable(reg(target))) *t = value;
}
void GlPlayer::copyFloat(std::int32_t target, std::int32_t source) {
  if (float* t = floatValue_.writable(reg(target))) *t = f(reg(source));
}
void GlPlayer::loadFloatIndirect(std::int32_t target, std::int32_t source) {
  if (float* t = floatValue_.writable(reg(target))) *t = f(indexIn(source));
}
void GlPlayer::storeFloatIndirect(std::int32_t target, float value) {
  if (float* t = floatValue_.writable(indexIn(target))) *t = value;
}
void GlPlayer::storeFloatIndirectReg(std::int32_t target, std::int32_t source) {
  if (float* t = floatValue_.writable(indexIn(target))) *t = f(reg(source));
}
void GlPlayer::storeFloatIndirectIndirect(std::int32_t target, std::int32_t source) {
  if (float* t = floatValue_.writable(indexIn(target))) *t = f(indexIn(source));
}

// Integer arithmetic in place; no growth.
#define KV_INT_ARITHMETIC(name, apply)                                            \
  void GlPlayer::name(std::int32_t target, std::int32_t value) {                  \
    if (std::int32_t* t = intValue_.existing(reg(target))) *t = apply(*t, value); \
  }                                                                               \
  void GlPlayer::name##Reg(std::int32_t target, std::int32_t source) {            \
    const std::int32_t value = intValue_.read(reg(source));                       \
    if (std::int32_t* t = intValue_.existing(reg(target))) *t = apply(*t, value); \
  }
KV_INT_ARITHMETIC(addInt, wrapAdd)
KV_INT_ARITHMETIC(subInt, wrapSub)
KV_INT_ARITHMETIC(mulInt, wrapMul)
KV_INT_ARITHMETIC(divInt, safeDiv)
KV_INT_ARITHMETIC(modInt, safeMod)
#undef KV_INT_ARITHMETIC

// Float arithmetic in place, six addressing forms per operator; no growth. IEEE single
// precision: division by zero gives infinities and NaNs, which flow on.
#define KV_FLOAT_ARITHMETIC(op, OP)                                                    \
  void GlPlayer::op##Float(std::int32_t target, float value) {                         \
    if (float* t = floatValue_.existing(reg(target))) *t = *t OP value;                \
  }                                                                                    \
  void GlPlayer::op##FloatReg(std::int32_t target, std::int32_t source) {              \
    const float value = f(reg(source));                                                \
    if (float* t = floatValue_.existing(reg(target))) *t = *t OP value;                \
  }                                                                                    \
  void GlPlayer::op##FloatRegIndirect(std::int32_t target, std::int32_t source) {      \
    const float value = f(indexIn(source));                                            \
    if (float* t = floatValue_.existing(reg(target))) *t = *t OP value;                \
  }                                                                                    \
  void GlPlayer::op##FloatIndirect(std::int32_t target, float value) {                 \
    if (float* t = floatValue_.existing(indexIn(target))) *t = *t OP value;            \
  }                                                                                    \
  void GlPlayer::op##FloatIndirectReg(std::int32_t target, std::int32_t source) {      \
    const float value = f(reg(source));                                                \
    if (float* t = floatValue_.existing(indexIn(target))) *t = *t OP value;            \
  }                                                                                    \
  void GlPlayer::op##FloatIndirectIndirect(std::int32_t target, std::int32_t source) { \
    const float value = f(indexIn(source));                                            \
    if (float* t = floatValue_.existing(indexIn(target))) *t = *t OP value;            \
  }
KV_FLOAT_ARITHMETIC(add, +)
KV_FLOAT_ARITHMETIC(sub, -)
KV_FLOAT_ARITHMETIC(mul, *)
KV_FLOAT_ARITHMETIC(div, /)
#undef KV_FLOAT_ARITHMETIC

// Conversions
void GlPlayer::floatToInt(std::int32_t target, std::int32_t source) {
  if (std::int32_t* t = intValue_.writable(reg(target))) *t = saturatingTruncate(f(reg(source)));
}
void GlPlayer::intToFloat(std::int32_t target, std::int32_t source) {
  if (float* t = floatValue_.writable(reg(target))) *t = float(intValue_.read(reg(source)));
}

// Tests; play steers by their results.
bool GlPlayer::ifInt(std::int32_t r, std::int32_t comparison, std::int32_t value) {
  return compare(comparison, intValue_.read(reg(r)), value);
}
bool GlPlayer::ifIntReg(std::int32_t r, std::int32_t comparison, std::int32_t other) {
  return compare(comparison, intValue_.read(reg(r)), intValue_.read(reg(other)));
}
bool GlPlayer::ifFloat(std::int32_t r, std::int32_t comparison, float value) {
  return compare(comparison, f(reg(r)), value);
}
bool GlPlayer::ifFloatReg(std::int32_t r, std::int32_t comparison, std::int32_t other) {
  return compare(comparison, f(reg(r)), f(reg(other)));
}
bool GlPlayer::elseBranch() { return false; }  // reached from the executed block: skip the else part
void GlPlayer::endIf() {}
void GlPlayer::doLoop() {}
bool GlPlayer::whileInt(std::int32_t r, std::int32_t comparison, std::int32_t value) {
  return compare(comparison, intValue_.read(reg(r)), value);
}
bool GlPlayer::whileIntReg(std::int32_t r, std::int32_t comparison, std::int32_t other) {
  return compare(comparison, intValue_.read(reg(r)), intValue_.read(reg(other)));
}

// Float functions, evaluated in double precision and stored as the nearest float.
void GlPlayer::absFloat(std::int32_t r) {
  if (float* t = floatValue_.existing(reg(r))) *t = std::fabs(*t);
}
void GlPlayer::atan2Float(std::int32_t r, std::int32_t other) {
  const double x = f(reg(other));
  if (float* t = floatValue_.existing(reg(r))) *t = float(std::atan2(double(*t), x));
}
void GlPlayer::cosFloat(std::int32_t r) {
  if (float* t = floatValue_.existing(reg(r))) *t = float(std::cos(double(*t)));
}
void GlPlayer::sinFloat(std::int32_t r) {
  if (float* t = floatValue_.existing(reg(r))) *t = float(std::sin(double(*t)));
}
void GlPlayer::sqrtFloat(std::int32_t r) {
  if (float* t = floatValue_.existing(reg(r))) *t = float(std::sqrt(double(*t)));
}

// Resume points
void GlPlayer::label(Position position) { resume_ = position; }
bool GlPlayer::yieldAt(Position position) {
  resume_ = position;
  return true;
}
void GlPlayer::resetStart() { resume_ = nullptr; }

// Clocks and timer
void GlPlayer::clockToInt(std::int32_t target) {
  if (std::int32_t* t = intValue_.writable(reg(target))) *t = clock_.readTime();
}
void GlPlayer::timeOfDayToInt(std::int32_t first) {
  if (std::int32_t* t = intValue_.writableSpan(reg(first), 3)) {
    const TimeOfDay now = timeOfDay_();
    t[0] = now.hour;
    t[1] = now.minute;
    t[2] = now.second;
  }
}
void GlPlayer::setTimer(std::int32_t interval) { SetTimer(interval); }

GlPlayer::TimeOfDay GlPlayer::localTimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return {0, 0, 0};
  return {local.tm_hour, local.tm_min, local.tm_sec};
}
