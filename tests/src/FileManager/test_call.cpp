#include "CVorel.h"
#include "CVorelManager.h"
#include "Caller.h"
#include "FakeDecoder.h"
#include "Jov.h"
#include "ServerDir.h"
#include "ThreadManager.h"

#include <arpa/inet.h>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

ServerSettings twoPorts()
{
    ServerSettings settings;
    settings.n_udp_end = settings.n_udp_start + 1;
    return settings;
}

// The acceptor of the process with its pool (CHANNEL 2, two UDP ports).
class CallTest : public testing::Test {
protected:
    CallTest() : server(twoPorts())
    {
        Jov::getVorelManager();
        acceptor = new ThreadManager(1);
        acceptor->start();
    }
    ~CallTest() override
    {
        delete acceptor;
        delete Jov::p_vorel_manager;
        Jov::p_vorel_manager = nullptr;
    }

    // Waits until the log holds part at least n times.
    bool waitFor(const std::string& part, int n = 1)
    {
        for (int i = 0; i < 300; ++i) {
            if (LogCapture::count(log.text(), part) >= n)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::string recording()
    {
        std::string found;
        DIR* dir = opendir(server.path("record").c_str());
        while (dirent* entry = dir ? readdir(dir) : nullptr)
            if (std::string(entry->d_name).find(".pcm") != std::string::npos)
                found = TempDir::read(server.path("record/") + entry->d_name);
        if (dir)
            closedir(dir);
        return found;
    }

    // Distinct bytes of samples too faint to count as speech.
    static std::string pattern(size_t n, int seed)
    {
        std::string bytes(n, '\0');
        for (size_t i = 0; i < n; i += 2)
            bytes[i] = static_cast<char>((i / 2 * 3 + seed) & 3);
        return bytes;
    }

    ServerDir server;
    LogCapture log;
    ThreadManager* acceptor = nullptr;
    const int start = 20400;
};

}  // namespace

TEST_F(CallTest, ClientReadsOnlyThePortLineAndPortsRotate)
{
    std::vector<int> ports;
    for (int call = 0; call < 3; ++call) {
        Caller caller;
        const char noise[] = "ignored by the server";
        ASSERT_GT(::send(caller.tcp, noise, sizeof(noise), 0), 0);
        std::string text = caller.readAll();
        EXPECT_EQ(text, std::to_string(start + (call == 1 ? 1 : 0)) + "\n");
        EXPECT_FALSE(caller.b_closed_by_server);
        caller.hangUp();
        ASSERT_TRUE(waitFor("ThreadFTP::~ThreadFTP(", call + 1));
    }
    EXPECT_NE(log.text().find("ThreadWorker::~ThreadWorker(1) - Destroy"), std::string::npos);
}

TEST_F(CallTest, ChannelLimitRefusesTheFourthCall)
{
    Caller a, b;
    EXPECT_EQ(a.port(), start);
    EXPECT_EQ(b.port(), start + 1);
    ASSERT_TRUE(waitFor("CVorelManager::pop() - Queue Size", 2));
    // The third call is admitted but the pool has only two recognisers for it.
    Caller c;
    EXPECT_EQ(c.port(), start);
    ASSERT_TRUE(waitFor("ThreadFTP::work(3) no recogniser for the call"));
    Caller d;
    EXPECT_EQ(d.readAll(), "");
    EXPECT_TRUE(d.b_closed_by_server);
    EXPECT_TRUE(waitFor("ThreadManager::work(1) the clients queue is full"));
}

TEST_F(CallTest, SilenceIsRecognisedAtThe302ndDatagram)
{
    Caller caller;
    int n_port = caller.port();
    std::string silence(640, '\0');
    for (int i = 0; i < 302; ++i)
        caller.send(n_port, silence);
    ASSERT_TRUE(waitFor("STT result : "));
    std::string text = log.text();
    EXPECT_NE(text.find("ThreadFTP::work(1) cnt : 302"), std::string::npos);
    EXPECT_EQ(text.find("ThreadFTP::work(1) cnt : 303"), std::string::npos);
    EXPECT_NE(text.find("ThreadFTP::work(1) - SAVE WAV AND PCM FILE: "), std::string::npos);
    EXPECT_EQ(recording().size(), 302u * 640u);
    // After the result nothing more is read.
    caller.send(n_port, silence);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(log.text().find("cnt : 303"), std::string::npos);
    EXPECT_EQ(Jov::getVorelManager()->childq.size(), 0);
}

TEST_F(CallTest, LongAndOddDatagramsAreStoredAsReceived)
{
    Caller caller;
    int n_port = caller.port();
    std::string longer = pattern(641, 1);
    std::string odd = pattern(321, 2);
    caller.send(n_port, longer);
    caller.send(n_port, odd);
    for (int i = 0; i < 300; ++i)
        caller.send(n_port, std::string(640, '\0'));
    ASSERT_TRUE(waitFor("STT result : "));
    std::string pcm = recording();
    ASSERT_EQ(pcm.size(), 640u + 321u + 300u * 640u);
    EXPECT_EQ(pcm.substr(0, 640), longer.substr(0, 640));
    EXPECT_EQ(pcm.substr(640, 321), odd);
    EXPECT_NE(log.text().find("PCM Frame info : 640/640"), std::string::npos);
    EXPECT_NE(log.text().find("PCM Frame info : 321/640"), std::string::npos);
}

TEST_F(CallTest, SpeechEndsTheUtteranceAtTheFirstDatagramWithoutSpeech)
{
    std::ifstream in(TOVAN_SPEECH_FIXTURE, std::ios::binary);
    std::string speech((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Caller caller;
    int n_port = caller.port();
    size_t n_sent = 0;
    for (; n_sent + 640 <= speech.size() && log.text().find("STT result : ") == std::string::npos; n_sent += 640)
        caller.send(n_port, speech.substr(n_sent, 640));
    ASSERT_TRUE(waitFor("STT result : "));
    std::string text = log.text();
    EXPECT_NE(text.find("ThreadFTP::work(1) exit : -1"), std::string::npos);
    std::string pcm = recording();
    ASSERT_GT(pcm.size(), 0u);
    EXPECT_LT(pcm.size(), 302u * 640u);
    EXPECT_EQ(pcm, speech.substr(0, pcm.size()));
}

TEST_F(CallTest, HangingUpBeforeTheEndRecordsNothingAndReturnsTheRecogniser)
{
    Caller caller;
    int n_port = caller.port();
    for (int i = 0; i < 5; ++i)
        caller.send(n_port, std::string(640, '\0'));
    ASSERT_TRUE(waitFor("cnt : 5"));
    caller.hangUp();
    ASSERT_TRUE(waitFor("ThreadFTP::~ThreadFTP(1) - Destroy"));
    EXPECT_EQ(log.text().find("SAVE WAV AND PCM FILE"), std::string::npos);
    EXPECT_EQ(recording(), "");
    CVorelManager* pool = Jov::getVorelManager();
    pthread_mutex_lock(&pool->mutex);
    EXPECT_EQ(pool->p_master[pool->n_foreground]->n_cnt, 0);
    pthread_mutex_unlock(&pool->mutex);
}

// Shutdown with calls still connected ends them before the pool goes.
TEST_F(CallTest, StopEndsConnectedCalls)
{
    Caller a, b;
    EXPECT_EQ(a.port(), start);
    EXPECT_EQ(b.port(), start + 1);
    ASSERT_TRUE(waitFor("send port num", 2));
    acceptor->stop();
    EXPECT_EQ(acceptor->threadq.size(), 0);
    EXPECT_EQ(Jov::getVorelManager()->childq.size(), 0);
    EXPECT_EQ(a.readAll(), "");
    EXPECT_TRUE(a.b_closed_by_server);
}
