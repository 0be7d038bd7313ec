// A call's recogniser, made by the pool on a thread of its own while the call's thread reads
// the caller's audio: in a crowd, children are made one at a time and a caller may wait
// seconds for one.
#pragma once

#include <thread>

class CVorel;

class RecogniserRequest {
public:
    // Asks the pool for a child at once.
    RecogniserRequest();
    // Waits for the pool's answer; a child that was not taken goes back to the pool.
    ~RecogniserRequest();
    RecogniserRequest(const RecogniserRequest&) = delete;
    RecogniserRequest& operator=(const RecogniserRequest&) = delete;

    // Readable once the pool has answered, for poll().
    int fd() const { return n_event; }
    // Waits for the pool's answer: the child, or null when the pool made none.
    CVorel* take();

private:
    int n_event;
    CVorel* p_child = nullptr;
    std::thread thread;
};
