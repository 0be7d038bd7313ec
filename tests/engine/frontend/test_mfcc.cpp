#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dcfilt.h"
#include "fft.h"
#include "fixture_io.h"
#include "mfcc.h"

namespace {

const int kShift = 80;

// Feeds the samples one frame shift at a time and collects every vector.
std::vector<std::vector<float>> analyse(MFCC* m, const std::vector<int16_t>& pcm) {
    std::vector<std::vector<float>> vectors;
    std::vector<float> out(64);
    for (size_t start = 0; start + kShift <= pcm.size(); start += kShift) {
        int n = 0;
        EXPECT_EQ(doMFCC(m, kShift, pcm.data() + start, &n, out.data()), 0);
        if (n > 0) vectors.emplace_back(out.begin(), out.begin() + n);
    }
    return vectors;
}

struct GoldenCase {
    int flags;
    const char* golden;
    double tolerance;
};

TEST(Mfcc, MatchesDoublePrecisionReference) {
    const GoldenCase cases[] = {
        {3, "tone_noise_8k.logmel.txt", 1e-3},
        {1, "tone_noise_8k.mfcc.txt", 5e-3},
    };
    std::vector<int16_t> pcm = readRawPcm("tone_noise_8k.raw");
    ASSERT_EQ(pcm.size(), 8000u);
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.golden);
        auto expected = readTable(c.golden);
        MFCC* m = createMFCC(c.flags);
        ASSERT_NE(m, nullptr);
        resetMFCC(m);
        auto vectors = analyse(m, pcm);
        ASSERT_EQ(vectors.size(), expected.size());
        for (size_t t = 0; t < vectors.size(); ++t) {
            ASSERT_EQ(vectors[t].size(), expected[t].size());
            for (size_t i = 0; i < vectors[t].size(); ++i)
                ASSERT_NEAR(vectors[t][i], expected[t][i], c.tolerance) << "frame " << t << " element " << i;
        }
        closeMFCC(m);
    }
}

TEST(Mfcc, ToneGivesNinetyNineFramesPeakingInItsMelChannel) {
    std::vector<int16_t> pcm(8000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(8000.0 * std::sin(2 * M_PI * 1000.0 * i / 8000.0));
    // The channel whose centre lies nearest mel(1000 Hz): 40 centres equally spaced up to mel(4000 Hz).
    double mel1k = 1127.0 * std::log(1.0 + 1000.0 / 700.0);
    double spacing = 1127.0 * std::log(1.0 + 4000.0 / 700.0) / 41.0;
    int expectedChannel = static_cast<int>(std::lround(mel1k / spacing)) - 1;
    MFCC* m = createMFCC(3);
    resetMFCC(m);
    auto vectors = analyse(m, pcm);
    ASSERT_EQ(vectors.size(), 99u);
    for (size_t t = 1; t < vectors.size(); ++t) {
        size_t peak = 0;
        for (size_t i = 1; i < vectors[t].size(); ++i)
            if (vectors[t][i] > vectors[t][peak]) peak = i;
        ASSERT_EQ(static_cast<int>(peak), expectedChannel) << "frame " << t;
    }
    closeMFCC(m);
}

TEST(Mfcc, GeometryAndFirstShift) {
    struct Case { int flags, window, shift, fft, dim; } cases[] = {
        {1, 160, 80, 256, 13}, {3, 160, 80, 256, 40}, {0, 320, 160, 512, 13}, {2, 320, 160, 512, 40}};
    for (const auto& c : cases) {
        MFCC* m = createMFCC(c.flags);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->windowLength, c.window);
        EXPECT_EQ(m->frameShift, c.shift);
        EXPECT_EQ(m->fftSize, c.fft);
        EXPECT_EQ(m->outputDim, c.dim);
        resetMFCC(m);
        std::vector<int16_t> pcm(c.shift * 3, 100);
        std::vector<float> out(200);
        int n = -1;
        doMFCC(m, c.shift, pcm.data(), &n, out.data());
        EXPECT_EQ(n, 0);
        doMFCC(m, c.shift * 2, pcm.data(), &n, out.data());
        EXPECT_EQ(n, 2 * c.dim);
        closeMFCC(m);
    }
}

TEST(Mfcc, DigitalSilenceGivesZeros) {
    for (int flags : {1, 3}) {
        MFCC* m = createMFCC(flags);
        resetMFCC(m);
        auto vectors = analyse(m, std::vector<int16_t>(800, 0));
        ASSERT_EQ(vectors.size(), 9u);
        for (const auto& v : vectors)
            for (float x : v) EXPECT_EQ(x, 0.0f);
        closeMFCC(m);
    }
}

