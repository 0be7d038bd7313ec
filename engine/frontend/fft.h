// In-place real FFT used by the cepstral analysis: data[1..n] holds n real samples and
// receives the spectrum, bin k as data[2k+1] (real) and data[2k+2] (imaginary).
#pragma once

// n is a power of two, at least 4. The DC term ends up in data[1]; data[2] is set to 0
// (the Nyquist term is not kept). Returns 1.
int Realft(float* data, int n);
