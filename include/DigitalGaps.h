// Digital zeros inside a call's speech (a jitter buffer filling a gap, a gateway's muting) heard
// as the line's quiet: the recogniser never heard exact zeros between words in training.
#pragma once

// Fills every run of exact zeros of 20 ms or more that has sound on both sides with the line's
// own quiet, copied back and forth from its longest quiet stretch of the audio; leaves the audio
// as it is when the line holds no quiet of its own (a digital line, silent between the words).
// Returns the number of samples filled.
int fillDigitalGaps(short* p_audio, int n_samples);
