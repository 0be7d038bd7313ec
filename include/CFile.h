// The call recorder: writes a call's audio as a raw PCM file named by a time stamp and, when
// RECORD.WAV_USE_YN is set, has ffmpeg make a WAV copy beside it.
#pragma once

#include <atomic>
#include <string>
#include <sys/types.h>

class CBuffer;

class CFile {
public:
    CFile();
    virtual ~CFile();

    // Records the buffer's bytes under RECORD.PCM_PATH; returns the recording's name, without
    // folder: ending in ".wav" when a WAV copy was made, in ".pcm" when none was asked for or
    // the copy failed, empty when the PCM file could not be written (no file is left then).
    std::string savefile(CBuffer* p_voice);

    std::string c_date;
    // First counter value of a recording's name; calls share it.
    std::atomic<int> n_file_cnt;
    // Seconds ffmpeg may take before it is killed; a hung one would hold the call and the
    // shutdown.
    int n_wav_time_limit = 60;

    // Seconds that WAV conversions, running or begun later, have in all once the server is
    // stopping.
    int n_stop_grace_seconds = 10;

    // The server is stopping: WAV conversions still running when the grace is over end then,
    // and any begun later at once; their PCM files stay.
    void stopConversions();

private:
    // Creates "<stamp>_<counter>.pcm" that no other recording has taken and writes the
    // buffer to it; returns the key, and false in b_written when it could not be written.
    std::string writePCM(const std::string& s_path, CBuffer* p_voice, bool& b_written);
    // False, after an ERROR line and with no WAV file left, when the copy failed.
    bool convertToWAV(const std::string& s_pcm, const std::string& s_wav, off_t n_pcm_bytes);

    // When conversions are ended (FN::steadyMillis()), 0 while the server is not stopping.
    std::atomic<long long> n_stop_at{0};
};
