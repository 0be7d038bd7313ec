// Digital zeros inside a call's speech are filled with the line's own quiet when they cut into
// the line's noise, and left as they are on a digital line whose quiet they are.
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

// The samples of [n_from, n_to) that are zero, and their mean absolute level.
int zerosIn(const std::vector<short>& x, size_t n_from, size_t n_to)
{
    int n = 0;
    for (size_t i = n_from; i < n_to; ++i)
        n += x[i] == 0 ? 1 : 0;
    return n;
}
double levelOf(const std::vector<short>& x, size_t n_from, size_t n_to)
{
    double sum = 0;
    for (size_t i = n_from; i < n_to; ++i)
        sum += std::abs(x[i]);
    return sum / (n_to - n_from);
}

}  // namespace

// Zeros of 0.3-0.9 s between words on a line of noise (or hiss) become the line's quiet: no
// zero stretch is left and the level there is the line's.
TEST(DigitalGaps, ZerosThatCutIntoTheLineBecomeItsQuiet)
{
    for (double level : {3.0, 60.0, 400.0}) {
        for (double gap : {0.3, 0.6, 0.9}) {
            SCOPED_TRACE(testing::Message() << "line level " << level << ", " << gap << " s of zeros");
            std::vector<short> before = line(0.5, level, 1), after = line(0.5, level, 2);
            std::vector<short> word = vowel(8000), x = joined({before, word, line(0.2, level, 3)});
            size_t n_from = x.size();
            x = joined({x, zeros(gap), line(0.2, level, 4), word, after});
            size_t n_to = n_from + zeros(gap).size();
            // The zeros, and any the sound next to them starts or ends with.
            EXPECT_NEAR(fillDigitalGaps(x.data(), static_cast<int>(x.size())), static_cast<int>(n_to - n_from), 8);
            EXPECT_LT(zerosIn(x, n_from, n_to), static_cast<int>(n_to - n_from) / 10);
            EXPECT_NEAR(levelOf(x, n_from, n_to), level, 0.35 * level);
        }
    }
}

// What is left as it is: a digital line silent between its words, zeros at the start or end of
// the audio, and a run of zeros shorter than 20 ms (a line's noise may cross zero a few times).
TEST(DigitalGaps, ZerosThatAreTheLinesOwnQuietStay)
{
    const std::vector<short> word = vowel(8000);
    const struct {
        const char* what;
        std::vector<short> audio;
    } kCases[] = {
        {"a digital line", joined({zeros(0.5), word, zeros(0.7), word, zeros(0.4), word, zeros(1)})},
        {"zeros before and after the words", joined({zeros(0.8), line(0.2, 60), word, line(0.3, 60), word, zeros(1)})},
        {"15 ms of zeros", joined({line(0.5, 60), word, line(0.2, 60), zeros(0.015), line(0.2, 60), word})},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<short> x = c.audio;
        EXPECT_EQ(fillDigitalGaps(x.data(), static_cast<int>(x.size())), 0);
        EXPECT_EQ(x, c.audio);
    }
}
