#include "CLog.h"
#include "FN.h"
#include "FullDisk.h"
#include "LogCapture.h"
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
    EXPECT_EQ(out.find("OK !"), std::string::npos);
    EXPECT_EQ(log.fLog, nullptr);
    log.setLogLevel(LOG_FILE, LOG_FILE, LOG_FILE);
    testing::internal::CaptureStderr();
    log.print(1, "2014-03-15 09:26:53.047", std::string("kept on standard error").data());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              " = log.p - cannot write [" + todaysFile(dir.path, "p") +
                  "]: Not a directory - its lines go to standard error, the file is tried again in 60 s\n"
                  "[2014-03-15 09:26:53.047][i] kept on standard error\n");
}

// The log file on a full disk: every file line reaches standard error, said once a minute; the
// file is not tried again within that minute.
TEST(CLog, LinesTheFileCannotTakeGoToStandardError)
{
    TempDir dir;
    std::vector<std::string> files = fullDiskLogFiles(dir.path + "/", "full");
    testing::internal::CaptureStdout();
    CLog log("full", dir.path + "/");
    testing::internal::GetCapturedStdout();
    log.setLogLevel(LOG_FILE, LOG_FILE, LOG_ALL);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int n_type : {3, 2, 3})
        log.print(n_type, "2014-03-15 09:26:53.047", std::string("STT result : ").append(1, '0' + n_type).data());
    for (const std::string& file : files)
        unlink(file.c_str());
    log.info("within the minute");
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    const std::string said = " = log.full - cannot write [" + log.s_file +
                             "]: No space left on device - its lines go to standard error, the file is tried again "
                             "in 60 s\n"
                             "[2014-03-15 09:26:53.047][e] STT result : 3\n"
                             "[2014-03-15 09:26:53.047][d] STT result : 2\n"
                             "[2014-03-15 09:26:53.047][e] STT result : 3\n";
    EXPECT_EQ(err.substr(0, said.size()), said);
    EXPECT_NE(err.find("][i] within the minute\n"), std::string::npos);
    // Standard output takes what its level asks for, no more.
    EXPECT_EQ(out, "[2014-03-15 09:26:53.047][e] STT result : 3\n[2014-03-15 09:26:53.047][e] STT result : 3\n");
    struct stat st;
    EXPECT_NE(lstat(log.s_file.c_str(), &st), 0);
}

// Once its time has passed, the file is tried again at the next line; a log folder that was
// removed is made again. The file is said to be OK when it opens, and after a failure only once
// it takes a line again, not when it is tried again on a full disk.
TEST(CLog, FileIsTriedAgainAndItsFolderMadeAgain)
{
    TempDir dir;
    std::vector<std::string> files = fullDiskLogFiles(dir.path + "/", "again");
    testing::internal::CaptureStdout();
    CLog log("again", dir.path + "/");
    log.setLogLevel(LOG_FILE, LOG_FILE, LOG_FILE);
    log.n_retry_seconds = 0;
    testing::internal::CaptureStderr();
    log.info("on a full disk");
    log.info("tried again on a full disk");
    const std::string ok = " = log.again - OK ! \n . [" + log.s_file + "] \n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ok);
    for (const std::string& file : files)
        unlink(file.c_str());
    testing::internal::CaptureStdout();
    log.info("the disk has room");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ok);
    testing::internal::CaptureStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(LogCapture::count(err, "cannot write"), 2);
    EXPECT_NE(err.find("][i] on a full disk\n"), std::string::npos);
    EXPECT_EQ(err.find("room"), std::string::npos);
    EXPECT_NE(TempDir::read(log.s_file).find("][i] the disk has room\n"), std::string::npos);

    ASSERT_EQ(system(("rm -r '" + dir.path + "/log'").c_str()), 0);
    log.info("the folder was removed");
    testing::internal::GetCapturedStdout();
    EXPECT_NE(TempDir::read(log.s_file).find("][i] the folder was removed\n"), std::string::npos);
}
