// A call's audio thread: announces the UDP port, receives the PCM datagrams, detects the end
// of speech, then records the audio, recognises it and logs the text.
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
    void work();
    // Asks the thread to end at its next pass; a running recognition is finished first.
    void stop();

    static const int kFrameBytes = 640;

    std::atomic<bool> b_run;
    int n_udp_port;
    int n_clnt_no;
    int sock;
    CBuffer* p_voice;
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
