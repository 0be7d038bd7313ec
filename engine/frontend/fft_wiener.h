// Spectrum estimation of the noise reduction: an in-place real split-radix FFT, its power
// spectrum, and the bin-pair and two-frame smoothing of power spectra.
#pragma once

// n = 2^order. Afterwards x[0] = Re X0, x[k] = Re Xk for k = 1 .. n/2 and
// x[n - k] = Im Xk for k = 1 .. n/2 - 1.
void rfft(float* x, int n, int order);
// rfft, then the power spectrum |Xk|^2 in x[0 .. n/2].
void rfft_power(float* x, int n, int order);
// out[b] = (power[2b] + power[2b+1]) / 2 for b < quarter; out[quarter] = power[2 quarter].
void es_smoothed_psd(const float* power, float* out, int quarter);
// out[b] = (current[b] + previous[b]) / 2; previous then takes current.
void es_PSD_mean(const float* current, float* previous, float* out, int bins);
