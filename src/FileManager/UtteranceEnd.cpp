// The end of a call's utterance, decided datagram by datagram: the server's call and the offline
// scorer feed the audio received so far through the same steps.
#include "UtteranceEnd.h"

#include "CVorel.h"
#include "Jov.h"
#include "frontend_api.h"
#include "tonedet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// A frame's level: its mean absolute sample; a call whose loudest frame is below this many
// times its quietest (each with the floor added, below which a level says nothing) holds no
// sound to recognise, and one of fewer frames no word.
static const int kLevelFloor = 32;
static const int kSoundRatio = 4;
static const int kWordFrames = 10;
// A stretch of sound is line tones alone when this share of its loud frames (those within 20
// dB of its loudest) are tones or key presses or border on them.
static const double kToneShare = 0.9;
static const int kLoudRatio = 10;
// A frame is taken for a tone when the analysis windows (64 ms, six frames, the frame last)
// that end with it and eight frames before it hold the same; the frames before the first
// such frame hold the tone's start, and those within two after the last its end.
static const int kToneBefore = 16;
static const int kToneAfter = 2;
// A tone or key press holds at least this many such frames in a row: a flat voice's vowel, as
// pure as a beep, may hold one or two.
static const int kToneRun = 3;
// Before the caller's first sound, a frame 20 dB below the utterance's loudest is faint; a pause
// is half a second or more of faint frames and frames 6 dB below the line's level between the
// words (a line's noise, a tone under the speech, belong to the utterance), with at most this
// many loud frames of a click at a time (none of them voiced: a quiet word's syllables may stand
// as short; and 6 dB above the line: on a noisy line its own swells and a faint first consonant
// are no click).
static const int kFaintRatio = 10;
static const int kQuietRatio = 2;
static const int kPauseFrames = 50;
static const int kClickFrames = 4;
// Other voices that go on under the whole call (babble, a television) are the line, not a
// quieter first word: where more than half the frames at the line's level between the words are
// voiced (on a line up to 40 dB below the loudest: babble 15 dB under a caller has a tenth of its
// frames that low), voiced frames up to 12 dB above that level before the caller's first sound
// are part of a pause, and so is any frame no louder than the voices' peaks 2 dB over, as the
// second of quiet the utterance ended on holds them (the voices alone), where the caller stands
// 11 dB or more above those peaks (nearer, the caller's quieter words are as loud). A quieter first
// group is the caller's where the line falls back to its quiet.
static const int kVoicesRatio = 4;
static const double kVoicesShare = 0.5;
static const int kVoicesLine = 100;
static const double kVoicesPeakOver = 1.25;
static const double kVoicesPeakUnder = 3.5;
// After a pause the utterance keeps a lead of what sounds as the line does between its words, as
// the calls of training start: a fifth of a second of a line 30 dB below the loudest, its
// near-silence or the pause's zeros (with a tenth of a second, a slow or soft first consonant
// came out as another: the running mean of the features had too little of the line), and up to
// 0.4 s of a line's noise (within 6 dB of its level, with the floor added).
static const int kLeadFrames = 20;
static const int kNoiseLeadFrames = 40;
static const int kSilentLine = 32;
// A word's first consonant may stand apart from its vowel by a dip of up to 80 ms.
static const int kDipFrames = 8;
// The detector ended a stretch inside a new sound when its last frames stand 12 dB above the
// quietest of the half second before them.
static const int kTailFrames = 3;
// A window (64 ms, the frame last) is voiced when the band's autocorrelation at a pitch lag is
// this high, as a vowel's is and no noise's or click's (a tone's is too, which the tone detector
// tells apart where it can: a flat voice's vowel may be as pure as a beep), and its frame is
// louder than a line's near-silence, whose few levels say nothing.
static const float kVoicedPeriodicity = 0.45f;
static const int kVoicedLevel = 10;
// A window with this share of its power in one or two sinusoids is pure; a sound of 80 ms or
// more whose windows are nearly all pure and whose level holds within this ratio (1 dB) is a
// beep, too short for the tone detector, and no flat voice's vowel, which swells and fades.
static const float kPureShare = 0.95f;
static const double kBeepRatio = 1.12;
static const int kBeepFrames = 8;
// The frames of the windows that hold a frame: what a window found is the frame's and its
// successors'.
static const int kWindowFrames = 6;
// An event is a sound (a stretch 12 dB above the call's quiet, which a tenth of its frames are
// no louder than, that stands apart from other sound by more than a word's dips) that holds no
// voice and lasts at most 0.6 s: a click, a knock, a cough's burst, a beep, a key press.
static const int kEventFrames = 60;
// A voice's sound swells: its loudest frame comes this many frames or more after its first, and
// its first two stand at least 6 dB under it, where a click or a burst of noise is loudest as it
// starts and decays and a key press is as loud from its second frame on (a vowel on a GSM line
// under noise may keep no periodicity to tell it by).
static const int kSwellFrames = 3;
static const int kSwellRatio = 2;
// An event that is no tone stands at least this many frames before the next sound: a word's
// first consonant comes closer to its vowel.
static const int kApartFrames = 15;
// An event within the utterance or after it is left out of what is recognised with this many
// frames of its edges, and so is the line around it beyond a tenth and a half of a second on
// either side, as much as a pause between words holds.
static const int kEventMargin = 2;
static const int kKeptLine = 15;
// Sound that stands before a pause of less than a second (a quieter first word, a first group
// said apart) belongs to the utterance when its last 0.3 s are voiced (its fading end may be
// too faint for a sound of its own).
static const int kGapFrames = 100;
static const int kGapLookFrames = 30;
static const int kVoicedFrames = 3;

