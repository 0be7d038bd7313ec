// The end of a call's utterance on the demo model's end-point settings, fed as a call is, in
// datagrams of 20 ms: what comes before the caller speaks (a pause, a key press, a tone, a
// click) neither ends the utterance nor is recognised, and a call of line tones holds no speech.
#include "BrownNoise.h"
#include "CVorel.h"
#include "DigitalGaps.h"
#include "EndPointTable.h"
#include "FakeDecoder.h"
#include "Jov.h"
#include "LineFrames.h"
#include "ServerDir.h"
#include "UtteranceEnd.h"
#include "postproc.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

const int kRate = 8000;

// The fixture from its 50th frame: speech from its frame 31 (of 10 ms, counted from 1) to 329,
// the frames before them a faint line; a second utterance follows 1.2 s after it.
std::vector<short> speech()
{
    std::ifstream in(TOVAN_SPEECH_FIXTURE, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<short> pcm(bytes.size() / 2);
    memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return std::vector<short>(pcm.begin() + 49 * 80, pcm.end());
}
const long kSpeechFrom = 30 * 80;
// The first group of `speech()` from 50 ms before it on: its words from kWordsFrom to kWordsTo.
const long kWordsFrom = 5 * 80, kWordsTo = 304 * 80;
std::vector<short> firstGroup(const std::vector<short>& all)
{
    return std::vector<short>(all.begin() + kSpeechFrom - kWordsFrom, all.begin() + 335 * 80);
}

std::vector<short> scaled(std::vector<short> x, double gain)
{
    for (short& v : x)
        v = static_cast<short>(std::lround(v * gain));
    return x;
}

// The samples with white noise of root mean square rms added (the same noise every time).
std::vector<short> noisy(std::vector<short> x, double rms)
{
    unsigned n_seed = 1;
    for (short& v : x) {
        double sum = 0;
        for (int k = 0; k < 12; ++k) {
            n_seed = n_seed * 1103515245u + 12345u;
            sum += (n_seed >> 8 & 0xFFFF) / 65536.0;
        }
        v = static_cast<short>(std::lround(v + rms * (sum - 6)));
    }
    return x;
}

// The samples on a line of white noise of root mean square dbfs, digital silence below -100.
std::vector<short> onLine(const std::vector<short>& x, double dbfs)
{
    return dbfs < -100 ? x : noisy(x, 32768 * std::pow(10.0, dbfs / 20));
}
// What such a line is, as a reader would say it.
std::string lineName(double dbfs)
{
    return dbfs < -100 ? "digital silence" : "noise at " + std::to_string(std::lround(dbfs)) + " dBFS";
}

// The samples with every 10 ms frame quieter than gate_dbfs turned to digital zeros, unless one
// of the hang frames before it was louder: a gateway's silence suppression.
std::vector<short> gated(std::vector<short> x, double gate_dbfs, int hang)
{
    const double gate = 32768 * std::pow(10.0, gate_dbfs / 20);
    int n_open = 0;
    for (size_t f = 0; f + 80 <= x.size(); f += 80) {
        double power = 0;
        for (size_t i = f; i < f + 80; ++i)
            power += static_cast<double>(x[i]) * x[i];
        n_open = std::sqrt(power / 80) >= gate ? hang : n_open - 1;
        if (n_open < 0)
            std::fill(x.begin() + f, x.begin() + f + 80, 0);
    }
    return x;
}

std::vector<short> zeros(double seconds)
{
    return std::vector<short>(static_cast<size_t>(seconds * kRate), 0);
}

// Sines of the given frequencies, each of root mean square dbfs, on and off in the cadence given
// (off 0: steady) with 5 ms ramps.
std::vector<short> tones(const std::vector<double>& hz, double seconds, double on = 1, double off = 0,
                         double dbfs = -16)
{
    std::vector<short> x(static_cast<size_t>(seconds * kRate));
    const double amplitude = 32768 * std::pow(10.0, dbfs / 20) * std::sqrt(2.0);
    for (size_t i = 0; i < x.size(); ++i) {
        double t = static_cast<double>(i) / kRate, into = std::fmod(t, on + off);
        double edge = std::min(into, std::min(on - into, seconds - t));
        if (into >= on)
            continue;
        double v = 0;
        for (double f : hz)
            v += amplitude * std::min(1.0, edge / 0.005) * std::sin(2 * M_PI * f * t);
        x[i] = static_cast<short>(std::lround(v));
    }
    return x;
}

// A click: 4 ms of a decaying burst of alternating samples.
std::vector<short> click()
{
    std::vector<short> x(32);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<short>((i % 2 ? -1 : 1) * 12000 * std::exp(-static_cast<double>(i) / 8));
    return x;
}

// A thud: a 90 Hz ring from -8 dBFS down, struck at its peak and dying away by `decay` nepers a
// second, holding no DC as a microphone passes it (a sine started at zero would: its first half
// wave stands alone).
std::vector<short> thud(double seconds, double decay)
{
    std::vector<short> x(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<short>(std::lround(13000 * std::exp(-decay * i / kRate) * std::cos(2 * M_PI * 90 * i / kRate)));
    return x;
}

// A burst of noise `seconds` long from `peak` down: a knock on the handset, a cough; with a rise
// of `rise` seconds up to the peak first, a voiceless syllable, as a vowel on a noisy GSM line
// may sound.
std::vector<short> burst(double seconds, double peak, double rise = 0)
{
    std::vector<short> x(static_cast<size_t>(seconds * kRate));
    const double n_rise = rise * kRate;
    unsigned n_seed = 7;
    for (size_t i = 0; i < x.size(); ++i) {
        n_seed = n_seed * 1103515245u + 12345u;
        double noise = (n_seed >> 8 & 0xFFFF) / 32768.0 - 1;
        double envelope = i < n_rise ? i / n_rise : std::exp(-3.0 * (i - n_rise) / (x.size() - n_rise));
        x[i] = static_cast<short>(std::lround(peak * noise * envelope));
    }
    return x;
}

// The samples heard through a room whose echo dies away by 60 dB in rt60_s seconds, as strong as
// the sound that comes straight: a late field of noise (the same every time) after it.
std::vector<short> roomed(const std::vector<short>& x, double rt60_s)
{
    std::vector<double> h(static_cast<size_t>(rt60_s * kRate));
    unsigned n_seed = 7;
    double f_energy = 0;
    for (size_t k = 1; k < h.size(); ++k) {
        n_seed = n_seed * 1103515245u + 12345u;
        h[k] = ((n_seed >> 8 & 0xFFFF) / 32768.0 - 1) * std::pow(10.0, -3.0 * k / h.size());
        f_energy += h[k] * h[k];
    }
    for (size_t k = 1; k < h.size(); ++k)
        h[k] /= std::sqrt(f_energy);
    h[0] = 1;
    std::vector<double> y(x.size() + h.size());
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t k = 0; k < h.size(); ++k)
            y[i + k] += x[i] * h[k];
    std::vector<short> out(y.size());
    for (size_t i = 0; i < y.size(); ++i)
        out[i] = static_cast<short>(std::lround(std::max(-32768.0, std::min(32767.0, y[i]))));
    return out;
}

std::vector<short> joined(std::initializer_list<std::vector<short>> parts)
{
    std::vector<short> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Outcome {
    long n_end = -1;  // samples the call held when the utterance ended; -1: it did not
    bool b_heard = false;
    long n_from = 0;  // the utterance's first sample
    std::vector<AudioSpan> spans;  // what is recognised, in bytes
    AudioSpan quiet = {0, 0};      // the line's quiet that zeros in it are filled with, in bytes
    // Whether the spans hold samples [n_first, n_last), and any of them.
    bool holds(long n_first, long n_last) const
    {
        long n_held = 0;
        for (const AudioSpan& span : spans)
            n_held += std::max(0L, std::min<long>(span.n_to / 2, n_last) - std::max<long>(span.n_from / 2, n_first));
        return n_held == n_last - n_first;
    }
    bool touches(long n_first, long n_last) const
    {
        for (const AudioSpan& span : spans)
            if (span.n_from / 2 < n_last && span.n_to / 2 > n_first)
                return true;
        return false;
    }
};

class UtteranceEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The end point of the trained models: 1.0 s without speech ends an utterance.
        const std::string conf = "models/demo/conf/frontend_53.cfg";
        server.dir.write(conf, TempDir::read(server.path(conf)) + "EPD_LEN_TRAILINGSILENCE = 100\n");
        master = new CVorel(Jov::conf());
        ASSERT_EQ(master->getMaster(), 1);
        ASSERT_EQ(master->createPostProc(), 1);
    }
    void TearDown() override
    {
        master->closeMaster();
        delete master;
        closeSPLPostProc();
    }
    // The call's end-point loop over the audio in datagrams of 320 samples, or of n_datagram_bytes.
    Outcome call(const std::vector<short>& audio, int n_datagram_bytes = 640)
    {
        CVorel child(Jov::conf());
        EXPECT_EQ(child.getChild(master->pVorel), 1);
        Outcome o;
        {
            UtteranceEnd end(&child, 1);
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(audio.data());
            long n_total = static_cast<long>(audio.size()) * 2, n_received = 0;
            while (n_received < n_total) {
                n_received = std::min(n_total, n_received + n_datagram_bytes);
                if (end.afterDatagram(bytes, static_cast<int>(n_received))) {
                    o.n_end = n_received / 2;
                    break;
                }
            }
            o.b_heard = end.heardSpeech();
            o.n_from = end.speechStart() / 2;
            o.spans = end.speechSpans(static_cast<int>(o.n_end < 0 ? audio.size() * 2 : o.n_end * 2));
            o.quiet = end.lineQuiet();
        }
        child.closeChild();
        return o;
    }

    ServerDir server;
    LogCapture log;
    CVorel* master = nullptr;
};

}  // namespace

