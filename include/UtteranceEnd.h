// The end of a call's utterance, decided datagram by datagram: the server's call and the offline
// scorer feed the audio received so far through the same steps.
#pragma once

#include <string>

class CVorel;

class UtteranceEnd {
public:
    // A full datagram (20 ms): a longer one reaches the detector in steps of this many bytes,
    // each taken as a datagram, so that it ends where the same audio in full ones would.
    static const int kStepBytes = 640;
    // Full datagrams of audio a call takes before it is recognised whatever the detector says:
    // the datagram after them ends the utterance.
    static const int kForcedTriggerPass = 300;
    static const int kForcedTriggerBytes = kForcedTriggerPass * kStepBytes;
    // However short its datagrams, a call ends after this many: eight times the full ones, as
    // many as a gateway sending 5 ms of audio a datagram needs for the same audio.
    static const int kForcedTriggerDatagrams = kForcedTriggerPass * 8;
    // 16-bit samples at 8 kHz.
    static const int kBytesPerSecond = 16000;

    // The detector of the recogniser p_child; n_tag names the call in the debug log.
    UtteranceEnd(CVorel* p_child, int n_tag);
    // After a datagram was added to the call's audio (p_audio, n_bytes in all, the datagram last):
    // true when the utterance ends with it.
    bool afterDatagram(const unsigned char* p_audio, int n_bytes);
    // True when the utterance ended because the call took its last datagram.
    bool forced() const { return limit != Limit::kNone; }
    // The limit that ended the utterance, as a log line names it ("the 12 s limit"); empty
    // when the detector ended it or it has not ended.
    std::string limitReached() const;
    // Whether the call may hold speech, which a call without is not recognised for: the detector
    // heard speech, or, since it misses some (a quiet caller on a noisy line), the call's loudest
    // 10 ms stood well above its quietest for a tenth of a second of audio or more. Silence, a
    // steady line or tone and a call too short for a word hold none.
    bool heardSpeech() const;

private:
    // One step of at most kStepBytes, the audio then n_bytes long: true when the utterance
    // ends with it.
    bool afterStep(const unsigned char* p_audio, int n_bytes);
    // Takes the levels of the whole frames at p_frames.
    void trackLevels(const unsigned char* p_frames, int n_frames_bytes);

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
    // Steps taken so far.
    int n_datagrams = 0;
    // Bytes of the call's audio before its latest step.
    int n_bytes_before = 0;
    // Of the frames the detector was given: their count and the least and greatest mean
    // absolute sample of one.
    int n_frames = 0;
    int n_level_min = 0;
    int n_level_max = 0;
    enum class Limit { kNone, kAudio, kDatagrams };
    Limit limit = Limit::kNone;
};
