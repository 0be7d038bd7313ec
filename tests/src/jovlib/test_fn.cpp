#include "FN.h"
#include "TempDir.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

TEST(FN, TrimAndEqual)
{
    struct Case { std::string in, trimmed; } cases[] = {
        {" abc\n", "abc"}, {"\t\r\v abc def \n\n", "abc def"}, {" \t\r\n\v", ""}, {"", ""}, {"x", "x"},
    };
    for (auto& c : cases)
        EXPECT_EQ(FN::trim(c.in), c.trimmed) << "[" << c.in << "]";
    EXPECT_TRUE(FN::equal(" abc\n", "abc"));
    EXPECT_FALSE(FN::equal("abc", "abcd"));
    EXPECT_TRUE(FN::equal(" NULL ", "NULL"));
}

TEST(FN, NumbersAndText)
{
    struct Case { std::string in; int value; } cases[] = {
        {"", 0}, {"NULL", 0}, {" 12a3 ", 123}, {"4.0.1", 401}, {"-7", 7}, {"99999999999999", 2147483647},
    };
    for (auto& c : cases)
        EXPECT_EQ(FN::stoi(c.in), c.value) << "[" << c.in << "]";
    EXPECT_EQ(FN::itos(-42), "-42");
    EXPECT_TRUE(FN::exists("DB.PW", ".PW"));
    EXPECT_FALSE(FN::exists("DB.HOST", ".PW"));
}

TEST(FN, TimeStampShapes)
{
    EXPECT_TRUE(std::regex_match(FN::yyyymmdd(0), std::regex("[0-9]{8}")));
    EXPECT_TRUE(std::regex_match(FN::yyyymmdd(1), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    EXPECT_TRUE(std::regex_match(FN::yyyymmddhhmmsss(0), std::regex("[0-9]{17}")));
    EXPECT_TRUE(std::regex_match(FN::yyyymmddhhmmsss(1),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}")));
}

TEST(FN, CP949ToUTF8)
{
    struct Case { std::string cp949, utf8; } cases[] = {
        {"", ""},
        {"abc 123", "abc 123"},
        // Korean text as CP949 bytes.
        {"\xbe\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4\x20\xc7\xd1\xb1\xb9\xbe\xee\x20\xc0\xbd\xbc\xba\x20\xc0\xce"
         "\xbd\xc4",
         "안녕하세요 한국어 음성 인식"},
        // An invalid byte pair in the middle and a dangling lead byte at the end are dropped.
        {"\xbe\xc8\xff\xff\xb3\xe7", "안녕"},
        {"ab\xbe", "ab"},
    };
    for (auto& c : cases) {
        std::string in = c.cp949;
        EXPECT_EQ(FN::toUTF8(&in[0]), c.utf8);
    }
}

TEST(FN, RunCommandReturnsRawWaitStatus)
{
    EXPECT_EQ(FN::runCommand("exit 0"), 0);
    int status = FN::runCommand("exit 3");
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(status, 3 << 8);

    TempDir dir;
    FN::runCommand(("echo done > '" + dir.file("out") + "'").c_str());
    EXPECT_EQ(TempDir::read(dir.file("out")), "done\n");
}

TEST(FN, RunProgramPassesArgumentsVerbatim)
{
    TempDir dir;
    // Blanks and shell characters stay inside the one argument.
    std::string odd = dir.file("a b;touch pwned;$(touch pwned2)");
    const char* touch[] = {"touch", odd.c_str(), nullptr};
    EXPECT_EQ(FN::runProgram(touch, true), 0);
    EXPECT_EQ(TempDir::read(odd), "");
    EXPECT_EQ(system(("test ! -e pwned && test ! -e pwned2 && test ! -e '" + dir.file("pwned") + "'").c_str()), 0);

    // Standard input is empty when asked for, so a reader ends at once.
    std::string out = dir.file("stdin");
    const char* cat[] = {"/bin/sh", "-c", "cat > \"$0\"; exit 5", out.c_str(), nullptr};
    EXPECT_EQ(FN::runProgram(cat, true), 5 << 8);
    EXPECT_EQ(TempDir::read(out), "");

    const char* missing[] = {"no-such-program-here", nullptr};
    EXPECT_EQ(FN::runProgram(missing, true), -1);
}

// A started program inherits standard input, output and error only: a server socket left
// open in ffmpeg would keep a call's UDP port bound into the next call.
TEST(FN, StartedProgramsInheritNoOtherDescriptor)
{
    // Not close-on-exec, like the socket the MySQL client library opens.
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(dup2(udp, 50), 50);
    EXPECT_NE(FN::runCommand("test -e /proc/self/fd/50"), 0);
    EXPECT_EQ(FN::runCommand("test -e /proc/self/fd/2"), 0);
    close(50);
    close(udp);
}

TEST(FN, RunProgramKillsAProgramPastItsTimeLimitOrWhenStopped)
{
    const char* hung[] = {"sleep", "30", nullptr};
    EXPECT_EQ(FN::runProgram(hung, true, 1), -3);
    const char* quick[] = {"sh", "-c", "exit 4", nullptr};
    EXPECT_EQ(FN::runProgram(quick, true, 5), 4 << 8);
    std::atomic<long long> n_stop_at{0};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        n_stop_at = FN::steadyMillis() + 200;
    });
    EXPECT_EQ(FN::runProgram(hung, true, 60, &n_stop_at), -4);
    stopper.join();
    // Once the stop time has passed, a program is ended as soon as it starts.
    EXPECT_EQ(FN::runProgram(hung, true, 0, &n_stop_at), -4);
    // One that ends before its stop time is waited for.
    n_stop_at = FN::steadyMillis() + 60000;
    EXPECT_EQ(FN::runProgram(quick, true, 0, &n_stop_at), 4 << 8);
}

TEST(FN, CheckDirCreatesOneLevel)
{
    TempDir dir;
    struct stat st;
    FN::checkDIR(dir.file("made"));
    ASSERT_EQ(stat(dir.file("made").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    FN::checkDIR(dir.file("no/such/parent"));
    EXPECT_NE(stat(dir.file("no").c_str(), &st), 0);

    std::string file = dir.write("plain", "x");
    testing::internal::CaptureStdout();
    FN::checkDIR(file);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " = checkDIR() - path error .. \n . [" + file + "] \n");
}
