// The recogniser pool: the foreground master every call's child is made from, a background
// master from the daily refresh, the fixed-directory master, and the children in use.
#pragma once

#include "ext/ThreadQueue.h"

#include <pthread.h>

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
    void createMaster();
    void swapMaster();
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
    bool b_postproc;
};