UtteranceEnd::UtteranceEnd(CVorel* in_child, int in_tag)
    : p_child(in_child), n_tag(in_tag), n_frame_bytes(2 * std::max(1, in_child->getEPDFrameLength())),
      p_tones(createToneDet(n_frame_bytes == 160 ? 1 : 0)), n_trail_frames(std::max(1, in_child->getEPDTrailingSilence()))
{
    // Room for every frame a call takes, so that no datagram waits on memory.
    size_t n_frames = kForcedTriggerBytes / n_frame_bytes + 64;
    v_level.reserve(n_frames);
    v_tone.reserve(n_frames);
    v_voiced.reserve(n_frames);
    v_pure.reserve(n_frames);
    v_event.reserve(n_frames);
    v_sorted.reserve(n_frames);
    if (p_tones)
        resetToneDet(p_tones);
}

UtteranceEnd::~UtteranceEnd()
{
    freeToneDet(p_tones);
}

void UtteranceEnd::trackFrames(const unsigned char* p_frames, int n_frames_bytes)
{
    short frame[160];
    const int n_samples = n_frame_bytes / 2;
    for (int n_at = 0; n_at < n_frames_bytes; n_at += n_frame_bytes) {
        memcpy(frame, p_frames + n_at, std::min(n_frame_bytes, static_cast<int>(sizeof(frame))));
        long n_sum = 0;
        for (int i = 0; i < n_samples; ++i)
            n_sum += std::abs(static_cast<int>(frame[i]));
        v_level.push_back(static_cast<int>(n_sum / n_samples));
        int n_kind = p_tones && n_samples <= 160 ? doToneDet(p_tones, n_samples, frame) : TONE_NONE;
        n_tone_run = n_kind > 0 ? n_tone_run + 1 : 0;
        v_tone.push_back(TONE_NONE);
        if (n_tone_run >= kToneRun)
            std::fill(v_tone.end() - (n_tone_run == kToneRun ? kToneRun : 1), v_tone.end(), n_kind);
        const TonePeaks* p_peaks = n_kind >= 0 && p_tones ? lastToneDetPeaks(p_tones) : nullptr;
        v_voiced.push_back(p_peaks && p_peaks->periodicity >= kVoicedPeriodicity && v_level.back() >= kVoicedLevel);
        v_pure.push_back(p_peaks && p_peaks->share >= kPureShare);
    }
}

bool UtteranceEnd::nearTone(int n) const
{
    int n_frames = static_cast<int>(v_tone.size());
    for (int k = std::max(0, n - kToneAfter); k <= std::min(n_frames - 1, n + kToneBefore); ++k)
        if (v_tone[k] != TONE_NONE)
            return true;
    return false;
}

