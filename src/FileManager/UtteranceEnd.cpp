// The end of a call's utterance, decided datagram by datagram: the server's call and the offline
// scorer feed the audio received so far through the same steps. The frames' features and the
// line's floor (LineFrames), the sounds and what each is (LineSounds), and here the utterance's
// states over the frames, beside the specified detector, and what of the call is recognised.
#include "UtteranceEnd.h"

#include "CVorel.h"
#include "EndPointTable.h"
#include "Jov.h"
#include "frontend_api.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace endpoint;

UtteranceEnd::UtteranceEnd(CVorel* in_child, int in_tag)
    : p_child(in_child), n_tag(in_tag), n_frame_bytes(2 * std::max(1, in_child->getEPDFrameLength())),
      n_trail_frames(std::max(1, in_child->getEPDTrailingSilence())),
      // Room for every frame a call takes, so that no datagram waits on memory.
      g_frames(n_frame_bytes / 2, kForcedTriggerBytes / n_frame_bytes + 64)
{
    v_sounds.reserve(kForcedTriggerBytes / n_frame_bytes / 2 + 64);
    v_apart.reserve(kForcedTriggerBytes / n_frame_bytes / 2 + 64);
}

UtteranceEnd::State UtteranceEnd::next(State from, Input in)
{
    using S = State;
    // A sound starts an onset, which becomes speech once it is heard to be a word and falls back
    // to a pause when it ends as none; after speech, quiet is the hangover, which the trailing
    // silence ends; a new word brings the hangover back to speech. The end stays the end: a sound
    // after it holds it off until the sound is found to be no word or its own trailing silence
    // has passed (ended()).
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
    if (quietAtEnd() >= n_trail_frames)
        e_state = next(e_state, Input::kTrail);
}

void UtteranceEnd::followFrame(int n)
{
    // Music on hold is known for what it is only once it has been held long enough: the sound in
    // progress that it began, a word by its voice until then, is undone, and so is what it did to
    // the state. (A word it followed without a pause stays a word up to the music.)
    const int n_music = n_open_first >= 0 ? g_frames.firstMusic(n_open_first, n_open_last) : -1;
    if (n_music >= 0) {
        if (n_music - n_open_first > kSyllableFrames && b_open_word) {
            n_last_word = n_music - 1;
            e_state = next(State::kSpeech, Input::kQuiet);
        } else {
            b_voice_heard = b_voice_before_open;
            e_state = e_before_open;
        }
        n_last_holding = n_open_last;
        n_open_first = n_open_last = -1;
        n_open_voiced = 0;
    }
    const bool b_loud = g_frames.soundAt(n);
    const bool b_tone = g_frames.nearTone(n);
    if (b_loud && b_tone)
        n_last_noword = n;
    // Music, and a sound that still sounds, or sounds again, once the utterance has ended a
    // trailing silence after the last word (a line's tone: dial tone, ringback, a busy tone's
    // cadence), hold open the detector, which hears them as speech, for as long as they go on:
    // unless that sound is found to be a word, the frames end the utterance. (A key press or a
    // beep within that second is over sooner: the detector's own second after it ends it.)
    if (b_loud && (g_frames[n].n_tone == kMusicTone || (e_state == State::kEnd && n - n_last_word > n_trail_frames)))
        n_last_holding = n;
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
        if (!b_open_word && n_open_voiced >= kVoicedFrames) {
            b_open_word = true;
            b_voice_heard = true;
            e_state = next(e_state, Input::kWord);
        }
        // Over once no sound joins it and no vowel came for it: what it was.
        if (n - n_open_last > kSyllableFrames + kVoicedFrames) {
            if (!b_open_word) {
                b_open_word =
                    classifySound(featuresOf(g_frames, {n_open_first, n_open_last}, loudestVoice(g_frames))) ==
                    SoundKind::kWord;
                if (!b_open_word)
                    n_last_noword = n_open_last;
                e_state = next(e_state, b_open_word ? Input::kWord : Input::kNoWord);
            }
            if (b_open_word)
                n_last_word = n_open_last;
            n_open_first = n_open_last = -1;
            n_open_voiced = 0;
        }
    }
}

