// Telephone-band audio for the corpus: speech band-limited to 300-3400 Hz and resampled to
// 8 kHz in one windowed-sinc pass, so the synthesised voice sounds like the server's calls.
#pragma once

#include <vector>

// Resamples 16-bit audio of any rate to 8 kHz float samples keeping only 300-3400 Hz.
std::vector<float> toTelephoneBand(const std::vector<short>& audio, int rate);
