// The audio steps that every revision of a call's audio object takes, all on its own thread:
// the port announcement, end-point detection per datagram up to the end of the utterance,
// then one recording and one recognition of everything received.
#include "ThreadFTP.h"

#include "CBuffer.h"
#include "CFile.h"
#include "CVorel.h"
#include "CVorelManager.h"
#include "FN.h"
#include "Jov.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

static const int kVoiceBytes = 14400000;
static const int kForcedTriggerPass = 300;
// How often a receive that waits for audio looks whether the call has ended.
static const int kReceivePollMillis = 100;

void* ThreadFTP::run()
{
    jovprintf(DEBUG, "ThreadFTP::run(%d)", n_tid);
    work();
    return CThread::run();
}

bool ThreadFTP::openCall()
{
    jovprintf(DEBUG, "ThreadFTP::run(%d)", n_tid);
    char s_port[16];
    int n_len = snprintf(s_port, sizeof(s_port), "%d\n", n_udp_port);
    // A client gone already must not take the process down with SIGPIPE.
    if (send(n_clnt_no, s_port, n_len, MSG_NOSIGNAL) != n_len)
        jovprintf(ERROR, "ThreadFTP::work(%d) fail to send port num : %d", n_tid, n_udp_port);
    jovprintf(DEBUG, "ThreadFTP::work(%d) send port num : %d", n_tid, n_udp_port);

    sock = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(n_udp_port));
    if (sock < 0 || bind(sock, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) < 0)
        jovprintf(DEBUG, "ThreadFTP::work(%d) fail to call bind()", n_tid);

    p_child = Jov::getVorelManager()->pop();
    if (!p_child) {
        jovprintf(ERROR, "ThreadFTP::work(%d) no recogniser for the call, audio not read", n_tid);
        return false;
    }
    p_frame = static_cast<unsigned char*>(calloc(kFrameBytes, 1));
    p_voice = new CBuffer(kVoiceBytes, TYPE_BYTE, LENGTH_AUTOINCREASE);
    return true;
}

int ThreadFTP::receiveFrame()
{
    struct pollfd pfd = {sock, POLLIN, 0};
    while (b_run) {
        int n_ready = poll(&pfd, 1, kReceivePollMillis);
        if (n_ready == 0 || (n_ready < 0 && errno == EINTR))
            continue;
        if (n_ready < 0)
            return -1;
        // A longer datagram is cut to the frame's size by the receive itself.
        ssize_t n_recv = recv(sock, p_frame, kFrameBytes, 0);
        if (n_recv < 0 && errno == EINTR)
            continue;
        return n_recv < 0 ? -1 : static_cast<int>(n_recv);
    }
    return -2;
}

bool ThreadFTP::awaitUtterance()
{
    int n_status = 0;
    int cnt = 0;
    bool b_stt = false;
    while (b_run) {
        if (cnt > kForcedTriggerPass)
            b_stt = true;
        ++cnt;
        jovprintf(DEBUG, "ThreadFTP::work(%d) cnt : %d", n_tid, cnt);

        memset(p_frame, 0, kFrameBytes);
        int n_recv = receiveFrame();
        if (n_recv == -2)
            break;
        if (n_recv < 0) {
            jovprintf(DEBUG, "ThreadWorker::work(%d) UDP receive error ", n_tid);
            break;
        }
        jovprintf(DEBUG, "ThreadFTP::work(%d) PCM Frame info : %d/%d", n_tid, n_recv, kFrameBytes);
        printf("[%d] ", cnt);
        for (int i = 0; i < n_recv; ++i)
            printf("%02X ", p_frame[i]);
        printf("\n");

        int n_epd = p_child->getEPD(reinterpret_cast<short*>(p_frame), n_recv / 2, false);
        jovprintf(DEBUG, "ThreadFTP::work(%d) EPD : %d", n_tid, n_epd);
        p_voice->fnAdd(p_frame, n_recv);

        if (n_epd > 0) {
            n_status = 1;
        } else if (n_status == 1) {
            p_child->resetFrontEndEPD();
            b_stt = true;
            jovprintf(DEBUG, "ThreadFTP::work(%d) exit : %d", n_tid, n_epd);
        }
        if (b_stt) {
            fflush(stdout);
            return true;
        }
    }
    fflush(stdout);
    return false;
}

void ThreadFTP::recognise()
{
    std::string s_name = Jov::getCFile()->savefile(p_voice);
    jovprintf(INFO, "ThreadFTP::work(%d) - SAVE WAV AND PCM FILE: %s", n_tid, s_name.c_str());
    std::string s_text = p_child->getSTT(reinterpret_cast<short*>(p_voice->buf), p_voice->size() / 2);
    jovprintf(INFO, "ThreadFTP::work(%d) STT result : %s", n_tid, FN::toUTF8(&s_text[0]).c_str());
}