int UtteranceEnd::soundFrames(int n_first, int n_last, int* p_loud, int n_unjudged) const
{
    n_first = std::max(n_first, 0);
    n_last = std::min(n_last, static_cast<int>(v_level.size()) - 1);
    int n_loudest = 0;
    for (int n = n_first; n <= n_last; ++n)
        n_loudest = std::max(n_loudest, v_level[n]);
    int n_sound = 0;
    *p_loud = 0;
    for (int n = n_first; n <= n_last; ++n) {
        if (kLoudRatio * v_level[n] < n_loudest)
            continue;
        ++*p_loud;
        n_sound += nearTone(n) || n >= n_unjudged ? 0 : 1;
    }
    return n_sound;
}

bool UtteranceEnd::holdsOnlyTones(int n_first, int n_last, int n_unjudged) const
{
    // A voice is no tone, however much louder a key pressed after it is.
    int n_loud = 0, n_sound = soundFrames(n_first, n_last, &n_loud, n_unjudged);
    return n_loud > 0 && n_loud - n_sound >= kToneShare * n_loud &&
           !voicedWithin(n_first, std::min(n_last, n_unjudged - 1));
}

bool UtteranceEnd::voicedWithin(int n_first, int n_last, int n_level) const
{
    return voicedFrames(n_first, n_last, n_level) >= kVoicedFrames;
}

int UtteranceEnd::voicedFrames(int n_first, int n_last, int n_level) const
{
    int n_voiced = 0;
    n_last = std::min(n_last, static_cast<int>(v_voiced.size()) - 1);
    for (int n = std::max(n_first, 0); n <= n_last; ++n) {
        // A window that holds part of a tone is the tone's.
        if (!v_voiced[n] || nearTone(n) ||
            std::any_of(v_tone.begin() + std::max(0, n - kWindowFrames), v_tone.begin() + n,
                        [](unsigned char k) { return k != TONE_NONE; }))
            continue;
        int n_window = *std::max_element(v_level.begin() + std::max(0, n + 1 - kWindowFrames), v_level.begin() + n + 1);
        n_voiced += n_window >= n_level ? 1 : 0;
    }
    return n_voiced;
}

int UtteranceEnd::loudestOf(int n_first, int n_last) const
{
    n_first = std::max(n_first, 0);
    n_last = std::min(n_last, static_cast<int>(v_level.size()) - 1);
    return n_first > n_last ? 0 : *std::max_element(v_level.begin() + n_first, v_level.begin() + n_last + 1);
}

bool UtteranceEnd::isBeep(int n_first, int n_last) const
{
    // Its frames but the first and last, and the windows that end in them.
    if (n_last - n_first + 1 < kBeepFrames || n_last + kWindowFrames / 2 >= static_cast<int>(v_pure.size()))
        return false;
    int n_low = INT_MAX, n_high = 0, n_pure = 0;
    for (int n = n_first + 1; n < n_last; ++n) {
        n_low = std::min(n_low, v_level[n]);
        n_high = std::max(n_high, v_level[n]);
        n_pure += v_pure[n + kWindowFrames / 2] ? 1 : 0;
    }
    return n_high <= kBeepRatio * n_low && 4 * n_pure >= 3 * (n_last - n_first - 1);
}

bool UtteranceEnd::swells(int n_first, int n_last) const
{
    const int n_loudest = loudestOf(n_first, n_last);
    int n_peak = n_first;
    while (v_level[n_peak] < n_loudest)
        ++n_peak;
    // A swell of the line itself (a rumble) barely crosses the level of a sound: the frames on
    // either side stand within 6 dB of its loudest.
    const int n_frames = static_cast<int>(v_level.size());
    const int n_beside =
        std::max(n_first > 0 ? v_level[n_first - 1] : 0, n_last + 1 < n_frames ? v_level[n_last + 1] : 0);
    return (n_peak - n_first >= kSwellFrames &&
            kSwellRatio * std::max(v_level[n_first], v_level[n_first + 1]) <= n_loudest) ||
           kSwellRatio * n_beside >= n_loudest;
}

