// The end of a call's utterance, decided datagram by datagram: the server's call and the offline
// scorer feed the audio received so far through the same steps.
#include "UtteranceEnd.h"

#include "CVorel.h"
#include "Jov.h"

#include <algorithm>

UtteranceEnd::UtteranceEnd(CVorel* in_child, int in_tag)
    : p_child(in_child), n_tag(in_tag), n_frame_bytes(2 * std::max(1, in_child->getEPDFrameLength()))
{
}

bool UtteranceEnd::afterDatagram(const unsigned char* p_audio, int n_bytes)
{
    // The limit is on audio: a gateway that sends 10 ms or 5 ms a datagram is given as long to
    // speak as one that sends 20 ms.
    bool b_last = n_bytes_before > kForcedTriggerBytes || n_datagrams > kForcedTriggerDatagrams;
    ++n_datagrams;
    n_bytes_before = n_bytes;
    int n_frames_bytes = (n_bytes - n_detected_bytes) / n_frame_bytes * n_frame_bytes;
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
    b_forced = b_last;
    return b_last;
}
