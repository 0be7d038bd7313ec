#include "CVorel.h"
#include "CVorelManager.h"
#include "Caller.h"
#include "FakeDecoder.h"
#include "Jov.h"
#include "ServerDir.h"
#include "ThreadManager.h"
#include "UtteranceEnd.h"
#include "postproc.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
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
        g_fake_decoder.b_hold_child = false;
        g_fake_decoder.b_fail_child = false;
        delete acceptor;
        delete Jov::p_vorel_manager;
        Jov::p_vorel_manager = nullptr;
    }

    // Waits until the log holds part at least n times; only a fault takes the whole minute.
    bool waitFor(const std::string& part, int n = 1)
    {
        for (int i = 0; i < Caller::kWaitSeconds * 20; ++i) {
            if (LogCapture::count(log.text(), part) >= n)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // The PCM file that the given call recorded, as its log line names it.
    std::string recordingOf(int n_call)
    {
        std::string line = "ThreadFTP::work(" + std::to_string(n_call) + ") - SAVE WAV AND PCM FILE: ";
        std::string text = log.text();
        size_t at = text.find(line);
        if (at == std::string::npos)
            return "";
        at += line.size();
        std::string name = text.substr(at, text.find('\n', at) - at);
        return TempDir::read(server.path("record/" + name.substr(0, name.rfind('.')) + ".pcm"));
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
        EXPECT_EQ(c.portLine(), "");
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

// A datagram of a call, faint enough to be no speech: the caller and the datagram's index in
// the low two bits of its first eight samples.
static std::string numbered(int n_caller, int n_index)
{
    const int n_id = n_caller << 12 | n_index;
    std::string bytes(640, '\0');
    for (int k = 0; k < 8; ++k)
        bytes[2 * k] = static_cast<char>(n_id >> (2 * k) & 3);
    return bytes;
}

// The caller and index of a numbered datagram.
static int idOf(const std::string& pcm, size_t at)
{
    int n_id = 0;
    for (int k = 0; k < 8; ++k)
        n_id |= (pcm[at + 2 * k] & 3) << (2 * k);
    return n_id;
}

// The indices of the numbered datagrams that a recording holds, in its order.
static std::vector<int> indicesOf(const std::string& pcm)
{
    std::vector<int> indices;
    for (size_t at = 0; at + 640 <= pcm.size(); at += 640)
        indices.push_back(idOf(pcm, at) & 0xfff);
    return indices;
}

// The port a socket is bound to.
static int boundPort(int sock)
{
    sockaddr_in addr = {};
    socklen_t n_len = sizeof(addr);
    getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &n_len);
    return ntohs(addr.sin_port);
}

// Whether a recording holds the numbered datagrams of one caller only, in the order sent from
// its first on, and any it misses are those the log says its socket dropped (a loaded machine
// may drop some): the call's log is given.
static testing::AssertionResult callersOnly(const std::string& pcm, int n_caller, const std::string& text)
{
    if (pcm.empty() || pcm.size() % 640 != 0)
        return testing::AssertionFailure() << "a recording of " << pcm.size() << " bytes";
    std::vector<int> indices = indicesOf(pcm);
    for (size_t k = 0; k < indices.size(); ++k) {
        if (pcm.substr(640 * k, 640) != numbered(n_caller, indices[k]) || (k > 0 && indices[k] <= indices[k - 1]))
            return testing::AssertionFailure() << "datagram " << k << " is not the caller's next";
    }
    int n_missing = indices.back() + 1 - static_cast<int>(indices.size());
    if (n_missing > 0 && text.find("WARN: " + std::to_string(n_missing) + " datagrams of the call dropped by its "
                                   "socket") == std::string::npos)
        return testing::AssertionFailure() << n_missing << " datagrams missing unsaid";
    return testing::AssertionSuccess();
}

// Audio is taken from the caller's address only, and from the port of its first datagram;
// what others send is dropped, and named with its count once the call is over.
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
    caller.hangUp();
    ASSERT_TRUE(waitFor("ThreadFTP::~ThreadFTP(1) - Destroy"));
    std::string text = log.text();
    EXPECT_EQ(LogCapture::count(text, "not the caller's"), 1);
    EXPECT_NE(text.find("][w] ThreadFTP::work(1) WARN: datagrams not the caller's dropped: 127.0.0.2:" +
                        std::to_string(boundPort(intruder)) + " (2), 127.0.0.1:" + std::to_string(boundPort(same_host)) +
                        " (1)\n"),
              std::string::npos)
        << text;
    close(intruder);
    close(same_host);
}

// A caller whose source port changes mid-call (NAT rebinding, a gateway's fail-over) keeps its
// call once its old port has been silent for half a second: the new port's first datagrams,
// which came meanwhile, are not lost.
TEST_F(CallTest, CallerMovingToANewSourcePortKeepsItsCall)
{
    Caller caller;
    int n_port = caller.port();
    int moved = socket(AF_INET, SOCK_DGRAM, 0);
    for (int i = 0; i < 302; ++i) {
        // Around the move the caller streams in real time, a datagram of 20 ms every 20 ms.
        Caller::sendFrom(i < 100 ? caller.udp : moved, n_port, numbered(1, i), i < 100 || i >= 140);
        if (i >= 100 && i < 140)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(waitFor("STT result : "));
    caller.hangUp();
    ASSERT_TRUE(waitFor("ThreadFTP::~ThreadFTP(1) - Destroy"));
    std::string text = log.text();
    std::string pcm = recording();
    EXPECT_TRUE(callersOnly(pcm, 1, text));
    // The datagrams after the move, those the call held while it waited to follow included.
    EXPECT_GE(indicesOf(pcm).back(), 140);
    const std::string moved_line = "][i] ThreadFTP::work(1) the caller moved from 127.0.0.1:" +
                                   std::to_string(boundPort(caller.udp)) + " to 127.0.0.1:" +
                                   std::to_string(boundPort(moved)) + " after 0.";
    EXPECT_EQ(LogCapture::count(text, moved_line), 1) << text;
    EXPECT_EQ(text.find("not the caller's"), std::string::npos);
    close(moved);
}

// A port that another program held when the server started, and still holds, is never
// announced; the next caller gets the next port.
TEST_F(CallTest, UnbindablePortEndsTheCallUnannounced)
{
    delete acceptor;
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(start));
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    acceptor = new ThreadManager(1);
    acceptor->start();
    Caller refused;
    EXPECT_EQ(refused.portLine(), "");
    EXPECT_TRUE(refused.b_closed_by_server);
    EXPECT_TRUE(waitFor("][e] ThreadFTP::work(1) fail to call bind() - UDP port 20400"));
    Caller next;
    EXPECT_EQ(next.port(), start + 1);
    close(holder);
}

// The port is told before the recogniser is made (callers in a crowd would otherwise wait for
// every recogniser made before theirs); a call that then gets none still has its audio
// recorded, is logged, ended, and frees its channel.
TEST_F(CallTest, CallWithoutARecogniserIsRecordedThenEnded)
{
    g_fake_decoder.b_fail_child = true;
    Caller unserved;
    int n_port = unserved.port();
    EXPECT_EQ(n_port, start);
    std::string sent;
    for (int i = 0; i < 302; ++i) {
        sent += pattern(640, i);
        unserved.send(n_port, pattern(640, i));
    }
    EXPECT_TRUE(unserved.closedByServerWithin(Caller::kWaitSeconds));
    EXPECT_TRUE(waitFor("ThreadFTP::~ThreadFTP(1) - Destroy"));
    std::string text = log.text();
    EXPECT_NE(text.find("][e]  = vorel.c0 - fail to create child vorel .."), std::string::npos);
    EXPECT_NE(text.find("][e] ThreadFTP::work(1) no recogniser for the call, its audio is recorded and not "
                        "recognised"),
              std::string::npos);
    EXPECT_NE(text.find("][i] ThreadFTP::work(1) - SAVE WAV AND PCM FILE: "), std::string::npos);
    EXPECT_EQ(text.find("STT result"), std::string::npos);
    std::string pcm = recording();
    EXPECT_EQ(pcm.size(), sent.size());
    EXPECT_TRUE(pcm == sent);
    g_fake_decoder.b_fail_child = false;
    Caller next;
    EXPECT_GE(next.port(), start);
}

// While no model is loaded no call is admitted: callers are closed before any port line, and
// the refusals are said once, not once per caller.
class NoModelCallTest : public CallTest {
protected:
    static ServerSettings withoutModel()
    {
        ServerSettings settings = channelsOfTwo(2);
        settings.s_target = "unset";
        return settings;
    }
    NoModelCallTest() : CallTest(withoutModel()) {}
};

TEST_F(NoModelCallTest, CallersAreRefusedBeforeAnyPortWithOneLine)
{
    for (int call = 0; call < 3; ++call) {
        Caller refused;
        EXPECT_EQ(refused.portLine(), "");
        EXPECT_TRUE(refused.b_closed_by_server);
    }
    std::string text = log.text();
    EXPECT_EQ(LogCapture::count(text, "][e] ThreadManager::work(1) no recogniser model loaded, calls refused: "
                                      "createMasterVorelDNN - Fail .. model folder " +
                                          server.path("models/unset/") + " not found\n"),
              1)
        << text;
    EXPECT_EQ(text.find("ThreadWorker::ThreadWorker("), std::string::npos);
}

// A working folder without the silence table: the model is not served (every call would have
// been "no speech"), and each refusal line names the table.
class NoSilenceTableCallTest : public CallTest {
protected:
    static ServerSettings withoutTable()
    {
        ServerSettings settings = channelsOfTwo(2);
        settings.b_silence_table = false;
        return settings;
    }
    NoSilenceTableCallTest() : CallTest(withoutTable()) {}
};

TEST_F(NoSilenceTableCallTest, CallersAreRefusedWithALineNamingTheTable)
{
    Caller refused;
    EXPECT_EQ(refused.portLine(), "");
    EXPECT_TRUE(refused.b_closed_by_server);
    std::string text = log.text();
    EXPECT_EQ(LogCapture::count(text, "][e] ThreadManager::work(1) no recogniser model loaded, calls refused: model "
                                      "folder " + server.modelDir() + " is not served: no silence table "
                                      "tools/sil_dnn.data in the working folder (make_sil_table -c "
                                      "conf/frontend_dnn.cfg makes it)\n"),
              1)
        << text;
    EXPECT_EQ(text.find("no speech"), std::string::npos);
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
    // After the result nothing more goes to the detector: what came is told at the hang-up.
    caller.send(n_port, silence);
    caller.hangUp();
    ASSERT_TRUE(waitFor("ThreadFTP::~ThreadFTP(1) - Destroy"));
    text = log.text();
    EXPECT_NE(text.find("][i] ThreadFTP::work(1) 640 bytes (0.04 s) of audio after the end of the utterance ignored"),
              std::string::npos);
    EXPECT_EQ(text.find("cnt : 303"), std::string::npos);
    EXPECT_EQ(Jov::getVorelManager()->childq.size(), 0);
}

// An utterance cut by a limit, of audio or of datagrams, is said with the limit and the audio
// taken, not logged like one that ended; a call cut before the caller spoke is not said to hold
// no speech.
TEST_F(CallTest, UtteranceCutByALimitIsSaid)
{
    const struct {
        size_t n_datagram;
        const char* said;
        const char* limit;
    } kCases[] = {
        {640, "utterance cut by the 12 s limit: 12.08 s of audio taken in 302 datagrams", "the 12 s limit"},
        {1, "utterance cut by the limit of 2400 datagrams: 0.15 s of audio taken in 2402 datagrams",
         "the limit of 2400 datagrams"},
    };
    int n_call = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.n_datagram);
        std::string call = "ThreadFTP::work(" + std::to_string(++n_call) + ") ";
        Caller caller;
        int n_port = caller.port();
        // Until the call is cut: a loaded machine may drop some of the shortest datagrams.
        for (int i = 0; i < 100 * Caller::kWaitSeconds * 10 && (i % 100 || log.text().find(call + "STT") == std::string::npos);
             ++i)
            caller.send(n_port, std::string(c.n_datagram, '\0'));
        ASSERT_TRUE(waitFor(call + "STT result : "));
        std::string text = log.text();
        EXPECT_EQ(LogCapture::count(text, "cut by"), n_call);
        EXPECT_NE(text.find("][i] " + call + c.said + "\n"), std::string::npos) << text.substr(text.find(call + "utt"));
        EXPECT_NE(text.find("][i] " + call + "no speech before " + c.limit +
                            " cut the utterance: what the caller said after it was not heard\n"),
                  std::string::npos);
        EXPECT_EQ(text.find("no speech in the call"), std::string::npos);
    }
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

