#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/LoadBalance.h"

// The balancer is process-wide and is never switched off once enabled, so the order of the
// steps here matters: the disabled state is checked first.
TEST(LoadBalance, OffThenSharedOutThenUnderThreads) {
  EXPECT_EQ(getLoadBalance(), 0);
  EXPECT_EQ(incSVorelLB(), 0);
  EXPECT_EQ(getSVorelLB(), 0);
  EXPECT_EQ(getNumPerCores(), 4);
  setSVorelLBCores(1);
  EXPECT_EQ(getNumPerCores(), 1);

  EXPECT_EQ(enableSVorelLB(0, 1), -1);
  EXPECT_EQ(getLoadBalance(), 0);

  EXPECT_EQ(enableSVorelLB(2, 4), -1);  // enabled, but below the minimum
  EXPECT_EQ(getLoadBalance(), 2);
  EXPECT_EQ(getNumPerCores(), 2);

  EXPECT_EQ(enableSVorelLB(8, 2), 0);
  EXPECT_EQ(getNumPerCores(), 8);
  std::vector<int> shares;
  for (int i = 0; i < 3; i++) {
    incSVorelLB();
    shares.push_back(getNumPerCores());
  }
  EXPECT_EQ(shares, (std::vector<int>{8, 4, 2}));
  incSARecLB();  // 8 / 4 is 2, the minimum
  EXPECT_EQ(getNumPerCores(), 2);
  for (int i = 0; i < 4; i++) decSVorelLB();
  EXPECT_EQ(getSVorelLB(), 0);
  EXPECT_EQ(getNumPerCores(), 8);
  decSVorelLB();
  EXPECT_EQ(getSARecLB(), 0);
  EXPECT_EQ(getNumPerCores(), 8);
  EXPECT_EQ(enableSVorelLB(8, 0), 0);
  EXPECT_EQ(getNumMinCores(), 1);

  // Recognisers announce and retire themselves from many threads while searches read.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; i++) {
        incSVorelLB();
        EXPECT_GE(getNumPerCores(), 1);
        decSVorelLB();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(getSVorelLB(), 0);
  EXPECT_EQ(getNumPerCores(), 8);

  char text[256] = {};
  FILE* out = fmemopen(text, sizeof text, "w");
  showSVorelLB(out);
  fclose(out);
  EXPECT_STREQ(text,
               "Load balance status = 8\nNum of loads        = 0\nNum of sys cores    = 8\n"
               "Num of per cores    = 8\nNum of min cores    = 1\n");
}
