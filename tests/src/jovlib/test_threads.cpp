#include "CThread.h"
#include "CThreadQueue.h"
#include "ext/ThreadQueue.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

int g_items[8];

// Runs a function on a joinable Thread, as the server's threads do.
template <typename F>
class FunctionThread : public Thread {
public:
    explicit FunctionThread(F f) : Thread(false), fn(f) {}
    void* run() override { return fn(); }
    F fn;
};

template <typename F>
FunctionThread<F>* startThread(F f)
{
    auto* t = new FunctionThread<F>(f);
    t->start();
    return t;
}

class Worker : public CThreadQueue {
public:
    Worker(int id, ThreadQueue<CThreadQueue*>& q) : CThreadQueue(id, q) {}
    void finish() { b_on = false; }
};

}  // namespace

TEST(ThreadQueue, OrderPositionsAndRemoval)
{
    ThreadQueue<int*> q;
    for (int i = 0; i < 4; ++i)
        q.add(&g_items[i]);
    EXPECT_EQ(q.size(), 4);
    EXPECT_EQ(q.getAt(2), &g_items[2]);
    EXPECT_EQ(q.getAt(4), nullptr);
    EXPECT_EQ(q.getAt(-1), nullptr);
    EXPECT_EQ(q.remove(), &g_items[0]);
    EXPECT_EQ(q.remove(), &g_items[1]);

    q.add(&g_items[5]);
    q.add(&g_items[5]);
    q.remove(&g_items[5]);
    EXPECT_EQ(q.size(), 2);
    q.remove(&g_items[7]);  // not queued: nothing changes, nothing waits
    EXPECT_EQ(q.size(), 2);
    EXPECT_EQ(q.remove(), &g_items[2]);
    EXPECT_EQ(q.remove(), &g_items[3]);
    q.remove(&g_items[7]);  // on an empty queue it returns at once as well
    EXPECT_EQ(q.size(), 0);
}

TEST(ThreadQueue, GetAtAndRemoveWaitForAnItem)
{
    // add wakes one waiter, so each kind of waiter is tried on its own.
    ThreadQueue<int*> q;
    auto* reader = startThread([&q]() -> void* { return q.getAt(0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    q.add(&g_items[1]);
    EXPECT_EQ(reader->join(), &g_items[1]);
    EXPECT_EQ(q.size(), 1);
    EXPECT_EQ(q.remove(), &g_items[1]);

    auto* taker = startThread([&q]() -> void* { return q.remove(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    q.add(&g_items[2]);
    EXPECT_EQ(taker->join(), &g_items[2]);
    EXPECT_EQ(q.size(), 0);
    delete reader;
    delete taker;
}

TEST(ThreadQueue, ManyProducersAndConsumersHandOverEveryItemOnce)
{
    const int producers = 4, consumers = 4, perProducer = 5000;
    std::vector<int> values(producers * perProducer);
    std::vector<std::atomic<int>> seen(values.size());
    ThreadQueue<int*> q;

    std::vector<Thread*> threads;
    for (int c = 0; c < consumers; ++c)
        threads.push_back(startThread([&]() -> void* {
            for (int i = 0; i < perProducer; ++i)
                ++seen[q.remove() - values.data()];
            return nullptr;
        }));
    for (int p = 0; p < producers; ++p)
        threads.push_back(startThread([&, p]() -> void* {
            for (int i = 0; i < perProducer; ++i)
                q.add(&values[p * perProducer + i]);
            return nullptr;
        }));
    for (Thread* t : threads) {
        t->join();
        delete t;
    }
    EXPECT_EQ(q.size(), 0);
    for (auto& n : seen)
        ASSERT_EQ(n.load(), 1);
}

TEST(CThread, JoinReturnsWhatRunReturned)
{
    CThread t(7);
    t.start();
    EXPECT_EQ(reinterpret_cast<intptr_t>(t.join()), 7);
    EXPECT_EQ(t.tid(), 7);
}

TEST(CThreadQueue, FinishedWorkerLeavesTheList)
{
    ThreadQueue<CThreadQueue*> list;
    Worker a(1, list), b(2, list);
    list.add(&a);
    list.add(&b);

    EXPECT_TRUE(b.isOn());
    EXPECT_EQ(list.size(), 2);
    b.finish();
    EXPECT_FALSE(b.isOn());
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(list.getAt(0), &a);
    EXPECT_FALSE(b.isOn());  // already gone: nothing more to remove
    EXPECT_EQ(list.size(), 1);
}

TEST(CThreadQueue, WorkersOnTheirOwnThreadsAreReaped)
{
    // Each worker lists itself, works, then clears its flag; the owner polls isOn() and
    // joins the ones that answer false, as the acceptor does.
    struct Job : CThreadQueue {
        Job(int id, ThreadQueue<CThreadQueue*>& q) : CThreadQueue(id, q) {}
        void* run() override
        {
            threadq.add(this);
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + n_tid % 5));
            b_on = false;
            return nullptr;
        }
    };
    ThreadQueue<CThreadQueue*> list;
    std::vector<Job*> jobs;
    for (int i = 0; i < 16; ++i) {
        jobs.push_back(new Job(i, list));
        jobs.back()->start();
    }
    size_t reaped = 0;
    while (reaped < jobs.size()) {
        for (Job*& job : jobs) {
            if (job && !job->isOn()) {
                job->join();
                delete job;
                job = nullptr;
                ++reaped;
            }
        }
    }
    EXPECT_EQ(list.size(), 0);
}
