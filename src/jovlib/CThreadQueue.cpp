// A worker thread that keeps itself on its owner's list while it works.
#include "CThreadQueue.h"

#include <cstdint>

CThreadQueue::CThreadQueue(int in_tid, ThreadQueue<CThreadQueue*>& in_queue)
    : Thread(false), n_tid(in_tid), b_on(true), threadq(in_queue)
{
}

CThreadQueue::~CThreadQueue() = default;

void* CThreadQueue::run()
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(n_tid));
}

int CThreadQueue::tid()
{
    return n_tid;
}

// The flag is read once: a worker that finishes between a removal check and a second
// read would otherwise be reported finished while still listed, and be deleted under
// the list's feet.
bool CThreadQueue::isOn()
{
    bool on = b_on;
    if (!on)
        leaveList();
    return on;
}

void CThreadQueue::pop()
{
    if (!b_on)
        leaveList();
}

void CThreadQueue::leaveList()
{
    int n = threadq.size();
    for (int i = 0; i < n; ++i) {
        CThreadQueue* entry = threadq.getAt(i);
        if (entry && entry->tid() == n_tid) {
            threadq.remove(entry);
            return;
        }
    }
}
