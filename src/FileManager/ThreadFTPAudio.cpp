// The audio steps that every revision of a call's audio object takes, all on its own thread:
// the port announcement, end-point detection per datagram up to the end of the utterance,
// then one recording and one recognition of everything received. The socket is read from
// the announcement on, also while the call's recogniser is still being made.
#include "ThreadFTP.h"

#include "CBuffer.h"
#include "CConfiguration.h"
#include "CFile.h"
#include "CVorel.h"
#include "CVorelManager.h"
#include "CallPorts.h"
#include "CallSocket.h"
#include "DigitalGaps.h"
#include "FN.h"
#include "Jov.h"
#include "LineOffset.h"
#include "RecogniserRequest.h"
#include "UtteranceEnd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

static const int kVoiceBytes = 14400000;
// How often a receive that waits for audio looks whether the call has ended.
static const int kReceivePollMillis = 100;
// A stopped call reads at most this many datagrams more, several times what its socket holds
// by default, so that no sender can keep a hung-up call going.
static const int kDrainDatagrams = 1024;
// The most datagrams an utterance takes: the forced trigger falls on the one after the last
// pass.
static const size_t kUtteranceDatagrams = UtteranceEnd::kForcedTriggerPass + 2;

int ThreadFTP::receiveFrame(std::chrono::steady_clock::time_point deadline, int n_wake_fd)
{
    // What a moving caller's new port sent while the call waited to follow it comes first.
    int n_released = g_caller.release(p_frame, g_caller.n_dropped);
    if (n_released >= 0)
        return n_released;
    struct pollfd pfd[2] = {{sock, POLLIN, 0}, {n_wake_fd, POLLIN, 0}};
    for (;;) {
        const bool b_stopped = !b_run;
        if (!b_stopped) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now())
                            .count();
            if (left <= 0)
                return kCallIdle;
            int n_ready = poll(pfd, n_wake_fd >= 0 ? 2 : 1,
                               static_cast<int>(left < kReceivePollMillis ? left : kReceivePollMillis));
            if (n_ready == 0 || (n_ready < 0 && errno == EINTR))
                continue;
            if (n_ready < 0)
                return kReceiveError;
            if (n_wake_fd >= 0 && pfd[1].revents)
                return kRecogniserAnswered;
        }
        if (b_stopped && g_caller.n_drained++ >= kDrainDatagrams)
            return kCallStopped;
        sockaddr_in from = {};
        CallDatagramInfo info;
        ssize_t n_recv = receiveCallDatagram(sock, p_frame, kDatagramBytes, MSG_DONTWAIT, from, info);
        if (n_recv < 0 && errno == EINTR)
            continue;
        if (n_recv < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (b_stopped)
                return kCallStopped;
            continue;
        }
        if (n_recv < 0)
            return kReceiveError;
        switch (g_caller.admit(from, info.n_arrived_ns, info.n_dropped, p_frame, static_cast<int>(n_recv))) {
        case CallSource::kCaller:
            g_caller.n_dropped = info.n_dropped;
            return static_cast<int>(n_recv);
        case CallSource::kFollowed: {
            g_caller.logMove(n_tid);
            int n_first = g_caller.release(p_frame, g_caller.n_dropped);
            if (n_first >= 0)
                return n_first;
            break;
        }
        default:
            break;
        }
    }
}

void* ThreadFTP::run()
{
    jovprintf(DEBUG, "ThreadFTP::run(%d)", n_tid);
    work();
    return CThread::run();
}

void ThreadFTP::hangUpCaller()
{
    shutdown(n_clnt_no, SHUT_RDWR);
}

bool ThreadFTP::openCall()
{
    jovprintf(DEBUG, "ThreadFTP::run(%d)", n_tid);
    // The port's socket stays bound between calls; one that another program held then is
    // bound now, before it is announced, so that a fast caller's first datagrams are not lost
    // and no caller is told a port that another call holds.
    uint32_t n_thrown = 0;
    sock = CallPorts::takeSocket(n_udp_port, n_thrown);
    if (sock < 0)
        sock = openCallSocket(n_udp_port, n_tid);
    if (sock < 0) {
        jovprintf(ERROR, "ThreadFTP::work(%d) fail to call bind() - UDP port %d: %s, call ended", n_tid, n_udp_port,
                  strerror(errno));
        hangUpCaller();
        return false;
    }
    p_frame = static_cast<unsigned char*>(calloc(kDatagramBytes, 1));
    p_voice = new CBuffer(kVoiceBytes, TYPE_BYTE, LENGTH_AUTOINCREASE);
    n_thrown += discardStrays();
    if (n_thrown > 0)
        jovprintf(WARN, "ThreadFTP::work(%d) WARN: %u datagrams sent to UDP port %d while no call had it thrown away",
                  n_tid, n_thrown, n_udp_port);
    char s_port[16];
    int n_len = snprintf(s_port, sizeof(s_port), "%d\n", n_udp_port);
    // A client gone already must not take the process down with SIGPIPE.
    if (send(n_clnt_no, s_port, n_len, MSG_NOSIGNAL) != n_len)
        jovprintf(ERROR, "ThreadFTP::work(%d) fail to send port num : %d", n_tid, n_udp_port);
    jovprintf(DEBUG, "ThreadFTP::work(%d) send port num : %d", n_tid, n_udp_port);
    // A gateway knows its call by the port it was told: this line and the result line carry
    // the same N, so the two are matched without the debug lines (some 225 a call).
    jovprintf(INFO, "ThreadFTP::work(%d) call given UDP port %d", n_tid, n_udp_port);
    return true;
}

