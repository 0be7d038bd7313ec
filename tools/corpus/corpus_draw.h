// The random draws of the synthetic corpus: one fixed sequence per seed with any compiler and
// library, so that a seed names a corpus.
#pragma once

#include <cmath>
#include <random>

// The standard fixes mt19937_64's sequence, and the draws below are made from its raw
// output, so a seed gives the same corpus with any library.
struct Draw {
  std::mt19937_64 gen;
  explicit Draw(unsigned long seed) : gen(seed) {}
  double uniform() { return ((gen() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }
  int below(int n) { return (int)(uniform() * n); }
  // Box-Muller; the two draws are taken in a fixed order (the operands of one expression would be
  // evaluated in an order each compiler chooses).
  double gauss() {
    double radius = uniform(), angle = uniform();
    return std::sqrt(-2 * std::log(radius)) * std::cos(2 * M_PI * angle);
  }
  // One value of lo, lo + step, ... hi; the test grid takes the midpoints instead.
  double grid(double lo, double hi, double step, bool test) {
    int n = (int)std::lround((hi - lo) / step) + (test ? 0 : 1);
    return lo + step * (below(n) + (test ? 0.5 : 0.0));
  }
};

// A value drawn evenly from lo to hi.
inline double between(Draw& draw, double lo, double hi) { return lo + (hi - lo) * draw.uniform(); }
