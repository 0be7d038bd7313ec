// Level scripts for driving the end-point detector: a frame of alternating +L/2 and
// -L/2 samples has level L exactly when the detector's DC filter is off.
#pragma once
#include <cstdint>
#include <vector>

struct LevelRun {
    int level;
    int frames;
};

inline std::vector<int16_t> levelFrame(int level, int frameLength = 80) {
    std::vector<int16_t> frame(frameLength);
    for (int i = 0; i < frameLength; ++i) frame[i] = static_cast<int16_t>((i % 2) ? -level / 2 : level / 2);
    return frame;
}

// Levels that keep the smoothed level moving, so that the level variance stays high.
inline std::vector<LevelRun> varyingRun(int centre, int frames) {
    std::vector<LevelRun> runs;
    for (int i = 0; i < frames; ++i) runs.push_back({centre + 400 * (i % 3 - 1), 1});
    return runs;
}

inline std::vector<LevelRun> operator+(std::vector<LevelRun> a, const std::vector<LevelRun>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
