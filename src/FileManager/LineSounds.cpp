// The line's sounds told apart from the caller's words: a few features of each sound, one
// classifier over them.
#include "LineSounds.h"

#include <cmath>

using namespace endpoint;

SoundKind classifySound(const SoundFeatures& f)
{
    // A beep is as periodic as a vowel, and a thud's low sine may be; a voice is no tone, however
    // much of a key press is in it.
    if (f.b_beep)
        return SoundKind::kTone;
    if (f.f_low >= kLowShare && f.f_peak_over >= kThudOverDb)
        return SoundKind::kEvent;
    if (f.n_voiced >= kSoundVoicedFrames)
        return SoundKind::kWord;
    if (f.f_tone_share >= kToneShare)
        return SoundKind::kTone;
    // A breath swells but is never voiced; a consonant stands within a syllable of its vowel,
    // before it or after it.
    if (f.n_to_voice <= kConsonantFrames)
        return SoundKind::kWord;
    if (f.n_rise >= kSwellFrames && f.f_under_voice <= kSmearedVowelDb &&
        (f.b_voiced_call || (!f.b_silent_line && f.f_peak_over >= kSmearedOverDb)))
        return SoundKind::kWord;
    return SoundKind::kEvent;
}

CallVoice loudestVoice(const LineFrames& frames)
{
    float f_voice = kUnderEveryFrameDb, f_any = kUnderEveryFrameDb;
    int n_voiced = 0;
    for (int n = 0; n < frames.size(); ++n) {
        if (frames[n].b_zero)
            continue;
        f_any = std::max(f_any, frames[n].f_db);
        if (frames.voicedOver(n)) {
            f_voice = std::max(f_voice, frames[n].f_db);
            ++n_voiced;
        }
    }
    return {f_voice > kUnderEveryFrameDb ? f_voice : f_any, n_voiced >= kCallVoicedFrames};
}

SoundFeatures featuresOf(const LineFrames& frames, const LineSound& s, CallVoice g_voice)
{
    SoundFeatures f;
    const int n_frames = frames.size();
    f.n_frames = s.n_last - s.n_first + 1;
    int n_peak = s.n_first, n_tones = 0;
    double f_low = 0;
    for (int n = s.n_first; n <= s.n_last; ++n) {
        if (frames[n].f_db > frames[n_peak].f_db)
            n_peak = n;
        n_tones += frames.nearTone(n) ? 1 : 0;
        f_low += frames[n].f_low;
    }
    const float f_peak = frames[n_peak].f_db;
    f.f_peak_over = f_peak - frames.floorAt(n_peak);
    f.f_under_voice = g_voice.f_db - f_peak;
    f.b_voiced_call = g_voice.b_voiced;
    f.b_silent_line = frames.silentAt(n_peak);
    f.n_rise = n_peak - s.n_first;
    f.f_low = static_cast<float>(f_low / f.n_frames);
    f.f_tone_share = static_cast<float>(n_tones) / f.n_frames;
    // Voiced windows that hold part of it, each near a frame within 20 dB of its loudest, over a
    // frame that stands over the line: a faint vowel under a noisy line's noise is periodic too.
    for (int n = std::max(0, s.n_first - kHalfWindowFrames); n <= std::min(n_frames - 1, s.n_last + kHalfWindowFrames); ++n) {
        if (!frames[n].b_voiced || frames.nearTone(n) ||
            frames[n].f_db - frames.floorAt(n) < kFaintVoiceDb)
            continue;
        float f_near = kUnderEveryFrameDb;
        for (int k = std::max(0, n - kHalfWindowFrames); k <= std::min(n_frames - 1, n + kHalfWindowFrames); ++k)
            f_near = std::max(f_near, frames[k].f_db);
        f.n_voiced += f_near >= f_peak - kVoiceUnderPeakDb ? 1 : 0;
    }
    // The nearest voice, after it or before it: kVoiceRunFrames voiced frames in a row, counted
    // from the sound's edge on that side.
    auto toVoice = [&](int n_edge, int n_step) {
        for (int k = 1, n_run = 0; k <= kVoiceReachFrames; ++k) {
            const int n = n_edge + k * n_step;
            if (n < 0 || n >= n_frames)
                break;
            n_run = frames.voicedOver(n) ? n_run + 1 : 0;
            if (n_run == kVoiceRunFrames)
                return k - kVoiceRunFrames + 1;
        }
        return INT_MAX;
    };
    f.n_to_voice = std::min(toVoice(s.n_last, 1), toVoice(s.n_first, -1));
    // A beep: its frames but the first and last steady and nearly all pure.
    if (f.n_frames >= kBeepFrames) {
        float f_low_db = -kUnderEveryFrameDb, f_high_db = kUnderEveryFrameDb;
        int n_pure = 0;
        for (int n = s.n_first + 1; n < s.n_last; ++n) {
            f_low_db = std::min(f_low_db, frames[n].f_db);
            f_high_db = std::max(f_high_db, frames[n].f_db);
            n_pure += frames[n].b_pure ? 1 : 0;
        }
        f.b_beep = f_high_db - f_low_db <= kBeepSteadyDb && n_pure >= kBeepPureShare * (f.n_frames - 2);
    }
    return f;
}

