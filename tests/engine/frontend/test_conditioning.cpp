#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cms.h"
#include "delta.h"
#include "dynfeat.h"
#include "lda.h"

namespace {

// Feeds frames one block at a time and collects what comes out, flush included.
template <typename Stage, typename Step>
std::vector<float> runFrames(Stage* stage, Step step, const std::vector<float>& in, int dim, bool flush, int outDim) {
    std::vector<float> out(in.size() * 4 + 64 * outDim);
    std::vector<float> collected;
    for (size_t f = 0; f < in.size(); f += dim) {
        int n = 0;
        EXPECT_EQ(step(stage, dim, in.data() + f, &n, out.data()), 0);
        collected.insert(collected.end(), out.begin(), out.begin() + n);
    }
    if (flush) {
        int n = 0;
        EXPECT_EQ(step(stage, 0, nullptr, &n, out.data()), 0);
        collected.insert(collected.end(), out.begin(), out.begin() + n);
    }
    return collected;
}

std::vector<float> ramp(int frames, int dim) {
    std::vector<float> x;
    for (int t = 0; t < frames; ++t)
        for (int i = 0; i < dim; ++i) x.push_back(static_cast<float>(t + i));
    return x;
}

TEST(Delta, RampAgainstHandComputedValues) {
    // Deltas of a unit ramp over ten frames, in units of 1/sqrt(10): the edges repeat
    // the first and the last frame. Accelerations in units of 1/sqrt(20).
    const double d[10] = {5, 8, 10, 10, 10, 10, 10, 10, 8, 5};
    const double a[10] = {3, 5, 2, 0, 0, 0, 0, -2, -5, -3};
    Delta* delta = createDelta(1, 1);
    resetDelta(delta);
    auto out = runFrames(delta, doDelta, ramp(10, 1), 1, true, 3);
    ASSERT_EQ(out.size(), 30u);
    for (int t = 0; t < 10; ++t) {
        EXPECT_FLOAT_EQ(out[3 * t], static_cast<float>(t));
        EXPECT_NEAR(out[3 * t + 1], d[t] / std::sqrt(10.0), 1e-5) << t;
        EXPECT_NEAR(out[3 * t + 2], a[t] / std::sqrt(20.0), 1e-5) << t;
    }
    closeDelta(delta);
}

TEST(Delta, FramesOutEqualFramesInAndLeaveThreeLate) {
    Delta* delta = createDelta(13, 13);
    std::vector<float> out(39 * 8);
    for (int frames : {0, 1, 2, 3, 7}) {
        SCOPED_TRACE(frames);
        resetDelta(delta);
        auto in = ramp(frames, 13);
        int total = 0;
        for (int t = 0; t < frames; ++t) {
            int n = 0;
            doDelta(delta, 13, in.data() + 13 * t, &n, out.data());
            EXPECT_EQ(n, t >= 3 ? 39 : 0);
            if (n) {
                EXPECT_FLOAT_EQ(out[0], static_cast<float>(t - 3));  // frame t - 3 leaves
            }
            total += n / 39;
        }
        int n = 0;
        doDelta(delta, 0, nullptr, &n, out.data());
        EXPECT_EQ(total + n / 39, frames);
    }
    // A constant sequence has no deltas.
    resetDelta(delta);
    std::vector<float> constant(13 * 6, 4.5f);
    auto flat = runFrames(delta, doDelta, constant, 13, true, 39);
    ASSERT_EQ(flat.size(), 6u * 39);
    for (size_t i = 0; i < flat.size(); ++i)
        if (i % 39 >= 13) {
            EXPECT_EQ(flat[i], 0.0f);
        }
    closeDelta(delta);
}

TEST(Delta, DimensionKeys) {
    Delta* delta = createDelta(13, 13);
    char text[32];
    EXPECT_EQ(setOptionDelta(delta, "DELTA_INPUTDIM", "0"), -1);
    EXPECT_EQ(setOptionDelta(delta, "DELTA_DELTADIM", "14"), -1);
    EXPECT_EQ(setOptionDelta(delta, "DELTA_INPUTDIM", "14"), 0);
    EXPECT_EQ(setOptionDelta(delta, "DELTA_DELTADIM", "12"), 0);
    EXPECT_EQ(delta->outputDim, 38);
    EXPECT_EQ(setOptionDelta(delta, "DELTA_INPUTDIM", "10"), 0);  // pulls the delta dimension down
    getOptionDelta(delta, "DELTA_DELTADIM", text);
    EXPECT_STREQ(text, "10");
    EXPECT_EQ(setOptionDelta(delta, "DELTA_OTHER", "3"), -1);
    closeDelta(delta);
}

TEST(Cms, FirstEstimateAfterOneHundredAndOneFramesThenOnline) {
    const int dim = 3;
    CMS* cms = createCMS(dim, dim);
    resetCMS(cms);
    std::vector<float> frame(dim), out(dim * 300);
    int n = 0;
    for (int t = 0; t < 100; ++t) {
        for (int i = 0; i < dim; ++i) frame[i] = static_cast<float>(t % 7 + i);
        doCMS(cms, dim, frame.data(), &n, out.data());
        ASSERT_EQ(n, 0) << t;
    }
    // The mean of the 101 frames (one more of value 6 + i), scaled by gamma^i.
    double sums[dim] = {0, 0, 0};
    for (int t = 0; t <= 100; ++t)
        for (int i = 0; i < dim; ++i) sums[i] += (t < 100 ? t % 7 : 6) + i;
    for (int i = 0; i < dim; ++i) frame[i] = static_cast<float>(6 + i);
    doCMS(cms, dim, frame.data(), &n, out.data());
    ASSERT_EQ(n, 101 * dim);
    for (int i = 0; i < dim; ++i) {
        double mean = sums[i] / 101.0 * std::pow(0.95, i);
        EXPECT_NEAR(cms->mean[i], mean, 1e-4);
        EXPECT_NEAR(out[i], 0 + i - mean, 1e-4);  // frame 0 comes out first
        EXPECT_NEAR(out[100 * dim + i], 6 + i - mean, 1e-4);
    }
    doCMS(cms, dim, frame.data(), &n, out.data());
    EXPECT_EQ(n, dim);
    closeCMS(cms);
}

TEST(Cms, BlockUpdateWeighsOldMeanByForgettingFactor) {
    CMS* cms = createCMS(1, 1);
    ASSERT_EQ(setOptionCMS(cms, "CMS_OPTION_POLEFILTERING", "0"), 0);
    resetCMS(cms);
    std::vector<float> out(400);
    int n = 0;
    float a = 2.0f, b = 12.0f;
    for (int t = 0; t <= 100; ++t) doCMS(cms, 1, &a, &n, out.data());
    EXPECT_FLOAT_EQ(cms->mean[0], 2.0f);
    for (int t = 101; t <= 200; ++t) doCMS(cms, 1, &b, &n, out.data());
    EXPECT_NEAR(cms->mean[0], 0.95 * 2 + 0.05 * 12, 1e-5);
    doCMS(cms, 1, &b, &n, out.data());
    EXPECT_NEAR(out[0], 12 - (0.95 * 2 + 0.05 * 12), 1e-5);
    closeCMS(cms);
}

TEST(Cms, ShortUtteranceComesOutAtTheFlush) {
    CMS* cms = createCMS(13, 10);  // the last three elements are copied
    ASSERT_EQ(setOptionCMS(cms, "CMS_OPTION_POLEFILTERING", "0"), 0);
    resetCMS(cms);
    std::vector<float> in(13 * 20, 3.0f), out(13 * 40);
    int n = 0;
    doCMS(cms, static_cast<int>(in.size()), in.data(), &n, out.data());
    EXPECT_EQ(n, 0);
    EXPECT_EQ(pendingFloatsCMS(cms), 13 * 20);
    doCMS(cms, 0, nullptr, &n, out.data());
    ASSERT_EQ(n, 13 * 20);
    for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], i % 13 < 10 ? 0.0f : 3.0f) << i;
    closeCMS(cms);
}