// The utterance ends where it ends without them, shifted by what came before; its recognition
// starts less than half a second before the first sound of the speech, after the last of what
// came before (a key press of 80 ms, a tone of 0.3 s, a click) and after a pause.
TEST_F(UtteranceEndTest, WhatComesBeforeTheSpeechNeitherEndsNorStartsTheUtterance)
{
    const Outcome alone = call(speech());
    ASSERT_GT(alone.n_end, 329 * 80);
    ASSERT_LT(alone.n_end, 449 * 80);
    EXPECT_TRUE(alone.b_heard);
    EXPECT_EQ(alone.n_from, 0) << "a call that starts speaking within 0.3 s is recognised whole";
    // A gateway that sends 5 ms a datagram, half a frame: a datagram that completes no frame
    // says nothing of the end, and the utterance ends as in datagrams of 20 ms.
    EXPECT_NEAR(call(speech(), 80).n_end, alone.n_end, kRate / 10);

    const std::vector<short> key = tones({852, 1336}, 0.08), beep = tones({425}, 0.3);
    const struct {
        const char* what;
        std::vector<short> before;
        long n_after;  // samples of `before` up to the end of its last sound
        double gain;   // of the speech; below 0, of the speech on a line of white noise (60 rms)
    } kCases[] = {
        {"3 s of digital zeros", zeros(3), 0, 1},
        {"a key press, 1.5 s before", joined({zeros(1), key, zeros(1.5)}), 8640, 1},
        {"a key press, 0.2 s before", joined({zeros(1), key, zeros(0.2)}), 8640, 1},
        // Quiet speech after a loud key press (a detector that went on from the key would take it for quiet).
        {"a loud key press, 0.4 s before quiet speech", joined({zeros(1), tones({852, 1336}, 0.08, 1, 0, -10), zeros(0.4)}),
         8640, 0.2},
        {"a key press, 0.3 s before a noisy line", joined({zeros(0.1), key, zeros(0.3)}), 1440, -0.3},
        {"a tone, 1.2 s before", joined({zeros(0.5), beep, zeros(1.2)}), 6400, 1},
        {"a tone, 0.3 s before", joined({zeros(0.5), beep, zeros(0.3)}), 6400, 1},
        {"a click, 1 s before", joined({zeros(1), click(), zeros(1)}), 8032, 1},
        {"a full-scale knock of 60 ms, 2 s before", joined({zeros(1), burst(0.06, 32767), zeros(2)}), 8480, 1},
        {"a knock of 100 ms, 0.3 s before", joined({zeros(0.8), burst(0.1, 12000), zeros(0.3)}), 7200, 1},
        // Taken for a word by its shape alone, which ends nothing by itself.
        {"a swell 16 dB over a noisy line, 1.5 s before", noisy(joined({zeros(1), burst(0.3, 700, 0.1), zeros(1.5)}), 60), 10400, -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const long n_shift = static_cast<long>(c.before.size());
        Outcome o = call(joined({c.before, c.gain < 0 ? noisy(scaled(speech(), -c.gain), 60) : scaled(speech(), c.gain)}));
        EXPECT_NEAR(o.n_end, alone.n_end + n_shift, 640);
        EXPECT_TRUE(o.b_heard);
        EXPECT_GE(o.n_from, std::max(c.n_after, n_shift + kSpeechFrom - kRate / 2));
        EXPECT_LE(o.n_from, n_shift + kSpeechFrom);
    }
    // A loud beep or a key press just before the words, or running straight into them, leaves
    // the end as the line in its place would: the utterance ends on the same datagram.
    const std::vector<short> recorded = speech(), spoken(recorded.begin() + kSpeechFrom - 5 * 80, recorded.end());
    const struct {
        const char* what;
        std::vector<short> before;
    } kTwins[] = {
        {"a loud beep of 0.5 s, 0.4 s before", joined({zeros(1), tones({425}, 0.5, 1, 0, -6), zeros(0.4)})},
        {"a key press, 0.1 s before", joined({zeros(1), key, zeros(0.1)})},
        {"a loud key press, 20 ms before", joined({zeros(1), tones({852, 1336}, 0.08, 1, 0, -10), zeros(0.02)})},
        {"a tone running into the words", joined({zeros(1), beep})},
    };
    for (double dbfs : {-200.0, -55.0})
        for (const auto& c : kTwins) {
            SCOPED_TRACE(std::string(c.what) + ", " + lineName(dbfs));
            const std::vector<short> line = zeros(c.before.size() / double(kRate));
            EXPECT_EQ(call(onLine(joined({c.before, spoken}), dbfs)).n_end, call(onLine(joined({line, spoken}), dbfs)).n_end);
        }

    // After a pause of zeros the recognition keeps a fifth of a second of the line before the
    // first sound, as the calls of training start: with a tenth, a slow or soft first consonant
    // came out as another.
    Outcome paused = call(joined({zeros(1), speech()}));
    EXPECT_LE(paused.n_from, kRate + kSpeechFrom - kRate * 15 / 100);
    // A quiet caller on a digital line is no noisy line: zeros hold no noise to learn, and a
    // longer lead would only reach further into them.
    const Outcome quiet = call(joined({zeros(1), scaled(speech(), 0.03)}));
    EXPECT_GE(quiet.n_from, kRate + kSpeechFrom - kRate / 4);
    // Nor is one whose quiet is a codec's idle steps (A-law's smallest, +-8 for anything
    // quieter), under a caller 10 dB down: the lead reaches no further into them.
    std::vector<short> stepped = joined({zeros(1), scaled(speech(), 0.3)});
    for (size_t i = 0; i < stepped.size(); ++i)
        if (std::abs(stepped[i]) < 16)
            stepped[i] = static_cast<short>(stepped[i] > 0 || (stepped[i] == 0 && i % 2) ? 8 : -8);
    EXPECT_GE(call(stepped).n_from, kRate + kSpeechFrom - kRate / 4);
    // On a line of noise within 30 dB of the caller, up to 0.4 s of it, as the noisy calls of
    // training start, and not half a second; on a faint line, a fifth of a second still.
    for (double dbfs : {-38.0, -55.0}) {
        SCOPED_TRACE(lineName(dbfs));
        const Outcome o = call(onLine(joined({zeros(1), speech()}), dbfs));
        if (dbfs > -40) {
            EXPECT_LE(o.n_from, kRate + kSpeechFrom - kRate / 4);
            EXPECT_GE(o.n_from, kRate + kSpeechFrom - kRate / 2);
        } else {
            EXPECT_GE(o.n_from, kRate + kSpeechFrom - kRate / 4);
        }
    }
    // A key press half a second before the words on such a line cuts nothing of that lead: what
    // is left out around a sound of the line before the recognition starts is already out.
    const std::vector<short> keyed = joined({zeros(1), key, zeros(0.5)});
    const long n_keyed_speech = static_cast<long>(keyed.size()) + kSpeechFrom;
    EXPECT_TRUE(call(onLine(joined({keyed, speech()}), -38)).holds(n_keyed_speech - kRate * 35 / 100, n_keyed_speech));

    // A soft first consonant, 0.16 s standing 2 dB over a faint line's noise, is the word's start,
    // and the lead before it is a noisy line's: the front end learns the line's noise over the
    // first frames it is given, and learned such a consonant with it (the model heard 일 for 칠).
    // The line's noise swelling for a frame moves no lead, nor does a word's own rising edge of
    // two frames (a longer lead moved words elsewhere in such calls). Quiet voices murmuring on the
    // line a while before, within a few dB of its noise, hide no soft consonant: the line's level
    // it stands over is measured away from them, and where they murmur for half a second up to
    // 0.2 s before it, on the line before them; where they murmur from the call's start, on the
    // few frames of line there are. (A noisier line's lead is long anyway.) Nor does
    // a faint breath there, 7 dB over the line: the line's level leaves it out, and half a second
    // before the words it is no start of theirs, nor moves the lead. Other voices under the whole
    // call (but for a pause near its start), 5 dB over a faint line, are no soft consonant, nor is
    // anything standing over the line before the words then: the lead is a faint line's, counted
    // from the word's faint start. (Such a murmur once moved the lead 0.4 s before its frames
    // there, and a word was heard in it.)
    enum class Before { kRecorded, kLine, kVoices, kBreath, kVoicesClose, kVoicesAll, kVoicesUnder };  // the recording's own faint line; the line alone; voices or a faint breath on it; 0.5 s of voices, or voices from the call's start, up to 0.2 s before the stretch; voices under the whole call
    const struct {
        const char* what;
        double f_line_dbfs, f_over_db, f_before_s, f_len_s;  // the line; the stretch over it, before the speech
        Before e_before;  // what comes before the word's first sound
        bool b_onset;     // the lead counts from the stretch; or as without it
    } kSoft[] = {
        {"a soft consonant", -62, 2, 0.16, 0.16, Before::kRecorded, true},
        {"a soft consonant", -55, 2, 0.16, 0.16, Before::kRecorded, true},
        {"a frame of the line's noise swelling", -55, 3, 0.1, 0.01, Before::kRecorded, false},
        {"a word's rising edge of two frames", -55, 3.5, 0.01, 0.02, Before::kLine, false},
        {"a soft consonant, quiet voices 0.55-0.7 s before", -55, 2, 0.16, 0.16, Before::kVoices, true},
        {"a soft consonant, a faint breath 0.55-0.7 s before", -55, 2, 0.16, 0.16, Before::kBreath, true},
        {"a soft consonant, quiet voices up to 0.2 s before it", -55, 2, 0.16, 0.16, Before::kVoicesClose, true},
        {"a soft consonant, quiet voices from the call's start up to 0.2 s before it", -55, 2, 0.16, 0.16, Before::kVoicesAll, true},
        {"a faint breath 0.5-0.6 s before", -55, 7, 0.6, 0.1, Before::kRecorded, false},
        {"a faint breath 0.5-0.6 s before", -47, 7, 0.6, 0.1, Before::kRecorded, false},
        {"a stretch 2 dB over the line, voices under the whole call", -62, 2, 0.16, 0.16, Before::kVoicesUnder, false},
    };
    const long kSoundFrom = kSpeechFrom + 80;  // the first sound of speech(), after its own faint line
    const std::vector<short> voices = tones({300, 450, 600, 750, 900}, 0.15, 1, 0, -62);
    const std::vector<short> murmur = tones({300, 450, 600, 750, 900}, 0.5, 1, 0, -62);
    for (const auto& c : kSoft) {
        SCOPED_TRACE(std::string(c.what) + ", " + lineName(c.f_line_dbfs));
        std::vector<short> line = joined({zeros(1), speech()});
        if (c.e_before != Before::kRecorded)
            std::fill(line.begin() + kRate, line.begin() + kRate + kSoundFrom, 0);
        if (c.e_before == Before::kVoices)
            std::copy(voices.begin(), voices.end(), line.begin() + kRate + kSoundFrom - 7 * kRate / 10);
        if (c.e_before == Before::kVoicesClose)
            std::copy(murmur.begin(), murmur.end(),
                      line.begin() + kRate + kSpeechFrom - static_cast<long>((c.f_before_s + 0.2) * kRate) - static_cast<long>(murmur.size()));
        if (c.e_before == Before::kVoicesAll) {
            const long n_end = kRate + kSpeechFrom - static_cast<long>((c.f_before_s + 0.2) * kRate);
            const std::vector<short> all_along = tones({300, 450, 600, 750, 900}, n_end / double(kRate), 1, 0, -62);
            std::copy(all_along.begin(), all_along.end(), line.begin());
        }
        if (c.e_before == Before::kVoicesUnder) {
            const std::vector<short> all_along = tones({300, 450, 600, 750, 900}, line.size() / double(kRate), 1, 0, -64);
            for (size_t i = 0; i < line.size(); ++i)
                if (i < kRate / 5 || i >= kRate * 9 / 10)
                    line[i] = static_cast<short>(line[i] + all_along[i]);
        }
        if (c.e_before == Before::kBreath) {
            const double f_rms = 32768 * std::pow(10.0, c.f_line_dbfs / 20) * std::sqrt(std::pow(10.0, 0.7) - 1);
            const std::vector<short> breath = noisy(zeros(0.15), f_rms);  // 7 dB over the line
            std::copy(breath.begin(), breath.end(), line.begin() + kRate + kSoundFrom - 7 * kRate / 10);
        }
        line = onLine(line, c.f_line_dbfs);
        const long n_plain = call(line).n_from, n_onset = kRate + kSpeechFrom - static_cast<long>(c.f_before_s * kRate);
        const double f_rms = 32768 * std::pow(10.0, c.f_line_dbfs / 20) * std::sqrt(std::pow(10.0, c.f_over_db / 10) - 1);
        const std::vector<short> over = noisy(zeros(c.f_len_s), f_rms);
        for (size_t i = 0; i < over.size(); ++i)
            line[n_onset + i] = static_cast<short>(line[n_onset + i] + over[i]);
        const Outcome o = call(line);
        EXPECT_TRUE(o.b_heard);
        if (c.b_onset)
            EXPECT_LE(o.n_from, n_onset - kRate * 35 / 100);
        else
            EXPECT_EQ(o.n_from, n_plain);
        if (c.e_before == Before::kVoicesUnder) {
            EXPECT_GE(o.n_from, kRate + kSoundFrom - kRate * 3 / 10);
        }
    }

    // A first word whose faint consonant stands 40 ms apart from its vowel keeps it. (Its
    // recognition once started at the vowel.)
    const std::vector<short> all = speech(), vowel(all.begin() + kSpeechFrom, all.end());
    Outcome apart = call(joined({zeros(3), noisy(zeros(0.1), 190), zeros(0.04), vowel}));
    EXPECT_TRUE(apart.b_heard);
    EXPECT_LE(apart.n_from, 3 * kRate);
    // One whose faint start, 80 ms at 7 dB over a faint line right before its first sound, is
    // no soft consonant near the line's level keeps a faint line's lead, counted from that start.
    std::vector<short> faint = joined({zeros(1), all});
    std::fill(faint.begin() + kRate, faint.begin() + kRate + kSoundFrom, 0);
    faint = onLine(faint, -55);
    const long n_faint = kRate + kSoundFrom - 8 * 80;
    const std::vector<short> start = noisy(zeros(0.08), 32768 * std::pow(10.0, -55 / 20.0) * std::sqrt(std::pow(10.0, 0.7) - 1));
    for (size_t i = 0; i < start.size(); ++i)
        faint[n_faint + i] = static_cast<short>(faint[n_faint + i] + start[i]);
    const long n_faint_from = call(faint).n_from;
    EXPECT_LE(n_faint_from, n_faint - kRate * 15 / 100);
    EXPECT_GE(n_faint_from, n_faint - kRate / 4);

    // A tone under the speech, from the line's start to the end, is no pause before it: the
    // first word stays in the utterance. (It once started after the tone's first stretch.)
    std::vector<short> line = joined({speech(), zeros(1.5)}), tone = tones({500}, line.size() / double(kRate), 1, 0, -36);
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<short>(line[i] + tone[i]);
    Outcome under = call(joined({zeros(1), line}));
    EXPECT_TRUE(under.b_heard);
    EXPECT_LE(under.n_from, kRate + kSpeechFrom);

    // Quiet speech (14 or 20 dB down) alone or a while after a sound: the utterance ends a second
    // after its words, as it does without the sound. (The detector, judging the speech against
    // the sound, or starting afresh on the words' own first frames, once never ended it.)
    const std::vector<short> words = firstGroup(all);
    const struct {
        const char* what;
        std::vector<short> sound;
        double f_gap_s, f_line_dbfs, f_gain;
        bool b_zeros_first;  // the call starts with 1 s of exact zeros, whatever the line
    } kQuiet[] = {
        {"a key press 0.9 s before, digital silence", key, 0.9, -200, 0.2, false},
        {"a full-scale knock 0.2 s before, noise at -55 dBFS", burst(0.06, 32767), 0.2, -55, 0.2, false},
        {"a key press 0.3 s before, digital silence", key, 0.3, -200, 0.2, false},
        {"a beep 0.2 s before, noise at -47 dBFS", beep, 0.2, -47, 0.2, false},
        {"a knock 0.5 s before, noise at -38 dBFS", burst(0.1, 12000), 0.5, -38, 0.2, false},
        {"1 s of zeros, 20 dB down, digital silence", {}, 0, -200, 0.1, true},
        {"1 s of zeros, 20 dB down, noise at -55 dBFS", {}, 0, -55, 0.1, true},
        {"1 s of zeros, 20 dB down, noise at -47 dBFS", {}, 0, -47, 0.1, true},
    };
    for (const auto& c : kQuiet) {
        SCOPED_TRACE(c.what);
        const std::vector<short> before = joined({zeros(1), c.sound, zeros(c.f_gap_s)});
        const std::vector<short> after = joined({onLine(scaled(words, c.f_gain), c.f_line_dbfs), onLine(zeros(1.5), c.f_line_dbfs)});
        Outcome o = call(joined({c.b_zeros_first ? before : onLine(before, c.f_line_dbfs), after}));
        EXPECT_TRUE(o.b_heard);
        const long n_words_end = static_cast<long>(before.size()) + kWordsTo;
        // On a noisy line the quiet words' faint end is under its noise: the utterance ends where
        // it does without the sound, after the words and within a second of them.
        if (c.f_line_dbfs > -40) {
            EXPECT_NEAR(o.n_end, call(joined({onLine(zeros(before.size() / double(kRate)), c.f_line_dbfs), after})).n_end, kRate / 4);
            EXPECT_GT(o.n_end, n_words_end);
            EXPECT_LE(o.n_end, n_words_end + kRate);
        } else {
            EXPECT_NEAR(o.n_end, n_words_end + kRate, kRate / 4);
        }
    }
}

// Calls of line tones or key presses alone, after a pause, hold no speech: the forced end
// comes, or the call ends, without any.
TEST_F(UtteranceEndTest, LineTonesAndKeysAloneAreNoSpeech)
{
    const std::vector<short> all = speech(), vowel(all.begin() + kSpeechFrom + 80, all.end());
    std::vector<short> keys;
    const double kKeys[][2] = {{697, 1209}, {770, 1336}, {852, 1477}, {941, 1336}, {770, 1209}};
    for (const auto& k : kKeys)
        keys = joined({keys, tones({k[0], k[1]}, 0.09), zeros(0.25)});
    const struct {
        const char* what;
        std::vector<short> audio;
    } kCases[] = {
        {"a steady tone to the forced end", joined({zeros(1), tones({1000}, 12)})},
        {"dial tone", joined({zeros(0.5), tones({350, 440}, 6)})},
        {"ringback", joined({zeros(1.5), tones({440, 480}, 8, 1, 2)})},
        {"busy", joined({zeros(0.2), tones({480, 620}, 7.3, 0.5, 0.5)})},
        {"busy, the call ending 0.1 s into a tone", joined({zeros(0.2), tones({480, 620}, 4.1, 0.5, 0.5)})},
        {"key presses", joined({zeros(1), keys, zeros(2)})},
        {"a knock, then busy", joined({zeros(0.5), burst(0.05, 20000), zeros(1), tones({480, 620}, 5, 0.5, 0.5)})},
        {"a knock, then key presses", joined({zeros(1), burst(0.02, 30000), zeros(0.3), keys, zeros(2)})},
        {"a faint swell of the line, then key presses", joined({zeros(1), burst(0.2, 150, 0.05), keys, zeros(2)})},
        {"a key press straight before 80 ms of a vowel, too short for a word",
         joined({zeros(1), tones({852, 1336}, 0.08), std::vector<short>(vowel.begin(), vowel.begin() + 640), zeros(2)})},
    };
    for (const auto& c : kCases) {
        Outcome o = call(c.audio);
        EXPECT_FALSE(o.b_heard) << c.what;
        EXPECT_EQ(o.n_from, 0) << c.what;
        EXPECT_TRUE(o.spans.empty()) << c.what;  // nothing of it is recognised
    }
}

// A key press, a beep, a burst of noise, a breath, a cough or a thud after the last word, on a
// digital line or a noisy one, or a cough between two words, is left out of what is
// recognised, with the line around it beyond a pause's worth, and the words are not: the
// utterance ends a second after a sound that stands out of the line to its end, as the caller may
// speak again after it, but of the line after the words no more is recognised than the second of
// trailing silence that ends an utterance.
TEST_F(UtteranceEndTest, SoundsApartFromTheWordsAreNotRecognised)
{
    const std::vector<short> all = speech(), words = firstGroup(all);
    const struct {
        const char* what;
        std::vector<short> sound;
        double f_loud_from_s, f_loud_to_s;  // where it stands well over either line
        bool b_heard;                       // standing out of the line to its end, the trailing silence counted from it
    } kSounds[] = {
        {"a key press", tones({941, 1477}, 0.08, 1, 0, -10), 0, 0.08, true},
        {"a beep", tones({1000}, 0.3), 0, 0.3, true},
        {"a short beep", tones({800}, 0.12), 0, 0.12, true},
        {"a burst of noise", burst(0.06, 6000), 0, 0.06, true},
        {"a breath", burst(0.4, 900, 0.15), 0.1, 0.2, false},
        {"a cough", burst(0.25, 5000), 0, 0.12, false},
        {"a thud", thud(0.2, 20), 0, 0.1, false},
    };
    for (double dbfs : {-200.0, -47.0})
        for (const auto& c : kSounds) {
            SCOPED_TRACE(std::string(c.what) + ", " + lineName(dbfs));
            const long n_at = static_cast<long>(words.size()) + 4000, n_after = n_at + static_cast<long>(c.sound.size());
            Outcome o = call(onLine(joined({words, zeros(0.5), c.sound, zeros(1.5)}), dbfs));
            EXPECT_TRUE(o.b_heard);
            // (A burst's decay sinks into the line a frame or two before its end.)
            if (c.b_heard) {
                EXPECT_GE(o.n_end, n_after + kRate - 2 * 80);
            }
            EXPECT_TRUE(o.holds(kWordsFrom, kWordsTo));
            // A fifth of a second of the pause after them too: no edge of the sound reaches back
            // over the line to the words.
            EXPECT_TRUE(o.holds(kWordsTo, kWordsTo + kRate / 5));
            EXPECT_FALSE(o.touches(kWordsTo + kRate + kRate / 5, o.n_end));
            EXPECT_FALSE(o.touches(n_at + static_cast<long>(c.f_loud_from_s * kRate), n_at + static_cast<long>(c.f_loud_to_s * kRate)));
        }
    // Between the same words twice, 0.5 s of line on either side of it (a cough, or a key press as
    // long).
    const std::vector<short> cough = burst(0.1, 5000), key = tones({852, 1209}, 0.1, 1, 0, -12);
    const long n_pause = kRate / 2, n_second = static_cast<long>(words.size() + cough.size()) + 2 * n_pause;
    Outcome o = call(joined({words, zeros(0.5), cough, zeros(0.5), words, zeros(1.5)}));
    EXPECT_GT(o.n_end, n_second + kWordsTo);
    EXPECT_TRUE(o.holds(kWordsFrom, kWordsTo));
    EXPECT_TRUE(o.holds(n_second + kWordsFrom, n_second + kWordsTo));
    EXPECT_FALSE(o.touches(static_cast<long>(words.size()) + n_pause, n_second - n_pause));
    // The line around it too, beyond what a pause between words holds: a quarter of a second
    // before the next words is kept (their pause cut shorter, the words after a key press or a
    // beep came out as others), no more than 0.35 s.
    EXPECT_TRUE(o.holds(n_second + kWordsFrom - kRate / 4, n_second + kWordsFrom));
    EXPECT_FALSE(o.touches(kWordsTo + 35 * 80, n_second + kWordsFrom - 35 * 80));
    // A key press there stays, with the line around it: the models hear it as the line, and left
    // out it joined what came either side of it (babble between the beats of a busy tone, in
    // which they heard words).
    o = call(joined({words, zeros(0.5), key, zeros(0.5), words, zeros(1.5)}));
    EXPECT_TRUE(o.holds(kWordsFrom, n_second + kWordsTo));
    // A sound that swells to its loudest is a voice's, however little periodicity is left of it.
    const std::vector<short> syllable = burst(0.1, 6000, 0.05);
    const long n_syllable = static_cast<long>(words.size()) + 2400, n_third = n_syllable + 2400 + 800;
    o = call(joined({words, zeros(0.3), syllable, zeros(0.3), words, zeros(1.5)}));
    EXPECT_TRUE(o.holds(n_syllable, n_syllable + static_cast<long>(syllable.size())));
    EXPECT_TRUE(o.holds(n_third + kWordsFrom, n_third + kWordsTo));
    // A last word's unvoiced end, a final consonant, before a key press: the consonant's loud
    // start stays with the word, however far the key press's edge reaches, and so does the pause
    // after the word, counted from the consonant's end. (The group's last word alone after 0.6 s
    // of the line: at the end of speech without a pause since the call's start, the line is not
    // yet known and a consonant's faint decay is no sound.)
    const long n_last_word = static_cast<long>(0.6 * kRate);
    const std::vector<short> voiced = joined({zeros(0.6), std::vector<short>(words.begin() + 255 * 80, words.begin() + kWordsTo + 160)});
    const struct {
        double f_consonant_s, f_gap_s;  // the consonant; the line between it and the key press
        double f_kept_s;                // of that line, how much stays with the word at least
    } kFinal[] = {
        {0.1, 0.1, 0},
        {0.15, 0.05, 0},
        {0.15, 0.25, 0.15},
    };
    for (const auto& f : kFinal)
        for (double dbfs : {-200.0, -55.0}) {
            SCOPED_TRACE("a final consonant of " + std::to_string(f.f_consonant_s) + " s, " + std::to_string(f.f_gap_s) +
                         " s before a key press, " + lineName(dbfs));
            const std::vector<short> consonant = burst(f.f_consonant_s, 2000);
            const long n_end = static_cast<long>(voiced.size() + consonant.size()), n_key = n_end + static_cast<long>(f.f_gap_s * kRate);
            o = call(onLine(joined({voiced, consonant, zeros(f.f_gap_s), key, zeros(1.5)}), dbfs));
            EXPECT_TRUE(o.holds(n_last_word, static_cast<long>(voiced.size()) + kRate / 20));
            EXPECT_TRUE(o.holds(n_end, n_end + static_cast<long>(f.f_kept_s * kRate)));
            EXPECT_FALSE(o.touches(n_key, n_key + static_cast<long>(key.size())));
        }
    // Two sounds of the line half a second after the words, the line between them no pause of
    // the caller's: none of it is recognised, nor the second sound's loud start. Two key presses
    // 0.3 s apart; a blip of two voiced frames (a stray periodic window, no vowel to keep a pause
    // next to) 0.15 s before a cough.
    const struct {
        const char* what;
        std::vector<short> first;
        double f_gap_s;
        std::vector<short> second;
        double f_loud_s;  // of the second sound
    } kPairs[] = {
        {"two key presses", key, 0.3, key, 0.1},
        {"a blip of two voiced frames, then a cough", tones({280, 420, 560}, 0.02, 1, 0, -25), 0.15, burst(0.25, 5000), 0.12},
    };
    for (double dbfs : {-200.0, -47.0})
        for (const auto& c : kPairs) {
            SCOPED_TRACE(std::string(c.what) + " after the words, " + lineName(dbfs));
            const long n_first = static_cast<long>(words.size()) + kRate / 2,
                       n_second = n_first + static_cast<long>(c.first.size() + c.f_gap_s * kRate);
            o = call(onLine(joined({words, zeros(0.5), c.first, zeros(c.f_gap_s), c.second, zeros(1.5)}), dbfs));
            EXPECT_TRUE(o.holds(kWordsFrom, kWordsTo));
            EXPECT_FALSE(o.touches(n_first, n_second + static_cast<long>(c.f_loud_s * kRate)));
        }
    // A beep too faint for the detector, 15 dB over a line of noise (at -55 dBFS on a digital
    // line), holds nothing open: the utterance ends a second after the words, before the beep is
    // over.
    for (double dbfs : {-200.0, -55.0}) {
        SCOPED_TRACE("a faint beep of 1 s, 0.3 s after the words, " + lineName(dbfs));
        const std::vector<short> beep = tones({1000}, 1, 1, 0, dbfs < -100 ? -55 : dbfs + 15);
        o = call(onLine(joined({words, zeros(0.3), beep, zeros(1.5)}), dbfs));
        EXPECT_GT(o.n_end, kWordsTo + kRate);
        EXPECT_LT(o.n_end, static_cast<long>(words.size() + 0.3 * kRate + beep.size()));
    }
}

// Music on hold after the words, a chord held under a melody of quarter-second notes, is voiced
// but never falls silent between its notes as a voice does between its syllables: it neither
// keeps the utterance open to its end (it ends within half a second of the music being known for
// what it is, or of the trailing second after the words) nor is recognised, and the words are,
// whether it comes after a pause or right after the last word.
TEST_F(UtteranceEndTest, MusicOnHoldAfterTheWordsIsNoWord)
{
    const std::vector<short> all = speech(), words = firstGroup(all);
    // Harmonics of 65.5 Hz: the chord's 4, 5 and 6, the melody's 8, 9, 10 and 12.
    std::vector<short> tune;
    for (int k = 0; k < 16; ++k)
        tune = joined({tune, tones({262, 327.5, 393, 65.5 * std::vector<int>{8, 9, 10, 12, 10, 9}[k % 6]}, 0.25, 1, 0, -24)});
    for (double f_pause_s : {0.4, 0.05})
    for (double dbfs : {-200.0, -55.0, -47.0, -38.0}) {
        SCOPED_TRACE(lineName(dbfs) + ", after " + std::to_string(f_pause_s) + " s");
        const long n_at = static_cast<long>(words.size() + f_pause_s * kRate), n_after = n_at + static_cast<long>(tune.size());
        Outcome o = call(onLine(joined({words, zeros(f_pause_s), tune, zeros(1.5)}), dbfs));
        EXPECT_TRUE(o.b_heard);
        EXPECT_GT(o.n_end, 0);
        EXPECT_LT(o.n_end, n_at + (endpoint::kHeldFrames + 50) * 80);
        EXPECT_TRUE(o.holds(kWordsFrom, kWordsTo));
        // Beyond the line kept next to a voice.
        EXPECT_FALSE(o.touches(n_at + (endpoint::kKeptLineFrames + 10) * 80, std::min(o.n_end, n_after)));
    }
    // Music on hold before the caller speaks, once known for what it is, is no word either: the
    // utterance does not end in it, and the words after it end it and are recognised.
    for (double dbfs : {-200.0, -55.0, -47.0, -38.0}) {
        SCOPED_TRACE("music before the words, " + lineName(dbfs));
        const long n_words = kRate + static_cast<long>(tune.size()) + 3 * kRate / 10;
        Outcome o = call(onLine(joined({zeros(1), tune, zeros(0.3), words, zeros(1.5)}), dbfs));
        EXPECT_TRUE(o.b_heard);
        EXPECT_GT(o.n_end, n_words + kWordsTo);
        EXPECT_TRUE(o.holds(n_words + kWordsFrom, n_words + kWordsTo));
    }
}

// The trailing silence counts from the caller's last sound, a word's unvoiced end too: a pause
// between groups that is a second long only from the last vowel does not end the utterance.
TEST_F(UtteranceEndTest, TheTrailingSilenceCountsFromTheLastSoundOfAWord)
{
    const std::vector<short> all = speech(), words = firstGroup(all),
                             voiced(words.begin(), words.begin() + kWordsTo + 160);
    // A faint unvoiced end, a sound of the word's, 1 s before the next group from the vowel and
    // 0.85 s from itself.
    const std::vector<short> first = joined({voiced, burst(0.15, 400), zeros(0.8)});
    const long n_second = static_cast<long>(first.size());
    const Outcome o = call(joined({first, words, zeros(1.5)}));
    EXPECT_TRUE(o.holds(n_second + kWordsFrom, n_second + kWordsTo));
    EXPECT_GT(o.n_end, n_second + kWordsTo);

    // The next group's first consonant, standing 7 dB over the line (under a sound's level) for
    // 0.12 s before its vowel, 0.95 s after the last sound: the caller speaks again, and the
    // utterance does not end in the consonant. A line crackling in the pause instead, as far over
    // it a frame or two at a time as often as the end is looked for (at every datagram's end):
    // the utterance ends in the pause, before the next group 1.4 s on. (On a line at -38 dBFS
    // crackles of two frames are as loud as a sound; on a digital line the crackles are the
    // line's floor.)
    const std::vector<short> group(all.begin() + kSpeechFrom + 80, all.begin() + 335 * 80);  // from its vowel
    const long kGroupTo = kWordsTo - kWordsFrom - 80, kLastSoundEnd = kWordsTo + 80;
    const struct {
        const char* what;
        double f_from_s, f_to_s;  // after the last sound
        int n_frames_of_4;        // crackles: frames over the line of every datagram's 4; 0: the consonant
        double f_loudest_line_dbfs;
    } kOver[] = {
        {"a consonant", 0.95, 1.07, 0, -38},
        {"crackles of a frame", 0.5, 1.4, 1, -38},
        {"crackles of two frames", 0.5, 1.4, 2, -47},
    };
    for (double dbfs : {-200.0, -55.0, -47.0, -38.0})
        for (const auto& c : kOver) {
            if (dbfs > c.f_loudest_line_dbfs)
                continue;
            SCOPED_TRACE(std::string(c.what) + ", " + lineName(dbfs));
            const long n_over = kLastSoundEnd + std::lround(c.f_from_s * kRate);
            const long n_group = kLastSoundEnd + std::lround(c.f_to_s * kRate);
            std::vector<short> x = onLine(joined({std::vector<short>(words.begin(), words.begin() + kLastSoundEnd),
                                                  zeros((n_group - kLastSoundEnd) / double(kRate)), group, zeros(1.5)}),
                                          dbfs);
            // 7 dB over the line's noise, or over the level a digital line's floor never goes under.
            const double f_line_rms = 32768 * std::pow(10.0, (dbfs < -100 ? endpoint::kNearSilenceDb : dbfs) / 20);
            const double f_rms = f_line_rms * std::sqrt(std::pow(10.0, 0.7) - (dbfs < -100 ? 0 : 1));
            const std::vector<short> over = noisy(zeros(c.f_to_s - c.f_from_s), f_rms);
            for (long i = n_over; i < n_group; ++i)
                if (c.n_frames_of_4 == 0 || (i / 80) % 4 >= 4 - c.n_frames_of_4)
                    x[i] = static_cast<short>(x[i] + over[i - n_over]);
            const Outcome o = call(x);
            if (c.n_frames_of_4 == 0)
                EXPECT_GT(o.n_end, n_group + kGroupTo);
            else
                EXPECT_LT(o.n_end, n_group);
        }
}

// A quiet caller's words raise the floor as the call sees it to within a few dB of their last
// vowel's fading voice. That voice, 4.5 dB over such a floor, is still the word's for the
// trailing silence: the next group a second after it is the same utterance. (It once ended 10 ms
// before the next group and lost it.) A faint voiced sound of the line that the words run into
// is theirs for a syllable at most, and a beep never: the next group 1.1-1.35 s after the word
// is another utterance.
TEST_F(UtteranceEndTest, AWordsFadingVoiceIsTheWordsForASyllableAtMost)
{
    const long kLastSoundEnd = 305 * 80;  // of `words` below
    const std::vector<short> all = speech(),
                             words(all.begin() + kSpeechFrom - kWordsFrom, all.begin() + kSpeechFrom - kWordsFrom + kLastSoundEnd),
                             group(all.begin() + kSpeechFrom + 80, all.begin() + 335 * 80);  // from its vowel
    const long kGroupTo = kLastSoundEnd - kWordsFrom - 160;  // the last sound of `group`
    // A vowel of 150 Hz and its harmonics, of root mean square rms, from `from_s` into it.
    auto vowel = [](double seconds, double rms, double from_s) {
        double norm = 0;
        for (int h = 1; h <= 12; ++h)
            norm += 0.5 / (h * h);
        std::vector<short> x(static_cast<size_t>(seconds * kRate));
        for (size_t i = 0; i < x.size(); ++i) {
            const double t = from_s + static_cast<double>(i) / kRate;
            double y = 0;
            for (int h = 1; h <= 12; ++h)
                y += std::sin(2 * M_PI * 150 * h * t) / h;
            x[i] = static_cast<short>(std::lround(y * rms / std::sqrt(norm)));
        }
        return x;
    };
    const double kVowelS = 0.1;
    const std::vector<short> loud = vowel(kVowelS, 32768 * std::pow(10.0, -30 / 20.0), 0);
    const long n_word_end = kLastSoundEnd + static_cast<long>(kVowelS * kRate);
    enum class After { kFade, kBeep };
    const struct {
        const char* what;
        After e_after;
        double f_over_db;           // what follows the word: over the floor, and how long; the next group after it
        double f_len_s, f_group_s;
        double f_loudest_line_dbfs;
        bool b_one;  // the next group is in the utterance; or it ended before it
    } kCases[] = {
        {"the word's voice fading", After::kFade, 4.5, 0.14, 1.11, -38, true},
        {"a voice within the floor's reach", After::kFade, 1.5, 0.14, 1.11, -47, false},
        {"a voice 2 dB over the floor, within its reach", After::kFade, 2, 0.14, 1.11, -47, false},
        {"a faint voiced sound the word runs into", After::kFade, 4.5, 0.6, 1.35, -47, false},
        // Its syllable is 0.15 s: the trailing silence counts from then, not from 0.3 s on.
        {"a faint voiced sound the word runs into, the next group 1.22 s after", After::kFade, 4.5, 0.6, 1.22, -47, false},
        {"a faint beep straight after the word", After::kBeep, 4.5, 0.14, 1.11, -55, false},
    };
    for (double dbfs : {-200.0, -55.0, -47.0, -38.0}) {
        // The floor the call sees at the word's end, which the words raised.
        const std::vector<short> plain = onLine(joined({words, loud, zeros(1)}), dbfs);
        LineFrames frames(80, static_cast<int>(plain.size() / 80));
        for (size_t i = 0; i + 80 <= plain.size(); i += 80)
            frames.add(&plain[i]);
        const double f_floor_db = frames.floorAt(n_word_end / 80 - 1);
        for (const auto& c : kCases) {
            if (dbfs > c.f_loudest_line_dbfs)
                continue;
            const double f_rms =
                32768 * std::sqrt(std::pow(10.0, (f_floor_db + c.f_over_db) / 10) - (dbfs < -100 ? 0 : std::pow(10.0, dbfs / 10)));
            SCOPED_TRACE(std::string(c.what) + ", " + lineName(dbfs));
            const std::vector<short> after = c.e_after == After::kFade ? vowel(c.f_len_s, f_rms, kVowelS)
                                                                       : tones({400}, c.f_len_s, 1, 0, 20 * std::log10(f_rms / 32768));
            const long n_group = n_word_end + std::lround(c.f_group_s * kRate);
            const Outcome o = call(joined({onLine(joined({words, loud, after, zeros(c.f_group_s - c.f_len_s)}), dbfs),
                                           onLine(joined({group, zeros(1.5)}), dbfs)}));
            if (c.b_one)
                EXPECT_GT(o.n_end, n_group + kGroupTo);
            else
                EXPECT_LT(o.n_end, n_group);
        }
    }
}

// A DC offset on the line (a client's capture device, an analog adapter), fixed or drifting, up
// to +-4000, is inaudible: the call ends, starts and is recognised as the same call without it,
// the caller loud or quiet, on a digital line or a noisy one.
TEST_F(UtteranceEndTest, ADcOffsetChangesNothing)
{
    const std::vector<short> all = speech();
    auto offset = [](std::vector<short> x, double f_from, double f_to) {
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<short>(std::lround(std::max(-32768.0, std::min(32767.0, x[i] + f_from + (f_to - f_from) * i / x.size()))));
        return x;
    };
    const struct {
        const char* what;
        double f_gain, f_line_dbfs, f_from, f_to;
    } kCases[] = {
        {"+4000, loud caller, digital silence", 1, -200, 4000, 4000},
        {"-4000, loud caller, noise at -47 dBFS", 1, -47, -4000, -4000},
        {"drifting from -4000 to +4000, noise at -55 dBFS", 1, -55, -4000, 4000},
        {"+1000, caller 10 dB down, noise at -62 dBFS", 0.3, -62, 1000, 1000},
        {"-500, caller 16 dB down, digital silence", 0.15, -200, -500, -500},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<short> plain = onLine(scaled(all, c.f_gain), c.f_line_dbfs);
        const Outcome twin = call(plain), o = call(offset(plain, c.f_from, c.f_to));
        ASSERT_TRUE(twin.b_heard);
        EXPECT_TRUE(o.b_heard);
        EXPECT_NEAR(o.n_end, twin.n_end, 640);
        EXPECT_NEAR(o.n_from, twin.n_from, 160);
        EXPECT_TRUE(o.holds(kSpeechFrom, 329 * 80));
    }
}

// A rumble of the line (brown noise, a car's or a machine's) swells a frame or a few at a time
// 9-18 dB over its floor, nearly all its power under 300 Hz, and a window of it may be periodic:
// those swells are the line's. The recognition keeps its lead of the line before the words (a
// call on such a line recognised from its last swell, just before its first consonant, came out
// with another word), and the swells after the words hold no utterance open into the caller's
// next group.
TEST_F(UtteranceEndTest, ARumblesSwellsAreTheLines)
{
    const struct {
        const char* what;
        unsigned n_seed;
        double f_step;  // of the brown noise, on a line at -62 dBFS
    } kCases[] = {
        {"a rumble some 10 dB over the line, swells of it 0.2-0.3 s before the words", 26, 9},
        {"a rumble some 28 dB over the line, a periodic swell of it 0.2 s before the words", 16, 80},
    };
    const long n_words = kRate + kSpeechFrom;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const Outcome o = call(brown(onLine(joined({zeros(1), speech()}), -62), c.n_seed, c.f_step));
        EXPECT_TRUE(o.b_heard);
        EXPECT_TRUE(o.holds(n_words - kRate / 5, n_words)) << "a fifth of a second of lead";
        EXPECT_GT(o.n_end, kRate + 329 * 80);
        EXPECT_LT(o.n_end, kRate + 449 * 80) << "ended before the next group";
    }
}

