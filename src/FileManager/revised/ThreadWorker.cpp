// The revised watch loop of a call: the audio object is destroyed as soon as the client
// hangs up, and its destructor sees to a recognition still running.
#include "ThreadWorker.h"

#include "Jov.h"
#include "ThreadFTP.h"

#include <unistd.h>

void ThreadWorker::work()
{
    jovprintf(DEBUG, "ThreadWorker::work(%d)", n_tid);
    p_threadFTP = new ThreadFTP(n_tid, n_clnt_no, n_udp_port);
    p_threadFTP->start();
    awaitHangUp();
    delete p_threadFTP;
    p_threadFTP = nullptr;
    close(n_clnt_no);
}
