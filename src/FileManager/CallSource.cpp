// Whose datagram a call's port received. Nothing here allocates once the call is made: it runs
// for every datagram.
#include "CallSource.h"

#include "Jov.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

namespace {

// "address:port" of a source into a buffer of kSourceText bytes.
const int kSourceText = INET_ADDRSTRLEN + 8;

void sourceText(in_addr_t n_addr, in_port_t n_port, char* s_out)
{
    in_addr addr;
    addr.s_addr = n_addr;
    char s_addr[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr, s_addr, sizeof(s_addr));
    snprintf(s_out, kSourceText, "%s:%d", s_addr, ntohs(n_port));
}

}  // namespace

CallSource::CallSource() : p_held(new unsigned char[kHeldBytes]) {}

void CallSource::markStray(const sockaddr_in& from)
{
    countStranger(from, 0);
}

bool CallSource::isCaller(const sockaddr_in& from) const
{
    return b_fixed && from.sin_addr.s_addr == n_addr && from.sin_port == n_port;
}

int CallSource::strangerAt(const sockaddr_in& from) const
{
    for (int i = 0; i < n_strangers; ++i)
        if (a_strangers[i].n_addr == from.sin_addr.s_addr && a_strangers[i].n_port == from.sin_port)
            return i;
    return -1;
}

bool CallSource::isStranger(const sockaddr_in& from) const
{
    // Beyond the table, any source may have been met before.
    return strangerAt(from) >= 0 || b_strangers_beyond;
}

void CallSource::countStranger(const sockaddr_in& from, uint32_t n)
{
    int i = strangerAt(from);
    if (i >= 0) {
        a_strangers[i].n_count += n;
    } else if (n_strangers < kStrangers) {
        a_strangers[n_strangers++] = {from.sin_port, from.sin_addr.s_addr, n};
    } else {
        b_strangers_beyond = true;
        n_other_strangers += n;
    }
}

bool CallSource::hold(const unsigned char* p_bytes, int n, uint32_t n_dropped_then)
{
    if (n_held == kHeldDatagrams || n_held_bytes + n > kHeldBytes)
        return false;
    memcpy(p_held.get() + n_held_bytes, p_bytes, n);
    a_held[n_held++] = {n, n_dropped_then};
    n_held_bytes += n;
    return true;
}

void CallSource::dropHeld()
{
    sockaddr_in candidate = {};
    candidate.sin_addr.s_addr = n_addr;
    candidate.sin_port = n_candidate;
    countStranger(candidate, n_held - n_candidate_from);
    n_candidate = 0;
    n_held = n_candidate_from;
    n_held_bytes = n_candidate_bytes_from;
    forgetReleased();
}

void CallSource::forgetReleased()
{
    if (n_released == n_held)
        n_held = n_released = n_held_bytes = n_released_bytes = n_candidate_from = n_candidate_bytes_from = 0;
}

CallSource::Verdict CallSource::admit(const sockaddr_in& from, long long n_arrived_ns, uint32_t n_dropped_then,
                                      const unsigned char* p_bytes, int n)
{
    n_heard_ns = n_arrived_ns > n_heard_ns ? n_arrived_ns : n_heard_ns;
    if (from.sin_addr.s_addr != n_addr) {
        countStranger(from, 1);
        return kForeign;
    }
    if (isCaller(from)) {
        // The caller speaks on: the new port was another stream of its host.
        if (n_candidate)
            dropHeld();
        n_caller_ns = n_arrived_ns;
        return kCaller;
    }
    if (!b_fixed) {
        // A stray keeps its port for its whole stream: it is not the caller now either. Beyond
        // the table of them, the caller is told by nothing but coming first.
        if (strangerAt(from) >= 0) {
            countStranger(from, 1);
            return kForeign;
        }
        b_fixed = true;
        n_port = from.sin_port;
        n_caller_ns = n_arrived_ns;
        return kCaller;
    }
    bool b_candidate = n_candidate ? from.sin_port == n_candidate : !isStranger(from);
    if (!b_candidate) {
        // A source met before, or a second new one: not followed.
        countStranger(from, 1);
        return kForeign;
    }
    if (!n_candidate) {
        // What a move before kept and the call has not read yet stays the caller's.
        n_candidate_from = n_held;
        n_candidate_bytes_from = n_held_bytes;
    }
    n_candidate = from.sin_port;
    // A clock set back since the caller's last datagram restarts the wait for its silence.
    n_caller_ns = std::min(n_caller_ns, n_arrived_ns);
    // One that sends more than a moving caller could loses what does not fit, said with the rest.
    bool b_held = hold(p_bytes, n, n_dropped_then);
    if (!b_held)
        countStranger(from, 1);
    if (n_arrived_ns - n_caller_ns < kMoveSilenceNs)
        return b_held ? kHeld : kForeign;
    n_left_port = n_port;
    n_silence_ns = n_arrived_ns - n_caller_ns;
    n_port = n_candidate;
    n_candidate = 0;
    n_caller_ns = n_arrived_ns;
    return kFollowed;
}

int CallSource::release(unsigned char* p_bytes, uint32_t& n_dropped_then)
{
    // Only what the caller sent: a new port's datagrams wait until it is followed.
    if (n_released == (n_candidate ? n_candidate_from : n_held))
        return -1;
    const Held& held = a_held[n_released++];
    memcpy(p_bytes, p_held.get() + n_released_bytes, held.n_bytes);
    n_released_bytes += held.n_bytes;
    n_dropped_then = held.n_dropped;
    forgetReleased();
    return held.n_bytes;
}

void CallSource::logMove(int n_tag) const
{
    char s_left[kSourceText], s_now[kSourceText];
    sourceText(n_addr, n_left_port, s_left);
    sourceText(n_addr, n_port, s_now);
    jovprintf(INFO, "ThreadFTP::work(%d) the caller moved from %s to %s after %.2f s of silence", n_tag, s_left, s_now,
              n_silence_ns / 1e9);
}

void CallSource::logForeign(int n_tag)
{
    // A new port still waited on when the call ends was not followed: its datagrams are lost.
    if (n_candidate)
        dropHeld();
    char s_sources[kStrangers * (kSourceText + 16) + 64] = "";
    size_t n_at = 0;
    for (int i = 0; i < n_strangers; ++i) {
        if (a_strangers[i].n_count == 0)
            continue;
        char s_source[kSourceText];
        sourceText(a_strangers[i].n_addr, a_strangers[i].n_port, s_source);
        n_at += snprintf(s_sources + n_at, sizeof(s_sources) - n_at, "%s%s (%u)", n_at ? ", " : "", s_source,
                         a_strangers[i].n_count);
    }
    if (n_other_strangers > 0)
        n_at += snprintf(s_sources + n_at, sizeof(s_sources) - n_at, "%s%u from other sources", n_at ? ", " : "",
                         n_other_strangers);
    if (n_at > 0)
        jovprintf(WARN, "ThreadFTP::work(%d) WARN: datagrams not the caller's dropped: %s", n_tag, s_sources);
}
