// Text types of an input line (tn, ws2e, ws2p, ws2c, news), the evaluation
// output, the option settings and the word count of count mode.
#include <gtest/gtest.h>

#include "wseg.h"
#include "wst_test_support.h"

namespace {

using namespace kw;

class TextTypes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(tagger.load_model(WST_DEMO_DIR "/tagging.release.bin"), 0);
        tagger.create_work_tables(500);
        ASSERT_EQ(chunker.load_model(WST_DEMO_DIR "/chunking.release.bin"), 0);
        chunker.create_work_tables(500);
    }
    void SetUp() override
    {
        loadLmFromArpa(lm, "\\1-grams:\n-1\t" + ga + na + "\n-2\t" + hakgyo + "\n-1.5\t" + e + "\n-3.8\t" +
                               hakgyo + e + "\n-2.3\t" + gatda + "\n\\2-grams:\n-0.7\t" + hakgyo + " " + e + "\n");
        seg.lm_ptr = &lm;
        seg.tagger_ptr = &tagger;
        seg.chunker_ptr = &chunker;
        seg.eval_type = 100;
        seg.max_units_per_eojeol = 30;
        seg.out_fp = tmpfile();
        seg.log_fp = tmpfile();
    }
    void TearDown() override
    {
        fclose(seg.out_fp);
        fclose(seg.log_fp);
    }
    // Runs one line through the text type and returns what it wrote.
    std::string run(uint32_t type, std::string line)
    {
        seg.text_type = type;
        seg.fsp_do_word_segment(&line[0]);
        return written(seg.out_fp);
    }
    static std::string written(FILE* f)
    {
        std::string s(ftell(f), '\0');
        rewind(f);
        s.resize(fread(&s[0], 1, s.size(), f));
        rewind(f);
        ftruncate(fileno(f), 0);
        return s;
    }

    static crf_tagger tagger;
    static crf_chunker chunker;
    CLm lm;
    CWSeg_win seg;
};

crf_tagger TextTypes::tagger;
crf_chunker TextTypes::chunker;

}  // namespace

TEST_F(TextTypes, NormaliserTokensAndWordLabels)
{
    EXPECT_EQ(run(7, ga + na + " " + da + ". " + hanguk + "ABC"), ga + na + " " + da + " " + hanguk + " ABC \n");
    EXPECT_EQ(run(7, ""), "");

    std::string school = hakgyo + " " + e + " " + gatda;
    EXPECT_EQ(run(5, school), hakgyo + "/NN " + e + "/JK " + gatda + "/VV \n");
    // Chunks begin at nouns and verbs: a blank goes before a word that begins a chunk.
    EXPECT_EQ(run(4, school + " " + hakgyo + " " + e), hakgyo + e + gatda + " " + hakgyo + e + " \n");
    EXPECT_EQ(run(4, "a"), "");
    EXPECT_EQ(run(5, "ab"), "ab/NN \n");

    seg.pp.colloc_mode = 1;
    std::string tooLong(30, 'x');
    EXPECT_EQ(run(6, "3 kg " + tooLong + " " + hakgyo), "3kg " + hakgyo + " \n");
}

TEST_F(TextTypes, LongChunkLinesKeepEveryWord)
{
    // 1000 words make chunks of 399 words, each labelled on its own.
    std::string line;
    for (int i = 0; i < 1000; ++i) line += hakgyo + " ";
    std::string out = run(5, line);
    size_t pairs = 0;
    for (size_t at = 0; (at = out.find("/NN ", at)) != std::string::npos; ++at) ++pairs;
    EXPECT_EQ(pairs, 1000u);
}

TEST_F(TextTypes, NewsDocuments)
{
    std::string news = "{\"section\": " + hakgyo + " \"title\": " + ga + na + ". " + ga + na + "\\n" +
                       "it&#39;s \"x\": 1}";
    EXPECT_EQ(run(3, news), "@@ " + hakgyo + "\n" + ga + na + " " + ga + na + " ..\n\n");
    EXPECT_EQ(written(seg.log_fp), "~EUCKR:  it&#39;s \n");
    EXPECT_EQ(run(3, "{\"title\": " + ga + na + "}"), ga + na + " ..\n\n");
    EXPECT_EQ(run(3, "{\"section\": \"\"}"), "");
}

TEST_F(TextTypes, EvaluationEntries)
{
    std::string line = "7#" + hakgyo + e + " " + gatda;
    seg.string_processing(&line[0], 2);
    EXPECT_EQ(written(seg.out_fp), "#!MLF!#\n\"/7.wst\"\n<s>\n<s>\n" + hakgyo + "\n" + e + "\n" + gatda +
                                       "\n</s>\n<s>\n.\n");
    line = "8#2014 " + gatda;
    seg.string_processing(&line[0], 3);
    EXPECT_EQ(written(seg.out_fp), "\"/8.wst\"\n<s>\n<s>\n_2014\n" + gatda + "\n</s>\n<s>\n.\n");
    EXPECT_EQ(seg.sent_count, 2u);
    line = "no text";
    seg.string_processing(&line[0], 2);
    EXPECT_EQ(written(seg.out_fp), "");
}

TEST_F(TextTypes, OptionsWordCountsAndFaults)
{
    COpt opt;
    opt.opt["eval_type"] = "1h";
    opt.opt["text_type"] = "ws2c";
    seg.opt = &opt;
    seg.parameter_setting_add();
    EXPECT_EQ(seg.eval_type, 101);
    EXPECT_EQ(seg.text_type, 6u);
    opt.opt["eval_type"] = "x";
    opt.opt["text_type"] = "ws2p";
    seg.parameter_setting_add();
    EXPECT_EQ(seg.eval_type, 100);
    EXPECT_EQ(seg.text_type, 5u);
    opt.opt["text_type"] = "plain";
    EXPECT_EXIT(seg.parameter_setting_add(), ::testing::ExitedWithCode(1), "text type error!");
    EXPECT_EXIT(run(9, "x"), ::testing::ExitedWithCode(1), "");
    char line[] = "x";
    EXPECT_EXIT(seg.string_processing(line, 5), ::testing::ExitedWithCode(1), "");

    seg.count_mode = true;
    std::string entry = hakgyo + e + " 12";
    seg.string_processing(&entry[0], 0);
    std::string text = hakgyo + e + gatda + " " + hakgyo + " " + hakgyo + e;
    seg.string_processing(&text[0], 4);
    EXPECT_EQ(seg.word_counts.at(hakgyo + e), 2);
    EXPECT_TRUE(seg.user_dic_set.empty());
}
