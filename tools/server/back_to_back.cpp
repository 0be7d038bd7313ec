// Back-to-back callers: the load of a gateway whose every line is busy, for the server's
// benchmark and its memory test.
#include "back_to_back.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kTcpPort = 12345;
const size_t kDatagramBytes = 640;
// A caller hangs up this long after its last datagram.
const auto kHangUpAfter = std::chrono::milliseconds(50);
// A server that does not listen (yet) is called again after this long.
const auto kRedial = std::chrono::milliseconds(50);
// Only a hung server keeps a caller waiting this long for its port.
const int kPortWaitSeconds = 60;

sockaddr_in loopback(int n_port)
{
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(n_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// The port the server tells on tcp, or -1 when it closed the connection first.
int readPort(int tcp)
{
    timeval tv = {kPortWaitSeconds, 0};
    setsockopt(tcp, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::string line;
    char c = 0;
    while (line.size() < 16 && recv(tcp, &c, 1, 0) == 1 && c != '\n')
        line += c;
    return c == '\n' && !line.empty() ? atoi(line.c_str()) : -1;
}

}  // namespace

BackToBackCallers::BackToBackCallers(int n_callers, const std::string& s_audio)
{
    for (size_t at = 0; at < s_audio.size(); at += kDatagramBytes)
        v_datagrams.push_back(s_audio.substr(at, kDatagramBytes));
    for (int i = 0; i < n_callers; ++i)
        v_callers.emplace_back([this] { call(); });
}

BackToBackCallers::~BackToBackCallers()
{
    stop();
}

void BackToBackCallers::stop()
{
    b_run = false;
    for (std::thread& caller : v_callers)
        if (caller.joinable())
            caller.join();
}

void BackToBackCallers::call()
{
    const sockaddr_in server = loopback(kTcpPort);
    while (b_run) {
        int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (tcp < 0 || connect(tcp, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) != 0) {
            if (tcp >= 0)
                close(tcp);
            std::this_thread::sleep_for(kRedial);
            continue;
        }
        int n_port = readPort(tcp);
        if (n_port <= 0) {
            close(tcp);
            ++n_refused;
            continue;
        }
        int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in call = loopback(n_port);
        for (const std::string& datagram : v_datagrams)
            sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&call), sizeof(call));
        std::this_thread::sleep_for(kHangUpAfter);
        close(udp);
        close(tcp);
        ++n_served;
    }
}

long residentKilobytes(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/status", static_cast<int>(pid));
    FILE* status = fopen(path, "r");
    if (!status)
        return -1;
    long n_kb = -1;
    char line[256];
    while (fgets(line, sizeof(line), status))
        if (sscanf(line, "VmRSS: %ld kB", &n_kb) == 1)
            break;
    fclose(status);
    return n_kb;
}

std::string resultWords(const std::string& text)
{
    std::istringstream in(text);
    std::string word, joined;
    while (in >> word)
        joined += (joined.empty() ? "" : " ") + word;
    return joined;
}
