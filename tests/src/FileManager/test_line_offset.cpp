// A call's audio without its line's DC offset, against the same audio without one: what the end
// point measures (the front end's DC filter over it, which digital zeros leave alone) and what is
// recognised (its mean level taken off).
#include "BrownNoise.h"
#include "LineOffset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// Noise of root mean square rms (the same for the same seed), around an offset that drifts from
// `from` to `to`, with the samples [n_hole, n_hole + n_len) exact zeros.
std::vector<short> line(size_t n, double rms, double from, double to, size_t n_hole = 0, size_t n_len = 0)
{
    std::vector<short> x(n);
    unsigned seed = 3;
    for (size_t i = 0; i < n; ++i) {
        const double f_noise = rms * gaussDraw(&seed);
        x[i] = i >= n_hole && i < n_hole + n_len ? 0 : static_cast<short>(std::lround(from + (to - from) * i / n + f_noise));
    }
    return x;
}

// Mean and root mean square around it of the samples [from, to) of x that are not exact zeros (a
// lost datagram's, which the filter leaves as they are).
double meanOf(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < to; ++i)
        if (x[i] != 0) {
            sum += x[i];
            ++n;
        }
    return sum / n;
}
double rmsOf(const std::vector<float>& x, size_t from, size_t to)
{
    const double mean = meanOf(x, from, to);
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < to; ++i)
        if (x[i] != 0) {
            sum += (x[i] - mean) * (x[i] - mean);
            ++n;
        }
    return std::sqrt(sum / n);
}


// The call taken frame by frame, as the end point takes it: its output with the frames before
// the offset was known taken again without it. Whether it was.
bool takenByFrames(const std::vector<short>& x, std::vector<float>* p_out)
{
    LineOffset offset;
    p_out->assign(x.size(), 0);
    bool b_retaken = false;
    for (size_t i = 0; i + 80 <= x.size(); i += 80)
        if (offset.take(&x[i], 80, &(*p_out)[i])) {
            const std::vector<float>& v = offset.retaken();
            std::copy(v.begin(), v.end(), p_out->begin() + (i + 80 - v.size()));
            b_retaken = true;
        }
    return b_retaken;
}

// A rumble of the line: slow sines of 7 and 11 Hz swinging by `swing` together, from their peak.
std::vector<short> rumble(std::vector<short> x, double swing)
{
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<short>(std::lround(x[i] + swing / 2 * (std::cos(2 * M_PI * 7 * i / 8000) + std::cos(2 * M_PI * 11 * i / 8000))));
    return x;
}

}  // namespace

// Through the filter, noise of 60 rms around an offset of up to 4000, fixed or drifting by 4000 a
// second (as fast as a drift comes), is noise of 60 rms around no offset once the filter has
// settled on it, within the call's first second; a datagram of zeros in it is zeros and no step
// after them, however loud the sound the zeros cut into.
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
        {"+4000", 60, line(n, 60, 4000, 4000), 1},
        {"-4000", 60, line(n, 60, -4000, -4000), 1},
        {"drifting from -4000 to +4000 over 2 s", 60, line(n, 60, -4000, 4000), 1},
        {"+2000, a lost datagram of zeros at 1.2 s", 60, line(n, 60, 2000, 2000, 9600, 160), 1},
        {"+4000 under a louder sound, a lost datagram of zeros at 1.2 s", 6000, line(n, 6000, 4000, 4000, 9600, 160), 1},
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
}


// An offset the call's first eighth of a second shows clear of its swing is off from the call's
// first sample (its first audio unbroken by zeros): the frames before are taken again without it (started at zero, the filter left
// most of an offset of 2000 in the first tenth of a second, and some of it for half a second). A
// rumble's slow swing is no offset, however far it swings from the mean within the first frames:
// the filter goes on from zero, and the rumble passes as it comes.
TEST(LineOffset, AnOffsetIsOffFromTheCallsStart)
{
    const size_t n = 8000;
    // A key press (80 ms of a sound without an offset of its own), then 0.5 s of zeros, before the line.
    auto keyFirst = [](std::vector<short> x) {
        for (size_t i = 0; i < 4640; ++i)
            x[i] = static_cast<short>(i < 640 ? (i % 2 ? -6000 : 6000) : 0);
        return x;
    };
    const struct {
        const char* what;
        std::function<std::vector<short>(double)> make;  // the call with an offset
        double f_offset;
    } kCases[] = {
        {"+2000 on noise of 60 rms", [&](double f) { return line(n, 60, f, f); }, 2000},
        {"-500 on noise of 60 rms", [&](double f) { return line(n, 60, f, f); }, -500},
        {"+4000 under a rumble swinging by 2000", [&](double f) { return rumble(line(n, 60, f, f), 2000); }, 4000},
        {"a key press, zeros, then +2000 on noise of 60 rms", [&](double f) { return keyFirst(line(n, 60, f, f)); }, 2000},
        // Seated on its mean alone, the filter rang with the drift's slope over the first half second.
        {"+500 drifting by 3000 a second on noise of 60 rms", [&](double f) { return line(n, 60, f, f == 0 ? 0 : f + 3000); }, 500},
        {"a rumble swinging by 2000, no offset", [&](double f) { return rumble(line(n, 60, f, f), 2000); }, 0},
        {"a rumble swinging by 4000, no offset", [&](double f) { return rumble(line(n, 60, f, f), 4000); }, 0},
        // Brown noise's own mean over the first eighth of a second may stand twice as far from none
        // as its frames' means swing around it (-360 around a swing of 170 here), as an offset
        // under a rumble stands further: +700 under one whose own mean is near none, 4.3 times.
        {"a rumble of brown noise whose own mean stands off none, no offset",
         [&](double f) { return brown(line(n, 60, f, f), 23, 30); }, 0},
        {"+700 under a rumble of brown noise", [&](double f) { return brown(line(n, 60, f, f), 14, 30); }, 700},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<short> x = c.make(c.f_offset);
        std::vector<float> out;
        EXPECT_EQ(takenByFrames(x, &out), c.f_offset != 0);
        if (c.f_offset == 0) {
            // The filter as started at zero: the rumble passes it but for its slowest swing.
            LineOffset plain;
            std::vector<float> once(n);
            for (size_t i = 0; i < n; i += 80)
                plain.take(&x[i], 80, &once[i]);
            EXPECT_EQ(out, once);
            continue;
        }
        // What is left of the offset over each 50 ms of the line, from its first, under a tenth of
        // it (the noise's own mean over 50 ms, around a fourth of its rms, beside it). (Counted into
        // the offset, a key press before zeros left a third of it.)
        std::vector<float> twin;
        takenByFrames(c.make(0), &twin);
        for (size_t i = 0; i < n; i += 400) {
            if (std::all_of(x.begin() + i, x.begin() + i + 400, [](short v) { return v == 0; }))
                continue;
            SCOPED_TRACE("at " + std::to_string(i / 8000.0) + " s");
            EXPECT_LE(std::fabs(meanOf(out, i, i + 400) - meanOf(twin, i, i + 400)), std::fabs(c.f_offset) / 10 + 15);
        }
    }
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
