// Noise for the end point's tests, the same for the same seed: white, and brown as a car's or a
// machine's rumble of the line.
#pragma once

#include <cmath>
#include <vector>

// A draw of noise of unit root mean square, near Gaussian: twelve uniform draws less six.
inline double gaussDraw(unsigned* p_seed)
{
    double sum = 0;
    for (int k = 0; k < 12; ++k) {
        *p_seed = *p_seed * 1103515245u + 12345u;
        sum += (*p_seed >> 8 & 0xFFFF) / 65536.0;
    }
    return sum - 6;
}

// x with brown noise added: each sample 0.995 of the one before plus a step of `scale` root mean
// square (some ten times that in all).
inline std::vector<short> brown(std::vector<short> x, unsigned seed, double scale)
{
    double level = 0;
    for (short& v : x) {
        level = 0.995 * level + scale * gaussDraw(&seed);
        v = static_cast<short>(std::lround(v + level));
    }
    return x;
}
