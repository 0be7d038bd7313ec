// A call's frames as the end point sees them: each frame's features once, as it arrives, and the
// line's floor tracked over the frames that are neither digital zeros nor tones.
#include "LineFrames.h"

#include "EndPointTable.h"
#include "LineSounds.h"
#include "tonedet.h"

#include <algorithm>
#include <cmath>

using namespace endpoint;

// Music is marked beside the tone detector's own kinds, none of them.
static_assert(kMusicTone > TONE_NONE && kMusicTone > TONE_STEADY && kMusicTone > TONE_KEY, "music is no tone kind");

namespace {

// Two sinusoids that are both multiples of one pitch in a voice's range: harmonics of a vowel,
// not only neighbouring ones (a slow voice may hold its 2nd and 11th). A line's two tones are
// multiples of no such pitch (dial 350 + 440 Hz, ringback 440 + 480 Hz and busy 480 + 620 Hz
// only of one under 100 Hz). The highest such pitch decides: a tone clipped on the line gains its
// own odd harmonics, so a low sinusoid that is the pitch itself counts with its octave only.
bool harmonics(const TonePeaks& p)
{
    for (int k = 1; p.lowHz >= k * kVowelPitchHz; ++k) {
        const float f_order = p.highHz * k / p.lowHz, f_whole = std::round(f_order);
        if (std::fabs(f_order - f_whole) <= kHarmonicDrift * f_order)
            return k > 1 || f_whole == 2;
    }
    return false;
}

float powerDb(double f_power)
{
    return static_cast<float>(10 * std::log10(std::max(f_power, 1e-12)));
}

}  // namespace

LineFrames::LineFrames(int in_frame_samples, int n_reserve)
    : n_frame_samples(in_frame_samples), p_tones(createToneDet(in_frame_samples == 80 ? 1 : 0)),
      v_samples(in_frame_samples), v_clean(in_frame_samples)
{
    v_frames.reserve(n_reserve);
    v_apart.reserve(n_reserve);
    v_levels.reserve(kFloorFrames);
    v_near_voice.reserve(kFloorFrames);
    v_music.reserve(n_reserve / kHeldFrames + 1);
    if (p_tones)
        resetToneDet(p_tones);
    // A second-order Butterworth high-pass at the hiss corner, two of them in a row: a vowel's
    // strong low partials stay out of the band where a fricative stands over the line.
    const double f_w = 2 * M_PI * kHissCornerHz / (in_frame_samples * 100), f_alpha = std::sin(f_w) / std::sqrt(2.0);
    const double f_cos = std::cos(f_w), f_a0 = 1 + f_alpha;
    const double coef[5] = {(1 + f_cos) / 2, -(1 + f_cos), (1 + f_cos) / 2, -2 * f_cos, 1 - f_alpha};
    for (int i = 0; i < 5; ++i)
        f_hp_coef[i] = static_cast<float>(coef[i] / f_a0);
}

LineFrames::~LineFrames()
{
    freeToneDet(p_tones);
}

