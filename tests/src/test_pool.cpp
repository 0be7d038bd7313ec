#include "CConfiguration.h"
#include "CVorel.h"
#include "CVorelManager.h"
#include "FakeDecoder.h"
#include "Jov.h"
#include "ServerDir.h"
#include "postproc.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// The pool of the process, loaded from the demo model directory (CHANNEL 2).
class PoolTest : public testing::Test {
protected:
    void SetUp() override { pool = Jov::getVorelManager(); }
    void TearDown() override
    {
        delete pool;
        Jov::p_vorel_manager = nullptr;
        EXPECT_EQ(g_fake_decoder.n_masters_freed_early, 0);
    }
    CVorel* foreground() { return pool->p_master[pool->n_foreground]; }
    CVorel* background() { return pool->p_master[pool->n_background]; }
    // The pool's mutex is free.
    void expectUnlocked()
    {
        ASSERT_EQ(pthread_mutex_trylock(&pool->mutex), 0);
        pthread_mutex_unlock(&pool->mutex);
    }

    ServerDir server;
    LogCapture log;
    CVorelManager* pool = nullptr;
};

}  // namespace

TEST_F(PoolTest, StartUpLoadsTheMastersAndThePostProcessor)
{
    EXPECT_EQ(Jov::getVorelManager(), pool);
    std::string text = log.text();
    // The optional second model is not there: nothing failed.
    EXPECT_NE(text.find("][i]  = vorel.yn.m - no second model configured (/home/opsuser/Ovikdnn/default_yn/ not "
                        "found)"),
              std::string::npos);
    EXPECT_EQ(text.find("][e] "), std::string::npos) << text;
    EXPECT_NE(text.find("CVorelManager::createMaster() - Create Foreground Master Vorel - Version: 0"),
              std::string::npos);
    EXPECT_NE(text.find("CVorel::createPostProc() - Lat2cnWordNbestOutInit - OK !"), std::string::npos);
    ASSERT_NE(foreground(), nullptr);
    EXPECT_NE(foreground()->pVorel, nullptr);
    EXPECT_EQ(background(), nullptr);
}

TEST_F(PoolTest, ChannelLimitAndReturn)
{
    CVorel* a = pool->pop();
    expectUnlocked();
    CVorel* b = pool->pop();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(foreground()->n_cnt, 2);
    EXPECT_EQ(pool->childq.size(), 2);

    log.clear();
    EXPECT_EQ(pool->pop(), nullptr);
    expectUnlocked();
    EXPECT_NE(log.text().find("CVorelManager::popChild() - No Child(Channel Full) !"), std::string::npos);

    pool->push(a);
    expectUnlocked();
    EXPECT_EQ(foreground()->n_cnt, 1);
    CVorel* c = pool->pop();
    EXPECT_NE(c, nullptr);
    pool->push(b);
    pool->push(c);
    EXPECT_EQ(foreground()->n_cnt, 0);
    EXPECT_EQ(pool->childq.size(), 0);
    EXPECT_NE(log.text().find("CVorelManager::push() - Child Vorel Version: 0, Queue Size(0): 1 > 0"),
              std::string::npos);
    pool->push(nullptr);
}

TEST_F(PoolTest, FailedChildIsNeitherHandedOutNorCounted)
{
    g_fake_decoder.b_fail_child = true;
    EXPECT_EQ(pool->pop(), nullptr);
    g_fake_decoder.b_fail_child = false;
    EXPECT_NE(log.text().find(" = vorel.c0 - fail to create child vorel .."), std::string::npos);
    EXPECT_EQ(foreground()->n_cnt, 0);
    EXPECT_EQ(pool->childq.size(), 0);
    expectUnlocked();
}

