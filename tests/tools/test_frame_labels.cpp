// The frame labels of the synthetic corpus, against classes counted out by hand: a phone's frames
// split evenly over its three states; silence's first state the quiet after a word, its last the
// quiet before one and its middle state the line, a stretch between words split evenly up to 30
// frames and given 10 frames at each edge beyond, however many segments make it; a stretch of
// the line given to a phone of its own takes it from silence alone.
#include "frame_labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Segments of the given phones and lengths in frames, laid end to end; labels of all their frames.
std::vector<float> labelsOf(const std::vector<std::pair<int, int>>& phoneFrames)
{
    std::vector<Segment> segs;
    long at = 0;
    int frames = 0;
    for (auto [phone, length] : phoneFrames) {
        segs.push_back({phone, at, at + length * kFrameShift});
        at += length * kFrameShift;
        frames += length;
    }
    return frameLabels(segs, frames);
}

// Runs of classes: {class, frames}, ...
std::vector<float> runs(const std::vector<std::pair<int, int>>& classFrames)
{
    std::vector<float> labels;
    for (auto [label, length] : classFrames)
        labels.insert(labels.end(), length, static_cast<float>(label));
    return labels;
}

TEST(FrameLabels, SilenceIsTheLineBetweenTheQuietAfterAndBeforeAWord)
{
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> segments;  // phone, frames
        std::vector<std::pair<int, int>> classes;   // class, frames
    } cases[] = {
        {"a phone between short silences", {{0, 9}, {1, 6}, {0, 4}, {2, 3}, {0, 3}},
         {{2, 6}, {3, 3}, {4, 2}, {5, 2}, {6, 2}, {1, 2}, {2, 1}, {3, 1}, {7, 1}, {8, 1}, {9, 1}, {1, 1}, {2, 2}}},
        {"30 frames between words, split evenly", {{0, 3}, {2, 3}, {0, 30}, {1, 3}, {0, 3}},
         {{2, 2}, {3, 1}, {7, 1}, {8, 1}, {9, 1}, {1, 10}, {2, 10}, {3, 10}, {4, 1}, {5, 1}, {6, 1}, {1, 1}, {2, 2}}},
        {"31 frames between words", {{1, 3}, {0, 31}, {2, 3}},
         {{4, 1}, {5, 1}, {6, 1}, {1, 10}, {2, 11}, {3, 10}, {7, 1}, {8, 1}, {9, 1}}},
        {"a pause and the line after it, before the first word", {{0, 70}, {0, 30}, {1, 3}, {0, 40}},
         {{2, 90}, {3, 10}, {4, 1}, {5, 1}, {6, 1}, {1, 10}, {2, 30}}},
        {"a call without words", {{0, 200}}, {{2, 200}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(labelsOf(c.segments), runs(c.classes)) << c.what;
}

// A hesitation laid over silence and a word's edge takes the silence's samples alone: the
// silence is cut at its ends, the word keeps all of its own.
TEST(FrameLabels, ASoundGivenAPhoneTakesItFromSilenceAlone)
{
    std::vector<Segment> segs = {{0, 0, 100}, {1, 100, 200}, {0, 200, 300}, {0, 300, 400}};
    labelSilenceAs(5, 50, 250, &segs);
    const std::vector<std::pair<int, std::pair<long, long>>> expected = {
        {0, {0, 50}}, {5, {50, 100}}, {1, {100, 200}}, {5, {200, 250}}, {0, {250, 300}}, {0, {300, 400}}};
    ASSERT_EQ(segs.size(), expected.size());
    for (size_t k = 0; k < segs.size(); ++k) {
        EXPECT_EQ(segs[k].phone, expected[k].first) << k;
        EXPECT_EQ(segs[k].start, expected[k].second.first) << k;
        EXPECT_EQ(segs[k].end, expected[k].second.second) << k;
    }
}

}  // namespace