namespace {

// Whether the voice rings on after its last sound as a room's echo does (kRingFrames).
bool ringsOn(const LineFrames& frames, const LineSound& voice)
{
    const int n_last = std::min(voice.n_last, frames.size() - 1);
    int n_sound = n_last;
    while (n_sound >= voice.n_first && frames[n_sound].f_db - frames.floorAt(n_sound) < kSoundDb)
        --n_sound;
    if (n_sound < voice.n_first)
        return false;
    int n_tail = 0;
    for (int n = n_sound + 1; n < frames.size() && n_tail < kRingFrames; ++n, ++n_tail)
        if (frames[n].f_db - frames.floorAt(n) < kFaintVoiceDb)
            break;
    return n_tail >= kRingFrames;
}

}  // namespace

bool faintShortVoice(const LineFrames& frames, const LineSound& voice)
{
    if (voice.n_last - voice.n_first + 1 > kBeforeCallerFrames)
        return false;
    // How far it stands over the line is how far its voiced frames do: a click or a knock just
    // before it, taken in with it as a first consonant is, may stand further over the line than
    // the faint voice does. The line is the one it came on, not a quieter one before it rose.
    float f_over = kUnderEveryFrameDb;
    for (int n = voice.n_first; n <= std::min(voice.n_last, frames.size() - 1); ++n)
        if (frames.voicedOver(n))
            f_over = std::max(f_over, frames[n].f_db - frames.lineAt(n));
    return f_over < kBeforeCallerOverLineDb || (f_over < kRingingOverLineDb && ringsOn(frames, voice));
}

