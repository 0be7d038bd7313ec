// The end of a call's utterance, decided datagram by datagram: the server's call and the offline
// scorer feed the audio received so far through the same steps. The frames' features and the
// line's floor (LineFrames), the sounds and what each is (LineSounds), and here the utterance's
// states over the frames, which end it, and what of the call is recognised.
#include "UtteranceEnd.h"

#include "CVorel.h"
#include "EndPointTable.h"
#include "Jov.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using namespace endpoint;

UtteranceEnd::UtteranceEnd(CVorel* in_child, int in_tag)
    : n_tag(in_tag), n_frame_bytes(2 * std::max(1, in_child->getEPDFrameLength())),
      n_trail_frames(std::max(1, in_child->getEPDTrailingSilence())),
      // Room for every frame a call takes, so that no datagram waits on memory.
      g_frames(n_frame_bytes / 2, kForcedTriggerBytes / n_frame_bytes + 64)
{
    v_sounds.reserve(kForcedTriggerBytes / n_frame_bytes / 2 + 64);
}

UtteranceEnd::State UtteranceEnd::next(State from, Input in)
{
    using S = State;
    // A sound starts an onset, which becomes speech once it is heard to be a word and falls back
    // to a pause when it ends as none; after speech, quiet is the hangover, which the trailing
    // silence ends; a new word brings the hangover back to speech, a sound that is no word leaves
    // it as it was. The end is the end: the utterance ends with it.
    static const State kTable[5][5] = {
        //                kQuiet       kSound       kWord      kNoWord      kTrail
        /* kPause    */ {S::kPause, S::kOnset, S::kSpeech, S::kPause, S::kPause},
        /* kOnset    */ {S::kOnset, S::kOnset, S::kSpeech, S::kPause, S::kOnset},
        /* kSpeech   */ {S::kHangover, S::kSpeech, S::kSpeech, S::kSpeech, S::kSpeech},
        /* kHangover */ {S::kHangover, S::kHangover, S::kSpeech, S::kHangover, S::kEnd},
        /* kEnd      */ {S::kEnd, S::kEnd, S::kEnd, S::kEnd, S::kEnd},
    };
    return kTable[static_cast<int>(from)][static_cast<int>(in)];
}

void UtteranceEnd::followFrames()
{
    // A frame is followed once it is known whether it is a tone's; the trailing silence counts
    // to the latest frame.
    while (n_followed < g_frames.judged())
        followFrame(n_followed++);
    if (trailed())
        e_state = next(e_state, Input::kTrail);
}

bool UtteranceEnd::trailed() const
{
    // After a word heard by its voice (a sound taken for a word by its shape alone, as the line's
    // first frames after zeros may be, ends nothing by itself), and after any sound of the line
    // or tone that came within its trailing silence and was over within it (a key press, a beep):
    // the caller may speak again after it. One that still sounds when the word's trailing
    // silence is over (a dial tone, music on hold) holds nothing.
    const int n_latest = g_frames.size() - 1;
    const bool b_held = n_held > n_last_word && n_held < n_last_word + n_trail_frames && n_latest - n_held < n_trail_frames;
    // After a first voice short and faint over the line, which may be another voice before the
    // caller's, the call listens longer for the caller.
    if (!b_voice_heard || b_held)
        return false;
    const int n_quiet = quietAtEnd();
    if (n_quiet < n_trail_frames)
        return false;
    return n_quiet >= n_trail_frames + kBeforeCallerWaitFrames || n_first_word < 0 ||
           !faintShortVoice(g_frames, {n_first_word, n_last_word});
}

