// Life of the revised audio object: destroying it lets a running recognition end, waits for
// the audio thread to leave its work, and returns a recogniser the call still holds.
#include "ThreadFTP.h"

#include "CBuffer.h"
#include "CVorelManager.h"
#include "CallPorts.h"
#include "Jov.h"

#include <cstdlib>
#include <unistd.h>

// How often the destructor looks whether the call's recognition has ended.
static const int kRecognitionPollMicros = 1000;

ThreadFTP::ThreadFTP(int _tid, int _clnt_no, int _udp_port)
    : CThread(_tid), b_run(true), n_udp_port(_udp_port), n_clnt_no(_clnt_no), sock(-1), p_voice(nullptr),
      b_stt_flag(false), p_frame(nullptr), p_child(nullptr)
{
    jovprintf(DEBUG, "ThreadFTP::ThreadFTP(%d) - Create", n_tid);
}

ThreadFTP::~ThreadFTP()
{
    b_run = false;
    jovprintf(DEBUG, "ThreadFTP::~ThreadFTP(%d) - Destroy", n_tid);
    while (b_stt_flag)
        usleep(kRecognitionPollMicros);
    // Between datagrams the thread still reads the buffers, the socket and the recogniser:
    // none of them may go before it has left its work.
    if (PthreadThreadID != 0)
        join();
    if (p_child) {
        Jov::getVorelManager()->push(p_child);
        p_child = nullptr;
    }
    free(p_frame);
    delete p_voice;
    CallPorts::giveBack(n_udp_port, sock, g_caller.n_heard_ns);
}
