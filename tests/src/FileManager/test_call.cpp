#include "CVorel.h"
#include "CVorelManager.h"
#include "Caller.h"
#include "FakeDecoder.h"
#include "Jov.h"
#include "ServerDir.h"
#include "ThreadManager.h"

#include <algorithm>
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

// CHANNEL 2 with the given number of UDP ports and idle time.
ServerSettings channelsOfTwo(int n_ports, int n_idle_seconds = 10)
{
    ServerSettings settings;
    settings.n_udp_end = settings.n_udp_start + n_ports - 1;
    settings.n_idle_seconds = n_idle_seconds;
    return settings;
}

// The acceptor of the process with its pool (CHANNEL 2, two UDP ports unless a test says).
class CallTest : public testing::Test {
protected:
    explicit CallTest(const ServerSettings& settings = channelsOfTwo(2)) : server(settings)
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

TEST_F(CallTest, ExactlyTheChannelCountIsAdmittedAndHungUpCallsFreeTheirChannels)
{
    {
        Caller a, b;
        EXPECT_EQ(a.port(), start);
        EXPECT_EQ(b.port(), start + 1);
        // A third caller is refused before any port is announced.
        Caller c;
        EXPECT_EQ(c.readAll(), "");
        EXPECT_TRUE(c.b_closed_by_server);
        EXPECT_TRUE(waitFor("ThreadManager::work(1) the clients queue is full"));
    }
    // Once a burst has hung up, the next callers are served by a server that took its last
    // workers' ends in while it waited in accept. A worker that has just destroyed its audio
    // object may still be listed when the first of them comes, and its port is then the
    // second one's.
    ASSERT_TRUE(waitFor("ThreadFTP::~ThreadFTP(", 2));
    Caller d, e;
    std::vector<int> ports = {d.port(), e.port()};
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<int>{start, start + 1}));
    EXPECT_FALSE(e.b_closed_by_server);
    EXPECT_EQ(LogCapture::count(log.text(), "the clients queue is full"), 1);
    EXPECT_EQ(LogCapture::count(log.text(), "CVorelManager::popChild() - No Child"), 0);
}

// Audio is taken from the caller's address only, and from the port of its first datagram.
TEST_F(CallTest, OnlyTheCallersFirstSourceIsHeard)
{
    int intruder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in other_host = {};
    other_host.sin_family = AF_INET;
    other_host.sin_addr.s_addr = inet_addr("127.0.0.2");
    ASSERT_EQ(bind(intruder, reinterpret_cast<sockaddr*>(&other_host), sizeof(other_host)), 0);
    int same_host = socket(AF_INET, SOCK_DGRAM, 0);

    Caller caller;
    int n_port = caller.port();
    // Sent at once: the port is bound before it is announced.
    std::string first = pattern(640, 1);
    Caller::sendFrom(intruder, n_port, pattern(640, 2));
    caller.send(n_port, first);
    Caller::sendFrom(same_host, n_port, pattern(640, 3));
    Caller::sendFrom(intruder, n_port, pattern(640, 2));
    for (int i = 0; i < 301; ++i)
        caller.send(n_port, std::string(640, '\0'));
    ASSERT_TRUE(waitFor("STT result : "));
    EXPECT_EQ(recording(), first + std::string(301 * 640, '\0'));
    EXPECT_EQ(LogCapture::count(log.text(), "not the caller's"), 1);
    close(intruder);
    close(same_host);
}

// A port that cannot be bound is never announced; the next caller gets the next port.
TEST_F(CallTest, UnbindablePortEndsTheCallUnannounced)
{
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(start));
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    Caller refused;
    EXPECT_EQ(refused.readAll(), "");
    EXPECT_TRUE(refused.b_closed_by_server);
    EXPECT_TRUE(waitFor("][e] ThreadFTP::work(1) fail to call bind() - UDP port 20400"));
    Caller next;
    EXPECT_EQ(next.port(), start + 1);
    close(holder);
}