bool UtteranceEnd::isEventSound(int n_first, int n_last, int n_next) const
{
    bool b_beep = isBeep(n_first, n_last);
    // A voice that runs into the sound (a vowel's fading end on a GSM line, whose periodicity the
    // codec and the noise smear) makes it the voice's.
    const int n_voice_level = loudestOf(n_first, n_last) / kLoudRatio;
    if (n_last - n_first >= kEventFrames ||
        (!b_beep && (voicedWithin(n_first - kWindowFrames, n_last + kWindowFrames, n_voice_level) ||
                     swells(n_first, n_last))))
        return false;
    // A consonant's burst comes just before its vowel; a key press, a beep may come as close
    // (a flat voice's vowel may hold a few frames taken for a tone, not half of its word).
    // A slow word's consonant may stand further from its vowel when the vowel is too faint to be
    // a sound of its own (a noisy line, a quiet caller): its voice is near.
    int n_tones = 0;
    for (int n = n_first; n <= n_last; ++n)
        n_tones += v_tone[n] != TONE_NONE ? 1 : 0;
    bool b_apart = n_next - n_last > kApartFrames &&
                   !voicedWithin(n_last + kWindowFrames + 1, n_last + kApartFrames + kWindowFrames, kVoicedLevel);
    return b_apart || b_beep || 2 * n_tones >= n_last - n_first + 1;
}

int UtteranceEnd::quietLevel() const
{
    v_sorted.assign(v_level.begin(), v_level.end());
    std::nth_element(v_sorted.begin(), v_sorted.begin() + v_sorted.size() / 10, v_sorted.end());
    return v_sorted[v_sorted.size() / 10];
}

template <typename Take>
void UtteranceEnd::forEachSound(int n_first, int n_last, Take take) const
{
    const int n_quiet = quietLevel();
    auto raised = [&](int n) { return v_level[n] + kLevelFloor > kSoundRatio * (n_quiet + kLevelFloor); };
    n_last = std::min(n_last, static_cast<int>(v_level.size()) - 1);
    // The first frame of each sound, then of the next, then its last.
    auto soundFrom = [&](int n) {
        while (n <= n_last && !raised(n))
            ++n;
        return n;
    };
    auto soundTo = [&](int n) {
        int n_to = n;
        for (int k = n + 1; k <= n_last && k - n_to <= kDipFrames + 1; ++k)
            if (raised(k))
                n_to = k;
        return n_to;
    };
    for (int n_from = soundFrom(std::max(n_first, 0)); n_from <= n_last;) {
        int n_to = soundTo(n_from), n_next = soundFrom(n_to + 1);
        take(n_from, n_to, n_next > n_last ? INT_MAX : n_next);
        n_from = n_next;
    }
}

bool UtteranceEnd::holdsOnlyBursts(int n_first, int n_last) const
{
    bool b_any = false, b_all = true;
    forEachSound(n_first, n_last, [&](int n_from, int n_to, int n_next) {
        b_any = true;
        b_all = b_all && (isEventSound(n_from, n_to, n_next) || holdsOnlyTones(n_from, n_to));
    });
    return b_any && b_all;
}

void UtteranceEnd::findEvents() const
{
    int n_frames = static_cast<int>(v_level.size());
    if (n_events_of == n_frames)
        return;
    n_events_of = n_frames;
    v_event.assign(n_frames, 0);
    if (n_frames == 0)
        return;
    forEachSound(0, n_frames - 1, [&](int n_from, int n_to, int n_next) {
        // With its edges: a click's decay, a beep's ramps.
        if (isEventSound(n_from, n_to, n_next))
            std::fill(v_event.begin() + std::max(0, n_from - kEventMargin),
                      v_event.begin() + std::min(n_frames, n_to + 1 + kEventMargin), 1);
    });
}

bool UtteranceEnd::isEvent(int n) const
{
    return nearTone(n) || (n < static_cast<int>(v_event.size()) && v_event[n]);
}

bool UtteranceEnd::heardSpeech() const
{
    findEvents();
    // A stretch the call ended in holds speech when enough of it is no tone: the start of a
    // tone is taken for one only some frames into it, and the call's last frames, which could
    // be the start of a tone the call ended in, are not judged.
    int n_frames = static_cast<int>(v_level.size()), n_judged = n_frames - kToneBefore;
    int n_loud = 0;
    // A stretch of speech the detector ended too soon was heard already.
    if (b_begun)
        return true;
    if (b_speech)
        return b_settled || (!holdsOnlyTones(n_stretch_first, n_stretch_last, n_judged) &&
                             (soundFrames(n_stretch_first, n_stretch_last, &n_loud, n_judged) >= kWordFrames ||
                              voicedFrames(n_stretch_first, std::min(n_stretch_last, n_judged - 1)) >= kWordFrames));
    if (n_frames < kWordFrames)
        return false;
    int n_quietest = *std::min_element(v_level.begin(), v_level.end());
    int n_loudest = -1;
    for (int n = 0; n < n_judged; ++n)
        if (!isEvent(n))
            n_loudest = std::max(n_loudest, v_level[n]);
    return n_loudest + kLevelFloor >= kSoundRatio * (n_quietest + kLevelFloor);
}

