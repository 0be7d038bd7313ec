// The recogniser pool: the foreground master every call's child is made from, a background
// master from the daily refresh, the fixed-directory master, and the children in use.
#pragma once

#include "ext/ThreadQueue.h"

#include <atomic>
#include <pthread.h>
#include <string>

class CVorel;

class CVorelManager {
public:
    CVorelManager();
    ~CVorelManager();
    CVorelManager(const CVorelManager&) = delete;
    CVorelManager& operator=(const CVorelManager&) = delete;

    // At start-up the fixed-directory and foreground masters; afterwards a background master
    // that replaces the foreground one when its version is higher. The first master that
    // loads starts the text post-processor.
    // A foreground master that failed to load is replaced as at start-up.
    void createMaster();
    void swapMaster();
    // True when calls can be given children: the foreground master has loaded. Takes no
    // lock, so that a child being made does not hold up whoever asks.
    bool hasMaster();
    // Why the last foreground master that was tried did not load; empty when it loaded.
    std::string loadFault();
    // A new child of the foreground master, or null when the channels are full or the
    // child could not be made.
    CVorel* pop();
    // Closes a child; its master is closed too when it has been retired and this was its
    // last child. Null is ignored.
    void push(CVorel* p_child);
    void closeChild();
    void closeMaster();
    void closeMaster(int n_idx);

    bool b_run;
    int n_foreground;
    int n_background;
    CVorel* p_master[2];
    CVorel* p_master_yn;
    ThreadQueue<CVorel*> childq;
    pthread_mutex_t mutex;

private:
    // Under mutex.
    void swapLocked();
    void closeIdleBackground();
    // Under mutex, after every change of the masters: sets b_serving.
    void noteForeground();
    bool b_postproc;
    // Under mutex.
    std::string s_load_fault;
    std::atomic<bool> b_serving{false};
};