uint32_t ThreadFTP::discardStrays()
{
    // Nobody has been told the port yet: whoever sent to it is not the caller.
    uint32_t n_strays = 0;
    sockaddr_in from;
    CallDatagramInfo info;
    while (receiveCallDatagram(sock, p_frame, kDatagramBytes, MSG_DONTWAIT, from, info) >= 0) {
        g_caller.markStray(from);
        g_caller.n_heard_ns = std::max(g_caller.n_heard_ns, info.n_arrived_ns);
        ++n_strays;
    }
    return n_strays;
}

int ThreadFTP::bufferDatagrams(int n_wake_fd, std::vector<PendingDatagram>& pending)
{
    const int n_idle_seconds = Jov::conf()->g_tcpip.n_idle_seconds;
    // More than the utterance can take would only be thrown away.
    while (pending.size() < kUtteranceDatagrams) {
        int n_recv = receiveFrame(std::chrono::steady_clock::now() + std::chrono::seconds(n_idle_seconds), n_wake_fd);
        if (n_recv == kRecogniserAnswered)
            return 0;
        if (n_recv < 0)
            return n_recv;
        p_voice->fnAdd(p_frame, n_recv);
        pending.push_back({n_recv, g_caller.n_dropped});
    }
    return 0;
}

void ThreadFTP::logDatagram(int n_count, const unsigned char* p_bytes, int n_bytes)
{
    jovprintf(DEBUG, "ThreadFTP::work(%d) PCM Frame info : %d/%d", n_tid, n_bytes, kDatagramBytes);
    // The caller's speech in the clear: only for a developer who reads debug lines on the
    // console, never in whatever collects the server's standard output.
    if (!jovprintsOnStdout(DEBUG))
        return;
    printf("[%d] ", n_count);
    for (int i = 0; i < n_bytes; ++i)
        printf("%02X ", p_bytes[i]);
    printf("\n");
    fflush(stdout);
}

bool ThreadFTP::endsWith(UtteranceEnd& end, int n_count, int n_bytes, int n_datagram)
{
    logDatagram(n_count, p_voice->buf + n_bytes - n_datagram, n_datagram);
    bool b_end = end.afterDatagram(p_voice->buf, n_bytes);
    // A call cut short of the end of speech must not look like one that ended.
    if (end.forced())
        jovprintf(INFO, "ThreadFTP::work(%d) utterance cut by %s: %.2f s of audio taken in %d datagrams", n_tid,
                  end.limitReached().c_str(), n_bytes / static_cast<double>(UtteranceEnd::kBytesPerSecond), n_count);
    return b_end;
}

bool ThreadFTP::awaitUtterance()
{
    sockaddr_in peer = {};
    socklen_t n_peer = sizeof(peer);
    if (getpeername(n_clnt_no, reinterpret_cast<sockaddr*>(&peer), &n_peer) == 0)
        g_caller.n_addr = peer.sin_addr.s_addr;
    // While the pool makes the call's recogniser (in a crowd that takes seconds), what the
    // caller sends goes to the call's buffer rather than waiting in the socket, which holds
    // only so much; each datagram's length is kept for the end-point detector.
    std::vector<PendingDatagram> pending;
    pending.reserve(kUtteranceDatagrams);
    int n_end;
    {
        RecogniserRequest request;
        n_end = bufferDatagrams(request.fd(), pending);
        p_child = request.take();
    }
    if (!p_child) {
        // The caller was told a port: what it says is kept though nothing can recognise it.
        jovprintf(ERROR, "ThreadFTP::work(%d) no recogniser for the call, its audio is recorded and not recognised",
                  n_tid);
        if (n_end == 0)
            n_end = bufferDatagrams(-1, pending);
        g_caller.n_dropped_recorded = g_caller.n_dropped;
        return n_end == 0 || endedEarly(n_end);
    }

    // Whether the call holds speech, and where it starts, are judged once its utterance or the
    // call has ended: they look over all of its frames.
    UtteranceEnd end(p_child, n_tid);
    bool b_audio = followUtterance(end, pending, n_end);
    b_speech_heard = end.heardSpeech();
    v_speech = end.speechSpans(p_voice->size());
    g_line_quiet = end.lineQuiet();
    s_cut_by = end.limitReached();
    return b_audio;
}

