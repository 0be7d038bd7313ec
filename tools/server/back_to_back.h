// Callers that keep every channel of a server busy, as a loaded gateway does: each calls, sends
// its utterance at once, hangs up 50 ms after the audio and calls again without a pause.
#pragma once

#include <atomic>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class BackToBackCallers {
public:
    // n_callers callers of the server on 127.0.0.1, TCP port 12345, each sending s_audio (16-bit
    // 8 kHz PCM) in 640-byte datagrams; a caller that is refused calls again at once.
    BackToBackCallers(int n_callers, const std::string& s_audio);
    // Stops them (stop()).
    ~BackToBackCallers();
    BackToBackCallers(const BackToBackCallers&) = delete;
    BackToBackCallers& operator=(const BackToBackCallers&) = delete;

    // Lets each caller end the call it is in, then returns.
    void stop();
    // Calls whose audio was sent whole, and callers refused (closed before a port was told).
    long served() const { return n_served; }
    long refused() const { return n_refused; }

private:
    void call();

    std::vector<std::string> v_datagrams;
    std::atomic<bool> b_run{true};
    std::atomic<long> n_served{0};
    std::atomic<long> n_refused{0};
    std::vector<std::thread> v_callers;
};

// The resident memory of a process in kilobytes (VmRSS), -1 when it cannot be read.
long residentKilobytes(pid_t pid);

// The words of a text, one blank between them: a logged result as it compares with what was said.
std::string resultWords(const std::string& text);
