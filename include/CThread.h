// The server's plain thread class: a joinable Thread with an identifier chosen by its
// creator; the main worker and the per-call audio thread derive from it.
#pragma once

#include "ext/Thread.h"

#include <string>

class CThread : public Thread {
public:
    explicit CThread(int in_tid);
    ~CThread() override;

    void* run() override;
    int tid();

protected:
    int n_tid;
    std::string s_name;
};