bool ThreadFTP::followUtterance(UtteranceEnd& end, const std::vector<PendingDatagram>& pending, int n_end)
{
    int n_count = 0;
    int n_bytes = 0;
    for (const PendingDatagram& datagram : pending) {
        jovprintf(DEBUG, "ThreadFTP::work(%d) cnt : %d", n_tid, ++n_count);
        n_bytes += datagram.n_bytes;
        g_caller.n_dropped_recorded = datagram.n_dropped;
        if (endsWith(end, n_count, n_bytes, datagram.n_bytes)) {
            // What came after the end is no part of the utterance, as if it had stayed unread.
            g_caller.n_after_end = p_voice->size() - n_bytes;
            p_voice->len = n_bytes;
            return true;
        }
    }
    if (n_end < 0)
        return endedEarly(n_end);
    const int n_idle_seconds = Jov::conf()->g_tcpip.n_idle_seconds;
    for (;;) {
        jovprintf(DEBUG, "ThreadFTP::work(%d) cnt : %d", n_tid, ++n_count);
        int n_recv = receiveFrame(std::chrono::steady_clock::now() + std::chrono::seconds(n_idle_seconds));
        if (n_recv < 0)
            return endedEarly(n_recv);
        p_voice->fnAdd(p_frame, n_recv);
        g_caller.n_dropped_recorded = g_caller.n_dropped;
        if (endsWith(end, n_count, p_voice->size(), n_recv))
            return true;
    }
}

bool ThreadFTP::endedEarly(int n_end)
{
    if (n_end == kReceiveError)
        jovprintf(DEBUG, "ThreadWorker::work(%d) UDP receive error ", n_tid);
    if (n_end == kCallIdle) {
        jovprintf(INFO, "ThreadFTP::work(%d) no audio for %d s, call ended", n_tid,
                  Jov::conf()->g_tcpip.n_idle_seconds);
        hangUpCaller();
    }
    // Everything the caller sent before it hung up belongs to the call, so the socket's count
    // now covers the recording.
    g_caller.n_dropped_recorded = std::max(g_caller.n_dropped_recorded, callSocketDrops(sock));
    // The caller's speech is kept and recognised whatever ended the call before its end.
    jovprintf(INFO, "ThreadFTP::work(%d) call ended before the end of speech, %d bytes received", n_tid,
              p_voice->size());
    return p_voice->size() > 0;
}

void ThreadFTP::recognise()
{
    if (g_caller.n_dropped_recorded > 0)
        jovprintf(WARN, "ThreadFTP::work(%d) WARN: %u datagrams of the call dropped by its socket, the recording "
                  "has a gap",
                  n_tid, g_caller.n_dropped_recorded);
    std::string s_name = Jov::getCFile()->savefile(p_voice);
    if (s_name.empty())
        jovprintf(ERROR, "ThreadFTP::work(%d) - the call's audio was not recorded", n_tid);
    else
        jovprintf(INFO, "ThreadFTP::work(%d) - SAVE WAV AND PCM FILE: %s", n_tid, s_name.c_str());
    if (!p_child) {
        hangUpCaller();
        return;
    }
    // A caller who said nothing must not be heard saying something: a call in which the
    // detector heard no speech is not recognised, and one in which the recogniser heard no word
    // holds none either.
    std::string s_text;
    if (b_speech_heard) {
        // The recording is written: the call's buffer now holds what is recognised, its digital
        // zeros filled with the line's quiet, copied before the spans move over it.
        const short* p_samples = reinterpret_cast<const short*>(p_voice->buf);
        std::vector<short> quiet(p_samples + g_line_quiet.n_from / 2, p_samples + g_line_quiet.n_to / 2);
        int n_heard = gatherSpans(p_voice->buf, v_speech);
        DigitalGaps gaps = fillDigitalGaps(reinterpret_cast<short*>(p_voice->buf), n_heard / 2, quiet.data(),
                                           static_cast<int>(quiet.size()));
        if (gaps.n_gaps > 0)
            jovprintf(INFO, "ThreadFTP::work(%d) %d gap(s) of digital zeros in the speech (%.2f s) %s", n_tid,
                      gaps.n_gaps, gaps.n_samples / (UtteranceEnd::kBytesPerSecond / 2.0),
                      gaps.b_filled ? "filled with the line's own quiet"
                                    : "left as they are: the call holds no stretch of the line's own quiet");
        takeOffset(reinterpret_cast<short*>(p_voice->buf), n_heard / 2);
        s_text = p_child->getSTT(reinterpret_cast<short*>(p_voice->buf), n_heard / 2);
    }
    if (s_text.find_first_not_of(" \t\r\n") == std::string::npos) {
        s_text.clear();
        if (b_speech_heard && p_child->recognitionFailed())
            jovprintf(ERROR, "ThreadFTP::work(%d) recognition failed: the call's words were not recognised", n_tid);
        else if (s_cut_by.empty())
            jovprintf(INFO, "ThreadFTP::work(%d) no speech in the call", n_tid);
        else
            jovprintf(INFO, "ThreadFTP::work(%d) no speech before %s cut the utterance: what the caller said after "
                      "it was not heard", n_tid, s_cut_by.c_str());
    }
    jovprintf(INFO, "ThreadFTP::work(%d) STT result : %s", n_tid, FN::toUTF8(&s_text[0]).c_str());
}
