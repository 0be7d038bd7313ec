// Spectral slope of 8 kHz audio: the straight line through its mean power spectrum, in dB against
// octaves, between two frequencies. White noise has 0 dB an octave, pink noise -3, brown -6.
#pragma once

#include <cmath>
#include <vector>

// The telephone band, where the noise kinds' slopes are measured.
constexpr double kLowHz = 250, kHighHz = 3400;

// Slope in dB per octave of the mean power spectrum of the pieces (Hann windows of 256 samples,
// half overlapping, over every piece), fitted by least squares to the bins from lowHz to highHz.
inline double spectralSlope(const std::vector<std::vector<double>>& pieces, double lowHz, double highHz)
{
    const int n = 256;
    const double rate = 8000, pi = std::acos(-1.0);
    std::vector<double> window(n), power(n / 2 + 1, 0.0), cosines(n), sines(n);
    for (int i = 0; i < n; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2 * pi * i / n);
        cosines[i] = std::cos(2 * pi * i / n);
        sines[i] = std::sin(2 * pi * i / n);
    }
    std::vector<double> x(n);
    for (const std::vector<double>& piece : pieces)
        for (size_t start = 0; start + n <= piece.size(); start += n / 2) {
            for (int i = 0; i < n; ++i)
                x[i] = window[i] * piece[start + i];
            for (int k = 1; k < n / 2; ++k) {
                double re = 0, im = 0;
                for (int i = 0; i < n; ++i) {
                    re += x[i] * cosines[(size_t)i * k % n];
                    im -= x[i] * sines[(size_t)i * k % n];
                }
                power[k] += re * re + im * im;
            }
        }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int bins = 0;
    for (int k = 1; k < n / 2; ++k) {
        double hz = k * rate / n;
        if (hz < lowHz || hz > highHz || power[k] <= 0)
            continue;
        double octave = std::log2(hz), db = 10 * std::log10(power[k]);
        sx += octave, sy += db, sxx += octave * octave, sxy += octave * db, ++bins;
    }
    return (bins * sxy - sx * sy) / (bins * sxx - sx * sx);
}
