// Runs a command-line tool of the project as a user would and keeps what it printed, so that
// the tests of the tools can check their exit status, their messages and the files they leave.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct ToolRun {
    int status = -1;  // exit status, or 128 + the signal that ended the tool
    std::string out, err;
    int errLines() const { return static_cast<int>(std::count(err.begin(), err.end(), '\n')); }
};

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A refusal of bad input: the failure status, one line of messages naming what was wrong and
// nothing on standard output.
inline void expectRefusal(const ToolRun& r, int status, const std::string& named, const std::string& what)
{
    EXPECT_EQ(r.status, status) << what << ": " << r.err;
    EXPECT_EQ(r.errLines(), 1) << what << ": " << r.err;
    EXPECT_NE(r.err.find(named), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(r.out, "") << what;
}

// A scratch folder of its own for every test, removed after it.
struct ToolTest : ::testing::Test {
    std::string dir;

    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id too: the suites of two build folders may run at once.
        dir = ::testing::TempDir() + "tool_" + test->test_suite_name() + "_" + test->name() + "_" +
              std::to_string(getpid());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir, ignored);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Runs a shell command line with its output streams caught in files of the scratch folder.
    ToolRun run(const std::string& command) const
    {
        std::string out = path("tool.out"), err = path("tool.err");
        int rc = std::system((command + " > '" + out + "' 2> '" + err + "'").c_str());
        ToolRun r;
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
        r.out = readText(out);
        r.err = readText(err);
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return r;
    }
};
