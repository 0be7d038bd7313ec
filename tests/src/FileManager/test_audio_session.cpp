#include "CVorel.h"
#include "CVorelManager.h"
#include "Caller.h"
#include "FakeDecoder.h"
#include "Jov.h"
#include "ServerDir.h"
#include "ThreadFTP.h"
#include "ThreadWorker.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The revised worker on real sockets: the test stands in for the acceptor and hands each
// caller's connection to a worker of its own, with the pool of the process (CHANNEL 2).
class AudioSessionTest : public testing::Test {
protected:
    AudioSessionTest()
    {
        Jov::getVorelManager();
        openListener(0);
    }
    ~AudioSessionTest() override
    {
        g_fake_decoder.b_hold_result = false;
        for (ThreadWorker* worker : workers)
            finish(worker);
        close(listener);
        delete Jov::p_vorel_manager;
        Jov::p_vorel_manager = nullptr;
    }

    // Listens on the TCP port, or on a free one for 0.
    void openListener(int n_port)
    {
        if (listener >= 0)
            close(listener);
        listener = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(n_port));
        socklen_t n_len = sizeof(addr);
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(listen(listener, 5), 0);
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &n_len);
        n_tcp_port = ntohs(addr.sin_port);
    }

    // Accepts the next connection and starts a revised worker on it, with a UDP port that is
    // free now.
    void startWorker()
    {
        int fd = accept(listener, nullptr, nullptr);
        EXPECT_GE(fd, 0);
        int probe = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        socklen_t n_len = sizeof(addr);
        bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &n_len);
        close(probe);
        n_udp_port = ntohs(addr.sin_port);
        auto* worker = new ThreadWorker(static_cast<int>(workers.size()) + 1, fd, n_udp_port, threadq);
        threadq.add(worker);
        workers.push_back(worker);
        worker->start();
    }

    // The caller is told its UDP port and nothing else.
    void admit(Caller& caller)
    {
        startWorker();
        EXPECT_EQ(caller.portLine(), std::to_string(n_udp_port) + "\n");
    }

    // Joins a worker whose caller has hung up; its audio object is gone by then.
    void finish(ThreadWorker*& worker)
    {
        if (!worker)
            return;
        worker->join();
        EXPECT_EQ(worker->p_threadFTP, nullptr);
        delete worker;
        worker = nullptr;
    }

    // Only a fault takes the whole minute.
    bool waitFor(const std::string& part)
    {
        for (int i = 0; i < Caller::kWaitSeconds * 20 && LogCapture::count(log.text(), part) == 0; ++i)
            std::this_thread::sleep_for(50ms);
        return LogCapture::count(log.text(), part) > 0;
    }

    int pushes() { return LogCapture::count(log.text(), "CVorelManager::push() - Child Vorel Version"); }

    // Children of the foreground master that calls hold.
    static int childrenInUse()
    {
        CVorelManager* pool = Jov::getVorelManager();
        pthread_mutex_lock(&pool->mutex);
        int n = pool->p_master[pool->n_foreground]->n_cnt;
        pthread_mutex_unlock(&pool->mutex);
        return n;
    }

    void sendSilence(Caller& caller, int n_datagrams)
    {
        for (int i = 0; i < n_datagrams; ++i)
            caller.send(n_udp_port, std::string(640, '\0'));
    }

    // The speech fixture, whose first utterance ends the call's: a call without speech is not
    // recognised.
    void sendSpeech(Caller& caller)
    {
        std::ifstream in(TOVAN_SPEECH_FIXTURE, std::ios::binary);
        std::string speech((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t n_sent = 0; n_sent < speech.size(); n_sent += 640)
            caller.send(n_udp_port, speech.substr(n_sent, 640));
    }

    ServerDir server;
    LogCapture log;
    ThreadQueue<CThreadQueue*> threadq;
    std::vector<ThreadWorker*> workers;
    int listener = -1;
    int n_tcp_port = 0;
    int n_udp_port = 0;
};

}  // namespace

TEST_F(AudioSessionTest, UsualCallIsRecordedRecognisedAndItsRecogniserReturnedOnce)
{
    Caller caller(n_tcp_port);
    admit(caller);
    sendSilence(caller, 302);
    ASSERT_TRUE(waitFor("ThreadFTP::work(1) STT result : "));

    std::string text = log.text();
    const std::string saved = "ThreadFTP::work(1) - SAVE WAV AND PCM FILE: ";
    size_t at = text.find(saved) + saved.size();
    struct stat st;
    // The name logged is a file's that exists (the PCM file, no WAV copy being asked for).
    std::string s_name = text.substr(at, text.find('\n', at) - at);
    std::string s_pcm = server.path("record/" + s_name.substr(0, s_name.rfind('.')) + ".pcm");
    ASSERT_EQ(stat(s_pcm.c_str(), &st), 0) << s_name;
    // The socket holds seconds of audio: a call's 302 datagrams, sent faster than a gateway
    // does, all reach the recording.
    EXPECT_EQ(st.st_size, 302 * 640);
    EXPECT_EQ(text.find("dropped by its socket"), std::string::npos);
    // The audio thread gives the recogniser back without waiting for the hang-up.
    ASSERT_TRUE(waitFor("CVorelManager::push()"));
    EXPECT_EQ(childrenInUse(), 0);

    caller.hangUp();
    finish(workers[0]);
    text = log.text();
    EXPECT_LT(text.find("ThreadWorker::work(1)"), text.find("ThreadFTP::ThreadFTP(1) - Create"));
    EXPECT_LT(text.find("CVorelManager::push()"), text.find("ThreadFTP::~ThreadFTP(1) - Destroy"));
    EXPECT_EQ(pushes(), 1);
    EXPECT_EQ(Jov::getVorelManager()->childq.size(), 0);
}

