// The user dictionary and the collocation dictionary as the word segmenter loads
// them: whole lines, overlong entries skipped with one message, unreadable files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wseg.h"
#include "wst_test_support.h"

namespace {

template <typename Map>
std::vector<std::string> keysOf(const Map& map)
{
    std::vector<std::string> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

}  // namespace

TEST(Dictionaries, LinesAreReadWholeAndOverlongEntriesSkipped)
{
    // 511 bytes with the line feed still make an entry; 512 do not. A last line
    // without a line feed counts its bytes alone.
    const std::string w510(510, 'w'), v511(511, 'v'), u511(511, 'u'), x600(600, 'x');
    CWSeg_win seg;
    seg.user_dic_path = writeText("user_dic.txt", w510 + "\n" + v511 + "\nab extra\n\n" + u511);
    seg.colloc_path = writeText("colloc.dic", "k1 1 2\n" + x600 + " 3 4\nk2 5 6\nk1 7 8\n");
    seg.colloc_mode = 2;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    seg.init_rsc();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "# userdic: 3\n");
    // One message per skipped line, though the user dictionary is read twice.
    EXPECT_EQ(err, "LONGENTRY: " + seg.user_dic_path + " line 2: 512 bytes, more than 511\n" +
                       "LONGENTRY: " + seg.colloc_path + " line 2: 605 bytes, more than 511\n");
    const std::vector<std::string> entries = {"ab", u511, w510};
    EXPECT_EQ(keysOf(seg.pp.user_dic), entries);
    EXPECT_EQ(keysOf(seg.user_dic_set), entries);
    EXPECT_EQ(seg.pp.max_user_dic_len, 511u);
    EXPECT_EQ(keysOf(seg.pp.colloc_dic), (std::vector<std::string>{"k1", "k2"}));
    EXPECT_EQ(seg.pp.colloc_dic["k1"], std::make_pair(7, 8));
    unlink(seg.user_dic_path.c_str());
    unlink(seg.colloc_path.c_str());
}

TEST(Dictionaries, AnUnreadableDictionaryEndsTheRun)
{
    // A directory opens as a stream but cannot be read.
    CWSeg_win seg;
    seg.user_dic_path = tempPath("dic_dir");
    ASSERT_EQ(mkdir(seg.user_dic_path.c_str(), 0700), 0);
    EXPECT_EXIT(seg.init_rsc(), ::testing::ExitedWithCode(1), "dic_dir cannot be read !");
    rmdir(seg.user_dic_path.c_str());
}
