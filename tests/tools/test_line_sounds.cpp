// The makers of the line's sounds against measurements made here in double precision: the train
// and test grids of every setting share no value, a breath swells as drawn and is never voiced
// (laughter is), each sound comes at the level its settings name (those made of speech too, from a
// speaker made here), a room's response decays as its reverberation time says, and the network's
// zeros fall where and as long as drawn, struck notes die away as their ring says.
#include "line_gaps.h"
#include "line_sounds.h"
#include "sound_kinds.h"
#include "sound_plan.h"
#include "varied_music.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

namespace {

const LineSound kAll[] = {LineSound::breath, LineSound::cough, LineSound::thud,   LineSound::knock,
                          LineSound::laugh,  LineSound::click, LineSound::key,    LineSound::tone,
                          LineSound::music,  LineSound::hum,   LineSound::car,    LineSound::room,
                          LineSound::filler, LineSound::voice, LineSound::tv,     LineSound::talker};

// A speaker of vowels: 0.4 s of a 120 Hz pulse train through one resonance at 16 kHz, a word gap
// of 0.1 s of silence after each word of the text, the rate and pitch of the ask ignored.
Spoken vowels(const SpeechAsk& ask)
{
    Spoken s;
    s.rate = 16000;
    int words = 1 + static_cast<int>(std::count(ask.text.begin(), ask.text.end(), ' '));
    double y1 = 0, y2 = 0;
    for (int w = 0; w < words; ++w) {
        for (int i = 0; i < 6400; ++i) {
            double pulse = i % 133 == 0 ? 8000.0 : 0.0;
            double y = pulse + 1.8 * std::cos(2 * M_PI * 700 / 16000) * 0.95 * y1 - 0.9025 * y2;
            y2 = y1;
            y1 = y;
            s.pcm.push_back(static_cast<short>(std::max(-32000.0, std::min(32000.0, y))));
        }
        s.pcm.insert(s.pcm.end(), 1600, 0);
    }
    return s;
}

// The numbers of the settings text "a=1,b=2,word=um" as a map.
std::map<std::string, double> namedValues(const std::string& text)
{
    std::map<std::string, double> values;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        std::string value = item.substr(item.find('=') + 1);
        char* end = nullptr;
        double number = std::strtod(value.c_str(), &end);
        if (end == value.c_str() + value.size())
            values[item.substr(0, item.find('='))] = number;
    }
    return values;
}

// Root mean square of frames of `frame` samples.
std::vector<double> frameRms(const Audio& x, long frame)
{
    std::vector<double> rms;
    for (long start = 0; start + frame <= static_cast<long>(x.size()); start += frame) {
        double sum = 0;
        for (long i = start; i < start + frame; ++i)
            sum += double(x[i]) * x[i];
        rms.push_back(std::sqrt(sum / frame));
    }
    return rms;
}