// A lost datagram (20 ms of zeros) anywhere in the last 1.5 s of the words, the caller pausing
// 1.2 s before the next group: the utterance ends where it ends without it, before the next group,
// and the same audio is recognised. (Counted as the line's quiet, such zeros once dropped the
// floor to digital silence, the line after the words counted as sound, and the utterance ran on
// into the next group.) So with a burst of four datagrams of 20 or 40 ms lost, a jitter buffer's
// gap.
TEST_F(UtteranceEndTest, ALostDatagramInsideTheWordsChangesNothing)
{
    const std::vector<short> all = speech();
    for (double dbfs : {-200.0, -55.0}) {
        SCOPED_TRACE(lineName(dbfs));
        const std::vector<short> line = onLine(all, dbfs);
        const Outcome twin = call(line);
        ASSERT_TRUE(twin.b_heard);
        ASSERT_GT(twin.n_end, 329 * 80);
        ASSERT_LT(twin.n_end, 329 * 80 + 2 * kRate);
        for (long n_hole = 180 * 80 + 30; n_hole + 1280 < 329 * 80; n_hole += 10 * 80 + 37) {
            for (long n_len : {160L, 640L, 1280L}) {
                SCOPED_TRACE("zeros from " + std::to_string(n_hole) + ", " + std::to_string(n_len) + " samples");
                std::vector<short> holed = line;
                std::fill(holed.begin() + n_hole, holed.begin() + n_hole + n_len, 0);
                const Outcome o = call(holed);
                EXPECT_NEAR(o.n_end, twin.n_end, 320);
                EXPECT_EQ(o.n_from, twin.n_from);
                ASSERT_FALSE(o.spans.empty());
                EXPECT_NEAR(o.spans.back().n_to / 2, twin.spans.back().n_to / 2, 160);
            }
        }
    }
}

