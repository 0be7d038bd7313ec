// A call's UDP socket: bound with a receive buffer of several seconds of audio, and read
// so that what the kernel dropped and what it cut off a long datagram are known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <sys/types.h>

// Bound to the port on every interface; -1, with errno set, when it cannot be.
int openCallSocket(int n_port, int n_tag);

// What one receive brought besides the datagram.
struct CallDatagramInfo {
    // Datagrams the socket has dropped for want of room since it was opened, as the kernel
    // counted them when this datagram was queued.
    uint32_t n_dropped = 0;
    // When the kernel took the datagram in, on callSocketClock(): a call that reads late
    // still knows how its datagrams were spaced.
    long long n_arrived_ns = 0;
};

// Now, in nanoseconds, on the clock the kernel stamps a call socket's datagrams with.
long long callSocketClock();

// Datagrams the socket has dropped for want of room since it was opened, now.
uint32_t callSocketDrops(int sock);

// recvfrom with the drop count; the flags are recvfrom's. A datagram longer than the buffer
// leaves only what the buffer holds.
ssize_t receiveCallDatagram(int sock, unsigned char* p_buf, size_t n_buf, int n_flags, sockaddr_in& from,
                            CallDatagramInfo& info);