void LineFrames::add(const short* p_frame)
{
    LineFrame f;
    // What the frame measures is the audio without its line's DC offset: a capture device's
    // offset is inaudible, and the telephone band holds none of it.
    if (g_offset.take(p_frame, n_frame_samples, v_samples.data())) {
        // The offset is known from the call's start now: the frames it was in are measured again
        // without it, those not yet judged. The filters run through the judged ones too, so that
        // this frame's share under the low corner and its hiss follow on from audio without the
        // offset.
        const std::vector<float>& v_retaken = g_offset.retaken();
        const int n_first = size() + 1 - static_cast<int>(v_retaken.size()) / n_frame_samples;
        f_lp1 = f_lp2 = 0;
        f_hp.fill(0);
        for (int k = n_first; k < size(); ++k) {
            LineFrame g = v_frames[k];
            measure(v_retaken.data() + (k - n_first) * n_frame_samples, &g);
            if (k >= n_tracked) {
                v_frames[k].f_db = g.f_db;
                v_frames[k].b_silent = g.b_silent;
                v_frames[k].f_low = g.f_low;
                v_frames[k].f_hiss_db = g.f_hiss_db;
            }
        }
    }
    int n_nonzero = 0;
    for (int i = 0; i < n_frame_samples; ++i) {
        n_nonzero += p_frame[i] != 0 ? 1 : 0;
        v_clean[i] = static_cast<short>(std::lround(std::max(-32768.0f, std::min(32767.0f, v_samples[i]))));
    }
    const double f_all = measure(v_samples.data(), &f);
    f.b_zero = n_nonzero == 0;
    // Zeros shorter than a pause after the call's first audio are a hole in the audio (a lost
    // datagram, a jitter buffer's gap), which tells nothing of the line's quiet; longer, they are
    // a gateway's silence between words, and zeros the call starts with are its silent line.
    n_zero_run = f.b_zero ? n_zero_run + 1 : 0;
    f.b_hole = f.b_zero && b_heard_any && n_zero_run < kLongestHoleFrames;
    b_heard_any = b_heard_any || !f.b_zero;
    v_frames.push_back(f);
    v_apart.push_back(0);
    const int n = size() - 1;
    if (n_zero_run == kLongestHoleFrames)
        for (int k = n - kLongestHoleFrames + 1; k < n; ++k)
            v_frames[k].b_hole = false;
    // Silence a sound fades into or out of is a silent line's quiet; zeros that cut into a louder
    // line (a jitter buffer's gap) are not, and neither is the silence a call starts with until a
    // sound fades out of it. (A frame the zeros start or end in is judged by its samples that are
    // not.)
    f_edge_db = n_nonzero > 0 ? powerDb(f_all / n_nonzero) : f_edge_db;
    const bool b_faded_edge = f_edge_db <= kNearSilenceDb + kLineDb;
    if (f.b_silent && n > 0)
        v_frames[n].b_faded = v_frames[n - 1].b_silent ? v_frames[n - 1].b_faded : b_last_faded_edge;
    b_last_faded_edge = b_faded_edge;
    if (!f.b_silent && b_faded_edge)
        for (int k = n - 1; k >= 0 && v_frames[k].b_silent && !v_frames[k].b_faded; --k)
            v_frames[k].b_faded = true;

    int n_kind = p_tones && n_frame_samples <= 160 ? doToneDet(p_tones, n_frame_samples, v_clean.data()) : TONE_NONE;
    const TonePeaks* p_peaks = n_kind >= 0 && p_tones ? lastToneDetPeaks(p_tones) : nullptr;
    n_tone_run = n_kind > 0 ? n_tone_run + 1 : 0;
    if (n_tone_run == 1)
        f_run_low_hz = p_peaks->lowHz;
    // A key's two tones hold their frequencies; a vowel's partials glide with its pitch.
    if (n_tone_run == kToneRunFrames)
        b_run_vowel = n_kind == TONE_STEADY ? harmonics(*p_peaks)
                                            : std::fabs(p_peaks->lowHz - f_run_low_hz) > kKeyGlide * f_run_low_hz;
    if (n_tone_run >= kToneRunFrames && !b_run_vowel)
        for (int k = n - (n_tone_run == kToneRunFrames ? kToneRunFrames - 1 : 0); k <= n; ++k)
            v_frames[k].n_tone = static_cast<unsigned char>(n_kind);
    if (p_peaks && n >= kHalfWindowFrames) {
        v_frames[n - kHalfWindowFrames].b_voiced = p_peaks->periodicity >= kVoicedPeriodicity;
        v_frames[n - kHalfWindowFrames].b_pure = p_peaks->share >= kPureShare;
    }
    followHeld(n);
    if (n >= kToneBeforeFrames)
        trackFloor(n - kToneBeforeFrames);
    for (int k = std::max(n_tracked, 1); k <= n; ++k) {
        v_frames[k].g_before = v_frames[k - 1].g_before;
        v_frames[k].f_risen_db = v_frames[k - 1].f_risen_db;
    }
}

