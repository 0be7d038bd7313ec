// The telephone line of the synthetic corpus against oracles of its own: G.711 code words as sox
// codes and decodes them and as worked out by hand, a GSM line as sox codes and decodes it and
// as a tone through it sounds, noise levels measured back from the mixed signal in double
// precision over the speech alone, and each noise kind's spectral slope.
#include "telephone_channel.h"

#include "NoiseSlope.h"
#include "ToolRun.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct G711 : ToolTest {
    // Runs sox over raw bytes: "in" and "out" are sox's format options for the two files.
    std::vector<char> sox(const std::string& in, const std::vector<char>& bytes, const std::string& out)
    {
        writeText(path("in.raw"), std::string(bytes.begin(), bytes.end()));
        ToolRun r = run("sox -D -t raw -r 8000 -c 1 " + in + " " + path("in.raw") + " -t raw " + out + " " +
                        path("out.raw"));
        EXPECT_EQ(r.status, 0) << r.err;
        std::string text = readText(path("out.raw"));
        return std::vector<char>(text.begin(), text.end());
    }
};

TEST_F(G711, CodesEverySampleAsSoxDoesAndDecodesEveryCodeAsSoxDoes)
{
    std::vector<char> samples;
    for (int x = -32768; x < 32768; ++x) {
        int16_t v = static_cast<int16_t>(x);
        samples.insert(samples.end(), reinterpret_cast<char*>(&v), reinterpret_cast<char*>(&v) + 2);
    }
    std::vector<char> codes;
    for (int c = 0; c < 256; ++c)
        codes.push_back(static_cast<char>(c));
    const struct {
        const char* law;
        unsigned char (*encode)(int);
        short (*decode)(unsigned char);
    } laws[] = {{"u-law", encodeMuLaw, decodeMuLaw}, {"a-law", encodeALaw, decodeALaw}};
    for (const auto& law : laws) {
        std::vector<char> coded = sox("-e signed -b 16", samples, std::string("-e ") + law.law + " -b 8");
        ASSERT_EQ(coded.size(), 65536u) << law.law;
        int wrong = 0;
        for (int x = -32768; x < 32768; ++x)
            if (law.encode(x) != static_cast<unsigned char>(coded[x + 32768]) && ++wrong <= 3)
                ADD_FAILURE() << law.law << " " << x << ": " << int(law.encode(x)) << ", sox "
                              << int(static_cast<unsigned char>(coded[x + 32768]));
        EXPECT_EQ(wrong, 0) << law.law;
        std::vector<char> levels = sox(std::string("-e ") + law.law + " -b 8", codes, "-e signed -b 16");
        ASSERT_EQ(levels.size(), 512u) << law.law;
        for (int c = 0; c < 256; ++c) {
            int16_t level;
            memcpy(&level, &levels[2 * c], 2);
            EXPECT_EQ(law.decode(static_cast<unsigned char>(c)), level) << law.law << " code " << c;
        }
    }
}

// Worked out from the laws: mu-law adds 33 to the 14-bit magnitude and finds the segment (tops
// 63, 127, 255 ...), A-law takes the 13-bit magnitude (tops 31, 63, 127 ...); the step is the
// next four bits; mu-law inverts the code, A-law inverts its even bits.
TEST(G711Codes, MatchCodeWordsWorkedOutByHand)
{
    const struct {
        int sample;
        unsigned mu;
        short muLevel;
        unsigned a;
        short aLevel;
    } rows[] = {
        {0, 0xFF, 0, 0xD5, 8},
        {1000, 0xCE, 988, 0xFA, 1008},        // 250 + 33 in mu segment 3 step 1; 125 in A segment 2 step 15
        {-1000, 0x4E, -988, 0x7A, -1008},
        {32767, 0x80, 32124, 0xAA, 32256},    // the top of the last segments
        {-32768, 0x00, -32124, 0x2A, -32256},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(encodeMuLaw(r.sample), r.mu) << r.sample;
        EXPECT_EQ(decodeMuLaw(encodeMuLaw(r.sample)), r.muLevel) << r.sample;
        EXPECT_EQ(encodeALaw(r.sample), r.a) << r.sample;
        EXPECT_EQ(decodeALaw(encodeALaw(r.sample)), r.aLevel) << r.sample;
    }
}

// GSM full rate is integer arithmetic throughout, so sox (which codes a file of 33-byte frames and
// decodes it again in a second run) gives the same samples on any processor; a length that is no
// whole number of frames checks the padding of the last one.
struct GsmLine : G711 {};

