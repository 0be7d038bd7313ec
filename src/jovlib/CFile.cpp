// Call recording. Two recordings in the same millisecond get different counters, and
// ffmpeg runs without a shell, so no recording path can change what runs.
#include "CFile.h"

#include "CBuffer.h"
#include "CConfiguration.h"
#include "FN.h"
#include "Jov.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

CFile::CFile() : c_date(FN::yyyymmdd(0)), n_file_cnt(0) {}

CFile::~CFile() = default;

std::string CFile::savefile(CBuffer* p_voice)
{
    if (!FN::equal(FN::yyyymmdd(0), c_date))
        n_file_cnt = 0;

    const stRECORD& record = Jov::conf()->g_record;
    FN::checkDIR(record.s_pcm_path);
    bool b_written = false;
    std::string key = writePCM(record.s_pcm_path, p_voice, b_written);
    if (b_written && record.b_wav)
        convertToWAV(record.s_pcm_path + key + ".pcm", record.s_pcm_path + key + ".wav");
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
        jovprintf(ERROR, "CFile::savefile() - Fail to Write PCM File - %s (%s) \n", pcm.c_str(), strerror(n_error));
        return key;
    }
    b_written = true;
    return key;
}

void CFile::convertToWAV(const std::string& s_pcm, const std::string& s_wav)
{
    const char* argv[] = {"ffmpeg", "-nostdin", "-nostats", "-loglevel", "0", "-f", "s16le", "-ar", "8000",
                          "-i", s_pcm.c_str(), "-b:a", "128k", "-ar", "8000", s_wav.c_str(), nullptr};
    std::string command;
    for (const char* const* arg = argv; *arg; ++arg)
        command += std::string(command.empty() ? "" : " ") + *arg;
    printf(" PCM to WAV : %s", command.c_str());
    fflush(stdout);

    int status = FN::runProgram(argv, true);
    if (status == -1)
        jovprintf(ERROR, "CFile::savefile() - Fail to Convert PCM to WAV - %s \n", command.c_str());
    else
        jovprintf(DEBUG, "CFile::savefile() - Convert PCM to WAV - %d \n", status < 0 ? -1 : status);
}
