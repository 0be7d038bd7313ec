// The end of a call's utterance, decided datagram by datagram: the server's call and the offline
// scorer feed the audio received so far through the same steps.
#pragma once

#include <climits>
#include <string>
#include <vector>

class CVorel;
struct ToneDet;

// A stretch [n_from, n_to) of a call's audio, in bytes.
struct AudioSpan {
    int n_from, n_to;
};

// Moves the spans of the audio to its start, one after the other: the audio recognised. Returns
// its length in bytes.
int gatherSpans(unsigned char* p_audio, const std::vector<AudioSpan>& spans);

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
    ~UtteranceEnd();
    UtteranceEnd(const UtteranceEnd&) = delete;
    UtteranceEnd& operator=(const UtteranceEnd&) = delete;
    // After a datagram was added to the call's audio (p_audio, n_bytes in all, the datagram last):
    // true when the utterance ends with it.
    bool afterDatagram(const unsigned char* p_audio, int n_bytes);
    // True when the utterance ended because the call took its last datagram.
    bool forced() const { return limit != Limit::kNone; }
    // The limit that ended the utterance, as a log line names it ("the 12 s limit"); empty
    // when the detector ended it or it has not ended.
    std::string limitReached() const;
    // Whether the call may hold speech, which a call without is not recognised for: the detector
    // heard a stretch of sound that is not a line tone, key presses or a click alone, or, since
    // it misses some speech (a quiet caller on a noisy line), the call's loudest 10 ms away from
    // any tone or click stood well above its quietest for a tenth of a second of audio or more.
    // Silence, a steady line, tones (one the call ends in as it starts too), key presses, clicks
    // and a call too short for a word hold none.
    bool heardSpeech() const;
    // Where the utterance starts in the call's audio, in bytes: the start of the detector's first
    // stretch of it (the detector's margin before the speech included), so that a pause, key
    // presses, clicks and tones before the speech are not recognised; 0 when the detector heard
    // none.
    int speechStart() const;
    // The audio to recognise of the call's n_bytes: from the utterance's start to the end,
    // without the key presses, beeps, clicks and bursts of noise that stand apart from the words
    // within it or after them; none when the call holds no speech.
    std::vector<AudioSpan> speechSpans(int n_bytes) const;