double LineFrames::measure(const float* p_samples, LineFrame* p_frame)
{
    // Power against full scale, the share of it under the low corner (two one-pole low-passes)
    // and the power over the hiss corner (two high-pass sections).
    const double f_pole = std::exp(-2 * M_PI * kLowCornerHz / (n_frame_samples * 100));
    const float* c = f_hp_coef;
    double f_all = 0, f_low = 0, f_hiss = 0;
    for (int i = 0; i < n_frame_samples; ++i) {
        const float x = p_samples[i] / 32768.0f;
        f_lp1 = static_cast<float>(f_pole * f_lp1 + (1 - f_pole) * x);
        f_lp2 = static_cast<float>(f_pole * f_lp2 + (1 - f_pole) * f_lp1);
        float y = x;
        for (float* h = f_hp.data(); h < f_hp.data() + f_hp.size(); h += 4) {
            const float out = c[0] * y + c[1] * h[0] + c[2] * h[1] - c[3] * h[2] - c[4] * h[3];
            h[1] = h[0], h[0] = y, h[3] = h[2], h[2] = out;
            y = out;
        }
        f_all += x * x;
        f_low += f_lp2 * f_lp2;
        f_hiss += y * y;
    }
    p_frame->f_db = powerDb(f_all / n_frame_samples);
    p_frame->f_hiss_db = powerDb(f_hiss / n_frame_samples);
    p_frame->b_silent = p_frame->f_db <= kNearSilenceDb;
    p_frame->f_low = f_all > 0 ? static_cast<float>(std::min(1.0, f_low / f_all)) : 0;
    return f_all;
}

void LineFrames::followHeld(int n)
{
    // Against the floor before the run: music held longer than the floor's frames becomes its
    // line.
    LineFrame& f = v_frames[n];
    if (n_held_first < 0) {
        const LineFloor& g = n > 0 ? v_frames[n - 1].g_before : f.g_before;
        f_held_floor = g.e_on == LineFloor::kNone ? 0 : std::max(kNearSilenceDb, g.f_db);
    }
    float f_recent = kUnderEveryFrameDb;
    for (int k = std::max(n_held_first < 0 ? n : n_held_first, n - kSyllableDipFrames); k < n; ++k)
        f_recent = std::max(f_recent, v_frames[k].f_db);
    if (f.f_db - f_held_floor < kSoundDb) {
        n_held_first = -1;
    } else if (n_held_first < 0 || f.f_db <= f_recent - kSyllableDipDb) {
        n_held_first = n_held_marked = n;
        n_held_voiced = 0;
        b_held_music = false;
    }
    if (n_held_first < 0)
        return;
    // Voicing is known for the frames whose window is complete, each once.
    if (n - kHalfWindowFrames >= n_held_first)
        n_held_voiced += v_frames[n - kHalfWindowFrames].b_voiced ? 1 : 0;
    if (n - n_held_first + 1 < kHeldFrames ||
        n_held_voiced < kHeldVoicedShare * (n - kHalfWindowFrames - n_held_first + 1))
        return;
    // What is marked stays marked.
    for (int k = n_held_marked; k <= n; ++k) {
        v_frames[k].n_tone = kMusicTone;
        if (!b_held_music)
            v_music.push_back({k, k});
        b_held_music = true;
        v_music.back().n_last = k;
    }
    n_held_marked = n + 1;
}

int LineFrames::firstMusic(int n_first, int n_last) const
{
    // Music is marked in the spans of its runs only, and the latest spans are the ones near.
    size_t i = v_music.size();
    while (i > 0 && v_music[i - 1].n_last >= n_first)
        --i;
    for (; i < v_music.size() && v_music[i].n_first <= n_last; ++i)
        for (int k = std::max(n_first, v_music[i].n_first); k <= std::min(n_last, v_music[i].n_last); ++k)
            if (v_frames[k].n_tone == kMusicTone)
                return k;
    return -1;
}

float LineFrames::trackLevel(int n) const
{
    if (v_frames[n].b_zero || nearTone(n))
        return 1;
    // Over three frames, so that one quiet frame of a noise does not pull the floor down.
    double f_power = 0;
    int n_summed = 0;
    for (int k = std::max(0, n - 1); k <= std::min(size() - 1, n + 1); ++k)
        if (!v_frames[k].b_zero) {
            f_power += std::pow(10.0, v_frames[k].f_db / 10);
            ++n_summed;
        }
    return std::max(kNearSilenceDb, powerDb(f_power / n_summed));
}

