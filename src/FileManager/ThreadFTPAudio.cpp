// The audio steps that every revision of a call's audio object takes, all on its own thread:
// the port announcement, end-point detection per datagram up to the end of the utterance,
// then one recording and one recognition of everything received.
#include "ThreadFTP.h"

#include "CBuffer.h"
#include "CConfiguration.h"
#include "CFile.h"
#include "CVorel.h"
#include "CVorelManager.h"
#include "FN.h"
#include "Jov.h"
#include "UtteranceEnd.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

static const int kVoiceBytes = 14400000;
// How often a receive that waits for audio looks whether the call has ended.
static const int kReceivePollMillis = 100;
// A stopped call reads at most this many datagrams more, several times what its socket holds
// by default, so that no sender can keep a hung-up call going.
static const int kDrainDatagrams = 1024;

int ThreadFTP::receiveFrame(std::chrono::steady_clock::time_point deadline)
{
    struct pollfd pfd = {sock, POLLIN, 0};
    for (;;) {
        const bool b_stopped = !b_run;
        if (!b_stopped) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now())
                            .count();
            if (left <= 0)
                return kCallIdle;
            int n_ready = poll(&pfd, 1, static_cast<int>(left < kReceivePollMillis ? left : kReceivePollMillis));
            if (n_ready == 0 || (n_ready < 0 && errno == EINTR))
                continue;
            if (n_ready < 0)
                return kReceiveError;
        }
        if (b_stopped && g_caller.n_drained++ >= kDrainDatagrams)
            return kCallStopped;
        sockaddr_in from = {};
        socklen_t n_from = sizeof(from);
        ssize_t n_recv = recvfrom(sock, p_frame, kFrameBytes, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                  &n_from);
        if (n_recv < 0 && errno == EINTR)
            continue;
        if (n_recv < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (b_stopped)
                return kCallStopped;
            continue;
        }
        if (n_recv < 0)
            return kReceiveError;
        if (g_caller.takes(from))
            return static_cast<int>(n_recv);
        if (!g_caller.b_drop_logged) {
            char s_from[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &from.sin_addr, s_from, sizeof(s_from));
            jovprintf(DEBUG, "ThreadFTP::work(%d) datagrams from %s:%d dropped, not the caller's", n_tid, s_from,
                      ntohs(from.sin_port));
            g_caller.b_drop_logged = true;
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
    // Bound before it is announced, so that a fast caller's first datagrams are not lost and
    // no caller is told a port that another call holds.
    sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(n_udp_port));
    if (sock < 0 || bind(sock, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) < 0) {
        jovprintf(ERROR, "ThreadFTP::work(%d) fail to call bind() - UDP port %d: %s, call ended", n_tid, n_udp_port,
                  strerror(errno));
        hangUpCaller();
        return false;
    }
    char s_port[16];
    int n_len = snprintf(s_port, sizeof(s_port), "%d\n", n_udp_port);
    // A client gone already must not take the process down with SIGPIPE.
    if (send(n_clnt_no, s_port, n_len, MSG_NOSIGNAL) != n_len)
        jovprintf(ERROR, "ThreadFTP::work(%d) fail to send port num : %d", n_tid, n_udp_port);
    jovprintf(DEBUG, "ThreadFTP::work(%d) send port num : %d", n_tid, n_udp_port);

    // The recogniser is made after the port is told: the pool makes children one at a time,
    // so in a crowd of callers the later ones would wait for every recogniser before theirs.
    // What the caller sends meanwhile waits in the bound socket; admission has already
    // counted the call, so a missing recogniser means a model that cannot be used.
    p_child = Jov::getVorelManager()->pop();
    if (!p_child) {
        jovprintf(ERROR, "ThreadFTP::work(%d) no recogniser for the call, call ended", n_tid);
        hangUpCaller();
        return false;
    }
    p_frame = static_cast<unsigned char*>(calloc(kFrameBytes, 1));
    p_voice = new CBuffer(kVoiceBytes, TYPE_BYTE, LENGTH_AUTOINCREASE);
    return true;
}

bool ThreadFTP::awaitUtterance()
{
    sockaddr_in peer = {};
    socklen_t n_peer = sizeof(peer);
    if (getpeername(n_clnt_no, reinterpret_cast<sockaddr*>(&peer), &n_peer) == 0)
        g_caller.n_addr = peer.sin_addr.s_addr;
    const int n_idle_seconds = Jov::conf()->g_tcpip.n_idle_seconds;
    UtteranceEnd end(p_child, n_tid);
    int n_end;
    for (;;) {
        jovprintf(DEBUG, "ThreadFTP::work(%d) cnt : %d", n_tid, end.datagrams() + 1);

        memset(p_frame, 0, kFrameBytes);
        int n_recv = receiveFrame(std::chrono::steady_clock::now() + std::chrono::seconds(n_idle_seconds));
        if (n_recv < 0) {
            n_end = n_recv;
            break;
        }
        jovprintf(DEBUG, "ThreadFTP::work(%d) PCM Frame info : %d/%d", n_tid, n_recv, kFrameBytes);
        printf("[%d] ", end.datagrams() + 1);
        for (int i = 0; i < n_recv; ++i)
            printf("%02X ", p_frame[i]);
        printf("\n");

        p_voice->fnAdd(p_frame, n_recv);
        bool b_end = end.afterDatagram(p_voice->buf, p_voice->size());
        b_speech_heard = end.heardSpeech();
        if (b_end) {
            fflush(stdout);
            return true;
        }
    }
    fflush(stdout);
    if (n_end == kReceiveError)
        jovprintf(DEBUG, "ThreadWorker::work(%d) UDP receive error ", n_tid);
    if (n_end == kCallIdle) {
        jovprintf(INFO, "ThreadFTP::work(%d) no audio for %d s, call ended", n_tid, n_idle_seconds);
        hangUpCaller();
    }
    // The caller's speech is kept and recognised whatever ended the call before its end.
    jovprintf(INFO, "ThreadFTP::work(%d) call ended before the end of speech, %d bytes received", n_tid,
              p_voice->size());
    return p_voice->size() > 0;
}

void ThreadFTP::recognise()
{
    std::string s_name = Jov::getCFile()->savefile(p_voice);
    if (s_name.empty())
        jovprintf(ERROR, "ThreadFTP::work(%d) - the call's audio was not recorded", n_tid);
    else
        jovprintf(INFO, "ThreadFTP::work(%d) - SAVE WAV AND PCM FILE: %s", n_tid, s_name.c_str());
    // Every network gives at least one word: a caller who said nothing must not be heard saying it.
    std::string s_text;
    if (b_speech_heard)
        s_text = p_child->getSTT(reinterpret_cast<short*>(p_voice->buf), p_voice->size() / 2);
    else
        jovprintf(INFO, "ThreadFTP::work(%d) no speech in the call", n_tid);
    jovprintf(INFO, "ThreadFTP::work(%d) STT result : %s", n_tid, FN::toUTF8(&s_text[0]).c_str());
}
