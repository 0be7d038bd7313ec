// A call's UDP socket. The kernel holds a call's audio while the call's thread is busy (its
// recogniser being made, the machine loaded); the buffer is sized for the smallest usual
// datagram, whose cost in the kernel is mostly its own bookkeeping.
#include "CallSocket.h"

#include "CConfiguration.h"
#include "Jov.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

// A gateway's smallest usual datagram carries 10 ms; the kernel charges a datagram of 160 to
// 640 bytes 830 to 1280 bytes against the receive buffer (payload, buffer head and slack).
static const int kDatagramsPerSecond = 100;
static const int kBytesChargedPerDatagram = 1280;

// Asks for the buffer; a privileged server may go beyond the system's limit. Says once per
// process when the kernel grants less, since every call's socket gets the same.
static void sizeReceiveBuffer(int sock, int n_tag)
{
    static std::atomic<bool> b_told{false};
    const int n_seconds = Jov::conf()->g_tcpip.n_udp_buffer_seconds;
    // The kernel doubles what it is given, for its bookkeeping, and reports the doubled value.
    const int n_wanted = n_seconds * kDatagramsPerSecond * kBytesChargedPerDatagram / 2;
    int n_granted = 0;
    socklen_t n_len = sizeof(n_granted);
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &n_wanted, sizeof(n_wanted)) == 0 &&
        getsockopt(sock, SOL_SOCKET, SO_RCVBUF, &n_granted, &n_len) == 0 && n_granted >= 2 * n_wanted)
        return;
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &n_wanted, sizeof(n_wanted)) == 0)
        return;
    n_len = sizeof(n_granted);
    getsockopt(sock, SOL_SOCKET, SO_RCVBUF, &n_granted, &n_len);
    if (!b_told.exchange(true))
        jovprintf(WARN,
                  "ThreadFTP::work(%d) WARN: the kernel grants call sockets %d bytes of receive buffer, %d asked "
                  "for %d s of audio (net.core.rmem_max)",
                  n_tag, n_granted, 2 * n_wanted, n_seconds);
}

int openCallSocket(int n_port, int n_tag)
{
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    sizeReceiveBuffer(sock, n_tag);
    int n_on = 1;
    setsockopt(sock, SOL_SOCKET, SO_RXQ_OVFL, &n_on, sizeof(n_on));
    setsockopt(sock, SOL_SOCKET, SO_TIMESTAMPNS, &n_on, sizeof(n_on));
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(n_port));
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
        int n_error = errno;
        close(sock);
        errno = n_error;
        return -1;
    }
    return sock;
}

long long callSocketClock()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

uint32_t callSocketDrops(int sock)
{
    uint32_t meminfo[SK_MEMINFO_VARS] = {};
    socklen_t n_len = sizeof(meminfo);
    if (getsockopt(sock, SOL_SOCKET, SO_MEMINFO, meminfo, &n_len) != 0 || n_len <= SK_MEMINFO_DROPS * sizeof(uint32_t))
        return 0;
    return meminfo[SK_MEMINFO_DROPS];
}

ssize_t receiveCallDatagram(int sock, unsigned char* p_buf, size_t n_buf, int n_flags, sockaddr_in& from,
                            CallDatagramInfo& info)
{
    iovec iov = {p_buf, n_buf};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t)) + CMSG_SPACE(sizeof(timespec))];
    msghdr msg = {};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof(from);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    // With MSG_TRUNC a datagram's length as sent comes back, though only n_buf bytes are kept.
    ssize_t n_recv = recvmsg(sock, &msg, n_flags | MSG_TRUNC);
    if (n_recv < 0)
        return n_recv;
    // The count comes only with datagrams queued after a drop: none means none yet.
    info.n_dropped = 0;
    info.n_arrived_ns = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL)
            memcpy(&info.n_dropped, CMSG_DATA(c), sizeof(uint32_t));
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec at;
            memcpy(&at, CMSG_DATA(c), sizeof(at));
            info.n_arrived_ns = at.tv_sec * 1000000000LL + at.tv_nsec;
        }
    }
    // A datagram queued before its socket stamped datagrams came no later than now.
    if (info.n_arrived_ns == 0)
        info.n_arrived_ns = callSocketClock();
    return n_recv < static_cast<ssize_t>(n_buf) ? n_recv : static_cast<ssize_t>(n_buf);
}
