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

// The smallest header of a 16-bit PCM WAV file: RIFF, fmt and data chunk heads.
static const off_t kWavHeaderBytes = 44;

CFile::CFile() : c_date(FN::yyyymmdd(0)), n_file_cnt(0) {}

CFile::~CFile() = default;

void CFile::stopConversions()
{
    b_stopping = true;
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
    if (record.b_wav && !convertToWAV(record.s_pcm_path + key + ".pcm", record.s_pcm_path + key + ".wav",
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

    int status = FN::runProgram(argv, true, n_wav_time_limit, &b_stopping);
    if (status == -1) {
        jovprintf(ERROR, "CFile::savefile() - Fail to Convert PCM to WAV - %s \n", command.c_str());
        return false;
    }
    std::string s_failure;
    struct stat st;
    if (status == -3)
        s_failure = "ffmpeg killed after " + FN::itos(n_wav_time_limit) + " s";
    else if (status == -4)
        s_failure = "ffmpeg stopped, the server is stopping";
    else if (status != 0)
        s_failure = "ffmpeg status " + FN::itos(status < 0 ? -1 : status);
    else if (stat(s_wav.c_str(), &st) != 0 || st.st_size < n_pcm_bytes + kWavHeaderBytes)
        // ffmpeg reports success also when the disk filled up under it.
        s_failure = "the WAV file lacks audio";
    if (s_failure.empty()) {
        jovprintf(DEBUG, "CFile::savefile() - Convert PCM to WAV - %d \n", status);
        return true;
    }
    unlink(s_wav.c_str());
    jovprintf(ERROR, "CFile::savefile() - Fail to Convert PCM to WAV - %s - %s \n", s_failure.c_str(),
              command.c_str());
    return false;
}
