// What the end of an utterance makes of a call's frames, without a recogniser: the line's floor,
// what a frame is, and the sounds of a call told apart from its words, on digital silence and on
// lines of noise at -55, -47 and -38 dBFS; and the classifier's rules, each at its threshold.
#include "EndPointTable.h"
#include "LineFrames.h"
#include "LineSounds.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace endpoint;

namespace {

const int kRate = 8000;
const double kFullScale = 32768;

std::vector<double> silence(double seconds)
{
    return std::vector<double>(static_cast<size_t>(seconds * kRate), 0.0);
}

double amplitude(double dbfs)
{
    return kFullScale * std::pow(10.0, dbfs / 20);
}

// Gaussian noise of root mean square dbfs (the same noise for the same seed).
std::vector<double> noise(double seconds, double dbfs, unsigned seed)
{
    std::vector<double> x(static_cast<size_t>(seconds * kRate));
    for (double& v : x) {
        double sum = 0;
        for (int k = 0; k < 12; ++k) {
            seed = seed * 1103515245u + 12345u;
            sum += (seed >> 8 & 0xFFFF) / 65536.0;
        }
        v = amplitude(dbfs) * (sum - 6);
    }
    return x;
}

// Noise band-limited to about 300-3000 Hz (a breath, a voice's consonant as the line passes it).
std::vector<double> bandNoise(double seconds, double dbfs, unsigned seed)
{
    std::vector<double> x = noise(seconds, 0, seed), y(x.size());
    const double a_high = std::exp(-2 * M_PI * 3000.0 / kRate), a_low = std::exp(-2 * M_PI * 300.0 / kRate);
    double high = 0, low = 0, power = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        high = a_high * high + (1 - a_high) * x[i];
        low = a_low * low + (1 - a_low) * x[i];
        y[i] = high - low;
        power += y[i] * y[i];
    }
    const double gain = amplitude(dbfs) / std::sqrt(power / y.size());
    for (double& v : y)
        v *= gain;
    return y;
}

// A vowel: a pulse train at f0, less its mean (a voice on a telephone line holds no DC), through
// a resonance at `formant` (800 Hz: "아"; 400 Hz: "우"), root mean square dbfs over its first 50 ms, then fading by `fade` dB
// over its length (a voice that is loudest at once, so that only its voice makes it a word's),
// and dying away over its last 80 ms as a voice does.
std::vector<double> vowel(double seconds, double dbfs, double f0 = 140, double fade = 6, double formant = 800)
{
    std::vector<double> x(static_cast<size_t>(seconds * kRate));
    const double r = std::exp(-M_PI * 120.0 / kRate), c = 2 * r * std::cos(2 * M_PI * formant / kRate);
    double y1 = 0, y2 = 0, phase = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        phase += f0 / kRate;
        const double pulse = (phase >= 1 ? 1 : 0) - f0 / kRate;
        phase -= phase >= 1 ? 1 : 0;
        const double y = pulse + c * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        x[i] = y;
    }
    double power = 0;
    const size_t n_head = std::min(x.size(), static_cast<size_t>(0.05 * kRate));
    for (size_t i = 0; i < n_head; ++i)
        power += x[i] * x[i];
    const double gain = amplitude(dbfs) / std::sqrt(power / n_head);
    const double n_tail = 0.08 * kRate;
    for (size_t i = 0; i < x.size(); ++i) {
        const double left = static_cast<double>(x.size() - i), tail = left < n_tail ? std::pow(1000.0, left / n_tail - 1) : 1;
        x[i] *= gain * tail * std::pow(10.0, -fade * i / x.size() / 20);
    }
    return x;
}

// Sines of the given frequencies, each of root mean square dbfs, with 5 ms ramps.
std::vector<double> tones(const std::vector<double>& hz, double seconds, double dbfs)
{
    std::vector<double> x(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / kRate, edge = std::min(1.0, std::min(t, seconds - t) / 0.005);
        for (double f : hz)
            x[i] += amplitude(dbfs) * std::sqrt(2.0) * edge * std::sin(2 * M_PI * f * t);
    }
    return x;
}

// x clipped at a peak of dbfs, as an overdriven line clips it.
std::vector<double> clipped(std::vector<double> x, double dbfs)
{
    for (double& v : x)
        v = std::max(-amplitude(dbfs), std::min(amplitude(dbfs), v));
    return x;
}

// A sound of `seconds` shaped by an envelope that rises over `rise` seconds to its peak (root
// mean square dbfs at the peak) and decays to the end: band noise (a breath, a cough, a smeared
// vowel), a low sine (a thud).
std::vector<double> shaped(std::vector<double> x, double rise)
{
    const double n_rise = rise * kRate;
    for (size_t i = 0; i < x.size(); ++i) {
        const double envelope = i < n_rise ? 0.5 - 0.5 * std::cos(M_PI * i / n_rise)
                                           : std::exp(-4.0 * (i - n_rise) / (x.size() - n_rise));
        x[i] *= envelope;
    }
    return x;
}
std::vector<double> breath(double dbfs, double rise = 0.15)
{
    return shaped(bandNoise(0.4, dbfs, 5), rise);
}
std::vector<double> cough(double dbfs)
{
    return shaped(bandNoise(0.2, dbfs, 6), 0.004);
}
std::vector<double> thud(double dbfs)
{
    return shaped(tones({90}, 0.25, dbfs), 0.004);
}
// A thud as a blow on the desk starts: a burst of noise over the first few milliseconds of its
// ring, which keeps its first frame's power from lying under 300 Hz.
std::vector<double> struckThud(double dbfs)
{
    std::vector<double> x = thud(dbfs);
    const std::vector<double> burst = noise(0.01, dbfs - 3, 7);
    for (size_t i = 0; i < burst.size(); ++i)
        x[i] += burst[i] * std::exp(-static_cast<double>(i) / 24);
    return x;
}
std::vector<double> click()
{
    std::vector<double> x(32);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i % 2 ? -1 : 1) * amplitude(-8) * std::exp(-static_cast<double>(i) / 8);
    return x;
}

// The line ringing on after a click: a sine dying away from some 30 dB under it, periodic as a
// vowel is, far fainter than the click.
std::vector<double> ring()
{
    std::vector<double> x = tones({600}, 0.25, -48);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] *= std::exp(-3.0 * i / x.size());
    return x;
}

// Music on hold: a chord held a second at a time over its bass note, and a melody of notes a
// quarter of a second each, fading as a piano's do; every note with its first four harmonics,
// the whole root mean square dbfs. It never falls silent between its notes, as a voice does
// between its syllables.
std::vector<double> music(double seconds, double dbfs)
{
    const double kChords[2][4] = {{131, 262, 330, 392}, {175, 349, 440, 523}};
    const double kMelody[] = {523, 587, 659, 784, 659, 587};
    std::vector<double> x(static_cast<size_t>(seconds * kRate));
    auto note = [](double hz, double t) {
        double v = 0;
        for (int h = 1; h <= 4; ++h)
            v += std::sin(2 * M_PI * h * hz * t) / h;
        return v;
    };
    double power = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / kRate, into = std::fmod(t, 0.25);
        const double* chord = kChords[static_cast<int>(t) % 2];
        x[i] = 0.5 * note(chord[0], t) + note(chord[1], t) + note(chord[2], t) + note(chord[3], t) +
               1.5 * std::exp(-6 * into) * note(kMelody[static_cast<int>(t / 0.25) % 6], t);
        power += x[i] * x[i];
    }
    const double gain = amplitude(dbfs) / std::sqrt(power / x.size());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] *= gain * std::min(1.0, std::min<double>(i, x.size() - i) / (0.01 * kRate));
    return x;
}

