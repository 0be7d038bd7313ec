// The end of a call's utterance, decided datagram by datagram: the server's call and the offline
// scorer feed the audio received so far through the same steps.
#pragma once

class CVorel;

class UtteranceEnd {
public:
    // Datagrams a call takes before it is recognised whatever the detector says.
    static const int kForcedTriggerPass = 300;

    // The detector of the recogniser p_child; n_tag names the call in the debug log.
    UtteranceEnd(CVorel* p_child, int n_tag);
    // After a datagram was added to the call's audio (p_audio, n_bytes in all, the datagram last):
    // true when the utterance ends with it.
    bool afterDatagram(const unsigned char* p_audio, int n_bytes);
    // Datagrams taken so far.
    int datagrams() const { return n_datagrams; }
    // True when the utterance ended because the call took its last datagram.
    bool forced() const { return b_forced; }

private:
    CVorel* p_child;
    int n_tag;
    // The end-point detector is given whole frames only, so that each of its steps analyses
    // audio: a datagram that completes no frame (a short or empty one) says nothing about the
    // end of speech.
    int n_frame_bytes;
    // Bytes of the audio the detector has seen, always whole frames of the recording's samples,
    // also after a datagram of odd length.
    int n_detected_bytes = 0;
    bool b_speech = false;
    int n_datagrams = 0;
    bool b_forced = false;
};
