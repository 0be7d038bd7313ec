// The sounds of a call and what each is: a caller's word, or one of the line's sounds apart from
// the words (a click, a key press, a beep, a burst, a breath, a cough, a thud), told apart by one
// classifier over a few features of the sound.
#pragma once

#include "EndPointTable.h"
#include "LineFrames.h"

#include <algorithm>
#include <climits>
#include <vector>

enum class SoundKind : unsigned char {
    kWord,       // a voice's: recognised
    kEvent,      // a click, a knock, a burst, a breath, a cough, a thud: left out
    kTone,       // a line tone, a key press, a beep: left out
};

// What the classifier decides on.
struct SoundFeatures {
    int n_frames = 0;            // how long it lasts
    float f_peak_over = 0;       // its loudest frame over the floor, dB
    float f_under_voice = 0;     // that frame under the call's loudest voiced frame, dB
    bool b_voiced_call = true;   // the call holds a voice's worth of voiced frames; without it
                                 // f_under_voice may be against the sound itself
    bool b_silent_line = false;  // digital zeros are the line's quiet at its loudest frame
    int n_voiced = 0;            // its voiced frames within 20 dB of its loudest
    int n_rise = 0;              // frames from its first to its loudest
    float f_low = 0;             // the share of its frames' power under 300 Hz, frame by frame
    int n_to_voice = INT_MAX;    // frames between it and the nearest voice, after it or before it
    float f_tone_share = 0;      // the share of its frames that are tones or key presses
    bool b_beep = false;         // pure and steady
};

SoundKind classifySound(const SoundFeatures& f);

// A stretch [n_first, n_last] of a call's frames that is one sound.
struct LineSound {
    int n_first, n_last;
};

// The call's loudest voiced frame, or without one (a codec and noise may smear every vowel) its
// loudest frame, a tone's too: a faint swell in a call of key presses is no vowel. b_voiced: the
// call holds kCallVoicedFrames voiced frames, as a voice does; a swell of hiss may hold one or two.
struct CallVoice {
    float f_db;
    bool b_voiced;
};
CallVoice loudestVoice(const LineFrames& frames);
// The features of the sound [n_first, n_last] of the frames, against the call's loudest voice.
SoundFeatures featuresOf(const LineFrames& frames, const LineSound& s, CallVoice g_voice);

// Whether the voice [n_first, n_last] of the frames, the call's first, is short and faint enough
// over the line to be another voice before the caller's (an echo of the prompt, a word from the room);
// one that rings on as a room's echo may stand further over it.
bool faintShortVoice(const LineFrames& frames, const LineSound& voice);

// A sound of a call and what it is.
struct HeardSound {
    LineSound g_at;
    SoundKind e_kind;
};

// The call's sounds in *p_sounds and what each is, judged against the caller's loudest voice in
// the whole call: a short faint voice before the caller's first word, far under the caller and
// well before it, is no word of the caller's but another voice, left out as a sound of the line.
// A sound of the line that came on with the line after digital zeros, the next sound on the line
// within a consonant's reach of it, is none: a word's first consonant, which its lead holds.
// On a line of other voices sound is only what stands over the loudest they reach alone in the
// call's last n_quiet_frames (the quiet its utterance ends on): returns that level, or kNotRaisedDb.
// The call's last n_after_words frames come after the last word as the frames went and its fading
// voice: a voice among them within the last n_quiet_frames is another's, going on under the call,
// and so is one after the last word that stands near the caller's loudest voice. On such a line
// what of the voices still stands over that level apart from the caller's words, short, little
// over it and well under the caller, is left out as a sound of the line.
float findSounds(const LineFrames& frames, int n_quiet_frames, int n_after_words, std::vector<HeardSound>* p_sounds);

// Calls take(sound, n_next) for each sound of frames [n_first, n_last] (frames that are sound,
// louder than f_raised, joined across a word's dips), n_next the first frame of the next one or
// INT_MAX.
template <typename Take>
void forEachSound(const LineFrames& frames, int n_first, int n_last, float f_raised, Take take)
{
    // A sound's frames are of one class: a tone's or key press's, a thud's (its power under 300 Hz,
    // unvoiced: a nasal's low hum is voiced), or the rest. A key press or a thud just before a
    // word, or ringing on into it, is a sound of its own. (A closure's voice bar may hold a frame
    // or two as low: a class lasts a few frames.)
    n_last = std::min(n_last, frames.size() - 1);
    enum Class { kOther, kTone, kThud };
    // A thud's frames are unvoiced, their power under 300 Hz, however far its ring has faded: a
    // knock stands far over the floor for a frame or two only, where its ring may be periodic (the
    // sound's loudest tells a thud). The frame it starts in, whose power the low-pass has yet to
    // see there, is the thud's too.
    auto thudAt = [&](int n) {
        return n < frames.size() && frames[n].f_low >= endpoint::kLowShare && !frames.voicedOver(n);
    };
    auto classOf = [&](int n, Class current) {
        if (frames.nearTone(n))
            return kTone;
        if ((current == kThud && frames[n].f_low >= endpoint::kLowShare) || thudAt(n) ||
            (thudAt(n + 1) && !frames.voicedOver(n)))
            return kThud;
        return kOther;
    };
    auto changes = [&](int k, Class current) {
        for (int j = k; j < k + endpoint::kClassRunFrames; ++j)
            if (j > n_last || classOf(j, current) == current)
                return false;
        return true;
    };
    auto soundFrom = [&](int n) {
        while (n <= n_last && !frames.soundAt(n, f_raised))
            ++n;
        return n;
    };
    for (int n_from = soundFrom(std::max(n_first, 0)); n_from <= n_last;) {
        int n_to = n_from;
        const Class current = classOf(n_from, kOther);
        for (int k = n_from + 1; k <= n_last && k - n_to <= endpoint::kDipFrames + 1; ++k) {
            if (!frames.soundAt(k, f_raised))
                continue;
            if (changes(k, current))
                break;
            n_to = k;
        }
        const int n_next = soundFrom(n_to + 1);
        take(LineSound{n_from, n_to}, n_next > n_last ? INT_MAX : n_next);
        n_from = n_next;
    }
}