TEST(Cms, KeysAndMeanFile) {
    CMS* cms = createCMS(13, 13);
    char text[300];
    EXPECT_EQ(setOptionCMS(cms, "CMS_INPUTDIM", "0"), -1);
    EXPECT_EQ(setOptionCMS(cms, "CMS_CMSDIM", "14"), -1);
    EXPECT_EQ(getOptionCMS(cms, "CMS_INPUTDIM", text), -1);
    EXPECT_EQ(setOptionCMS(cms, "CMS_FORGETFACTOR", "x"), -1);
    EXPECT_EQ(setOptionCMS(cms, "CMS_OPTION_CMSFILENAME", std::string(300, 'a').c_str()), -1);
    getOptionCMS(cms, "CMS_POLEFILTERING_GAMMA", text);
    EXPECT_STREQ(text, "0.950000");

    std::string path = ::testing::TempDir() + "cms_mean.bin";
    ASSERT_EQ(setOptionCMS(cms, "CMS_OPTION_CMSFILENAME", path.c_str()), 0);
    ASSERT_EQ(setOptionCMS(cms, "CMS_OPTION_INITFROMFILE", "1"), 0);
    ASSERT_EQ(setOptionCMS(cms, "CMS_OPTION_INITCMSFOREVERYUTTER", "0"), 0);
    std::vector<float> known(13, 7.0f), fromFile(13);
    for (int i = 0; i < 13; ++i) fromFile[i] = 0.5f * i;
    setCMS(cms, known.data());

    // A file one value short is refused and leaves the mean whole.
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(fromFile.data(), sizeof(float), 12, f);
    std::fclose(f);
    resetCMS(cms);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(cms->mean[i], 7.0f);

    f = std::fopen(path.c_str(), "wb");
    std::fwrite(fromFile.data(), sizeof(float), 13, f);
    std::fclose(f);
    resetCMS(cms);
    EXPECT_EQ(cms->estimateValid, 1);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(cms->mean[i], fromFile[i]);
    std::vector<float> out(13);
    int n = 0;
    doCMS(cms, 13, known.data(), &n, out.data());
    ASSERT_EQ(n, 13);
    EXPECT_EQ(out[4], 5.0f);
    std::remove(path.c_str());
    closeCMS(cms);
}