std::vector<double> joined(std::initializer_list<std::vector<double>> parts)
{
    std::vector<double> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A line under the whole of x: nothing (digital silence), or white noise of dbfs.
struct Line {
    const char* name;
    double dbfs;  // below -100: digital silence
};
const Line kLines[] = {{"digital silence", -200}, {"noise at -55 dBFS", -55}, {"noise at -47 dBFS", -47},
                       {"noise at -38 dBFS", -38}};

std::vector<double> onLine(std::vector<double> x, const Line& line)
{
    if (line.dbfs > -100) {
        const std::vector<double> n = noise(x.size() / double(kRate) + 0.01, line.dbfs, 11);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += n[i];
    }
    return x;
}

// The frames of x, as the end point takes them, its sounds found on them; its last second is the
// quiet after the words that the utterance ends on, the last after_words frames of it after the
// last frame that was a word as the frames went.
struct Frames {
    explicit Frames(const std::vector<double>& x, int after_words = 100)
        : frames(80, static_cast<int>(x.size() / 80 + 8))
    {
        std::vector<short> pcm(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            pcm[i] = static_cast<short>(std::lround(std::max(-32768.0, std::min(32767.0, x[i]))));
        for (size_t i = 0; i + 80 <= pcm.size(); i += 80)
            frames.add(&pcm[i]);
        raised = findSounds(frames, 100, after_words, &sounds);
    }
    // What the sounds over samples [n_from, n_to) are: whether any is a word, any is not.
    bool word(size_t n_from, size_t n_to) const { return any(n_from, n_to, true); }
    bool other(size_t n_from, size_t n_to) const { return any(n_from, n_to, false); }
    bool any(size_t n_from, size_t n_to, bool b_word) const
    {
        for (const HeardSound& s : sounds)
            if (s.g_at.n_first * 80 < static_cast<int>(n_to) && (s.g_at.n_last + 1) * 80 > static_cast<int>(n_from) &&
                (s.e_kind == SoundKind::kWord) == b_word)
                return true;
        return false;
    }
    LineFrames frames;
    std::vector<HeardSound> sounds;
    float raised;
};

// Other voices under a call of dbfs: three talkers, their pitch and level wandering.
std::vector<double> otherVoices(double seconds, double dbfs)
{
    std::vector<double> all(static_cast<size_t>(seconds * kRate));
    for (int talker = 0; talker < 3; ++talker) {
        std::vector<double> x = silence(0.08 * talker);
        for (int k = 0; x.size() < all.size(); ++k)
            x = joined({x, vowel(0.25, dbfs - 5 - 4 * ((k + talker) % 3), 110 + 23 * ((k + 2 * talker) % 5), 3)});
        for (size_t i = 0; i < all.size(); ++i)
            all[i] += x[i];
    }
    return all;
}

}  // namespace

namespace {

// A sound's features: unvoiced, far from any voice, loudest at once (a click's, a burst's), of
// n_frames standing f_peak_over over the floor and f_under_voice under the caller.
SoundFeatures unvoicedSound(int n_frames, float f_peak_over, float f_under_voice)
{
    SoundFeatures f;
    f.n_frames = n_frames;
    f.f_peak_over = f_peak_over;
    f.f_under_voice = f_under_voice;
    f.f_low = 0.1f;
    return f;
}

// f as change leaves it.
template <typename Change>
SoundFeatures with(SoundFeatures f, Change change)
{
    change(f);
    return f;
}

// A sound's features and what the classifier must make of them.
struct ClassifierCase {
    const char* what;
    SoundFeatures f;
    SoundKind e_kind;
};

}  // namespace

// Each rule of the classifier at the threshold it decides on: a feature set just on either side
// of it, the other features as a rule of its own would not decide.
TEST(SoundClassifier, EachRuleDecidesAtItsThreshold)
{
    const SoundFeatures unvoiced = unvoicedSound(20, 40, 20), voiced = with(unvoiced, [](SoundFeatures& f) {
        f.n_voiced = kSoundVoicedFrames;
    });
    const ClassifierCase kCases[] = {
        {"a voice", voiced, SoundKind::kWord},
        {"fewer voiced frames than a voice holds", with(voiced, [](SoundFeatures& f) { f.n_voiced = kSoundVoicedFrames - 1; }),
         SoundKind::kEvent},
        {"a beep, however periodic", with(voiced, [](SoundFeatures& f) { f.b_beep = true; }), SoundKind::kTone},
        {"a thud, however periodic its low sine",
         with(voiced, [](SoundFeatures& f) { f.f_low = kLowShare, f.f_peak_over = kThudOverDb; }), SoundKind::kEvent},
        {"less of its power under 300 Hz than a thud's",
         with(voiced, [](SoundFeatures& f) { f.f_low = kLowShare - 0.05f, f.f_peak_over = kThudOverDb; }),
         SoundKind::kWord},
        {"a rumble's swell, less over the floor than a thud",
         with(voiced, [](SoundFeatures& f) { f.f_low = kLowShare, f.f_peak_over = kThudOverDb - 1; }), SoundKind::kWord},
        {"a key press", with(unvoiced, [](SoundFeatures& f) { f.f_tone_share = kToneShare, f.n_to_voice = 1; }),
         SoundKind::kTone},
        {"a voice with a few frames taken for a tone",
         with(voiced, [](SoundFeatures& f) { f.f_tone_share = kToneShare; }), SoundKind::kWord},
        {"a consonant before its vowel", with(unvoiced, [](SoundFeatures& f) { f.n_to_voice = kConsonantFrames; }),
         SoundKind::kWord},
        {"a sound further from the next voice", with(unvoiced, [](SoundFeatures& f) { f.n_to_voice = kConsonantFrames + 1; }),
         SoundKind::kEvent},
        {"a vowel a codec smeared", with(unvoiced, [](SoundFeatures& f) { f.n_rise = kSwellFrames, f.f_under_voice = kSmearedVowelDb; }),
         SoundKind::kWord},
        {"a burst as loud, loudest at once",
         with(unvoiced, [](SoundFeatures& f) { f.n_rise = kSwellFrames - 1, f.f_under_voice = kSmearedVowelDb; }),
         SoundKind::kEvent},
        {"a breath, swelling under the caller",
         with(unvoiced, [](SoundFeatures& f) { f.n_rise = 20, f.f_under_voice = kSmearedVowelDb + 1; }),
         SoundKind::kEvent},
        {"a swell of the line's hiss, as loud as the call's loudest but faint over the line",
         with(unvoiced, [](SoundFeatures& f) { f.b_voiced_call = false, f.n_rise = kSwellFrames, f.f_under_voice = 0,
                                         f.f_peak_over = kSmearedOverDb - 1; }),
         SoundKind::kEvent},
        {"a swell standing as far over a noisy line as a caller, in a call without a voice",
         with(unvoiced, [](SoundFeatures& f) { f.b_voiced_call = false, f.n_rise = kSwellFrames, f.f_under_voice = 0,
                                         f.f_peak_over = kSmearedOverDb; }),
         SoundKind::kWord},
        {"as far over a line whose quiet is digital zeros, in a call without a voice",
         with(unvoiced, [](SoundFeatures& f) { f.b_voiced_call = false, f.b_silent_line = true, f.n_rise = kSwellFrames,
                                         f.f_under_voice = 0, f.f_peak_over = 40; }),
         SoundKind::kEvent},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(static_cast<int>(classifySound(c.f)), static_cast<int>(c.e_kind)) << c.what;
}

// x with the samples of [f_from_s, f_to_s) digital zeros, cut into whatever line it has.
std::vector<double> zeroed(std::vector<double> x, double f_from_s, double f_to_s)
{
    for (size_t i = static_cast<size_t>(f_from_s * kRate); i < std::min(x.size(), static_cast<size_t>(f_to_s * kRate)); ++i)
        x[i] = 0;
    return x;
}

// The line's floor stands on the line: within a few decibels of its noise wherever the words are,
// never pulled down by digital zeros that cut into it, by a frame dropping out of it now and then
// or by a tone, and following it where it changes (a louder line once it has lasted half a
// second: the floor at a frame is judged on what came before it); where the caller's speech
// fades into digital silence the line is silent and its floor is near-silence.
TEST(LineFloor, StandsOnTheLineNeverOnZerosOrTones)
{
    const std::vector<double> word = vowel(0.5, -20);
    const std::vector<double> words = joined({silence(1), word, silence(0.5), word, silence(1)});
    for (const Line& line : kLines) {
        const bool b_silent = line.dbfs < -100;
        const double f_line = b_silent ? kNearSilenceDb : line.dbfs, f_hiss = std::max(line.dbfs, -64.0) + 12;
        const struct {
            const char* what;
            std::vector<double> audio;
            double f_at_s, f_line_db;
            bool b_silent;
        } kCases[] = {
            {"words", onLine(words, line), 1.2, f_line, b_silent},
            {"a gap of zeros between the words", zeroed(onLine(words, line), 1.55, 2.0), 2.1, f_line, b_silent},
            {"zeros the call starts with", zeroed(onLine(words, line), 0, 0.8), 1.2, f_line, b_silent},
            {"zeros the call starts with, the line fading in out of them over a second", [&] {
                 std::vector<double> x = words;
                 const std::vector<double> n = onLine(silence(x.size() / double(kRate)), line);
                 for (size_t i = static_cast<size_t>(0.8 * kRate); i < x.size(); ++i)
                     x[i] += n[i] * std::min(1.0, (i - 0.8 * kRate) / kRate);
                 return x;
             }(), 0.4, kNearSilenceDb, true},
            // Over 50 ms its level moves 2-5 dB, never less than 2: steady enough for a line,
            // which a cough or a burst dying away is not.
            {"zeros the call starts with, then a line beating 3 dB either way 12.5 times a second", [&] {
                 std::vector<double> x = words;
                 const std::vector<double> n = onLine(silence(x.size() / double(kRate)), line);
                 for (size_t i = 0; i < x.size(); ++i)
                     x[i] += n[i] * std::pow(10.0, 3 * std::sin(2 * M_PI * i / 640) / 20);
                 return zeroed(x, 0, 0.5);
             }(), 1.2, b_silent ? f_line : f_line - 2, b_silent},
            {"a frame dropping out of the line every 0.2 s", [&] {
                 std::vector<double> x = onLine(words, line);
                 for (size_t i = 0; i + 80 < x.size(); i += 1600)
                     for (size_t k = i; k < i + 80; ++k)
                         x[k] *= 0.05;
                 return x;
             }(), 1.2, f_line, b_silent},
            {"a dial tone in the pause", onLine(joined({silence(0.5), tones({350, 440}, 1.5, -20), words}), line), 3.2,
             f_line, b_silent},
            {"hiss 12 dB over the line, then the line", joined({noise(1.5, f_hiss, 3), onLine(words, line)}), 1.2, f_hiss,
             false},
            {"hiss 12 dB over the line, at the call's start", joined({noise(1.5, f_hiss, 3), onLine(words, line)}), 0.2,
             f_hiss, false},
            {"the line, then hiss 12 dB over it", joined({onLine(words, line), noise(2, f_hiss, 3)}), 4.1, f_hiss, false},
            {"a hum at -66 dBFS, periodic as a voice, a gap of zeros cutting into a word", [&] {
                 std::vector<double> x = words;
                 const std::vector<double> hum = tones({150, 300, 450}, x.size() / double(kRate), -71);
                 for (size_t i = 0; i < x.size(); ++i)
                     x[i] += hum[i];
                 return zeroed(x, 1.2, 1.35);
             }(), 2.1, -66, false},
            {"a gap of zeros that starts 5 samples into a frame", zeroed(onLine(words, line), 1.55 + 5.0 / kRate, 2.0), 2.1,
             f_line, b_silent},
            {"a gap of a codec's idle steps between the words", [&] {
                 std::vector<double> x = onLine(words, line);
                 for (size_t i = static_cast<size_t>(1.55 * kRate); i < static_cast<size_t>(2.0 * kRate); ++i)
                     x[i] = i % 2 ? 8 : -8;
                 return x;
             }(), 2.1, f_line, b_silent},
            {"every other frame zeros, as a link that loses every other packet leaves it", [&] {
                 std::vector<double> x = onLine(words, line);
                 for (size_t i = 0; i + 80 <= x.size(); i += 160)
                     std::fill(x.begin() + i, x.begin() + i + 80, 0.0);
                 return x;
             }(), 0.5, f_line, b_silent},
        };
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(line.name) + ", " + c.what);
            Frames f(c.audio);
            const int n_at = static_cast<int>(c.f_at_s * 100);
            EXPECT_NEAR(f.frames.floorAt(n_at), c.f_line_db, 3);
            EXPECT_EQ(f.frames.silentAt(n_at), c.b_silent);
        }
    }
    // A codec's idle steps (A-law's zero) are digital silence as zeros are.
    std::vector<double> idle(static_cast<size_t>(1.5 * kRate));
    for (size_t i = 0; i < idle.size(); ++i)
        idle[i] = i % 2 ? 8 : -8;
    Frames f(joined({idle, word, idle}));
    EXPECT_TRUE(f.frames.silentAt(30));
    EXPECT_TRUE(f.frames.silentAt(160));
}

