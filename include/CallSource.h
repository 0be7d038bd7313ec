// The caller's side of a call's UDP port: whose datagrams the call takes, how many it has
// read since it was stopped, what the socket lost or cut of them, and why a wait for one
// ended without one.
#pragma once

#include <cstdint>
#include <netinet/in.h>

// Audio is taken only from the calling client's address; the first datagram taken fixes the
// port, so that nobody else who learns the port can speak into the call.
struct CallSource {
    in_addr_t n_addr = 0;
    in_port_t n_port = 0;
    bool b_port_fixed = false;
    bool b_drop_logged = false;
    // Datagrams of anyone read after the call was stopped.
    int n_drained = 0;
    // Datagrams the socket dropped before the caller's last one read, and before the last
    // one the recording holds.
    uint32_t n_dropped = 0;
    uint32_t n_dropped_recorded = 0;
    // Bytes of the caller's read with the end of the utterance before them.
    long n_after_end = 0;

    bool takes(const sockaddr_in& from)
    {
        if (from.sin_addr.s_addr != n_addr || (b_port_fixed && from.sin_port != n_port))
            return false;
        n_port = from.sin_port;
        b_port_fixed = true;
        return true;
    }
};

// A datagram read before the call's recogniser existed: its length in the call's buffer, and
// the socket's drop count when it came.
struct PendingDatagram {
    int n_bytes;
    uint32_t n_dropped;
};

// Results of a receive that brought no datagram.
enum CallReceiveEnd { kReceiveError = -1, kCallStopped = -2, kCallIdle = -3, kRecogniserAnswered = -4 };
