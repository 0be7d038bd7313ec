// The caller's side of a call's UDP port: whose datagrams the call takes, whom it follows when
// the caller's source port moves, what it dropped of others, how many it has read since it was
// stopped, what the socket lost of them, and why a wait for one ended without one.
#pragma once

#include <cstdint>
#include <memory>
#include <netinet/in.h>

// The caller is the calling client's address and the first source port of it that sends after
// the port was announced: a gateway sends all its calls from one address, so a stream that
// outlives its call, or any other of that host, must not speak into the next call on the port.
// When the caller's source has been silent for kMoveSilenceNs and a new port of its address
// sends (NAT rebinding, a gateway's fail-over), the call follows it; what that port sent while
// the caller might still speak is held, so the move loses nothing. The call releases what a move
// kept, in the order the caller sent it, before it admits the next datagram; should a second
// move come while some are still held, each is handed out once all the same, before the new
// port's.
class CallSource {
public:
    enum Verdict { kCaller, kHeld, kFollowed, kForeign };
    static const long long kMoveSilenceNs = 500000000LL;

    CallSource();

    // A source whose datagram reached the port before it was announced: never the caller.
    void markStray(const sockaddr_in& from);
    // Whose the datagram of n bytes at p_bytes is, which came at n_arrived_ns with the socket's
    // drop count n_dropped. A held datagram, and on kFollowed every one held and this one (when
    // there was room for it), are kept here for release().
    Verdict admit(const sockaddr_in& from, long long n_arrived_ns, uint32_t n_dropped, const unsigned char* p_bytes,
                  int n);
    // The next datagram kept at a move, into p_bytes, its drop count into n_dropped: its length,
    // or -1 when none is left.
    int release(unsigned char* p_bytes, uint32_t& n_dropped);
    // One INFO line naming the source the call left and the one it follows.
    void logMove(int n_tag) const;
    // At the end of the call: one WARN line naming each source whose datagrams the call
    // dropped and how many, when there were any.
    void logForeign(int n_tag);

    in_addr_t n_addr = 0;
    // Datagrams of anyone read after the call was stopped.
    int n_drained = 0;
    // Datagrams the socket dropped before the caller's last one read, and before the last
    // one the recording holds.
    uint32_t n_dropped = 0;
    uint32_t n_dropped_recorded = 0;
    // Bytes of the caller's read with the end of the utterance before them.
    long n_after_end = 0;
    // When the last datagram of any source came, 0 before one did.
    long long n_heard_ns = 0;

private:
    struct Source {
        in_port_t n_port;
        in_addr_t n_addr;
        uint32_t n_count;
    };
    struct Held {
        int n_bytes;
        uint32_t n_dropped;
    };
    static const int kStrangers = 8;
    static const int kHeldDatagrams = 512;
    // Room for two of the longest datagrams, or seconds of usual ones.
    static const int kHeldBytes = 2 * 65507;

    bool isCaller(const sockaddr_in& from) const;
    // The index of a source met as not the caller's, -1 when it was not.
    int strangerAt(const sockaddr_in& from) const;
    // Whether the source may have been met as not the caller's.
    bool isStranger(const sockaddr_in& from) const;
    // Counts n datagrams of a source that is not the caller.
    void countStranger(const sockaddr_in& from, uint32_t n);
    bool hold(const unsigned char* p_bytes, int n, uint32_t n_dropped);
    // The datagrams held of a source the caller turned out not to have left are dropped.
    void dropHeld();
    // Empties the store once all it held has been handed out.
    void forgetReleased();

    bool b_fixed = false;
    in_port_t n_port = 0;
    in_port_t n_left_port = 0;
    long long n_silence_ns = 0;
    // When the caller's last datagram came.
    long long n_caller_ns = 0;
    // The new port whose datagrams are held, 0 for none, and what is held: n_held datagrams,
    // n_released of them handed out again; the new port's from n_candidate_from on (before them
    // the caller's, kept by an earlier move).
    in_port_t n_candidate = 0;
    int n_held = 0;
    int n_released = 0;
    int n_candidate_from = 0;
    int n_candidate_bytes_from = 0;
    int n_held_bytes = 0;
    int n_released_bytes = 0;
    Held a_held[kHeldDatagrams];
    std::unique_ptr<unsigned char[]> p_held;
    Source a_strangers[kStrangers];
    int n_strangers = 0;
    // Datagrams of sources beyond the table, and whether there were such sources.
    uint32_t n_other_strangers = 0;
    bool b_strangers_beyond = false;
};

// A datagram read before the call's recogniser existed: its length in the call's buffer, and
// the socket's drop count when it came.
struct PendingDatagram {
    int n_bytes;
    uint32_t n_dropped;
};

// Results of a receive that brought no datagram.
enum CallReceiveEnd { kReceiveError = -1, kCallStopped = -2, kCallIdle = -3, kRecogniserAnswered = -4 };