// A voice stands over the line it came on: after a pause of hiss 8 dB under the line, a faint
// voice 0.8 s into the line stands over the line, not over the hiss its floor falls back to once
// the voice breaks the line's pause. The line's own swell of 4.5 dB (a car passing) is no new
// line: the voice on it stands over the quieter line before it, its floor.
TEST(LineFloor, AVoiceStandsOverTheLineItCameOn)
{
    const struct {
        const char* what;
        double f_before_dbfs, f_line_dbfs, f_under_voice_dbfs;  // the line before and after 1 s; what the voice stands over
    } kCases[] = {
        {"a pause of hiss 8 dB under the line", -63, -55, -55},
        {"the line swelling 4.5 dB", -59.5, -55, -59.5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<double> x = joined({noise(1, c.f_before_dbfs, 3), noise(1.6, c.f_line_dbfs, 4)});
        const std::vector<double> v = vowel(0.5, -35);
        for (size_t i = 0; i < v.size(); ++i)
            x[static_cast<size_t>(1.8 * kRate) + i] += v[i];
        const Frames f(x);
        EXPECT_NEAR(f.frames.lineAt(195), c.f_under_voice_dbfs, 2);
        EXPECT_NEAR(f.frames.floorAt(195), c.f_before_dbfs, 2);
    }
}

// What a frame is, on each line: a vowel's frames are voiced and the line's never are, a key
// press is a tone, a short beep is pure, a thud's power lies under 300 Hz and a vowel's does not;
// the line's noise is never sound, a breath 12 dB over it is, and a voiced vowel only 7 dB over it
// is where unvoiced noise as loud is not.
TEST(LineFrames, WhatAFrameIs)
{
    for (const Line& line : kLines) {
        SCOPED_TRACE(line.name);
        const double f_line = line.dbfs < -100 ? kNearSilenceDb : line.dbfs;
        // 0.5 s apart, each sound at a second: vowel, key, beep, thud, breath, quiet vowel, quiet noise.
        const std::vector<double> gap = silence(0.5);
        const std::vector<double> x = onLine(joined({silence(1), vowel(0.5, -20), gap, tones({852, 1336}, 0.5, -20), gap,
                                                     tones({1000}, 0.12, -20), silence(0.88), thud(-10), silence(0.75), breath(f_line + 12),
                                                     silence(0.6), vowel(0.5, f_line + 7, 140, 0), gap, bandNoise(0.5, f_line + 7, 8),
                                                     silence(1)}),
                                             line);
        Frames f(x);
        auto count = [&](double f_from_s, double f_to_s, auto test) {
            int n = 0;
            for (int k = static_cast<int>(f_from_s * 100); k < static_cast<int>(f_to_s * 100); ++k)
                n += test(k) ? 1 : 0;
            return n;
        };
        auto voiced = [&](int k) { return f.frames.voicedOver(k); };
        auto sound = [&](int k) { return f.frames.soundAt(k); };
        EXPECT_GE(count(1.05, 1.45, voiced), 30) << "the vowel";
        EXPECT_EQ(count(0.1, 0.9, voiced), 0) << "the line";
        EXPECT_EQ(count(0.1, 0.9, sound), 0) << "the line";
        EXPECT_GE(count(2.1, 2.4, [&](int k) { return f.frames.nearTone(k); }), 25) << "the key press";
        EXPECT_GE(count(3.03, 3.1, [&](int k) { return f.frames[k].b_pure; }), 6) << "the beep";
        EXPECT_GE(count(4.0, 4.1, [&](int k) { return f.frames[k].f_low >= kLowShare; }), 8) << "the thud";
        EXPECT_EQ(count(1.05, 1.45, [&](int k) { return f.frames[k].f_low >= kLowShare; }), 0) << "the vowel";
        EXPECT_GE(count(5.05, 5.3, sound), 5) << "a breath 12 dB over the line";
        EXPECT_GE(count(6.05, 6.45, sound), 20) << "a voiced vowel 7 dB over the line";
        EXPECT_LE(count(7.05, 7.45, sound), 2) << "noise 7 dB over the line";
        if (line.dbfs < -100) {
            EXPECT_EQ(count(0.1, 0.9, [&](int k) { return f.frames.kindOf(k) == FrameKind::kZero; }), 80) << "the zeros";
        }
    }
}

// A frame's level over 2.5 kHz, where a fricative's hiss stands: a sine at -20 dBFS high in the
// band stands there at its own level, one at the corner 6 dB under it (each of the high-pass's two
// sections takes 3 dB there), one at 1 kHz, where a vowel's strong partials lie, more than 40 dB
// under it (44.6 by hand); with a DC offset of 4000 as without, once the frames are measured again
// without it.
TEST(LineFrames, TheHissBandHoldsWhatLiesOver2500Hz)
{
    const struct {
        double f_hz, f_under_db, f_within_db;
    } kCases[] = {{3600, 0, 0.1}, {2500, 6, 0.1}, {1000, 44.6, 0.5}};
    for (const auto& c : kCases)
        for (double f_offset : {0.0, 4000.0}) {
            SCOPED_TRACE(std::to_string(std::lround(c.f_hz)) + " Hz, offset " + std::to_string(std::lround(f_offset)));
            std::vector<double> x = tones({c.f_hz}, 1, -20);
            for (double& v : x)
                v += f_offset;
            const Frames f(x);
            for (int k = 20; k < 80; ++k)
                EXPECT_NEAR(f.frames[k].f_hiss_db, -20 - c.f_under_db, c.f_within_db) << "frame " << k;
        }
}

// A line's tones are tones, clipped or not; a vowel held as flat and as pure as one, which the
// tone detector takes for a steady tone too, is two harmonics of a voice's pitch: no tone, and its
// frames are voiced over the line; and so is a vowel whose two harmonics pass a key's two tones
// as its pitch falls, which the detector takes for a key press.
TEST(LineFrames, AVowelHeldFlatIsNoTone)
{
    // 0.3 s of the two harmonics of a pitch from f0, `fall` lower every 10 ms.
    auto falling = [](double f0, double fall, int n_low, int n_high) {
        std::vector<double> x(static_cast<size_t>(0.3 * kRate));
        double phase = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            phase += f0 * std::pow(1 - fall, i / 80.0) / kRate;
            x[i] = amplitude(-20) * (std::sin(2 * M_PI * n_low * phase) + std::sin(2 * M_PI * n_high * phase));
        }
        return x;
    };
    auto held = [](std::vector<double> x, double f_rise_s, double f_fade_db) {
        const double n_rise = f_rise_s * kRate;
        for (size_t i = 0; i < x.size(); ++i)
            x[i] *= (i < n_rise ? 0.5 - 0.5 * std::cos(M_PI * i / n_rise) : 1) *
                    std::pow(10.0, -f_fade_db * i / x.size() / 20);
        return x;
    };
    const struct {
        const char* what;
        std::vector<double> sound;
        bool b_tone;
    } kSounds[] = {
        {"a beep", tones({1000}, 0.3, -20), true},
        {"a dial tone", tones({350, 440}, 0.6, -20), true},
        {"a ringback tone", tones({440, 480}, 0.6, -20), true},
        {"a busy tone", tones({480, 620}, 0.5, -20), true},
        {"a beep clipped 3 dB, which adds its 3rd harmonic", clipped(tones({1000}, 0.3, -6), -6), true},
        {"a vowel held flat, its pitch 270 Hz", held(tones({540, 810}, 0.35, -20), 0.07, 4), false},
        {"a vowel held flat, its pitch 110 Hz", held(tones({440, 550}, 0.35, -20), 0.07, 4), false},
        {"a slow voice's vowel held flat as its 2nd and 11th harmonics of 224 Hz",
         held(tones({447, 2460}, 0.35, -20), 0.07, 4), false},
        {"a vowel falling in pitch, its 4th and 5th harmonics passing a key's 941 and 1209 Hz",
         held(falling(262, 0.0065, 4, 5), 0.07, 4), false},
        // As the detector estimates them, these two glide no further over the frames a key press
        // needs than a key's tones hold.
        {"a vowel falling 0.4 % every 10 ms, its 7th and 9th harmonics of 140 Hz near a key's 941 and 1209 Hz",
         held(falling(140, 0.004, 7, 9), 0.07, 4), false},
        {"a vowel falling 0.6 % every 10 ms, its 7th and 9th harmonics of 140 Hz near a key's 941 and 1209 Hz",
         held(falling(140, 0.006, 7, 9), 0.07, 4), false},
    };
    for (const Line& line : kLines)
        for (const auto& c : kSounds) {
            SCOPED_TRACE(std::string(line.name) + ", " + c.what);
            Frames f(onLine(joined({silence(1), c.sound, silence(1)}), line));
            const int n_first = 100, n_last = 100 + static_cast<int>(c.sound.size() / 80) - 1;
            int n_tone = 0, n_voiced = 0;
            for (int n = n_first; n <= n_last; ++n) {
                n_tone += f.frames.nearTone(n) ? 1 : 0;
                n_voiced += f.frames.voicedOver(n) ? 1 : 0;
            }
            if (c.b_tone) {
                EXPECT_GE(2 * n_tone, n_last - n_first + 1);
            } else {
                EXPECT_EQ(n_tone, 0);
                EXPECT_GE(2 * n_voiced, n_last - n_first + 1);
            }
        }
}

