// Line tones in a stream of frames: a tone is sinusoids, so nearly all of a window's power
// within the telephone band lies within two bins of its one or two strongest peaks (64 ms
// windows part the 40 Hz of ringback's two tones); a steady
// tone keeps its peaks and its power from frame to frame, a key's two peaks are one row and one
// column frequency of the keypad. A voice's pitch shows in the band's autocorrelation, the
// inverse transform of its power, at lags of 2.5-20 ms.
#include "tonedet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fft.h"

namespace {

const float kBandLowHz = 300, kBandHighHz = 3400;
// Share of the band's power near the peaks: a steady tone's (over a quiet line, far more) and a
// key's, whose presses are short and often end inside the window.
const float kSteadyShare = 0.95f, kKeyShare = 0.9f;
// How far a steady tone's frequencies and power may move between its windows.
const double kSteadyDrift = 0.01, kSteadyPower = 1.41;
// A second peak weaker than this share of the first is no tone of its own.
const double kSecondPeak = 0.01;
// How far a key's tones may lie from the keypad's (receivers take 1.5 %, the estimate adds some).
const double kKeyTolerance = 0.03;
const double kRows[] = {697, 770, 852, 941}, kColumns[] = {1209, 1336, 1477, 1633};
// The pitch lags of a voice: 400 Hz down to 50 Hz.
const double kShortestPeriod = 0.0025, kLongestPeriod = 0.02;

bool nearOneOf(double hz, const double (&tones)[4]) {
    for (double t : tones)
        if (std::fabs(hz - t) <= kKeyTolerance * t) return true;
    return false;
}

// The power within two bins of k, leaving out those within two bins of `taken` (-1: none).
double powerAround(const ToneDet* td, int k, int taken, int lo, int hi) {
    double sum = 0;
    for (int j = std::max(lo, k - 2); j <= std::min(hi, k + 2); ++j)
        if (taken < 0 || std::abs(j - taken) > 2) sum += td->power[j];
    return sum;
}

// A peak's frequency between bins: the vertex of the parabola through the log power of its
// bin and its neighbours.
float peakHz(const ToneDet* td, int k, int lo, int hi) {
    double offset = 0;
    if (k > lo && k < hi) {
        double a = std::log(td->power[k - 1] + 1e-12), b = std::log(td->power[k] + 1e-12),
               c = std::log(td->power[k + 1] + 1e-12);
        double bend = a - 2 * b + c;
        if (bend < 0) offset = 0.5 * (a - c) / bend;
    }
    return static_cast<float>((k + offset) * td->rate / td->window);
}

// The band's autocorrelation at the pitch lags, each against the window's own, to 1 at most.
float periodicityOf(const ToneDet* td, int lo, int hi, double power) {
    int shortest = static_cast<int>(kShortestPeriod * td->rate), longest = static_cast<int>(kLongestPeriod * td->rate);
    double best = 0;
    for (int lag = shortest; lag <= longest; ++lag) {
        double sum = 0;
        for (int k = lo; k <= hi; ++k) sum += td->power[k] * td->cosine[(k * lag) % td->window];
        best = std::max(best, sum / power / td->windowLag[lag]);
    }
    return static_cast<float>(std::min(best, 1.0));
}

TonePeaks findPeaks(ToneDet* td) {
    TonePeaks p = {};
    for (int i = 0; i < td->window; ++i) td->spectrum[i + 1] = td->hann[i] * td->history[i];
    Realft(td->spectrum, td->window);
    int lo = static_cast<int>(std::ceil(kBandLowHz * td->window / td->rate));
    int hi = static_cast<int>(kBandHighHz * td->window / td->rate);
    for (int k = lo; k <= hi; ++k) {
        float re = td->spectrum[2 * k + 1], im = td->spectrum[2 * k + 2];
        td->power[k] = re * re + im * im;
        p.power += td->power[k];
    }
    if (p.power <= 0) return p;
    p.periodicity = periodicityOf(td, lo, hi, p.power);
    // The two strongest peaks (bins above both neighbours), however close.
    int strongest = -1, second = -1;
    for (int k = lo + 1; k < hi; ++k) {
        if (td->power[k] <= td->power[k - 1] || td->power[k] < td->power[k + 1]) continue;
        if (strongest < 0 || td->power[k] > td->power[strongest]) {
            second = strongest;
            strongest = k;
        } else if (second < 0 || td->power[k] > td->power[second]) {
            second = k;
        }
    }
    if (strongest < 0) return p;
    double first = powerAround(td, strongest, -1, lo, hi);
    double next = second < 0 ? 0 : powerAround(td, second, strongest, lo, hi);
    if (next < kSecondPeak * first) {
        second = strongest;
        next = 0;
    }
    p.share = static_cast<float>((first + next) / p.power);
    p.low = std::min(strongest, second);
    p.high = std::max(strongest, second);
    p.lowHz = peakHz(td, p.low, lo, hi);
    p.highHz = peakHz(td, p.high, lo, hi);
    return p;
}

bool isKey(const TonePeaks& p) {
    return p.low > 0 && p.low != p.high && p.share >= kKeyShare && nearOneOf(p.lowHz, kRows) &&
           nearOneOf(p.highHz, kColumns);
}

// The same sinusoids, to a hundredth of their frequency, at the same power to 1.5 dB in both
// windows: a voice, however even, glides in pitch and swells.
bool isSteady(const TonePeaks& now, const TonePeaks& before) {
    auto same = [](float a, float b) { return std::fabs(a - b) <= kSteadyDrift * std::max(a, b); };
    return now.low > 0 && before.low > 0 && now.share >= kSteadyShare && before.share >= kSteadyShare &&
           (now.low == now.high) == (before.low == before.high) && same(now.lowHz, before.lowHz) &&
           same(now.highHz, before.highHz) && now.power < kSteadyPower * before.power &&
           before.power < kSteadyPower * now.power;
}

}  // namespace

