// The server's joinable thread with a creator-chosen identifier.
#include "CThread.h"

#include <cstdint>

CThread::CThread(int in_tid) : Thread(false), n_tid(in_tid) {}

CThread::~CThread() = default;

void* CThread::run()
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(n_tid));
}

int CThread::tid()
{
    return n_tid;
}
