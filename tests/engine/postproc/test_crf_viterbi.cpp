// Viterbi decoding of the tagger and the chunker on models whose best paths are
// worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crf_chunker.h"
#include "crf_tagger.h"
#include "crf_test_models.h"

namespace {

const char* kLabels = "label S\nlabel E\nlabel A\nlabel B\n";

template <class Labeller>
void load(Labeller& labeller, const std::string& name, const std::string& description, unsigned capacity = 500)
{
    ASSERT_EQ(labeller.load_model(writeModel(name, kLabels + description).c_str()), 0);
    labeller.create_work_tables(capacity);
}

// Position 0 ("x"): S(A) = 1.0, S(B) = 0.5 + 3.0; position 1 ("y"): S(A) = 1.0, S(B) = 2.0.
// D(0) = {S 0, E 0, A 0.1+1.0, B 0.2+3.5}; into B at position 1 the best of
// {0.2, 0 (E->B has no weight), 1.1+0.5, 3.7-1.0} is 2.7 from B, so D(1,B) = 4.7;
// D(1,A) = 0.1 + 1.0 from S. End: {0, 0, 1.1+0.0, 4.7+0.3}: B with 5.0. Path B B.
const char* kWorkedModel =
    "feature 01=x A 1.0 B 0.5\n"
    "feature 01=y B 2.0\n"
    "feature 00=x A 1.0\n"
    "feature 04=/<s>/x B 3.0\n"
    "feature 01=unused A 100\n"
    "transition S A 0.1\ntransition S B 0.2\ntransition A B 0.5\ntransition B B -1.0\n"
    "transition A E 0.0\ntransition B E 0.3\n";

TEST(CrfTagger, WorkedExampleGivesTheHandComputedPathAndScore)
{
    crf_tagger tagger;
    load(tagger, "worked", kWorkedModel);
    std::string text = "<s> x y </s>";
    EXPECT_EQ(tagger.tagging(text), std::make_pair(std::string("<s> B B </s> "), 0));
    auto scored = tagger.tagging_scored(text);
    EXPECT_EQ(scored.first, "B B ");
    EXPECT_FLOAT_EQ(scored.second, 2.5f);
    std::vector<std::string> labels = {"stale"};
    EXPECT_FLOAT_EQ(tagger.tagging(text, labels), 2.5f);
    EXPECT_EQ(labels, (std::vector<std::string>{"B", "B"}));
}

// Every state score is negative and no transition leads into E: the end step's
// candidate 0 of label S (the lowest label without a weight into E) wins.
TEST(CrfTagger, UnweightedTransitionGivesZeroAndLowestLabelWins)
{
    crf_tagger tagger;
    load(tagger, "unweighted", "feature 01=z A -5 B -5\ntransition S A 1\ntransition S B 1\n");
    std::string text = "<s> z </s>";
    EXPECT_EQ(tagger.tagging(text).first, "<s> S </s> ");
    auto scored = tagger.tagging_scored(text);
    EXPECT_EQ(scored.first, "A ");  // label 0 is written as label 2
    EXPECT_EQ(scored.second, 0.0f);
    std::vector<std::string> labels;
    EXPECT_EQ(tagger.tagging(text, labels), 0.0f);
    EXPECT_EQ(labels, std::vector<std::string>{"S"});
}

std::string allTransitions(double weight)
{
    std::string out;
    for (const char* from : {"S", "E", "A", "B"})
        for (const char* to : {"S", "E", "A", "B"})
            out += std::string("transition ") + from + " " + to + " " + std::to_string(weight) + "\n";
    return out;
}

// A and B score alike everywhere: the lower label wins in the recursion and at the end.
TEST(CrfTagger, TiesGoToTheLowerLabel)
{
    crf_tagger tagger;
    load(tagger, "tie", "feature 01=z A 1 B 1\n" + allTransitions(0));
    std::string text = "<s> z z z </s>";
    EXPECT_EQ(tagger.tagging(text).first, "<s> A A A </s> ");
    EXPECT_FLOAT_EQ(tagger.tagging_scored(text).second, 3.0f / 3);
}

TEST(CrfTagger, TextsOutsideTheItemLimitsGiveNothing)
{
    crf_tagger tagger;
    load(tagger, "limits", "feature 01=a A 1\n" + allTransitions(0), 8);
    struct Case {
        const char* text;
        const char* labels;
    };
    const Case cases[] = {
        {"<s> </s>", ""},
        {"", ""},
        {"<s> a </s>", "<s> A </s> "},
        {"<s> a a a a a </s>", ""},  // 9 items: capacity 8
        {"<s> a a a a </s>", "<s> A A A A </s> "},      // 8 items
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        std::string expected = c.labels;
        EXPECT_EQ(tagger.tagging(text), std::make_pair(expected, 0)) << c.text;
        std::vector<std::string> labels = {"stale"};
        EXPECT_EQ(tagger.tagging(text, labels), expected.empty() ? 0.0f : 1.0f);
        EXPECT_EQ(labels.empty(), expected.empty());
        EXPECT_EQ(tagger.tagging_scored(text).first.empty(), expected.empty());
    }
}

// Each feature string marks one position with label B (weight 10); every other
// position scores alike and takes label S. The text is "<s> a b c </s>".
TEST(CrfLabellers, TemplatesBuildTheFeatureStringsOfEachPosition)
{
    struct Case {
        bool chunker;
        const char* feature;
        const char* labels;
    };
    const Case cases[] = {
        {false, "00=<s>", "<s> B S S </s> "},    {false, "01=b", "<s> S B S </s> "},
        {false, "02=</s>", "<s> S S B </s> "},   {false, "03=a/b", "<s> S B S </s> "},
        {false, "04=/<s>/a", "<s> B S S </s> "}, {false, "04=<s>/a/b", "<s> S B S </s> "},
        {false, "05=/<s>/a", "<s> S S S </s> "}, {true, "00=a", "<s> S B S </s> "},
        {true, "01=c", "<s> S S B </s> "},       {true, "02=b", "<s> B S S </s> "},
        {true, "03=<s>/a", "<s> B S S </s> "},   {true, "04=b/c", "<s> S B S </s> "},
        {true, "05=/<s>/a", "<s> B S S </s> "},  {true, "06=b/c/</s>", "<s> S S B </s> "},
        {true, "07=c/</s>/", "<s> S S B </s> "}, {true, "07=a/b/c", "<s> B S S </s> "},
        {true, "01=<s>", "<s> S S S </s> "},
    };
    for (const Case& c : cases) {
        std::string model = std::string("feature ") + c.feature + " B 10\n" + allTransitions(0);
        std::string text = "<s> a b c </s>";
        if (c.chunker) {
            crf_chunker chunker;
            load(chunker, "template", model);
            EXPECT_EQ(chunker.chunking(text).first, c.labels) << c.feature;
        } else {
            crf_tagger tagger;
            load(tagger, "template", model);
            EXPECT_EQ(tagger.tagging(text).first, c.labels) << c.feature;
        }
    }
}

// Calls leave the tables zeroed: a second call, and a call after a longer one, decode alike.
TEST(CrfLabellers, RepeatedCallsGiveTheSameResult)
{
    crf_chunker chunker;
    load(chunker, "repeat", kWorkedModel);
    std::string shortText = "<s> x y </s>";
    std::string longText = "<s> x y x y x y x </s>";
    auto first = chunker.chunking(shortText);
    chunker.chunking(longText);
    EXPECT_EQ(chunker.chunking(shortText), first);
    // The chunker's "04=" is w(0)/w(+1): only "01=x", "01=y" and "00=x" are active.
    EXPECT_EQ(first.first, "<s> A B </s> ");
}

TEST(CrfEval, EvaluationHooksCollectLabelledSentences)
{
    crf_tagger tagger;
    load(tagger, "evaluation", kWorkedModel);
    tagger.create_work_tables(2);
    std::string data = "A 01=x 00=x nothing\nQ 01=y\n\n\nB\n\n";
    ASSERT_EQ(tagger.process_text_file(writeText("eval.txt", data).c_str()), 0);
    ASSERT_EQ(tagger.evalSentences.size(), 2u);
    EXPECT_EQ(tagger.evalSentenceCount, 2);
    EXPECT_EQ(tagger.evalLineCount, 3);
    const auto& first = tagger.evalSentences[0].words;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].label, 2);
    ASSERT_EQ(first[0].feats.size(), 2u);
    EXPECT_EQ(first[0].feats[0]->str, "01=x");
    EXPECT_EQ(first[0].feats[1]->str, "00=x");
    EXPECT_EQ(first[1].label, kUnknownEvalLabel);
    EXPECT_EQ(tagger.evalSentences[1].words[0].label, 3);
    EXPECT_EQ(tagger.capacity, 2u);
    tagger.clear_memory();
    EXPECT_TRUE(tagger.evalSentences.empty());
    EXPECT_TRUE(tagger.featureMap.empty());
    EXPECT_EQ(tagger.model.labelCount, 0);
}

// Evaluation data may raise the capacity past the tables, and a smaller model may
// be loaded over them: the tables still bound what one call decodes.
TEST(CrfEval, WorkTablesBoundDecodingWhenCapacityOrModelChange)
{
    crf_tagger tagger;
    load(tagger, "bound", "feature 01=a A 1\n" + allTransitions(0), 8);
    std::string data;
    for (int i = 0; i < 20; ++i) data += "A 01=a\n";
    ASSERT_EQ(tagger.process_text_file(writeText("long_eval.txt", data).c_str()), 0);
    EXPECT_EQ(tagger.capacity, 20u);
    std::string tooLong = "<s> a a a a a a a a a </s>";  // 13 items
    std::string fits = "<s> a a a a </s>";               // 8 items
    EXPECT_EQ(tagger.tagging(tooLong).first, "");
    EXPECT_EQ(tagger.tagging(fits).first, "<s> A A A A </s> ");
    ASSERT_EQ(tagger.load_model(writeModel("bound_small", "label S\nlabel E\n").c_str()), 0);
    EXPECT_EQ(tagger.tagging(tooLong).first, "");
    EXPECT_EQ(tagger.tagging(fits).first, "<s> S S S S </s> ");
}

}  // namespace