LineFloor LineFrames::quietest(int n_first, int n_last) const
{
    v_levels.clear();
    v_near_voice.clear();
    int n_zeros = 0, n_faded = 0;
    for (int k = std::max(0, n_first); k <= std::min(n_last, n_tracked - 1); ++k) {
        const LineFrame& f = v_frames[k];
        if (v_apart[k])
            continue;
        n_faded += f.b_faded ? 1 : 0;
        if (f.b_hole) {
            continue;
        } else if (f.b_silent) {
            ++n_zeros;
        } else if (f.f_track <= 0) {
            (f.b_line ? v_levels : v_near_voice).push_back(f.f_track);
        }
    }
    // Zeros a sound fades into tell a silent line whatever else is near; a few of the line's own
    // frames tell its floor; zeros without them (zeros the call starts with, a gap in speech)
    // tell a silent line before the frames near a voice (a line of other voices, speech without
    // a pause) do.
    auto lowShare = [](std::vector<float>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() * kFloorShare, v.end());
        return v[static_cast<size_t>(v.size() * kFloorShare)];
    };
    if (n_faded > 0)
        return {LineFloor::kFadedZeros, n_faded, kNearSilenceDb};
    const int n_line = static_cast<int>(v_levels.size());
    if (n_line >= kShortestLineFrames)
        return {LineFloor::kLine, n_line, lowShare(v_levels)};
    if (n_zeros > 0)
        return {LineFloor::kZeros, n_zeros, kNearSilenceDb};
    v_near_voice.insert(v_near_voice.end(), v_levels.begin(), v_levels.end());
    const int n_all = static_cast<int>(v_near_voice.size());
    if (n_all > 0)
        return {LineFloor::kSpeech, n_all, lowShare(v_near_voice)};
    return {};
}

void LineFrames::trackFloor(int n)
{
    LineFrame& f = v_frames[n];
    f.f_track = trackLevel(n);
    // The line's own: no voice within a syllable of it.
    bool b_quiet = f.f_track <= 0;
    for (int k = std::max(0, n - kLineFromVoiceFrames); k <= std::min(size() - 1, n + kLineFromVoiceFrames) && b_quiet; ++k)
        b_quiet = !(v_frames[k].b_voiced && v_frames[k].f_db >= kNearSilenceDb + kVoicedDb);
    f.b_quiet = b_quiet;
    f.b_line = b_quiet;
    // Over a silent line (zeros before it), what comes on is the line only once it has held as
    // steady as a line for a few frames in a row (which are the line's too from then on): a
    // burst or a cough after the words dies away.
    const LineFloor::Evidence e_before = v_frames[std::max(0, n - 1)].g_before.e_on;
    if (b_quiet && !f.b_silent && n > 0 && (e_before == LineFloor::kZeros || e_before == LineFloor::kFadedZeros)) {
        float f_low = f.f_track, f_high = f.f_track;
        int n_steady = 1, n_from = n;
        for (int k = n - 1; k >= std::max(0, n - kFloorFrames) && n_steady < kSteadyLineFrames; --k) {
            if (v_frames[k].b_zero)
                continue;
            if (v_frames[k].b_silent || !v_frames[k].b_quiet)
                break;
            f_low = std::min(f_low, v_frames[k].f_track);
            f_high = std::max(f_high, v_frames[k].f_track);
            ++n_steady;
            n_from = k;
        }
        f.b_line = n_steady == kSteadyLineFrames && f_high - f_low <= kSteadyLineDb;
        for (int k = n_from; k < n && f.b_line; ++k)
            v_frames[k].b_line = v_frames[k].b_quiet && !v_frames[k].b_silent;
    }
    n_quiet_run = b_quiet && !f.b_silent ? n_quiet_run + 1 : 0;
    n_tracked = n + 1;
    f.g_before = quietest(n - kFloorFrames + 1, n);
    // Where the latest pause's worth of frames are all quiet and steady, within kLineDb of one
    // another, the line changed there (a pause of quiet, then hiss 12 dB louder): they are the
    // line now.
    if (n_quiet_run >= kPauseFrames) {
        float f_low = 0, f_high = kUnderEveryFrameDb;
        v_levels.clear();
        for (int k = n - kPauseFrames + 1; k <= n; ++k) {
            f_low = std::min(f_low, v_frames[k].f_track);
            f_high = std::max(f_high, v_frames[k].f_track);
            v_levels.push_back(v_frames[k].f_track);
        }
        if (f_high - f_low <= kLineDb) {
            std::nth_element(v_levels.begin(), v_levels.begin() + v_levels.size() * kFloorShare, v_levels.end());
            const float f_line = v_levels[static_cast<size_t>(v_levels.size() * kFloorShare)];
            // Over a floor of the line's own quieter frames, the line rose here.
            if (f.g_before.e_on == LineFloor::kLine && f_line - f.g_before.f_db > kLineRiseDb)
                n_risen_from = n - kPauseFrames + 1;
            if (f.g_before.e_on != LineFloor::kLine || f_line > f.g_before.f_db)
                f.g_before = {LineFloor::kLine, kPauseFrames, f_line};
        }
    }
    // The line since it rose, while the floor still reaches back to the quieter line before.
    f.f_risen_db = kNearSilenceDb;
    if (n_risen_from > n - kFloorFrames + 1) {
        const LineFloor g = quietest(n_risen_from, n);
        if (g.e_on == LineFloor::kLine)
            f.f_risen_db = g.f_db;
    }
}

