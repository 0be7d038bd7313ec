#include "ServerDir.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

struct ServerRun {
    int n_status = -1;
    bool b_exited = false;
    std::string s_out;
    std::string s_port_line;
};

// Generous: a loaded machine (ctest runs many programs at once) may take seconds to start.
bool waitForText(const std::string& file, const std::string& part)
{
    for (int i = 0; i < 1200; ++i) {
        if (TempDir::read(file).find(part) != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

std::string portLine()
{
    int tcp = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(12345);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string line;
    if (connect(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
        char buf[32];
        ssize_t n = recv(tcp, buf, sizeof(buf), 0);
        if (n > 0)
            line.assign(buf, n);
    }
    close(tcp);
    return line;
}

// Runs a server program in the current directory with the given soft stack limit until it
// serves calls, makes one call, then interrupts it.
ServerRun runServer(rlim_t stack, const char* program = TOVAN_SERVER_PROGRAM,
                    const std::function<std::string()>& call = portLine)
{
    ServerRun run;
    std::string out = "server.out";
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        struct rlimit rlim;
        getrlimit(RLIMIT_STACK, &rlim);
        rlim.rlim_cur = stack;
        setrlimit(RLIMIT_STACK, &rlim);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (waitForText(out, "ThreadManager::run(1)"))
        run.s_port_line = call();
    kill(pid, SIGINT);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    run.b_exited = WIFEXITED(status);
    run.n_status = WEXITSTATUS(status);
    run.s_out = TempDir::read(out);
    return run;
}

}  // namespace

TEST(Process, InterruptEndsTheServerInOrder)
{
    ServerSettings settings;
    settings.n_log = 3;
    ServerDir server(settings);
    ServerRun run = runServer(8 * 1024 * 1024);
    EXPECT_EQ(run.s_port_line, "20400\n");
    EXPECT_TRUE(run.b_exited);
    EXPECT_EQ(run.n_status, 0);
    const char* kInOrder[] = {
        "][i] ----- > BELVAN-MARQ > START ! > -----",
        " = Stack Size      (Current/Max) : 8388608 / ",
        " = Stack Size      (Current/Max) : 10485760 / ",
        "][i]  = vorel.m - ready !",
        "][d] ThreadManager::run(1)",
        "][i] sigHandler() - Signal Catched - 2",
        "][d] CJovMain::~CJovMain(1) - Destroy",
        "][d] ThreadManager::~ThreadManager(1) - Destroy",
        "][i] ----- > BELVAN-MARQ > FINISH ! > -----",
    };
    size_t at = 0;
    for (const char* line : kInOrder) {
        size_t found = run.s_out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << run.s_out;
        at = found;
    }
}

TEST(Process, StackLimitIsRaisedToTenMegabytesOnly)
{
    const struct {
        rlim_t stack;
        int n_lines;
    } kCases[] = {
        {16 * 1024 * 1024, 1},
#ifndef __SANITIZE_THREAD__
        // ThreadSanitizer's runtime replaces an unlimited stack limit before the server starts.
        {RLIM_INFINITY, 2},
#endif
    };
    ServerSettings settings;
    settings.n_log = 3;
    for (const auto& c : kCases) {
        ServerDir server(settings);
        ServerRun run = runServer(c.stack);
        EXPECT_EQ(run.s_port_line, "20400\n");
        EXPECT_EQ(run.n_status, 0);
        EXPECT_EQ(LogCapture::count(run.s_out, " = Stack Size      (Current/Max) : "), c.n_lines) << run.s_out;
        if (c.n_lines == 2) {
            EXPECT_NE(run.s_out.find(" = Stack Size      (Current/Max) : -1 / "), std::string::npos);
        }
    }
}

// The real program on the demo model directory of the build: one call of the speech fixture
// streamed by stt_client is recorded and recognised.
TEST(Process, RealServerRecognisesAStreamedCall)
{
    ServerSettings settings;
    settings.n_log = 3;
    settings.s_model_root = TOVAN_BUILD_MODELS;
    ServerDir server(settings);
    ServerRun run = runServer(8 * 1024 * 1024, TOVAN_REAL_PROGRAM, [] {
        std::string command = std::string(TOVAN_STT_CLIENT) + " -d 2 -w 1 " TOVAN_SPEECH_FIXTURE " > client.out";
        int status = system(command.c_str());
        waitForText("server.out", "STT result : ");
        return std::to_string(status);
    });
    EXPECT_EQ(run.s_port_line, "0");
    EXPECT_EQ(run.n_status, 0);
    EXPECT_NE(run.s_out.find("ThreadFTP::work(1) - SAVE WAV AND PCM FILE: "), std::string::npos) << run.s_out;
    size_t at = run.s_out.find("ThreadFTP::work(1) STT result : ");
    ASSERT_NE(at, std::string::npos);
    std::string text = run.s_out.substr(at + 32, run.s_out.find('\n', at) - at - 32);
    EXPECT_TRUE(isDemoWordSequence(text)) << text;
    EXPECT_NE(run.s_out.find("----- > BELVAN-MARQ > FINISH ! > -----"), std::string::npos);
}