bool UtteranceEnd::isFaint(int n, const Levels& l) const
{
    // An event is no caller's sound; a voiced frame is a quiet word's, however faint.
    if (n < static_cast<int>(v_event.size()) && v_event[n])
        return true;
    return (l.b_tones && nearTone(n)) || (kFaintRatio * v_level[n] <= l.n_loudest && !v_voiced[n]);
}

bool UtteranceEnd::isPause(int n, const Levels& l) const
{
    return isFaint(n, l) || kQuietRatio * v_level[n] <= l.n_line ||
           (l.b_voices && ((v_voiced[n] && v_level[n] <= kVoicesRatio * l.n_line) || v_level[n] <= l.n_voices_peak));
}

int UtteranceEnd::speechStart() const
{
    int n_frames = static_cast<int>(v_level.size());
    // A call that ended before the detector heard its quiet speech is searched from its start.
    const int n_first = std::max(n_utterance_first, 0);
    if (n_first >= n_frames || !heardSpeech())
        return 0;
    Levels l;
    // A tone still heard at the end goes on under the utterance: no pause of the caller's.
    l.b_tones = std::none_of(v_tone.end() - std::min(n_frames, kPauseFrames), v_tone.end(),
                             [](unsigned char k) { return k != TONE_NONE; });
    for (int n = n_first; n < n_frames; ++n)
        if (!isEvent(n))
            l.n_loudest = std::max(l.n_loudest, v_level[n]);
    // The line's own level during the utterance, from its first frame that is not faint,
    // between its words: silence on a clean line, its noise on a noisy one; a tenth of its
    // frames are no louder.
    int n_heard = n_first;
    while (n_heard < n_frames - 1 && isFaint(n_heard, l))
        ++n_heard;
    v_sorted.assign(v_level.begin() + n_heard, v_level.end());
    std::nth_element(v_sorted.begin(), v_sorted.begin() + v_sorted.size() / 10, v_sorted.end());
    l.n_line = v_sorted[v_sorted.size() / 10];
    // Other voices under the whole call: the line between the words is mostly voiced.
    int n_at_line = 0, n_voiced = 0;
    for (int n = n_heard; n < n_frames; ++n)
        if (v_level[n] <= kQuietRatio * l.n_line) {
            ++n_at_line;
            n_voiced += v_voiced[n] ? 1 : 0;
        }
    l.b_voices = kVoicesLine * l.n_line > l.n_loudest && n_voiced > kVoicesShare * n_at_line;
    const int n_voices_loudest = loudestOf(std::max(n_heard, n_frames - n_trail_frames), n_frames - 1);
    if (l.b_voices && kVoicesPeakUnder * n_voices_loudest <= l.n_loudest)
        l.n_voices_peak = static_cast<int>(kVoicesPeakOver * n_voices_loudest);
    // The utterance's first sound: the detector's stretch starts a margin before it.
    int n_sound = n_first;
    while (n_sound < n_frames && isPause(n_sound, l))
        ++n_sound;
    if (n_sound == n_frames)
        return 0;
    // Back from it: sound the detector missed (a quiet first word) belongs to the utterance up
    // to a pause; without one the whole call is the utterance.
    for (int n = n_sound - 1; n >= 0;) {
        int n_pause_from = n + 1;
        int n_clear = 0;  // the first frame after the last tone or click of the pause
        while (n_pause_from > 0) {
            int k = n_pause_from - 1, n_loud = 0;
            while (k - n_loud >= 0 && !isPause(k - n_loud, l))
                ++n_loud;
            if (n_loud == 0) {
                if (l.b_tones && nearTone(k))
                    n_clear = std::max(n_clear, k + 1);
                --n_pause_from;
            } else if (n_loud <= kClickFrames && k - n_loud >= 0 && voicedFrames(k - n_loud + 1, k) == 0 &&
                       (l.b_voices || loudestOf(k - n_loud + 1, k) + kLevelFloor > kQuietRatio * (l.n_line + kLevelFloor))) {
                n_clear = std::max(n_clear, k + 1);
                n_pause_from -= n_loud;
            } else {
                break;
            }
        }
        int n_before = n_pause_from - 1;  // the last frame of the sound before the pause
        int n_sound_from = n_before;
        while (n_sound_from >= 0 && !isPause(n_sound_from, l))
            --n_sound_from;
        bool b_gap = n - n_pause_from + 1 < kGapFrames && n_before >= 0 &&
                     voicedWithin(n_before + 1 - kGapLookFrames, n_before + kWindowFrames);
        if (n - n_pause_from + 1 >= kPauseFrames && !b_gap)
            return leadFrom(n_sound, n_clear, l) * n_frame_bytes;
        n = n_sound_from;
        n_sound = n + 1;
    }
    return 0;
}

