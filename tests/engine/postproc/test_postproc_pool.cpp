// The worker pool: its states, its failures, and many callers on few workers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "crf_test_models.h"
#include "demo_models.h"
#include "postproc.h"

namespace {

int init(int workers)
{
    return Lat2cnWordNbestOutInit(kTagging.c_str(), kChunking.c_str(), kUserDic.c_str(), workers);
}

int call(const char* in, std::string& result)
{
    char out[4096] = "stale";
    int rc = SPLPostProc(in, out, sizeof out);
    result = out;
    return rc;
}

TEST(PostProcPool, CallsWithoutWorkersFailCleanly)
{
    std::string out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(call("a b", out), -1);  // never initialised
    EXPECT_EQ(out, "");
    EXPECT_EQ(init(0), 1);
    EXPECT_EQ(call("a b", out), -1);
    EXPECT_EQ(init(1), 1);
    EXPECT_EQ(call("a b", out), 1);
    EXPECT_EQ(closeSPLPostProc(), 1);
    EXPECT_EQ(call("a b", out), -1);
    char segmented[16];
    EXPECT_EQ(SPLPostProcSentenceSegment("a b", segmented, sizeof segmented), -1);
    EXPECT_EQ(closeSPLPostProc(), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("SPLPostProc() - the post-processor has no worker\n"), std::string::npos);
}

TEST(PostProcPool, UnusableModelsMakeInitialisationFail)
{
    std::string truncated = readFileBytes(kTagging);
    truncated.resize(truncated.size() - 1);
    const std::string badModels[] = {tempPath("absent.bin"), writeText("truncated.bin", truncated)};
    testing::internal::CaptureStderr();
    for (const std::string& bad : badModels) {
        EXPECT_EQ(Lat2cnWordNbestOutInit(kTagging.c_str(), bad.c_str(), kUserDic.c_str(), 3), -1);
        std::string out;
        EXPECT_EQ(call("a b", out), -1);
    }
    EXPECT_EQ(Lat2cnWordNbestOutInit(kTagging.c_str(), nullptr, kUserDic.c_str(), 1), -1);
    // A dictionary that opens and cannot be read (a folder) once left the workers without its words.
    const std::string folder = tempPath("user_dic_folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(Lat2cnWordNbestOutInit(kTagging.c_str(), kChunking.c_str(), folder.c_str(), 2), -1);
    std::string out;
    EXPECT_EQ(call("a b", out), -1);
    rmdir(folder.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Lat2cnWordNbestOutInit() - worker 0 cannot load its models\n"), std::string::npos);
    EXPECT_NE(err.find("the user dictionary " + folder + ": cannot read the file: Is a directory\n"), std::string::npos);
    // The last failure's file and why, for a loader's log line.
    EXPECT_EQ(std::string(Lat2cnInitFault()), "the user dictionary " + folder + ": cannot read the file: Is a directory");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Lat2cnWordNbestOutInit(kTagging.c_str(), badModels[1].c_str(), kUserDic.c_str(), 1), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(Lat2cnInitFault()), "CModel::load_model() - " + badModels[1] + ": count out of range");
    EXPECT_EQ(init(1), 1);
    EXPECT_STREQ(Lat2cnInitFault(), "");
    EXPECT_EQ(closeSPLPostProc(), 1);
}

TEST(PostProcPool, InitialisationAnnouncesEachWorkerUpToThirtyTwo)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(init(40), 1);
    std::string printed = testing::internal::GetCapturedStdout();
    std::string expected;
    for (int th = 0; th < 32; ++th)
        expected += "  Init Ovik DEd3 [th = " + std::to_string(th) + "/32] " + kTagging + ":" + kChunking + "\n";
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(closeSPLPostProc(), 1);

    testing::internal::CaptureStdout();
    EXPECT_EQ(createSPLPostProc(kTagging.c_str(), kChunking.c_str(), kUserDic.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(closeSPLPostProc(), 1);
}

TEST(PostProcPool, MissingUserDictionaryLeavesWordsUnjoined)
{
    const std::string missing = tempPath("no_user_dic.txt");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Lat2cnWordNbestOutInit(kTagging.c_str(), kChunking.c_str(), missing.c_str(), 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "file open error: " + missing + "\n");
    std::string out;
    EXPECT_EQ(call("\xb4\xeb\xc7\xd1 \xb9\xce\xb1\xb9", out), 1);  // "대한 민국"
    EXPECT_EQ(out, "\xb4\xeb\xc7\xd1 \xb9\xce\xb1\xb9\n");
    EXPECT_EQ(closeSPLPostProc(), 1);
}

// Recogniser-like texts of several sentences, some with dictionary entries.
std::vector<std::string> sampleTexts()
{
    const char* words[] = {"\xc7\xd0\xb1\xb3", "\xbf\xa1", "\xb0\xac\xbd\xc0\xb4\xcf\xb4\xd9", "\xb9\xe4",
                           "\xc0\xbb", "\xb8\xd4\xbe\xfa\xbe\xee\xbf\xe4", "\xbc\xad\xbf\xef", "\xbf\xaa",
                           "\xb4\xeb\xc7\xd1", "\xb9\xce\xb1\xb9"};
    std::vector<std::string> texts;
    for (int t = 0; t < 24; ++t) {
        std::string text;
        for (int w = 0; w < 3 + t; ++w) text += std::string(words[(t * 7 + w * 3) % 10]) + " ";
        texts.push_back(text);
    }
    return texts;
}

TEST(PostProcPool, ManyThreadsOnFewWorkersGiveTheSingleThreadOutputs)
{
    const std::vector<std::string> texts = sampleTexts();
    ASSERT_EQ(init(1), 1);
    std::vector<std::string> expected(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(call(texts[i].c_str(), expected[i]), 1);
    ASSERT_EQ(closeSPLPostProc(), 1);

    for (int workers : {4, 1}) {
        testing::internal::CaptureStdout();
        ASSERT_EQ(init(workers), 1);
        testing::internal::GetCapturedStdout();
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 16; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round) {
                    size_t i = (t * 5 + round) % texts.size();
                    std::string out;
                    if (call(texts[i].c_str(), out) != 1 || out != expected[i]) ++mismatches;
                }
            });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(mismatches, 0) << workers << " workers";
        EXPECT_EQ(closeSPLPostProc(), 1);
    }
}

// Finalising while callers wait: it waits for the workers in use, and every
// caller then either got its text or a clean failure.
TEST(PostProcPool, FinalisingWhileCallersWaitEndsTheirCallsCleanly)
{
    ASSERT_EQ(init(1), 1);
    const std::vector<std::string> texts = sampleTexts();
    std::atomic<int> done{0};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    testing::internal::CaptureStderr();
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0;; ++round) {
                std::string out;
                int rc = call(texts[(t + round) % texts.size()].c_str(), out);
                if (rc == -1) break;
                if (rc != 1 || out.empty()) ++bad;
                ++done;
            }
        });
    while (done < 50) std::this_thread::yield();
    EXPECT_EQ(closeSPLPostProc(), 1);
    for (auto& thread : threads) thread.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(bad, 0);
}

}  // namespace
