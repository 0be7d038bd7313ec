#include "CBuffer.h"
#include "CConfiguration.h"
#include "CFile.h"
#include "FN.h"
#include "Jov.h"
#include "LogCapture.h"
#include "RunnableSettings.h"
#include "TempDir.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The process-wide settings and log the recorder reads, with recordings under a scratch folder.
class Recorder : public testing::Test {
protected:
    void SetUp() override
    {
        settings = new CConfiguration(dir.write("tovan_mwrt.conf", runnableGroups() + "RECORD = (\n)\n"));
        settings->g_record.s_pcm_path = dir.path + "/record/";
        Jov::p_conf = settings;
    }
    void TearDown() override
    {
        Jov::p_conf = nullptr;
        delete settings;
    }

    // Records with stdout captured; returns the name and what was printed.
    std::pair<std::string, std::string> record(CFile& file, CBuffer& voice)
    {
        testing::internal::CaptureStdout();
        std::string name = file.savefile(&voice);
        return {name, testing::internal::GetCapturedStdout()};
    }

    std::string pcmOf(const std::string& name)
    {
        return settings->g_record.s_pcm_path + name.substr(0, name.size() - 4) + ".pcm";
    }

    static bool exists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    // Puts the folder of a fake "bin/ffmpeg" first on PATH (the script itself is the test's);
    // returns the PATH to restore.
    std::string fakeFfmpegFirstOnPath()
    {
        std::string bin = dir.path + "/bin";
        EXPECT_EQ(mkdir(bin.c_str(), 0700), 0);
        EXPECT_EQ(close(open((bin + "/ffmpeg").c_str(), O_WRONLY | O_CREAT, 0700)), 0);
        std::string path = getenv("PATH");
        setenv("PATH", (bin + ":" + path).c_str(), 1);
        return path;
    }

    LogCapture log;
    TempDir dir;
    CConfiguration* settings = nullptr;
};

// One second of a 440 Hz tone, 16-bit little-endian at 8 kHz.
std::string toneSecond()
{
    std::string bytes;
    for (int i = 0; i < 8000; ++i) {
        short s = static_cast<short>(8000 * std::sin(2 * M_PI * 440 * i / 8000.0));
        bytes += static_cast<char>(s & 0xff);
        bytes += static_cast<char>((s >> 8) & 0xff);
    }
    return bytes;
}

std::unique_ptr<CBuffer> bufferOf(const std::string& bytes)
{
    auto voice = std::make_unique<CBuffer>(16, TYPE_BYTE, LENGTH_AUTOINCREASE);
    voice->fnAdd(const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()));
    return voice;
}

std::string ffprobe(const std::string& wav)
{
    std::string command = "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bits_per_sample"
                          " -show_entries format=duration -of default=noprint_wrappers=1 '" + wav + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof(line), pipe))
            out += line;
        pclose(pipe);
    }
    return out;
}

const std::regex kName("[0-9]{17}_[0-9]+\\.wav");

}  // namespace

