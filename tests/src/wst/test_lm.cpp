// Language-model scores against back-off estimates worked out by hand, and the
// base-64 codes of the n-gram keys.
#include <gtest/gtest.h>

#include <cmath>

#include "lm.h"
#include "wst_test_support.h"

namespace {

// Unigrams a, b, c, d (d has no back-off), bigrams "a b" and "b c", trigram "a b c".
const char kArpa[] =
    "\\data\\\n"
    "ngram 1=5\n"
    "\n"
    "\\1-grams:\n"
    "-99\t<s>\t-0.5\n"
    "-1.0\ta\t-0.3\n"
    "-1.5\tb\t-0.2\n"
    "-2.0\tc\t-0.1\n"
    "-2.5\td\n"
    "\n"
    "\\2-grams:\n"
    "-0.4\ta b\t-0.6\n"
    "-0.7\tb c\t-0.05\n"
    "-0.9\t<s> a\n"
    "\n"
    "\\3-grams:\n"
    "-0.2\ta b c\n"
    "\n"
    "\\end\\\n";

class LmScore : public ::testing::Test {
protected:
    void SetUp() override { loadLmFromArpa(lm, kArpa); }
    double sum(const char* s) { return lm.compute_lm_score(s, LMSCORE_SUM); }
    CLm lm;
};

}  // namespace

TEST_F(LmScore, SumsFollowTheBackOffEstimates)
{
    // Scores computed in double precision from the float-stored values, as the trie holds them.
    auto f = [](double v) { return (double)(float)v; };
    const std::pair<const char*, double> cases[] = {
        {"", 0.0},
        {" \t\r\n ", 0.0},
        {"a", f(-1.0)},
        {"a b", f(-1.0) + f(-0.4)},                          // stored bigram
        {"b a", f(-1.5) + f(-1.0) + f(-0.2)},                // unigram plus the history's back-off
        {"a b c", f(-1.0) + f(-0.4) + f(-0.2)},              // stored trigram
        {"d b c", f(-2.5) + f(-1.5) + f(-0.7)},              // "d b" backs off with d's weight 0
        {"c b c", f(-2.0) + f(-1.5) + f(-0.1) + f(-0.7)},    // "c b" absent, "b c" stored
        {"a b d", f(-1.0) + f(-0.4) + f(-0.6) + f(-0.2) + f(-2.5)},  // both histories back off
        {"<s> a b", f(-0.9) + f(-0.4)},                      // "<s>" first scores nothing itself
        {"a <s>", f(-1.0) + f(-99) + f(-0.3)},               // elsewhere it is a word
        {"x y", 0.0},                                        // unknown words with defaults 0.0
        {"a x", f(-1.0) + 0.0 + f(-0.3)},                    // an unknown word after a
    };
    for (const auto& [sentence, expected] : cases) EXPECT_NEAR(sum(sentence), expected, 1e-6) << sentence;
}

TEST_F(LmScore, UnknownWordDefaultsAndPerplexity)
{
    lm.unk_logprob = -7.0;
    EXPECT_NEAR(sum("x"), -7.0, 1e-9);
    lm.unk_logprob = 0.0;

    double s = (double)(float)-1.0 + (double)(float)-0.4;  // log10 probabilities of "a b"
    double bits = s * log(10.0) / log(2.0);
    EXPECT_NEAR(lm.compute_lm_score("a b", LMSCORE_PERPLEXITY), pow(2.0, -bits / 1), 1e-9);
    EXPECT_NEAR(lm.compute_lm_score("<s> a b", LMSCORE_PERPLEXITY),
                pow(2.0, -((double)(float)-0.9 + (double)(float)-0.4) * log(10.0) / log(2.0) / 2), 1e-9);
    EXPECT_EQ(lm.compute_lm_score("", LMSCORE_PERPLEXITY), 1.0);
    EXPECT_EQ(lm.compute_lm_score("a", LMSCORE_PERPLEXITY), 1.0);
    EXPECT_EQ(lm.compute_lm_score("a b", (LMSCORE_TYPE)5), 0.0);
}

TEST_F(LmScore, LongSentencesAndWordsStayInsideTheWorkingTable)
{
    std::string many;
    for (int i = 0; i < 150; ++i) many += "a ";
    // Only the first hundred words count; every "a a" is absent, so each a backs off.
    double a = (double)(float)-1.0, bo = (double)(float)-0.3;
    EXPECT_NEAR(sum(many.c_str()), a + 99 * (a + bo), 1e-6);
    std::string longWord(600, 'a');
    EXPECT_NEAR(sum(("a " + longWord).c_str()), a + bo, 1e-9);  // scored as an unknown word
}

