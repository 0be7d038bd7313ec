// A call's audio without its line's DC offset: the front end's DC filter, twice, over the samples
// that are not digital zeros.
#include "LineOffset.h"

#include "dcfilt.h"

#include <algorithm>
#include <cmath>

LineOffset::LineOffset() : p_filter(createDCFILT()), p_second(createDCFILT())
{
    if (p_filter && p_second) {
        resetDCFILT(p_filter);
        resetDCFILT(p_second);
    } else {
        freeDCFILT(p_filter);
        freeDCFILT(p_second);
        p_filter = p_second = nullptr;
    }
}

LineOffset::~LineOffset()
{
    freeDCFILT(p_filter);
    freeDCFILT(p_second);
}

void LineOffset::take(const short* p_in, int n, float* p_out)
{
    for (int i = 0; i < n;) {
        int n_to = i;
        while (n_to < n && (p_in[n_to] == 0) == (p_in[i] == 0))
            ++n_to;
        if (p_in[i] == 0) {
            std::fill(p_out + i, p_out + n_to, 0.0f);
        } else if (!p_filter) {
            std::copy(p_in + i, p_in + n_to, p_out + i);
        } else {
            if (static_cast<int>(v_once.size()) < n)
                v_once.resize(n);
            doDCFILT(p_filter, p_in + i, n_to - i, p_out + i);
            for (int k = i; k < n_to; ++k)
                v_once[k] = static_cast<short>(std::lround(std::max(-32768.0f, std::min(32767.0f, p_out[k]))));
            doDCFILT(p_second, v_once.data() + i, n_to - i, p_out + i);
        }
        i = n_to;
    }
}

void takeOffset(short* p_audio, int n_samples)
{
    // The recogniser's front end takes the DC off with the same filter, started at zero: handed
    // audio with an offset, it would start on a step, its first half second of features ringing
    // with it. The audio's own mean level is taken off, digital zeros left as they are; a drift
    // around it the recogniser's filter follows.
    double f_sum = 0;
    int n_nonzero = 0;
    for (int i = 0; i < n_samples; ++i)
        if (p_audio[i] != 0) {
            f_sum += p_audio[i];
            ++n_nonzero;
        }
    const long n_offset = n_nonzero > 0 ? std::lround(f_sum / n_nonzero) : 0;
    for (int i = 0; i < n_samples && n_offset != 0; ++i)
        if (p_audio[i] != 0)
            p_audio[i] = static_cast<short>(std::max(-32768L, std::min(32767L, p_audio[i] - n_offset)));
}
