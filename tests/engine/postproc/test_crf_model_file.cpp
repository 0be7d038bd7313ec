// The binary model layout, and model files that are damaged or hostile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crf_tagger.h"
#include "crf_test_models.h"

namespace {

const char* kModel =
    "label S\nlabel E\nlabel N\n"
    "feature 01=ab N 1.5 E -2\n"
    "feature 00= S 0.25\n"
    "transition S N 0.5\ntransition N E 1\n";

void putInt(std::string& bytes, int32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }

void putDouble(std::string& bytes, double v) { bytes.append(reinterpret_cast<const char*>(&v), 8); }

// The layout is written out field by field, independently of the tool's writer.
TEST(CrfModelFile, ToolWritesTheDocumentedLayout)
{
    std::string b;
    putInt(b, 3);
    for (const char* label : {"S", "E", "N"}) {
        putInt(b, 1);
        b += label;
    }
    putInt(b, 2);
    putInt(b, 5);
    b += "01=ab";
    putInt(b, 2);
    putInt(b, 0);  // weight index first, then the label index
    putInt(b, 2);
    putInt(b, 1);
    putInt(b, 1);
    putInt(b, 3);
    b += "00=";
    putInt(b, 1);
    putInt(b, 2);
    putInt(b, 0);
    for (int from = 0; from < 3; ++from)
        for (int to = 0; to < 3; ++to) {
            putInt(b, from);
            putInt(b, to);
            putInt(b, from == 0 && to == 2 ? 3 : from == 2 && to == 1 ? 4 : -1);
        }
    putInt(b, 5);
    for (double w : {1.5, -2.0, 0.25, 0.5, 1.0}) putDouble(b, w);
    EXPECT_EQ(readFileBytes(writeModel("layout", kModel)), b);
}

TEST(CrfModelFile, ShowPrintsTheModelInItsSourceForm)
{
    FILE* out = tmpfile();
    ASSERT_EQ(showCrfModel(writeModel("show", kModel).c_str(), out), 0);
    rewind(out);
    std::string text;
    for (int c; (c = fgetc(out)) != EOF;) text += (char)c;
    fclose(out);
    EXPECT_EQ(text, std::string("label S\nlabel E\nlabel N\nfeature 01=ab N 1.5 E -2\nfeature 00= S 0.25\n") +
                        "transition S N 0.5\ntransition N E 1\n");
}

TEST(CrfModelSource, MalformedLinesAreRejected)
{
    const char* badLines[] = {
        "feature 01=a Q 1",          // unknown label
        "feature 01=a N",            // pair without a weight
        "feature 01=a N 1x",         // weight that is not a number
        "feature 01=a",              // feature without pairs
        "label N",                   // label given twice
        "transition S N 1 extra",    // trailing token
        "transition S 1",            // missing label
        "weight 3",                  // unknown kind of line
    };
    testing::internal::CaptureStderr();
    for (const char* line : badLines) {
        std::string path = writeText("bad_source.txt", std::string(kModel) + line + "\n");
        CrfSource source;
        EXPECT_EQ(readCrfSource(path.c_str(), source), -1) << line;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bad_source.txt:8: bad line"), std::string::npos);
    std::string comments = writeText("comments.txt", std::string("# models\n\n   \n") + kModel);
    CrfSource source;
    ASSERT_EQ(readCrfSource(comments.c_str(), source), 0);
    EXPECT_EQ(source.labels.size(), 3u);
    EXPECT_EQ(source.features.size(), 2u);
    EXPECT_EQ(source.transitions.size(), 2u);
}

bool loads(const std::string& bytes)
{
    crf_tagger tagger;
    int rc = tagger.load_model(writeText("hostile.bin", bytes).c_str());
    if (rc == 0) {
        tagger.create_work_tables(500);
        for (std::string text : {"<s> ab ab </s>", "<s> ab </s>", "<s> x ab y z </s>"}) {
            tagger.tagging(text);
            tagger.tagging_scored(text);
        }
    } else {
        EXPECT_EQ(tagger.model.labelCount, 0);
        EXPECT_TRUE(tagger.featureMap.empty());
    }
    return rc == 0;
}

TEST(CrfModelFile, EveryTruncationIsRejected)
{
    std::string bytes = readFileBytes(writeModel("truncated", kModel));
    ASSERT_TRUE(loads(bytes));
    testing::internal::CaptureStderr();
    for (size_t size = 0; size < bytes.size(); ++size) EXPECT_FALSE(loads(bytes.substr(0, size))) << size;
    testing::internal::GetCapturedStderr();
}

// Bytes after the weights, an appended or damaged file, once loaded as though they were not there.
TEST(CrfModelFile, BytesAfterTheWeightsAreRejectedNamingThem)
{
    const std::string bytes = readFileBytes(writeModel("appended", kModel));
    for (size_t extra : {1u, 4u, 64u}) {
        const std::string path = writeText("appended.bin", bytes + std::string(extra, '\0'));
        crf_tagger tagger;
        testing::internal::CaptureStderr();
        EXPECT_EQ(tagger.load_model(path.c_str()), -1);
        const std::string line = "CModel::load_model() - " + path + ": holds " + std::to_string(bytes.size() + extra) +
                                 " bytes, " + std::to_string(extra) + " after the " + std::to_string(bytes.size()) +
                                 " bytes of its content";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line + "\n");
        EXPECT_EQ(tagger.model.fault, line);
        EXPECT_EQ(tagger.model.labelCount, 0);
    }
}

TEST(CrfModelFile, BadCountsAndIndicesAreRejected)
{
    // Offsets in the model above: label count 0, first label length 4, first
    // feature's string length 23, pair count 32, first weight index 36, first
    // label index 40, weight index of transition S->S 79, weight count 179.
    struct Case {
        size_t offset;
        int32_t value;
    };
    const Case cases[] = {
        {0, 1},          {0, -1},  {0, 0x7fffffff}, {4, 1000},  {4, -5}, {23, 0x7ffffff0},
        {32, 1 << 28},   {32, -1}, {36, 5},         {36, -1},   {40, 3}, {40, -1},
        {79, 5},         {79, -2}, {179, 6},        {179, 4},   {179, -1},
    };
    std::string bytes = readFileBytes(writeModel("corrupt", kModel));
    ASSERT_EQ(bytes.size(), 223u);
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        std::string damaged = bytes;
        memcpy(&damaged[c.offset], &c.value, 4);
        EXPECT_FALSE(loads(damaged)) << c.offset << " " << c.value;
    }
    EXPECT_FALSE(loads(""));
    crf_tagger tagger;
    EXPECT_EQ(tagger.load_model(tempPath("no_such_model.bin").c_str()), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("CModel::load_model() - "), std::string::npos);
}

