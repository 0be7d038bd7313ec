// A call's audio without its line's DC offset, against the same audio without one: what the end
// point measures (the front end's DC filter over it, which digital zeros leave alone) and what is
// recognised (its mean level taken off).
#include "LineOffset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Noise of root mean square rms (the same for the same seed), around an offset that drifts from
// `from` to `to`, with the samples [n_hole, n_hole + n_len) exact zeros.
std::vector<short> line(size_t n, double rms, double from, double to, size_t n_hole = 0, size_t n_len = 0)
{
    std::vector<short> x(n);
    unsigned seed = 3;
    for (size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (int k = 0; k < 12; ++k) {
            seed = seed * 1103515245u + 12345u;
            sum += (seed >> 8 & 0xFFFF) / 65536.0;
        }
        x[i] = i >= n_hole && i < n_hole + n_len ? 0 : static_cast<short>(std::lround(from + (to - from) * i / n + rms * (sum - 6)));
    }
    return x;
}

// Mean and root mean square around it of the samples [from, to) of x.
double meanOf(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += x[i];
    return sum / (to - from);
}
double rmsOf(const std::vector<float>& x, size_t from, size_t to)
{
    const double mean = meanOf(x, from, to);
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += (x[i] - mean) * (x[i] - mean);
    return std::sqrt(sum / (to - from));
}

}  // namespace

// Through the filter, noise of 60 rms around a fixed offset is noise of 60 rms around no offset
// from its first frame on (the filter starts at the first frame's mean, which stands far over its
// swing), and a datagram of zeros in it is zeros and no step after them, however loud the sound
// the zeros cut into; around an offset
// drifting by 4000 a second, as fast as a drift comes, it is so once the filter has settled on
// the drift, within the first 0.7 s (before it, what the first pass leaves of the drift is still
// moving); a loud sound the call starts with is no offset.
TEST(LineOffset, WhatTheEndPointMeasuresHasNoOffset)
{
    const size_t n = 16000;
    const struct {
        const char* what;
        double f_rms;
        std::vector<short> x;
        double f_settled_s;
    } kCases[] = {
        {"no offset", 60, line(n, 60, 0, 0), 0},
        {"+4000", 60, line(n, 60, 4000, 4000), 0},
        {"-4000", 60, line(n, 60, -4000, -4000), 0},
        {"drifting from -4000 to +4000 over 2 s", 60, line(n, 60, -4000, 4000), 0.7},
        {"+2000, a lost datagram of zeros at 1 s", 60, line(n, 60, 2000, 2000, 8000, 160), 0},
        {"+4000 under a louder sound, a lost datagram of zeros at 1 s", 6000, line(n, 6000, 4000, 4000, 8000, 160), 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        LineOffset offset;
        std::vector<float> out(n);
        for (size_t i = 0; i < n; i += 80)
            offset.take(&c.x[i], 80, &out[i]);
        // (The noise's own mean over 0.1 s stands within a sixth of its rms of none, what is left of
        // an offset within as much more.)
        for (size_t i = static_cast<size_t>(c.f_settled_s * 8000); i < n; i += 800) {
            SCOPED_TRACE("at " + std::to_string(i / 8000.0) + " s");
            EXPECT_LE(std::fabs(meanOf(out, i, i + 800)), c.f_rms / 3);
            EXPECT_NEAR(20 * std::log10(rmsOf(out, i, i + 800) / c.f_rms), 0, 1);
        }
        for (size_t i = 0; i < n; ++i)
            if (c.x[i] == 0) {
                EXPECT_EQ(out[i], 0);
            }
    }
    // A call that starts straight on a loud 90 Hz ring: its first frame's mean is no offset, and
    // no tail of one follows it.
    std::vector<short> ring(8000, 0);
    for (size_t i = 0; i < 800; ++i)
        ring[i] = static_cast<short>(std::lround(13000 * std::exp(-30.0 * i / 8000) * std::cos(2 * M_PI * 90 * i / 8000)));
    LineOffset offset;
    std::vector<float> out(ring.size());
    for (size_t i = 0; i < ring.size(); i += 80)
        offset.take(&ring[i], 80, &out[i]);
    EXPECT_LT(std::fabs(meanOf(out, 800, 8000)) + rmsOf(out, 800, 8000), 1);
}

// What is recognised has the audio's mean level taken off, its digital zeros left as they are.
TEST(LineOffset, WhatIsRecognisedHasNoOffset)
{
    std::vector<short> x = line(16000, 60, 2000, 2000, 8000, 1600);
    takeOffset(x.data(), static_cast<int>(x.size()));
    double sum = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sum += x[i];
        if (i >= 8000 && i < 9600) {
            EXPECT_EQ(x[i], 0);
        }
    }
    EXPECT_NEAR(sum / (x.size() - 1600), 0, 1);
}
