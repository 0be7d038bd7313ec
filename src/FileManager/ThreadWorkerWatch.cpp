// The server's watch loop of a call: the audio object lives on the worker's stack, and the
// acceptor may hang the call up at shutdown.
#include "ThreadWorker.h"

#include "Jov.h"
#include "ThreadFTP.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

void ThreadWorker::hangUp()
{
    std::lock_guard<std::mutex> lock(m_conn);
    if (n_clnt_no >= 0)
        shutdown(n_clnt_no, SHUT_RDWR);
}

bool ThreadWorker::isEnding()
{
    if (b_ending)
        return true;
    std::lock_guard<std::mutex> lock(m_conn);
    if (n_clnt_no < 0)
        return true;
    struct pollfd pfd = {n_clnt_no, POLLRDHUP, 0};
    return poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void ThreadWorker::closeConnection()
{
    std::lock_guard<std::mutex> lock(m_conn);
    close(n_clnt_no);
    n_clnt_no = -1;
}

void ThreadWorker::work()
{
    jovprintf(DEBUG, "ThreadWorker::work(%d)", n_tid);
    ThreadFTP* p_ftp = new ThreadFTP(n_tid, n_clnt_no, n_udp_port);
    p_ftp->start();
    awaitHangUp();
    b_ending = true;
    // The audio thread finishes a recognition it has begun before it stops.
    p_ftp->stop();
    p_ftp->join();
    delete p_ftp;
    closeConnection();
}