TEST_F(AudioSessionTest, HangingUpDuringRecognitionReturnsTheRecogniserAfterIt)
{
    g_fake_decoder.b_in_result = false;
    g_fake_decoder.b_hold_result = true;
    Caller caller(n_tcp_port);
    admit(caller);
    sendSpeech(caller);
    for (int i = 0; i < Caller::kWaitSeconds * 50 && !g_fake_decoder.b_in_result; ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(g_fake_decoder.b_in_result);

    caller.hangUp();
    ASSERT_TRUE(waitFor("ThreadFTP::~ThreadFTP(1) - Destroy"));
    std::this_thread::sleep_for(200ms);
    // The destructor waits: the recogniser is still the call's and no result is out yet.
    EXPECT_EQ(pushes(), 0);
    EXPECT_EQ(childrenInUse(), 1);
    EXPECT_EQ(LogCapture::count(log.text(), "STT result"), 0);

    g_fake_decoder.b_hold_result = false;
    finish(workers[0]);
    std::string text = log.text();
    EXPECT_LT(text.find("ThreadFTP::work(1) STT result : "), text.find("CVorelManager::push()"));
    EXPECT_EQ(pushes(), 1);
    EXPECT_EQ(childrenInUse(), 0);
    EXPECT_EQ(Jov::getVorelManager()->childq.size(), 0);
}

TEST_F(AudioSessionTest, HangingUpBeforeTheEndRecognisesWhatCameAndReturnsTheRecogniserOnce)
{
    Caller caller(n_tcp_port);
    admit(caller);
    sendSilence(caller, 5);
    ASSERT_TRUE(waitFor("ThreadFTP::work(1) cnt : 6"));
    caller.hangUp();
    finish(workers[0]);
    std::string text = log.text();
    EXPECT_EQ(LogCapture::count(text, "ThreadFTP::work(1) - SAVE WAV AND PCM FILE"), 1);
    EXPECT_LT(text.find("ThreadFTP::work(1) STT result : "), text.find("CVorelManager::push()"));
    EXPECT_EQ(pushes(), 1);
    EXPECT_EQ(childrenInUse(), 0);
}

// The project's client tool streams speech; the end of the utterance triggers recognition. The
// client keeps the line until the result is out (it would wait a minute), then hangs up.
TEST_F(AudioSessionTest, SpokenCallFromTheClientToolIsRecognisedAtTheEndOfSpeech)
{
    openListener(12345);
    pid_t client = fork();
    if (client == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(TOVAN_STT_CLIENT, TOVAN_STT_CLIENT, "-d", "2", "-w", "60", TOVAN_SPEECH_FIXTURE,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(client, 0);
    startWorker();
    EXPECT_TRUE(waitFor("ThreadFTP::work(1) STT result : "));
    kill(client, SIGTERM);
    waitpid(client, nullptr, 0);
    finish(workers[0]);
    std::string text = log.text();
    EXPECT_NE(text.find("ThreadFTP::work(1) exit : -1"), std::string::npos);
    EXPECT_LT(text.find("ThreadFTP::work(1) STT result : "), text.find("ThreadFTP::~ThreadFTP(1) - Destroy"));
    EXPECT_EQ(LogCapture::count(text, "ThreadFTP::work(1) cnt : 302"), 0);
    EXPECT_EQ(pushes(), 1);
    EXPECT_EQ(childrenInUse(), 0);
}

// The destructor on its own: it waits while a recognition is marked running, then returns
// the recogniser the call still holds, once.
TEST_F(AudioSessionTest, DestructorWaitsForTheRecognitionThenReturnsTheHeldRecogniser)
{
    for (bool b_running : {false, true}) {
        SCOPED_TRACE(b_running ? "recognition running" : "no recognition");
        log.clear();
        auto* ftp = new ThreadFTP(7, -1, 0);
        ftp->p_child = Jov::getVorelManager()->pop();
        ASSERT_NE(ftp->p_child, nullptr);
        ftp->b_stt_flag = b_running;
        std::atomic<bool> b_ended{!b_running};
        std::thread recognition;
        if (b_running)
            recognition = std::thread([&] {
                std::this_thread::sleep_for(100ms);
                b_ended = true;
                ftp->b_stt_flag = false;
            });
        delete ftp;
        EXPECT_TRUE(b_ended);
        if (recognition.joinable())
            recognition.join();
        EXPECT_EQ(pushes(), 1);
        EXPECT_EQ(childrenInUse(), 0);
        EXPECT_NE(log.text().find("ThreadFTP::~ThreadFTP(7) - Destroy"), std::string::npos);
    }
}