TEST(DynFeat, WindowCoefficientsAgainstDoubleReference) {
    const int dim = 13, W = 9;
    DynFeat* df = createDynFeat(dim, dim);
    ASSERT_EQ(df->outputDim, 52u);
    std::vector<float> in;
    for (int t = 0; t < 20; ++t)
        for (int i = 0; i < dim; ++i) in.push_back(static_cast<float>(std::sin(0.37 * t * (i + 1)) * 10));
    std::vector<float> out(52);
    int produced = 0;
    for (int t = 0; t < 20; ++t) {
        int n = 0;
        doDynFeat(df, dim, in.data() + dim * t, &n, out.data());
        ASSERT_EQ(n, t >= W - 1 ? 52 : 0) << t;
        if (n == 0) continue;
        int centre = t - W / 2;
        EXPECT_EQ(centre, produced + 4);  // the first output belongs to frame 4
        ++produced;
        for (int i = 0; i < dim; ++i) {
            EXPECT_EQ(out[i], in[dim * centre + i]);
            for (int m = 1; m <= 3; ++m) {
                double y = 0;
                for (int k = 0; k < W; ++k) y += in[dim * (t - W + 1 + k) + i] * std::cos(M_PI * m * (k + 0.5) / W);
                EXPECT_NEAR(out[dim + (m - 1) * dim + i], y * std::sqrt(2.0 / W), 1e-4);
            }
        }
    }
    EXPECT_EQ(produced, 12);  // 20 frames give 20 - 8
    int n = 0;
    doDynFeat(df, 0, nullptr, &n, out.data());
    EXPECT_EQ(n, 0);

    // A constant input has no dynamic features.
    resetDynFeat(df);
    std::vector<float> constant(dim * 9, 3.0f);
    doDynFeat(df, dim * 9, constant.data(), &n, out.data());
    ASSERT_EQ(n, 52);
    for (int i = dim; i < 52; ++i) EXPECT_NEAR(out[i], 0.0f, 1e-5);
    freeDynFeat(df);
}