TEST(Mfcc, IntraFrameLogEnergyRatio) {
    MFCC* m = createMFCC(1);
    ASSERT_EQ(setOptionMFCC(m, "MFCC_OPTION_USEINTRALOGE", "1"), 0);
    EXPECT_EQ(m->outputDim, 14);
    ASSERT_EQ(setOptionMFCC(m, "MFCC_OPTION_DODCFILT", "0"), 0);
    resetMFCC(m);
    std::vector<int16_t> pcm(kShift * 3, 0);
    for (int i = 2 * kShift; i < 3 * kShift; ++i) pcm[i] = (i % 2) ? 100 : -100;
    auto vectors = analyse(m, pcm);
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_EQ(vectors[0][13], 0.0f);  // both halves silent
    double e2 = 80.0 * 100.0 * 100.0;
    EXPECT_NEAR(vectors[1][13], std::log(e2 + 1e-20) - std::log(1e-20), 1e-3);
    closeMFCC(m);
}

TEST(Mfcc, SkipsLeadingZeroShifts) {
    MFCC* m = createMFCC(1);
    ASSERT_EQ(setOptionMFCC(m, "MFCC_OPTION_SKIPLEADINGZEROFRAMES", "1"), 0);
    resetMFCC(m);
    std::vector<int16_t> zeros(kShift, 0), loud(kShift, 300);
    std::vector<float> out(64);
    int n = -1;
    doMFCC(m, kShift, zeros.data(), &n, out.data());
    EXPECT_EQ(n, 0);
    doMFCC(m, kShift, zeros.data(), &n, out.data());
    EXPECT_EQ(n, 0);
    doMFCC(m, kShift, loud.data(), &n, out.data());
    EXPECT_EQ(n, 13);
    EXPECT_EQ(m->frameCounter, 3);
    closeMFCC(m);
}

TEST(Mfcc, ZeroFramePolicyDithers) {
    MFCC* m = createMFCC(1);
    EXPECT_EQ(setOptionMFCC(m, "MFCC_ZEROFRAMEPOLICY", "1"), 0);
    EXPECT_EQ(setOptionMFCC(m, "MFCC_ZEROFRAMEPOLICY", "0"), -1);
    EXPECT_EQ(setOptionMFCC(m, "MFCC_ZEROFRAMEPOLICY", "3"), -1);
    char text[64];
    getOptionMFCC(m, "MFCC_ZEROFRAMEPOLICY", text);
    EXPECT_STREQ(text, "1");
    resetMFCC(m);
    std::vector<int16_t> zeros(kShift, 0);
    std::vector<float> out(64);
    double sum = 0, squares = 0;
    int count = 0, n = 0;
    for (int shift = 0; shift < 200; ++shift) {
        doMFCC(m, kShift, zeros.data(), &n, out.data());
        for (int i = 0; i < kShift; ++i) {
            sum += m->dithered[i];
            squares += double(m->dithered[i]) * m->dithered[i];
            ++count;
        }
    }
    double deviation = std::sqrt(squares / count - (sum / count) * (sum / count));
    EXPECT_NEAR(deviation, 5.0, 0.5);  // truncation toward zero shrinks it a little
    EXPECT_NE(out[0], 0.0f);

    // A shift with one non-zero sample is analysed unchanged: same vectors as without policy.
    MFCC* plain = createMFCC(1);
    resetMFCC(plain);
    resetMFCC(m);
    std::vector<int16_t> pcm(kShift * 4, 0);
    for (int s = 0; s < 4; ++s) pcm[s * kShift + 7] = 1;
    EXPECT_EQ(analyse(m, pcm), analyse(plain, pcm));
    closeMFCC(plain);
    closeMFCC(m);
}

TEST(Mfcc, DitherSaturatesInsteadOfWrapping) {
    MFCC* m = createMFCC(1);
    setOptionMFCC(m, "MFCC_ZEROFRAMEPOLICY", "2");
    setOptionMFCC(m, "MFCC_ADDNOISESCALE", "2000");
    resetMFCC(m);
    std::vector<int16_t> high(kShift, 32767), low(kShift, -32768);
    std::vector<float> out(64);
    int n = 0;
    for (int i = 0; i < 20; ++i) {
        doMFCC(m, kShift, high.data(), &n, out.data());
        for (int k = 0; k < kShift; ++k) ASSERT_GT(m->dithered[k], 0);
        doMFCC(m, kShift, low.data(), &n, out.data());
        for (int k = 0; k < kShift; ++k) ASSERT_LT(m->dithered[k], 0);
    }
    closeMFCC(m);
}

