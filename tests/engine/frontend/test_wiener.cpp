#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "envdet.h"
#include "fft_wiener.h"
#include "gsap.h"
#include "mel.h"
#include "nrrand.h"
#include "wiener.h"

namespace {

TEST(WienerFft, SplitRadixAgainstDoubleDft) {
    const int n = 256;
    std::vector<float> x(n);
    NRRand random{};
    for (float& v : x) v = 1000.0f * gasdev(&random);
    std::vector<double> original(x.begin(), x.end());
    std::vector<float> power = x;
    rfft(x.data(), n, 8);
    rfft_power(power.data(), n, 8);
    for (int k = 0; k <= n / 2; ++k) {
        std::complex<double> X = 0;
        for (int t = 0; t < n; ++t) X += original[t] * std::polar(1.0, -2 * M_PI * k * t / n);
        double scale = 1e-4 * std::abs(X) + 0.5;
        EXPECT_NEAR(x[k], X.real(), scale) << k;
        if (k > 0 && k < n / 2) {
            EXPECT_NEAR(std::fabs(x[n - k]), std::fabs(X.imag()), scale) << k;
        }
        EXPECT_NEAR(power[k], std::norm(X), 1e-4 * std::norm(X) + 1.0) << k;
    }
}

TEST(WienerMel, BandCentresAndWeights) {
    struct Case { int bins, bands; float rate; std::vector<int> centres; } cases[] = {
        {128, 25, 8000.0f, {0, 1, 2, 3, 4, 5, 7, 8, 10, 12, 14, 16, 18, 20, 23, 26, 29, 32, 36, 39, 44, 48, 53, 58, 64}},
        {256, 35, 16000.0f, {0,  1,  2,  3,  4,  5,  6,  8,  9,  11, 12, 14, 16, 18, 20,  23,  25,  28,
                             31, 35, 38, 42, 46, 50, 55, 60, 66, 72, 78, 85, 92, 100, 109, 118, 128}},
    };
    for (const auto& c : cases) {
        MelFBWindow* head = nullptr;
        ASSERT_EQ(InitMelFBwindows(&head, c.bins, c.bands, 0, 0.0f, c.rate), 0);
        int i = 0;
        for (const MelFBWindow* w = head; w != nullptr; w = w->next, ++i) {
            // Each band peaks (weight 1 before normalising) at its centre bin.
            int peak = 0;
            for (int k = 1; k < w->length; ++k)
                if (w->weights[k] > w->weights[peak]) peak = k;
            EXPECT_EQ(w->startBin + peak, c.centres[i]) << c.rate << " band " << i;
            EXPECT_FLOAT_EQ(w->weights[peak], 1.0f);
        }
        EXPECT_EQ(i, c.bands);
        freeMelFBwindows(head);
    }

    MelFBWindow* head = nullptr;
    ASSERT_EQ(InitMelFBwindows(&head, 128, 25, 1, 0.0f, 8000.0f), 0);
    EXPECT_EQ(head->startBin, 0);
    EXPECT_EQ(head->length, 1);
    EXPECT_FLOAT_EQ(head->weights[0], 1.0f);
    EXPECT_EQ(head->next->startBin, 1);
    EXPECT_EQ(head->next->length, 1);
    const MelFBWindow* last = head;
    while (last->next != nullptr) last = last->next;
    EXPECT_EQ(last->startBin, 59);
    ASSERT_EQ(last->length, 6);
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(last->weights[k], (k + 1) / 6.0f / 3.5f);
    freeMelFBwindows(head);
}

std::vector<int16_t> runFilter(WF* wf, const std::vector<int16_t>& in, int* callsWithOutput) {
    std::vector<int16_t> out;
    int16_t frame[80];
    *callsWithOutput = 0;
    for (size_t s = 0; s + 80 <= in.size(); s += 80) {
        int n = 0;
        processFrameWF(wf, 80, in.data() + s, &n, frame);
        if (n) ++*callsWithOutput;
        out.insert(out.end(), frame, frame + n);
    }
    return out;
}

TEST(WienerFilter, LagsTwoFrameShiftsAndKeepsZerosZero) {
    WF* wf = createWF(1);
    ASSERT_NE(wf, nullptr);
    resetWF(wf);
    std::vector<int16_t> zeros(80 * 30, 0);
    int16_t frame[80];
    for (int call = 1; call <= 3; ++call) {
        int n = -1;
        processFrameWF(wf, 80, zeros.data(), &n, frame);
        EXPECT_EQ(n, call <= 2 ? 0 : 80) << call;
    }
    int calls = 0;
    auto out = runFilter(wf, zeros, &calls);
    EXPECT_EQ(calls, 30);
    for (int16_t v : out) ASSERT_EQ(v, 0);
    EXPECT_FLOAT_EQ(wf->noise[10], static_cast<float>(std::exp(-10.0)));

    resetWF(wf);
    out = runFilter(wf, zeros, &calls);
    EXPECT_EQ(calls, 28);  // N calls return N - 2 frame shifts
    int n = 5;
    processFrameWF(wf, 80, nullptr, &n, frame);
    EXPECT_EQ(n, 0);
    closeWF(wf);
}

double energy(const std::vector<int16_t>& x, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += static_cast<double>(x[i]) * x[i];
    return e / (to - from);
}

// Amplitude of each harmonic of a periodic tone over x[from, to).
std::vector<double> harmonicAmplitudes(const std::vector<int16_t>& x, size_t from, size_t to, double fundamental,
                                       int harmonics) {
    std::vector<double> amplitudes;
    for (int h = 1; h <= harmonics; ++h) {
        std::complex<double> c = 0;
        for (size_t i = from; i < to; ++i) c += static_cast<double>(x[i]) * std::polar(1.0, -2 * M_PI * h * fundamental * i / 8000.0);
        amplitudes.push_back(2.0 * std::abs(c) / (to - from));
    }
    return amplitudes;
}

// The filter is 17 taps long, so it resolves about half a kilohertz: a voiced, periodic
// tone (harmonics of 125 Hz up to 3 kHz) passes, while a lone sinusoid between bands at
// the gain floor is smeared down with them (about 10 dB), as is the top harmonic next to
// the empty bands above the tone.
TEST(WienerFilter, ReducesWhiteNoiseAndKeepsTone) {
    const size_t half = 16000;
    const double fundamental = 125.0;
    const int harmonics = 24;
    std::vector<int16_t> in(2 * half);
    NRRand random{};
    for (size_t i = 0; i < in.size(); ++i) {
        double v = 300.0 * gasdev(&random);
        if (i >= half)
            for (int h = 1; h <= harmonics; ++h) v += 1000.0 * std::sin(2 * M_PI * h * fundamental * i / 8000.0);
        in[i] = static_cast<int16_t>(std::lround(v));
    }
    WF* wf = createWF(1);
    resetWF(wf);
    int calls = 0;
    std::vector<int16_t> out = runFilter(wf, in, &calls);
    out.insert(out.begin(), 160, 0);  // undo the lag of two frame shifts
    ASSERT_EQ(out.size(), in.size());
    double noiseDrop = 10 * std::log10(energy(in, 8000, half) / energy(out, 8000, half));
    EXPECT_GE(noiseDrop, 6.0);
    auto toneIn = harmonicAmplitudes(in, half + 8000, 2 * half - 160, fundamental, harmonics);
    auto toneOut = harmonicAmplitudes(out, half + 8000, 2 * half - 160, fundamental, harmonics);
    double powerIn = 0, powerOut = 0;
    for (int h = 0; h < harmonics; ++h) {
        powerIn += toneIn[h] * toneIn[h];
        powerOut += toneOut[h] * toneOut[h];
        if ((h + 1) * fundamental <= 2500.0) {
            EXPECT_LE(std::fabs(20 * std::log10(toneOut[h] / toneIn[h])), 3.0) << (h + 1) * fundamental << " Hz";
        }
    }
    EXPECT_LE(std::fabs(10 * std::log10(powerOut / powerIn)), 3.0);
    closeWF(wf);
}

TEST(WienerFilter, DumpKeys) {
    WF* wf = createWF(1);
    char text[300];
    ASSERT_EQ(setOptionWF(wf, "WF_SAVEINPUTPCM", "NULL"), 0);
    getOptionWF(wf, "WF_SAVEINPUTPCM", text);
    EXPECT_STREQ(text, "NULL");
    ASSERT_EQ(setOptionWF(wf, "WF_SAVEOUTPUTPCM", "NULL"), 0);
    getOptionWF(wf, "WF_SAVEOUTPUTPCM", text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(setOptionWF(wf, "WF_SAVEINPUTPCM", "/nonexistent-dir/x.pcm"), -1);
    EXPECT_EQ(setOptionWF(wf, "WF_OTHER", "1"), -1);

    std::string path = ::testing::TempDir() + "wf_out.pcm";
    ASSERT_EQ(setOptionWF(wf, "WF_SAVEOUTPUTPCM", path.c_str()), 0);
    resetWF(wf);
    std::vector<int16_t> zeros(80 * 5, 0);
    int calls = 0;
    runFilter(wf, zeros, &calls);
    ASSERT_EQ(setOptionWF(wf, "WF_SAVEOUTPUTPCM", "NULL"), 0);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), 3 * 80 * 2);
    std::fclose(f);
    std::remove(path.c_str());
    closeWF(wf);
}