TEST(DynFeat, KeysRebuildOrReject) {
    DynFeat* df = createDynFeat(14, 13);
    EXPECT_EQ(df->outputDim, 53u);
    struct Case { const char* key; const char* value; int result; } cases[] = {
        {"DYNFEAT_LENWINDOW", "8", -1}, {"DYNFEAT_LENWINDOW", "21", -1}, {"DYNFEAT_LENWINDOW", "3", -1},
        {"DYNFEAT_LENDELTA", "0", -1},  {"DYNFEAT_DELTADIM", "15", -1},  {"DYNFEAT_UNKNOWN", "1", -1},
        {"DYNFEAT_LENWINDOW", "5", 0},  {"DYNFEAT_LENDELTA", "2", 0},    {"DYNFEAT_INPUTDIM", "20", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(setOptionDF(df, c.key, c.value), c.result) << c.key << "=" << c.value;
    EXPECT_EQ(df->outputDim, 20u + 2 * 13);
    char text[16];
    getOptionDF(df, "DYNFEAT_LENWINDOW", text);
    EXPECT_STREQ(text, "5");
    freeDynFeat(df);
}

TEST(Lda, StackingPadsWithEdgeFrames) {
    LDA* lda = createLDA(13);
    resetLDA(lda);
    ASSERT_EQ(lda->outputDim, 65);
    std::vector<float> in = ramp(6, 13), out(65 * 8);
    std::vector<float> all;
    for (int t = 0; t < 6; ++t) {
        int n = 0;
        doLDA(lda, 13, in.data() + 13 * t, &n, out.data());
        EXPECT_EQ(n, t >= 2 ? 65 : 0) << t;
        all.insert(all.end(), out.begin(), out.begin() + n);
    }
    int n = 0;
    doLDA(lda, 0, nullptr, &n, out.data());
    EXPECT_EQ(n, 2 * 65);
    all.insert(all.end(), out.begin(), out.begin() + n);
    ASSERT_EQ(all.size(), 6u * 65);
    for (int t = 0; t < 6; ++t)
        for (int j = 0; j < 5; ++j) {
            int source = std::min(std::max(t - 2 + j, 0), 5);
            EXPECT_EQ(all[65 * t + 13 * j], static_cast<float>(source)) << t << " " << j;
        }

    ASSERT_EQ(setOptionLDA(lda, "LDA_OPTION_PADBOUNDARYFRAMES", "0"), 0);
    resetLDA(lda);
    int total = 0;
    for (int t = 0; t < 4; ++t) {
        doLDA(lda, 13, in.data() + 13 * t, &n, out.data());
        total += n;
    }
    doLDA(lda, 0, nullptr, &n, out.data());
    EXPECT_EQ(total + n, 0);
    doLDA(lda, 13, in.data() + 13 * 4, &n, out.data());
    EXPECT_EQ(n, 65);
    EXPECT_EQ(out[0], 0.0f);
    closeLDA(lda);
}

void writeTransform(const std::string& path, int32_t rows, int32_t columns, const std::vector<float>& values) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(&rows, 4, 1, f);
    std::fwrite(&columns, 4, 1, f);
    std::fwrite(values.data(), sizeof(float), values.size(), f);
    std::fclose(f);
}

TEST(Lda, TransformOfFortyRows) {
    const int dim = 20, S = 5, rows = 40, columns = S * dim;
    LDA* lda = createLDA(dim);
    std::vector<float> matrix(rows * columns);
    for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = static_cast<float>(std::cos(0.1 * i));
    std::string path = ::testing::TempDir() + "lda_transform.bin";
    char text[300];

    writeTransform(path, rows, columns + 1, matrix);  // columns do not match the stack
    EXPECT_EQ(setOptionLDA(lda, "LDA_TRANSFORM_FILE", path.c_str()), -1);
    writeTransform(path, 1000, columns, matrix);  // more than the matrix holds
    EXPECT_EQ(setOptionLDA(lda, "LDA_TRANSFORM_FILE", path.c_str()), -1);
    writeTransform(path, rows, columns, std::vector<float>(matrix.begin(), matrix.end() - 1));  // short data
    EXPECT_EQ(setOptionLDA(lda, "LDA_TRANSFORM_FILE", path.c_str()), -1);
    EXPECT_EQ(setOptionLDA(lda, "LDA_OPTION_DOTRANSFORM", "1"), -1);
    EXPECT_EQ(lda->outputDim, columns);

    writeTransform(path, rows, columns, matrix);
    ASSERT_EQ(setOptionLDA(lda, "LDA_TRANSFORM_FILE", path.c_str()), 0);
    EXPECT_EQ(lda->outputDim, 40);
    getOptionLDA(lda, "LDA_OPTION_DOTRANSFORM", text);
    EXPECT_STREQ(text, "1");
    getOptionLDA(lda, "LDA_TRANSFORM_FILE", text);
    EXPECT_EQ(path, text);

    resetLDA(lda);
    std::vector<float> in(dim * 3), out(rows * 4);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(0.3 * i));
    int n = 0;
    doLDA(lda, dim * 3, in.data(), &n, out.data());
    ASSERT_EQ(n, 40);  // the vector of frame 0: frames 0, 0, 0, 1, 2
    for (int r = 0; r < rows; ++r) {
        double y = 0;
        for (int c = 0; c < columns; ++c) {
            int frame = std::max(c / dim - 2, 0);
            y += static_cast<double>(in[frame * dim + c % dim]) * matrix[r * columns + c];
        }
        EXPECT_NEAR(out[r], y, 1e-3) << r;
    }

    // A shape change that no longer fits the matrix turns the transform off; a stack
    // wider than the ring is refused.
    EXPECT_EQ(setOptionLDA(lda, "LDA_LEN_FRAMESTACK", "77"), -1);
    EXPECT_EQ(setOptionLDA(lda, "LDA_LEN_FRAMESTACK", "3"), 0);
    EXPECT_EQ(lda->outputDim, 60);
    getOptionLDA(lda, "LDA_OPTION_DOTRANSFORM", text);
    EXPECT_STREQ(text, "0");
    EXPECT_EQ(setOptionLDA(lda, "LDA_TRANSFORM_FILE", "NULL"), 0);
    getOptionLDA(lda, "LDA_TRANSFORM_FILE", text);
    EXPECT_STREQ(text, "NULL");
    std::remove(path.c_str());
    closeLDA(lda);
}