namespace {

// Whether the sound s came on with the line after digital zeros (judged on a silent line's floor,
// the line's level not yet known) and the next sound, on the line, starts within the reach of a
// consonant's voice after it. Over the line's hiss it would have been the line, or that word's
// faint first consonant (an affricate's burst), which the word's lead holds; the line coming on
// further before the word is a sound of the line, and the recognition starts after it.
bool comesOnWithTheLine(const LineFrames& frames, const LineSound& s, int n_next)
{
    return n_next < frames.size() && n_next - s.n_last <= kVoiceReachFrames && frames.silentAt(s.n_first) &&
           !frames.silentAt(n_next);
}

// The level of the loudest frame of the sound s.
float loudestOf(const LineFrames& frames, const LineSound& s)
{
    float f_db = kUnderEveryFrameDb;
    for (int n = s.n_first; n <= s.n_last; ++n)
        f_db = std::max(f_db, frames[n].f_db);
    return f_db;
}

// How near before the next word a voice standing f_under_db under the call's loudest voice may
// end and still be another's: a voice far under the caller, which no caller's own first words
// stand at so far before the rest, nearer than one only a little under them.
int beforeCallerGap(float f_under_db)
{
    return f_under_db >= kFarUnderCallerDb ? kFarBeforeCallerGapFrames : kBeforeCallerGapFrames;
}

// The words the call starts with that are voices before the caller's: each a short faint voice,
// its words no further apart than it may end before the next word, that ended further than that
// before it (beforeCallerGap) and stands kBeforeCallerUnderDb or more under the call's loudest
// voice, which came later.
void setAsideVoicesBefore(const LineFrames& frames, CallVoice g_voice, std::vector<HeardSound>* p_sounds)
{
    std::vector<HeardSound>& v = *p_sounds;
    auto nextWord = [&](size_t i) {
        while (i < v.size() && v[i].e_kind != SoundKind::kWord)
            ++i;
        return i;
    };
    for (size_t i = nextWord(0); i < v.size();) {
        size_t n_last = i, k = nextWord(i + 1);
        auto voice = [&] { return LineSound{v[i].g_at.n_first, v[n_last].g_at.n_last}; };
        while (k < v.size() && v[k].g_at.n_first - v[n_last].g_at.n_last <= beforeCallerGap(g_voice.f_db - loudestOf(frames, voice()))) {
            n_last = k;
            k = nextWord(k + 1);
        }
        if (k == v.size())
            return;
        if (!faintShortVoice(frames, voice()) || g_voice.f_db - loudestOf(frames, voice()) < kBeforeCallerUnderDb)
            return;
        for (size_t j = i; j <= n_last; ++j)
            if (v[j].e_kind == SoundKind::kWord)
                v[j].e_kind = SoundKind::kEvent;
        i = k;
    }
}

// On a line of other voices, their loudest moments that stand over the raised level f_raised:
// words too short for a caller's (kVoicesPeakFrames), reaching less than kVoicesPeakOverDb over it
// and standing kVoicesPeakUnderDb or more under the call's loudest voice, apart from every other
// word by more than the line a pause keeps next to a word (kKeptLineFrames). A caller's quiet word
// stands over the voices with its whole body or further, and one close to the caller's other
// words, as a word's fading voice or a quiet last syllable is, stays.
void setAsideVoicesApart(const LineFrames& frames, CallVoice g_voice, float f_raised, std::vector<HeardSound>* p_sounds)
{
    std::vector<HeardSound>& v = *p_sounds;
    auto peak = [&](const HeardSound& h) {
        const float f_db = loudestOf(frames, h.g_at);
        return h.e_kind == SoundKind::kWord && h.g_at.n_last - h.g_at.n_first + 1 < kVoicesPeakFrames &&
               f_db - f_raised < kVoicesPeakOverDb && g_voice.f_db - f_db >= kVoicesPeakUnderDb;
    };
    // Setting a peak aside leaves the other words, which it is measured against, as they are.
    for (HeardSound& h : v) {
        if (!peak(h))
            continue;
        bool b_apart = true;
        for (const HeardSound& w : v)
            if (w.e_kind == SoundKind::kWord && !peak(w) &&
                std::max(w.g_at.n_first - h.g_at.n_last, h.g_at.n_first - w.g_at.n_last) <= kKeptLineFrames)
                b_apart = false;
        if (b_apart)
            h.e_kind = SoundKind::kEvent;
    }
}

}  // namespace

