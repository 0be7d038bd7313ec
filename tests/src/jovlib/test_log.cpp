#include "CLog.h"
#include "FN.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

std::string todaysFile(const std::string& dir, const std::string& name)
{
    return dir + "/log/" + name + "." + FN::yyyymmdd(0) + ".log";
}

}  // namespace

TEST(CLog, DirectoryFromRoot)
{
    TempDir dir;
    testing::internal::CaptureStdout();
    CLog withSlash("a", dir.path + "/");
    CLog withoutSlash("b", dir.path);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(withSlash.s_path, dir.path + "/log/");
    EXPECT_EQ(withSlash.s_file, todaysFile(dir.path, "a"));
    // A root is joined without a separator of its own.
    EXPECT_EQ(withoutSlash.s_path, dir.path + "log/");
    EXPECT_NE(out.find(" = mkdir \n"), std::string::npos);
    EXPECT_NE(out.find(" = log.a - OK ! \n . [" + withSlash.s_file + "] \n"), std::string::npos);

    withSlash.setLog("c", "");
    EXPECT_EQ(withSlash.s_path, "./log/");
}

TEST(CLog, LevelsChooseStdoutFileBothOrNeither)
{
    TempDir dir;
    testing::internal::CaptureStdout();
    CLog log("jovout", dir.path + "/");
    log.setLogLevel(LOG_STDOUT, LOG_NEVER, LOG_ALL);
    testing::internal::GetCapturedStdout();

    char info[] = "info text\n";
    char debug[] = "debug text";
    char error[] = "error text";
    testing::internal::CaptureStdout();
    log.print(1, "2014-03-15 09:26:53.047", info);
    log.print(2, "2014-03-15 09:26:53.048", debug);
    log.print(3, "2014-03-15 09:26:53.049", error);
    log.print(7, "2014-03-15 09:26:53.050", error);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, "[2014-03-15 09:26:53.047][i] info text\n[2014-03-15 09:26:53.049][e] error text\n");
    EXPECT_EQ(TempDir::read(log.s_file), "[2014-03-15 09:26:53.049][e] error text\n");
}

TEST(CLog, TrailingLineFeedAndLongMessages)
{
    TempDir dir;
    testing::internal::CaptureStdout();
    CLog log("x", dir.path + "/");
    log.setLogLevel(LOG_FILE, LOG_FILE, LOG_FILE);
    log.info("only a line feed follows\n");
    log.debug("\n");
    std::string longText(5000, 'y');
    log.error("%s", longText.c_str());
    testing::internal::GetCapturedStdout();

    std::string text = TempDir::read(log.s_file);
    std::regex shape("\\[[0-9-]{10} [0-9:]{8}\\.[0-9]{3}\\]\\[i\\] only a line feed follows\n"
                     "\\[[^\\]]+\\]\\[d\\] \n"
                     "\\[[^\\]]+\\]\\[e\\] y{1023}\n");
    EXPECT_TRUE(std::regex_match(text, shape)) << text.substr(0, 200);
}

TEST(CLog, NewDayRollsOverToANewFile)
{
    TempDir dir;
    testing::internal::CaptureStdout();
    CLog log("day", dir.path + "/");
    log.setLogLevel(LOG_STDOUT, LOG_STDOUT, LOG_FILE);
    testing::internal::GetCapturedStdout();

    log.s_date = "20140315";
    testing::internal::CaptureStdout();
    log.info("stdout lines do not look at the date");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Date Changed"), std::string::npos);
    EXPECT_EQ(log.s_date, "20140315");

    testing::internal::CaptureStdout();
    log.error("first line of the day");
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" = CLog.checkDate(day) - Date Changed ! 20140315 > " + FN::yyyymmdd(0) + " \n"),
              std::string::npos);
    EXPECT_EQ(log.s_date, FN::yyyymmdd(0));
    EXPECT_NE(TempDir::read(todaysFile(dir.path, "day")).find("first line of the day"), std::string::npos);
}

TEST(CLog, PathThatIsNotADirectory)
{
    TempDir dir;
    dir.write("log", "a file where the directory should be");
    testing::internal::CaptureStdout();
    CLog log("p", dir.path + "/");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" = log.p - path error .. \n . [" + dir.path + "/log/] \n"), std::string::npos);
    EXPECT_EQ(log.fLog, nullptr);
    log.setLogLevel(LOG_FILE, LOG_FILE, LOG_FILE);
    log.info("dropped, not a crash");
}