// The port is told before the recogniser is made (callers in a crowd would otherwise wait for
// every recogniser made before theirs); a call that then gets none is ended and logged, and
// frees its channel.
TEST_F(CallTest, CallWithoutARecogniserIsToldItsPortThenEnded)
{
    g_fake_decoder.b_fail_child = true;
    Caller unserved;
    EXPECT_EQ(unserved.readAll(), std::to_string(start) + "\n");
    EXPECT_TRUE(unserved.b_closed_by_server);
    EXPECT_TRUE(waitFor("][e] ThreadFTP::work(1) no recogniser for the call, call ended"));
    g_fake_decoder.b_fail_child = false;
    Caller next;
    EXPECT_GE(next.port(), start);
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

// Odd-length datagrams leave the end-point detector reading the samples the recording holds.
TEST_F(CallTest, SpeechEndsTheUtteranceAtTheFirstDatagramWithoutSpeech)
{
    std::ifstream in(TOVAN_SPEECH_FIXTURE, std::ios::binary);
    std::string speech((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t n_datagram : {640u, 639u}) {
        SCOPED_TRACE(n_datagram);
        log.clear();
        Caller caller;
        int n_port = caller.port();
        size_t n_sent = 0;
        for (; n_sent + n_datagram <= speech.size() && log.text().find("STT result : ") == std::string::npos;
             n_sent += n_datagram)
            caller.send(n_port, speech.substr(n_sent, n_datagram));
        ASSERT_TRUE(waitFor("STT result : "));
        std::string text = log.text();
        EXPECT_NE(text.find(") exit : -1"), std::string::npos);
        EXPECT_EQ(text.find(") cnt : 302"), std::string::npos);
        std::string pcm = recording();
        ASSERT_GT(pcm.size(), 0u);
        EXPECT_EQ(pcm, speech.substr(0, pcm.size()));
        caller.hangUp();
        ASSERT_TRUE(waitFor("ThreadFTP::~ThreadFTP("));
        ASSERT_EQ(system(("rm -f '" + server.path("record") + "'/*").c_str()), 0);
    }
}

TEST_F(CallTest, HangingUpBeforeTheEndRecordsAndRecognisesWhatCame)
{
    Caller caller;
    int n_port = caller.port();
    std::string sent;
    for (int i = 0; i < 5; ++i) {
        sent += pattern(640, i);
        caller.send(n_port, pattern(640, i));
    }
    ASSERT_TRUE(waitFor("cnt : 6"));
    caller.hangUp();
    ASSERT_TRUE(waitFor("ThreadFTP::~ThreadFTP(1) - Destroy"));
    std::string text = log.text();
    EXPECT_NE(text.find("][i] ThreadFTP::work(1) call ended before the end of speech, 3200 bytes received"),
              std::string::npos);
    EXPECT_NE(text.find("][i] ThreadFTP::work(1) - SAVE WAV AND PCM FILE: "), std::string::npos);
    EXPECT_NE(text.find("][i] ThreadFTP::work(1) STT result : "), std::string::npos);
    EXPECT_EQ(recording(), sent);
    CVorelManager* pool = Jov::getVorelManager();
    pthread_mutex_lock(&pool->mutex);
    EXPECT_EQ(pool->p_master[pool->n_foreground]->n_cnt, 0);
    pthread_mutex_unlock(&pool->mutex);
}

// With three ports, short calls move the counter round to the port a long call still holds.
class ThreePortCallTest : public CallTest {
protected:
    ThreePortCallTest() : CallTest(channelsOfTwo(3)) {}
};

TEST_F(ThreePortCallTest, PortOfALiveCallIsNotHandedOutAgain)
{
    Caller held;
    EXPECT_EQ(held.port(), start);
    for (int call = 2; call <= 3; ++call) {
        Caller brief;
        EXPECT_EQ(brief.port(), start + call - 1);
        brief.hangUp();
        ASSERT_TRUE(waitFor("ThreadFTP::~ThreadFTP(" + std::to_string(call) + ") - Destroy"));
    }
    Caller next;
    int n_port = next.port();
    EXPECT_EQ(n_port, start + 1);
    for (int i = 0; i < 302; ++i)
        next.send(n_port, std::string(640, '\0'));
    ASSERT_TRUE(waitFor("ThreadFTP::work(4) STT result : "));
    EXPECT_EQ(log.text().find("ThreadFTP::work(1) cnt : 2"), std::string::npos);
}

// A caller that sends nothing, or keeps the line after its result, gives its channel back.
class IdleCallTest : public CallTest {
protected:
    IdleCallTest() : CallTest(channelsOfTwo(2, 1)) {}
};

TEST_F(IdleCallTest, SilentOrLingeringCallersAreHungUp)
{
    Caller silent, lingering;
    EXPECT_GT(silent.port(), 0);
    int n_port = lingering.port();
    for (int i = 0; i < 302; ++i)
        lingering.send(n_port, std::string(640, '\0'));
    EXPECT_TRUE(silent.closedByServerWithin(10));
    EXPECT_TRUE(lingering.closedByServerWithin(10));
    std::string text = log.text();
    EXPECT_NE(text.find("][i] ThreadFTP::work(1) no audio for 1 s, call ended"), std::string::npos);
    EXPECT_NE(text.find("][i] ThreadFTP::work(2) line kept 1 s after the result, call ended"), std::string::npos);
    EXPECT_EQ(text.find("ThreadFTP::work(1) - SAVE WAV AND PCM FILE"), std::string::npos);
    Caller a, b;
    EXPECT_GT(a.port(), 0);
    EXPECT_GT(b.port(), 0);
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
