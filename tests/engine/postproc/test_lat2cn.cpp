// One worker on its own: re-spacing by chunk labels and the user dictionary,
// its initialisation from options, and the SLF lattice reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "crf_test_models.h"
#include "lat2cn.h"

namespace {

TEST(SentRecovery, ChunkLabelsAndDictionaryDecideTheBlanks)
{
    struct Case {
        std::vector<std::string> dictionary;
        std::string words;
        std::string labels;
        std::string out;
    };
    const Case cases[] = {
        {{}, "<s> a b c d e </s>", "<s> B O B I O </s>", "ab cde"},
        {{}, "<s> a b </s>", "<s> O B </s>", "a b"},
        {{}, "<s> a b </s>", "<s> I B </s>", "ab"},
        {{"ab", "abc"}, "<s> a b c d </s>", "<s> B B B B </s>", "abc d"},
        {{"ab", "bc"}, "<s> a b c </s>", "<s> B B B </s>", "a bc"},
        {{"abcdefgh"}, "<s> a b c d e f g h </s>", "<s> B B B B B B B B </s>", "a b c d e f g h"},
        {{"abcdefg"}, "<s> a b c d e f g h </s>", "<s> B B B B B B B B </s>", "abcdefg h"},
        {{"bc"}, "<s> a b c </s>", "<s> B </s>", "a bc"},
        {{}, "<s> a b c </s>", "", "a b c"},
        {{}, "", "", ""},
    };
    for (const Case& c : cases) {
        Clat2cn worker;
        worker.userDic.insert(c.dictionary.begin(), c.dictionary.end());
        std::string words = c.words;
        std::string labels = c.labels;
        EXPECT_EQ(worker.sent_recovery_chunking(words, labels), c.out) << c.words << " / " << c.labels;
    }
}

TEST(Clat2cnInit, ReadsModelsAndDictionaryFromTheOptions)
{
    std::string model = writeModel("init_model", "label S\nlabel E\nlabel B\ntransition S B 1\ntransition B B 1\ntransition B E 1\n");
    std::string dictionary = writeText("init_dic.txt", "ab\nabc extra words\n  \n\xc7\xd0\xb1\xb3\r\n\t\n");
    COpt opt;
    opt.opt = {{"opt_tagging_rsc", model},         {"opt_chunking_rsc", model},   {"opt_link_weight_scale", "2"},
               {"opt_lm_scale", "16"},             {"opt_lattice_end_word", "</s>"}, {"opt_user_dic", dictionary}};
    Clat2cn worker;
    ASSERT_EQ(worker.InitClat2cn(&opt), 0);
    EXPECT_EQ(worker.userDic, (std::set<std::string>{"abc", "\xc7\xd0\xb1\xb3"}));
    EXPECT_EQ(worker.linkWeightScale, 2.0);
    EXPECT_EQ(worker.lmScale, 16.0);
    EXPECT_EQ(worker.latticeEndWord, "</s>");
    EXPECT_EQ(worker.tagger.capacity, kLat2cnPositionCapacity);
        // Every word is tagged and chunked B, so only the dictionary entry "abc" joins words.
    EXPECT_EQ(worker.do_sp_ret_unsegment("x y\nab c"), "x y\nabc\n");
    worker.release();
    EXPECT_TRUE(worker.userDic.empty());

    std::string missing = tempPath("missing_dic.txt");
    opt.opt["opt_user_dic"] = missing;
    testing::internal::CaptureStderr();
    EXPECT_EQ(worker.InitClat2cn(&opt), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "file open error: " + missing + "\n");
    EXPECT_TRUE(worker.userDic.empty());

    opt.opt["opt_chunking_rsc"] = tempPath("missing_model.bin");
    testing::internal::CaptureStderr();
    EXPECT_EQ(worker.InitClat2cn(&opt), -1);
    testing::internal::GetCapturedStderr();
}

int feed(Clat2cn& worker, const char* line)
{
    std::string copy = line;
    return worker._do_slf_line2(&copy[0]);
}

TEST(SlfLattice, NodesAndLinksAreRead)
{
    Clat2cn worker;
    worker.lmScale = 16;
    worker.linkWeightScale = 0.5;
    const char* lines[] = {"VERSION=1.0",        "UTTERANCE=u1",       "N=3 L=2",
                           "I=0 t=0.00 W=!NULL", "I=1 t=0.25 W=#abc",  "I=2 t=37 W=##d",
                           "J=0 S=0 E=1 a=-10.5 l=-2.0", "J=1 S=1 E=2 a=-1 l=-0.5"};
    for (const char* line : lines) EXPECT_EQ(feed(worker, line), 1) << line;
    ASSERT_EQ(worker.nodes.size(), 3u);
    EXPECT_EQ(worker.nodes[1].time, 25);
    EXPECT_EQ(worker.nodes[1].word, "abc");
    EXPECT_EQ(worker.nodes[2].time, 37);
    EXPECT_EQ(worker.nodes[2].word, "#d");
    EXPECT_EQ(worker.nodes[2].index, 2);
    EXPECT_EQ(worker.nodes[1].predecessors, std::vector<int>{0});
    EXPECT_EQ(worker.nodes[2].predecessors, std::vector<int>{1});
    EXPECT_EQ(worker.nodes[0].successor, -1);
    EXPECT_EQ(worker.nodes[1].successor, 2);
    ASSERT_EQ(worker.links.size(), 2u);
    EXPECT_EQ(worker.links[0].score, (-10.5 + 16 * -2.0) * 0.5);
    EXPECT_EQ(worker.links[1].score, (-1 + 16 * -0.5) * 0.5);
    EXPECT_EQ(worker.linkIndex.at({1, 2}), 1);

    EXPECT_EQ(feed(worker, "N=1 L=4"), 0);
    EXPECT_EQ(feed(worker, "N=4 L=0"), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(feed(worker, "J=2 S=0 E=9 a=0 l=0"), 0);  // no node 9
    EXPECT_EQ(feed(worker, "N=2 L=1"), 1);
    for (const char* node : {"I=0 t=0", "I=1 t=1", "I=2 t=2"}) feed(worker, node);
    EXPECT_EQ(feed(worker, "I=3 t=3"), 0);  // more nodes than declared
    EXPECT_EQ(feed(worker, "N=2 L=1"), 1);
    EXPECT_EQ(feed(worker, "I=0 t=1e300.5"), 1);
    EXPECT_EQ(worker.nodes[0].time, 0);
    testing::internal::GetCapturedStderr();
}

TEST(SlfLatticeDeathTest, BadFlagAndSecondSuccessorEndTheProcess)
{
    Clat2cn worker;
    std::string line = "N=3 L=2";
    EXPECT_EXIT((dup2(2, 1), worker.string_processing(&line[0], 0)), testing::ExitedWithCode(1), "Flag error");
    for (const char* l : {"N=3 L=3", "I=0 t=0", "I=1 t=1", "I=2 t=2", "J=0 S=0 E=1", "J=1 S=1 E=2"})
        feed(worker, l);
    EXPECT_EXIT(feed(worker, "J=2 S=1 E=0"), testing::ExitedWithCode(1), " next node error \n2 : 0\n");
}

TEST(SlfLattice, LineHookReadsOnlyWhileReadingIsOn)
{
    Clat2cn worker;
    std::string header = "N=3 L=2";
    worker.string_processing(&header[0], 1);
    EXPECT_EQ(worker.declaredNodes, 0);
    worker.latticeReading = true;
    worker.string_processing(&header[0], 1);
    EXPECT_EQ(worker.declaredNodes, 4);
    std::string stop = "N=1 L=2";
    worker.string_processing(&stop[0], 1);
    EXPECT_FALSE(worker.latticeReading);
}

TEST(NbestRows, UniqueAndPrint)
{
    EXPECT_TRUE(my_unique_function({1.5, "a b"}, {1.5, "a b"}));
    EXPECT_FALSE(my_unique_function({1.5, "a b"}, {1.5, "a c"}));
    EXPECT_FALSE(my_unique_function({0.0 / 0.0, "a"}, {0.0 / 0.0, "a"}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Lat2cnPrint(nullptr, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Lat2cnPrint(nullptr, 32), -1);
    testing::internal::GetCapturedStderr();
}

}  // namespace
