// A call's worker: starts the call's audio thread, then watches the TCP connection until
// the client closes it, and ends the call.
#pragma once

#include "CThreadQueue.h"

#include <atomic>
#include <mutex>

class ThreadWorker : public CThreadQueue {
public:
    ThreadWorker(int _tid, int _clnt_no, int _udp_port, ThreadQueue<CThreadQueue*>& _threadq);
    ~ThreadWorker() override;

    void* run() override;
    void work();
    void stop();
    // Ends the watch loop as if the client had closed the connection (server shutdown).
    void hangUp();
    // True once the caller has hung up, whether or not the watch loop has seen it yet: the
    // call is ending and gives its channel back soon.
    bool isEnding();

    std::atomic<bool> b_run;
    int n_clnt_no;
    int n_udp_port;
    // Set once the watch loop has seen the hang-up.
    std::atomic<bool> b_ending{false};

private:
    // Returns when the client has closed the connection (or broken it) or b_run is cleared.
    void awaitHangUp();
    void closeConnection();
    // Guards n_clnt_no between its closing and hangUp or isEnding from another thread.
    std::mutex m_conn;
};