TEST_F(PoolTest, HigherVersionSwapsAndTheOldMasterRetiresWithItsLastChild)
{
    CVorel* old_child = pool->pop();
    CVorel* old_master = foreground();
    Jov::conf()->g_vorel.n_version = 401;
    pool->createMaster();
    EXPECT_EQ(pool->n_foreground, 1);
    EXPECT_EQ(foreground()->n_version, 401);
    EXPECT_EQ(background(), old_master);

    // New calls get children of the new master; the old master waits for its child.
    CVorel* new_child = pool->pop();
    EXPECT_EQ(new_child->p_parent, foreground());
    EXPECT_EQ(foreground()->n_cnt, 1);
    EXPECT_EQ(old_master->n_cnt, 1);

    // A refresh while the retired master still serves a call leaves it alone.
    log.clear();
    Jov::conf()->g_vorel.n_version = 402;
    pool->createMaster();
    EXPECT_EQ(background(), old_master);
    EXPECT_EQ(foreground()->n_version, 401);
    EXPECT_NE(log.text().find("Background Master Vorel still in use"), std::string::npos);

    log.clear();
    pool->push(old_child);
    EXPECT_EQ(background(), nullptr);
    EXPECT_NE(log.text().find("CVorelManager::push() - Background Master Vorel Closed"), std::string::npos);
    pool->push(new_child);
    EXPECT_EQ(foreground()->n_cnt, 0);
}

TEST_F(PoolTest, SameVersionRefreshIsClosedAtTheNextReturn)
{
    CVorel* child = pool->pop();
    pool->createMaster();
    EXPECT_EQ(pool->n_foreground, 0);
    ASSERT_NE(background(), nullptr);
    EXPECT_NE(log.text().find("CVorelManager::createMaster() - Create Background Master Vorel - Version: 0"),
              std::string::npos);
    log.clear();
    pool->push(child);
    EXPECT_EQ(background(), nullptr);
    EXPECT_NE(log.text().find("CVorelManager::push() - Background Master Vorel Closed"), std::string::npos);
}

TEST_F(PoolTest, MasterThatFailsToLoadNeverServes)
{
    ASSERT_EQ(remove(server.path("models/demo/stt_images_dnn/stt_release.sam.bin").c_str()), 0);
    Jov::conf()->g_vorel.n_version = 9;
    pool->createMaster();
    EXPECT_EQ(pool->n_foreground, 0);
    ASSERT_NE(background(), nullptr);
    EXPECT_EQ(background()->pVorel, nullptr);
    CVorel* child = pool->pop();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->p_parent, foreground());
    pool->push(child);
}

// A master that does not load says which folder it tried and what it lacked.
TEST_F(PoolTest, FailedMasterNamesItsFolderAndTheFirstMissingFile)
{
    ASSERT_EQ(remove(server.path("models/demo/stt_images_dnn/stt_release.sam.bin").c_str()), 0);
    const struct {
        const char* target;
        std::string error;
    } cases[] = {
        {"nowhere", "model folder " + server.path("models/nowhere/") + " not found"},
        {"demo", "model folder " + server.modelDir() + " lacks stt_images_dnn/stt_release.sam.bin"},
    };
    for (const auto& c : cases) {
        log.clear();
        Jov::conf()->g_vorel.s_target = c.target;
        pool->createMaster();
        EXPECT_EQ(LogCapture::count(log.text(), "][e] CVorel::createMaster() - createMasterVorelDNN - Fail .. " +
                                                    c.error + "\n"),
                  1)
            << log.text();
    }
}

TEST_F(PoolTest, ShutdownClosesQueuedChildrenBeforeTheirMasters)
{
    CVorel* child = pool->pop();
    ASSERT_NE(child, nullptr);
    log.clear();
    delete pool;
    pool = nullptr;
    Jov::p_vorel_manager = nullptr;
    std::string text = log.text();
    size_t at_child = text.find("CVorel::closeChild() - (1/1) freeChildVorelDNN");
    size_t at_all = text.find("CVorelManager::closeMaster() - Close All Master Vorel");
    size_t at_master = text.find("CVorel::closeMaster() - (2/2) freeMasterVorelDNN");
    ASSERT_NE(at_child, std::string::npos);
    ASSERT_NE(at_all, std::string::npos);
    ASSERT_NE(at_master, std::string::npos);
    EXPECT_LT(at_child, at_all);
    EXPECT_LT(at_all, at_master);
    EXPECT_NE(text.find("CVorelManager::closeChild() - Queue Size: 1"), std::string::npos);
}