TEST(CrfModelFile, RandomDamageNeverBreaksLoadingOrDecoding)
{
    std::string bytes = readFileBytes(writeModel("fuzz", kModel));
    std::mt19937 random(20261212);
    testing::internal::CaptureStderr();
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = bytes;
        for (int flips = 1 + round % 4; flips > 0; --flips)
            damaged[random() % damaged.size()] = (char)(random() & 0xff);
        loads(damaged);
    }
    testing::internal::GetCapturedStderr();
}

TEST(CrfModelFileDeathTest, DuplicatesEndTheProcessWithFailure)
{
    std::string twiceFeature = writeModel("dup_feature", "label S\nlabel E\nfeature 01=a S 1\nfeature 01=a E 1\n");
    std::string twiceLabel = writeModel("dup_label", "label S\nlabel E\n");
    // Two labels of one name cannot come from the tool; the bytes are patched.
    std::string bytes = readFileBytes(twiceLabel);
    bytes[13] = 'S';
    twiceLabel = writeText("dup_label.bin", bytes);
    crf_tagger tagger;
    EXPECT_EXIT((dup2(2, 1), tagger.load_model(twiceFeature.c_str())), testing::ExitedWithCode(1),
                "overlaped x str Error");
    EXPECT_EXIT(tagger.load_model(twiceLabel.c_str()), testing::ExitedWithCode(1), "");
}

}  // namespace
