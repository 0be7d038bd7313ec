// The UDP ports of the calls: held bound between calls, so that what reaches a port then is
// seen, and handed out least recently used first, each only once it has been quiet for a while.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CallPorts {
public:
    // A port whose last datagram came less than this long ago is not handed out: a stream that
    // outlives its call, or any other, would speak into the next call on it.
    static const long long kQuietNs = 2000000000LL;

    // Binds the ports first..last that it can, as many as the open-file limit leaves room for
    // beside the calls; the other ports are bound by their calls. Calls reach the newest
    // object through takeSocket and giveBack until it is destroyed.
    CallPorts(int n_first, int n_last, int n_channels, int n_tag);
    ~CallPorts();
    CallPorts(const CallPorts&) = delete;
    CallPorts& operator=(const CallPorts&) = delete;

    // The port for a new call, the least recently used of those no call holds that have been
    // quiet for kQuietNs; -1 when there is none.
    int take();

    // The socket held for a port handed out, which the call takes over, and in n_thrown the
    // datagrams thrown away from it since its last call up to its handing out; -1 when none
    // is held.
    static int takeSocket(int n_port, uint32_t& n_thrown);
    // From a port's ending call: its socket, or -1, and when it last received a datagram.
    static void giveBack(int n_port, int sock, long long n_heard_ns);

private:
    struct Port {
        int sock = -1;
        bool b_live = false;
        long long n_heard_ns = 0;
        // The socket's drop count when it was last read.
        uint32_t n_drops = 0;
        uint32_t n_thrown = 0;
    };
    // Reads what the held socket of a port received since it was last read.
    void drain(Port& port);

    int n_first;
    int n_most_held;
    int n_held = 0;
    std::mutex m_ports;
    // By port, from n_first on.
    std::vector<Port> v_ports;
    // Offsets of the ports, least recently handed out first.
    std::vector<int> v_order;
    static std::atomic<CallPorts*> p_current;
};
