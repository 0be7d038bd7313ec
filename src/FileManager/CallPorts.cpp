// The UDP ports of the calls. A port's socket passes from the acceptor's keeping to its call and
// back, so that it stays bound, and every datagram it receives is seen, between calls.
#include "CallPorts.h"

#include "CallSocket.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

std::atomic<CallPorts*> CallPorts::p_current{nullptr};

namespace {

// Descriptors a call uses besides its UDP socket (its TCP connection, the event of its
// recogniser's making, ffmpeg's start), and those of the server itself (log files, database
// connections, the listening socket).
const long kCallDescriptors = 4;
const long kServerDescriptors = 64;
// Datagrams read from a held port at one look: a flood beyond them counts as heard now.
const int kMostDrained = 4096;

}  // namespace

CallPorts::CallPorts(int in_first, int n_last, int n_channels, int n_tag)
    : n_first(in_first), v_ports(std::max(0, n_last - in_first + 1))
{
    const long n_ports = static_cast<long>(v_ports.size());
    struct rlimit files;
    long n_room = n_ports;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        n_room = static_cast<long>(files.rlim_cur) - kServerDescriptors - kCallDescriptors * n_channels;
    n_most_held = static_cast<int>(std::max(0L, std::min(n_ports, n_room)));
    for (int i = 0; i < static_cast<int>(n_ports); ++i) {
        v_order.push_back(i);
        // A port that another program holds is left to its call, which says so.
        if (n_held < n_most_held && (v_ports[i].sock = openCallSocket(n_first + i, n_tag)) >= 0)
            ++n_held;
    }
    p_current = this;
}

CallPorts::~CallPorts()
{
    CallPorts* p_this = this;
    p_current.compare_exchange_strong(p_this, nullptr);
    for (Port& port : v_ports)
        if (port.sock >= 0)
            close(port.sock);
}

void CallPorts::drain(Port& port)
{
    unsigned char byte;
    sockaddr_in from;
    CallDatagramInfo info;
    int n_read = 0;
    while (n_read < kMostDrained && receiveCallDatagram(port.sock, &byte, sizeof(byte), MSG_DONTWAIT, from, info) >= 0) {
        port.n_heard_ns = std::max(port.n_heard_ns, info.n_arrived_ns);
        ++n_read;
    }
    // What the socket had no room for came after what it holds, and may have come just now.
    uint32_t n_drops = callSocketDrops(port.sock);
    if (n_read == kMostDrained || n_drops != port.n_drops)
        port.n_heard_ns = callSocketClock();
    port.n_thrown += n_read + (n_drops - port.n_drops);
    port.n_drops = n_drops;
}

int CallPorts::take()
{
    std::lock_guard<std::mutex> lock(m_ports);
    const long long n_now = callSocketClock();
    for (size_t k = 0; k < v_order.size(); ++k) {
        Port& port = v_ports[v_order[k]];
        if (port.b_live)
            continue;
        if (port.sock >= 0)
            drain(port);
        // Stamps of a clock set back since count from now, so that no port stays closed for
        // the time the clock was set back by.
        port.n_heard_ns = std::min(port.n_heard_ns, n_now);
        if (n_now - port.n_heard_ns < kQuietNs)
            continue;
        int n_offset = v_order[k];
        v_order.erase(v_order.begin() + k);
        v_order.push_back(n_offset);
        port.b_live = true;
        return n_first + n_offset;
    }
    return -1;
}

int CallPorts::takeSocket(int n_port, uint32_t& n_thrown)
{
    n_thrown = 0;
    CallPorts* p_ports = p_current;
    if (!p_ports || n_port < p_ports->n_first || n_port - p_ports->n_first >= static_cast<int>(p_ports->v_ports.size()))
        return -1;
    std::lock_guard<std::mutex> lock(p_ports->m_ports);
    Port& port = p_ports->v_ports[n_port - p_ports->n_first];
    int sock = port.sock;
    if (sock < 0)
        return -1;
    // What came since the port was handed out is the call's to look at.
    n_thrown = port.n_thrown;
    port.n_thrown = 0;
    port.sock = -1;
    --p_ports->n_held;
    return sock;
}

void CallPorts::giveBack(int n_port, int sock, long long n_heard_ns)
{
    CallPorts* p_ports = p_current;
    if (!p_ports || n_port < p_ports->n_first || n_port - p_ports->n_first >= static_cast<int>(p_ports->v_ports.size())) {
        if (sock >= 0)
            close(sock);
        return;
    }
    std::lock_guard<std::mutex> lock(p_ports->m_ports);
    Port& port = p_ports->v_ports[n_port - p_ports->n_first];
    port.b_live = false;
    port.n_heard_ns = std::max(port.n_heard_ns, n_heard_ns);
    if (sock < 0)
        return;
    if (port.sock >= 0 || p_ports->n_held >= p_ports->n_most_held) {
        close(sock);
        return;
    }
    port.sock = sock;
    port.n_drops = callSocketDrops(sock);
    ++p_ports->n_held;
}
