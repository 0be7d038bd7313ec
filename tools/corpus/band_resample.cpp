// Telephone-band audio for the corpus: speech band-limited to 300-3400 Hz and resampled to
// 8 kHz in one windowed-sinc pass, so the synthesised voice sounds like the server's calls.
#include "band_resample.h"

#include <cmath>
#include <numeric>

namespace {

const double kLow = 300, kHigh = 3400, kOutRate = 8000, kHalfWindow = 0.008;  // seconds

double sinc(double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }

// Band-pass impulse response (difference of two low-passes) under a Hann window, per second.
double bandKernel(double t) {
  if (std::fabs(t) >= kHalfWindow) return 0;
  double window = 0.5 + 0.5 * std::cos(M_PI * t / kHalfWindow);
  return window * (2 * kHigh * sinc(2 * kHigh * t) - 2 * kLow * sinc(2 * kLow * t));
}

}  // namespace

// Output sample n lies at input position n x rate / 8000, whose fraction takes only
// 8000 / gcd(rate, 8000) values: one table of weights per fraction.
std::vector<float> toTelephoneBand(const std::vector<short>& audio, int rate) {
  const long outRate = (long)kOutRate;
  long phases = outRate / std::gcd((long)rate, outRate);
  long reach = (long)std::ceil(kHalfWindow * rate), taps = 2 * reach + 2;
  std::vector<double> weights(phases * taps);
  for (long p = 0; p < phases; ++p)
    for (long j = 0; j < taps; ++j)
      weights[p * taps + j] = bandKernel((reach - j + (double)p / phases) / rate) / rate;
  long outCount = (long)audio.size() * outRate / rate;
  std::vector<float> out(outCount);
  for (long n = 0; n < outCount; ++n) {
    long whole = n * rate / outRate, phase = (n * rate % outRate) * phases / outRate;
    const double* w = &weights[phase * taps];
    double sum = 0;
    for (long j = 0; j < taps; ++j) {
      long k = whole - reach + j;
      if (k >= 0 && k < (long)audio.size()) sum += audio[k] * w[j];
    }
    out[n] = (float)sum;
  }
  return out;
}
