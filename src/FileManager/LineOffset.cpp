// A call's audio without its line's DC offset: the front end's DC filter, twice, over the samples
// that are not digital zeros.
#include "LineOffset.h"

#include "EndPointTable.h"
#include "dcfilt.h"

#include <algorithm>
#include <cmath>

LineOffset::LineOffset() : p_filter(createDCFILT()), p_second(createDCFILT()), n_filter_memory(memoryDCFILT())
{
    // Room for the start of a call whose first audio is broken by lost datagrams (more, at the
    // start only, where a gateway lets the line through in snatches).
    v_start.reserve(4 * n_filter_memory);
    v_retaken.reserve(4 * n_filter_memory);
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

bool LineOffset::take(const short* p_in, int n, float* p_out)
{
    const bool b_starting = p_filter && n_seen < n_filter_memory;
    // Kept from the first block that holds audio, the audio unbroken since: zeros the call starts
    // with are zeros either way, and a sound before zeros (a click, a key) may come from anywhere
    // but the line.
    if (b_starting) {
        if (std::any_of(p_in, p_in + n, [](short x) { return x != 0; })) {
            v_start.insert(v_start.end(), p_in, p_in + n);
        } else {
            v_start.clear();
            n_seen = 0;
            f_seen_sum = 0;
        }
    }
    pass(p_in, n, p_out);
    if (!b_starting)
        return false;
    for (int i = 0; i < n; ++i)
        if (p_in[i] != 0) {
            f_seen_sum += p_in[i];
            ++n_seen;
        }
    if (n_seen < n_filter_memory)
        return false;
    // The call's audio has filled the filter's memory: its offset and the offset's drift over it,
    // a line through its samples, where the offset stands clear of how far the means of its blocks
    // swing around that line (an offset stands still or drifts slowly, a voice's blocks swing
    // little, a rumble's a lot, and a rumble's own mean over that audio may stand twice its swing
    // from none), and the filter takes the call again from its start seated on them. Otherwise the
    // filter goes on as started, at zero.
    const double f_offset = f_seen_sum / n_seen;
    double f_i = 0, f_ii = 0, f_ix = 0;
    for (int i = 0; i < static_cast<int>(v_start.size()); ++i)
        if (v_start[i] != 0) {
            f_i += i;
            f_ii += static_cast<double>(i) * i;
            f_ix += i * static_cast<double>(v_start[i]);
        }
    const double f_mean_i = f_i / n_seen;
    const double f_slope = (f_ix - f_mean_i * f_offset * n_seen) / std::max(1.0, f_ii - f_mean_i * f_i);
    const int n_blocks = static_cast<int>(v_start.size()) / n;
    double f_swing = 0;
    int n_means = 0;
    for (int k = 0; k < n_blocks; ++k) {
        double f_sum = 0, f_sum_i = 0;
        int n_block = 0;
        for (int i = k * n; i < (k + 1) * n; ++i)
            if (v_start[i] != 0) {
                f_sum += v_start[i];
                f_sum_i += i;
                ++n_block;
            }
        if (n_block > 0) {
            const double f_off_line = f_sum / n_block - (f_offset + f_slope * (f_sum_i / n_block - f_mean_i));
            f_swing += f_off_line * f_off_line;
            ++n_means;
        }
    }
    f_swing = std::sqrt(f_swing / std::max(1, n_means));
    if (std::fabs(f_offset) <= endpoint::kOffsetOverSwing * f_swing)
        return false;
    // Seated on the line's start and on the output a ramp of its slope settles at, the filter passes
    // a drifting offset with no transient at the call's start, as it does a steady one.
    const double f_settled = f_slope * n_filter_memory;
    p_filter->x1 = static_cast<float>(f_offset - f_slope * (f_mean_i + 1));
    p_filter->y1 = static_cast<float>(f_settled);
    p_second->x1 = static_cast<float>(f_settled);
    p_second->y1 = 0;
    v_retaken.resize(v_start.size());
    pass(v_start.data(), static_cast<int>(v_start.size()), v_retaken.data());
    std::copy(v_retaken.end() - n, v_retaken.end(), p_out);
    return true;
}

void LineOffset::pass(const short* p_in, int n, float* p_out)
{
    if (static_cast<int>(v_once.size()) < n)
        v_once.resize(n);
    for (int i = 0; i < n;) {
        int n_to = i;
        while (n_to < n && (p_in[n_to] == 0) == (p_in[i] == 0))
            ++n_to;
        if (p_in[i] == 0) {
            std::fill(p_out + i, p_out + n_to, 0.0f);
        } else if (!p_filter) {
            std::copy(p_in + i, p_in + n_to, p_out + i);
        } else {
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
