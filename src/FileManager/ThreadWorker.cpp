// A call's worker: the TCP connection carries only the port announcement, so the worker
// throws away what the client sends and ends the call when the client hangs up. These
// members serve every revision of the worker; each revision's own watch loop lies apart.
#include "ThreadWorker.h"

#include "Jov.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

static const int kDiscardBytes = 10;

ThreadWorker::ThreadWorker(int _tid, int _clnt_no, int _udp_port, ThreadQueue<CThreadQueue*>& _threadq)
    : CThreadQueue(_tid, _threadq), b_run(true), n_clnt_no(_clnt_no), n_udp_port(_udp_port)
{
    jovprintf(DEBUG, "ThreadWorker::ThreadWorker(tid : %d, client NO : %d) - Create", n_tid, n_clnt_no);
}

ThreadWorker::~ThreadWorker()
{
    jovprintf(DEBUG, "ThreadWorker::~ThreadWorker(%d) - Destroy", n_tid);
    b_run = false;
    stop();
}

void* ThreadWorker::run()
{
    jovprintf(DEBUG, "ThreadWorker::run(%d)", n_tid);
    work();
    b_on = false;
    return CThreadQueue::run();
}

void ThreadWorker::stop()
{
    jovprintf(DEBUG, "ThreadWorker::stop(%d)", n_tid);
}

void ThreadWorker::awaitHangUp()
{
    char discard[kDiscardBytes];
    while (b_run) {
        ssize_t n_read = recv(n_clnt_no, discard, sizeof(discard), 0);
        if (n_read > 0 || (n_read < 0 && errno == EINTR))
            continue;
        // A broken connection ends the call like a closed one: nothing more can come of it.
        if (n_read < 0)
            jovprintf(DEBUG, "ThreadWorker::work(%d) TCP receive error : %s", n_tid, strerror(errno));
        return;
    }
}
