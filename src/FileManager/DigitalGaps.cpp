// Digital zeros inside a call's speech heard as the line's quiet: a stretch of the line's own
// quiet, mirrored at each end so that no step joins the copies, laid over each run of zeros.
#include "DigitalGaps.h"

#include "EndPointTable.h"

DigitalGaps fillDigitalGaps(short* p_audio, int n_samples, const short* p_quiet, int n_quiet)
{
    DigitalGaps gaps;
    gaps.b_filled = n_quiet > 0;
    for (int n = 0; n < n_samples;) {
        if (p_audio[n] != 0) {
            ++n;
            continue;
        }
        int n_to = n;
        while (n_to < n_samples && p_audio[n_to] == 0)
            ++n_to;
        // Zeros the audio ends with are no gap between sounds; those it starts with are the lead
        // before the first word, which a word after the line's own quiet has.
        if (n_to < n_samples && n_to - n >= endpoint::kShortestZerosSamples) {
            ++gaps.n_gaps;
            gaps.n_samples += n_to - n;
            // Forth, back, forth again: each copy starts where the one before ended.
            for (int i = n; i < n_to && n_quiet > 0; ++i) {
                const int n_at = (i - n) % (2 * n_quiet);
                p_audio[i] = p_quiet[n_at < n_quiet ? n_at : 2 * n_quiet - 1 - n_at];
            }
        }
        n = n_to;
    }
    gaps.b_filled = gaps.b_filled && gaps.n_gaps > 0;
    return gaps;
}
