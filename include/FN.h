// Stateless helpers the whole server shares: time stamps, trimming and comparison,
// number/text conversion, CP949 to UTF-8, running commands and programs, directory checks.
#pragma once

#include <atomic>
#include <string>
#include <sys/types.h>

class FN {
public:
    static bool exists(std::string s_input, std::string s_find);
    static std::string yyyymmdd(int n_separator);
    static std::string yyyymmddhhmmsss(int n_separator);
    static std::string trim(std::string s_input);
    static bool equal(std::string s_input, std::string s_compare);
    static std::string itos(int n_input);
    static int stoi(std::string s_input);
    static std::string toUTF8(char* c_data);
    static int runCommand(const char* strCommand);
    // Starts argv[0] without a shell (searched on PATH when it holds no "/") and waits for
    // it; with b_no_input its standard input is /dev/null. It inherits no descriptor but 0-2.
    // A time limit above 0 has it killed past that many seconds; a stop time that another
    // thread sets in *p_stop_at (steadyMillis(), 0 for none) has it killed once that time comes.
    // Result: the raw wait status, -1 when it could not be started, -2 when waiting for it
    // failed, -3 when it was killed for its time, -4 when it was stopped.
    static int runProgram(const char* const* argv, bool b_no_input, int n_time_limit_seconds = 0,
                          const std::atomic<long long>* p_stop_at = nullptr);
    // Milliseconds of the steady clock, for stop times.
    static long long steadyMillis();
    // A raw wait status in words: "exit 1", "killed by signal 9".
    static std::string describeWaitStatus(int n_status);
    static void checkDIR(std::string s_path);

    FN() = delete;

private:
    // The wait status of the child, or -2 when waiting failed.
    static int waitFor(pid_t pid);
    // The same, or -3 after killing a child that is still running after n_seconds (above 0),
    // or -4 after killing it once the stop time in *p_stop_at has come.
    static int waitWithin(pid_t pid, int n_seconds, const std::atomic<long long>* p_stop_at);
};