int UtteranceEnd::leadFrom(int n_sound, int n_clear, const Levels& l) const
{
    auto above = [&](int n) {
        return v_level[n] + kLevelFloor > kQuietRatio * (l.n_line + kLevelFloor) && v_level[n] > l.n_voices_peak;
    };
    auto likeLine = [&](int n) { return !above(n) && kQuietRatio * (v_level[n] + kLevelFloor) >= l.n_line + kLevelFloor; };
    // The first sound above the line's level (a faint start of the first word), then a lead.
    int n_start = n_sound;
    for (int n = n_sound - 1; n >= n_clear && n_start - n <= kDipFrames; --n) {
        if (l.b_tones && nearTone(n))
            break;
        if (above(n))
            n_start = n;
    }
    const bool b_faint_line = kSilentLine * l.n_line <= l.n_loudest;
    int n_lead = n_start - (b_faint_line ? kLeadFrames : kNoiseLeadFrames);
    while (n_start > std::max(n_clear, n_lead) && !(l.b_tones && nearTone(n_start - 1)) &&
           (b_faint_line ? !above(n_start - 1) : likeLine(n_start - 1)))
        --n_start;
    return n_start;
}

bool UtteranceEnd::endsInSound(int n_last) const
{
    int n_end = std::min(n_last, static_cast<int>(v_level.size()) - 1);
    if (n_end < kTailFrames + kPauseFrames)
        return false;
    int n_tail = 0, n_before = *std::min_element(v_level.begin() + n_end + 1 - kTailFrames - kPauseFrames,
                                                 v_level.begin() + n_end + 1 - kTailFrames);
    for (int n = n_end + 1 - kTailFrames; n <= n_end; ++n)
        n_tail = nearTone(n) ? n_tail : std::max(n_tail, v_level[n]);
    return n_tail + kLevelFloor > kSoundRatio * (n_before + kLevelFloor);
}

int UtteranceEnd::quietAtEnd() const
{
    // Sound is 12 dB above the call's quiet, or, on a faint line (30 dB below the loudest), voiced
    // and 6 dB above it: a quiet word's fading vowel on a line of hiss. (A noisy line's babble
    // is voiced too.)
    const int n_quiet = quietLevel();
    const bool b_faint = kSilentLine * n_quiet <= loudestOf(0, static_cast<int>(v_level.size()) - 1);
    auto sounds = [&](int n) {
        return !nearTone(n) &&
               (v_level[n] + kLevelFloor > kSoundRatio * (n_quiet + kLevelFloor) ||
                (b_faint && v_voiced[n] && v_level[n] + kLevelFloor > kQuietRatio * (n_quiet + kLevelFloor)));
    };
    int n = static_cast<int>(v_level.size());
    while (n > 0 && !sounds(n - 1))
        --n;
    return static_cast<int>(v_level.size()) - n;
}

UtteranceEnd::Verdict UtteranceEnd::detect(const unsigned char* p_frames, int n_frames_bytes)
{
    Verdict v;
    if (n_frames_bytes <= 0)
        return v;
    v.n_epd = p_child->getEPD(const_cast<short*>(reinterpret_cast<const short*>(p_frames)), n_frames_bytes / 2, false);
    v.n_status = p_child->getEPDStatus();
    v.b_in = p_child->getEPDSpeech(&v.n_start, &v.n_end);
    return v;
}