TEST(Mfcc, StoresVectorsAndDumpsInput) {
    std::string dump = testing::TempDir() + "mfcc_dump.raw";
    MFCC* m = createMFCC(3);
    ASSERT_EQ(setOptionMFCC(m, "MFCC_OPTION_STOREMFCCINMEMORY", "1"), 0);
    ASSERT_EQ(setOptionMFCC(m, "MFCC_SAVEINPUTPCM", dump.c_str()), 0);
    EXPECT_EQ(setOptionMFCC(m, "MFCC_SAVEINPUTPCM", "/nonexistent-dir/x.raw"), -1);
    char text[300];
    getOptionMFCC(m, "MFCC_SAVEINPUTPCM", text);
    EXPECT_EQ(std::string(text), dump);
    resetMFCC(m);
    std::vector<int16_t> pcm = readRawPcm("tone_noise_8k.raw");
    auto vectors = analyse(m, pcm);  // six rounds of 99 vectors outgrow the initial 500-vector store
    for (int round = 0; round < 5; ++round) {
        auto more = analyse(m, pcm);
        vectors.insert(vectors.end(), more.begin(), more.end());
    }
    ASSERT_EQ(m->storedCount, vectors.size() * 40);
    for (size_t t = 0; t < vectors.size(); ++t)
        for (int i = 0; i < 40; ++i) ASSERT_EQ(m->store[t * 40 + i], vectors[t][i]);
    int n = 0;
    doMFCC(m, 0, nullptr, &n, nullptr);  // end of input closes the dump
    FILE* f = std::fopen(dump.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), static_cast<long>(pcm.size() * 2 * 6));
    std::fclose(f);
    EXPECT_EQ(setOptionMFCC(m, "MFCC_SAVEINPUTPCM", "NULL"), 0);
    getOptionMFCC(m, "MFCC_SAVEINPUTPCM", text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(setOptionMFCC(m, "MFCC_NOSUCHKEY", "1"), -1);
    EXPECT_EQ(getOptionMFCC(m, "MFCC_NOSUCHKEY", text), -1);
    EXPECT_EQ(setOptionMFCC(nullptr, "MFCC_NOSUCHKEY", "1"), 0);
    closeMFCC(m);
    std::remove(dump.c_str());
}

TEST(DcFilter, MatchesDoubleRecurrence) {
    DCFILT* f = createDCFILT();
    std::vector<int16_t> constant(50, 1000);
    std::vector<float> out(50);
    doDCFILT(f, constant.data(), 50, out.data());
    EXPECT_EQ(out[0], 1000.0f);
    for (int i = 1; i < 50; ++i) EXPECT_NEAR(out[i], out[i - 1] * 0.9990234375, 1e-3);

    // Blocks of any size continue the same filter.
    resetDCFILT(f);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    std::vector<int16_t> x(1000);
    for (auto& v : x) v = static_cast<int16_t>(dist(rng));
    std::vector<float> y(1000);
    for (int start = 0; start < 1000; start += 125) doDCFILT(f, x.data() + start, 125, y.data() + start);
    double px = 0, py = 0;
    for (int i = 0; i < 1000; ++i) {
        py = (x[i] - px) + 0.9990234375 * py;
        px = x[i];
        ASSERT_NEAR(y[i], py, 1e-2 + 1e-5 * std::fabs(py));
    }
    freeDCFILT(f);
}

TEST(Realft, MagnitudesMatchDirectTransform) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
    for (int n : {4, 8, 256, 512}) {
        std::vector<float> x(n), data(n + 1);
        for (int i = 0; i < n; ++i) data[i + 1] = x[i] = dist(rng);
        EXPECT_EQ(Realft(data.data(), n), 1);
        EXPECT_EQ(data[2], 0.0f);
        for (int k = 0; k < n / 2; ++k) {
            std::complex<double> sum = 0;
            for (int j = 0; j < n; ++j) sum += double(x[j]) * std::polar(1.0, -2 * M_PI * j * k / n);
            double got = k == 0 ? std::fabs(data[1]) : std::hypot(data[2 * k + 1], data[2 * k + 2]);
            ASSERT_NEAR(got, std::abs(sum), 1e-2 + 1e-5 * std::abs(sum)) << "n " << n << " bin " << k;
        }
    }
}

}  // namespace