// Bytes the kernel still holds for the UDP port of this network namespace.
static long udpQueueOf(int n_port)
{
    std::ifstream in("/proc/net/udp");
    std::string line;
    std::getline(in, line);
    char s_local[64];
    unsigned n_tx, n_rx;
    while (std::getline(in, line)) {
        unsigned n_at_port;
        if (sscanf(line.c_str(), "%*d: %63s %*s %*x %x:%x", s_local, &n_tx, &n_rx) == 3 &&
            sscanf(strchr(s_local, ':') + 1, "%x", &n_at_port) == 1 && static_cast<int>(n_at_port) == n_port)
            return n_rx;
    }
    return -1;
}

// Speech the call took in while its recogniser was being made is heard as speech, whether its
// end came before the recogniser or after.
TEST_F(CallTest, SpeechTakenInBeforeTheRecogniserIsHeard)
{
    std::ifstream in(TOVAN_SPEECH_FIXTURE, std::ios::binary);
    std::string speech((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    g_fake_decoder.b_hold_child = true;
    Caller caller;
    int n_port = caller.port();
    for (size_t n_sent = 0; n_sent + 640 <= speech.size(); n_sent += 640)
        caller.send(n_port, speech.substr(n_sent, 640));
    // The call has read everything the caller sent before its recogniser exists.
    for (int i = 0; i < Caller::kWaitSeconds * 20 && udpQueueOf(n_port) != 0; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(udpQueueOf(n_port), 0);
    g_fake_decoder.b_hold_child = false;
    ASSERT_TRUE(waitFor("STT result : "));
    std::string text = log.text();
    EXPECT_NE(text.find(") exit : -1"), std::string::npos);
    EXPECT_EQ(text.find("no speech in the call"), std::string::npos) << text;
    EXPECT_EQ(text.find("STT result : \n"), std::string::npos) << text;
}

// A recogniser that cannot finish (the post-processor closed under it) says so: the call's empty
// result must not read as a caller who said nothing.
TEST_F(CallTest, FailedRecognitionIsSaidNotTakenForNoSpeech)
{
    std::ifstream in(TOVAN_SPEECH_FIXTURE, std::ios::binary);
    std::string speech((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    closeSPLPostProc();
    Caller caller;
    int n_port = caller.port();
    for (size_t n_sent = 0; n_sent + 640 <= speech.size() && log.text().find("STT result : ") == std::string::npos;
         n_sent += 640)
        caller.send(n_port, speech.substr(n_sent, 640));
    ASSERT_TRUE(waitFor("STT result : "));
    std::string text = log.text();
    EXPECT_NE(text.find("CVorel::getSTT() - SPLPostProc - fail .."), std::string::npos) << text;
    EXPECT_EQ(LogCapture::count(text, "][e] ThreadFTP::work(1) recognition failed: the call's words were not "
                                      "recognised\n"),
              1)
        << text;
    EXPECT_EQ(text.find("no speech"), std::string::npos) << text;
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
    // The port a gateway was told matches its result by N, in an INFO line of its own.
    EXPECT_NE(log.text().find("][i] ThreadFTP::work(4) call given UDP port " + std::to_string(n_port) + "\n"),
              std::string::npos)
        << log.text();
}

// A call's audio reaches standard output only while debug lines go there too: a server whose
// output is collected must not put callers' speech in the clear.
TEST_F(ThreePortCallTest, AudioReachesStandardOutputOnlyWithTheDebugLines)
{
    const struct {
        int n_debug;
        bool b_dump;
    } kLevels[] = {{LOG_NEVER, false}, {LOG_FILE, false}, {LOG_ALL, true}};
    for (int n_call = 1; n_call <= 3; ++n_call) {
        const auto& c = kLevels[n_call - 1];
        SCOPED_TRACE(c.n_debug);
        Jov::getjovout()->setLogLevel(LOG_FILE, c.n_debug, LOG_FILE);
        testing::internal::CaptureStdout();
        {
            Caller caller;
            int n_port = caller.port();
            for (int i = 0; i < 302; ++i)
                caller.send(n_port, pattern(640, 5));
            EXPECT_TRUE(waitFor("STT result : ", n_call));
        }
        std::string out = testing::internal::GetCapturedStdout();
        // The acceptor's note of a finished call it took in is no audio.
        for (size_t at; (at = out.find(" = manager - Remove Thread [t")) != std::string::npos;)
            out.erase(at, out.find('\n', at) + 1 - at);
        EXPECT_EQ(log.text().find("ThreadFTP::work(" + std::to_string(n_call) + ") PCM Frame info : 640/") !=
                      std::string::npos,
                  c.n_debug != LOG_NEVER);
        if (c.b_dump) {
            EXPECT_NE(out.find("\n[1] 01 00 00 00 03 00 "), std::string::npos);
            EXPECT_NE(out.find("\n[302] 01 00 00 00 03 00 "), std::string::npos);
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

// A gateway's 40 ms datagrams (1,280 bytes), longer and odd-length ones are read whole: the
// recording is what was sent, up to the datagram in which the utterance reaches its limit, as
// the same audio in full datagrams would.
TEST_F(ThreePortCallTest, LongDatagramsAreRecordedAsSent)
{
    int n_call = 0;
    for (size_t n_datagram : {1280u, 1400u, 1281u}) {
        SCOPED_TRACE(n_datagram);
        ++n_call;
        Caller caller;
        int n_port = caller.port();
        std::string sent;
        // As fast for their audio as full datagrams are sent in the other tests: 1 ms each.
        for (int i = 0; sent.size() < 2 * UtteranceEnd::kForcedTriggerBytes; ++i) {
            sent += pattern(n_datagram, i);
            caller.send(n_port, pattern(n_datagram, i));
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(waitFor("STT result : ", n_call));
        std::string pcm = recording();
        EXPECT_EQ(pcm.size() % n_datagram, 0u);
        EXPECT_GT(pcm.size(), static_cast<size_t>(UtteranceEnd::kForcedTriggerBytes));
        EXPECT_LE(pcm.size(), UtteranceEnd::kForcedTriggerBytes + n_datagram + UtteranceEnd::kStepBytes);
        EXPECT_TRUE(pcm == sent.substr(0, pcm.size()));
        EXPECT_NE(log.text().find("ThreadFTP::work(" + std::to_string(n_call) + ") PCM Frame info : " +
                                  std::to_string(n_datagram) + "/65507"),
                  std::string::npos);
        caller.hangUp();
        ASSERT_TRUE(waitFor("ThreadFTP::~ThreadFTP(" + std::to_string(n_call) + ") - Destroy"));
        ASSERT_EQ(system(("rm -f '" + server.path("record") + "'/*").c_str()), 0);
    }
}

// One channel, one port: the port of a call whose caller's stream goes on after it is handed
// out again only once its socket has been quiet for 2 s; meanwhile callers are refused and
// counted, and what the stream sent is thrown away, counted, not heard in the next call.
class OnePortCallTest : public CallTest {
protected:
    static ServerSettings onePort()
    {
        ServerSettings settings = channelsOfTwo(1);
        settings.n_channel = 1;
        return settings;
    }
    OnePortCallTest() : CallTest(onePort()) {}
};

TEST_F(OnePortCallTest, StreamOutlivingItsCallKeepsItsPortFromTheNextCall)
{
    Caller first;
    int n_port = first.port();
    for (int i = 0; i < 302; ++i)
        first.send(n_port, numbered(1, i));
    ASSERT_TRUE(waitFor("ThreadFTP::work(1) STT result : "));
    // The first caller's gateway streams on, in real time, after its call is over.
    std::atomic<bool> b_streaming{true};
    std::atomic<bool> b_call_over{false};
    std::atomic<int> n_after_call{0};
    // Read once the stream is joined: the port's 2 s of quiet count from its last datagram's
    // arrival, which no clock read before its sending can be later than.
    std::chrono::steady_clock::time_point last_sent;
    std::thread stream([&] {
        for (int i = 302; b_streaming; ++i) {
            last_sent = std::chrono::steady_clock::now();
            first.send(n_port, numbered(1, i), false);
            if (b_call_over)
                ++n_after_call;
            std::this_thread::sleep_for(20ms);
        }
    });
    first.hangUp();
    ASSERT_TRUE(waitFor("ThreadFTP::~ThreadFTP(1) - Destroy"));
    // Some of it reaches the port while no call has it.
    b_call_over = true;
    for (int i = 0; i < Caller::kWaitSeconds * 20 && n_after_call < 5; ++i)
        std::this_thread::sleep_for(50ms);
    const std::string no_port = "][e] ThreadManager::work(1) no UDP port of 20400-20400 has been quiet for 2 s, ";
    {
        // Said before the caller is closed.
        Caller refused;
        EXPECT_EQ(refused.portLine(), "");
        EXPECT_TRUE(refused.b_closed_by_server);
        EXPECT_EQ(LogCapture::count(log.text(), no_port + "the caller is refused\n"), 1);
    }
    b_streaming = false;
    stream.join();
    std::unique_ptr<Caller> next = Caller::admitted();
    ASSERT_TRUE(next);
    auto waited = std::chrono::steady_clock::now() - last_sent;
    EXPECT_GE(waited, 2s);
    // The callers retrying meanwhile are counted, in a line a second at most.
    std::string text = log.text();
    int n_lines = LogCapture::count(text, no_port);
    EXPECT_EQ(n_lines, LogCapture::count(text, "ThreadManager::work(1)"));
    EXPECT_LE(n_lines, 2 + std::chrono::duration_cast<std::chrono::seconds>(waited).count());
    EXPECT_GE(LogCapture::count(text, " callers refused in "), 1);

    for (int i = 0; i < 302; ++i)
        next->send(n_port, numbered(2, i));
    ASSERT_TRUE(waitFor("STT result : ", 2));
    text = log.text();
    EXPECT_TRUE(callersOnly(recordingOf(2), 2, text));
    size_t at = text.find("ThreadFTP::work(2) WARN: ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.substr(at, text.find('\n', at) - at).find(" datagrams sent to UDP port 20400 while no call had it "
                                                              "thrown away"),
              std::string::npos);
}

// A caller that sends nothing, or keeps the line after its result, gives its channel back.
class IdleCallTest : public CallTest {
protected:
    IdleCallTest() : CallTest(channelsOfTwo(3, 1)) {}
};

TEST_F(IdleCallTest, SilentOrLingeringCallersAreHungUp)
{
    Caller silent, lingering;
    EXPECT_GT(silent.port(), 0);
    int n_port = lingering.port();
    for (int i = 0; i < 302; ++i)
        lingering.send(n_port, std::string(640, '\0'));
    EXPECT_TRUE(silent.closedByServerWithin(Caller::kWaitSeconds));
    EXPECT_TRUE(lingering.closedByServerWithin(Caller::kWaitSeconds));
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

// Call sockets holding about one second of audio (100 datagrams of 640 bytes), CHANNEL 8.
class SmallSocketCallTest : public CallTest {
protected:
    static ServerSettings smallSockets()
    {
        ServerSettings settings = channelsOfTwo(8);
        settings.n_channel = 8;
        settings.n_udp_buffer_seconds = 1;
        return settings;
    }
    SmallSocketCallTest() : CallTest(smallSockets()) {}
};

// A burst far above what the socket holds while the call's thread is held: the recording
// keeps the datagrams in the order sent, and the log says how many it misses.
TEST_F(SmallSocketCallTest, BurstAboveTheSocketBufferIsRecordedWithItsLossLogged)
{
    Caller caller;
    int n_port = caller.port();
    caller.send(n_port, numbered(1, 0));
    ASSERT_TRUE(waitFor("ThreadFTP::work(1) cnt : 2"));
    // The call's thread stops at its next log line while the burst comes.
    pthread_mutex_lock(&Jov::getjovout()->mutex);
    for (int i = 1; i <= 1000; ++i)
        caller.send(n_port, numbered(1, i), false);
    pthread_mutex_unlock(&Jov::getjovout()->mutex);
    for (int i = 1001; log.text().find("STT result : ") == std::string::npos && i < 4000; ++i)
        caller.send(n_port, numbered(1, i));
    ASSERT_TRUE(waitFor("ThreadFTP::work(1) STT result : "));

    std::vector<int> indices = indicesOf(recording());
    ASSERT_EQ(indices.size(), 302u);
    EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
    EXPECT_EQ(std::adjacent_find(indices.begin(), indices.end()), indices.end());
    int n_missing = indices.back() + 1 - static_cast<int>(indices.size());
    EXPECT_GT(n_missing, 0);
    std::string text = log.text();
    EXPECT_EQ(LogCapture::count(text, "WARN: "), 1) << text;
    EXPECT_NE(text.find("][w] ThreadFTP::work(1) WARN: " + std::to_string(n_missing) +
                        " datagrams of the call dropped by its socket, the recording has a gap"),
              std::string::npos)
        << n_missing;
}

// A crowd of callers streaming at twice real time (a 640-byte datagram holds 40 ms; one goes
// every 20 ms) while their recognisers are made, far slower than the callers speak: each recording holds every datagram its caller
// sent, in order, or the log says how many it misses.
TEST_F(SmallSocketCallTest, CrowdStreamingWhileItsRecognisersAreMadeLosesNothingUnsaid)
{
    const int kCallers = 8;
    const int kDatagrams = 302;
    // No child is made until the callers have sent six seconds of audio, six times what their
    // sockets hold.
    g_fake_decoder.b_hold_child = true;
    std::vector<std::unique_ptr<Caller>> callers;
    std::vector<int> ports;
    for (int n = 0; n < kCallers; ++n) {
        callers.push_back(std::make_unique<Caller>());
        ports.push_back(callers.back()->port());
        ASSERT_GT(ports.back(), 0) << log.text();
    }
    auto stream = [&](int n_from, int n_to) {
        std::vector<std::thread> senders;
        for (int n = 0; n < kCallers; ++n)
            senders.emplace_back([&, n] {
                auto next = std::chrono::steady_clock::now();
                for (int i = n_from; i < n_to; ++i) {
                    callers[n]->send(ports[n], numbered(n + 1, i), false);
                    next += 20ms;
                    std::this_thread::sleep_until(next);
                }
            });
        for (std::thread& sender : senders)
            sender.join();
    };
    stream(0, 150);
    EXPECT_EQ(LogCapture::count(log.text(), " = vorel.c"), 0);
    g_fake_decoder.b_hold_child = false;
    stream(150, kDatagrams);
    ASSERT_TRUE(waitFor(" - SAVE WAV AND PCM FILE: ", kCallers));

    std::vector<std::string> found;
    DIR* dir = opendir(server.path("record").c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr)
        if (std::string(entry->d_name).find(".pcm") != std::string::npos)
            found.push_back(TempDir::read(server.path("record/") + entry->d_name));
    if (dir)
        closedir(dir);
    ASSERT_EQ(found.size(), static_cast<size_t>(kCallers));
    std::vector<int> callers_heard;
    int n_missing = 0;
    for (const std::string& pcm : found) {
        ASSERT_GE(pcm.size(), 640u);
        int n_caller = idOf(pcm, 0) >> 12;
        callers_heard.push_back(n_caller);
        std::vector<int> indices = indicesOf(pcm);
        EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end())) << n_caller;
        EXPECT_EQ(std::adjacent_find(indices.begin(), indices.end()), indices.end()) << n_caller;
        for (size_t at = 0; at < pcm.size(); at += 640)
            EXPECT_EQ(pcm.substr(at, 640), numbered(n_caller, indices[at / 640])) << n_caller;
        n_missing += kDatagrams - static_cast<int>(indices.size());
    }
    std::sort(callers_heard.begin(), callers_heard.end());
    EXPECT_EQ(callers_heard, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Every datagram missed is said, with the number missed.
    std::string text = log.text();
    int n_said = 0;
    for (size_t at = text.find("WARN: "); at != std::string::npos; at = text.find("WARN: ", at + 1))
        n_said += std::atoi(text.c_str() + at + 6);
    EXPECT_EQ(n_said, n_missing);
    printf("%d of %d datagrams missed\n", n_missing, kCallers * kDatagrams);
}
