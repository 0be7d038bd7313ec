#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "epd.h"
#include "fixture_io.h"

namespace {

struct Utterance {
    int onsetFrame = 0;  // frame in which the detector confirmed the onset
    int start = 0;
    int end = 0;
    std::vector<int16_t> released;
};

// Runs the whole fixture through a detector with default options, frame by frame.
std::vector<Utterance> detect(const std::vector<int16_t>& pcm) {
    EPD* epd = createEPD(nullptr, 1);
    resetEPD(epd);
    std::vector<Utterance> found;
    std::vector<int16_t> out(8000);
    for (size_t s = 0; s + 80 <= pcm.size(); s += 80) {
        int n = 0;
        int state = doEPD(epd, 80, pcm.data() + s, &n, out.data(), nullptr);
        if (state == EPD_ONSET) {
            found.emplace_back();
            found.back().onsetFrame = static_cast<int>(epd->frameNumber);
        }
        if (!found.empty() && found.back().end == 0) found.back().released.insert(found.back().released.end(), out.begin(), out.begin() + n);
        if (state == EPD_END) getEPDSpeechInterval(epd, &found.back().start, &found.back().end, 0);
    }
    closeEPD(epd);
    return found;
}

TEST(SpeechFixture, DetectorFindsBothUtterancesAndReleasesTheirSamples) {
    std::vector<int16_t> pcm = readRawPcm("two_utterances_8k.raw");
    auto bounds = readTable("two_utterances_8k.bounds.txt");
    ASSERT_EQ(bounds.size(), 2u);
    auto found = detect(pcm);
    ASSERT_EQ(found.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Utterance& u = found[i];
        int firstVoiced = u.start + 40;  // the default front margin
        int lastVoiced = u.end - 41;     // the end comes after 41 unvoiced frames
        EXPECT_LE(std::abs(firstVoiced - static_cast<int>(bounds[i][0])), 3);
        EXPECT_LE(std::abs(u.onsetFrame - 2 - static_cast<int>(bounds[i][0])), 3);
        EXPECT_LE(std::abs(lastVoiced - static_cast<int>(bounds[i][1])), 3);
        std::vector<int16_t> expected(pcm.begin() + (u.start - 1) * 80, pcm.begin() + u.end * 80);
        EXPECT_EQ(u.released, expected);
    }
}

}  // namespace
