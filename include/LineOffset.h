// A call's audio without the DC offset of its line (a capture device's, an analog adapter's),
// taken off by the front end's DC filter: what the end point measures, and what is recognised.
#pragma once

#include <vector>

struct DCFILT;

class LineOffset {
public:
    LineOffset();
    ~LineOffset();
    LineOffset(const LineOffset&) = delete;
    LineOffset& operator=(const LineOffset&) = delete;

    // The next n samples of the call (a frame, or any block) into *p_out without the offset.
    // Digital zeros are no audio: they stay zeros and the filter skips them, the offset of the
    // line on both sides of them being the same. The filter starts at zero and settles on an
    // offset, fixed or drifting, within the call's first second (started at the first frame's
    // mean, a rumble's slow swing was taken for an offset and the call's start rang with it). It
    // runs twice: once, it leaves of a drifting offset its drift over the filter's eighth of a
    // second, which the second pass takes off.
    void take(const short* p_in, int n, float* p_out);

private:
    DCFILT* p_filter;
    DCFILT* p_second;
    std::vector<short> v_once;  // the samples after the first pass
};

// The recognised audio (n_samples at p_audio) less its mean level, its digital zeros left as they are.
void takeOffset(short* p_audio, int n_samples);
