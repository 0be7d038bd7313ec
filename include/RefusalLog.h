// The acceptor's lines about callers it refuses for one cause: counted, not written one by one,
// since callers retry at once and a line each would bury the log.
#pragma once

#include <chrono>
#include <string>

class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    // At most one line a second for a cause.
    static constexpr Clock::duration kInterval = std::chrono::seconds(1);

    // s_cause begins every line ("the clients queue is full"); s_one ends the line of a caller
    // refused alone (", the caller is refused"), which may be empty.
    RefusalLog(int n_tag, std::string s_cause, std::string s_one);
    // Logs the callers counted and not logged yet.
    ~RefusalLog();
    RefusalLog(const RefusalLog&) = delete;
    RefusalLog& operator=(const RefusalLog&) = delete;

    // A caller refused at now. The first after a quiet spell is logged at once; those that follow
    // within the second are counted for flush.
    void refuse(Clock::time_point now);
    // What the lines add at their end after ": " (why the cause holds); none when empty.
    void setWhy(const std::string& s_text) { s_why = s_text; }
    // Logs how many callers were refused since the last line, once that line is a second old.
    void flush(Clock::time_point now);
    // When flush has a line to write; Clock::time_point::max() when it has none.
    Clock::time_point due() const;

private:
    void write(Clock::time_point now);

    int n_tag;
    std::string s_cause;
    std::string s_one;
    std::string s_why;
    int n_counted = 0;
    bool b_written = false;
    Clock::time_point t_written;
};
