// Single-precision exp and log written as straight-line code, so that loops over matrices
// vectorise; the C library's scalar calls dominated the element-wise work of a forward pass.
#ifndef POMK_VEC_MATH_H
#define POMK_VEC_MATH_H

#include <cstdint>
#include <limits>

namespace vecmath {

inline float bitsToFloat(int32_t b) { return __builtin_bit_cast(float, b); }
inline int32_t floatToBits(float f) { return __builtin_bit_cast(int32_t, f); }

// e^x within about 2 ulp. Past the float range the result is +inf or 0 like the library's, NaN stays NaN;
// 2^n is applied in two halves so n = 128 (x just below the overflow bound) stays finite.
inline float expf(float x) {
  const float kHi = 88.7228394f, kLo = -103.972084f;
  float xc = x >= kLo ? (x <= kHi ? x : kHi) : kLo;  // NaN too is clamped, so the cast below is defined
  // Round to nearest through the 2^23 + 2^22 shift, which leaves the integer in the mantissa.
  float n = (xc * 1.44269504088896341f + 12582912.0f) - 12582912.0f;
  float r = xc - n * 0.693359375f;
  r = r - n * -2.12194440e-4f;
  float p = 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  float y = p * r * r + r + 1.0f;
  int32_t k = (int32_t)n;
  int32_t k1 = k / 2, k2 = k - k1;
  y = y * bitsToFloat((k1 + 127) << 23) * bitsToFloat((k2 + 127) << 23);
  y = x > kHi ? std::numeric_limits<float>::infinity() : (x < kLo ? 0.0f : y);
  return x == x ? y : x;
}

// Natural log within about 2 ulp for positive finite x (subnormals included); log 0 is -inf,
// negative x gives NaN and +inf stays +inf, as the library's.
inline float logf(float x) {
  const float kMinNormal = std::numeric_limits<float>::min();
  bool tiny = x < kMinNormal;
  float xs = tiny ? x * 8388608.0f : x;  // 2^23 lifts a subnormal into the normal range
  int32_t bits = floatToBits(xs);
  float e = (float)(((bits >> 23) & 0xff) - 126 - (tiny ? 23 : 0));
  float m = bitsToFloat((bits & 0x807fffff) | 0x3f000000);  // mantissa in [0.5, 1)
  bool low = m < 0.707106781186547524f;
  e = low ? e - 1.0f : e;
  m = low ? m + m - 1.0f : m - 1.0f;
  float z = m * m;
  float y = 7.0376836292e-2f;
  y = y * m - 1.1514610310e-1f;
  y = y * m + 1.1676998740e-1f;
  y = y * m - 1.2420140846e-1f;
  y = y * m + 1.4249322787e-1f;
  y = y * m - 1.6668057665e-1f;
  y = y * m + 2.0000714765e-1f;
  y = y * m - 2.4999993993e-1f;
  y = y * m + 3.3333331174e-1f;
  y = y * m * z;
  y = y + e * -2.12194440e-4f;
  y = y - 0.5f * z;
  float r = m + y + e * 0.693359375f;
  const float inf = std::numeric_limits<float>::infinity();
  r = x == inf ? inf : r;
  r = x == 0.0f ? -inf : r;
  return x >= 0.0f ? r : std::numeric_limits<float>::quiet_NaN();
}

}  // namespace vecmath

#endif
