#include "wst_test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "wst_trie_writer.h"

std::string tempPath(const std::string& name)
{
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/wst_test_" + std::to_string(getpid()) + "_" + name;
}

ToolRun runProgram(const char* program, const std::vector<std::string>& args)
{
    std::string outPath = tempPath("stdout"), errPath = tempPath("stderr");
    pid_t pid = fork();
    if (pid == 0) {
        freopen(outPath.c_str(), "w", stdout);
        freopen(errPath.c_str(), "w", stderr);
        std::vector<char*> argv = {(char*)program};
        for (const std::string& a : args) argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        alarm(60);  // kept across exec: a program that spins is killed, not waited for
        execv(program, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFileBytes(outPath), readFileBytes(errPath)};
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

std::string writeText(const std::string& name, const std::string& text)
{
    std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string trieBytesFromArpa(const std::string& arpa, bool ngrams)
{
    CLm source;
    std::string path = writeText("model.arpa", arpa);
    EXPECT_EQ(source.process_text_file(path.c_str()), 0);
    unlink(path.c_str());
    std::ostringstream out;
    EXPECT_EQ(saveDastrie(lmTrieEntries(source, ngrams), nullptr, out), 0);
    return out.str();
}

void loadLmFromArpa(CLm& lm, const std::string& arpa)
{
    std::istringstream words(trieBytesFromArpa(arpa, false));
    std::istringstream ngrams(trieBytesFromArpa(arpa, true));
    ASSERT_GT(lm.word_trie.read(words), 0u);
    ASSERT_GT(lm.ngram_trie.read(ngrams), 0u);
}
