// Spacing search: character units, the candidate search over a tiny dictionary
// and language model, and whole sentences with the demo tagger.
#include <gtest/gtest.h>

#include <cmath>

#include "wseg.h"
#include "wst_test_support.h"

namespace {

using namespace kw;

std::string joinUnits(const std::vector<std::string>& units)
{
    std::string joined;
    for (const std::string& u : units) joined += (joined.empty() ? "" : "|") + u;
    return joined;
}

// Words ga, ga-na, na-da, da, school, the particle e, "school+e" and went.
std::string tinyArpa()
{
    return "\\1-grams:\n"
           "-1.0\t" + ga + "\n" +
           "-1.0\t" + ga + na + "\n" +
           "-1.0\t" + na + da + "\n" +
           "-2.0\t" + hakgyo + "\t-0.4\n" +
           "-1.5\t" + e + "\t-0.3\n" +
           "-3.8\t" + hakgyo + e + "\n" +
           "-2.3\t" + gatda + "\n" +
           "\\2-grams:\n" +
           "-0.7\t" + hakgyo + " " + e + "\n";
}

class SpacingSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        loadLmFromArpa(lm, tinyArpa());
        seg.lm_ptr = &lm;
        seg.eval_type = 100;
        seg.max_units_per_eojeol = 30;
    }
    std::vector<CWSeg_win::candidate> search(std::vector<std::string> units)
    {
        std::vector<CWSeg_win::candidate> candidates;
        seg.generate_segmented_cn(units, std::string(), candidates);
        return candidates;
    }
    std::vector<std::string> texts(std::vector<std::string> units)
    {
        std::vector<std::string> out;
        for (const auto& c : search(units)) out.push_back(c.second);
        return out;
    }
    CLm lm;
    CWSeg_win seg;
};

}  // namespace

TEST(CharacterUnits, AsciiRunsAndTwoByteCharacters)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a!?", "a|!|?"},
        {"--", "--"},
        {"ab12!!" + ga, "ab|12|!!|" + ga},
        {"1_2", "1_2"},
        {"a1", "a|1"},
        {ga + na + "kg", ga + "|" + na + "|kg"},
        {" x \t y ", "x| |y"},
        {"\xb0", "\xb0"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        std::vector<std::string> units = {"pre"};
        std::string joined = CWstUtil::tokenize_cn(text.c_str(), units);
        units.erase(units.begin());
        EXPECT_EQ(joinUnits(units), expected) << text;
        EXPECT_EQ(joined, "pre" + CWstUtil::getvs(0, (int)units.size() - 1, units));
    }
}

TEST_F(SpacingSearch, DictionarySpansAndGluedCharacters)
{
    // Inner eojeols of the units ga, na, da with different dictionaries.
    EXPECT_EQ(texts({ga, na, da}), std::vector<std::string>{ga + " " + na + da});
    EXPECT_EQ(texts({"abc"}), std::vector<std::string>{"abc"});
    // No word starts at na: it is glued to ga; nothing covers da at the end.
    EXPECT_EQ(texts({ga, na, ga}), std::vector<std::string>{ga + na + " " + ga});
    EXPECT_EQ(texts({da, da, da}), std::vector<std::string>{da + da + da});
    // An ASCII unit stands apart, and a glued character after it keeps its blank.
    EXPECT_EQ(texts({"3", da, ga}), std::vector<std::string>{"3 " + da + " " + ga});
    seg.user_dic_set[da] = true;
    EXPECT_EQ(texts({da, da}), std::vector<std::string>{da + " " + da});
    // Without the single-character step a character that starts no word ends the path.
    EXPECT_EQ(texts({na, ga, ga}), std::vector<std::string>{na + " " + ga + " " + ga});
    seg.no_unit_fallback = true;
    EXPECT_EQ(texts({na, ga, ga}), std::vector<std::string>{na + ga + ga});
}