// A line tone stands over the line however long it lasts: the floor never rises into it, and
// every frame of a dial tone of 4 s, with no line within a second and a half of its middle, is
// sound, a tone's.
TEST(LineFrames, ALongToneIsSoundThroughout)
{
    for (const Line& line : kLines) {
        SCOPED_TRACE(line.name);
        Frames f(onLine(joined({silence(1), tones({350, 440}, 4, -20), silence(1)}), line));
        const int n_first = 102, n_last = 499;  // past the tone's 5 ms ramp, to its end at 5 s
        int n_sound = 0, n_tone = 0;
        for (int n = n_first; n <= n_last; ++n) {
            n_sound += f.frames.soundAt(n) ? 1 : 0;
            n_tone += f.frames.nearTone(n) ? 1 : 0;
        }
        EXPECT_EQ(n_sound, n_last - n_first + 1);
        EXPECT_EQ(n_tone, n_last - n_first + 1);
    }
}

// A call that opens on a dial tone 30 ms in, a gateway passing the line's hiss before it: every
// frame of the tone, from its first, is a tone's, and none of it is a word.
TEST(LineFrames, ADialToneJustIntoTheCallIsATonesFromItsFirstFrame)
{
    for (const Line& line : kLines) {
        SCOPED_TRACE(line.name);
        Frames f(onLine(joined({silence(0.03), tones({350, 440}, 3.5, -20)}), line));
        const int n_first = 3, n_last = 352;  // the tone's frames
        int n_tone = 0;
        for (int n = n_first; n <= n_last; ++n)
            n_tone += f.frames.nearTone(n) ? 1 : 0;
        EXPECT_EQ(n_tone, n_last - n_first + 1);
        EXPECT_FALSE(f.word(0, f.frames.size() * 80));
    }
}

