// Digital zeros inside a call's speech, and those it starts with (the lead before the first word,
// reaching into zeros that cut into the line), are filled with the line's own quiet that the end
// point found, whatever zeros it ends with, and left as they are when it found none.
#include "DigitalGaps.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

const int kRate = 8000;

// White noise of mean absolute level `level` (the same noise every time).
std::vector<short> line(double seconds, double level, unsigned seed = 1)
{
    std::vector<short> x(static_cast<size_t>(seconds * kRate));
    for (short& v : x) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<short>(std::lround(2 * level * ((seed >> 8 & 0xFFFF) / 65536.0 - 0.5) * 2));
    }
    return x;
}

// A vowel of 0.3 s fading in and out (to exact zeros at both ends, as speech on a digital line).
std::vector<short> vowel(double peak)
{
    std::vector<short> x(static_cast<size_t>(0.3 * kRate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<short>(std::lround(peak * std::sin(M_PI * i / (x.size() - 1)) * std::sin(2 * M_PI * 220 * i / kRate)));
    return x;
}

std::vector<short> zeros(double seconds)
{
    return std::vector<short>(static_cast<size_t>(seconds * kRate), 0);
}

std::vector<short> joined(std::initializer_list<std::vector<short>> parts)
{
    std::vector<short> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

int zerosIn(const std::vector<short>& x, size_t n_from, size_t n_to)
{
    int n = 0;
    for (size_t i = n_from; i < n_to; ++i)
        n += x[i] == 0 ? 1 : 0;
    return n;
}

}  // namespace

// Zeros of 0.3-0.9 s between words become the line's quiet, copied back and forth without a
// step, also where the audio ends with zeros (which stay) or starts with them (the lead, filled
// too): no zero stretch is left in the gap and every sample there is one of the quiet's.
TEST(DigitalGaps, GapsBetweenSoundsTakeTheLinesQuiet)
{
    const std::vector<short> quiet = line(0.1, 60, 9), word = vowel(8000);
    for (double gap : {0.3, 0.9}) {
        for (double edges : {0.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << std::lround(gap * 1000) << " ms of zeros, " << std::lround(edges * 1000)
                                            << " ms of zeros at either end");
            std::vector<short> x = joined({zeros(edges), line(0.2, 60, 1), word, line(0.1, 60, 2)});
            const size_t n_from = x.size(), n_to = n_from + zeros(gap).size(), n_edge = zeros(edges).size();
            x = joined({x, zeros(gap), line(0.1, 60, 3), word, zeros(edges)});
            DigitalGaps gaps = fillDigitalGaps(x.data(), static_cast<int>(x.size()), quiet.data(), static_cast<int>(quiet.size()));
            EXPECT_EQ(gaps.n_gaps, edges > 0 ? 2 : 1);
            EXPECT_EQ(gaps.n_samples, static_cast<int>(n_to - n_from + n_edge));
            EXPECT_TRUE(gaps.b_filled);
            EXPECT_EQ(zerosIn(x, n_from, n_to), zerosIn(quiet, 0, quiet.size()) * static_cast<int>(std::lround(gap / 0.1)));
            // Forth and back: the copy's second pass runs backward from where the first ended.
            EXPECT_EQ(x[n_from], quiet[0]);
            EXPECT_EQ(x[n_from + quiet.size() - 1], quiet.back());
            EXPECT_EQ(x[n_from + quiet.size()], quiet.back());
            EXPECT_EQ(zerosIn(x, 0, n_edge), zerosIn(quiet, 0, quiet.size()) * static_cast<int>(std::lround(edges / 0.1)));
            EXPECT_EQ(zerosIn(x, x.size() - n_edge, x.size()), static_cast<int>(n_edge));
        }
    }
}

// Without the line's quiet (a digital line, silent between the words) the gaps are found and
// left as they are; zeros at the end of the audio, and a run shorter than 20 ms (a line's noise
// may cross zero a few times), are no gap.
TEST(DigitalGaps, ZerosStayWithoutTheLinesQuiet)
{
    const std::vector<short> word = vowel(8000), quiet = line(0.1, 60, 9);
    const struct {
        const char* what;
        std::vector<short> audio;
        std::vector<short> quiet;
        int n_gaps;
    } kCases[] = {
        {"a digital line", joined({zeros(0.5), word, zeros(0.7), word, zeros(0.4), word, zeros(1)}), {}, 3},
        {"zeros after the words", joined({line(0.2, 60), word, line(0.3, 60), word, zeros(1)}), quiet, 0},
        {"15 ms of zeros", joined({line(0.5, 60), word, line(0.2, 60), zeros(0.015), line(0.2, 60), word}), quiet, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<short> x = c.audio;
        DigitalGaps gaps = fillDigitalGaps(x.data(), static_cast<int>(x.size()), c.quiet.data(), static_cast<int>(c.quiet.size()));
        EXPECT_EQ(gaps.n_gaps, c.n_gaps);
        EXPECT_FALSE(gaps.b_filled);
        EXPECT_EQ(x, c.audio);
    }
}

// One lost datagram of 20 ms between the words of a noisy line is a gap, filled with the line's
// quiet (a run of 15 ms of zeros is none: above).
TEST(DigitalGaps, ALostDatagramIsAGap)
{
    const std::vector<short> word = vowel(8000), quiet = line(0.1, 60, 9);
    std::vector<short> x = joined({line(0.5, 60), word, line(0.2, 60)});
    const size_t n_from = x.size();
    x = joined({x, zeros(0.02), line(0.2, 60, 2), word});
    DigitalGaps gaps = fillDigitalGaps(x.data(), static_cast<int>(x.size()), quiet.data(), static_cast<int>(quiet.size()));
    EXPECT_EQ(gaps.n_gaps, 1);
    EXPECT_EQ(gaps.n_samples, 160);
    EXPECT_TRUE(gaps.b_filled);
    EXPECT_EQ(x[n_from], quiet[0]);
}