// However the shape and transform keys follow one another, each stacked vector holds as
// many floats as the output dimension the stage reports.
TEST(Lda, OutputDimensionIsWhatEachVectorHolds) {
    const int S = 5, dim = 13, rows = 7;
    std::string path = ::testing::TempDir() + "lda_rows.bin";
    writeTransform(path, rows, S * dim, std::vector<float>(rows * S * dim, 0.5f));
    using Keys = std::vector<std::pair<const char*, std::string>>;
    const struct {
        const char* name;
        Keys keys;
        int outputDim;
        const char* transform;
    } cases[] = {
        {"the same input dimension again", {{"LDA_INPUTDIM", "13"}}, rows, "1"},
        {"the same stack length again", {{"LDA_LEN_FRAMESTACK", "5"}}, rows, "1"},
        {"transform off and on", {{"LDA_OPTION_DOTRANSFORM", "0"}, {"LDA_OPTION_DOTRANSFORM", "1"}}, rows, "1"},
        {"transform off", {{"LDA_OPTION_DOTRANSFORM", "0"}}, S * dim, "0"},
        {"another input dimension", {{"LDA_INPUTDIM", "12"}}, S * 12, "0"},
        {"another input dimension and back", {{"LDA_INPUTDIM", "12"}, {"LDA_INPUTDIM", "13"}}, S * dim, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LDA* lda = createLDA(dim);
        ASSERT_EQ(setOptionLDA(lda, "LDA_TRANSFORM_FILE", path.c_str()), 0);
        for (const auto& key : c.keys) ASSERT_EQ(setOptionLDA(lda, key.first, key.second.c_str()), 0) << key.first;
        char text[300];
        getOptionLDA(lda, "LDA_OPTION_DOTRANSFORM", text);
        EXPECT_STREQ(text, c.transform);
        EXPECT_EQ(lda->outputDim, c.outputDim);
        const int frames = 6;
        std::vector<float> in(frames * lda->inputDim, 1.0f), out(frames * S * dim + 1, -1.0f);
        int n = 0, tail = 0;
        doLDA(lda, static_cast<int>(in.size()), in.data(), &n, out.data());
        doLDA(lda, 0, nullptr, &tail, out.data() + n);
        EXPECT_EQ(n + tail, frames * c.outputDim);
        closeLDA(lda);
    }
    std::remove(path.c_str());
}

}  // namespace
