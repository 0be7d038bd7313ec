// The end of a call's utterance, decided datagram by datagram: the server's call and the offline
// scorer feed the audio received so far through the same steps.
#pragma once

#include "LineFrames.h"
#include "LineSounds.h"

#include <string>
#include <vector>

class CVorel;

// A stretch [n_from, n_to) of a call's audio, in bytes.
struct AudioSpan {
    int n_from, n_to;
};

// Moves the spans of the audio to its start, one after the other: the audio recognised. Returns
// its length in bytes.
int gatherSpans(unsigned char* p_audio, const std::vector<AudioSpan>& spans);

class UtteranceEnd {
public:
    // A full datagram (20 ms): a longer one reaches the end point in steps of this many bytes,
    // each taken as a datagram, so that it ends where the same audio in full ones would.
    static const int kStepBytes = 640;
    // Full datagrams of audio a call takes before it is recognised whatever its frames say:
    // the datagram after them ends the utterance.
    static const int kForcedTriggerPass = 300;
    static const int kForcedTriggerBytes = kForcedTriggerPass * kStepBytes;
    // However short its datagrams, a call ends after this many: eight times the full ones, as
    // many as a gateway sending 5 ms of audio a datagram needs for the same audio.
    static const int kForcedTriggerDatagrams = kForcedTriggerPass * 8;
    // 16-bit samples at 8 kHz.
    static const int kBytesPerSecond = 16000;

    // The end of a call on the recogniser p_child's end-point settings (its frames and trailing
    // silence); n_tag names the call in the debug log.
    UtteranceEnd(CVorel* p_child, int n_tag);
    UtteranceEnd(const UtteranceEnd&) = delete;
    UtteranceEnd& operator=(const UtteranceEnd&) = delete;
    // After a datagram was added to the call's audio (p_audio, n_bytes in all, the datagram last):
    // true when the utterance ends with it.
    bool afterDatagram(const unsigned char* p_audio, int n_bytes);
    // True when the utterance ended because the call took its last datagram.
    bool forced() const { return limit != Limit::kNone; }
    // The limit that ended the utterance, as a log line names it ("the 12 s limit"); empty
    // when the trailing silence ended it or it has not ended.
    std::string limitReached() const;
    // Whether the call may hold speech, which a call without is not recognised for: a sound of
    // it is a word's. Silence, a steady line (also let
    // through again after a gateway's zeros), tones (one the call ends in as it starts too), key
    // presses, clicks, bursts and a call too short for a word hold none.
    bool heardSpeech() const;
    // Where the utterance starts in the call's audio, in bytes: a lead of the line before its
    // first word, after any pause, tone, key press or sound of the line before it (reaching into
    // digital zeros that cut into the line only for the line's quiet to be laid over them); 0
    // when the call holds no word or less than a pause before it.
    int speechStart() const;
    // The audio to recognise of the call's n_bytes: from the utterance's start to the end,
    // without the tones, key presses and sounds of the line that stand apart from the words
    // within it or after them; none when the call holds no speech.
    std::vector<AudioSpan> speechSpans(int n_bytes) const;
    // The utterance's longest stretch of the line's own quiet (no more than digital zeros need), to
    // fill zeros inside the speech with; empty when the line has none (a digital line silent
    // between the words, a line that passes only the caller's speech).
    AudioSpan lineQuiet() const;

private:
    // Where a first word's soft onset, standing over the line by less than a faint frame, starts
    // before n_start (no earlier than n_earliest, nor before digital silence or a tone): where the
    // frames' level (LineFrame::f_db, or f_hiss_db in the band of a fricative's hiss) stands
    // f_over_db over the line's there, by f_excess_db summed over them.
    int softOnset(float LineFrame::*level, float f_over_db, float f_excess_db, int n_start, int n_earliest) const;
    // The states of the utterance, frame by frame, and what moves it from one to the next.
    enum class State : unsigned char { kPause, kOnset, kSpeech, kHangover, kEnd };
    enum class Input : unsigned char { kQuiet, kSound, kWord, kNoWord, kTrail };
    static State next(State from, Input in);
    // One step of at most kStepBytes, the audio then n_bytes long: true when the utterance
    // ends with it.
    bool afterStep(const unsigned char* p_audio, int n_bytes);
    // Moves the state over the frames whose voicing is known.
    void followFrames();
    void followFrame(int n);
    // Frames at the call's end since the caller's last sound: a tone, a key press or a sound
    // found to be no word (a breath, the line's swell) is none to count the trailing silence from.
    int quietAtEnd() const;
    // True when the trailing silence after the last word has passed, and after any sound the
    // hangover held it for.
    bool trailed() const;
    // The one step of hindsight, once for the frames the call holds: the call's sounds, each
    // judged against the caller's loudest voice in the whole call, and the level a line of other
    // voices raises sound to. Every frame keeps the kind it was judged to be as it was followed.
    void judgeAgainstCaller() const;
    // The first frame of the call's first word, or -1.
    int firstWord() const;

    int n_tag;
    // Frames are taken whole, so that each is analysed once: a datagram that completes no frame
    // (a short or empty one) says nothing about the end of speech.
    int n_frame_bytes;
    // Bytes of the audio taken into frames, always whole frames of the recording's samples, also
    // after a datagram of odd length.
    int n_framed_bytes = 0;
    // Frames of quiet after the last word that end an utterance, as the end-point settings name them.
    int n_trail_frames;
    LineFrames g_frames;
    // Steps taken so far, and bytes of the call's audio before the latest.
    int n_datagrams = 0;
    int n_bytes_before = 0;

    // The state after the frames followed so far (n_followed of them), the sound in progress
    // [n_open_first, n_open_last] (-1: none), its voiced frames and whether it was heard to be a
    // word already.
    State e_state = State::kPause;
    int n_followed = 0;
    int n_open_first = -1, n_open_last = -1, n_open_voiced = 0;
    bool b_open_word = false;
    // The state and whether a voice was heard before the sound in progress began, which music on
    // hold, once known, returns to.
    State e_before_open = State::kPause;
    bool b_voice_before_open = false;
    // The first and the last frame of the sounds that were words, and the last of a sound in the
    // hangover.
    int n_first_word = -1;
    int n_last_word = -1;
    int n_held = -1;
    // The frames heard a word by its voice.
    bool b_voice_heard = false;

    enum class Limit { kNone, kAudio, kDatagrams };
    Limit limit = Limit::kNone;

    // The call's sounds as judgeAgainstCaller found them for n_sounds_of frames, and the level
    // sound must exceed on a line of other voices.
    mutable std::vector<HeardSound> v_sounds;
    mutable int n_sounds_of = -1;
    mutable float f_raised = endpoint::kNotRaisedDb;

};