TEST_F(GsmLine, CodesAndDecodesAsSoxDoes)
{
    const long n = 8000 + 37;
    Draw draw(11);
    std::vector<short> audio(n);
    for (long i = 0; i < n; ++i)
        audio[i] = static_cast<short>(
            std::lround(3000 * std::sin(0.07 * i) + 2000 * std::sin(0.9 * i) + 600 * draw.gauss()));
    std::vector<char> bytes(reinterpret_cast<char*>(audio.data()), reinterpret_cast<char*>(audio.data() + n));
    std::vector<char> frames = sox("-e signed -b 16", bytes, "-t gsm");
    EXPECT_EQ(frames.size(), 33u * ((n + 159) / 160));
    std::vector<char> heard = sox("-t gsm", frames, "-e signed -b 16");
    ASSERT_GE(heard.size(), 2u * n);
    passCodec(Codec::gsm, &audio);
    int wrong = 0;
    for (long i = 0; i < n; ++i) {
        int16_t expected;
        memcpy(&expected, &heard[2 * i], 2);
        if (audio[i] != expected && ++wrong <= 3)
            ADD_FAILURE() << "sample " << i << ": " << audio[i] << ", sox " << expected;
    }
    EXPECT_EQ(wrong, 0);
}

// A 1 kHz tone at three levels through the GSM line, measured in double precision after its
// first 0.1 s: it keeps its level within 1 dB and nearly all its power within 50 Hz of 1 kHz, and
// is not passed through untouched (a codec that did nothing would leave every sample).
TEST_F(GsmLine, KeepsAToneItsFrequencyAndLevelAndCodesIt)
{
    const double pi = std::acos(-1.0);
    const long n = 8000, from = 800;
    for (double amplitude : {1000.0, 8000.0, 20000.0}) {
        std::vector<short> tone(n);
        for (long i = 0; i < n; ++i)
            tone[i] = static_cast<short>(std::lround(amplitude * std::sin(2 * pi * 1000 * i / 8000.0 + 0.3)));
        std::vector<short> heard = tone;
        passCodec(Codec::gsm, &heard);
        double sent = 0, got = 0;
        long untouched = 0;
        for (long i = from; i < n; ++i) {
            sent += double(tone[i]) * tone[i];
            got += double(heard[i]) * heard[i];
            untouched += heard[i] == tone[i];
        }
        EXPECT_NEAR(10 * std::log10(got / sent), 0.0, 1.0) << amplitude;
        EXPECT_LT(untouched, (n - from) / 20) << amplitude;
        // Power of the heard tone in the DFT bins within 50 Hz of 1 kHz (a bin is 10/9 Hz wide
        // over 7200 samples), against its whole power (Parseval).
        const long len = n - from;
        double near = 0;
        for (long k = 900 * len / 8000; k <= 1050 * len / 8000; ++k) {
            if (std::abs(k * 8000.0 / len - 1000) > 50)
                continue;
            double re = 0, im = 0;
            for (long i = 0; i < len; ++i) {
                re += heard[from + i] * std::cos(2 * pi * k * i / len);
                im -= heard[from + i] * std::sin(2 * pi * k * i / len);
            }
            near += 2 * (re * re + im * im) / len;
        }
        EXPECT_GT(near / got, 0.95) << amplitude;
    }
}

// Speech power over noise power, both over the spans, in double precision.
double measuredSnr(const std::vector<double>& speech, const std::vector<float>& mixed, const std::vector<Span>& spans)
{
    double s = 0, n = 0;
    for (const Span& span : spans)
        for (long i = span.start; i < span.end; ++i) {
            s += speech[i] * speech[i];
            n += (mixed[i] - speech[i]) * (mixed[i] - speech[i]);
        }
    return 10 * std::log10(s / n);
}

TEST(Noise, IsSetAgainstTheSpeechAloneAndHasItsKindsColour)
{
    // A loud tone in two bursts within four seconds of silence: measured over the whole signal
    // instead of the bursts, the SNR would come out 6 dB lower.
    const long n = 32000;
    const std::vector<Span> spans = {{4000, 8000}, {20000, 24000}};
    std::vector<double> speech(n, 0.0);
    for (const Span& s : spans)
        for (long i = s.start; i < s.end; ++i)
            speech[i] = 3000 * std::sin(0.3 * i);
    Draw draw(7);
    // Babble of two pink talkers and a silent one keeps their colour.
    std::vector<std::vector<float>> talkers = {colouredNoise(9000, draw), colouredNoise(7000, draw),
                                               std::vector<float>(5000, 0.0f)};
    // Spectral slopes over the telephone band, within 0.75 dB an octave (four seconds of noise
    // measure them to about 0.1): brown noise (-6) or a pink that falls 2 dB an octave faster
    // would be another kind.
    const struct {
        const char* kind;
        std::vector<float> noise;
        double slope;
    } kinds[] = {
        {"white", whiteNoise(n, draw), 0.0},
        {"coloured", colouredNoise(n, draw), -3.0},
        {"babble", babbleNoise(n, talkers, draw), -3.0},
    };
    for (const auto& k : kinds) {
        std::vector<double> noise(k.noise.begin(), k.noise.end());
        EXPECT_NEAR(spectralSlope({noise}, kLowHz, kHighHz), k.slope, 0.75) << k.kind;
        for (double snr : {5.0, 12.5, 40.0}) {
            std::vector<float> mixed(speech.begin(), speech.end());
            addNoiseAtSnr(&mixed, k.noise, spans, snr);
            EXPECT_NEAR(measuredSnr(speech, mixed, spans), snr, 0.01) << k.kind;
        }
    }
}

}  // namespace