TEST(LmCodes, Base64DigitsMostSignificantFirst)
{
    const std::pair<int, const char*> cases[] = {{0, "0"}, {9, "9"}, {10, "a"}, {36, "A"}, {62, "@"},
                                                 {63, "#"}, {64, "10"}, {4095, "##"}, {4096, "100"}};
    for (const auto& [value, code] : cases) EXPECT_EQ(int2str63c(value), code) << value;
    EXPECT_EXIT(int2str63c(-1), ::testing::ExitedWithCode(1), "overflow");
}

TEST(LmArpaReader, IndexesWordsAndNgramKeys)
{
    CLm lm;
    std::string path = writeText("reader.arpa", kArpa);
    ASSERT_EQ(lm.process_text_file(path.c_str()), 0);
    EXPECT_EQ(lm.cur_order, 3);
    EXPECT_EQ(lm.word_index.at("<s>"), 0u);
    EXPECT_EQ(lm.word_index.at("d"), 4u);
    EXPECT_EQ(lm.ngram_index.at("1 2"), 5u);    // "a b"
    EXPECT_EQ(lm.ngram_index.at("5 3"), 8u);    // "a b c": the code of "a b", then c's
    ASSERT_EQ(lm.ngram_values.size(), 9u);
    EXPECT_DOUBLE_EQ(lm.ngram_values[5].second, (double)(float)-0.6);
    EXPECT_DOUBLE_EQ(lm.ngram_values[4].second, 0.0);

    std::string repeated = writeText("repeated.arpa", "\\1-grams:\n-1\ta\n-2\ta\n");
    EXPECT_EXIT(CLm().process_text_file(repeated.c_str()), ::testing::ExitedWithCode(1),
                "");
}

TEST(LmArpaReader, RefusesNgramsOfWordsOrHistoriesTheModelLacks)
{
    // Such an n-gram used to take the first unigram's index, so its key could be
    // that of another n-gram; the reader now stops at its line.
    const std::pair<const char*, const char*> cases[] = {
        {"\\data\\\n\n\\1-grams:\n-1\ta\n-1\tb\n\n\\2-grams:\n-0.5\ta b\n-0.5\ta x\n",
         "line 9: n-gram word \\[x\\] is not in the unigram section"},
        {"\\1-grams:\n-1\ta\n\\2-grams:\n-0.5\tz a\n", "line 4: n-gram word \\[z\\] is not"},
        {"\\1-grams:\n-1\ta\n-1\tb\n\\2-grams:\n-0.5\ta b\n\\3-grams:\n-0.2\ta b a\n-0.2\tb a b\n",
         "line 8: n-gram history \\[b a\\] is not in the 2-grams section"},
    };
    for (const auto& [arpa, message] : cases) {
        std::string path = writeText("missing.arpa", arpa);
        EXPECT_EXIT(CLm().process_text_file(path.c_str()), ::testing::ExitedWithCode(1), message) << arpa;
        unlink(path.c_str());
    }
}

TEST(LmOrders, NineGramChainIsScoredAtTheTopLevel)
{
    // Unigrams a..j and the chain a b, a b c, ... up to the 9-gram a..i, each
    // n-gram with log10 probability -0.n.
    std::string arpa = "\\1-grams:\n";
    for (char w = 'a'; w <= 'j'; ++w) arpa += "-1\t" + std::string(1, w) + "\t-0.5\n";
    for (int n = 2; n <= 9; ++n) {
        arpa += "\\" + std::to_string(n) + "-grams:\n-0." + std::to_string(n) + "\t";
        for (int i = 0; i < n; ++i) arpa += std::string(i ? " " : "") + (char)('a' + i);
        arpa += "\n";
    }
    CLm lm;
    loadLmFromArpa(lm, arpa);
    double expected = (double)(float)-1.0;
    for (int n = 2; n <= 9; ++n) expected += (double)(float)(-n / 10.0);
    EXPECT_NEAR(lm.compute_lm_score("a b c d e f g h i", LMSCORE_SUM), expected, 1e-6);
    // A word after the chain backs off once, with the weight of the unigram i: "i j"
    // is absent, so no longer history of j has a code.
    EXPECT_NEAR(lm.compute_lm_score("a b c d e f g h i j", LMSCORE_SUM), expected - 1.0 - 0.5, 1e-6);
}
