// The caller's side of a call's UDP port: whose datagrams the call takes, how many it has
// read since it was stopped, and why a wait for one ended without one.
#pragma once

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

    bool takes(const sockaddr_in& from)
    {
        if (from.sin_addr.s_addr != n_addr || (b_port_fixed && from.sin_port != n_port))
            return false;
        n_port = from.sin_port;
        b_port_fixed = true;
        return true;
    }
};

// Results of a receive that brought no datagram.
enum CallReceiveEnd { kReceiveError = -1, kCallStopped = -2, kCallIdle = -3 };