// The highest normalised autocorrelation of [from, from + length) at the lags of a voice's
// pitch, 80-400 Hz: near 1 for a voiced sound, low for noise.
double voicing(const Audio& x, long from, long length)
{
    double best = 0;
    for (long lag = 20; lag <= 100; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (long i = from; i < from + length; ++i) {
            xy += double(x[i]) * x[i + lag];
            xx += double(x[i]) * x[i];
            yy += double(x[i + lag]) * x[i + lag];
        }
        if (xx > 0 && yy > 0)
            best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

TEST(LineSounds, TrainAndTestGridsShareNoValueAndTestingLiesWithinTraining)
{
    std::vector<Setting> settings = {holeLengthSetting(), concealmentFadeSetting()};
    for (LineSound kind : kAll)
        for (bool varied : {false, true})
            for (const Setting& s : settingsOf(kind, varied))
                settings.push_back(s);
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        std::vector<double> train = gridValues(s.trainLo, s.trainHi, s.step, false),
                            test = gridValues(s.testLo, s.testHi, s.step, true);
        EXPECT_GE(train.size(), 2u);
        EXPECT_GE(test.size(), 2u);
        for (double t : test) {
            EXPECT_GE(t, s.testLo);
            EXPECT_LE(t, s.testHi);
            EXPECT_GT(t, s.trainLo) << "a test value beyond what training hears";
            EXPECT_LT(t, s.trainHi);
            for (double v : train)
                EXPECT_GT(std::fabs(t - v), s.step / 4) << t << " is a training value too";
        }
    }
    // A drawn value is one of its grid's, and every one of them is drawn in time.
    const double lo = -55, hi = -40;
    for (bool test : {false, true}) {
        std::vector<double> values = gridValues(lo, hi, 1, test);
        std::set<double> drawn;
        Draw draw(11);
        for (int i = 0; i < 400; ++i)
            drawn.insert(drawOnGrid(lo, hi, 1, test, draw));
        EXPECT_EQ(drawn, std::set<double>(values.begin(), values.end())) << test;
    }
}

// A breath's 10 ms envelope peaks where its rise says and falls away at both ends; its noise has
// no pitch, where laughter's vowels have.
TEST(LineSounds, BreathSwellsAsDrawnAndIsNeverVoiced)
{
    const struct {
        double seconds, rise;
    } cases[] = {{0.2, 0.02}, {0.4, 0.08}, {0.4, 0.25}, {0.6, 0.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s rising over " + std::to_string(c.rise));
        Draw draw(3);
        Audio breath = breathSound(c.seconds, c.rise, draw);
        ASSERT_NEAR(breath.size(), c.seconds * 8000, 1);
        std::vector<double> rms = frameRms(breath, 80);
        size_t loudest = std::max_element(rms.begin(), rms.end()) - rms.begin();
        // The rise whose swell (half a cosine up, half a cosine down) fits the envelope best, at
        // the best scale: the noise's own ups and downs blur any one frame's.
        double fitted = 0, least = INFINITY;
        for (double rise = 0.005; rise < c.seconds; rise += 0.005) {
            std::vector<double> shape;
            for (size_t f = 0; f < rms.size(); ++f) {
                double sum = 0;
                for (long i = f * 80; i < static_cast<long>(f * 80 + 80); ++i) {
                    double t = i / 8000.0;
                    double s = t < rise ? 0.5 - 0.5 * std::cos(M_PI * t / rise)
                                        : 0.5 + 0.5 * std::cos(M_PI * (t - rise) / (c.seconds - rise));
                    sum += s * s;
                }
                shape.push_back(std::sqrt(sum / 80));
            }
            double ms = 0, ss = 0, error = 0;
            for (size_t f = 0; f < rms.size(); ++f)
                ms += rms[f] * shape[f], ss += shape[f] * shape[f];
            for (size_t f = 0; f < rms.size(); ++f)
                error += std::pow(rms[f] - ms / ss * shape[f], 2);
            if (error < least)
                least = error, fitted = rise;
        }
        EXPECT_NEAR(fitted, c.rise, 0.015);
        EXPECT_LT(rms.front(), 0.5 * rms[loudest]);
        EXPECT_LT(rms.back(), 0.2 * rms[loudest]);
        long middle = std::max(0L, static_cast<long>(loudest * 80) - 160);
        EXPECT_LT(voicing(breath, middle, std::min(320L, static_cast<long>(breath.size()) - middle - 100)), 0.4);
    }
    Draw draw(3);
    Audio laugh = laughSound(3, 220, 4.5, draw);
    std::vector<double> rms = frameRms(laugh, 80);
    size_t loudest = std::max_element(rms.begin(), rms.end()) - rms.begin();
    EXPECT_GT(voicing(laugh, loudest * 80 - 160, 320), 0.7) << "the measure tells a voice";
}

// Laughter at the slowest and fastest rates of either grid, in every number of syllables the
// maker draws, is made inside its own audio (the first syllable's jitter once reached before it).
TEST(LineSounds, LaughterAtEveryRateLiesInsideItsAudio)
{
    for (double rate : {3.0, 3.5, 5.5, 6.5})
        for (int syllables = 2; syllables <= 5; ++syllables)
            for (unsigned long seed = 1; seed <= 40; ++seed) {
                Draw draw(seed);
                Audio laugh = laughSound(syllables, 400, rate, draw);
                ASSERT_GE(laugh.size(), static_cast<size_t>(syllables / rate * 8000)) << rate << " Hz";
                for (float v : laugh)
                    ASSERT_TRUE(std::isfinite(v)) << rate << " Hz, " << syllables << " syllables, seed " << seed;
            }
}

// Each kind's loudest 20 ms lie as far under the speech as its under_db says, a voice's 10 ms
// frames within 30 dB of its loudest as far as its rms_db says, or its peak at its peak_dbfs, on
// either grid and made either way; the settings named are on the grid asked for.
TEST(LineSounds, EachSoundComesAtTheLevelItsSettingsName)
{
    const double speech = 3000;
    const Speaker speaker = vowels;
    for (LineSound kind : kAll) {
        for (int way = 0; way < 4; ++way) {
            bool test = way % 2 == 1, varied = way >= 2;
            SCOPED_TRACE(std::string(lineSoundName(kind)) + (test ? " test" : " train") + (varied ? " varied" : ""));
            Draw draw(21);
            SoundContext context;
            context.speechRms = speech;
            context.samples = 16000;
            context.firstWord = 12000;
            context.speak = &speaker;
            context.varied = varied;
            DrawnSound made = drawLineSound(kind, test, context, draw);
            const Audio& sound = made.audio;
            ASSERT_FALSE(sound.empty());
            std::map<std::string, double> drawn = namedValues(made.settings);
            for (const Setting& s : settingsOf(kind, varied)) {
                ASSERT_EQ(drawn.count(s.name), 1u) << made.settings;
                std::vector<double> grid = test ? gridValues(s.testLo, s.testHi, s.step, true)
                                                : gridValues(s.trainLo, s.trainHi, s.step, false);
                double v = drawn[s.name];
                bool onGrid = std::any_of(grid.begin(), grid.end(), [v](double g) { return std::fabs(g - v) < 1e-9; });
                // A breath's rise is cut to four fifths of its length.
                EXPECT_TRUE(onGrid || (kind == LineSound::breath && std::string(s.name) == "rise_s")) << s.name << "=" << v;
            }
            // Sounds under the whole call are as long as it; a voice or a talker before the caller
            // ends or starts as far ahead of the words as drawn.
            if (kind == LineSound::hum || kind == LineSound::tv || kind == LineSound::talker)
                EXPECT_EQ(sound.size(), 16000u);
            if (drawn.count("ahead_s"))
                EXPECT_DOUBLE_EQ(made.ahead, drawn["ahead_s"]);
            if (kind == LineSound::tv || kind == LineSound::talker) {
                long start = 0;
                while (start < 16000 && sound[start] == 0)
                    ++start;
                EXPECT_NEAR(start, 12000 - drawn["ahead_s"] * 8000, 1);
            }
            double peak = 0, loudest = 0;
            for (float v : sound)
                peak = std::max(peak, std::fabs(double(v)));
            for (long i = 0; i + 160 <= static_cast<long>(sound.size()); i += 8) {
                double sum = 0;
                for (long j = i; j < i + 160; ++j)
                    sum += double(sound[j]) * sound[j];
                loudest = std::max(loudest, std::sqrt(sum / 160));
            }
            if (drawn.count("under_db"))
                EXPECT_NEAR(20 * std::log10(speech / loudest), drawn["under_db"], 0.3);
            if (drawn.count("rms_db")) {
                std::vector<double> frames = frameRms(sound, 80);
                double top = *std::max_element(frames.begin(), frames.end()), power = 0;
                int voiced = 0;
                for (double f : frames)
                    if (f > 0 && f >= top * std::pow(10.0, -30 / 20.0))
                        power += f * f, ++voiced;
                EXPECT_NEAR(20 * std::log10(speech / std::sqrt(power / voiced)), drawn["rms_db"], 0.3);
            }
            if (drawn.count("peak_dbfs"))
                EXPECT_NEAR(20 * std::log10(peak / 32768), drawn["peak_dbfs"], 0.1);
        }
    }
}

// Schroeder's backward integral of the response's energy falls 60 dB (fitted from -5 to -25 dB)
// over the reverberation time, and the direct path stands drr_db above the rest.
TEST(LineSounds, RoomResponseDecaysOverItsReverberationTime)
{
    const struct {
        double rt60, drr;
    } cases[] = {{0.25, 1}, {0.55, 5}, {0.75, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rt60);
        Draw draw(5);
        Audio h = roomResponse(c.rt60, c.drr, draw);
        std::vector<double> tail(h.size() + 1, 0.0);
        for (long i = static_cast<long>(h.size()) - 1; i >= 1; --i)
            tail[i] = tail[i + 1] + double(h[i]) * h[i];
        EXPECT_NEAR(10 * std::log10(double(h[0]) * h[0] / tail[1]), c.drr, 1e-6);
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int n = 0;
        for (size_t i = 1; i < h.size(); ++i) {
            double db = 10 * std::log10(tail[i] / tail[1]);
            if (db > -5 || db < -25)
                continue;
            double t = i / 8000.0;
            sx += t, sy += db, sxx += t * t, sxy += t * db, ++n;
        }
        double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        EXPECT_NEAR(-60 / slope, c.rt60, 0.1 * c.rt60);
    }
    // A room made the other way keeps the ratio; a damped one's high frequencies (the response's
    // second difference) die away sooner than its low ones (its sums over 1 ms), a bare one's not.
    auto decay = [](const std::vector<double>& x) {  // seconds to fall 20 dB, by the backward integral
        double total = 0, tail = 0;
        for (double v : x)
            total += v * v;
        for (long i = static_cast<long>(x.size()) - 1; i > 0; --i)
            if ((tail += x[i] * x[i]) >= total * 0.01)
                return i / 8000.0;
        return 0.0;
    };
    for (double damping : {0.3, 1.0}) {
        Draw draw(5);
        Audio h = shapedRoomResponse(0.8, 4, 6, damping, draw);
        double rest = 0;
        for (size_t i = 1; i < h.size(); ++i)
            rest += double(h[i]) * h[i];
        EXPECT_NEAR(10 * std::log10(double(h[0]) * h[0] / rest), 4, 1e-6);
        std::vector<double> low, high;
        for (size_t i = 9; i < h.size(); ++i) {
            high.push_back(h[i] - 2 * h[i - 1] + h[i - 2]);
            low.push_back(0);
            for (size_t k = i - 8; k <= i; ++k)
                low.back() += h[k];
        }
        double ratio = decay(high) / decay(low);
        EXPECT_NEAR(ratio, damping, 0.25) << "damping " << damping;
    }
    // Heard in the room, an impulse is the response, cut to the audio's length.
    Draw draw(5);
    Audio h = roomResponse(0.3, 4, draw), click(1000, 0.0f);
    click[10] = 2;
    reverberate(&click, h);
    for (long i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ(click[i], i < 10 ? 0.0f : 2 * h[i - 10]) << i;
}

// Struck notes ringing 0.2 s, a beat apart or more at 50 beats a minute, leave the line near silent
// between them (20 ms frames 30 dB under the loudest); ringing 2.5 s at 120 beats a minute, they
// never do, whatever instrument, pattern and damping is drawn, and hold music never does either.
// Music filling a call without speech is the call's length, at the dbfs drawn on either grid.
TEST(LineSounds, StruckNotesDieAwayAsTheirRingSays)
{
    auto quietShare = [](const Audio& a) {
        std::vector<double> frames = frameRms(a, 160);
        double top = *std::max_element(frames.begin(), frames.end());
        long quiet = std::count_if(frames.begin(), frames.end(), [top](double f) { return f < top * 0.0316; });
        return quiet / double(frames.size());
    };
    const struct {
        double tempo, ring, lowest, highest;
    } cases[] = {{50, 0.2, 0.15, 1}, {120, 2.5, 0, 0.03}};
    for (const auto& c : cases)
        for (unsigned long seed = 1; seed <= 8; ++seed) {
            Draw draw(seed);
            std::string named;
            Audio a = variedMusic(MusicWay::struck, {c.tempo, 60, c.ring, 0}, 48000, draw, &named);
            SCOPED_TRACE(named + " ring " + std::to_string(c.ring));
            ASSERT_EQ(a.size(), 48000u);
            double share = quietShare(a);
            EXPECT_GE(share, c.lowest);
            EXPECT_LE(share, c.highest);
        }
    Draw draw(1);
    EXPECT_LE(quietShare(music(48000, draw)), 0.03);
    for (bool test : {false, true}) {
        SoundContext context;
        context.varied = true;
        context.fill = 12345;
        DrawnSound made = drawLineSound(LineSound::music, test, context, draw);
        ASSERT_EQ(made.audio.size(), 12345u);
        double power = 0;
        for (float v : made.audio)
            power += double(v) * v;
        EXPECT_NEAR(10 * std::log10(power / 12345 / (32768.0 * 32768.0)), namedValues(made.settings)["dbfs"], 0.01);
        EXPECT_EQ(namedValues(made.settings).count("way"), 1u) << made.settings;
    }
}

// Holes lie inside the stretch, one in each equal part, of the lengths asked; the gate zeroes
// the frames under its threshold except for its hangover after a loud one, and nothing else.
TEST(LineSounds, NetworkZerosFallWhereAndAsLongAsDrawn)
{
    Draw draw(8);
    std::vector<long> lengths = {160, 480, 320};
    std::vector<Span> holes = placeHoles(lengths, 4000, 28000, draw);
    ASSERT_EQ(holes.size(), 3u);
    for (size_t k = 0; k < holes.size(); ++k) {
        EXPECT_EQ(holes[k].end - holes[k].start, lengths[k]);
        EXPECT_GE(holes[k].start, 4000 + 8000 * static_cast<long>(k));
        EXPECT_LE(holes[k].end, 4000 + 8000 * static_cast<long>(k + 1));
    }
    std::vector<short> audio(32000, 7);
    zeroSpans(&audio, holes);
    for (long i = 0; i < 32000; ++i) {
        bool inside = std::any_of(holes.begin(), holes.end(), [i](const Span& h) { return i >= h.start && i < h.end; });
        ASSERT_EQ(audio[i], inside ? 0 : 7) << i;
    }

    // 0.3 s of a tone at -20 dBFS between stretches of a faint one at -60 dBFS.
    const struct {
        double threshold, tail;
        long keptAfter;  // samples of the faint line kept after the loud tone
    } gates[] = {{-45, 0.05, 400}, {-45, 0.3, 2400}, {-55, 0.0, 0}, {-65, 0.1, -1}};
    for (const auto& g : gates) {
        SCOPED_TRACE(g.threshold);
        std::vector<short> line(16000);
        for (long i = 0; i < 16000; ++i) {
            double dbfs = i >= 4000 && i < 6400 ? -20 : -60;
            line[i] = static_cast<short>(std::lround(32768 * std::sqrt(2.0) * std::pow(10.0, dbfs / 20) *
                                                     std::sin(2 * M_PI * 500 * i / 8000.0)));
        }
        std::vector<short> was = line;
        std::vector<Span> zeroed = gateSilence(&line, g.threshold, g.tail);
        if (g.keptAfter < 0) {
            EXPECT_TRUE(zeroed.empty()) << "the faint line is above a threshold of -65 dBFS";
            continue;
        }
        ASSERT_EQ(zeroed.size(), 2u);
        EXPECT_EQ(zeroed[0].start, 0);
        EXPECT_EQ(zeroed[0].end, 4000);
        EXPECT_EQ(zeroed[1].start, 6400 + g.keptAfter);
        EXPECT_EQ(zeroed[1].end, 16000);
        for (long i = 0; i < 16000; ++i)
            ASSERT_EQ(line[i], i >= 4000 && i < 6400 + g.keptAfter ? was[i] : 0) << i;
    }
}

}  // namespace
