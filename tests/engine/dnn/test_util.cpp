// Toolkit utilities: reports, line counting and list splitting, trimming, file-name surgery and
// lists of name pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/PomkUtil.h"
#include "dnn_test_net.h"

namespace {

std::string readText(const std::string& path) {
  std::vector<unsigned char> b = readBytes(path);
  return std::string(b.begin(), b.end());
}

}  // namespace

TEST(DnnUtil, ReportsAndElapsedTimes) {
  testing::internal::CaptureStdout();
  showFrameResult(200, 150);
  EXPECT_EQ("\n-------------------- Overall Results ----------------------\n"
            " FRAME: %Correct=75.00 [H=150, S=50, N=200]\n"
            "-----------------------------------------------------------\n\n",
            testing::internal::GetCapturedStdout());
  char buf[160];
  getElapsedTime("train", 61500.0f, buf);
  EXPECT_STREQ(" train : 1 (min) 1 (sec) :", buf);
  getElapsedTime("train", 60000.0f, buf);
  EXPECT_STREQ(" train : 60.000000 (sec) :", buf);
  testing::internal::CaptureStderr();
  showElapsedTime("eval", 1500.0f, 1);
  EXPECT_EQ(" eval : 1.500000 (sec) :\n", testing::internal::GetCapturedStderr());
}

TEST(DnnUtil, CountingAndSplittingLists) {
  std::string list = writeScratchText("list", "a\nb\n \nc\nd\ne\nf\ng\nh\ni\nj\n");
  EXPECT_EQ(10, countNoLinesInFile(list.c_str()));
  ASSERT_EQ(0, divideFileList(list.c_str(), 3));
  // The blank line counts toward the first part's share of 4; what is left stays in the last part.
  EXPECT_EQ("a\nb\n \nc\n", readText(list + ".scriptDNN.0.lst"));
  EXPECT_EQ("d\ne\nf\n", readText(list + ".scriptDNN.1.lst"));
  EXPECT_EQ("g\nh\ni\nj\n", readText(list + ".scriptDNN.2.lst"));
  removeDividedFileList(list.c_str(), 3);
  EXPECT_TRUE(readBytes(list + ".scriptDNN.0.lst").empty());

  std::string two = writeScratchText("two", "x\ny\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, divideFileListExt(two.c_str(), "tag", 3));
  EXPECT_EQ(-1, countNoLinesInFile("/nonexistent/list"));
  EXPECT_EQ(-1, checkNcountFilesInMLF("/nonexistent/mlf"));
  EXPECT_EQ("divideFileListExt: num_line 2 is smaller than num_proc 3\n"
            "countNoLinesInFile: file open error : /nonexistent/list\n"
            "checkNcountFilesInMLF: file open error : /nonexistent/mlf\n",
            testing::internal::GetCapturedStderr());

  std::string mlf = writeScratchText("mlf", "#!MLF!#\n\"a.lab\"\n1\n.\n\"b.lab\"\n2\n.\n");
  EXPECT_EQ(2, checkNcountFilesInMLF(mlf.c_str()));
  EXPECT_EQ(2, checkNcountFilesInMLF(two.c_str()));
}

TEST(DnnUtil, TrimmingAndFileNames) {
  char a[] = "  x", b[] = "   ", c[] = "", d[] = "ab c \t\r\n";
  EXPECT_EQ(a + 2, skipLeftSpace(a));
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, skipLeftSpace(b));
  EXPECT_EQ("skipLeftSpace: empty string\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(c, skipLeftSpace(c));
  EXPECT_EQ(0, toupperStrInfo(d));
  EXPECT_STREQ("AB C", d);

  char out[64];
  struct Case {
    void (*op)(char*, const char*);
    const char *name, *want;
  } cases[] = {{removeExtFromFName, "dir.v2/model", "dir"},       {removeExtFromFName, "a/b.c.bin", "a/b.c"},
               {removeExtFromFName, "plain", "plain"},            {extractFNameOnly, "/x/y/z.bin", "z.bin"},
               {extractFNameOnly, "z.bin", "z.bin"},              {extractPathName, "/x/y/z.bin", "/x/y"},
               {extractPathName, "z.bin", "."}};
  for (const Case& k : cases) {
    k.op(out, k.name);
    EXPECT_STREQ(k.want, out) << k.name;
  }
  char* copy = setFileNameDNNConfig("model.bin");
  EXPECT_STREQ("model.bin", copy);
  free(copy);
}

TEST(DnnUtil, NamePairsSkipBlankLinesAndAWrongCountEndsTheProcess) {
  std::string pairs = writeScratchText("pairs", "a.bin b.bin\n\n  \nc d");
  FILE* fp = fopen(pairs.c_str(), "r");
  ASSERT_NE(nullptr, fp);
  char src[1024], dst[1024];
  ASSERT_EQ(0, getFNames4Copy(fp, src, dst));
  EXPECT_STREQ("a.bin", src);
  EXPECT_STREQ("b.bin", dst);
  ASSERT_EQ(0, getFNames4Copy(fp, src, dst));
  EXPECT_STREQ("c", src);
  EXPECT_STREQ("d", dst);
  EXPECT_EQ(1, getFNames4Copy(fp, src, dst));
  fclose(fp);

  std::string bad = writeScratchText("pairs_bad", "only-one\n");
  EXPECT_EXIT(
      {
        FILE* f = fopen(bad.c_str(), "r");
        getFNames4Copy(f, src, dst);
      },
      testing::ExitedWithCode(255), "getFNames4Copy: \\[only-one\\] \\(actual=1\\) \\(ref: srcFn dstFn\\)");
}
