// A call's audio thread: announces the UDP port, receives the PCM datagrams, detects the end
// of speech, then records the audio, recognises it and logs the text.
#pragma once

#include "CThread.h"
#include "CallSource.h"
#include "UtteranceEnd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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

    // The longest datagram over IPv4: every datagram is read whole.
    static const int kDatagramBytes = 65507;

    std::atomic<bool> b_run;
    int n_udp_port;
    int n_clnt_no;
    int sock;
    CBuffer* p_voice;
    unsigned char* p_frame;
    CVorel* p_child;

private:
    // Binds the port and announces it; false (the caller hung up, nothing announced) when
    // the port cannot be bound.
    bool openCall();
    // Reads and throws away the datagrams that reached the port before it was announced, and
    // marks their sources as no caller; their count.
    uint32_t discardStrays();
    // Takes a recogniser for the call while it reads the caller's audio; true when there is
    // audio to record: the utterance has ended, or the call ended (hang-up, stop, no audio for
    // the idle time) after some audio came.
    bool awaitUtterance();
    // The caller's next datagram into p_frame: its length, or a CallReceiveEnd; kRecogniserAnswered once n_wake_fd is readable. A
    // stopped call still takes, without waiting, what its caller sent before the stop.
    int receiveFrame(std::chrono::steady_clock::time_point deadline, int n_wake_fd = -1);
    // Reads datagrams into p_voice, each one's length into pending, until n_wake_fd is
    // readable or the utterance can take no more: 0; or the CallReceiveEnd that ended the call.
    int bufferDatagrams(int n_wake_fd, std::vector<PendingDatagram>& pending);
    // The debug lines of one datagram that the end-point detector is given.
    void logDatagram(int n_count, const unsigned char* p_bytes, int n_bytes);
    // Gives the end-point loop the call's n_count-th datagram, of n_datagram bytes, the last
    // of the n_bytes the call's audio holds: true when the utterance ends with it.
    bool endsWith(class UtteranceEnd& end, int n_count, int n_bytes, int n_datagram);
    // Feeds the end-point loop the datagrams that came while the recogniser was made
    // (pending, then n_end from buffering them), then the call's next ones: as awaitUtterance.
    bool followUtterance(class UtteranceEnd& end, const std::vector<PendingDatagram>& pending, int n_end);
    // Logs why the call ended before its utterance did; true when there is audio to record.
    bool endedEarly(int n_end);
    // Records the audio, and recognises it when the call has a recogniser.
    void recognise();
    // After the result: reads what the caller still sends until the call is stopped or the
    // line has been kept for the idle time, and logs how much audio that was.
    void discardUntilHangUp();
    // Closes the TCP connection for the caller's side, which ends the call's worker.
    void hangUpCaller();

    CallSource g_caller;
    // Whether the end-point detector heard speech before the utterance ended: a call without
    // any is recorded but not recognised. Only the spans of the audio that hold the utterance
    // are recognised: a pause, tones, key presses and clicks before it, and key presses, beeps
    // and bursts of noise apart from its words, are recorded and not recognised.
    bool b_speech_heard = false;
    std::vector<AudioSpan> v_speech;
    // The line's own quiet in the call's audio, which digital zeros inside the speech are filled
    // with; empty when the line has none.
    AudioSpan g_line_quiet = {0, 0};
    // The limit that cut the utterance ("the 12 s limit"), empty when its end was heard: a call
    // cut before the caller spoke is not one without speech.
    std::string s_cut_by;
};