TEST_F(Recorder, PcmHoldsTheBufferExactly)
{
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += static_cast<char>(i * 7);
    auto voice = bufferOf(bytes);
    CFile file;
    auto [name, out] = record(file, *voice);

    // No WAV copy unless asked for: the name is the PCM file's.
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9]{17}_0\\.pcm"))) << name;
    EXPECT_EQ(TempDir::read(settings->g_record.s_pcm_path + name), bytes);
    EXPECT_FALSE(exists(settings->g_record.s_pcm_path + name.substr(0, name.size() - 4) + ".wav"));
    EXPECT_EQ(out, "");
    struct stat st;
    ASSERT_EQ(stat(settings->g_record.s_pcm_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Recorder, WavCopyIsEightKilohertzMono16Bit)
{
    settings->g_record.b_wav = true;
    std::string tone = toneSecond();
    auto voice = bufferOf(tone);
    CFile file;
    auto [name, out] = record(file, *voice);

    std::string wav = settings->g_record.s_pcm_path + name;
    EXPECT_EQ(TempDir::read(pcmOf(name)), tone);
    EXPECT_EQ(ffprobe(wav), "codec_name=pcm_s16le\nsample_rate=8000\nchannels=1\nbits_per_sample=16\n"
                            "duration=1.000000\n");
    EXPECT_EQ(out, " PCM to WAV : ffmpeg -nostdin -nostats -loglevel 0 -f s16le -ar 8000 -i " + pcmOf(name) +
                       " -b:a 128k -ar 8000 " + wav);
    EXPECT_NE(log.text().find("][d] CFile::savefile() - Convert PCM to WAV - 0 \n"), std::string::npos) << log.text();
}

TEST_F(Recorder, PathWithBlankAndSemicolonRunsNothingElse)
{
    settings->g_record.s_pcm_path = dir.path + "/rec dir;touch pwned;x/";
    settings->g_record.b_wav = true;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    auto voice = bufferOf(toneSecond());
    CFile file;
    std::string name = record(file, *voice).first;
    ASSERT_EQ(chdir(previous), 0);

    EXPECT_FALSE(exists(dir.file("pwned")));
    EXPECT_NE(ffprobe(settings->g_record.s_pcm_path + name).find("sample_rate=8000\n"), std::string::npos);
}

TEST_F(Recorder, SameMillisecondTakesTheNextCounter)
{
    // Every name of the next three seconds with counter 0 is taken already.
    FN::checkDIR(settings->g_record.s_pcm_path);
    time_t now = time(nullptr);
    std::vector<std::string> taken;
    for (int second = 0; second < 3; ++second) {
        time_t t = now + second;
        struct tm local;
        localtime_r(&t, &local);
        char stamp[32];
        strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &local);
        for (int ms = 0; ms < 1000; ++ms) {
            char path[64];
            snprintf(path, sizeof(path), "%s%03d_0.pcm", stamp, ms);
            taken.push_back(settings->g_record.s_pcm_path + path);
            close(open(taken.back().c_str(), O_WRONLY | O_CREAT, 0644));
        }
    }
    auto voice = bufferOf("abcd");
    CFile file;
    std::string first = record(file, *voice).first;
    std::string second = record(file, *voice).first;
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9]{17}_1\\.pcm"))) << first;
    EXPECT_NE(first, second);
    EXPECT_EQ(TempDir::read(pcmOf(first)), "abcd");
    for (auto& path : taken)
        ASSERT_EQ(TempDir::read(path), "") << path;
}

