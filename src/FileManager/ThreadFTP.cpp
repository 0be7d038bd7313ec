// The server's audio object of a call: its thread returns the recogniser when its work ends,
// and the worker joins the thread before it destroys the object.
#include "ThreadFTP.h"

#include "CBuffer.h"
#include "CVorelManager.h"
#include "Jov.h"

#include <cstdlib>
#include <unistd.h>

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
}
