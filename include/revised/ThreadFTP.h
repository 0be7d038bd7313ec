// A call's audio object, revised: it records whether the call's recognition is running, and
// destroying it waits for that recognition and returns the recogniser the call still holds.
#pragma once

#include "CThread.h"

#include <atomic>

class CBuffer;
class CVorel;

class ThreadFTP : public CThread {
public:
    ThreadFTP(int _tid, int _clnt_no, int _udp_port);
    ~ThreadFTP() override;

    void* run() override;
    // Must set b_stt_flag from the trigger until the result is logged, end soon after b_run
    // is cleared, and leave p_child null once it has returned the recogniser.
    void work();

    static const int kFrameBytes = 640;

    std::atomic<bool> b_run;
    int n_udp_port;
    int n_clnt_no;
    int sock;
    CBuffer* p_voice;
    std::atomic<bool> b_stt_flag;
    unsigned char* p_frame;
    CVorel* p_child;

private:
    // Announces the port, binds it and takes a recogniser; false when the pool has none.
    bool openCall();
    // True when the utterance has ended; false when the call stopped or receiving failed.
    bool awaitUtterance();
    // Bytes of one datagram (at most kFrameBytes), -1 on a receive error, -2 once stopped.
    int receiveFrame();
    void recognise();
};