TEST_F(SpacingSearch, LanguageModelRanksTheSpacings)
{
    auto candidates = search({"<s> ", hak, gyo, e, " </s>"});
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].second, "<s>  " + hakgyo + " " + e + "  </s>");
    // "</s>" is not in the model: it backs off with the weight of its history e.
    EXPECT_FLOAT_EQ(candidates[0].first, -2.0f - 0.7f - 0.3f);
    EXPECT_EQ(candidates[1].second, "<s>  " + hakgyo + e + "  </s>");
    EXPECT_FLOAT_EQ(candidates[1].first, -3.8f);

    // With a history, the history is scored with the text.
    seg.eval_type = 101;
    std::vector<CWSeg_win::candidate> withHistory;
    std::vector<std::string> units = {e};
    seg.generate_segmented_cn(units, hakgyo + " ", withHistory);
    EXPECT_FLOAT_EQ(withHistory[0].first, -2.0f - 0.7f);
}

TEST_F(SpacingSearch, TiedCandidatesKeepTheirByteOrder)
{
    // Eight syllables that the model does not know, each a dictionary word alone and
    // with its neighbour: 34 spacings, all scored 0.0 with the unknown-word defaults.
    // Among ties the byte order of the texts decides, whatever the sort's library.
    std::vector<std::string> units;
    for (int i = 0; i < 8; ++i) units.push_back(std::string{'\xb1', (char)(0xa1 + i)});
    for (int i = 0; i < 8; ++i) {
        seg.user_dic_set[units[i]] = true;
        if (i + 1 < 8) seg.user_dic_set[units[i] + units[i + 1]] = true;
    }
    std::vector<std::string> found = texts(units);
    ASSERT_EQ(found.size(), 34u);
    std::vector<std::string> ordered = found;
    std::sort(ordered.begin(), ordered.end());
    EXPECT_EQ(found, ordered);
    std::string singles = units[0];
    for (int i = 1; i < 8; ++i) singles += " " + units[i];
    EXPECT_EQ(found[0], singles);
}

TEST_F(SpacingSearch, ManySpansStopAtTheCompletionBound)
{
    // Every run of ga's is a word: far more than 501 spacings of 29 units exist.
    std::vector<std::string> units(29, ga);
    std::string word;
    for (int i = 0; i < 29; ++i) seg.user_dic_set[word += ga] = true;
    auto candidates = search(units);
    EXPECT_GT(candidates.size(), 100u);
    EXPECT_LE(candidates.size(), 501u);
}

TEST_F(SpacingSearch, ScoresThatAreNotNumbersRankLast)
{
    CLm damaged;
    loadLmFromArpa(damaged, "\\1-grams:\nnan\t" + ga + "\n-1\t" + ga + ga + "\n");
    seg.lm_ptr = &damaged;
    auto candidates = search(std::vector<std::string>(12, ga));
    ASSERT_GT(candidates.size(), 16u);
    EXPECT_EQ(candidates[0].second, ga + ga + " " + ga + ga + " " + ga + ga + " " + ga + ga + " " + ga + ga + " " + ga + ga);
    EXPECT_TRUE(std::isnan(candidates.back().first));
}

TEST_F(SpacingSearch, SentencesAreTaggedPostProcessedAndWritten)
{
    crf_tagger tagger;
    ASSERT_EQ(tagger.load_model(WST_DEMO_DIR "/tagging.release.bin"), 0);
    tagger.create_work_tables(500);
    seg.tagger_ptr = &tagger;
    seg.out_fp = tmpfile();
    seg.log_fp = tmpfile();
    auto text = [](FILE* f) {
        std::string s(ftell(f), '\0');
        rewind(f);
        s.resize(fread(&s[0], 1, s.size(), f));
        rewind(f);
        return s;
    };

    std::vector<std::string> sentence = {hakgyo + e, gatda};
    seg.do_word_segment_4_sent(nullptr, sentence);
    EXPECT_TRUE(sentence.empty());
    EXPECT_EQ(text(seg.out_fp), hakgyo + " " + e + " " + gatda + " ");
    EXPECT_EQ(seg.sent_count, 1u);

    std::string longWord;
    for (int i = 0; i < 31; ++i) longWord += ga;
    sentence = {hakgyo, longWord, gatda};
    ftruncate(fileno(seg.out_fp), 0);
    seg.do_word_segment_4_sent(nullptr, sentence);
    EXPECT_EQ(text(seg.out_fp), "");
    EXPECT_EQ(text(seg.log_fp), "LONGWORD: " + longWord + "\n\n\n");
    EXPECT_EQ(seg.sent_count, 1u);
    fclose(seg.out_fp);
    fclose(seg.log_fp);
}