UtteranceEnd::Verdict UtteranceEnd::restartFrom(const unsigned char* p_audio, int n_frame)
{
    p_child->resetFrontEndEPD();
    n_origin = n_frame;
    dropStretch();
    return detect(p_audio + n_origin * n_frame_bytes, (static_cast<int>(v_level.size()) - n_origin) * n_frame_bytes);
}

void UtteranceEnd::dropStretch()
{
    b_speech = b_settled = false;
    n_stretch_first = n_stretch_last = -1;
    if (!b_begun)
        n_utterance_first = -1;
}

bool UtteranceEnd::afterDatagram(const unsigned char* p_audio, int n_bytes)
{
    int n_step = n_bytes_before;
    do {
        n_step = std::min(n_bytes, n_step + kStepBytes);
        if (afterStep(p_audio, n_step))
            return true;
    } while (n_step < n_bytes);
    return false;
}

bool UtteranceEnd::afterStep(const unsigned char* p_audio, int n_bytes)
{
    // The limit is on audio: a gateway that sends 10 ms or 5 ms a datagram is given as long to
    // speak as one that sends 20 ms.
    Limit last = n_bytes_before > kForcedTriggerBytes     ? Limit::kAudio
                 : n_datagrams > kForcedTriggerDatagrams ? Limit::kDatagrams
                                                          : Limit::kNone;
    ++n_datagrams;
    n_bytes_before = n_bytes;
    int n_frames_bytes = (n_bytes - n_detected_bytes) / n_frame_bytes * n_frame_bytes;
    trackFrames(p_audio + n_detected_bytes, n_frames_bytes);
    Verdict v = detect(p_audio + n_detected_bytes, n_frames_bytes);
    n_detected_bytes += n_frames_bytes;
    // A stretch that began with a tone or key press, over now and followed by a quiet, would be
    // judged by the detector against the tone's loudness: the detector starts afresh after it,
    // on the frames since. (A tone that goes on under speech ends in no quiet.)
    int n_frames = static_cast<int>(v_level.size());
    int n_tone_end = n_frames - 1;
    while (v.b_in && n_tone_end >= n_origin + v.n_start - 1 && !nearTone(n_tone_end))
        --n_tone_end;
    if (v.b_in && n_tone_end >= n_origin + v.n_start - 1 && n_tone_end < n_frames - 1 &&
        holdsOnlyTones(n_origin + v.n_start - 1, n_tone_end) &&
        kLoudRatio * v_level[n_tone_end + 1] < *std::max_element(v_level.begin() + n_origin + v.n_start - 1,
                                                                  v_level.begin() + n_tone_end + 1)) {
        jovprintf(DEBUG, "ThreadFTP::work(%d) a tone or key press before any other sound skipped", n_tag);
        v = restartFrom(p_audio, n_tone_end + 1);
    }
    const int n_epd = v.n_epd, n_status = v.n_status, n_start = v.n_start, n_end = v.n_end;
    const bool b_in = v.b_in;  // the detector is in a stretch of sound after this step
    jovprintf(DEBUG, "ThreadFTP::work(%d) EPD : %d", n_tag, n_epd);

    // The detector dropped a stretch too short for a word (a click, a cough): the caller may
    // still speak.
    if (n_status & reset)
        dropStretch();
    if (b_in) {
        n_stretch_first = n_origin + n_start - 1;
        n_stretch_last = n_origin + n_end - 1;
        if (n_utterance_first < 0)
            n_utterance_first = n_stretch_first;
    }

    if (n_epd > 0 && b_in) {
        b_speech = true;
        // A stretch the detector ended is the utterance unless it was line tones, key presses
        // or a click alone, after which the caller may still speak, or the detector ended it
        // inside a new sound (after a long quiet it takes a while to hear one): the detector
        // starts afresh, and in the second case the utterance goes on.
        if ((n_status & detected) && !b_settled) {
            bool b_tones =
                holdsOnlyTones(n_stretch_first, n_stretch_last) || holdsOnlyBursts(n_stretch_first, n_stretch_last);
            bool b_cut = !b_tones && endsInSound(n_stretch_last);
            if (b_tones || b_cut) {
                jovprintf(DEBUG, "ThreadFTP::work(%d) %.2f s of %s", n_tag,
                          (n_stretch_last - n_stretch_first + 1) * n_frame_bytes / 16000.0,
                          b_tones ? "line tones, key presses or clicks skipped" : "sound the detector ended too soon");
                p_child->resetFrontEndEPD();
                n_origin = static_cast<int>(v_level.size());
                b_begun = b_begun || b_cut;
                dropStretch();
            } else if (quietAtEnd() < n_trail_frames) {
                // The detector took quiet speech for silence (a quieter first group, said apart
                // from the rest; a fading last word): the utterance ends after as long a quiet
                // as the detector waits for, the detector starting afresh on it meanwhile.
                jovprintf(DEBUG, "ThreadFTP::work(%d) the detector ended within sound, the utterance goes on", n_tag);
                b_begun = true;
                restartFrom(p_audio, n_frames - quietAtEnd());
            } else {
                b_settled = true;
            }
        }
    } else if ((n_epd < 0 && b_speech) || (b_begun && !b_speech && quietAtEnd() >= n_trail_frames)) {
        p_child->resetFrontEndEPD();
        jovprintf(DEBUG, "ThreadFTP::work(%d) exit : %d", n_tag, n_epd);
        return true;
    }
    limit = last;
    return last != Limit::kNone;
}