// A gateway's silence between words, 0.3 s of zeros or more, is the line's quiet, however near the
// words it falls, unlike a lost datagram: behind silence suppression (a line at -65 dBFS, a gate
// at -40 dBFS), the caller's next words 20 dB quieter than the first stand over those zeros and
// are recognised, and the utterance ends after them. (Taken for a hole, the zeros told no floor,
// the first words' quiet frames set it, and the quieter words under it were lost.)
TEST_F(UtteranceEndTest, AGatewaysSilenceBetweenWordsIsTheLinesQuiet)
{
    const std::vector<short> words = firstGroup(speech());
    for (double f_silence_s : {0.3, 0.35}) {
        SCOPED_TRACE(std::to_string(std::lround(f_silence_s * 1000)) + " ms of zeros between the words");
        const long n_quieter = static_cast<long>(words.size() + f_silence_s * kRate);
        const Outcome o = call(gated(onLine(joined({words, zeros(f_silence_s), scaled(words, 0.1), zeros(1.5)}), -65), -40, 2));
        EXPECT_TRUE(o.b_heard);
        EXPECT_GT(o.n_end, n_quieter + kWordsTo);
        EXPECT_TRUE(o.holds(n_quieter + kWordsFrom, n_quieter + kWordsTo));
    }
}