// The sounds of a call between two words, on digital silence and on noisy lines: the words are
// words; a breath, a cough, a click, a thud, a key press and a short beep are not, nor are a thud
// and a key press just before a word; a breath ending just before a word is that word's
// consonant, a burst right after a word or a syllable's length after it its last consonant, and a
// swell of noise as loud as the caller a vowel a codec smeared; a click stays a click however the
// line rings on after it, and a short key press a key press however close to a word; a vowel held
// as level as a beep is no beep, its power spread over its harmonics.
TEST(CallSounds, TheLinesSoundsApartFromTheWords)
{
    const std::vector<double> word = vowel(0.4, -20);
    const struct {
        const char* what;
        std::vector<double> sound;
        double f_before_word;  // seconds from the sound's end to the second word
        bool b_word;
        double f_after_word = 0.8;  // seconds from the first word's end to the sound
    } kSounds[] = {
        {"a breath 12 dB under the caller", breath(-32), 0.8, false},
        {"a cough", cough(-26), 0.8, false},
        {"a click", click(), 0.8, false},
        {"a thud", thud(-10), 0.8, false},
        {"a key press", tones({941, 1477}, 0.1, -16), 0.8, false},
        {"a short beep", tones({1000}, 0.12, -16), 0.8, false},
        {"a thud just before a word", thud(-10), 0.05, false},
        {"a thud just after a word", struckThud(-4), 0.8, false, 0.035},
        {"a key press just before a word", tones({941, 1477}, 0.1, -16), 0.05, false},
        {"a short key press just before a word", tones({941, 1477}, 0.06, -16), 0.05, false},
        // Its faint row tone, as the detector estimates it on the noisiest line, moves a third of
        // a percent over the frames that make it a key press: a key's tones all the same, no
        // vowel's partials gliding with its pitch (and too short for a beep).
        {"a short faint key press, its row tone 8 dB under its column tone", [] {
             std::vector<double> x = tones({1336}, 0.06, -26);
             const std::vector<double> row = tones({852}, 0.06, -34);
             for (size_t i = 0; i < x.size(); ++i)
                 x[i] += row[i];
             return x;
         }(), 0.8, false, 0.95},
        {"a click ringing on", joined({click(), ring()}), 0.8, false},
        {"a word's last consonant, released after its closure", cough(-26), 0.8, true, 0},
        {"a word's last consonant, released 50 ms after its vowel", cough(-26), 0.8, true, 0.05},
        {"a breath ending just before a word", breath(-26), 0.05, true},
        {"a word's first consonant, 0.1 s before its vowel", shaped(bandNoise(0.05, -26, 6), 0.004), 0.1, true},
        {"a word's first consonant, a nasal's low hum run into its vowel", tones({140}, 0.05, -30), 0, true},
        // A hum of a voice pitched as low as 60 Hz, most of its power under 300 Hz and periodic
        // in the band by its harmonics there: a voice's, however low, and no rumble's.
        {"a word's first consonant, a low voice's hum run into its vowel", [] {
             std::vector<double> x = tones({60}, 0.05, -33);
             const std::vector<double> band = tones({420, 480, 540}, 0.05, -42);
             for (size_t i = 0; i < x.size(); ++i)
                 x[i] += band[i];
             return x;
         }(), 0, true},
        {"a swell of noise as loud as the caller", shaped(bandNoise(0.3, -20, 9), 0.06), 0.8, true},
        {"a vowel held level to a decibel, stopped short", [] {
             const std::vector<double> v = vowel(0.5, -20, 100, 0);
             return std::vector<double>(v.begin(), v.begin() + kRate / 5);
         }(), 0.8, true},
    };
    for (const Line& line : kLines)
        for (const auto& c : kSounds) {
            SCOPED_TRACE(std::string(line.name) + ", " + c.what);
            const std::vector<double> x = onLine(
                joined({silence(1), word, silence(c.f_after_word), c.sound, silence(c.f_before_word), word, silence(1)}), line);
            Frames f(x);
            const size_t n_word = static_cast<size_t>(0.4 * kRate), n_first = kRate,
                         n_sound = n_first + n_word + static_cast<size_t>(c.f_after_word * kRate),
                         n_second = n_sound + c.sound.size() + static_cast<size_t>(c.f_before_word * kRate);
            EXPECT_TRUE(f.word(n_first, n_first + n_word));
            EXPECT_TRUE(f.word(n_second, n_second + n_word));
            EXPECT_EQ(f.word(n_sound, n_sound + c.sound.size()), c.b_word);
            if (c.b_word) {
                EXPECT_FALSE(f.other(n_sound, n_sound + c.sound.size())) << "none of a word's sound left out";
            }
        }
}

// A knock on the desk 50 ms before a word, whose blow alone stands far over a noisy line and whose
// ring under 300 Hz dies away within 30 ms, is no part of the word; nor is a loud knock whose ring
// is periodic for its first 20 ms on a faint line. (On digital silence nothing masks the ring's
// leak into the band, and its windows are periodic.)
TEST(CallSounds, AShortKnockJustBeforeAWordIsNoWord)
{
    const std::vector<double> word = vowel(0.4, -20), pause = silence(0.8), gap = silence(0.05);
    for (const Line& line : kLines) {
        if (line.dbfs < -100)
            continue;
        const struct {
            const char* what;
            double f_dbfs, f_seconds;
            double f_lines_to_dbfs;  // the loudest line it stands far over
        } kKnocks[] = {
            {"a knock 38 dB over the line, 40 ms", line.dbfs + 38, 0.04, 0},
            {"a knock 42 dB over the line, 40 ms", line.dbfs + 42, 0.04, -47},
            {"a knock at -10 dBFS, 60 ms", -10, 0.06, -47},
        };
        for (const auto& c : kKnocks) {
            if (line.dbfs > c.f_lines_to_dbfs)
                continue;
            SCOPED_TRACE(std::string(line.name) + ", " + c.what);
            const std::vector<double> knock = shaped(tones({90}, c.f_seconds, c.f_dbfs), 0.004);
            Frames f(onLine(joined({silence(1), word, pause, knock, gap, word, silence(1)}), line));
            const size_t n_knock = kRate + word.size() + pause.size(), n_word = n_knock + knock.size() + gap.size();
            EXPECT_FALSE(f.word(n_knock, n_knock + knock.size()));
            EXPECT_TRUE(f.word(n_word, n_word + word.size()));
        }
    }
}

// A short vowel only a few decibels over a noisy line, as a quiet caller's is under its noise, is
// a word: its windows are periodic as no noise is, however few of its frames stand out; and so is
// the burst such a vowel ends in, louder than the vowel, the one sound that stands out of it.
TEST(CallSounds, AFaintVowelUnderTheLineIsAWord)
{
    for (const Line& line : kLines) {
        const double f_line = line.dbfs < -100 ? kNearSilenceDb : line.dbfs;
        const std::vector<double> ending = vowel(0.3, f_line + 4, 120, 0);
        const struct {
            const char* what;
            std::vector<double> faint;
        } kCases[] = {
            {"a vowel 5 dB over the line", vowel(0.15, f_line + 5, 140, 0)},
            {"a vowel 4 dB over the line, 80 ms, then its consonant's burst",
             joined({std::vector<double>(ending.begin(), ending.begin() + kRate * 8 / 100),
                     shaped(bandNoise(0.03, f_line + 22, 4), 0.002)})},
        };
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(line.name) + ", " + c.what);
            const std::vector<double> pause = silence(0.6), word = vowel(0.4, -20);
            Frames f(onLine(joined({silence(1), word, pause, c.faint, pause, word, silence(1)}), line));
            const size_t n_faint = kRate + word.size() + pause.size();
            EXPECT_TRUE(f.word(n_faint, n_faint + c.faint.size()));
            EXPECT_FALSE(f.other(n_faint, n_faint + c.faint.size()));
        }
    }
}

// Music on hold after the words, never falling silent between its notes, is no word, however
// voiced, and the words before it stay words; so do syllables run together without a pause for
// as long, which fall between them as music does not, a vowel drawn out, and a voice under the
// roar of a passing car, which is no voice's.
TEST(CallSounds, MusicOnHoldIsNoWord)
{
    const std::vector<double> word = vowel(0.4, -20), tune = music(2.5, -22);
    std::vector<double> syllables, car = shaped(bandNoise(2.5, -18, 12), 1.2);
    for (int k = 0; k < 10; ++k)
        syllables = joined({syllables, vowel(0.2, -20 - 2 * (k % 3), 120 + 10 * (k % 4), 3)});
    for (size_t i = 0; i < syllables.size(); ++i)
        car[i + kRate / 4] += syllables[i];
    const struct {
        const char* what;
        std::vector<double> sound;
        bool b_word;
    } kSounds[] = {
        {"music on hold", tune, false},
        {"syllables without a pause", syllables, true},
        {"a vowel drawn out for 0.9 s", vowel(0.9, -20, 140, 3), true},
        {"a voice over a passing car", car, true},
    };
    for (const Line& line : kLines)
        for (const auto& c : kSounds) {
            SCOPED_TRACE(std::string(line.name) + ", " + c.what);
            Frames f(onLine(joined({silence(1), word, silence(0.4), c.sound, silence(1)}), line));
            const size_t n_sound = kRate + word.size() + static_cast<size_t>(0.4 * kRate);
            EXPECT_TRUE(f.word(kRate, kRate + word.size()));
            EXPECT_EQ(f.word(n_sound, n_sound + c.sound.size()), c.b_word);
            EXPECT_EQ(f.other(n_sound, n_sound + c.sound.size()), !c.b_word);
        }
}