void LineFrames::markApart(const LineSound& s)
{
    // Only frames whose floor is still to be tracked gain from it; those before are judged.
    std::fill(v_apart.begin() + s.n_first, v_apart.begin() + std::min(size(), s.n_last + 1), 1);
}

int LineFrames::judged() const
{
    return std::max(0, size() - kToneBeforeFrames);
}

LineFloor LineFrames::floorOf(int n) const
{
    // Frames whose floor is not yet tracked hold the latest one.
    return v_frames[n].g_before;
}

float LineFrames::floorAt(int n) const
{
    const LineFloor g = floorOf(n);
    return g.e_on == LineFloor::kNone ? kNearSilenceDb : std::max(kNearSilenceDb, g.f_db);
}

float LineFrames::lineAt(int n) const
{
    return std::max(floorAt(n), v_frames[n].f_risen_db);
}

bool LineFrames::silentAt(int n) const
{
    const LineFloor::Evidence e_on = floorOf(n).e_on;
    return e_on == LineFloor::kZeros || e_on == LineFloor::kFadedZeros;
}

bool LineFrames::nearTone(int n) const
{
    // Music is known frame by frame; a tone's start and end only within the detector's windows.
    if (v_frames[n].n_tone == kMusicTone)
        return true;
    const int n_frames = size();
    for (int k = std::max(0, n - kToneAfterFrames); k <= std::min(n_frames - 1, n + kToneBeforeFrames); ++k)
        if (v_frames[k].n_tone != TONE_NONE && v_frames[k].n_tone != kMusicTone)
            return true;
    return false;
}

bool LineFrames::rumbleAt(int n) const
{
    auto low = [&](int k) {
        const LineFrame& f = v_frames[k];
        const bool b_low = f.b_voiced ? f.f_low >= kRumbleVoicedLowShare && f.f_db - floorAt(k) < kSoundDb
                                      : f.f_low >= kRumbleLowShare && f.f_db - floorAt(k) < kThudOverDb;
        return b_low && floorOf(k).e_on == LineFloor::kLine;
    };
    if (!low(n))
        return false;
    // A thud's ring is as low and follows its blow without a break: such frames straight after a
    // sound that is no swell are its ring. A rumble's swell rises out of the line.
    int k = n - 1;
    while (k >= 0 && low(k) && standsOverFloor(k))
        --k;
    return k < 0 || !standsOverFloor(k);
}

bool LineFrames::voicedOverFloor(int n) const
{
    return v_frames[n].b_voiced && v_frames[n].f_db - floorAt(n) >= kVoicedDb && !nearTone(n);
}

bool LineFrames::standsOverFloor(int n) const
{
    return v_frames[n].f_db - floorAt(n) >= kSoundDb || voicedOverFloor(n);
}

bool LineFrames::voicedOver(int n) const
{
    return voicedOverFloor(n) && !rumbleAt(n);
}

bool LineFrames::soundAt(int n, float f_raised) const
{
    return v_frames[n].f_db > f_raised && standsOverFloor(n) && !rumbleAt(n);
}

FrameKind LineFrames::kindOf(int n, float f_raised) const
{
    const LineFrame& f = v_frames[n];
    if (f.b_zero)
        return FrameKind::kZero;
    if (nearTone(n))
        return FrameKind::kTone;
    if (soundAt(n, f_raised))
        return FrameKind::kSound;
    return f.f_db - floorAt(n) <= kLineDb ? FrameKind::kLine : FrameKind::kFaint;
}
