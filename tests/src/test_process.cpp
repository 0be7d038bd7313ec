#include "FileManager/Caller.h"
#include "FullDisk.h"
#include "back_to_back.h"
#include "ServerDir.h"
#include "TestDatabase.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct ServerRun {
    int n_status = -1;
    bool b_exited = false;
    std::string s_out;
    std::string s_port_line;
    // From SIGINT to the end of the process.
    long n_stop_millis = -1;
};

// Generous: a loaded machine (ctest runs many programs at once) may take seconds to start;
// only a fault takes the whole time. Waits until the file holds the part n_times.
bool waitForText(const std::string& file, const std::string& part, int n_seconds = 60, int n_times = 1)
{
    for (int i = 0; i < n_seconds * 20; ++i) {
        if (LogCapture::count(TempDir::read(file), part) >= n_times)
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

// Starts a server program in the current directory with the given soft stack limit, its
// output going to "server.out", its standard error too unless another file is named.
pid_t startServer(rlim_t stack, const char* program = TOVAN_SERVER_PROGRAM, const char* err = "server.out")
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open("server.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        if (strcmp(err, "server.out") != 0)
            fd = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        struct rlimit rlim;
        getrlimit(RLIMIT_STACK, &rlim);
        rlim.rlim_cur = stack;
        setrlimit(RLIMIT_STACK, &rlim);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits up to the given time for the server to end (killing it past that) and collects it.
ServerRun collect(pid_t pid, int n_wait_millis)
{
    ServerRun run;
    int status = 0;
    for (int i = 0; i < n_wait_millis / 50 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    run.b_exited = WIFEXITED(status);
    run.n_status = WEXITSTATUS(status);
    run.s_out = TempDir::read("server.out");
    return run;
}

// Runs a server program until it serves calls, makes one call, then stops it with the
// signal.
ServerRun runServer(rlim_t stack, const char* program = TOVAN_SERVER_PROGRAM,
                    const std::function<std::string()>& call = portLine, int n_signal = SIGINT)
{
    pid_t pid = startServer(stack, program);
    std::string s_port_line;
    if (waitForText("server.out", "ThreadManager::run(1)"))
        s_port_line = call();
    auto interrupted = std::chrono::steady_clock::now();
    kill(pid, n_signal);
    ServerRun run = collect(pid, 60000);
    run.n_stop_millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - interrupted).count();
    run.s_port_line = s_port_line;
    return run;
}

// Settings of a run of the real program on the demo model directory of the build.
ServerSettings realServer()
{
    ServerSettings settings;
    settings.n_log = 3;
    settings.s_model_root = TOVAN_BUILD_MODELS;
    return settings;
}

// The name, without extension, of the recording that the given call of a run made, as its
// log line tells it.
std::string recordingName(const ServerRun& run, int n_call)
{
    std::string line = "ThreadFTP::work(" + std::to_string(n_call) + ") - SAVE WAV AND PCM FILE: ";
    size_t at = run.s_out.find(line);
    if (at == std::string::npos)
        return "";
    std::string name = run.s_out.substr(at + line.size(), run.s_out.find('\n', at) - at - line.size());
    return name.substr(0, name.find('.'));
}

// The PCM file that the given call of a run recorded.
std::string recordingOf(const ServerRun& run, const ServerDir& server, int n_call)
{
    std::string name = recordingName(run, n_call);
    return name.empty() ? "" : TempDir::read(server.path("record/" + name + ".pcm"));
}

std::string speechFixture()
{
    std::ifstream in(TOVAN_SPEECH_FIXTURE, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counters of the network namespace's TCP listeners: connections dropped because a listen
// queue was full.
long listenDrops()
{
    std::ifstream in("/proc/net/netstat");
    std::string names, values;
    while (std::getline(in, names) && std::getline(in, values)) {
        if (names.rfind("TcpExt:", 0) != 0)
            continue;
        std::istringstream n(names), v(values);
        std::string name, value;
        long n_drops = 0;
        while (n >> name && v >> value)
            if (name == "ListenOverflows" || name == "ListenDrops")
                n_drops += std::stol(value);
        return n_drops;
    }
    return 0;
}

// What one caller of a burst was told: the port line, or a close with nothing said, and
// when, in milliseconds from the start of the burst.
struct Answer {
    std::string s_line;
    bool b_closed = false;
    long n_millis = -1;
};

// n callers connect at once and wait (up to 10 s) until each is told its port or closed;
// the admitted ones keep their calls until all are answered.
std::vector<Answer> burstOfCallers(int n)
{
    std::vector<Answer> answers(n);
    std::vector<int> fds(n);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(12345);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        fds[i] = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(fds[i], reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    for (int n_open = n; n_open > 0 && std::chrono::steady_clock::now() - start < 60s;) {
        std::vector<pollfd> waiting;
        for (int i = 0; i < n; ++i)
            if (answers[i].n_millis < 0)
                waiting.push_back({fds[i], POLLIN, 0});
        poll(waiting.data(), waiting.size(), 50);
        for (const pollfd& p : waiting) {
            if (!p.revents)
                continue;
            int i = static_cast<int>(std::find(fds.begin(), fds.end(), p.fd) - fds.begin());
            char buf[32];
            ssize_t n_read = recv(p.fd, buf, sizeof(buf), 0);
            if (n_read > 0)
                answers[i].s_line.append(buf, n_read);
            answers[i].b_closed = n_read == 0 || (n_read < 0 && errno == ECONNRESET);
            if (answers[i].b_closed || answers[i].s_line.find('\n') != std::string::npos) {
                answers[i].n_millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count();
                --n_open;
            }
        }
    }
    for (int fd : fds)
        close(fd);
    return answers;
}

// How many callers the acceptor's lines of a cause say it refused: one a line, or the count the
// line names.
int refusedCallers(const std::string& out, const std::string& cause)
{
    int n = 0;
    for (size_t at = out.find(cause); at != std::string::npos; at = out.find(cause, at + 1)) {
        int n_counted = 0;
        n += sscanf(out.c_str() + at + cause.size(), ", %d callers refused in", &n_counted) == 1 ? n_counted : 1;
    }
    return n;
}

// Settings of a run of the real program on the trained digit model of the build; the working
// directory's silence table must then be made from that model's feature front end.
ServerSettings trainedServer()
{
    ServerSettings settings = realServer();
    settings.s_target = "trained";
    return settings;
}

void useTrainedSilenceTable(const ServerDir& server)
{
    std::string command = std::string(TOVAN_MAKE_SIL_TABLE) + " -c " TOVAN_BUILD_MODELS "/trained/conf/frontend_dnn.cfg '" +
                          server.path("tools/sil_dnn.data") + "' > /dev/null";
    ASSERT_EQ(system(command.c_str()), 0) << command;
}

// Faint noise of the given number of samples, as a quiet line carries between words.
std::string faintNoise(size_t n_samples, unsigned n_seed)
{
    std::string pcm(2 * n_samples, '\0');
    for (size_t i = 0; i < n_samples; ++i) {
        n_seed = n_seed * 1103515245u + 12345u;
        short sample = static_cast<short>(static_cast<int>(n_seed >> 16) % 17 - 8);
        memcpy(&pcm[2 * i], &sample, 2);
    }
    return pcm;
}

// A digit string spoken by espeak-ng's Korean voice on a line of its own, then a stretch of a
// quieter line, so that the end point comes after the last word.
std::string spokenDigits(const ServerDir& server, const std::string& text)
{
    std::string file = server.path("spoken.raw");
    std::string command = std::string(TOVAN_CORPUS_MAKE) + " say --lang " TOVAN_SOURCE_DIR "/models/demo-trained --text '" +
                          text + "' --out '" + file + "' > /dev/null";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    return TempDir::read(file) + faintNoise(12000, 2);
}

// Sends audio in datagrams of the given length as a gateway does, at four times real time.
void streamAudio(Caller& caller, int n_port, const std::string& audio, size_t n_datagram)
{
    auto start = std::chrono::steady_clock::now();
    for (size_t n_sent = 0; n_sent < audio.size(); n_sent += n_datagram) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(n_sent * 1000000 / 16000 / 4));
        caller.send(n_port, audio.substr(n_sent, n_datagram), false);
    }
}

// The text a call's result line logged.
std::string resultOf(const std::string& out, int n_call)
{
    std::string line = "ThreadFTP::work(" + std::to_string(n_call) + ") STT result : ";
    size_t at = out.find(line);
    if (at == std::string::npos)
        return "(no result)";
    at += line.size();
    return out.substr(at, out.find('\n', at) - at);
}

}  // namespace

// SIGINT, and SIGTERM as a service manager sends it, stop the server alike.
TEST(Process, InterruptOrTerminateEndsTheServerInOrder)
{
    for (int n_signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(n_signal);
        ServerSettings settings;
        settings.n_log = 3;
        ServerDir server(settings);
        ServerRun run = runServer(8 * 1024 * 1024, TOVAN_SERVER_PROGRAM, portLine, n_signal);
        EXPECT_EQ(run.s_port_line, "20400\n");
        EXPECT_TRUE(run.b_exited);
        EXPECT_EQ(run.n_status, 0);
        const char* kInOrder[] = {
            "][i] ----- > BELVAN-MARQ > START ! > -----",
            " = Stack Size      (Current/Max) : 8388608 / ",
            " = Stack Size      (Current/Max) : 10485760 / ",
            "][i]  = vorel.m - ready !",
            "][d] ThreadManager::run(1)",
            n_signal == SIGINT ? "][i] sigHandler() - Signal Catched - 2" : "][i] sigHandler() - Signal Catched - 15",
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
}

// The libraries' own threads (the BLAS pool) start before main and never had the stop signals
// blocked: one of them taking SIGINT must stop the real server in order, not kill it.
TEST(Process, InterruptTakenByALibraryThreadStopsTheServerInOrder)
{
    ServerDir server(realServer());
    pid_t pid = startServer(8 * 1024 * 1024, TOVAN_REAL_PROGRAM);
    ASSERT_TRUE(waitForText("server.out", "ThreadManager::run(1)"));
    // Each thread but the main one; a thread that blocks the signal just keeps it pending.
    std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(task_dir.c_str());
    ASSERT_NE(tasks, nullptr);
    while (dirent* entry = readdir(tasks)) {
        pid_t tid = static_cast<pid_t>(atoi(entry->d_name));
        if (tid > 0 && tid != pid)
            syscall(SYS_tgkill, pid, tid, SIGINT);
    }
    closedir(tasks);
    kill(pid, SIGINT);
    ServerRun run = collect(pid, 60000);
    EXPECT_TRUE(run.b_exited) << run.s_out;
    EXPECT_EQ(run.n_status, 0);
    EXPECT_NE(run.s_out.find("][i] sigHandler() - Signal Catched - 2"), std::string::npos) << run.s_out;
    EXPECT_NE(run.s_out.find("----- > BELVAN-MARQ > FINISH ! > -----"), std::string::npos);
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
    ServerDir server(realServer());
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

// A server that cannot have its TCP port must not run on unreachable: it stops at once with
// a message and a failure status.
TEST(Process, TakenTcpPortStopsTheServerWithAFailureStatus)
{
    ServerSettings settings;
    settings.n_log = 3;
    ServerDir server(settings);
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(12345);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    ServerRun run = collect(startServer(8 * 1024 * 1024), 60000);
    close(holder);
    EXPECT_TRUE(run.b_exited);
    EXPECT_EQ(run.n_status, 1);
    EXPECT_NE(run.s_out.find("][e] ThreadManager::fail to call bind() - TCP port 12345: Address already in use"),
              std::string::npos)
        << run.s_out;
    EXPECT_NE(run.s_out.find(" = CMain::work() - cannot listen on TCP port 12345, the server stops"),
              std::string::npos);
    EXPECT_EQ(run.s_out.find("ThreadManager::run(1)"), std::string::npos);
}

// Files of a recording folder with the given extension: their sizes, smallest first.
std::vector<off_t> recordingSizes(const ServerDir& server, const std::string& extension)
{
    std::vector<off_t> sizes;
    DIR* dir = opendir(server.path("record").c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
        struct stat st;
        std::string name = entry->d_name;
        if (name.size() > extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0 &&
            stat(server.path("record/" + name).c_str(), &st) == 0)
            sizes.push_back(st.st_size);
    }
    if (dir)
        closedir(dir);
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// SIGTERM, as a service manager stops the server, with 8 calls mid-stream: each is recorded,
// its WAV copy made, and recognised before the server ends, within seconds.
TEST(Process, TerminateKeepsEveryRecordingOfTheCallsInProgress)
{
    const int kCalls = 8;
    ServerSettings settings;
    settings.n_log = 3;
    settings.b_wav = true;
    settings.n_channel = kCalls;
    settings.n_udp_end = settings.n_udp_start + kCalls - 1;
    ServerDir server(settings);
    std::unique_ptr<Caller> callers[kCalls];
    ServerRun run = runServer(8 * 1024 * 1024, TOVAN_SERVER_PROGRAM, [&] {
        for (int i = 0; i < kCalls; ++i) {
            callers[i] = std::make_unique<Caller>();
            int n_port = callers[i]->port();
            for (int n = 0; n < 40 + i; ++n)
                callers[i]->send(n_port, std::string(640, '\0'));
        }
        for (int i = 0; i < kCalls; ++i)
            waitForText("server.out", "ThreadFTP::work(" + std::to_string(i + 1) + ") cnt : " + std::to_string(41 + i));
        return std::string();
    }, SIGTERM);
    printf("stopped %ld ms after SIGTERM\n", run.n_stop_millis);
    EXPECT_TRUE(run.b_exited);
    EXPECT_EQ(run.n_status, 0);
    EXPECT_LT(run.n_stop_millis, 12000);
    std::vector<off_t> sizes;
    for (int i = 0; i < kCalls; ++i)
        sizes.push_back((40 + i) * 640);
    EXPECT_EQ(recordingSizes(server, ".pcm"), sizes) << run.s_out;
    // A WAV file holds the samples behind a header of its own.
    std::vector<off_t> wav = recordingSizes(server, ".wav");
    ASSERT_EQ(wav.size(), sizes.size()) << run.s_out;
    for (int i = 0; i < kCalls; ++i)
        EXPECT_GT(wav[i], sizes[i]);
    EXPECT_EQ(run.s_out.find("Fail to Convert PCM to WAV"), std::string::npos);
    for (int i = 1; i <= kCalls; ++i) {
        std::string line = "][i] ThreadFTP::work(" + std::to_string(i) + ") STT result : ";
        EXPECT_LT(run.s_out.find(line), run.s_out.find("----- > BELVAN-MARQ > FINISH ! > -----")) << line;
    }
}

// A crowd of callers at once, four times the channels: no connection is dropped by a full
// listen queue (its caller would retry a second or more later, or never get through), every
// admitted caller is told its port and every refused one is closed. How soon depends on the
// machine; the slowest answers are printed.
TEST(Process, BurstOfCallersIsAnsweredAtOnce)
{
    ServerSettings settings = realServer();
    settings.n_channel = 8;
    ServerDir server(settings);
    std::vector<Answer> answers;
    long n_drops = listenDrops();
    ServerRun run = runServer(8 * 1024 * 1024, TOVAN_REAL_PROGRAM, [&] {
        answers = burstOfCallers(4 * settings.n_channel);
        return std::string();
    });
    EXPECT_EQ(listenDrops(), n_drops);
    std::vector<int> ports;
    long n_slowest[2] = {0, 0};  // admitted, refused
    for (const Answer& answer : answers) {
        EXPECT_GE(answer.n_millis, 0);
        n_slowest[answer.b_closed] = std::max(n_slowest[answer.b_closed], answer.n_millis);
        if (answer.b_closed)
            EXPECT_EQ(answer.s_line, "");
        else if (answer.n_millis >= 0)
            ports.push_back(std::stoi(answer.s_line));
    }
    printf("slowest answer: %ld ms admitted, %ld ms refused\n", n_slowest[0], n_slowest[1]);
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<int>{20400, 20401, 20402, 20403, 20404, 20405, 20406, 20407}));
    // Counted, not logged one by one.
    EXPECT_EQ(refusedCallers(run.s_out, "][e] ThreadManager::work(1) the clients queue is full"), 3 * settings.n_channel);
    EXPECT_LE(LogCapture::count(run.s_out, "the clients queue is full"), 3);
}

// A caller that streams without pacing and hangs up at once: the datagrams still queued in
// the call's socket when the hang-up is seen are the caller's audio too. A caller that sent
// nothing is logged as well.
TEST(Process, CallerHangingUpRightAfterABurstLosesNothing)
{
    ServerDir server(realServer());
    const int kDatagrams[] = {120, 120, 120, 0};
    std::string bursts[4];
    ServerRun run = runServer(8 * 1024 * 1024, TOVAN_REAL_PROGRAM, [&] {
        for (int n_call = 1; n_call <= 4; ++n_call) {
            Caller caller;
            int n_port = caller.port();
            for (int d = 0; d < kDatagrams[n_call - 1]; ++d) {
                // Distinct datagrams of samples too faint to count as speech.
                std::string datagram(640, '\0');
                for (size_t i = 0; i < datagram.size(); i += 2)
                    datagram[i] = static_cast<char>((d * 7 + i * 3 + n_call) & 3);
                caller.send(n_port, datagram, false);
                bursts[n_call - 1] += datagram;
            }
            caller.hangUp();
            waitForText("server.out", "ThreadFTP::~ThreadFTP(" + std::to_string(n_call) + ") - Destroy");
        }
        return std::string();
    });
    EXPECT_EQ(run.n_status, 0);
    for (int n_call = 1; n_call <= 4; ++n_call) {
        SCOPED_TRACE(n_call);
        std::string ended = "][i] ThreadFTP::work(" + std::to_string(n_call) +
                            ") call ended before the end of speech, " + std::to_string(bursts[n_call - 1].size()) +
                            " bytes received";
        EXPECT_NE(run.s_out.find(ended), std::string::npos);
        if (!bursts[n_call - 1].empty()) {
            EXPECT_EQ(recordingOf(run, server, n_call), bursts[n_call - 1]);
        }
    }
}

// The speech fixture in 640-byte datagrams with one datagram of another length inside the
// first utterance's speech. A datagram that completes no 10 ms frame tells nothing of the end
// of speech, so each call ends within a datagram of where the plain stream ends, and what
// came after the end is logged as ignored.
TEST(Process, DatagramsThatCompleteNoFrameDoNotEndTheUtterance)
{
    ServerDir server(realServer());
    const std::string speech = speechFixture();
    // -1: the plain stream.
    const int kInside[] = {-1, 100, 2, 0, 1, 321};
    const int n_calls = sizeof(kInside) / sizeof(kInside[0]);
    ServerRun run = runServer(8 * 1024 * 1024, TOVAN_REAL_PROGRAM, [&] {
        for (int n_call = 1; n_call <= n_calls; ++n_call) {
            Caller caller;
            int n_port = caller.port();
            for (size_t n_sent = 0, n_datagram = 0; n_sent < speech.size(); ++n_datagram) {
                size_t n_bytes = n_datagram == 40 && kInside[n_call - 1] >= 0 ? kInside[n_call - 1] : 640;
                // Four times real time: a sanitizer build on a loaded machine reads slower than
                // the usual pacing sends, and the audio after the end must all reach the socket.
                caller.send(n_port, speech.substr(n_sent, n_bytes), false);
                std::this_thread::sleep_for(5ms);
                n_sent += n_bytes;
            }
            std::string call = std::to_string(n_call);
            waitForText("server.out", "ThreadFTP::work(" + call + ") STT result : ");
            caller.hangUp();
            waitForText("server.out", "ThreadFTP::~ThreadFTP(" + call + ") - Destroy");
        }
        return std::string();
    });
    size_t n_plain = recordingOf(run, server, 1).size();
    EXPECT_GT(n_plain, 100u * 640u);
    for (int n_call = 1; n_call <= n_calls; ++n_call) {
        SCOPED_TRACE(kInside[n_call - 1]);
        std::string pcm = recordingOf(run, server, n_call);
        EXPECT_EQ(pcm, speech.substr(0, pcm.size()));
        EXPECT_LT(std::abs(static_cast<long>(pcm.size()) - static_cast<long>(n_plain)), 640);
        char ignored[160];
        snprintf(ignored, sizeof(ignored), "][i] ThreadFTP::work(%d) %zu bytes (%.2f s) of audio after the end of the "
                 "utterance ignored\n", n_call, speech.size() - pcm.size(), (speech.size() - pcm.size()) / 16000.0);
        EXPECT_EQ(LogCapture::count(run.s_out, ignored), 1) << ignored;
    }
    // The socket holds the whole stream, even while the call's thread recognises.
    EXPECT_EQ(run.s_out.find("dropped by its socket"), std::string::npos);
}

// SIGTERM while ffmpeg hangs on the WAV copy of a call that ended before the stop and of one
// that the stop ends: the conversions are waited for 10 s in all, not ffmpeg's time limit of
// 60 s; each one ended is named in an ERROR line, its PCM file stays, its partial WAV file goes,
// and both calls' results are still logged.
TEST(Process, TerminateEndsHungWavConversionsAfterTheirGrace)
{
    ServerSettings settings;
    settings.n_log = 3;
    settings.b_wav = true;
    ServerDir server(settings);
    ASSERT_EQ(mkdir(server.path("bin").c_str(), 0700), 0);
    server.dir.write("bin/ffmpeg", "#!/bin/sh\necho $$ >> \"$0.pid\"\nfor wav; do :; done\nprintf RIFF > \"$wav\"\n"
                                   "exec sleep 600\n");
    ASSERT_EQ(chmod(server.path("bin/ffmpeg").c_str(), 0700), 0);
    std::string path = getenv("PATH");
    setenv("PATH", (server.path("bin") + ":" + path).c_str(), 1);
    std::unique_ptr<Caller> callers[2];
    ServerRun run = runServer(8 * 1024 * 1024, TOVAN_SERVER_PROGRAM, [&] {
        // The first call ends, the second is mid-stream at the stop.
        for (int i = 0; i < 2; ++i) {
            callers[i] = std::make_unique<Caller>();
            int n_port = callers[i]->port();
            for (int n = 0; n < (i == 0 ? 302 : 50); ++n)
                callers[i]->send(n_port, std::string(640, '\0'));
        }
        waitForText("server.out", "ThreadFTP::work(2) cnt : 51");
        waitForText("bin/ffmpeg.pid", "\n");
        return std::string();
    }, SIGTERM);
    setenv("PATH", path.c_str(), 1);
    std::istringstream pids(TempDir::read(server.path("bin/ffmpeg.pid")));
    int n_ffmpegs = 0;
    for (pid_t ffmpeg; pids >> ffmpeg; ++n_ffmpegs) {
        // The server's child, and gone with it; ended here if the server left it behind.
        EXPECT_NE(kill(ffmpeg, 0), 0);
        if (kill(ffmpeg, 0) == 0)
            kill(ffmpeg, SIGKILL);
    }
    EXPECT_EQ(n_ffmpegs, 2);

    EXPECT_TRUE(run.b_exited);
    EXPECT_EQ(run.n_status, 0);
    EXPECT_GE(run.n_stop_millis, 10000);
    EXPECT_LT(run.n_stop_millis, 12000);
    EXPECT_EQ(LogCapture::count(run.s_out, "Fail to Convert PCM to WAV"), 2);
    for (int n_call = 1; n_call <= 2; ++n_call) {
        SCOPED_TRACE(n_call);
        std::string name = recordingName(run, n_call);
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(TempDir::read(server.path("record/" + name + ".pcm")),
                  std::string((n_call == 1 ? 302 : 50) * 640, '\0'));
        struct stat st;
        EXPECT_NE(stat(server.path("record/" + name + ".wav").c_str(), &st), 0);
        EXPECT_EQ(LogCapture::count(run.s_out, "][e] CFile::savefile() - Fail to Convert PCM to WAV - ffmpeg stopped, "
                                               "the server is stopping - ffmpeg -nostdin -nostats -loglevel 0 -f s16le "
                                               "-ar 8000 -i " + server.path("record/" + name + ".pcm")),
                  1);
        EXPECT_LT(run.s_out.find("][i] ThreadFTP::work(" + std::to_string(n_call) + ") STT result : "),
                  run.s_out.find("----- > BELVAN-MARQ > FINISH ! > -----"));
    }
}

// The database freezes (SIGSTOP) while two calls are in progress, and the heartbeat's statement
// waits for it: SIGINT does not wait for the database (its statements may wait two minutes
// here), and both calls are recorded and recognised before the server ends.
TEST(Process, InterruptWithAFrozenDatabaseFinishesTheCallsWithoutWaitingForIt)
{
    PrivateServer db;
    ASSERT_TRUE(db.started);
    ServerSettings settings;
    settings.n_log = 3;
    settings.n_db_port = db.server.port();
    settings.s_db_name = db.server.value("database");
    settings.s_db_user = db.server.value("user");
    settings.s_db_password = db.server.value("password");
    settings.n_db_statement_timeout = 120;
    ServerDir server(settings);
    pid_t pid = startServer(8 * 1024 * 1024);
    ASSERT_TRUE(waitForText("server.out", "ThreadManager::run(1)"));
    ASSERT_TRUE(waitForText("server.out", "CDBMySQL::fnExeQuery() -  UPDATE TB_SVR_CON"));
    std::unique_ptr<Caller> callers[2];
    const int kDatagrams[2] = {97, 85};
    for (int i = 0; i < 2; ++i) {
        callers[i] = std::make_unique<Caller>();
        int n_port = callers[i]->port();
        for (int n = 0; n < kDatagrams[i]; ++n)
            callers[i]->send(n_port, std::string(640, '\0'));
        EXPECT_TRUE(waitForText("server.out", "ThreadFTP::work(" + std::to_string(i + 1) + ") cnt : " +
                                                  std::to_string(kDatagrams[i] + 1)));
    }
    ASSERT_TRUE(db.freeze());
    // The next heartbeat comes 50 s after the first.
    EXPECT_TRUE(waitForText("server.out", "CMain::workRealtime() - Update Server Module Status - 50", 120));
    auto interrupted = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    ServerRun run = collect(pid, 60000);
    long n_stop_millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - interrupted).count();
    kill(db.pid(), SIGCONT);
    printf("stopped %ld ms after SIGINT\n", n_stop_millis);
    EXPECT_TRUE(run.b_exited);
    EXPECT_EQ(run.n_status, 0);
    EXPECT_LT(n_stop_millis, 30000) << run.s_out;
    for (const char* line : {"][i] ThreadFTP::work(1) call ended before the end of speech, 62080 bytes received",
                             "][i] ThreadFTP::work(2) call ended before the end of speech, 54400 bytes received",
                             "][i] ThreadFTP::work(1) STT result : ", "][i] ThreadFTP::work(2) STT result : "}) {
        size_t at = run.s_out.find(line);
        EXPECT_LT(at, run.s_out.find("----- > BELVAN-MARQ > FINISH ! > -----")) << line;
    }
    EXPECT_EQ(recordingOf(run, server, 1).size(), 62080u);
    EXPECT_EQ(recordingOf(run, server, 2).size(), 54400u);
}

// A gateway may pack 10 ms or 5 ms of audio in a datagram. At the onset of speech the
// end-point detector then releases more frames in one step than there are samples in it; each
// call is still heard as in 20 ms datagrams, and the server lives on to the next.
TEST(Process, RealServerHearsSpeechInDatagramsOfEveryLength)
{
    ServerDir server(trainedServer());
    useTrainedSilenceTable(server);
    const std::string speech = spokenDigits(server, "삼 일 사 구");
    const size_t kDatagrams[] = {640, 320, 160, 100, 80};
    const int n_calls = sizeof(kDatagrams) / sizeof(kDatagrams[0]);
    ServerRun run = runServer(8 * 1024 * 1024, TOVAN_REAL_PROGRAM, [&] {
        for (int n_call = 1; n_call <= n_calls; ++n_call) {
            Caller caller;
            streamAudio(caller, caller.port(), speech, kDatagrams[n_call - 1]);
            std::string call = std::to_string(n_call);
            waitForText("server.out", "ThreadFTP::work(" + call + ") STT result : ");
            caller.hangUp();
            waitForText("server.out", "ThreadFTP::~ThreadFTP(" + call + ") - Destroy");
        }
        return std::string();
    });
    EXPECT_TRUE(run.b_exited);
    EXPECT_EQ(run.n_status, 0);
    for (int n_call = 1; n_call <= n_calls; ++n_call) {
        SCOPED_TRACE(kDatagrams[n_call - 1]);
        EXPECT_EQ(resultWords(resultOf(run.s_out, n_call)), "삼 일 사 구");
        std::string pcm = recordingOf(run, server, n_call);
        EXPECT_GT(pcm.size(), speech.size() / 2);
        EXPECT_EQ(pcm, speech.substr(0, pcm.size()));
    }
}

// Every network gives at least one word, so a call in which nobody speaks would be heard as a
// word, and a caller who said nothing would confirm. Such a call is recorded, and its result is
// empty with a line that says why.
TEST(Process, RealServerHearsNothingInACallWithoutSpeech)
{
    ServerDir server(trainedServer());
    useTrainedSilenceTable(server);
    const std::string speech = spokenDigits(server, "삼 일 사 구");
    std::string tone(2 * 3 * 8000, '\0');
    for (size_t i = 0; i < tone.size() / 2; ++i) {
        // A line tone of 425 Hz from the start of the call.
        short sample = static_cast<short>(2000 * std::sin(2 * M_PI * 425 * i / 8000.0));
        memcpy(&tone[2 * i], &sample, 2);
    }
    const struct {
        const char* what;
        std::string audio;
    } kCalls[] = {
        {"digital silence", std::string(2 * 3 * 8000, '\0')},
        {"faint noise", faintNoise(3 * 8000, 3)},
        {"line tone", tone},
        {"0.04 s of speech", speech.substr(speech.size() / 2 & ~size_t(1), 640)},
    };
    const int n_calls = sizeof(kCalls) / sizeof(kCalls[0]);
    ServerRun run = runServer(8 * 1024 * 1024, TOVAN_REAL_PROGRAM, [&] {
        for (int n_call = 1; n_call <= n_calls; ++n_call) {
            Caller caller;
            streamAudio(caller, caller.port(), kCalls[n_call - 1].audio, 640);
            caller.hangUp();
            std::string call = std::to_string(n_call);
            waitForText("server.out", "ThreadFTP::~ThreadFTP(" + call + ") - Destroy");
        }
        return std::string();
    });
    EXPECT_EQ(run.n_status, 0);
    for (int n_call = 1; n_call <= n_calls; ++n_call) {
        SCOPED_TRACE(kCalls[n_call - 1].what);
        std::string call = std::to_string(n_call);
        EXPECT_EQ(LogCapture::count(run.s_out, "][i] ThreadFTP::work(" + call + ") no speech in the call\n"), 1);
        EXPECT_EQ(LogCapture::count(run.s_out, "][i] ThreadFTP::work(" + call + ") STT result : \n"), 1);
        EXPECT_EQ(recordingOf(run, server, n_call), kCalls[n_call - 1].audio);
    }
}

// The server log on a full disk: the recognised texts, which go nowhere else, reach standard
// error, and the server says once why.
TEST(Process, ResultLinesReachStandardErrorWhenTheLogFileCannotTakeThem)
{
    ServerSettings settings;
    settings.n_log = 2;
    ServerDir server(settings);
    fullDiskLogFiles(server.dir.path + "/", "jovout");
    const int kCalls = 3;
    pid_t pid = startServer(8 * 1024 * 1024, TOVAN_SERVER_PROGRAM, "server.err");
    for (int n_call = 1; n_call <= kCalls; ++n_call) {
        Caller caller;
        int n_port = caller.port();
        for (int i = 0; i < 302; ++i)
            caller.send(n_port, std::string(640, '\0'));
        EXPECT_TRUE(waitForText("server.err", "ThreadFTP::work(" + std::to_string(n_call) + ") STT result : "));
    }
    kill(pid, SIGTERM);
    ServerRun run = collect(pid, 60000);
    EXPECT_EQ(run.n_status, 0);
    std::string err = TempDir::read("server.err");
    for (int n_call = 1; n_call <= kCalls; ++n_call)
        EXPECT_EQ(LogCapture::count(err, "][i] ThreadFTP::work(" + std::to_string(n_call) + ") STT result : "), 1);
    EXPECT_NE(err.find("][i] ----- > BELVAN-MARQ > FINISH ! > -----"), std::string::npos);
    EXPECT_EQ(LogCapture::count(err, " = log.jovout - cannot write ["), 1) << err;
    EXPECT_NE(err.find("]: No space left on device - its lines go to standard error"), std::string::npos);
    EXPECT_EQ(run.s_out.find("STT result"), std::string::npos);
}

// The real server, one channel and one UDP port: a caller whose source port moves mid-call is
// heard whole; its gateway's stream goes on after the call, and the next caller is refused until
// the port has been quiet, then heard alone.
TEST(Process, RealServerHearsEachCallerAloneWhereverItsPortMoves)
{
    ServerSettings settings = trainedServer();
    settings.n_channel = 1;
    settings.n_udp_end = settings.n_udp_start;
    ServerDir server(settings);
    useTrainedSilenceTable(server);
    const std::string first = spokenDigits(server, "삼 일 사 구");
    const std::string second = spokenDigits(server, "일 이");
    const std::string stray = spokenDigits(server, "영 영 영");
    ServerRun run = runServer(8 * 1024 * 1024, TOVAN_REAL_PROGRAM, [&] {
        Caller caller;
        int n_port = caller.port();
        // Half the call from one source port, the rest from another, at four times real time.
        int moved = socket(AF_INET, SOCK_DGRAM, 0);
        auto start = std::chrono::steady_clock::now();
        for (size_t n_sent = 0; n_sent < first.size(); n_sent += 640) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(n_sent * 1000000 / 16000 / 4));
            Caller::sendFrom(n_sent < first.size() / 2 ? caller.udp : moved, n_port, first.substr(n_sent, 640), false);
        }
        waitForText("server.out", "ThreadFTP::work(1) STT result : ");
        // The gateway streams on after the call, in real time.
        std::atomic<bool> b_streaming{true};
        std::thread stream([&] {
            for (size_t n_sent = 0; b_streaming; n_sent = (n_sent + 640) % (stray.size() / 640 * 640)) {
                Caller::sendFrom(moved, n_port, stray.substr(n_sent, 640), false);
                std::this_thread::sleep_for(20ms);
            }
        });
        caller.hangUp();
        waitForText("server.out", "ThreadFTP::~ThreadFTP(1) - Destroy");
        {
            // The port the stream reaches is not handed out.
            Caller refused;
            EXPECT_EQ(refused.portLine(), "");
        }
        b_streaming = false;
        stream.join();
        std::unique_ptr<Caller> next = Caller::admitted();
        if (next)
            streamAudio(*next, n_port, second, 640);
        waitForText("server.out", "ThreadFTP::work(2) STT result : ");
        close(moved);
        return std::string();
    });
    EXPECT_EQ(run.n_status, 0);
    EXPECT_EQ(resultWords(resultOf(run.s_out, 1)), "삼 일 사 구");
    EXPECT_EQ(resultWords(resultOf(run.s_out, 2)), "일 이");
    EXPECT_NE(run.s_out.find("][i] ThreadFTP::work(1) the caller moved from 127.0.0.1:"), std::string::npos);
    EXPECT_GE(LogCapture::count(run.s_out, "][e] ThreadManager::work(1) no UDP port of 20400-20400 has been quiet for "
                                           "2 s, the caller is refused"),
              1);
    for (int n_call = 1; n_call <= 2; ++n_call) {
        SCOPED_TRACE(n_call);
        const std::string& spoken = n_call == 1 ? first : second;
        std::string pcm = recordingOf(run, server, n_call);
        // The first call's recording goes on past its move.
        EXPECT_GT(pcm.size(), n_call == 1 ? first.size() / 2 : 0);
        EXPECT_TRUE(pcm == spoken.substr(0, pcm.size()));
    }
    EXPECT_EQ(run.s_out.find("not the caller's"), std::string::npos);
}

// Every channel busy: callers call back to back, each sending its utterance at once and hanging
// up 50 ms after it. Every call is heard as spoken, and once the calls are over the server holds
// hardly more memory than before them: what each call's recogniser took is given back. Left to
// glibc's own threshold, each call's pools stayed in its arenas, hundreds of megabytes here.
TEST(Process, RealServerGivesBackTheMemoryOfBackToBackCalls)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory on purpose";
#endif
    const int kCallers = 8;
    const int kCalls = 200;
    ServerSettings settings = trainedServer();
    settings.n_channel = 32;
    settings.n_udp_end = settings.n_udp_start + 99;
    ServerDir server(settings);
    useTrainedSilenceTable(server);
    const std::string speech = spokenDigits(server, "삼 일 사 구 오");
    pid_t pid = startServer(8 * 1024 * 1024, TOVAN_REAL_PROGRAM);
    ASSERT_TRUE(waitForText("server.out", "ThreadManager::run(1)"));
    const long n_before = residentKilobytes(pid);
    long n_served = 0;
    {
        BackToBackCallers callers(kCallers, speech);
        for (int i = 0; i < Caller::kWaitSeconds * 20 && callers.served() < kCalls; ++i)
            std::this_thread::sleep_for(50ms);
        callers.stop();
        n_served = callers.served();
    }
    // Each call's recogniser is gone once its audio object is.
    EXPECT_TRUE(waitForText("server.out", "ThreadFTP::~ThreadFTP(", 120, n_served));
    const long n_after = residentKilobytes(pid);
    kill(pid, SIGINT);
    ServerRun run = collect(pid, 60000);
    printf("%ld calls; server RSS %ld MB before them, %ld MB after\n", n_served, n_before / 1024, n_after / 1024);
    EXPECT_GE(n_served, kCalls);
    EXPECT_EQ(run.n_status, 0);
    EXPECT_EQ(LogCapture::count(run.s_out, "STT result : "), n_served);
    for (int n_call = 1; n_call <= n_served; ++n_call)
        ASSERT_EQ(resultWords(resultOf(run.s_out, n_call)), "삼 일 사 구 오") << n_call;
    EXPECT_LT(n_after - n_before, 100 * 1024);
}