std::string UtteranceEnd::limitReached() const
{
    switch (limit) {
    case Limit::kAudio: return "the " + std::to_string(kForcedTriggerBytes / kBytesPerSecond) + " s limit";
    case Limit::kDatagrams: return "the limit of " + std::to_string(kForcedTriggerDatagrams) + " datagrams";
    default: return "";
    }
}

std::vector<AudioSpan> UtteranceEnd::speechSpans(int n_bytes) const
{
    std::vector<AudioSpan> spans;
    int n_from = speechStart();
    if (!heardSpeech() || n_from >= n_bytes)
        return spans;
    // The sounds from the utterance's start on, and which of them are events.
    struct Sound {
        int n_first, n_last;
        bool b_event;
    };
    std::vector<Sound> sounds;
    forEachSound(n_from / n_frame_bytes, static_cast<int>(v_level.size()) - 1, [&](int n_first, int n_last, int n_next) {
        sounds.push_back({n_first, n_last, isEventSound(n_first, n_last, n_next)});
    });
    // An event is left out with a margin, and so is the line around it beyond what a pause
    // between words holds; the line after the last sound stays, as do the frames the detector
    // never saw (the end of an odd datagram).
    int n_before = n_from / n_frame_bytes - 1;  // the last frame of the sound before
    for (size_t i = 0; i < sounds.size(); ++i) {
        const Sound& sound = sounds[i];
        if (sound.b_event) {
            // The line around it is left out up to the voice nearest it: a faint word under the
            // line's noise is no sound of its own, and stays.
            int n_voice_before = sound.n_first - kEventMargin, n_voice_after = sound.n_last + kEventMargin;
            while (n_voice_before > n_before && !voicedWithin(n_voice_before - kVoicedFrames + 1, n_voice_before, kVoicedLevel))
                --n_voice_before;
            int n_next_sound = i + 1 < sounds.size() ? sounds[i + 1].n_first : static_cast<int>(v_level.size());
            while (n_voice_after < n_next_sound &&
                   !voicedWithin(n_voice_after, n_voice_after + kVoicedFrames - 1, kVoicedLevel))
                ++n_voice_after;
            int n_cut_first = std::min(sound.n_first - kEventMargin,
                                       std::max(n_voice_before + 1 + kKeptLine, n_from / n_frame_bytes));
            int n_cut_last = sound.n_last + kEventMargin;
            if (i + 1 < sounds.size())
                n_cut_last = std::max(n_cut_last, std::min(n_next_sound, n_voice_after) - 1 - kKeptLine);
            int n_cut_from = std::max(n_from, n_cut_first * n_frame_bytes);
            if (n_cut_from > n_from)
                spans.push_back({n_from, n_cut_from});
            n_from = std::max(n_from, std::min(n_bytes, (n_cut_last + 1) * n_frame_bytes));
        }
        n_before = sound.n_last;
    }
    if (n_from < n_bytes)
        spans.push_back({n_from, n_bytes});
    return spans;
}

int gatherSpans(unsigned char* p_audio, const std::vector<AudioSpan>& spans)
{
    int n_to = 0;
    for (const AudioSpan& span : spans) {
        memmove(p_audio + n_to, p_audio + span.n_from, span.n_to - span.n_from);
        n_to += span.n_to - span.n_from;
    }
    return n_to;
}