// The first words of a call 10-26 dB quieter than the rest, 0-0.8 s before it, on a silent line
// or one of faint hiss, are the utterance's: its recognition starts before them and it ends
// after the rest.
TEST_F(UtteranceEndTest, QuieterFirstWordsStayInTheUtterance)
{
    const std::vector<short> all = speech(), words = firstGroup(all);
    for (double hiss : {0.0, 15.0})
        for (double db : {10.0, 20.0, 26.0})
            for (double gap : {0.0, 0.5, 0.8}) {
                SCOPED_TRACE(std::to_string(std::lround(db)) + " dB quieter, " + std::to_string(std::lround(gap * 1000)) +
                             " ms before the rest, " + (hiss > 0 ? "on faint hiss" : "on digital silence"));
                const long n_rest = kRate + static_cast<long>(words.size() + gap * kRate);
                std::vector<short> line =
                    joined({zeros(1), scaled(words, std::pow(10.0, -db / 20)), zeros(gap), words, zeros(1.5)});
                Outcome o = call(hiss > 0 ? noisy(line, hiss) : line);
                EXPECT_TRUE(o.b_heard);
                EXPECT_LE(o.n_from, kRate + kWordsFrom);
                EXPECT_GT(o.n_end, n_rest + kWordsTo);
                EXPECT_TRUE(o.holds(kRate + kWordsFrom, n_rest + kWordsTo));
            }
    // Quieter words alone, then a knock more than a trailing silence after them: the utterance
    // ends a second after the words, before the knock.
    for (double dbfs : {-200.0, -55.0, -47.0}) {
        SCOPED_TRACE("20 dB quieter words, then a knock, " + lineName(dbfs));
        const std::vector<short> first = joined({zeros(1), scaled(words, 0.1), zeros(1.2)}), knock = burst(0.06, 6000);
        Outcome o = call(onLine(joined({first, knock, zeros(1.5)}), dbfs));
        EXPECT_TRUE(o.b_heard);
        EXPECT_NEAR(o.n_end, kRate + kWordsTo + kRate, kRate / 4);
        EXPECT_TRUE(o.holds(kRate + kWordsFrom, kRate + kWordsTo));
    }
}