void UtteranceEnd::followFrame(int n)
{
    // Music on hold is known for what it is only once it has been held long enough: the sound in
    // progress that it began, a word by its voice until then, is undone, and so is what it did to
    // the state. (A word it followed without a pause stays a word up to the music.)
    const int n_music = n_open_first >= 0 ? g_frames.firstMusic(n_open_first, n_open_last) : -1;
    if (n_music >= 0) {
        if (n_music - n_open_first > kWordBeforeMusicFrames && b_open_word) {
            n_last_word = n_music - 1;
            e_state = next(State::kSpeech, Input::kQuiet);
        } else {
            b_voice_heard = b_voice_before_open;
            e_state = e_before_open;
            if (n_first_word >= n_open_first)
                n_first_word = -1;
        }
        n_open_first = n_open_last = -1;
        n_open_voiced = 0;
    }
    const bool b_loud = g_frames.soundAt(n);
    const bool b_tone = g_frames.nearTone(n);
    // A tone or a key press in the hangover holds the end until a trailing silence after it;
    // music on hold does not.
    if (b_loud && b_tone && g_frames[n].n_tone != kMusicTone && e_state == State::kHangover)
        n_held = n;
    if (b_loud && !b_tone) {
        if (n_open_first < 0) {
            n_open_first = n;
            b_open_word = false;
            e_before_open = e_state;
            b_voice_before_open = b_voice_heard;
        }
        n_open_last = n;
    }
    e_state = next(e_state, b_loud && !b_tone ? Input::kSound : Input::kQuiet);
    // A frame voiced over the floor is sound and no tone's: it is in the sound in progress.
    if (g_frames.voicedOver(n))
        ++n_open_voiced;
    if (n_open_first >= 0) {
        // A word shows itself as it goes by its voice.
        if (!b_open_word && n_open_voiced >= kWordVoicedFrames) {
            b_open_word = true;
            b_voice_heard = true;
            n_first_word = n_first_word < 0 ? n_open_first : n_first_word;
            e_state = next(e_state, Input::kWord);
        }
        // Over once no sound joins it and no vowel came for it: what it was.
        if (n - n_open_last > kVoiceReachFrames) {
            if (!b_open_word) {
                const SoundFeatures f = featuresOf(g_frames, {n_open_first, n_open_last}, loudestVoice(g_frames));
                b_open_word = classifySound(f) == SoundKind::kWord;
                e_state = next(e_state, b_open_word ? Input::kWord : Input::kNoWord);
                // So does a sound of the line in it as loud as the caller (a knock, a cough into
                // the mouthpiece), not a faint one (a breath, the line's noise standing out).
                if (!b_open_word && e_before_open == State::kHangover && f.f_under_voice <= kHoldingUnderVoiceDb)
                    n_held = std::max(n_held, n_open_last);
                // A sound of the line is none of the line's floor from now on.
                if (!b_open_word)
                    g_frames.markApart({n_open_first, n_open_last});
            }
            if (b_open_word) {
                n_first_word = n_first_word < 0 ? n_open_first : n_first_word;
                n_last_word = n_open_last;
            }
            n_open_first = n_open_last = -1;
            n_open_voiced = 0;
        }
    }
}

