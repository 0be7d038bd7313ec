// Stateless server utilities; every function here is safe to call from any thread.
#include "FN.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct LocalNow {
    struct tm tm_local;
    int n_millis;
};

LocalNow localNow()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    LocalNow now;
    time_t sec = tv.tv_sec;
    localtime_r(&sec, &now.tm_local);
    now.n_millis = static_cast<int>(tv.tv_usec / 1000);
    return now;
}

std::string formatTime(const struct tm& tm_local, const char* format)
{
    char buf[64];
    size_t n = strftime(buf, sizeof(buf), format, &tm_local);
    return std::string(buf, n);
}

}  // namespace

bool FN::exists(std::string s_input, std::string s_find)
{
    return s_input.find(s_find) != std::string::npos;
}

std::string FN::yyyymmdd(int n_separator)
{
    return formatTime(localNow().tm_local, n_separator ? "%Y-%m-%d" : "%Y%m%d");
}

std::string FN::yyyymmddhhmmsss(int n_separator)
{
    LocalNow now = localNow();
    char millis[8];
    snprintf(millis, sizeof(millis), "%03d", now.n_millis);
    if (n_separator)
        return formatTime(now.tm_local, "%Y-%m-%d %H:%M:%S") + "." + millis;
    return formatTime(now.tm_local, "%Y%m%d%H%M%S") + millis;
}

std::string FN::trim(std::string s_input)
{
    static const char* const blanks = " \t\r\n\v";
    size_t first = s_input.find_first_not_of(blanks);
    if (first == std::string::npos)
        return "";
    size_t last = s_input.find_last_not_of(blanks);
    return s_input.substr(first, last - first + 1);
}

bool FN::equal(std::string s_input, std::string s_compare)
{
    return trim(s_input) == trim(s_compare);
}

std::string FN::itos(int n_input)
{
    return std::to_string(n_input);
}

int FN::stoi(std::string s_input)
{
    // Only the digits count ("4.0.1" is version 401); a digit string too long for an
    // int saturates instead of overflowing.
    long long value = 0;
    for (char c : s_input) {
        if (c < '0' || c > '9')
            continue;
        value = value * 10 + (c - '0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

std::string FN::toUTF8(char* c_data)
{
    iconv_t cd = iconv_open("UTF-8//IGNORE", "CP949");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "";

    size_t n_in = strlen(c_data);
    std::vector<char> out(3 * (n_in + 10) + 1, 0);
    char* in = c_data;
    char* dst = out.data();
    size_t in_left = n_in;
    size_t out_left = out.size() - 1;
    while (in_left > 0) {
        char* before = in;
        if (iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<size_t>(-1))
            break;
        // glibc reports -1 after skipping what //IGNORE dropped; only a stop that made no
        // progress means the byte at hand has to be skipped here.
        if (errno == E2BIG)
            break;
        if (in == before && in_left > 0) {
            ++in;
            --in_left;
        }
    }
    iconv_close(cd);
    return std::string(out.data(), dst - out.data());
}

int FN::runCommand(const char* strCommand)
{
    const char* argv[] = {"/bin/sh", "-c", strCommand, nullptr};
    int status = runProgram(argv, false);
    if (status == -1)
        printf("CJOVUTIL::runCommand() - fail to command - %s\n", strCommand);
    return status < 0 ? -1 : status;
}

int FN::runProgram(const char* const* argv, bool b_no_input, int n_time_limit_seconds,
                   const std::atomic<long long>* p_stop_at)
{
    // posix_spawn leaves nothing to run between fork and exec in the child, so a
    // multi-threaded server cannot deadlock here.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (b_no_input)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Sockets, the database connection and log files of the server are no business of the
    // program; a call's UDP port must not stay bound in it after the call.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The server blocks its stop signals in every thread; the program must not inherit that.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    return n_time_limit_seconds > 0 || p_stop_at ? waitWithin(pid, n_time_limit_seconds, p_stop_at) : waitFor(pid);
}

long long FN::steadyMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int FN::waitFor(pid_t pid)
{
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited == -1 && errno == EINTR);
    return waited == pid ? status : -2;
}

int FN::waitWithin(pid_t pid, int n_seconds, const std::atomic<long long>* p_stop_at)
{
    static const int kPollMillis = 10;
    int n_killed = -3;
    for (long n_waited = 0; n_seconds <= 0 || n_waited < n_seconds * 1000L; n_waited += kPollMillis) {
        int status = 0;
        pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid)
            return status;
        if (waited == -1 && errno != EINTR)
            return -2;
        long long n_stop_at = p_stop_at ? p_stop_at->load() : 0;
        if (n_stop_at != 0 && steadyMillis() >= n_stop_at) {
            n_killed = -4;
            break;
        }
        usleep(kPollMillis * 1000);
    }
    kill(pid, SIGKILL);
    waitFor(pid);
    return n_killed;
}

std::string FN::describeWaitStatus(int n_status)
{
    if (WIFEXITED(n_status))
        return "exit " + itos(WEXITSTATUS(n_status));
    if (WIFSIGNALED(n_status))
        return "killed by signal " + itos(WTERMSIG(n_status));
    return "wait status " + itos(n_status);
}

void FN::checkDIR(std::string s_path)
{
    struct stat st;
    if (stat(s_path.c_str(), &st) != 0) {
        mkdir(s_path.c_str(), 0700);
        return;
    }
    if (!S_ISDIR(st.st_mode))
        printf(" = checkDIR() - path error .. \n . [%s] \n", s_path.c_str());
}