// A call without a voice has none to measure a sound against but its loudest frame: a faint swell
// of the line is no vowel a codec smeared, whether key presses are louder than it, fainter, or
// there are none; a blip of two voiced frames, fewer than a voice holds, makes no voice either;
// nor is any unvoiced swell on a line whose quiet is digital zeros.
TEST(CallSounds, AFaintSwellInACallWithoutAVoiceIsNoWord)
{
    for (const Line& line : kLines) {
        const double f_line = std::max(line.dbfs, kNearSilenceDb * 1.0);
        const std::vector<double> pause = silence(0.25);
        const struct {
            const char* what;
            std::vector<double> swell;
            double f_keys_dbfs;  // below -100: none
        } kCases[] = {
            {"a swell 15 dB over the line, louder key presses", shaped(bandNoise(0.2, f_line + 15, 9), 0.15), -10},
            {"a swell 13 dB over the line, fainter key presses", shaped(bandNoise(0.25, f_line + 13, 9), 0.15), f_line + 7},
            {"a swell 13 dB over the line alone", shaped(bandNoise(0.25, f_line + 13, 9), 0.15), -200},
            {"a swell 13 dB over the line, then a blip of two voiced frames",
             joined({shaped(bandNoise(0.25, f_line + 13, 9), 0.15), silence(0.4), tones({280, 420, 560}, 0.02, f_line + 12)}),
             -200},
        };
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(line.name) + ", " + c.what);
            std::vector<double> x = joined({silence(1), c.swell});
            if (c.f_keys_dbfs > -100)
                for (int k = 0; k < 3; ++k)
                    x = joined({x, pause, tones({852, 1336}, 0.09, c.f_keys_dbfs)});
            Frames f(onLine(joined({x, silence(1)}), line));
            EXPECT_FALSE(f.word(0, f.frames.size() * 80));
            EXPECT_TRUE(f.other(kRate, kRate + c.swell.size()));
        }
        // A swell alone 15-20 dB over the line, 0.3-1 s long: on a noisy line a vowel a codec
        // smeared into the noise; on digital silence (-55..-50 dBFS) there is no noise to smear it
        // into, and it is a faint hiss however far over the near-silence it stands.
        const struct {
            double f_seconds, f_over_db;
        } kSwells[] = {{0.3, 20}, {0.6, 15}, {1.0, 20}};
        for (const auto& w : kSwells) {
            SCOPED_TRACE(std::string(line.name) + ", a swell alone " + std::to_string(std::lround(w.f_over_db)) +
                         " dB over the line, " + std::to_string(std::lround(w.f_seconds * 1000)) + " ms");
            const std::vector<double> swell = shaped(bandNoise(w.f_seconds, f_line + w.f_over_db, 9), w.f_seconds / 2);
            Frames f(onLine(joined({silence(1), swell, silence(1)}), line));
            EXPECT_EQ(f.word(kRate, kRate + swell.size()), line.dbfs > -100);
        }
    }
}

// Other voices under the whole call are the line: sound is only what stands over the loudest they
// reach alone, where the caller stands well over them; a caller as loud as the voices has no such
// line.
TEST(CallSounds, OtherVoicesUnderTheCallAreTheLine)
{
    // Voices 20 dB under the caller (or as loud).
    for (double under : {20.0, 0.0}) {
        SCOPED_TRACE(under > 0 ? "voices 20 dB under the caller" : "voices as loud as the caller");
        std::vector<double> x = joined({silence(1.5), vowel(0.5, -20), silence(0.3), vowel(0.5, -20), silence(1.2)});
        const std::vector<double> v = otherVoices(x.size() / double(kRate), -20 - under);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += v[i];
        Frames f(x);
        if (under > 0) {
            EXPECT_GT(f.raised, -20 - under);
            EXPECT_FALSE(f.word(0, static_cast<size_t>(1.45 * kRate))) << "the voices before the caller";
        } else {
            EXPECT_EQ(f.raised, kNotRaisedDb);
        }
        EXPECT_TRUE(f.word(static_cast<size_t>(1.5 * kRate), static_cast<size_t>(2.0 * kRate)));
    }
    // A television coming on 3 s into a call on a quiet line, a hiss at -67 dBFS whose frames say
    // nothing of voices: its voices are the line all the same.
    std::vector<double> x = joined({noise(3, -67, 5), otherVoices(6, -40)});
    const std::vector<double> caller = joined({vowel(0.5, -20), silence(0.3), vowel(0.5, -20)});
    for (size_t i = 0; i < caller.size(); ++i)
        x[static_cast<size_t>(6.5 * kRate) + i] += caller[i];
    Frames f(x);
    EXPECT_FALSE(f.word(3 * kRate, static_cast<size_t>(6.45 * kRate))) << "the voices before the caller";
    EXPECT_TRUE(f.word(static_cast<size_t>(6.5 * kRate), 7 * kRate));
    // A caller alone on such a line: the few of its frames over the near-silence are the caller's
    // fading vowels, voiced, and no line of voices; a quiet syllable 25 dB under the words, after
    // them, stays a word however loud the breath that follows it.
    {
        std::vector<double> words;
        for (int k = 0; k < 10; ++k)
            words = joined({words, vowel(0.2, -20 - 2 * (k % 3), 120 + 10 * (k % 4), 3)});
        const std::vector<double> quiet = vowel(0.3, -45);
        std::vector<double> call = joined({silence(0.1), words, silence(0.2), quiet, silence(0.6), breath(-40), silence(0.3)});
        const std::vector<double> hiss = noise(call.size() / double(kRate) + 0.01, -67, 5);
        for (size_t i = 0; i < call.size(); ++i)
            call[i] += hiss[i];
        Frames g(call);
        const size_t n_quiet = kRate / 10 + words.size() + kRate / 5;
        EXPECT_TRUE(g.word(n_quiet, n_quiet + quiet.size())) << "a quiet syllable after the words";
    }
}

// Talkers whose level wanders by 12 dB, their loudest 25 dB under the caller and more: what
// stands over their quietest as far as a caller's word would is still theirs, and none of it
// before the caller speaks is a word.
TEST(CallSounds, OtherVoicesWanderingUnderTheCallerAreNoWords)
{
    std::vector<double> x = joined({silence(1.5), vowel(0.5, -20), silence(0.3), vowel(0.5, -20), silence(1.2)});
    for (int talker = 0; talker < 3; ++talker) {
        std::vector<double> v = silence(0.08 * talker);
        for (int k = 0; v.size() < x.size(); ++k)
            v = joined({v, vowel(0.25, -45 - 6 * ((k + talker) % 3), 110 + 23 * ((k + 2 * talker) % 5), 3)});
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += v[i];
    }
    Frames f(x);
    EXPECT_FALSE(f.word(0, static_cast<size_t>(1.45 * kRate))) << "the voices before the caller";
    EXPECT_TRUE(f.word(static_cast<size_t>(1.5 * kRate), static_cast<size_t>(2.0 * kRate))) << "the caller";
}

// The thresholds of the sounds at fixed levels and times, a case on either side of each: with the
// threshold moved to half or double its value, one of them fails. (The cases above are written
// against the table's own constants, which move with it.)
namespace {

// A note of music: a pitch with its first four harmonics, struck at dbfs and fading by `fade` dB
// over its length without falling silent, as a piano's or a synthesizer's does.
std::vector<double> note(double hz, double seconds, double dbfs, double fade)
{
    std::vector<double> x(static_cast<size_t>(seconds * kRate));
    double power = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        for (int h = 1; h <= 4; ++h)
            x[i] += std::sin(2 * M_PI * h * hz * t) / h;
        power += x[i] * x[i];
    }
    const double gain = amplitude(dbfs) / std::sqrt(power / x.size());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] *= gain * std::pow(10.0, -fade * i / x.size() / 20);
    return x;
}

}  // namespace