// Digital zeros are a class of their own: 1.5 s of them before the caller on a noisy line neither
// keep the utterance open (it ends within half a second of where the same call without them
// ends) nor take a fast first word's lead: on a line of noise the lead still reaches into them,
// and what is recognised holds the line's quiet there, as after the line's own noise; on a
// digital line, whose quiet they are, the lead holds them. Zeros between groups end the
// utterance before the next group or not at all.
TEST_F(UtteranceEndTest, DigitalZerosAreAClassOfTheirOwn)
{
    const std::vector<short> all = speech(), words(all.begin() + kSpeechFrom, all.end());
    for (double dbfs : {-200.0, -55.0, -47.0, -38.0}) {
        SCOPED_TRACE(lineName(dbfs));
        const bool b_digital = dbfs < -100;
        // On a digital line the caller's own faint line is zeros too.
        const std::vector<short> line = b_digital ? gated(all, -58, 2) : onLine(all, dbfs);
        const Outcome twin = call(line), late = call(joined({zeros(1.5), line}));
        EXPECT_NEAR(late.n_end - static_cast<long>(1.5 * kRate), twin.n_end, kRate / 2);
        EXPECT_TRUE(late.b_heard);
        // The frames are judged alike wherever in a datagram the zeros end: 30 ms more of them
        // before a voiceless syllable (a vowel a GSM codec smeared, a word by its shape alone,
        // which ends nothing by itself) move the utterance's end by as much, or it ends in
        // neither call.
        const std::vector<short> voiceless = onLine(joined({burst(0.3, 8000, 0.08), zeros(2.5)}), dbfs);
        const Outcome sooner = call(joined({zeros(1), voiceless})), later = call(joined({zeros(1.03), voiceless}));
        EXPECT_EQ(sooner.n_end < 0, later.n_end < 0);
        if (sooner.n_end >= 0 && later.n_end >= 0) {
            EXPECT_NEAR(later.n_end - sooner.n_end, static_cast<long>(0.03 * kRate), 640);
        }
        const std::vector<short> fast = b_digital ? gated(words, -58, 2) : onLine(words, dbfs);
        // Nor do they after the line has been on for a while before the caller speaks.
        const std::vector<short> waiting = b_digital ? gated(joined({zeros(2), all}), -58, 2) : onLine(joined({zeros(2), all}), dbfs);
        EXPECT_NEAR(call(joined({zeros(1.5), waiting})).n_end - static_cast<long>(3.5 * kRate), twin.n_end, kRate / 2);
        // So with zeros shorter than a pause before the words, and a first word straight after
        // them keeps a lead (a tenth of a second at least): without one, or with one of exact zeros, a
        // first consonant there was heard as another ("칠" as "일") where the same word after
        // hiss was not.
        for (double f_zeros_s : {0.8, 0.3}) {
            SCOPED_TRACE(std::to_string(std::lround(f_zeros_s * 1000)) + " ms of zeros before the words");
            std::vector<short> heard = joined({zeros(f_zeros_s), fast});
            const long n_words = static_cast<long>(f_zeros_s * kRate);
            const Outcome at_once = call(heard);
            EXPECT_LE(at_once.n_from, n_words - kRate / 10);
            const std::vector<short> quiet(heard.begin() + at_once.quiet.n_from / 2, heard.begin() + at_once.quiet.n_to / 2);
            heard.resize(gatherSpans(reinterpret_cast<unsigned char*>(heard.data()), at_once.spans) / 2);
            fillDigitalGaps(heard.data(), static_cast<int>(heard.size()), quiet.data(), static_cast<int>(quiet.size()));
            const long n_lead = std::min<long>(n_words - at_once.n_from, static_cast<long>(heard.size()));
            long n_run = 0, n_longest = 0;
            for (long i = 0; i < n_lead; ++i)
                n_longest = std::max(n_longest, n_run = heard[i] == 0 ? n_run + 1 : 0);
            if (b_digital)
                EXPECT_EQ(n_longest, n_lead);
            else
                EXPECT_LT(n_longest, 80) << "a lead of exact zeros";
        }
        // A group that starts straight on its vowel after zeros about as long as the trailing
        // second: the utterance ends before the group or after it, never within it. (On noise at
        // -38 dBFS it once ended 40 ms into the vowel: the detector's second, counted from its
        // own stretch, ran out after the group had begun.)
        const long kGroupTo = 304 * 80 - kSpeechFrom;  // the last sound of `group`
        const std::vector<short> first = firstGroup(all),
            group(all.begin() + kSpeechFrom, all.begin() + 335 * 80);
        for (double f_zeros_s : {0.98, 1.0}) {
            SCOPED_TRACE(std::to_string(std::lround(f_zeros_s * 1000)) + " ms of zeros between the groups");
            const long n_group = static_cast<long>(first.size() + f_zeros_s * kRate);
            const Outcome o = call(joined({onLine(first, dbfs), zeros(f_zeros_s), onLine(joined({group, zeros(1.5)}), dbfs)}));
            EXPECT_TRUE(o.n_end <= n_group || o.n_end > n_group + kGroupTo) << o.n_end - n_group;
        }
        // A gateway's silence suppression that turns the line to zeros and lets it through again
        // for a while, before the caller speaks: the line coming back is no speech, however loud
        // it sounds to a detector whose noise fell into the zeros. The utterance is the words
        // after it, and ends after them. (It once ended a second after the line came back, the
        // line recognised and the words lost; and after the call's leading zeros, with no line
        // before them to measure it on, bursts of it were taken for a vowel a codec smeared.)
        auto bursts = [&](double f_burst_s) {
            std::vector<short> x = zeros(1);
            for (int k = 0; k < 4; ++k)
                x = joined({x, onLine(zeros(f_burst_s), dbfs), zeros(0.3)});
            return joined({x, zeros(0.8)});
        };
        const struct {
            const char* what;
            std::vector<short> before;
        } kBack[] = {
            {"100 ms of the line back between zeros", joined({onLine(zeros(2), dbfs), zeros(1), onLine(zeros(0.1), dbfs), zeros(1.5)})},
            {"1000 ms of the line back between zeros", joined({onLine(zeros(2), dbfs), zeros(1), onLine(zeros(1), dbfs), zeros(1.5)})},
            {"leading zeros, then the line in bursts of 100 ms", bursts(0.1)},
            {"leading zeros, then the line in bursts of 300 ms", bursts(0.3)},
        };
        for (const auto& c : kBack) {
            SCOPED_TRACE(c.what);
            const std::vector<short>& before = c.before;
            const long n_words = static_cast<long>(before.size());
            const Outcome o = call(joined({before, onLine(joined({first, zeros(1.5)}), dbfs)}));
            EXPECT_TRUE(o.b_heard);
            EXPECT_GT(o.n_end, n_words + kGroupTo);
            EXPECT_GE(o.n_from, n_words - kRate / 2);
        }
    }
}

// Zeros inside the speech are filled from the line the caller speaks on, at its level, whatever
// zeros the call starts or ends with; never from the caller's own quiet speech on a digital line
// or behind a gateway's silence suppression, nor from a line the call had before the utterance.
TEST_F(UtteranceEndTest, ZerosAreFilledFromTheLineOnly)
{
    auto gap = [](std::vector<short> x) {
        std::fill(x.begin() + kRate * 12 / 10, x.begin() + kRate * 16 / 10, 0);
        return x;
    };
    const std::vector<short> all = speech(), words = firstGroup(all);
    // A faint hiss (-67 dBFS) in the pause after the words, far from them.
    std::vector<short> hissing = gap(gated(all, -58, 2));
    const std::vector<short> hiss = noisy(zeros(0.2), 15);
    std::copy(hiss.begin(), hiss.end(), hissing.begin() + 355 * 80);
    // A gateway that lets the line (-47 dBFS) through in snatches of 30 ms between its zeros in
    // the pauses: too short to be heard as a quiet, and mirrored over a gap they would buzz.
    std::vector<short> snatches;
    for (int k = 0; k < 6; ++k)
        snatches = joined({snatches, zeros(0.1), onLine(zeros(0.03), -47)});
    const struct {
        const char* what;
        std::vector<short> audio;
        double f_line_dbfs;  // the level of the line's quiet; below -100: none
    } kCases[] = {
        {"noise at -55 dBFS", gap(onLine(all, -55)), -55},
        {"noise at -47 dBFS", gap(onLine(all, -47)), -47},
        {"noise at -38 dBFS", gap(onLine(all, -38)), -38},
        {"noise at -47 dBFS, zeros at the start and end", joined({zeros(0.5), gap(onLine(all, -47)), zeros(1.3)}), -47},
        {"a digital line", gap(gated(all, -58, 2)), -200},
        {"silence suppression on a quiet line", gated(onLine(all, -65), -45, 5), -200},
        {"hiss before a digital line", joined({noisy(zeros(1.5), 100), gap(gated(all, -58, 2))}), -200},
        {"a digital line, faint hiss in a pause", hissing, -200},
        {"a digital line, the words twice with zeros between them", joined({words, zeros(0.9), words, zeros(1.5)}), -200},
        {"a digital line letting the line through in snatches of 30 ms",
         joined({gated(words, -58, 2), snatches, gated(words, -58, 2), snatches, zeros(1.5)}), -200},
        // A thud after the words ringing on, slowly enough for the floor to follow it down: no
        // quiet of the line, whichever line it dies into.
        {"a digital line, a thud dying away after the words",
         joined({gated(words, -58, 2), zeros(0.3), thud(0.25, 5.5), zeros(1.5)}), -200},
        {"noise at -55 dBFS, a thud dying away after the words",
         onLine(joined({gap(all), zeros(0.3), thud(0.8, 5.5), zeros(1.5)}), -55), -55},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<short>& x = c.audio;
        const Outcome o = call(x);
        const long n_from = o.quiet.n_from / 2, n_to = o.quiet.n_to / 2;
        if (c.f_line_dbfs < -100) {
            EXPECT_EQ(n_to, n_from);
            continue;
        }
        ASSERT_GE(n_to - n_from, 5 * 80);
        EXPECT_GE(n_from, o.n_from);
        double power = 0;
        for (long i = n_from; i < n_to; ++i)
            power += static_cast<double>(x[i]) * x[i];
        EXPECT_NEAR(10 * std::log10(power / (n_to - n_from) / (32768.0 * 32768.0)), c.f_line_dbfs, 3);
    }
}

// A line's tone after the last word, as the line plays once the caller hangs up, is no sound of
// the caller's, however its cadence makes it sound again and again: the utterance ends
// after the second of trailing silence, within two seconds of the last word (its tones going on
// for five), whether the tone comes right after the last word or after a pause, and nothing of
// the tone is recognised. A key press within that second is waited for as any sound there that
// is over within it; a knock after the end, no word, is not.
TEST_F(UtteranceEndTest, ALineToneAfterTheWordsDoesNotHoldTheEnd)
{
    const std::vector<short> all = speech(), words = firstGroup(all);
    const struct {
        const char* what;
        std::vector<short> tone;
    } kTones[] = {
        {"dial tone", tones({350, 440}, 5)},
        {"ringback, 1 s on and 2 s off", tones({440, 480}, 5, 1, 2)},
        {"ringback, 2 s on and 4 s off", tones({440, 480}, 5, 2, 4)},
        {"busy tone, 0.5 s on and off", tones({480, 620}, 5, 0.5, 0.5)},
    };
    for (const auto& c : kTones)
        for (double f_pause_s : {0.0, 0.3})
            for (double dbfs : {-200.0, -55.0, -47.0, -38.0}) {
                SCOPED_TRACE(std::string(c.what) + ", " + lineName(dbfs) + ", after " + std::to_string(f_pause_s) + " s");
                const long n_tone = static_cast<long>(words.size() + f_pause_s * kRate),
                           n_after = n_tone + static_cast<long>(c.tone.size());
                Outcome o = call(onLine(joined({words, zeros(f_pause_s), c.tone, zeros(1.5)}), dbfs));
                EXPECT_TRUE(o.holds(kWordsFrom, kWordsTo));
                EXPECT_GT(o.n_end, kWordsTo + kRate);
                EXPECT_LT(o.n_end, kWordsTo + 2 * kRate);
                EXPECT_FALSE(o.touches(n_tone, n_after));
            }
    // A key press within the second of trailing silence after the words, straight after them
    // (where they came half a second after others) or at its end, is over within it: a second
    // after it the utterance ends, as the caller may speak again after it.
    const std::vector<short> key = tones({941, 1477}, 0.08, 1, 0, -10);
    const struct {
        const char* what;
        std::vector<short> before;
    } kKeys[] = {
        {"a key press straight after a second group", joined({words, zeros(0.5), words})},
        {"a key press 0.86 s after the last word", joined({words, zeros(0.8)})},
    };
    for (const auto& c : kKeys)
        for (double dbfs : {-200.0, -55.0, -47.0, -38.0}) {
            SCOPED_TRACE(std::string(c.what) + ", " + lineName(dbfs));
            const long n_key_end = static_cast<long>(c.before.size() + key.size());
            Outcome o = call(onLine(joined({c.before, key, zeros(2)}), dbfs));
            EXPECT_GT(o.n_end, n_key_end + kRate);
        }
    // A knock after the end, 1.1 s after the last word, while the end is still held by a beep
    // within the trailing second: it is no word, and the utterance ends within a second of it,
    // no second after it waited for.
    const std::vector<short> knock = burst(0.06, 6000),
                             before = joined({words, zeros(0.5), tones({1000}, 0.3), zeros(0.24)});
    for (double dbfs : {-200.0, -55.0, -47.0, -38.0}) {
        SCOPED_TRACE("a knock after the end, " + lineName(dbfs));
        const long n_knock_end = static_cast<long>(before.size() + knock.size());
        Outcome o = call(onLine(joined({before, knock, zeros(2)}), dbfs));
        EXPECT_TRUE(o.holds(kWordsFrom, kWordsTo));
        EXPECT_LT(o.n_end, n_knock_end + kRate);
    }
}