TEST(WienerDetector, LearnsTenFramesThenDecidesWithHangover) {
    const int bands = 25;
    GSAPState state{};
    WienerSpectrum spectra{};
    ASSERT_EQ(init_wiener_spectrum(&spectra, bands), 1);
    int flag = 0;
    std::vector<float> quiet(bands, 100.0f), loud(bands, 1e6f);
    for (int t = 1; t <= 10; ++t) EXPECT_EQ(VAD_BasedOnGSAP(0, &state, &spectra, &flag, loud.data(), bands), 0) << t;
    // The estimate learnt from loud frames adapts down to the quiet level before the test.
    for (int t = 0; t < 200; ++t) VAD_BasedOnGSAP(0, &state, &spectra, &flag, quiet.data(), bands);

    // A loud frame keeps the five-frame smoothed spectrum loud for five frames: a run of
    // five, then the hangover of fourteen.
    std::vector<int> decisions;
    int longestRun = 0;
    VAD_BasedOnGSAP(0, &state, &spectra, &flag, loud.data(), bands);
    decisions.push_back(state.decision);
    float noiseAtEnd = 0.0f;
    for (int t = 0; t < 40; ++t) {
        longestRun = std::max<int>(longestRun, state.speechRun);
        for (float& v : quiet) v = 100.0f + 10.0f * (t % 10);
        decisions.push_back(VAD_BasedOnGSAP(0, &state, &spectra, &flag, quiet.data(), bands));
        if (decisions.back() == 0 && decisions[decisions.size() - 2] == 1) noiseAtEnd = spectra.arrays[1][3];
    }
    int speechFrames = 0;
    for (int d : decisions) speechFrames += d;
    EXPECT_EQ(longestRun, 5);
    EXPECT_EQ(speechFrames, 5 + 15);
    for (size_t i = 0; i < decisions.size(); ++i) EXPECT_EQ(decisions[i], i < 20 ? 1 : 0) << i;
    // Speech ended: the noise estimate is the mean of the last ten spectra.
    EXPECT_NEAR(noiseAtEnd, 145.0f, 0.01f);
    EXPECT_EQ(state.frameCount, 10 + 200 + 41);
    close_wiener_spectrum(&spectra);
}