// The classifier on sounds' features at fixed values, a pair for each of its thresholds, one case
// on either side of it, the other features where that threshold alone decides.
TEST(SoundThresholds, TheClassifierAtFixedFeatures)
{
    // 0.1 s, 25 dB over the line, 15 dB under the caller.
    const SoundFeatures unvoiced = unvoicedSound(10, 25, 15), voiced = with(unvoiced, [](SoundFeatures& f) { f.n_voiced = 5; });
    const ClassifierCase kCases[] = {
        {"a voice, half its power under 300 Hz, 40 dB over the line",
         with(voiced, [](SoundFeatures& f) { f.f_low = 0.5f, f.f_peak_over = 40; }), SoundKind::kWord},
        {"a thud, 90% of its power under 300 Hz, 45 dB over the line",
         with(voiced, [](SoundFeatures& f) { f.f_low = 0.9f, f.f_peak_over = 45; }), SoundKind::kEvent},
        {"a rumble's swell as low, 20 dB over the line", with(voiced, [](SoundFeatures& f) { f.f_low = 0.9f, f.f_peak_over = 20; }),
         SoundKind::kWord},
        {"two voiced frames", with(unvoiced, [](SoundFeatures& f) { f.n_voiced = 2; }), SoundKind::kEvent},
        {"four voiced frames", with(unvoiced, [](SoundFeatures& f) { f.n_voiced = 4; }), SoundKind::kWord},
        {"a consonant next to its vowel, 3 of its 10 frames near a key press",
         with(unvoiced, [](SoundFeatures& f) { f.n_to_voice = 2, f.f_tone_share = 0.3f; }), SoundKind::kWord},
        {"a key press next to a vowel, 7 of its 10 frames the key's",
         with(unvoiced, [](SoundFeatures& f) { f.n_to_voice = 2, f.f_tone_share = 0.7f; }), SoundKind::kTone},
        {"a consonant 0.11 s from its vowel", with(unvoiced, [](SoundFeatures& f) { f.n_to_voice = 11; }), SoundKind::kWord},
        {"a burst 0.22 s from a vowel", with(unvoiced, [](SoundFeatures& f) { f.n_to_voice = 22; }), SoundKind::kEvent},
        {"a burst loudest in its third frame, 4 dB under the caller",
         with(unvoiced, [](SoundFeatures& f) { f.n_rise = 2, f.f_under_voice = 4; }), SoundKind::kEvent},
        {"a vowel a codec smeared, loudest in its fifth frame, 4 dB under the caller",
         with(unvoiced, [](SoundFeatures& f) { f.n_rise = 4, f.f_under_voice = 4; }), SoundKind::kWord},
        {"such a vowel 6 dB under the caller", with(unvoiced, [](SoundFeatures& f) { f.n_rise = 5, f.f_under_voice = 6; }),
         SoundKind::kWord},
        {"a breath swelling 12 dB under the caller",
         with(unvoiced, [](SoundFeatures& f) { f.n_rise = 5, f.f_under_voice = 12; }), SoundKind::kEvent},
        {"a swell 10 dB over a noisy line, in a call without a voice",
         with(unvoiced, [](SoundFeatures& f) { f.b_voiced_call = false, f.n_rise = 5, f.f_under_voice = 0, f.f_peak_over = 10; }),
         SoundKind::kEvent},
        {"a swell 22 dB over a noisy line, in a call without a voice",
         with(unvoiced, [](SoundFeatures& f) { f.b_voiced_call = false, f.n_rise = 5, f.f_under_voice = 0, f.f_peak_over = 22; }),
         SoundKind::kWord},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(static_cast<int>(classifySound(c.f)), static_cast<int>(c.e_kind)) << c.what;
}

// A pure 1 kHz sound of 0.11 s, too short for the tone detector, on each line: steady within
// 0.6 dB from its second frame to its last but one, a beep; its level stepping 1.6 dB halfway, a
// whistled note, no beep (a voice's window is as periodic).
TEST(SoundThresholds, ABeepIsSteady)
{
    for (const Line& line : kLines)
        for (double step : {0.6, 1.6}) {
            SCOPED_TRACE(std::string(line.name) + ", a step of " + std::to_string(step) + " dB");
            std::vector<double> beep = tones({1000}, 0.11, -20);
            for (size_t i = beep.size() / 2; i < beep.size(); ++i)
                beep[i] *= std::pow(10.0, step / 20);
            Frames f(onLine(joined({silence(1), beep, silence(1)}), line));
            EXPECT_EQ(f.word(kRate, kRate + beep.size()), step > 1);
            EXPECT_EQ(f.other(kRate, kRate + beep.size()), step < 1);
        }
}

// Music whose notes fade 13 dB over 0.35 s each before the next is struck never falls 10 dB
// within a fifth of a second: it is music on hold, no word; a voice whose syllables fall 12 dB
// over 0.15 s between them, voiced throughout, falls that far within a fifth of a second, and
// is a voice.
TEST(SoundThresholds, MusicNeverFallsBetweenItsNotes)
{
    std::vector<double> tune, voice;
    for (int k = 0; k < 9; ++k)
        tune = joined({tune, note(262 * std::pow(2.0, (k * 5 % 12) / 12.0), 0.35, -12, 13)});
    for (int k = 0; k < 8; ++k) {
        std::vector<double> syllable = vowel(0.4, -20, 120 + 10 * (k % 4), 0);
        for (size_t i = 0; i < syllable.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            syllable[i] *= std::pow(10.0, -12 * std::max(0.0, (t - 0.25) / 0.15) / 20);
        }
        voice = joined({voice, syllable});
    }
    for (const Line& line : kLines) {
        SCOPED_TRACE(line.name);
        Frames music(onLine(joined({silence(1), tune, silence(1)}), line));
        EXPECT_FALSE(music.word(kRate, kRate + tune.size())) << "music";
        Frames speech(onLine(joined({silence(1), voice, silence(1)}), line));
        EXPECT_TRUE(speech.word(kRate, kRate + voice.size())) << "a voice";
    }
}

// Other voices 12 dB under the caller (their loudest some 15 dB under his) are the line, and
// sound is only what stands over them: a quiet last syllable of the caller's at -33 dBFS, its
// loudest frames with the voices under it 2.5-3 dB over the loudest they reach alone (-33.5
// dBFS), is a word. 4 dB under him (some 7 dB) they are no line the caller stands out of, and
// nothing is raised.
TEST(SoundThresholds, OtherVoicesAreTheLineWellUnderTheCaller)
{
    const std::vector<double> syllable = vowel(0.15, -33, 180, 3);
    const size_t n_syllable = static_cast<size_t>(3.2 * kRate);
    for (double under : {4.0, 12.0}) {
        SCOPED_TRACE(std::to_string(std::lround(under)) + " dB under the caller");
        std::vector<double> x =
            joined({silence(1.5), vowel(0.5, -20), silence(0.3), vowel(0.5, -20), silence(0.4), syllable, silence(1.2)});
        const std::vector<double> v = otherVoices(x.size() / double(kRate), -20 - under);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += v[i];
        Frames f(x);
        EXPECT_EQ(f.raised > -100, under > 10) << "raised to " << f.raised;
        if (under > 10) {
            EXPECT_TRUE(f.word(n_syllable, n_syllable + syllable.size())) << "the quiet syllable";
        }
    }
}

// One far voice 25 dB under the caller (-45 dBFS) on a line of white noise at -55 dBFS, whose
// frames at the floor are never voiced: 0.3 s of it ending 0.5 s before the caller, and in the
// second after the words a stretch of it again. 0.2 s of voice there is a talker or a television
// going on under the call, the line, and the voice before the caller is theirs, no word; 0.12 s
// of it (a vowel fading over its last 80 ms) is no voice going on, and the voice before the
// caller is the caller's quieter first word. Where the voice after the words was a word as the
// frames went, in hindsight it is still another's; one 14 dB under the caller (-34 dBFS) is the
// caller's last word, and so is one 25 dB under a syllable of the caller's 14 dB under that it
// follows within 0.05 s, as a laugh falls off, and one with no voice before the caller (a
// caller's quieter last words).
TEST(SoundThresholds, AVoiceGoingOnAfterTheWordsIsTheLine)
{
    const struct {
        const char* what;
        double first_s, first_dbfs;  // the voice after the words
        double second_dbfs;          // 0.2 s of another voice 0.05 s after it, if under 0
        int after_words;             // the frames after the last word as the frames went
        bool b_before;               // the voice before the caller
        bool b_line;
    } kCases[] = {
        {"0.12 s of voice after the words", 0.12, -45, 0, 100, true, false},
        {"0.2 s of voice after the words", 0.2, -45, 0, 100, true, true},
        {"0.2 s of voice after the words, a word as the frames went", 0.2, -45, 0, 0, true, true},
        {"0.2 s of voice 14 dB under the caller after the words, a word as the frames went", 0.2, -34, 0, 0, true,
         false},
        {"a voice 25 dB under the caller after a syllable 14 dB under, words as the frames went", 0.15, -34, -45, 0,
         true, false},
        {"0.2 s of voice after the words, a word as the frames went, none before the caller", 0.2, -45, 0, 0, false,
         false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> caller = joined({vowel(0.5, -20), silence(0.3), vowel(0.5, -20)});
        std::vector<double> after = vowel(c.first_s, c.first_dbfs, 120, 0);
        if (c.second_dbfs < 0)
            after = joined({after, silence(0.05), vowel(0.2, c.second_dbfs, 120, 0)});
        const std::vector<double> before = c.b_before ? vowel(0.3, -45, 120, 0) : silence(0.3);
        const std::vector<double> x = joined(
            {silence(0.7), before, silence(0.5), caller, silence(0.4), after, silence(0.6 - after.size() / double(kRate))});
        Frames f(onLine(x, {"noise at -55 dBFS", -55}), c.after_words);
        EXPECT_EQ(f.raised > kNotRaisedDb, c.b_line) << "raised to " << f.raised;
        EXPECT_EQ(f.word(static_cast<size_t>(0.7 * kRate), kRate), c.b_before && !c.b_line)
            << "the voice before the caller";
        EXPECT_TRUE(f.word(static_cast<size_t>(1.5 * kRate), static_cast<size_t>(2.0 * kRate))) << "the caller";
    }
}

// On a line of other voices (a far voice going on after the caller, its loudest frame at -42.5
// dBFS, on white noise at -55 dBFS), what of them still stands over the raised level (-40.5 dBFS)
// 0.6 s before the caller, whose loudest frame is at -18.5 dBFS: 0.15 s of a voice (its last 80 ms
// fading) 2-3 dB over that level is theirs, no word; one 6 dB over it, 22 dB under a louder caller,
// or 10 dB under a quieter one (-28.5 dBFS), or 0.25 s long, is a word of the caller's, and so is
// one 0.15 s before the caller's words.
TEST(SoundThresholds, TheVoicesLoudestMomentsApartFromTheCallerAreNoWords)
{
    const struct {
        const char* what;
        double seconds, dbfs, before_s, caller_dbfs;
        bool b_word;
    } kCases[] = {
        {"2 dB over the voices, 20 dB under the caller", 0.15, -41, 0.6, -20, false},
        {"3 dB over the voices, 19 dB under the caller", 0.15, -40, 0.6, -20, false},
        {"6 dB over the voices, 22 dB under a louder caller", 0.15, -36.7, 0.6, -14, true},
        {"2 dB over the voices, 10 dB under a quieter caller", 0.15, -41, 0.6, -30, true},
        {"0.25 s of it 2 dB over the voices", 0.25, -41, 0.6, -20, true},
        {"2 dB over the voices, 0.15 s before the words", 0.15, -41, 0.15, -20, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> voice = vowel(c.seconds, c.dbfs, 120, 0);
        const std::vector<double> caller = joined({vowel(0.5, c.caller_dbfs), silence(0.3), vowel(0.5, c.caller_dbfs)});
        const double caller_s = 0.5 + c.seconds + c.before_s;
        const std::vector<double> x = joined({silence(0.5), voice, silence(c.before_s), caller, silence(0.4),
                                              vowel(0.2, -45, 120, 0), silence(0.4)});
        Frames f(onLine(x, {"noise at -55 dBFS", -55}));
        ASSERT_GT(f.raised, kNotRaisedDb);
        EXPECT_EQ(f.word(kRate / 2, kRate / 2 + voice.size()), c.b_word) << "the voice before the caller";
        EXPECT_TRUE(f.word(static_cast<size_t>(caller_s * kRate), static_cast<size_t>((caller_s + 0.5) * kRate)))
            << "the caller";
    }
}

// A sound steady in level: n_tone frames of a 1 kHz tone, pure, then n_chord frames of a chord
// of five sinusoids at the same level, none of them pure; every frame holds whole periods of both.
std::vector<double> toneIntoChord(int n_tone, int n_chord)
{
    std::vector<double> x(static_cast<size_t>((n_tone + n_chord) * 80));
    const double kChord[] = {500, 700, 1100, 1300, 1700};
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / kRate, edge = std::min(1.0, std::min<double>(i, x.size() - i) / 40);
        if (i < static_cast<size_t>(n_tone * 80))
            x[i] = std::sqrt(2.0) * std::sin(2 * M_PI * 1000 * t);
        else
            for (double f : kChord)
                x[i] += std::sqrt(2.0 / 5) * std::sin(2 * M_PI * f * t);
        x[i] *= edge * amplitude(-20);
    }
    return x;
}


// A call whose only voice is 50 ms of a vowel 15 dB over the line (five voiced frames) holds a
// voice: a swell 13 dB over the line half a second later, some 8 dB under that vowel, is a vowel
// a codec smeared.
TEST(SoundThresholds, FiveVoicedFramesAreACallersVoice)
{
    for (const Line& line : kLines) {
        SCOPED_TRACE(line.name);
        const double f_line = std::max(line.dbfs, -70.0);
        const std::vector<double> voice = tones({280, 420, 560}, 0.05, f_line + 15), swell = shaped(bandNoise(0.3, f_line + 13, 9), 0.15);
        const size_t n_swell = kRate + voice.size() + kRate / 2;
        Frames f(onLine(joined({silence(1), voice, silence(0.5), swell, silence(1)}), line));
        EXPECT_TRUE(f.word(n_swell, n_swell + swell.size()));
    }
}

// A cough, and 0.1 s after it a blip of two voiced frames (the line's ring, a stray periodic
// window): no voice for the cough to be a consonant of, and no word.
TEST(SoundThresholds, AConsonantsVoiceIsThreeVoicedFramesInARow)
{
    for (const Line& line : kLines) {
        SCOPED_TRACE(line.name);
        Frames f(onLine(joined({silence(1), cough(-20), silence(0.1), tones({280, 420, 560}, 0.02, -25), silence(1)}), line));
        EXPECT_FALSE(f.word(0, f.frames.size() * 80));
    }
}



// Two sinusoids: 300 and 453 Hz held steady, 0.7% off the 2nd and 3rd harmonics of 150 Hz, and 400
// and 604 Hz fading by 4 dB, 0.7% off those of 200 Hz (vowels held flat, their partials as a line
// and the detector's window leave them), are a voice, no tone; 400 and 609 Hz held steady, 1.5%
// off them (a switchboard's two-tone), are a line tone.
TEST(SoundThresholds, AVowelsPartialsAreHarmonicsWithinAPercent)
{
    const struct {
        double f_low_hz, f_high_hz, f_fade_db;
        bool b_tone;
    } kCases[] = {{300, 453, 0, false}, {400, 604, 4, false}, {400, 609, 0, true}};
    for (const Line& line : kLines)
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(line.name) + ", " + std::to_string(std::lround(c.f_low_hz)) + " and " +
                         std::to_string(std::lround(c.f_high_hz)) + " Hz");
            std::vector<double> sound = tones({c.f_low_hz, c.f_high_hz}, 0.35, -20);
            for (size_t i = 0; i < sound.size(); ++i)
                sound[i] *= std::pow(10.0, -c.f_fade_db * i / sound.size() / 20);
            Frames f(onLine(joined({silence(1), sound, silence(1)}), line));
            int n_tone = 0;
            for (int n = 100; n < 100 + static_cast<int>(sound.size() / 80); ++n)
                n_tone += f.frames.nearTone(n) ? 1 : 0;
            EXPECT_EQ(n_tone > 0, c.b_tone);
            EXPECT_EQ(f.word(kRate, kRate + sound.size()), !c.b_tone);
        }
}

