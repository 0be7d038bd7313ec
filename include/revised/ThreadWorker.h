// A call's worker, revised: the call's audio object is kept in a member while the TCP
// connection lasts, and destroying it when the client hangs up ends the call.
#pragma once

#include "CThreadQueue.h"

#include <atomic>

class ThreadFTP;

class ThreadWorker : public CThreadQueue {
public:
    ThreadWorker(int _tid, int _clnt_no, int _udp_port, ThreadQueue<CThreadQueue*>& _threadq);
    ~ThreadWorker() override;

    void* run() override;
    void work();
    void stop();

    std::atomic<bool> b_run;
    int n_clnt_no;
    int n_udp_port;
    // The call's audio object, owned while the connection lasts.
    ThreadFTP* p_threadFTP = nullptr;

private:
    // Returns when the client has closed the connection (or broken it) or b_run is cleared.
    void awaitHangUp();
};