private:
    // One step of at most kStepBytes, the audio then n_bytes long: true when the utterance
    // ends with it.
    bool afterStep(const unsigned char* p_audio, int n_bytes);
    // Takes the levels and tones of the whole frames at p_frames.
    void trackFrames(const unsigned char* p_frames, int n_frames_bytes);
    // Of the call's frames [n_first, n_last], the loud ones (within 20 dB of the loudest) in
    // *p_loud; the number of them that are no tone or key press, nor border on one, nor come
    // at n_unjudged or later (frames the tone detector has not judged yet).
    int soundFrames(int n_first, int n_last, int* p_loud, int n_unjudged = INT_MAX) const;
    // True when nearly all the loud frames of [n_first, n_last] are line tones or key presses
    // (or not judged yet).
    bool holdsOnlyTones(int n_first, int n_last, int n_unjudged = INT_MAX) const;
    // True when every sound of [n_first, n_last] is an event or a tone: a click, a knock, a
    // burst of noise, a short beep, a key press.
    bool holdsOnlyBursts(int n_first, int n_last) const;
    // True when the sound [n_first, n_last], followed by the next at n_next, is an event: no
    // longer than 0.6 s, without a voiced frame within 20 dB of its loudest in it or just before
    // it (a line rings on after a click, far fainter), not swelling to its loudest as a voice
    // does, and a tone or well apart from the next sound.
    bool isEventSound(int n_first, int n_last, int n_next) const;
    // True when the sound [n_first, n_last] swells to its loudest, as a voice does.
    bool swells(int n_first, int n_last) const;
    // True when the sound [n_first, n_last] is a beep: pure and steady.
    bool isBeep(int n_first, int n_last) const;
    // The level a tenth of the call's frames are no louder than: its quiet.
    int quietLevel() const;
    // Calls take(n_from, n_to, n_next) for each sound of [n_first, n_last] (frames 12 dB above
    // the call's quiet, joined across a word's dips), n_next the first frame of the next one or
    // INT_MAX.
    template <typename Take>
    void forEachSound(int n_first, int n_last, Take take) const;
    // True when frames of [n_first, n_last] sound voiced (periodic, as no noise is, and no tone
    // the tone detector found), each in a window whose loudest frame reaches n_level: a ring of
    // the line after a click is far fainter than the click.
    bool voicedWithin(int n_first, int n_last, int n_level = 0) const;
    int voicedFrames(int n_first, int n_last, int n_level = 0) const;
    // The level of the loudest frame of [n_first, n_last].
    int loudestOf(int n_first, int n_last) const;
    // Marks the call's events, the sounds that are events; once for the frames the call holds.
    void findEvents() const;
    // True when frame n is no part of what a caller says: near a tone or key press, or in an
    // event.
    bool isEvent(int n) const;
    // True when frame n is a tone or key press or within a few frames of one: a tone's ramps
    // and the windows that hold part of it.
    bool nearTone(int n) const;
    // Of an utterance: the level of its loudest frame, the line's level between its words,
    // whether tones before it belong to the pause (not when a tone goes on under it), whether
    // the line is other voices, and the level up to which those voices alone reach.
    struct Levels {
        int n_loudest = 0;
        int n_line = 0;
        bool b_tones = true;
        bool b_voices = false;
        int n_voices_peak = 0;
    };
    // True when frame n, before the utterance, is faint (or a tone that belongs to the pause),
    // and when it may be part of a pause: faint, or quieter than the line.
    bool isFaint(int n, const Levels& l) const;
    bool isPause(int n, const Levels& l) const;
    // The first frame of an utterance whose first sound is frame n_sound after a pause, whose
    // last tone or click ends before n_clear: a lead of what sounds as the line does.
    int leadFrom(int n_sound, int n_clear, const Levels& l) const;
    // True when the last frames up to n_last are a new sound after a quiet: the detector ended
    // a stretch as something began.
    bool endsInSound(int n_last) const;
    // What the detector says after a step: its code (CVorel::getEPD), its status bits, whether
    // it is in a stretch of sound and the stretch's frames, counted from n_origin + 1.
    struct Verdict {
        int n_epd = 0, n_status = 0, n_start = 0, n_end = 0;
        bool b_in = false;
    };
    Verdict detect(const unsigned char* p_frames, int n_frames_bytes);
    // Frames at the call's end since its last sound (no tone).
    int quietAtEnd() const;
    // Starts the detector afresh at the call's frame n_frame, on the frames since, forgetting
    // the stretch it was in.
    Verdict restartFrom(const unsigned char* p_audio, int n_frame);
    // Forgets the detector's stretch, which held no speech; the utterance's start stays once it
    // has begun.
    void dropStretch();

    CVorel* p_child;
    int n_tag;
    // The end-point detector is given whole frames only, so that each of its steps analyses
    // audio: a datagram that completes no frame (a short or empty one) says nothing about the
    // end of speech.
    int n_frame_bytes;
    // Bytes of the audio the detector has seen, always whole frames of the recording's samples,
    // also after a datagram of odd length.
    int n_detected_bytes = 0;
    // The detector found a stretch of sound that may be the utterance; b_settled once it ended
    // and was found to be no line tone.
    bool b_speech = false;
    bool b_settled = false;
    // Steps taken so far.
    int n_datagrams = 0;
    // Bytes of the call's audio before its latest step.
    int n_bytes_before = 0;
    // Of every frame the detector was given: its mean absolute sample and its ToneKind (TONE_NONE
    // unless it is one of a run of tone frames).
    std::vector<int> v_level;
    std::vector<unsigned char> v_tone;
    // Frames in a row, up to the latest, that the tone detector took for a tone.
    int n_tone_run = 0;
    // Of every frame: whether the analysis window that ends with it sounds voiced.
    std::vector<unsigned char> v_voiced;
    // Of every frame: whether that window is pure, one or two sinusoids.
    std::vector<unsigned char> v_pure;
    // Of every frame, once the utterance has ended: whether it is part of an event, as
    // findEvents found them for the first n_events_of frames.
    mutable std::vector<unsigned char> v_event;
    mutable int n_events_of = -1;
    // Room to sort the levels of an utterance in.
    mutable std::vector<int> v_sorted;
    ToneDet* p_tones;
    // Frames of quiet after the speech that end an utterance, as the detector counts them.
    int n_trail_frames;
    // Frames of the call before the detector's first since its latest reset.
    int n_origin = 0;
    // Frames of the call: the first of the utterance so far, and the first and last of the
    // detector's current stretch; -1 for none.
    int n_utterance_first = -1;
    // The utterance has begun: a stretch of it, which the detector ended too soon, was heard.
    bool b_begun = false;
    int n_stretch_first = -1;
    int n_stretch_last = -1;
    enum class Limit { kNone, kAudio, kDatagrams };
    Limit limit = Limit::kNone;
};
