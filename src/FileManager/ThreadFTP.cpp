// The server's audio object of a call: its thread returns the recogniser when its work ends,
// and the worker joins the thread before it destroys the object.
#include "ThreadFTP.h"

#include "CBuffer.h"
#include "CConfiguration.h"
#include "CVorelManager.h"
#include "Jov.h"

#include <cstdlib>
#include <unistd.h>

// How often a call that has its result looks whether its caller has hung up.
static const int kHangUpPollMillis = 100;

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
    if (sock >= 0)
        close(sock);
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
    // A caller that keeps the line after its result would hold a channel for ever, like one
    // that sends nothing.
    const int n_idle_seconds = Jov::conf()->g_tcpip.n_idle_seconds;
    for (int n_waited = 0; b_run && n_waited < n_idle_seconds * 1000; n_waited += kHangUpPollMillis)
        usleep(kHangUpPollMillis * 1000);
    if (b_run) {
        jovprintf(INFO, "ThreadFTP::work(%d) line kept %d s after the result, call ended", n_tid, n_idle_seconds);
        hangUpCaller();
    }
}