// A sound of the line just before the first word, on a digital line or a noisy one: a knock, a
// click, a short beep, or a thud that rings on to the word's first sound. The recognition starts
// after its loud part, none of the lead before the words reaching back over it, and keeps the
// words whole.
TEST_F(UtteranceEndTest, ASoundOfTheLineJustBeforeTheFirstWordIsLeftOut)
{
    const std::vector<short> all = speech(), words = firstGroup(all);
    const struct {
        const char* what;
        std::vector<short> sound;
        double f_loud_s, f_gap_s, f_line_dbfs;  // its loud part; from its end to the words; the line
    } kCases[] = {
        {"a knock 0.1 s before, noise at -47 dBFS", burst(0.06, 6000), 0.02, 0.1, -47},
        {"a knock 0.15 s before, noise at -38 dBFS", burst(0.06, 6000), 0.02, 0.15, -38},
        {"a click 0.1 s before, noise at -55 dBFS", click(), 0.004, 0.1, -55},
        {"a short beep 0.1 s before, digital silence", tones({800}, 0.1), 0.1, 0.1, -200},
        {"a short beep 0.1 s before, noise at -47 dBFS", tones({800}, 0.1), 0.1, 0.1, -47},
        {"a thud ringing on to the words, digital silence", thud(0.1, 30), 0.1, 0, -200},
        {"a thud ringing on to the words, noise at -47 dBFS", thud(0.1, 30), 0.1, 0, -47},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<short> before = joined({zeros(1), c.sound, zeros(c.f_gap_s)});
        const long n_words = static_cast<long>(before.size()), n_loud_end = kRate + std::lround(c.f_loud_s * kRate);
        const Outcome o = call(onLine(joined({before, words, zeros(1.5)}), c.f_line_dbfs));
        EXPECT_TRUE(o.b_heard);
        EXPECT_GE(o.n_from, n_loud_end);
        EXPECT_TRUE(o.holds(n_words + kWordsFrom, n_words + kWordsTo));
    }
    // A faint beep the call starts with, 0.2 s of it at -40 dBFS 50 ms before the words on a line
    // of noise at -55 dBFS: the recognition starts after it, not at the call's start.
    const Outcome o = call(onLine(joined({tones({425}, 0.2, 1, 0, -40), zeros(0.05), words, zeros(1.5)}), -55));
    EXPECT_TRUE(o.b_heard);
    EXPECT_GE(o.n_from, kRate / 5);
    EXPECT_TRUE(o.holds(kRate / 4 + kWordsFrom, kRate / 4 + kWordsTo));
}

// A first consonant's hiss that the line comes on with straight after digital zeros, 6 dB over
// the line, 0.13 s before the word: the lead holds it, as it does after 0.8 s of the line's own
// hiss, for the line's level is known only after it. (Judged on the silent line's floor it stood
// 25 dB over it, a sound of the line a little too far from the word's vowel to be its consonant,
// and the recognition started after it: "칠" was heard as "일".) 0.3 s before the word it is the
// line coming on, and the recognition starts within it at the earliest.
TEST_F(UtteranceEndTest, AFirstConsonantTheLineComesOnWithIsTheWords)
{
    const std::vector<short> all = speech(), words(all.begin() + kSpeechFrom, all.end());
    const double kLineDbfs = -47;
    // The line's own noise, the same samples again: the sum stands 6 dB over it.
    const std::vector<short> hiss = noisy(zeros(0.06), 32768 * std::pow(10.0, kLineDbfs / 20));
    const struct {
        bool b_zeros;
        double f_gap_s;  // from the hiss's end to the word
        bool b_kept;
    } kCases[] = {{true, 0.13, true}, {false, 0.13, true}, {true, 0.3, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(std::lround(c.f_gap_s * 1000)) + " ms before the word, after " +
                     (c.b_zeros ? "zeros" : "the line's hiss"));
        const std::vector<short> before = c.b_zeros ? zeros(0.8) : onLine(zeros(0.8), kLineDbfs);
        const long n_hiss = static_cast<long>(before.size()),
                   n_words = n_hiss + static_cast<long>(hiss.size() + c.f_gap_s * kRate);
        std::vector<short> after = onLine(joined({zeros(0.06 + c.f_gap_s), words, zeros(1.5)}), kLineDbfs);
        for (size_t i = 0; i < hiss.size(); ++i)
            after[i] = static_cast<short>(after[i] + hiss[i]);
        const Outcome o = call(joined({before, after}));
        EXPECT_TRUE(o.b_heard);
        if (c.b_kept)
            EXPECT_LE(o.n_from, n_hiss);
        else
            EXPECT_GE(o.n_from, n_hiss + static_cast<long>(hiss.size()) / 2);
        EXPECT_TRUE(o.holds(n_words, n_words + kWordsTo - kWordsFrom));
    }
}

// The end point's thresholds at fixed levels and times, a case on either side of each: with the
// threshold moved to half or double its value, one of them fails.
class UtteranceEndThresholds : public UtteranceEndTest {};

namespace {

// A line of white noise whose every sample is +-level, so that every frame of it stands at the
// same level: the line's quantile is that level, and what stands over it, how far.
std::vector<short> evenLine(size_t n_samples, double level, unsigned seed = 3)
{
    std::vector<short> x(n_samples);
    for (short& v : x) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<short>(std::lround((seed >> 16 & 1) ? level : -level));
    }
    return x;
}

// A call whose first word starts at n_words, heard: with b_onset, the lead of a noisy line
// counts from a soft onset at n_onset; without, the lead is a faint line's, counted from the word.
void expectLeadFrom(const Outcome& o, long n_onset, long n_words, bool b_onset)
{
    EXPECT_TRUE(o.b_heard);
    if (b_onset)
        EXPECT_LE(o.n_from, n_onset - kRate * 3 / 10);
    else
        EXPECT_GE(o.n_from, n_words - kRate / 4);
}

}  // namespace

// A vowel of the fixture alone on the line, 60 or 80 ms of it, is too short for a word, and the
// call holds no speech; 0.12 or 0.25 s of it is a word.
TEST_F(UtteranceEndThresholds, AWordLastsATenthOfASecond)
{
    const std::vector<short> all = speech(), vowel(all.begin() + kSpeechFrom + 80, all.end());
    for (double dbfs : {-200.0, -55.0})
        for (double seconds : {0.06, 0.08, 0.12, 0.25}) {
            SCOPED_TRACE(std::to_string(std::lround(seconds * 1000)) + " ms, " + lineName(dbfs));
            const std::vector<short> part(vowel.begin(), vowel.begin() + std::lround(seconds * kRate));
            EXPECT_EQ(call(onLine(joined({zeros(1), part, zeros(2)}), dbfs)).b_heard, seconds > 0.1);
        }
}

// Before the first word, on a line at -50 dBFS each of whose frames stands at the same level: 40
// ms of it 1.5 dB louder is a soft first consonant, and the lead of a noisy line counts from it;
// 50 ms of it 1 dB louder is the line's own swell, and the lead is a faint line's, counted from
// the word.
TEST_F(UtteranceEndThresholds, ASoftOnsetStandsOverTheLineOnTheWhole)
{
    const std::vector<short> all = speech(), words(all.begin() + kSpeechFrom, all.end());
    const double kLevel = 32768 * std::pow(10.0, -50 / 20.0);
    const long n_onset = 3 * kRate / 2;
    const struct {
        int n_frames;
        double f_over_db;
        bool b_onset;
    } kCases[] = {{4, 1.5, true}, {5, 1, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.n_frames * 10) + " ms " + std::to_string(c.f_over_db) + " dB over the line");
        const long n_words = n_onset + c.n_frames * 80;
        std::vector<short> x = joined({zeros(1.5), zeros(c.n_frames * 0.01), words});
        const std::vector<short> line = evenLine(x.size(), kLevel);
        for (size_t i = 0; i < x.size(); ++i) {
            const bool b_soft = static_cast<long>(i) >= n_onset && static_cast<long>(i) < n_words;
            x[i] = static_cast<short>(std::lround(x[i] + line[i] * (b_soft ? std::pow(10.0, c.f_over_db / 20) : 1)));
        }
        expectLeadFrom(call(x), n_onset, n_words, c.b_onset);
    }
}

// Before the first word, on a line of white noise at -50 dBFS that lies low (its band over
// 2.5 kHz 17 dB under it), hiss at -64.5 dBFS, nearly all of it over 2.5 kHz: it stands 3-5 dB
// over the line's band there and moves no frame's level by a tenth of a dB. 80 ms of it is a
// fricative's or an affricate's, and the lead of a noisy line counts from it; 40 ms of it is not,
// and the lead is a faint line's, counted from the word. (Over 1.25 kHz, where the line's own
// noise stands, it stands out of no band.)
TEST_F(UtteranceEndThresholds, AFricativeHidesInTheLineButForItsHiss)
{
    const std::vector<short> all = speech(), words(all.begin() + kSpeechFrom, all.end());
    // Even white noise of root mean square level through [1 2 1] / 4, which keeps 3/8 of its power,
    // most of it low; with every other sample's sign turned over, most of it high.
    auto shaped = [](size_t n_samples, double dbfs, unsigned seed, bool b_high) {
        const std::vector<short> x = evenLine(n_samples, 32768 * std::pow(10.0, dbfs / 20) / std::sqrt(0.375), seed);
        std::vector<short> y(x.size());
        for (size_t i = 1; i + 1 < x.size(); ++i)
            y[i] = static_cast<short>(std::lround((x[i - 1] + 2.0 * x[i] + x[i + 1]) / 4 * (b_high && i % 2 ? -1 : 1)));
        return y;
    };
    const long n_hiss = 3 * kRate / 2;
    const struct {
        int n_frames;
        bool b_onset;
    } kCases[] = {{8, true}, {4, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.n_frames * 10) + " ms of hiss");
        const long n_words = n_hiss + c.n_frames * 80;
        std::vector<short> x = joined({zeros(1.5), zeros(c.n_frames * 0.01), words});
        const std::vector<short> line = shaped(x.size(), -50, 3, false), hiss = shaped(c.n_frames * 80, -64.5, 5, true);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<short>(x[i] + line[i] + (static_cast<long>(i) >= n_hiss && static_cast<long>(i) < n_words ? hiss[i - n_hiss] : 0));
        expectLeadFrom(call(x), n_hiss, n_words, c.b_onset);
    }
}

// A blip of 20 ms of a vowel (two voiced frames), alone on the line: no word as it goes, so no
// trailing silence ends the call after it, and no speech.
TEST_F(UtteranceEndThresholds, AWordShowsItselfByThreeVoicedFrames)
{
    for (double dbfs : {-200.0, -55.0}) {
        SCOPED_TRACE(lineName(dbfs));
        const Outcome o = call(onLine(joined({zeros(1), tones({280, 420, 560}, 0.02, 1, 0, -25), zeros(3)}), dbfs));
        EXPECT_EQ(o.n_end, -1);
        EXPECT_FALSE(o.b_heard);
    }
}

// A vowel straight into music on hold (a chord held 3 s, 12 dB under it, as voiced as a vowel):
// 0.25 s of it is the caller's word, the music holding nothing, and the call ends a second or so
// after it; 0.1 s of it is the music's own start, no word, and the call goes on.
TEST_F(UtteranceEndThresholds, AWordBeforeMusicIsASyllableLong)
{
    for (double seconds : {0.1, 0.25}) {
        SCOPED_TRACE(std::to_string(std::lround(seconds * 1000)) + " ms");
        const Outcome o = call(joined({zeros(1), tones({280, 420, 560}, seconds, 1, 0, -20), tones({262, 393, 524}, 3, 1, 0, -32), zeros(2)}));
        if (seconds > 0.2) {
            EXPECT_GT(o.n_end, kRate + std::lround(seconds * kRate));
            EXPECT_LT(o.n_end, 2 * kRate + std::lround(seconds * kRate) + kRate / 2);
        } else {
            EXPECT_EQ(o.n_end, -1);
        }
    }
}

