// Frames evaluated by several OpenMP threads per recogniser give the same search as one
// thread. Not run under the thread sanitizer, which cannot see the OpenMP runtime's barriers.
#include <vector>

#include "simd/SimdARec.h"
#include "SimdFixture.h"

using SimdParallel = SimdFixture;

TEST_F(SimdParallel, SeveralThreadsPerFrameMatchOne) {
  build();
  SARec* rec = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
  ASSERT_NE(rec, nullptr);
  std::vector<float> plus(53, 1.0f), minus(53, -1.0f);
  std::vector<std::string> texts;
  std::vector<std::vector<float>> bests;
  for (int threads : {1, 3, 4, 0}) {  // 0 (a bad setting) runs on one thread
    setNumPerCores(threads);
    resetSVorel(rec);
    for (int t = 0; t < 36; t++) stepSARecFrameExt(rec, t, 53, (t / 12) % 2 ? plus.data() : minus.data());
    bests.emplace_back();
    for (int i = 0; i < rec->search->theories->count; i++) bests.back().push_back(rec->search->theories->items[i]->best);
    char* text = getWBAdjustedResultSVorel(rec, 36, 1, 2);
    texts.push_back(text ? text : "");
  }
  EXPECT_EQ(texts[0], " # BB # AA # BB\n");
  for (size_t k = 1; k < texts.size(); k++) {
    EXPECT_EQ(texts[k], texts[0]);
    EXPECT_EQ(bests[k], bests[0]);
  }
  freeSVorel(rec);
}
