// The end of a call's utterance, decided datagram by datagram: the server's call and the offline
// scorer feed the audio received so far through the same steps.
#include "UtteranceEnd.h"

#include "CVorel.h"
#include "Jov.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// A frame's level: its mean absolute sample; a call whose loudest frame is below this many
// times its quietest (each with the floor added, below which a level says nothing) holds no
// sound to recognise, and one of fewer frames no word.
static const int kLevelFloor = 32;
static const int kSoundRatio = 4;
static const int kWordFrames = 10;

void UtteranceEnd::trackLevels(const unsigned char* p_frames, int n_frames_bytes)
{
    for (int n_at = 0; n_at < n_frames_bytes; n_at += n_frame_bytes) {
        long n_sum = 0;
        for (int i = 0; i < n_frame_bytes; i += 2) {
            short n_sample;
            memcpy(&n_sample, p_frames + n_at + i, sizeof(n_sample));
            n_sum += std::abs(static_cast<int>(n_sample));
        }
        int n_level = static_cast<int>(n_sum / (n_frame_bytes / 2));
        n_level_min = n_frames == 0 ? n_level : std::min(n_level_min, n_level);
        n_level_max = n_frames == 0 ? n_level : std::max(n_level_max, n_level);
        ++n_frames;
    }
}

bool UtteranceEnd::heardSpeech() const
{
    return b_speech ||
           (n_frames >= kWordFrames && n_level_max + kLevelFloor >= kSoundRatio * (n_level_min + kLevelFloor));
}

UtteranceEnd::UtteranceEnd(CVorel* in_child, int in_tag)
    : p_child(in_child), n_tag(in_tag), n_frame_bytes(2 * std::max(1, in_child->getEPDFrameLength()))
{
}

bool UtteranceEnd::afterDatagram(const unsigned char* p_audio, int n_bytes)
{
    int n_step = n_bytes_before;
    do {
        n_step = std::min(n_bytes, n_step + kStepBytes);
        if (afterStep(p_audio, n_step))
            return true;
    } while (n_step < n_bytes);
    return false;
}

bool UtteranceEnd::afterStep(const unsigned char* p_audio, int n_bytes)
{
    // The limit is on audio: a gateway that sends 10 ms or 5 ms a datagram is given as long to
    // speak as one that sends 20 ms.
    Limit last = n_bytes_before > kForcedTriggerBytes     ? Limit::kAudio
                 : n_datagrams > kForcedTriggerDatagrams ? Limit::kDatagrams
                                                          : Limit::kNone;
    ++n_datagrams;
    n_bytes_before = n_bytes;
    int n_frames_bytes = (n_bytes - n_detected_bytes) / n_frame_bytes * n_frame_bytes;
    trackLevels(p_audio + n_detected_bytes, n_frames_bytes);
    int n_epd = 0;
    if (n_frames_bytes > 0)
        n_epd = p_child->getEPD(const_cast<short*>(reinterpret_cast<const short*>(p_audio + n_detected_bytes)),
                                n_frames_bytes / 2, false);
    n_detected_bytes += n_frames_bytes;
    jovprintf(DEBUG, "ThreadFTP::work(%d) EPD : %d", n_tag, n_epd);

    if (n_epd > 0) {
        b_speech = true;
    } else if (n_epd < 0 && b_speech) {
        p_child->resetFrontEndEPD();
        jovprintf(DEBUG, "ThreadFTP::work(%d) exit : %d", n_tag, n_epd);
        return true;
    }
    limit = last;
    return last != Limit::kNone;
}

std::string UtteranceEnd::limitReached() const
{
    switch (limit) {
    case Limit::kAudio: return "the " + std::to_string(kForcedTriggerBytes / kBytesPerSecond) + " s limit";
    case Limit::kDatagrams: return "the limit of " + std::to_string(kForcedTriggerDatagrams) + " datagrams";
    default: return "";
    }
}