bool UtteranceEnd::ended() const
{
    // The frames not yet followed may hold the next word's start already.
    return e_state == State::kEnd && quietAtEnd() >= n_trail_frames;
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
    // A voiced decay that follows the last sound without a break is still the word's while it
    // stands over the floor at all: a quiet caller's words raise the floor as the call sees it
    // to within kVoicedDb of their fading vowels. It lasts a syllable at most and stops at a
    // tone or music, which are voiced too.
    for (int n_decay = n_last; n_last >= 0 && n_last + 1 < g_frames.size() && n_last - n_decay < kSyllableFrames &&
                               g_frames[n_last + 1].b_voiced && !g_frames.nearTone(n_last + 1) &&
                               g_frames[n_last + 1].f_db - g_frames.floorAt(n_last + 1) > kFaintVoiceDb;)
        ++n_last;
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
    return g_frames.size() - 1 - n_last;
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
    return detect(p_audio + n_origin * n_frame_bytes, (g_frames.size() - n_origin) * n_frame_bytes);
}

void UtteranceEnd::dropStretch()
{
    b_speech = false;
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
    const int n_frames_bytes = (n_bytes - n_detected_bytes) / n_frame_bytes * n_frame_bytes;
    const bool b_zeros_before = n_first_heard < 0;
    for (int n_at = 0; n_at < n_frames_bytes; n_at += n_frame_bytes) {
        g_frames.add(reinterpret_cast<const short*>(p_audio + n_detected_bytes + n_at));
        if (n_first_heard < 0 && !g_frames[g_frames.size() - 1].b_zero)
            n_first_heard = g_frames.size() - 1;
    }
    Verdict v = detect(p_audio + n_detected_bytes, n_frames_bytes);
    n_detected_bytes += n_frames_bytes;
    followFrames();
    const int n_frames = g_frames.size();
    // A call that starts with digital zeros: the detector, which would take the line after them
    // for speech against their silence, starts afresh on the first frame that is not.
    if (b_zeros_before && n_first_heard > 0)
        v = restartFrom(p_audio, n_first_heard);
    // A stretch the detector began on a tone, a key press or a sound of the line before any
    // word would be judged by the detector against that sound's loudness: the detector starts
    // afresh after the sound's last frame followed, on the frames since, also when the first
    // word has begun in them (the line in the sound's place would have left the detector so).
    if (v.b_in && e_state == State::kPause && n_last_noword >= n_origin + v.n_start - 1) {
        jovprintf(DEBUG, "ThreadFTP::work(%d) a tone, key press or sound of the line before any word skipped", n_tag);
        v = restartFrom(p_audio, n_last_noword + 1);
    }
    jovprintf(DEBUG, "ThreadFTP::work(%d) EPD : %d", n_tag, v.n_epd);

    // The detector dropped a stretch too short for a word (a click, a cough): the caller may
    // still speak.
    if (v.n_status & reset)
        dropStretch();
    if (v.n_epd > 0 && v.b_in) {
        b_speech = true;
        // A stretch the detector ended is the utterance's end when the frames agree: after a
        // word and its trailing silence. Any other goes on from the frames' last sound: one ended
        // within the words or as a sound began, and one with no sound of the frames in it (the
        // line let through again by a gateway's silence suppression, loud to a detector whose
        // noise fell into the zeros, is the line's, not the caller's).
        // A later end, after the frames ended, is judged the same way: they stay ended, and
        // either still agree or a sound came since.
        if ((v.n_status & detected) && !ended()) {
            jovprintf(DEBUG, "ThreadFTP::work(%d) the detector ended a stretch the frames do not end, it goes on",
                      n_tag);
            restartFrom(p_audio, n_frames - quietAtEnd());
        }
    }
    // The detector counts its second from its own stretch, so its end may come after the frames'
    // end and after a sound that came since: that sound is a new group, and the utterance goes on
    // with the detector started afresh on its latest frame. (Whether the detector hears the
    // sound from its first frame or a few frames into it, the frames end the utterance a
    // trailing silence after the group.)
    if (v.n_epd < 0 && b_speech && e_state == State::kEnd && quietAtEnd() < n_trail_frames) {
        jovprintf(DEBUG, "ThreadFTP::work(%d) a sound after the end, the utterance goes on", n_tag);
        v = restartFrom(p_audio, n_frames - 1 - quietAtEnd());
    }
    // The frames end it too after a word heard by its voice and its trailing silence, where the
    // detector is in no stretch or in one that no word keeps open: music on hold, or a sound that
    // came a trailing silence after the last word (a line's tone). (A
    // detector restarted on quiet words' own frames, or judging them against a sound before them,
    // may never hear them; a sound the frames take for a word by its shape alone, as the line's
    // first frames after zeros may be, is left to the detector.)
    if ((v.n_epd < 0 && b_speech) || (ended() && b_voice_heard && (!v.b_in || n_last_holding > n_last_word))) {
        p_child->resetFrontEndEPD();
        jovprintf(DEBUG, "ThreadFTP::work(%d) exit : %d", n_tag, v.n_epd);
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

void UtteranceEnd::classifySounds() const
{
    const int n_frames = g_frames.size();
    if (n_sounds_of == n_frames)
        return;
    n_sounds_of = n_frames;
    f_raised = findSounds(g_frames, n_trail_frames, &v_sounds, &v_apart);
}

int UtteranceEnd::firstWord() const
{
    classifySounds();
    for (const HeardSound& s : v_sounds)
        if (s.e_kind == SoundKind::kWord)
            return s.g_at.n_first;
    return -1;
}

bool UtteranceEnd::heardSpeech() const
{
    classifySounds();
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
    // Never before the end of a tone or of a sound of the line, nor in digital
    // zeros unless they are the line's own quiet: the utterance ends on a silent line, as a
    // clean call of training does, against a noisy one that zeros before it cut into.
    const bool b_digital = g_frames.silentAt(g_frames.size() - 1);
    int n_clear = 0;
    for (const HeardSound& s : v_sounds)
        if (s.g_at.n_first < n_word && (s.e_kind == SoundKind::kTone || s.e_kind == SoundKind::kEvent))
            n_clear = std::max(n_clear, s.g_at.n_last + 1);
    for (int n = 0; n < n_word; ++n)
        if ((g_frames[n].b_silent && !b_digital) || g_frames.nearTone(n))
            n_clear = std::max(n_clear, n + 1);
    n_clear = std::min(n_clear, n_word);
    // The faint start of the first word, then a lead of the line.
    auto kind = [&](int n) { return g_frames.kindOf(n, f_raised); };
    // The line: whatever is neither a tone nor zeros (unless they are the line's quiet); what
    // stands out of it before the first word is no closer than n_clear.
    auto line = [&](int n) { return !g_frames.nearTone(n) && (!g_frames[n].b_silent || b_digital); };
    int n_start = n_word;
    for (int n = n_word - 1; n >= std::max(n_clear, n_word - kDipFrames); --n)
        if (kind(n) == FrameKind::kFaint || kind(n) == FrameKind::kSound)
            n_start = n;
    // A soft onset needs the longer lead too: the front end's mean subtraction takes its first
    // mean from the first half second it is given, and with little line in it a consonant this
    // near the line is pushed down into the quiet.
    const int n_onset = softOnset(n_start, std::max(n_clear, n_start - kLeadFrames));
    const bool b_noisy = !b_digital && loudestVoice(g_frames).f_db - g_frames.floorAt(n_start) <= kNoisyLineDb;
    const int n_lead_to = std::max(n_clear, n_onset - (b_noisy || n_onset < n_start ? kNoisyLeadFrames : kLeadFrames));
    n_start = n_onset;
    while (n_start > n_lead_to && line(n_start - 1))
        --n_start;
    // Less than a pause of nothing but the line before it: the call from its start.
    if (n_clear == 0 && n_word < kPauseFrames)
        return 0;
    return n_start * n_frame_bytes;
}

int UtteranceEnd::softOnset(int n_start, int n_earliest) const
{
    // The level the line's own frames in a pause's worth of them just before stay under three
    // times in four, which the onset is measured against (the floor is what the line's dips
    // reach); frames near a voice (other voices under the call) swell too much to tell, and the
    // line's frames before them tell it instead, however few (voices from the call's start leave
    // a few). Without any (zeros, a tone) there is no line to stand over.
    std::array<float, kPauseFrames> levels;
    int n_levels = 0;
    for (int n = n_earliest - 1; n >= 0 && n_levels < kPauseFrames; --n)
        if (g_frames.kindOf(n) == FrameKind::kLine && g_frames[n].b_line)
            levels[n_levels++] = g_frames[n].f_db;
    if (n_levels == 0)
        return n_start;
    std::nth_element(levels.begin(), levels.begin() + n_levels * 3 / 4, levels.begin() + n_levels);
    const float f_upper = levels[n_levels * 3 / 4];
    // The onset is where the frames before the word start to stand over that level on the whole:
    // the sum of their excess, less kOnsetOverLineDb each, is largest there (a soft consonant's
    // dips between its louder frames do not end it, a frame of the line's noise alone does not
    // make one).
    float f_sum = 0, f_best = 0;
    int n_onset = n_start;
    for (int n = n_start - 1; n >= n_earliest && g_frames.kindOf(n) >= FrameKind::kLine && !g_frames[n].b_silent; --n) {
        f_sum += g_frames[n].f_db - f_upper - kOnsetOverLineDb;
        if (f_sum > f_best)
            f_best = f_sum, n_onset = n;
    }
    // Fewer frames than a swell takes are the word's own rising edge, which any lead holds.
    return f_best >= kOnsetExcessDb && n_start - n_onset >= kSwellFrames ? n_onset : n_start;
}

std::vector<AudioSpan> UtteranceEnd::speechSpans(int n_bytes) const
{
    std::vector<AudioSpan> spans;
    int n_from = speechStart();
    if (!heardSpeech() || n_from >= n_bytes)
        return spans;
    // A sound of the line or a tone is left out with its edges (a cough's decay, a breath's rise:
    // what stands over the line next to it), and so is the line around it beyond what a pause
    // between words holds, up to the voice nearest it (a faint word under the line's noise is no
    // sound of its own, and stays). The line after the last word stays for as long as the
    // trailing silence that ends an utterance, the frames the detector never saw (the end of an
    // odd datagram) too, and no longer: what holds the utterance open beyond it (a tone's second,
    // other voices, a rumble the detector hears) is not the caller's, and the model may hear
    // words in other voices there.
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
        return n_voiced >= kVoicedFrames;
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
        if (v_sounds[i].e_kind == SoundKind::kEvent || v_sounds[i].e_kind == SoundKind::kTone) {
            const int n_next = i + 1 < v_sounds.size() ? v_sounds[i + 1].g_at.n_first : n_frames;
            int n_edge_first = s.n_first, n_edge_last = s.n_last;
            while (n_edge_first - 1 > n_before && overLine(n_edge_first - 1))
                --n_edge_first;
            while (n_edge_last + 1 < n_next && overLine(n_edge_last + 1))
                ++n_edge_last;
            int n_voice_before = n_edge_first, n_voice_after = n_edge_last;
            while (n_voice_before > n_before && !voiced(n_voice_before - kVoicedFrames + 1, n_voice_before))
                --n_voice_before;
            while (n_voice_after < n_next && !voiced(n_voice_after, n_voice_after + kVoicedFrames - 1))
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
    // A silent line has no quiet of its own: what stands over its zeros is the caller's.
    const int n_frames = g_frames.size();
    int n_best = 0, n_best_from = 0;
    for (int n = speechStart() / n_frame_bytes; n < n_frames;) {
        int k = n;
        while (k < n_frames && g_frames[k].b_line && g_frames.kindOf(k) == FrameKind::kLine && !g_frames.silentAt(k))
            ++k;
        if (k - n > n_best)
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