float findSounds(const LineFrames& frames, int n_quiet_frames, int n_after_words, std::vector<HeardSound>* p_sounds)
{
    const int n_frames = frames.size();
    p_sounds->clear();
    float f_raised = kNotRaisedDb;
    if (n_frames == 0)
        return f_raised;
    const CallVoice g_voice = loudestVoice(frames);
    // Other voices under the whole call: most of the line at its floor, a pause's worth of it at
    // least, is voiced (a line's near-silence says nothing), or the call's last frames after the
    // caller's last word hold a voice of their own (one talker, a television, whose pauses leave
    // the line between its words unvoiced).
    int n_line = 0, n_voiced = 0;
    for (int n = 0; n < n_frames; ++n)
        if (frames.kindOf(n) == FrameKind::kLine && frames[n].f_db > kNearSilenceDb + kLineDb) {
            ++n_line;
            n_voiced += frames[n].b_voiced ? 1 : 0;
        }
    float f_voices = kUnderEveryFrameDb;
    for (int n = std::max(0, n_frames - n_quiet_frames); n < n_frames; ++n)
        if (!frames.nearTone(n))
            f_voices = std::max(f_voices, frames[n].f_db);
    auto voicedInQuietFrom = [&](int n_from) {
        int n_in_quiet = 0;
        for (int n = std::max(n_from, n_frames - n_quiet_frames); n < n_frames; ++n)
            n_in_quiet +=
                !frames.nearTone(n) && frames[n].b_voiced && frames[n].f_db - frames.floorAt(n) >= kFaintVoiceDb;
        return n_in_quiet;
    };
    // A sound of the line that came on with the line just before a word is none: the word's lead
    // holds it.
    auto find = [&](float f_level) {
        p_sounds->clear();
        forEachSound(frames, 0, n_frames - 1, f_level, [&](const LineSound& s, int n_next) {
            const SoundKind e_kind = classifySound(featuresOf(frames, s, g_voice));
            if (e_kind != SoundKind::kEvent || !comesOnWithTheLine(frames, s, n_next))
                p_sounds->push_back({s, e_kind});
        });
    };
    const bool b_over = g_voice.f_db - f_voices >= kCallerOverVoicesDb;
    bool b_voices = (n_line >= kPauseFrames && n_voiced > kVoicedLineShare * n_line) ||
                    voicedInQuietFrom(n_frames - n_after_words) >= kVoicesInQuietFrames;
    // The words as the frames went end with any voice that was a word by its voice, another's
    // too: in hindsight the caller's words are those that stand near the caller's loudest voice,
    // and a voice in the quiet after the last of them is another's going on under the call, where
    // a voice came before the first of them too (a caller's quieter last words, or a laugh, come
    // after the words alone).
    bool b_found_unraised = false;
    if (!b_voices && b_over) {
        find(kNotRaisedDb);
        b_found_unraised = true;
        int n_callers_last = -1;
        bool b_voice_before = false;
        for (const HeardSound& h : *p_sounds) {
            const bool b_callers = h.e_kind == SoundKind::kWord &&
                                   (g_voice.f_db - loudestOf(frames, h.g_at) < kCallersWordUnderDb ||
                                    (n_callers_last >= 0 && h.g_at.n_first - n_callers_last <= kFadingVoiceFrames));
            for (int n = h.g_at.n_first; n <= h.g_at.n_last && n_callers_last < 0 && !b_callers; ++n)
                b_voice_before = b_voice_before || frames.voicedOver(n);
            n_callers_last = b_callers ? h.g_at.n_last : n_callers_last;
        }
        b_voices = b_voice_before && n_callers_last >= 0 &&
                   voicedInQuietFrom(n_callers_last + kFadingVoiceFrames + 1) >= kVoicesInQuietFrames;
    }
    if (b_voices && b_over)
        f_raised = f_voices + kVoicesOverDb;
    // The sounds found in hindsight stand where the level was not raised after all.
    if (!b_found_unraised || f_raised > kNotRaisedDb)
        find(f_raised);
    setAsideVoicesBefore(frames, g_voice, p_sounds);
    if (f_raised > kNotRaisedDb)
        setAsideVoicesApart(frames, g_voice, f_raised, p_sounds);
    return f_raised;
}
