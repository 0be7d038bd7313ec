// The server's audio object of a call: its thread returns the recogniser when its work ends,
// and the worker joins the thread before it destroys the object.
#include "ThreadFTP.h"

#include "CBuffer.h"
#include "CConfiguration.h"
#include "CVorelManager.h"
#include "CallPorts.h"
#include "Jov.h"
#include "UtteranceEnd.h"

#include <chrono>
#include <cstdlib>

ThreadFTP::ThreadFTP(int _tid, int _clnt_no, int _udp_port)
    : CThread(_tid), b_run(true), n_udp_port(_udp_port), n_clnt_no(_clnt_no), sock(-1), p_voice(nullptr),
      p_frame(nullptr), p_child(nullptr)
{
    jovprintf(DEBUG, "ThreadFTP::ThreadFTP(%d) - Create", n_tid);
}

ThreadFTP::~ThreadFTP()
{
    jovprintf(DEBUG, "ThreadFTP::~ThreadFTP(%d) - Destroy", n_tid);
    free(p_frame);
    delete p_voice;
    CallPorts::giveBack(n_udp_port, sock, g_caller.n_heard_ns);
}

void ThreadFTP::stop()
{
    b_run = false;
}

void ThreadFTP::work()
{
    if (!openCall())
        return;
    if (awaitUtterance())
        recognise();
    Jov::getVorelManager()->push(p_child);
    p_child = nullptr;
    discardUntilHangUp();
    g_caller.logForeign(n_tid);
}

void ThreadFTP::discardUntilHangUp()
{
    // A caller that keeps the line after its result would hold a channel for ever, like one
    // that sends nothing.
    const int n_idle_seconds = Jov::conf()->g_tcpip.n_idle_seconds;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(n_idle_seconds);
    // What a caller sent after the end tells one cut off by the end-point detector from one
    // that fell silent.
    long n_ignored = g_caller.n_after_end;
    int n_recv;
    while ((n_recv = receiveFrame(deadline)) >= 0)
        n_ignored += n_recv;
    if (n_ignored > 0)
        jovprintf(INFO, "ThreadFTP::work(%d) %ld bytes (%.2f s) of audio after the end of the utterance ignored", n_tid,
                  n_ignored, n_ignored / static_cast<double>(UtteranceEnd::kBytesPerSecond));
    if (n_recv == kCallIdle)
        jovprintf(INFO, "ThreadFTP::work(%d) line kept %d s after the result, call ended", n_tid, n_idle_seconds);
    if (n_recv == kReceiveError)
        jovprintf(DEBUG, "ThreadFTP::work(%d) UDP receive error after the result, call ended", n_tid);
    if (n_recv != kCallStopped)
        hangUpCaller();
}