std::vector<int16_t> levelBlock(int frames, int level) {
    return std::vector<int16_t>(80 * frames, static_cast<int16_t>(level));
}

TEST(NoiseProbe, DecidesWithinTenFrames) {
    EnvDet* probe = createEnvDet(1);
    struct Case { const char* name; std::vector<int> levels; int decidedAt; int result; } cases[] = {
        {"quiet", std::vector<int>(12, 300), 10, ENVDET_QUIET},
        {"loud", std::vector<int>(12, 301), 3, ENVDET_NOISY},
        {"alternating", {400, 0, 400, 0, 400, 0, 400, 0, 400, 0, 400}, 10, ENVDET_QUIET},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetEnvDet(probe);
        for (size_t f = 0; f < c.levels.size(); ++f) {
            auto frame = levelBlock(1, c.levels[f]);
            int expected = static_cast<int>(f) + 1 < c.decidedAt ? ENVDET_UNDECIDED
                           : static_cast<int>(f) + 1 == c.decidedAt ? c.result
                                                                    : ENVDET_DECIDED_BEFORE;
            EXPECT_EQ(doEnvDet(probe, 80, frame.data()), expected) << f;
        }
        EXPECT_EQ(probe->keptCount, 80u * c.decidedAt);
    }
    resetEnvDet(probe);
    auto block = levelBlock(2, 1000);
    EXPECT_EQ(doEnvDet(probe, 100, block.data()), ENVDET_UNDECIDED);
    EXPECT_EQ(probe->framesExamined, 1u);
    EXPECT_EQ(probe->keptCount, 100u);
    // A long start is kept whole.
    resetEnvDet(probe);
    auto quiet = levelBlock(300, 0);
    EXPECT_EQ(doEnvDet(probe, static_cast<int>(quiet.size()), quiet.data()), ENVDET_QUIET);
    EXPECT_EQ(probe->keptCount, quiet.size());

    char text[16];
    EXPECT_EQ(setOptionEnvDet(probe, "ENVDET_NOISEENERGY", "500"), 0);
    getOptionEnvDet(probe, "ENVDET_NOISEENERGY", text);
    EXPECT_STREQ(text, "500");
    EXPECT_EQ(setOptionEnvDet(probe, "ENVDET_OTHER", "1"), -1);
    EXPECT_EQ(setOptionEnvDet(nullptr, "ENVDET_NOISEENERGY", "1"), -1);
    EXPECT_EQ(getOptionEnvDet(nullptr, "ENVDET_NOISEENERGY", text), -1);
    freeEnvDet(probe);
}

}  // namespace