// Sounds of a voice that a threshold moved to half or double would take for a line's: each stands
// alone on each line, and is a word, nothing of it left out.
TEST(SoundThresholds, VoicesAtFixedLevelsAreWords)
{
    std::vector<double> syllables;
    for (int k = 0; k < 13; ++k)
        syllables = joined({syllables, bandNoise(0.08, -20, 20 + k), tones({240, 360, 480}, 0.15, -24.8)});
    const struct {
        const char* what;
        std::vector<double> sound;
    } kSounds[] = {
        // Steady within a tenth of a dB, its first 0.1 s pure (a tone) and its last 70 ms not (a
        // chord): under three quarters of its frames pure, no beep.
        {"a tone into a chord at its level", toneIntoChord(10, 7)},
        // Too short to tell for a beep (a vowel's 64 ms window may be as pure); 0.11 s of it is one.
        {"a pure 1 kHz blip of 50 ms", tones({1000}, 0.05, -20)},
        // Three quarters of its power under 600 Hz, under half of it under 300 Hz: no thud, however
        // far over the line.
        {"a loud \"우\", its first formant at 250 Hz", vowel(0.4, -15, 100, 3, 250)},
        // "사사사...": a vowel of 0.15 s and a hiss of 80 ms at its level, over and over for 3 s,
        // never falling between them but voiced only two frames in three: no music.
        {"a fast talker's syllables without a pause", syllables},
    };
    for (const Line& line : kLines)
        for (const auto& c : kSounds) {
            SCOPED_TRACE(std::string(line.name) + ", " + c.what);
            Frames f(onLine(joined({silence(1), c.sound, silence(1)}), line));
            EXPECT_TRUE(f.word(kRate, kRate + c.sound.size()));
            EXPECT_FALSE(f.other(kRate, kRate + c.sound.size()));
        }
}
