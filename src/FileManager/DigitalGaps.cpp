// Digital zeros inside a call's speech heard as the line's quiet: the line's quietest stretch,
// mirrored at each end so that no step joins the copies, laid over each run of zeros.
#include "DigitalGaps.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// 10 ms frames of 8 kHz audio; a run of zeros this long is no line's noise, which crosses zero
// but never rests there.
static const int kFrame = 80;
static const int kShortestRun = 160;
// A run cut into the line's noise: the 10 ms on either side of it stand within 10 dB of the line's
// quiet. Speech that fades into a digital line's silence comes down to a few steps first.
static const int kEdgeRatio = 3;
// A frame is the line's quiet when its level (mean absolute sample) is within 6 dB of the level
// a tenth of the frames without zeros are no louder than; the copy needs 50 ms of such frames in
// a row, and takes at most 0.3 s of them.
static const int kQuietRatio = 2;
static const int kShortestQuiet = 5;
static const int kLongestQuiet = 30;

namespace {

struct Run {
    int n_from, n_to;
};

// The runs of exact zeros of kShortestRun or more samples, each with sound on both sides.
std::vector<Run> zeroRuns(const short* p_audio, int n_samples)
{
    std::vector<Run> runs;
    for (int n = 0; n < n_samples;) {
        if (p_audio[n] != 0) {
            ++n;
            continue;
        }
        int n_to = n;
        while (n_to < n_samples && p_audio[n_to] == 0)
            ++n_to;
        if (n > 0 && n_to < n_samples && n_to - n >= kShortestRun)
            runs.push_back({n, n_to});
        n = n_to;
    }
    return runs;
}

bool inRun(const std::vector<Run>& runs, int n_from, int n_to)
{
    return std::any_of(runs.begin(), runs.end(), [&](const Run& r) { return r.n_from < n_to && n_from < r.n_to; });
}

}  // namespace

int fillDigitalGaps(short* p_audio, int n_samples)
{
    std::vector<Run> runs = zeroRuns(p_audio, n_samples);
    if (runs.empty())
        return 0;
    // The level of each whole frame outside the runs.
    int n_frames = n_samples / kFrame;
    std::vector<int> levels(n_frames, -1), sorted;
    for (int f = 0; f < n_frames; ++f) {
        if (inRun(runs, f * kFrame, (f + 1) * kFrame))
            continue;
        long n_sum = 0;
        for (int i = f * kFrame; i < (f + 1) * kFrame; ++i)
            n_sum += std::abs(static_cast<int>(p_audio[i]));
        levels[f] = static_cast<int>(n_sum / kFrame);
        sorted.push_back(levels[f]);
    }
    if (sorted.empty())
        return 0;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 10, sorted.end());
    int n_line = sorted[sorted.size() / 10];
    if (n_line == 0)
        return 0;
    auto edgeLevel = [&](int n_from) {
        long n_sum = 0;
        for (int i = std::max(0, n_from); i < std::min(n_samples, n_from + kFrame); ++i)
            n_sum += std::abs(static_cast<int>(p_audio[i]));
        return static_cast<int>(n_sum / kFrame);
    };
    runs.erase(std::remove_if(runs.begin(), runs.end(),
                              [&](const Run& r) {
                                  return kEdgeRatio * edgeLevel(r.n_from - kFrame) < n_line ||
                                         kEdgeRatio * edgeLevel(r.n_to) < n_line;
                              }),
               runs.end());
    // The longest stretch of frames at the line's quiet.
    int n_best = 0, n_best_from = 0;
    for (int f = 0; f < n_frames;) {
        int g = f;
        while (g < n_frames && levels[g] > 0 && levels[g] <= kQuietRatio * n_line)
            ++g;
        if (g - f > n_best)
            n_best = g - f, n_best_from = f;
        f = std::max(g, f + 1);
    }
    if (n_best < kShortestQuiet)
        return 0;
    const int n_copy = std::min(n_best, kLongestQuiet) * kFrame;
    std::vector<short> quiet(p_audio + n_best_from * kFrame, p_audio + n_best_from * kFrame + n_copy);
    int n_filled = 0;
    for (const Run& r : runs) {
        // Forth, back, forth again: each copy starts where the one before ended.
        for (int i = r.n_from; i < r.n_to; ++i) {
            int n_at = (i - r.n_from) % (2 * n_copy);
            p_audio[i] = quiet[n_at < n_copy ? n_at : 2 * n_copy - 1 - n_at];
        }
        n_filled += r.n_to - r.n_from;
    }
    return n_filled;
}
