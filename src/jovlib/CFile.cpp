// Call recording. Two recordings in the same millisecond get different counters, ffmpeg runs
// without a shell, so no recording path can change what runs, and a failed file is removed.
#include "CFile.h"

#include "CBuffer.h"
#include "CConfiguration.h"
#include "FN.h"
#include "Jov.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Bytes of audio that a WAV file's data chunk holds, or -1 when the file holds no whole data
// chunk. Other chunks (ffmpeg adds its metadata) are stepped over, each padded to even length.
static off_t wavDataBytes(const std::string& s_wav)
{
    int fd = open(s_wav.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    unsigned char head[12];
    off_t n_data = -1;
    if (fstat(fd, &st) == 0 && pread(fd, head, sizeof(head), 0) == sizeof(head) && memcmp(head, "RIFF", 4) == 0 &&
        memcmp(head + 8, "WAVE", 4) == 0) {
        unsigned char chunk[8];
        for (off_t at = sizeof(head); pread(fd, chunk, sizeof(chunk), at) == sizeof(chunk);) {
            off_t n_size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | static_cast<off_t>(chunk[7]) << 24;
            at += sizeof(chunk);
            if (memcmp(chunk, "data", 4) == 0) {
                if (at + n_size <= st.st_size)
                    n_data = n_size;
                break;
            }
            at += n_size + (n_size & 1);
        }
    }
    close(fd);
    return n_data;
}

CFile::CFile() : c_date(FN::yyyymmdd(0)), n_file_cnt(0) {}

CFile::~CFile() = default;

void CFile::stopConversions()
{
    // A stop asked again does not extend the grace.
    long long n_none = 0;
    n_stop_at.compare_exchange_strong(n_none, FN::steadyMillis() + n_stop_grace_seconds * 1000LL);
}

std::string CFile::savefile(CBuffer* p_voice)
{
    if (!FN::equal(FN::yyyymmdd(0), c_date))
        n_file_cnt = 0;

    const stRECORD& record = Jov::conf()->g_record;
    FN::checkDIR(record.s_pcm_path);
    bool b_written = false;
    std::string key = writePCM(record.s_pcm_path, p_voice, b_written);
    if (!b_written)
        return "";
    // The name logged is a file that exists: the WAV copy when one was made.
    if (!record.b_wav || !convertToWAV(record.s_pcm_path + key + ".pcm", record.s_pcm_path + key + ".wav",
                                       static_cast<off_t>(p_voice->size())))
        return key + ".pcm";
    return key + ".wav";
}

std::string CFile::writePCM(const std::string& s_path, CBuffer* p_voice, bool& b_written)
{
    std::string stamp = FN::yyyymmddhhmmsss(0);
    std::string key;
    std::string pcm;
    int fd = -1;
    for (int n_cnt = n_file_cnt;; ++n_cnt) {
        key = stamp + "_" + FN::itos(n_cnt);
        pcm = s_path + key + ".pcm";
        fd = open(pcm.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    if (fd < 0) {
        jovprintf(ERROR, "CFile::savefile() - Fail to Create PCM File - %s (%s) \n", pcm.c_str(), strerror(errno));
        return key;
    }

    const unsigned char* bytes = p_voice->buf;
    size_t left = static_cast<size_t>(p_voice->size());
    int n_error = 0;
    while (left > 0 && !n_error) {
        ssize_t n = write(fd, bytes, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            n_error = errno;
            break;
        }
        bytes += n;
        left -= static_cast<size_t>(n);
    }
    if (close(fd) != 0 && !n_error)
        n_error = errno;
    if (n_error) {
        // A cut recording under a complete one's name would mislead whoever plays it.
        unlink(pcm.c_str());
        jovprintf(ERROR, "CFile::savefile() - Fail to Write PCM File - %s (%s) \n", pcm.c_str(), strerror(n_error));
        return key;
    }
    b_written = true;
    return key;
}

bool CFile::convertToWAV(const std::string& s_pcm, const std::string& s_wav, off_t n_pcm_bytes)
{
    const char* argv[] = {"ffmpeg", "-nostdin", "-nostats", "-loglevel", "0", "-f", "s16le", "-ar", "8000",
                          "-i", s_pcm.c_str(), "-b:a", "128k", "-ar", "8000", s_wav.c_str(), nullptr};
    std::string command;
    for (const char* const* arg = argv; *arg; ++arg)
        command += std::string(command.empty() ? "" : " ") + *arg;
    printf(" PCM to WAV : %s", command.c_str());
    fflush(stdout);

    int status = FN::runProgram(argv, true, n_wav_time_limit, &n_stop_at);
    if (status == -1) {
        jovprintf(ERROR, "CFile::savefile() - Fail to Convert PCM to WAV - %s \n", command.c_str());
        return false;
    }
    std::string s_failure;
    off_t n_data = -1;
    if (status == -3)
        s_failure = "ffmpeg killed after " + FN::itos(n_wav_time_limit) + " s";
    else if (status == -4)
        s_failure = "ffmpeg stopped, the server is stopping";
    else if (status == -2)
        s_failure = "waiting for ffmpeg failed";
    else if (status != 0)
        s_failure = "ffmpeg " + FN::describeWaitStatus(status);
    // ffmpeg reports success also when the disk filled up under it; it drops an odd last byte.
    else if ((n_data = wavDataBytes(s_wav)) != n_pcm_bytes / 2 * 2)
        s_failure = n_data < 0 ? std::string("the WAV file holds no whole data chunk")
                               : "the WAV file holds " + std::to_string(n_data) + " of " +
                                     std::to_string(n_pcm_bytes / 2 * 2) + " bytes of audio";
    if (s_failure.empty()) {
        jovprintf(DEBUG, "CFile::savefile() - Convert PCM to WAV - %d \n", status);
        return true;
    }
    unlink(s_wav.c_str());
    jovprintf(ERROR, "CFile::savefile() - Fail to Convert PCM to WAV - %s - %s \n", s_failure.c_str(),
              command.c_str());
    return false;
}