int UtteranceEnd::quietAtEnd() const
{
    // From the last frame of a word, of the sound in progress, or of any sound not yet followed.
    int n_last = std::max(n_last_word, n_open_first >= 0 ? n_open_last : -1);
    for (int n = g_frames.size() - 1; n >= std::max(n_followed, n_last + 1); --n)
        if (g_frames.soundAt(n) && !g_frames.nearTone(n)) {
            n_last = n;
            break;
        }
    // A word's voice fading after its last sound is still the word's while it stands over the
    // floor at all (voiced where the line's noise lets its periodicity show): a quiet caller's
    // words raise the floor as the call sees it to within kVoicedDb of their fading vowels. It
    // lasts a syllable at most and stops at a tone or music, which are voiced too, and at a beep
    // too short for the tone detector to take it for one: as many pure frames in a row as make a
    // tone's run, which a voice never holds.
    if (n_last >= 0) {
        int n_faded = n_last, n_pure = 0;
        bool b_voiced = false;
        for (int n = n_last + 1; n < g_frames.size() && n - n_last <= kFadingVoiceFrames && !g_frames.nearTone(n) &&
                                 g_frames[n].f_db - g_frames.floorAt(n) > kFaintVoiceDb;
             ++n) {
            n_pure = g_frames[n].b_pure ? n_pure + 1 : 0;
            if (n_pure >= kToneRunFrames) {
                n_faded = std::min(n_faded, n - n_pure);
                break;
            }
            b_voiced = b_voiced || g_frames[n].b_voiced;
            n_faded = n;
        }
        n_last = b_voiced ? n_faded : n_last;
    }
    // The latest frames standing over the line as long as a swell takes are the next word's
    // consonant rising, still under a sound's level: the quiet ends there. (A pause's spikes of a
    // frame or two do not.) Only the swell's length is looked at: a long faint stretch is not
    // walked again at every step.
    int n_rising = 0;
    for (int n = g_frames.size() - 1;
         n > n_last && n_rising < kSwellFrames && g_frames.kindOf(n) >= FrameKind::kFaint; --n)
        ++n_rising;
    if (n_rising >= kSwellFrames)
        n_last = g_frames.size() - 1;
    // Zeros that cut into a line of noise, the line on both sides of them, are audio the network
    // lost (a jitter buffer's gap), not the caller's quiet: the caller may have spoken then. The
    // zeros the line's quiet is made of (a digital line, a gateway's silence suppression), and
    // zeros the call still ends in, are quiet.
    int n_quiet = g_frames.size() - 1 - n_last;
    for (int n = n_last + 1; n < g_frames.size(); ++n) {
        if (!g_frames[n].b_zero)
            continue;
        int k = n;
        while (k < g_frames.size() && g_frames[k].b_zero)
            ++k;
        if (k < g_frames.size() && !g_frames[k].b_silent && !g_frames[n - 1].b_silent && !g_frames.silentAt(k - 1))
            n_quiet -= k - n;
        n = k;
    }
    return n_quiet;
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
    const int n_frames_bytes = (n_bytes - n_framed_bytes) / n_frame_bytes * n_frame_bytes;
    for (int n_at = 0; n_at < n_frames_bytes; n_at += n_frame_bytes)
        g_frames.add(reinterpret_cast<const short*>(p_audio + n_framed_bytes + n_at));
    n_framed_bytes += n_frames_bytes;
    followFrames();
    // The call's log ends the utterance with the line it always has (-1: no speech going on).
    if (e_state == State::kEnd) {
        jovprintf(DEBUG, "ThreadFTP::work(%d) exit : %d", n_tag, -1);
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

void UtteranceEnd::judgeAgainstCaller() const
{
    const int n_frames = g_frames.size();
    if (n_sounds_of == n_frames)
        return;
    n_sounds_of = n_frames;
    // After the last frame that was a word as the frames went, and its voice fading: other voices
    // going on under the call hold it open as sounds that were no word, and the audio may end in them.
    const int n_after_words = n_last_word < 0 ? 0 : std::max(0, n_frames - 1 - n_last_word - kFadingVoiceFrames);
    f_raised = findSounds(g_frames, n_trail_frames, n_after_words, &v_sounds);
}

int UtteranceEnd::firstWord() const
{
    judgeAgainstCaller();
    for (const HeardSound& s : v_sounds)
        if (s.e_kind == SoundKind::kWord)
            return s.g_at.n_first;
    return -1;
}

bool UtteranceEnd::heardSpeech() const
{
    judgeAgainstCaller();
    // The call's last frames, which could be the start of a tone the call ended in, are not
    // judged.
    const int n_judged = g_frames.judged();
    int n_word_frames = 0;
    for (const HeardSound& s : v_sounds)
        if (s.e_kind == SoundKind::kWord)
            for (int n = s.g_at.n_first; n <= std::min(s.g_at.n_last, n_judged - 1); ++n)
                n_word_frames += g_frames.soundAt(n, f_raised) && !g_frames.nearTone(n) ? 1 : 0;
    return n_word_frames >= kWordFrames;
}

int UtteranceEnd::speechStart() const
{
    const int n_word = firstWord();
    if (n_word < 0 || !heardSpeech())
        return 0;
    // Never before the end of a tone or of a sound of the line. Digital zeros are the line's own
    // quiet when the utterance ends on a silent line, as a clean call of training does; against a
    // noisy line they cut into, the word is looked for after them, but its lead may still reach
    // into them: the line's quiet is laid over them then (fillDigitalGaps), as a word after the
    // line's hiss is heard, for without a lead a first consonant straight after them is lost.
    const bool b_digital = g_frames.silentAt(g_frames.size() - 1);
    int n_clear = 0, n_after_zeros = 0;
    for (const HeardSound& s : v_sounds)
        if (s.g_at.n_first < n_word && (s.e_kind == SoundKind::kTone || s.e_kind == SoundKind::kEvent))
            n_clear = std::max(n_clear, s.g_at.n_last + 1);
    for (int n = 0; n < n_word; ++n) {
        if (g_frames.nearTone(n))
            n_clear = std::max(n_clear, n + 1);
        if (g_frames[n].b_silent && !b_digital)
            n_after_zeros = n + 1;
    }
    n_clear = std::min(n_clear, n_word);
    const int n_word_from = std::min(std::max(n_clear, n_after_zeros), n_word);
    // The faint start of the first word, then a lead of the line (or of zeros the line's quiet
    // will be laid over).
    auto kind = [&](int n) { return g_frames.kindOf(n, f_raised); };
    int n_start = n_word;
    for (int n = n_word - 1; n >= std::max(n_word_from, n_word - kDipFrames); --n)
        if (kind(n) == FrameKind::kFaint || kind(n) == FrameKind::kSound)
            n_start = n;
    // A soft onset needs the longer lead too: the front end's mean subtraction takes its first
    // mean from the first half second it is given, and with little line in it a consonant this
    // near the line is pushed down into the quiet. So does a fricative's or an affricate's hiss
    // that a line of low noise hides in the frame's level: it shows over the line in its own band.
    const int n_earliest = std::max(n_word_from, n_start - kLeadFrames);
    const int n_onset = std::min(softOnset(&LineFrame::f_db, kOnsetOverLineDb, kOnsetExcessDb, n_start, n_earliest),
                                 softOnset(&LineFrame::f_hiss_db, kHissOverLineDb, kHissExcessDb, n_start, n_earliest));
    const bool b_noisy = !b_digital && loudestVoice(g_frames).f_db - g_frames.floorAt(n_start) <= kNoisyLineDb;
    const int n_lead_to = std::max(n_clear, n_onset - (b_noisy || n_onset < n_start ? kNoisyLeadFrames : kLeadFrames));
    // Less than a pause of nothing but the line before it: the call from its start.
    if (n_word_from == 0 && n_word < kPauseFrames)
        return 0;
    return n_lead_to * n_frame_bytes;
}

int UtteranceEnd::softOnset(float LineFrame::*level, float f_over_db, float f_excess_db, int n_start, int n_earliest) const
{
    // Other voices under the whole call murmur over the line before the words as a soft consonant
    // would: none is told from them, and they are no consonant of the caller's.
    if (f_raised > kNotRaisedDb)
        return n_start;
    // The level the line's own frames in a pause's worth of them just before stay under
    // kOnsetLineShare of the time, which the onset is measured against (the floor is what the line's dips
    // reach); frames near a voice (other voices under the call) swell too much to tell, and the
    // line's frames before them tell it instead, however few (voices from the call's start leave
    // a few). Without any (zeros, a tone) there is no line to stand over.
    std::array<float, kPauseFrames> levels;
    int n_levels = 0;
    for (int n = n_earliest - 1; n >= 0 && n_levels < kPauseFrames; --n)
        if (g_frames.kindOf(n) == FrameKind::kLine && g_frames[n].b_line)
            levels[n_levels++] = g_frames[n].*level;
    if (n_levels == 0)
        return n_start;
    const int n_upper = static_cast<int>(n_levels * kOnsetLineShare);
    std::nth_element(levels.begin(), levels.begin() + n_upper, levels.begin() + n_levels);
    const float f_upper = levels[n_upper];
    // The onset is where the frames before the word start to stand over that level on the whole:
    // the sum of their excess, less f_over_db each, is largest there (a soft consonant's
    // dips between its louder frames do not end it, a frame of the line's noise alone does not
    // make one).
    float f_sum = 0, f_best = 0;
    int n_onset = n_start;
    for (int n = n_start - 1; n >= n_earliest && g_frames.kindOf(n) >= FrameKind::kLine && !g_frames[n].b_silent; --n) {
        f_sum += g_frames[n].*level - f_upper - f_over_db;
        if (f_sum > f_best)
            f_best = f_sum, n_onset = n;
    }
    // Fewer frames than a swell takes are the word's own rising edge, which any lead holds.
    return f_best >= f_excess_db && n_start - n_onset >= kSwellFrames ? n_onset : n_start;
}

std::vector<AudioSpan> UtteranceEnd::speechSpans(int n_bytes) const
{
    std::vector<AudioSpan> spans;
    int n_from = speechStart();
    if (!heardSpeech() || n_from >= n_bytes)
        return spans;
    // A sound of the line, or a tone after the last word, is left out with its edges (a cough's
    // decay, a breath's rise: what stands over the line next to it), and so is the line around it
    // beyond what a pause between words holds, up to the voice nearest it (a faint word under the
    // line's noise is no sound of its own, and stays). A tone or a key press before a word stays,
    // with the line around it: the models hear it as the line, and leaving it out joined what came
    // either side of it (on a line of babble, the babble between a busy tone's beats, in which the
    // models heard words). The line after the last word stays for as long as the
    // trailing silence that ends an utterance, the bytes no frame holds (the end of an odd
    // datagram) too, and no longer: what holds the utterance open beyond it (a key press's
    // second, other voices, a rumble) is not the caller's, and the model may hear words in other
    // voices there.
    const int n_frames = g_frames.size();
    int n_words_end = 0;
    for (const HeardSound& s : v_sounds)
        if (s.e_kind == SoundKind::kWord)
            n_words_end = std::max(n_words_end, s.g_at.n_last + 1);
    n_bytes = std::min(n_bytes, (n_words_end + n_trail_frames) * n_frame_bytes);
    const int n_from_frame = n_from / n_frame_bytes;
    auto voiced = [&](int n_first, int n_last) {
        int n_voiced = 0;
        for (int n = std::max(0, n_first); n <= std::min(n_last, n_frames - 1); ++n)
            n_voiced += g_frames.voicedOver(n) ? 1 : 0;
        return n_voiced >= kKeptVoiceRunFrames;
    };
    // Asked only of frames outside the words, where a voiced frame is another voice under the
    // caller's, the line's as much as its noise; a silent frame never stands over the floor, which
    // never goes under near-silence.
    auto overLine = [&](int n) { return g_frames[n].f_db - g_frames.floorAt(n) > kLineDb; };
    int n_before = n_from_frame - 1;  // the last frame of the word before
    for (size_t i = 0; i < v_sounds.size(); ++i) {
        const LineSound& s = v_sounds[i].g_at;
        if (s.n_last < n_from_frame)
            continue;
        const SoundKind e_kind = v_sounds[i].e_kind;
        if (e_kind == SoundKind::kEvent || (e_kind == SoundKind::kTone && s.n_last >= n_words_end)) {
            const int n_next = i + 1 < v_sounds.size() ? v_sounds[i + 1].g_at.n_first : n_frames;
            int n_edge_first = s.n_first, n_edge_last = s.n_last;
            while (n_edge_first - 1 > n_before && overLine(n_edge_first - 1))
                --n_edge_first;
            while (n_edge_last + 1 < n_next && overLine(n_edge_last + 1))
                ++n_edge_last;
            int n_voice_before = n_edge_first, n_voice_after = n_edge_last;
            while (n_voice_before > n_before && !voiced(n_voice_before - kKeptVoiceRunFrames + 1, n_voice_before))
                --n_voice_before;
            while (n_voice_after < n_next && !voiced(n_voice_after, n_voice_after + kKeptVoiceRunFrames - 1))
                ++n_voice_after;
            const int n_cut_first = std::min(n_edge_first, std::max(n_voice_before + 1 + kKeptLineFrames, n_from_frame));
            int n_cut_last = n_edge_last;
            if (i + 1 < v_sounds.size())
                n_cut_last = std::max(n_cut_last, std::min(n_next, n_voice_after) - 1 - kKeptLineFrames);
            const int n_cut_from = std::min(n_bytes, std::max(n_from, n_cut_first * n_frame_bytes));
            if (n_cut_from > n_from)
                spans.push_back({n_from, n_cut_from});
            n_from = std::max(n_from, std::min(n_bytes, (n_cut_last + 1) * n_frame_bytes));
        }
        // A sound of the line is no voice to keep a pause next to: the line between two of them
        // is left out whole.
        if (v_sounds[i].e_kind == SoundKind::kWord)
            n_before = s.n_last;
    }
    if (n_from < n_bytes)
        spans.push_back({n_from, n_bytes});
    return spans;
}

AudioSpan UtteranceEnd::lineQuiet() const
{
    // The longest run of the utterance's frames at the floor and away from any voice (a word's
    // consonant stands as low): the line the caller speaks on, which may not be the line before.
    // A silent line has no quiet of its own: what stands over its zeros is the caller's. Nor is
    // a sound dying away slowly (a thud's ring, which the floor follows down) the line: mirrored
    // into the zeros between the words, it drowned them.
    const int n_frames = g_frames.size();
    auto level = [&](int n_first) {
        double f_power = 0;
        for (int n = n_first; n < n_first + kShortestLineFrames; ++n)
            f_power += std::pow(10.0, g_frames[n].f_db / 10);
        return 10 * std::log10(f_power / kShortestLineFrames);
    };
    int n_best = 0, n_best_from = 0;
    for (int n = speechStart() / n_frame_bytes; n < n_frames;) {
        int k = n;
        while (k < n_frames && g_frames[k].b_line && g_frames.kindOf(k) == FrameKind::kLine && !g_frames.silentAt(k))
            ++k;
        const bool b_dying = k - n >= kShortestLineFrames && level(n) - level(k - kShortestLineFrames) > kDyingAwayDb;
        if (k - n > n_best && !b_dying)
            n_best = k - n, n_best_from = n;
        n = std::max(k, n + 1);
    }
    if (n_best < kShortestLineFrames)
        return {0, 0};
    return {n_best_from * n_frame_bytes, (n_best_from + n_best) * n_frame_bytes};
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
