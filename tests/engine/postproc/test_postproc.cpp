// The text post-processor on the demo models: sentence splitting, re-spacing,
// the user dictionary, bounded output and the worker pool's life.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crf_test_models.h"
#include "demo_models.h"
#include "postproc.h"

namespace {

// CP949 words of the demo.
#define SCHOOL "\xc7\xd0\xb1\xb3"                   // "학교"
#define TO "\xbf\xa1"                               // "에"
#define WENT "\xb0\xac\xbd\xc0\xb4\xcf\xb4\xd9"     // "갔습니다"
#define RICE "\xb9\xe4"                             // "밥"
#define OBJ "\xc0\xbb"                              // "을"
#define ATE "\xb8\xd4\xbe\xfa\xbe\xee\xbf\xe4"      // "먹었어요"
#define SEOUL "\xbc\xad\xbf\xef"                    // "서울"
#define STATION "\xbf\xaa"                          // "역"
#define AT "\xbf\xa1\xbc\xad"                       // "에서"
#define MEET "\xb8\xb8\xb3\xaa"                     // "만나"
#define YO "\xbf\xe4"                               // "요"
#define DAEHAN "\xb4\xeb\xc7\xd1"                   // "대한"
#define MINGUK "\xb9\xce\xb1\xb9"                   // "민국"

class PostProcTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Lat2cnWordNbestOutInit(kTagging.c_str(), kChunking.c_str(), kUserDic.c_str(), 1), 1);
    }
    void TearDown() override { EXPECT_EQ(closeSPLPostProc(), 1); }

    static std::string respace(const std::string& in)
    {
        char out[4096];
        EXPECT_EQ(SPLPostProc(in.c_str(), out, sizeof out), 1);
        return out;
    }
    static std::string segment(const std::string& in)
    {
        char out[4096];
        EXPECT_EQ(SPLPostProcSentenceSegment(in.c_str(), out, sizeof out), 1);
        return out;
    }
};

TEST_F(PostProcTest, RecogniserTextComesOutAsReSpacedSentences)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {SCHOOL " " TO " " WENT " " RICE " " OBJ " " ATE, SCHOOL TO " " WENT "\n" RICE OBJ " " ATE "\n"},
        // "서울역" and "대한민국" are user-dictionary entries.
        {SEOUL " " STATION " " AT " " MEET " " YO, SEOUL STATION AT " " MEET YO "\n"},
        {DAEHAN " " MINGUK " " TO "\r\n" SEOUL, DAEHAN MINGUK TO "\n" SEOUL "\n"},
        {"", ""},
        {" \r\n\t \n", ""},
        {RICE, RICE "\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(respace(c.in), c.out) << c.in;
}

TEST_F(PostProcTest, SentencesEndByWordEndingsLinesAndLength)
{
    // Endings in CP949: "했습니까" ends in "까", "좋아여" in "아여", "그여" in "그여",
    // "하죠" in "죠"; "여" alone is too short for a two-syllable ending.
    const std::string kka = "\xc7\xdf\xbd\xc0\xb4\xcf\xb1\xee";
    const std::string aYeo = "\xc1\xc1\xbe\xc6\xbf\xa9";
    const std::string geuYeo = "\xb1\xd7\xbf\xa9";
    const std::string jyo = "\xc7\xcf\xc1\xd2";
    const std::string yeo = "\xbf\xa9";
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {WENT " " RICE, WENT " \n" RICE " \n"},
        {kka + " " YO " " RICE, kka + " " YO " \n" RICE " \n"},
        {kka + " " RICE, kka + " \n" RICE " \n"},
        {aYeo + " " RICE, aYeo + " \n" RICE " \n"},
        {geuYeo + " " RICE, geuYeo + " " RICE " \n"},
        {yeo + " " RICE, yeo + " " RICE " \n"},
        {jyo + " " RICE, jyo + " \n" RICE " \n"},
        {"a " YO " b", "a " YO " \nb \n"},
        {"a \xbf " RICE, "a \xbf " RICE " \n"},
        {RICE "\n" OBJ "\r\n\r\n" ATE, RICE " \n" OBJ " \n" ATE " \n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(segment(c.in), c.out) << c.in;
}

// Words of 8 bytes and a blank: the sentence text passes 450 bytes at the 51st
// word when splitting only, and at the 50th with the "<s> " of re-spacing.
TEST_F(PostProcTest, LongSentencesEndAtTheWordThatPassesTheLimit)
{
    std::string in;
    for (int i = 0; i < 60; ++i) in += "abcdefgh ";
    std::string segmented = segment(in);
    ASSERT_EQ(segmented.find('\n'), 51u * 9);
    std::string respaced = respace(in);
    size_t firstLine = respaced.find('\n');
    ASSERT_NE(firstLine, std::string::npos);
    std::string first = respaced.substr(0, firstLine);
    EXPECT_EQ(first.size(), 50u * 8 + 49);
    EXPECT_EQ(respaced.size() - firstLine - 1, 10u * 8 + 9 + 1);
}

TEST_F(PostProcTest, OutputIsCutOnACharacterBoundaryToFitTheBuffer)
{
    const std::string in = SCHOOL " " TO " " WENT;  // out: "학교에 갔습니다\n", 16 bytes
    struct Case {
        int size;
        std::string out;
    };
    const Case cases[] = {
        {1, ""}, {2, ""}, {3, "\xc7\xd0"}, {6, SCHOOL}, {7, SCHOOL TO}, {8, SCHOOL TO " "},
        {17, SCHOOL TO " " WENT "\n"},
    };
    for (const Case& c : cases) {
        char out[32];
        memset(out, 'x', sizeof out);
        EXPECT_EQ(SPLPostProc(in.c_str(), out, c.size), 1);
        EXPECT_EQ(out, c.out) << c.size;
        EXPECT_EQ(out[c.size], 'x') << c.size;
    }
    char out[4];
    EXPECT_EQ(SPLPostProc(in.c_str(), out, 0), -1);
    EXPECT_EQ(SPLPostProc(nullptr, out, sizeof out), -1);
}

}  // namespace