TEST_F(Recorder, ConcurrentCallsKeepTheirOwnRecordings)
{
    const int n_threads = 4, n_each = 15;
    std::vector<std::vector<std::string>> names(n_threads);
    std::vector<CFile*> recorders(n_threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < n_threads; ++t) {
        threads.emplace_back([&, t] {
            recorders[t] = Jov::getCFile();
            for (int i = 0; i < n_each; ++i) {
                auto voice = bufferOf("call " + std::to_string(t) + " take " + std::to_string(i));
                names[t].push_back(recorders[t]->savefile(voice.get()));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::set<std::string> distinct;
    for (int t = 0; t < n_threads; ++t) {
        EXPECT_EQ(recorders[t], recorders[0]);
        for (int i = 0; i < n_each; ++i) {
            distinct.insert(names[t][i]);
            EXPECT_TRUE(std::regex_match(names[t][i], std::regex("[0-9]{17}_[0-9]+\\.pcm"))) << names[t][i];
            EXPECT_EQ(TempDir::read(pcmOf(names[t][i])), "call " + std::to_string(t) + " take " + std::to_string(i));
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(n_threads * n_each));
    EXPECT_EQ(LogCapture::count(log.text(), "][d] Jov::getCFile() - Create Instance\n"), 1);
}

TEST_F(Recorder, UncreatablePcmIsAnErrorAndNoName)
{
    settings->g_record.s_pcm_path = dir.path + "/missing/deeper/";
    settings->g_record.b_wav = true;
    auto voice = bufferOf("abcd");
    CFile file;
    auto [name, out] = record(file, *voice);
    EXPECT_EQ(name, "");
    EXPECT_EQ(out, "");
    std::regex line("\\]\\[e\\] CFile::savefile\\(\\) - Fail to Create PCM File - " + settings->g_record.s_pcm_path +
                    "[0-9]{17}_0\\.pcm \\(No such file or directory\\) \n");
    EXPECT_TRUE(std::regex_search(log.text(), line)) << log.text();
}

// A disk that fills up under the recording: the cut file is removed and the failure logged.
TEST_F(Recorder, PcmCutShortLeavesNoFile)
{
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    small.rlim_cur = 4096;
    auto handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto voice = bufferOf(std::string(20000, 'x'));
    CFile file;
    std::string name = record(file, *voice).first;
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, handler);

    EXPECT_EQ(name, "");
    EXPECT_NE(log.text().find("][e] CFile::savefile() - Fail to Write PCM File - "), std::string::npos);
    EXPECT_NE(log.text().find(" (File too large) \n"), std::string::npos);
    EXPECT_EQ(system(("test -z \"$(ls -A '" + settings->g_record.s_pcm_path + "')\"").c_str()), 0);
}

// An ffmpeg that fails, writes a cut WAV while reporting success, hangs, or is stopped with
// the server: the failure is logged, no WAV is left and the name returned is the PCM file's.
// "ffmpeg" in a behaviour is the real one.
TEST_F(Recorder, FailedWavCopyIsReportedAndRemoved)
{
    settings->g_record.b_wav = true;
    std::string path = fakeFfmpegFirstOnPath();
    struct Case {
        const char* behaviour;
        const char* failure;
        int n_time_limit;
        // Seconds of grace of a stop before the recording, -1 for no stop.
        int n_stop_grace;
    } cases[] = {
        {"exit 1", "ffmpeg exit 1", 60, -1},
        {"kill -9 $$", "ffmpeg killed by signal 9", 60, -1},
        {"head -c 100 /dev/zero > \"$wav\"", "the WAV file holds no whole data chunk", 60, -1},
        // With ffmpeg's metadata chunk, as long as the PCM and its header together.
        {"head -c 15968 \"${10}\" > \"$wav.in\"; ffmpeg -nostdin -loglevel 0 -f s16le -ar 8000 -i \"$wav.in\" \"$wav\"",
         "the WAV file holds 15968 of 16000 bytes of audio", 60, -1},
        {"ffmpeg \"$@\" && truncate -s -10 \"$wav\"", "the WAV file holds no whole data chunk", 60, -1},
        {"exec sleep 30", "ffmpeg killed after 1 s", 1, -1},
        {"exec sleep 30", "ffmpeg stopped, the server is stopping", 60, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        log.clear();
        dir.write("bin/ffmpeg", std::string("#!/bin/sh\nfor wav; do :; done\nPATH=${PATH#*:}\n") + c.behaviour + "\n");
        auto voice = bufferOf(toneSecond());
        CFile file;
        file.n_wav_time_limit = c.n_time_limit;
        file.n_stop_grace_seconds = c.n_stop_grace;
        if (c.n_stop_grace >= 0)
            file.stopConversions();
        std::string name = record(file, *voice).first;
        ASSERT_TRUE(std::regex_match(name, std::regex("[0-9]{17}_[0-9]+\\.pcm"))) << name;
        EXPECT_EQ(TempDir::read(settings->g_record.s_pcm_path + name), toneSecond());
        std::string wav = settings->g_record.s_pcm_path + name.substr(0, name.size() - 4) + ".wav";
        EXPECT_FALSE(exists(wav));
        EXPECT_NE(log.text().find(std::string("][e] CFile::savefile() - Fail to Convert PCM to WAV - ") + c.failure +
                                  " - ffmpeg "),
                  std::string::npos)
            << log.text();
        EXPECT_EQ(log.text().find("Convert PCM to WAV - 0"), std::string::npos);
    }
    setenv("PATH", path.c_str(), 1);
}

// A call that ends because the server is stopping still gets its WAV copy: conversions have a
// grace of seconds, which ffmpeg needs far less than.
TEST_F(Recorder, WavCopyAskedForDuringAStopIsMade)
{
    settings->g_record.b_wav = true;
    auto voice = bufferOf(toneSecond());
    CFile file;
    file.stopConversions();
    std::string name = record(file, *voice).first;
    ASSERT_TRUE(std::regex_match(name, kName)) << name << log.text();
    EXPECT_TRUE(exists(settings->g_record.s_pcm_path + name));
    EXPECT_EQ(log.text().find("][e] "), std::string::npos) << log.text();
}

// ffmpeg drops the odd last byte of a recording; without its metadata chunk the WAV file is
// then shorter than the PCM file and its header, and still holds every whole sample.
TEST_F(Recorder, WavCopyOfAnOddLengthRecordingHoldsItsWholeSamples)
{
    settings->g_record.b_wav = true;
    std::string path = fakeFfmpegFirstOnPath();
    dir.write("bin/ffmpeg", "#!/bin/sh\nfor wav; do :; done\nPATH=${PATH#*:}\n"
                            "exec ffmpeg -nostdin -loglevel 0 -f s16le -ar 8000 -i \"${10}\" -fflags +bitexact "
                            "-flags:a +bitexact \"$wav\"\n");
    std::string odd = toneSecond() + "x";
    auto voice = bufferOf(odd);
    CFile file;
    std::string name = record(file, *voice).first;
    setenv("PATH", path.c_str(), 1);

    ASSERT_TRUE(std::regex_match(name, kName)) << name << log.text();
    EXPECT_EQ(TempDir::read(pcmOf(name)), odd);
    struct stat st;
    ASSERT_EQ(stat((settings->g_record.s_pcm_path + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 44 + 16000);
    EXPECT_EQ(log.text().find("][e] "), std::string::npos) << log.text();
}
