// The line-tone detector on signals made here: steady tones, the cadences' pairs and every
// telephone key are found; speech, noise and a glide are not taken for tones.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fixture_io.h"
#include "tonedet.h"

namespace {

// Sines of the given frequencies, each of root mean square dbfs, at 8 kHz.
std::vector<int16_t> sines(const std::vector<double>& hz, double seconds, double dbfs, int rate = 8000) {
    double amplitude = 32768 * std::pow(10.0, dbfs / 20) * std::sqrt(2.0);
    std::vector<int16_t> x(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < x.size(); ++i) {
        double v = 0;
        for (double f : hz) v += amplitude * std::sin(2 * M_PI * f * i / rate);
        x[i] = static_cast<int16_t>(std::lround(v));
    }
    return x;
}

// The kind of every frame, the detector reset first.
std::vector<int> kinds(const std::vector<int16_t>& x, int flags = 1) {
    ToneDet* td = createToneDet(flags);
    resetToneDet(td);
    int frame = (flags & 1) ? 80 : 160;
    std::vector<int> out;
    for (size_t at = 0; at + frame <= x.size(); at += frame) out.push_back(doToneDet(td, frame, &x[at]));
    freeToneDet(td);
    return out;
}

int count(const std::vector<int>& k, int kind, size_t from = 0) {
    int n = 0;
    for (size_t i = from; i < k.size(); ++i) n += k[i] == kind ? 1 : 0;
    return n;
}

}  // namespace

// Once its window has filled and the frames it is compared with hold it (16 frames), every
// frame of a steady tone or pair of tones is one, ringback's pair 40 Hz apart included.
TEST(ToneDet, FindsSteadyTonesAndPairs) {
    const struct {
        const char* what;
        std::vector<double> hz;
        double dbfs;
    } kTones[] = {
        {"425 Hz", {425}, -20},       {"1400 Hz, faint", {1400}, -45}, {"350 Hz, loud", {350}, -6},
        {"dial", {350, 440}, -16},    {"ringback", {440, 480}, -16},   {"busy", {480, 620}, -16},
    };
    for (const auto& t : kTones) {
        std::vector<int> k = kinds(sines(t.hz, 1.0, t.dbfs));
        EXPECT_EQ(count(k, TONE_STEADY, 16), static_cast<int>(k.size()) - 16) << t.what;
    }
    std::vector<int> wide = kinds(sines({425}, 1.0, -20, 16000), 0);
    EXPECT_EQ(count(wide, TONE_STEADY, 16), static_cast<int>(wide.size()) - 16) << "16 kHz";
}

// Every key of the keypad, pressed for 60 ms between quiet, gives key frames and nothing else.
TEST(ToneDet, FindsEveryKeyOfTheKeypad) {
    const double kRows[] = {697, 770, 852, 941}, kColumns[] = {1209, 1336, 1477, 1633};
    for (double row : kRows)
        for (double column : kColumns) {
            std::vector<int16_t> x(4000, 0), key = sines({row, column}, 0.06, -15);
            x.insert(x.begin() + 1600, key.begin(), key.end());
            std::vector<int> k = kinds(x);
            EXPECT_GE(count(k, TONE_KEY), 3) << row << " + " << column;
            EXPECT_EQ(count(k, TONE_STEADY), 0) << row << " + " << column;
        }
}

// Speech (two spoken utterances), white noise, a glide of 200 Hz a second and a pair of tones
// off the keypad's frequencies hold no steady tone and no key.
TEST(ToneDet, TakesNoSpeechNoiseOrGlideForATone) {
    std::vector<int16_t> speech = readRawPcm("two_utterances_8k.raw");
    std::vector<int> k = kinds(speech);
    EXPECT_LE(count(k, TONE_STEADY) + count(k, TONE_KEY), static_cast<int>(k.size()) / 100);

    std::mt19937 gen(7);
    std::normal_distribution<double> normal(0, 1000);
    std::vector<int16_t> noise(8000), glide(8000);
    for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<int16_t>(std::lround(normal(gen)));
        double t = i / 8000.0;
        glide[i] = static_cast<int16_t>(std::lround(3000 * std::sin(2 * M_PI * (400 * t + 100 * t * t))));
    }
    for (const auto& x : {noise, glide}) {
        k = kinds(x);
        EXPECT_EQ(count(k, TONE_STEADY) + count(k, TONE_KEY), 0);
    }
    k = kinds(sines({600, 1100}, 0.1, -15));
    EXPECT_EQ(count(k, TONE_KEY), 0);
}

// The periodicity of each frame's window: a voice of harmonics of 125 Hz (none below 250 Hz, as
// the line passes it) is near 1 once the window holds it; white noise and a click of decaying
// noise stay far below a voice's, and silence is 0.
TEST(ToneDet, PeriodicityTellsAVoiceFromNoiseAndAClick) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> phase(0, 2 * M_PI);
    std::normal_distribution<double> normal(0, 1000);
    std::vector<int16_t> voice(4000), noise(4000), click(4000, 0);
    std::vector<double> phases;
    for (int h = 2; h * 125 < 3400; ++h) phases.push_back(phase(gen));
    for (size_t i = 0; i < voice.size(); ++i) {
        double v = 0;
        for (size_t h = 0; h < phases.size(); ++h) v += 400.0 / (h + 1) * std::sin(2 * M_PI * 125 * (h + 2) * i / 8000 + phases[h]);
        voice[i] = static_cast<int16_t>(std::lround(v));
        noise[i] = static_cast<int16_t>(std::lround(normal(gen)));
        if (i >= 2000 && i < 2240) click[i] = static_cast<int16_t>(std::lround(8 * normal(gen) * std::exp(-(i - 2000) / 60.0)));
    }
    auto periodicity = [](const std::vector<int16_t>& x) {
        ToneDet* td = createToneDet(1);
        resetToneDet(td);
        std::vector<float> out;
        for (size_t at = 0; at + 80 <= x.size(); at += 80) {
            doToneDet(td, 80, &x[at]);
            out.push_back(lastToneDetPeaks(td)->periodicity);
        }
        freeToneDet(td);
        return out;
    };
    std::vector<float> v = periodicity(voice), n = periodicity(noise), c = periodicity(click);
    for (size_t f = 7; f < v.size(); ++f) {
        EXPECT_GT(v[f], 0.9f) << "frame " << f;
        EXPECT_LT(n[f], 0.35f) << "frame " << f;
        EXPECT_LT(c[f], 0.35f) << "frame " << f;
    }
    EXPECT_EQ(c[10], 0.0f) << "silence";
}

TEST(ToneDet, RefusesAFrameOfAnotherLength) {
    ToneDet* td = createToneDet(1);
    resetToneDet(td);
    std::vector<int16_t> x(160, 0);
    EXPECT_EQ(doToneDet(td, 160, x.data()), -1);
    EXPECT_EQ(doToneDet(td, 80, x.data()), TONE_NONE);
    freeToneDet(td);
}