// Calls take and return children while the main worker refreshes the masters.
TEST_F(PoolTest, ConcurrentCallsAndRefreshes)
{
    std::vector<std::thread> calls;
    for (int t = 0; t < 3; ++t)
        calls.emplace_back([this] {
            for (int i = 0; i < 15; ++i)
                pool->push(pool->pop());
        });
    for (int v = 1; v <= 3; ++v) {
        // As the daily refresh does: calls read the settings under the pool's mutex.
        pthread_mutex_lock(&pool->mutex);
        Jov::conf()->g_vorel.n_version = v;
        pthread_mutex_unlock(&pool->mutex);
        pool->createMaster();
    }
    for (auto& t : calls)
        t.join();
    EXPECT_EQ(pool->childq.size(), 0);
    EXPECT_EQ(foreground()->n_cnt, 0);
    expectUnlocked();
}

// Each refresh with a higher version serves the next calls, also while calls keep returning
// children: a child returned while the new master is being put in place must not close it.
TEST_F(PoolTest, HigherVersionRefreshServesTheNextCallsWhileCallsReturn)
{
    std::atomic<bool> b_stop{false};
    std::vector<std::thread> calls;
    for (int t = 0; t < 2; ++t)
        calls.emplace_back([this, &b_stop] {
            while (!b_stop)
                pool->push(pool->pop());
        });
    for (int v = 1; v <= 50; ++v) {
        // The master retired by the last refresh closes with its last child; until then a
        // refresh would rightly be skipped.
        for (;;) {
            pthread_mutex_lock(&pool->mutex);
            bool b_free = background() == nullptr;
            if (b_free)
                Jov::conf()->g_vorel.n_version = v;
            pthread_mutex_unlock(&pool->mutex);
            if (b_free)
                break;
            std::this_thread::yield();
        }
        pool->createMaster();
        pthread_mutex_lock(&pool->mutex);
        int n_version = foreground()->n_version;
        pthread_mutex_unlock(&pool->mutex);
        EXPECT_EQ(n_version, v);
        if (n_version != v)
            break;
    }
    b_stop = true;
    for (auto& t : calls)
        t.join();
    EXPECT_EQ(foreground()->n_cnt, 0);
}

// A post-processor that could not start with the first master starts with the first master
// that loads; results would otherwise stay empty for ever.
TEST(PoolStartUp, FirstMasterThatLoadsStartsThePostProcessor)
{
    ServerDir server;
    LogCapture log;
    std::string s_image = server.path("models/demo/stt_images_dnn/stt_release.sam.bin");
    ASSERT_EQ(remove(s_image.c_str()), 0);
    CVorelManager* pool = Jov::getVorelManager();
    EXPECT_NE(log.text().find(" = vorel.m - fail to create master vorel .."), std::string::npos);
    char out[64];
    EXPECT_EQ(SPLPostProc("a b", out, sizeof(out)), -1);

    server.dir.write("models/demo/stt_images_dnn/stt_release.sam.bin", "image");
    Jov::conf()->g_vorel.n_version = 3;
    pool->createMaster();
    EXPECT_NE(log.text().find("CVorel::createPostProc() - Lat2cnWordNbestOutInit - OK !"), std::string::npos);
    EXPECT_EQ(pool->p_master[pool->n_foreground]->n_version, 3);
    EXPECT_EQ(SPLPostProc("a b", out, sizeof(out)), 1);
    EXPECT_STRNE(out, "");

    delete pool;
    Jov::p_vorel_manager = nullptr;
    EXPECT_EQ(SPLPostProc("a b", out, sizeof(out)), -1);
}
