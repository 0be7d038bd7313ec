// Spacing post-processor: the joining rules, collocations and their pair
// resolution by mode, and the user-dictionary runs.
#include <gtest/gtest.h>

#include "post_process.h"
#include "wst_test_support.h"

namespace {

struct Case {
    uint32_t mode;
    std::string words;  // the sentence between the boundary units
    std::vector<std::string> tags;
    std::string expected;
};

std::string postProcess(CPostProcess& pp, const Case& c)
{
    pp.colloc_mode = c.mode;
    std::vector<std::string> tags = c.tags;
    return pp.wst_post_process(("<s>  " + c.words + "  </s> ").c_str(), tags);
}

}  // namespace

TEST(PostProcess, JunctionsByMode)
{
    using namespace kw;
    CPostProcess pp;
    pp.colloc_dic[seoul + "/NN+" + yeok + "/NN"] = {5, 3};
    pp.colloc_dic[yeok + "/NN+" + ap + "/NN"] = {4, 7};
    pp.colloc_dic[hakgyo + "/NN+" + hanguk + "/NN"] = {1, 1};
    const std::vector<std::string> nn3 = {"NN", "NN", "NN"};
    const Case cases[] = {
        {0, "3 kg x", {"SN", "SL", "NN"}, "3 kg x "},
        {1, "3 kg x", {"SN", "SL", "NN"}, "3kg x "},
        {1, "3 kgs", {"SN", "SL"}, "3 kgs "},
        {1, "3 " + gae, {"SN", "nb"}, "3" + gae + " "},
        {1, "33 " + gae, {"SN", "nb"}, "33 " + gae + " "},
        {1, "3 " + gae, {"SN", "NN"}, "3 " + gae + " "},
        {1, "a b", {"SL", "SL"}, "ab "},
        {1, "a bc", {"SL", "SL"}, "a bc "},
        {1, "ab 12 123", {"SL", "SN", "SN"}, "ab12 123 "},
        {1, "5 % 5 $ 5", {"SN", "SW", "SN", "SW", "SN"}, "5% 5$5 "},
        {1, "abc + abc", {"SL", "SW", "SL"}, "abc+abc "},
        {1, seoul + " " + yeok, {"NN", "NN"}, seoul + " " + yeok + " "},
        {2, seoul + " " + yeok + " " + ap, nn3, seoul + "_" + yeok + "_" + ap + " "},
        {2, "3 kg", {"SN", "SL"}, "3 kg "},
        {2, hakgyo + " " + hanguk, {"NN", "NN"}, hakgyo + " " + hanguk + " "},  // 4-byte words are never looked up
        {3, seoul + " " + yeok + " " + ap + " 3 kg", {"NN", "NN", "NN", "SN", "SL"},
         seoul + "_" + yeok + "_" + ap + " 3kg "},
        {4, seoul + " " + yeok + " " + ap, nn3, seoul + " " + yeok + "_" + ap + " "},
        {4, seoul + " " + yeok + " " + ap, {"NN", "NN", "JK"}, seoul + "_" + yeok + " " + ap + " "},
        {7, "3 kg", {"SN", "SL"}, "3 kg "},
        // More words than tags keep their blanks; fewer words than tags are fine too.
        {1, "3 kg 3 kg", {"SN", "SL"}, "3kg 3 kg "},
        {1, "3", {"SN", "SL", "NN"}, "3 "},
    };
    for (const Case& c : cases) EXPECT_EQ(postProcess(pp, c), c.expected) << c.mode << " " << c.words;

    // The value comparison of mode 4 keeps the later join unless the earlier one has
    // the greater first and the smaller second value.
    pp.colloc_dic[seoul + "/NN+" + yeok + "/NN"] = {5, 9};
    EXPECT_EQ(postProcess(pp, {4, seoul + " " + yeok + " " + ap, nn3, ""}), seoul + "_" + yeok + " " + ap + " ");
}

TEST(PostProcess, EmptyTagSequenceIsReported)
{
    CPostProcess pp;
    std::vector<std::string> none;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pp.wst_post_process("<s> a b </s>", none), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), " ptseq.size() is 0 \n char *p : <s> a b </s>\n");
    std::vector<std::string> tags = {"X"};
    EXPECT_EQ(pp.wst_post_process("", tags), "");
}

TEST(PostProcess, UserDictionaryRuns)
{
    CPostProcess pp;
    for (const char* w : {"ab", "abc", "xy", "cd"}) pp.user_dic[w] = true;
    pp.max_user_dic_len = 4;
    const std::pair<const char*, const char*> cases[] = {
        {"a b c d", "a_b_c d"},
        {"x y", "x_y "},
        {"q x y q", "q x_y q"},
        {"a\tb c", "a\tb c"},
        {"abc", "abc"},
        {"a  b\r\nz", "a_b z"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(pp.wst_post_process_user_dic(text), expected) << text;
    pp.user_dic["abcde"] = true;  // longer than the bound: never reached
    EXPECT_EQ(pp.wst_post_process_user_dic("ab c de"), "ab_c de");
}