ToneDet* createToneDet(int flags) {
    ToneDet* td = static_cast<ToneDet*>(std::calloc(1, sizeof(ToneDet)));
    if (td == nullptr) return nullptr;
    td->rate = (flags & 1) ? 8000 : 16000;
    td->frameLength = td->rate / 100;
    td->window = td->rate == 8000 ? 512 : 1024;
    for (int i = 0; i < td->window; ++i) {
        td->hann[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / td->window));
        td->cosine[i] = static_cast<float>(std::cos(2 * M_PI * i / td->window));
    }
    double energy = 0;
    for (int i = 0; i < td->window; ++i) energy += td->hann[i] * td->hann[i];
    for (int lag = 0; lag < td->window / 2; ++lag) {
        double sum = 0;
        for (int i = 0; i + lag < td->window; ++i) sum += td->hann[i] * td->hann[i + lag];
        td->windowLag[lag] = static_cast<float>(sum / energy);
    }
    return td;
}

int resetToneDet(ToneDet* td) {
    std::memset(td->history, 0, sizeof(td->history));
    std::memset(td->recent, 0, sizeof(td->recent));
    td->frames = 0;
    return 0;
}

int doToneDet(ToneDet* td, int n, const int16_t* samples) {
    if (n != td->frameLength) return -1;
    std::memmove(td->history, td->history + n, sizeof(int16_t) * (td->window - n));
    std::memcpy(td->history + td->window - n, samples, sizeof(int16_t) * n);
    TonePeaks p = findPeaks(td);
    ++td->frames;
    td->recent[td->frames % (TONEDET_LAG + 1)] = p;
    if (isKey(p)) return TONE_KEY;
    const TonePeaks& half = td->recent[(td->frames - TONEDET_LAG / 2) % (TONEDET_LAG + 1)];
    const TonePeaks& far = td->recent[(td->frames - TONEDET_LAG) % (TONEDET_LAG + 1)];
    if (td->frames > TONEDET_LAG && isSteady(p, half) && isSteady(p, far)) return TONE_STEADY;
    return TONE_NONE;
}

const TonePeaks* lastToneDetPeaks(const ToneDet* td) { return &td->recent[td->frames % (TONEDET_LAG + 1)]; }

void freeToneDet(ToneDet* td) { std::free(td); }
