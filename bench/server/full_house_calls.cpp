// The load of the full-house benchmark (bench/server/full-house) on a running server: callers that
// call back to back for a while; prints the server's resident memory every 10 s with its threads
// (three a call in progress) and the calls served, then the peak of every minute, the calls served
// a minute, how many results came back as spoken, and the memory once the calls are over.
//   full_house_calls PID LOG_FILE AUDIO.raw "WORDS SPOKEN" CALLERS SECONDS
#include "back_to_back.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const char* const kResult = " STT result : ";
// Every call that was served is recognised within this long of the last one, on a sound server.
const int kResultsWaitSeconds = 300;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The texts of the result lines of a log.
std::vector<std::string> results(const std::string& log)
{
    std::vector<std::string> texts;
    std::istringstream in(readFile(log));
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find(kResult);
        if (at != std::string::npos)
            texts.push_back(resultWords(line.substr(at + strlen(kResult))));
    }
    return texts;
}

int threadsOf(pid_t pid)
{
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    int n = 0;
    while (dirent* entry = dir ? readdir(dir) : nullptr)
        n += entry->d_name[0] != '.';
    if (dir)
        closedir(dir);
    return n;
}

long megabytes(pid_t pid)
{
    return residentKilobytes(pid) / 1024;
}

// The processor time (s) and the page faults a process has taken so far.
struct Usage {
    double f_cpu_seconds = 0;
    long n_faults = 0;
};

Usage usageOf(pid_t pid)
{
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    Usage usage;
    long n_user = 0, n_system = 0;
    // state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt, cmajflt, utime, stime
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i == 8)
            usage.n_faults = atol(field.c_str());
        if (i == 12)
            n_user = atol(field.c_str());
        if (i == 13)
            n_system = atol(field.c_str());
    }
    usage.f_cpu_seconds = static_cast<double>(n_user + n_system) / sysconf(_SC_CLK_TCK);
    return usage;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: full_house_calls PID LOG_FILE AUDIO.raw \"WORDS SPOKEN\" CALLERS SECONDS\n");
        return 2;
    }
    const pid_t pid = atoi(argv[1]);
    const std::string log = argv[2];
    const std::string audio = readFile(argv[3]);
    const std::string spoken = resultWords(argv[4]);
    const int n_callers = atoi(argv[5]);
    const int n_seconds = atoi(argv[6]);
    if (audio.empty() || n_callers < 1 || n_seconds < 1 || residentKilobytes(pid) < 0) {
        fprintf(stderr, "full_house_calls: no audio in %s, no callers or time, or no process %d\n", argv[3], pid);
        return 2;
    }
    const size_t n_results_before = results(log).size();
    const int n_idle_threads = threadsOf(pid);
    const long n_before = megabytes(pid);
    printf("%d callers back to back for %d s; server RSS %ld MB before the calls\n", n_callers, n_seconds, n_before);
    fflush(stdout);

    const Usage before = usageOf(pid);
    std::vector<long> peaks((n_seconds + 59) / 60, 0);
    const auto start = Clock::now();
    BackToBackCallers callers(n_callers, audio);
    for (int n_second = 1; n_second <= n_seconds; ++n_second) {
        std::this_thread::sleep_until(start + std::chrono::seconds(n_second));
        long n_mb = megabytes(pid);
        peaks[(n_second - 1) / 60] = std::max(peaks[(n_second - 1) / 60], n_mb);
        if (n_second % 10 == 0 || n_second == n_seconds) {
            printf("%5d s  RSS %5ld MB  threads %4d  calls served %6ld  callers refused %7ld\n", n_second, n_mb,
                   threadsOf(pid), callers.served(), callers.refused());
            fflush(stdout);
        }
    }
    callers.stop();
    const long n_served = callers.served();
    const Usage during = usageOf(pid);

    // Over once every call served has its result and the calls' threads are gone.
    std::vector<std::string> texts;
    for (int i = 0; i < kResultsWaitSeconds * 10; ++i) {
        texts = results(log);
        if (texts.size() - n_results_before >= static_cast<size_t>(n_served) && threadsOf(pid) <= n_idle_threads)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    long n_right = std::count(texts.begin() + n_results_before, texts.end(), spoken);
    printf("peak RSS by minute (MB):");
    for (long n_peak : peaks)
        printf(" %ld", n_peak);
    printf("\ncalls served: %ld, %.0f a minute; results: %zu, %ld as spoken\n", n_served,
           n_served * 60.0 / n_seconds, texts.size() - n_results_before, n_right);
    if (n_served > 0)
        printf("server per call: %.0f ms of processor time, %ld page faults\n",
               (during.f_cpu_seconds - before.f_cpu_seconds) * 1000 / n_served,
               (during.n_faults - before.n_faults) / n_served);
    printf("RSS after the calls: %ld MB\n", megabytes(pid));
    return texts.size() - n_results_before == static_cast<size_t>(n_served) && n_right == n_served ? 0 : 1;
}