// A knock 0.4 s after the words, 7 dB under the caller's loudest vowel, holds the end as a key
// press does (the caller may speak again after it): the utterance ends a second after it. One 14
// dB under him, as faint as a breath, holds nothing: it ends a second after the words.
TEST_F(UtteranceEndThresholds, ASoundAsLoudAsTheCallerHoldsTheEnd)
{
    const std::vector<short> words = joined({zeros(1), firstGroup(speech())}), knock = burst(0.06, 6000);
    auto loudest = [](const std::vector<short>& x, bool b_voice) {
        LineFrames frames(80, static_cast<int>(x.size() / 80 + 1));
        for (size_t i = 0; i + 80 <= x.size(); i += 80)
            frames.add(&x[i]);
        float f_db = -1000;
        for (int n = 0; n < frames.size(); ++n)
            f_db = std::max(f_db, frames[n].f_db);
        return b_voice ? loudestVoice(frames).f_db : f_db;
    };
    const double f_voice_db = loudest(words, true), f_knock_db = loudest(joined({zeros(0.5), knock}), false);
    const long n_knock = static_cast<long>(words.size()) + 4 * kRate / 10;
    for (double under : {7.0, 14.0}) {
        SCOPED_TRACE(std::to_string(std::lround(under)) + " dB under the caller");
        const Outcome o = call(joined({words, zeros(0.4), scaled(knock, std::pow(10.0, (f_voice_db - under - f_knock_db) / 20)), zeros(2)}));
        if (under < 10)
            EXPECT_GT(o.n_end, n_knock + kRate * 9 / 10);
        else
            EXPECT_LT(o.n_end, n_knock + kRate * 7 / 10);
    }
}

// A short faint voice before the caller (a prompt's echo, a word from the room) on a line of
// noise at -62 dBFS: its trailing second ends nothing, the call listens a second longer for the
// caller, and once the caller has spoken, a voice that ended well before them and stands far
// under them is left out of what is recognised (a far word 35 dB under them may end nearer them
// than an echo 25 dB under). A caller's quieter first word just before the rest or 0.7 s before
// it, a first word as faint as that far word just before the rest, a voice only 12 dB under a
// quiet caller, quieter first words longer than an echo, and a quiet caller's one short word
// alone (-15 dB: about -40 dBFS on the line) are the caller's.
TEST_F(UtteranceEndTest, AFaintVoiceBeforeTheCallerNeitherEndsTheCallNorIsRecognised)
{
    const std::vector<short> all = speech(), words = firstGroup(all);
    // The fixture's first 0.68 s of speech, peaking at -18 dBFS (the rest, 43 dB over the line's
    // own -61 dBFS), and its first 1.43 s.
    const std::vector<short> voice(all.begin() + kSpeechFrom, all.begin() + 98 * 80),
        longer(all.begin() + kSpeechFrom, all.begin() + 173 * 80);
    // A faint click (4 ms, peaking at 1200) or a knock on the handset just before the voice, as a
    // line connecting or a hand on the phone gives, the call without the voice holding it too.
    const std::vector<short> clicked = joined({scaled(click(), 0.1), zeros(0.1)}),
                             knocked_near = joined({burst(0.06, 600), zeros(0.05)}), nothing;
    const struct {
        const char* what;
        const std::vector<short>* before;
        double lead_s, before_db, gap_s, caller_db;  // before it; its gain; from its end to the words
        bool b_aside;  // left out, the utterance ending where it does without it
        const std::vector<short>* p_sound = nullptr;  // a sound of the line just before it
    } kCases[] = {
        {"an echo 25 dB under at the call's start, 1.2 s before", &voice, 0.05, -25, 1.2, 0, true},
        {"a far word 35 dB under after 2.5 s of line, 1 s before", &voice, 2.5, -35, 1.0, 0, true},
        {"an echo 25 dB under, 0.8 s before", &voice, 0.5, -25, 0.8, 0, true},
        {"a far word 35 dB under, 0.7 s before", &voice, 0.5, -35, 0.7, 0, true},
        {"a quieter first word 25 dB under, 0.4 s before the rest", &voice, 0.5, -25, 0.4, 0, false},
        {"a quieter first word 25 dB under, 0.7 s before the rest", &voice, 0.5, -25, 0.7, 0, false},
        {"a faint first word 35 dB under, 0.4 s before the rest", &voice, 0.5, -35, 0.4, 0, false},
        {"a voice 12 dB under a quiet caller, 1.2 s before", &voice, 0.5, -27, 1.2, -15, false},
        {"quieter first words of 1.4 s 25 dB under, 1.2 s before", &longer, 0.5, -25, 1.2, 0, false},
        {"an echo 28 dB under, 0.1 s after a click, 1.2 s before", &voice, 0.5, -28, 1.2, 0, true, &clicked},
        {"an echo 28 dB under, 0.05 s after a knock, 1.2 s before", &voice, 0.5, -28, 1.2, 0, true, &knocked_near},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<short>& sound = c.p_sound ? *c.p_sound : nothing;
        const std::vector<short> faint = scaled(*c.before, std::pow(10.0, c.before_db / 20)),
                                 caller = scaled(words, std::pow(10.0, c.caller_db / 20));
        const long n_voice = std::lround(c.lead_s * kRate) + static_cast<long>(sound.size()),
                   n_voice_end = n_voice + static_cast<long>(faint.size()), n_caller = n_voice_end + std::lround(c.gap_s * kRate);
        const Outcome o = call(onLine(joined({zeros(c.lead_s), sound, faint, zeros(c.gap_s), caller, zeros(1.5)}), -62));
        const Outcome twin = call(onLine(joined({zeros(c.lead_s), sound, zeros(faint.size() / double(kRate)), zeros(c.gap_s), caller, zeros(1.5)}), -62));
        EXPECT_TRUE(o.b_heard);
        if (c.b_aside) {
            EXPECT_NEAR(o.n_end, twin.n_end, 640);
            EXPECT_TRUE(o.holds(n_caller + kWordsFrom, n_caller + kWordsTo));
            EXPECT_FALSE(o.touches(n_voice, n_voice_end));
            EXPECT_GE(o.n_from, n_voice_end);
        } else if (c.before == &longer) {
            // The caller's: the utterance ends a second after them, before the rest.
            EXPECT_NEAR(o.n_end, n_voice_end + kRate, kRate / 4);
            EXPECT_TRUE(o.holds(n_voice + kWordsFrom, n_voice_end - kRate / 10));
        } else {
            EXPECT_NEAR(o.n_end, twin.n_end, 640);
            EXPECT_TRUE(o.holds(n_voice + kWordsFrom, n_caller + kWordsTo));
        }
    }
    // A quiet caller's one short word alone on the line is heard and ends the utterance a second
    // after it; an echo alone, two seconds after it: the call listens a second longer for the caller.
    for (double db : {-15.0, -25.0}) {
        SCOPED_TRACE(std::to_string(std::lround(db)) + " dB alone");
        const std::vector<short> alone = scaled(voice, std::pow(10.0, db / 20));
        const long n_alone_end = kRate / 2 + static_cast<long>(alone.size());
        const Outcome o = call(onLine(joined({zeros(0.5), alone, zeros(3)}), -62));
        EXPECT_TRUE(o.b_heard);
        EXPECT_NEAR(o.n_end, n_alone_end + (db < -20 ? 2 : 1) * kRate, kRate / 4);
        EXPECT_TRUE(o.holds(kRate / 2 + kWordsFrom, n_alone_end - kRate / 10));
    }
    // A knock on the handset a quarter of a second before the echo, louder over the line than an
    // echo stands, is a sound of its own and no part of the voice, which stays short and faint:
    // the call still listens a second longer.
    const std::vector<short> knocked = joined({zeros(0.5), burst(0.06, 600), zeros(0.25), scaled(voice, std::pow(10.0, -25 / 20.0))});
    EXPECT_NEAR(call(onLine(joined({knocked, zeros(3)}), -62)).n_end, static_cast<long>(knocked.size()) + 2 * kRate, kRate / 4);
}

// A voice heard through a room rings on after its last sound: before the caller, standing further
// over the line than a faint voice may, it is still left out (an echo after a pause of hiss, over
// the floor the hiss left), where the same voice heard straight, as a caller's first word is, is
// the caller's; and one that rings on but stands as far over a quiet line as a caller's word does
// is the caller's too.
TEST_F(UtteranceEndTest, AVoiceRingingOnBeforeTheCallerMayStandFurtherOverTheLine)
{
    const std::vector<short> all = speech(), words = firstGroup(all);
    const std::vector<short> voice(all.begin() + kSpeechFrom, all.begin() + 98 * 80);
    const struct {
        const char* what;
        double rt60_s, before_db, line_dbfs, caller_db;  // its room's (0: heard straight); its gain; the line's level
        bool b_aside;  // left out, the utterance ending where it does without it
    } kCases[] = {
        {"an echo ringing on 0.35 s, 25 dB over the line", 0.35, -21, -62, 0, true},
        {"the same voice straight, 25 dB over the line", 0, -19, -62, 0, false},
        {"the same voice in a small room ringing on 0.15 s, 27 dB over the line", 0.15, -20, -62, 0, false},
        {"a voice ringing on 0.9 s, 34 dB over a quiet line, 20 dB under the caller", 0.9, -20, -80, 4, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<short> faint = scaled(c.rt60_s > 0 ? roomed(voice, c.rt60_s) : voice, std::pow(10.0, c.before_db / 20));
        const long n_voice = kRate / 2, n_voice_end = n_voice + static_cast<long>(faint.size()),
                   n_caller = n_voice_end + kRate * 6 / 5;
        const std::vector<short> caller = scaled(words, std::pow(10.0, c.caller_db / 20));
        const Outcome o = call(onLine(joined({zeros(0.5), faint, zeros(1.2), caller, zeros(1.5)}), c.line_dbfs));
        EXPECT_TRUE(o.b_heard);
        if (c.b_aside) {
            const Outcome twin = call(onLine(joined({zeros(0.5), zeros(faint.size() / double(kRate)), zeros(1.2), caller, zeros(1.5)}), c.line_dbfs));
            EXPECT_NEAR(o.n_end, twin.n_end, 640);
            EXPECT_TRUE(o.holds(n_caller + kWordsFrom, n_caller + kWordsTo));
            EXPECT_FALSE(o.touches(n_voice, n_voice + 60 * 80));
        } else {
            // The caller's: its trailing second ends the utterance before the rest.
            EXPECT_GT(o.n_end, 0);
            EXPECT_LT(o.n_end, n_caller + kWordsFrom);
            EXPECT_TRUE(o.holds(n_voice + kWordsFrom, n_voice + 60 * 80));
        }
    }
}

// An echo 0.8 s into the line after a pause of quieter hiss stands over the line it came on, not
// over the hiss 8 dB under it that the floor falls back to once the echo breaks the line's pause,
// over which it would stand as far as a caller does: it neither ends the call nor is recognised,
// and the caller 1.2 s after it is heard.
TEST_F(UtteranceEndTest, AnEchoAfterAPauseOfQuieterHissStandsOverTheLineAfterIt)
{
    const std::vector<short> all = speech(), words = firstGroup(all);
    const std::vector<short> echo = scaled(std::vector<short>(all.begin() + kSpeechFrom, all.begin() + 98 * 80), std::pow(10.0, -22 / 20.0));
    const std::vector<short> hiss = onLine(zeros(1), -63);
    const long n_echo = static_cast<long>(hiss.size()) + kRate * 4 / 5, n_echo_end = n_echo + static_cast<long>(echo.size()),
               n_caller = n_echo_end + kRate * 6 / 5;
    const Outcome o = call(joined({hiss, onLine(joined({zeros(0.8), echo, zeros(1.2), words, zeros(1.5)}), -55)}));
    const Outcome twin =
        call(joined({hiss, onLine(joined({zeros(0.8), zeros(echo.size() / double(kRate)), zeros(1.2), words, zeros(1.5)}), -55)}));
    EXPECT_TRUE(o.b_heard);
    EXPECT_NEAR(o.n_end, twin.n_end, 640);
    EXPECT_TRUE(o.holds(n_caller + kWordsFrom, n_caller + kWordsTo));
    EXPECT_FALSE(o.touches(n_echo, n_echo_end));
}
