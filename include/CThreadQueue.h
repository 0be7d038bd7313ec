// A joinable thread that lists itself in a shared queue while it works and takes itself
// off the list once its work is done, so the owner of the list can join and delete it.
#pragma once

#include "ext/Thread.h"
#include "ext/ThreadQueue.h"

#include <atomic>

class CThreadQueue : public Thread {
public:
    CThreadQueue(int in_tid, ThreadQueue<CThreadQueue*>& in_queue);
    ~CThreadQueue() override;

    void* run() override;
    int tid();
    bool isOn();
    void pop();

protected:
    int n_tid;
    std::atomic<bool> b_on;
    ThreadQueue<CThreadQueue*>& threadq;

private:
    void leaveList();
};
