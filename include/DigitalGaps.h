// Digital zeros inside a call's speech (a jitter buffer filling a gap, a gateway's muting) heard
// as the line's quiet: the recogniser never heard exact zeros between words in training.
#pragma once

// What filling found: the runs of zeros inside the audio and their samples, and whether they
// were filled with the line's quiet or left as they are for want of any.
struct DigitalGaps {
    int n_gaps = 0;
    int n_samples = 0;
    bool b_filled = false;
};

// Fills every run of exact zeros of 20 ms or more that has sound after it (between sounds, or
// the lead before the first word) with the line's own quiet, the n_quiet samples at p_quiet
// copied back and forth; leaves the runs as they are when the line has no quiet of its own
// (n_quiet 0: a digital line silent between the words).
DigitalGaps fillDigitalGaps(short* p_audio, int n_samples, const short* p_quiet, int n_quiet);
