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

    // The next n samples of the call (a frame: every block as long) into *p_out without the
    // offset. Digital zeros are no audio: they stay zeros and the filter skips them, the offset of
    // the line on both sides of them being the same. The filter starts at zero (started at the
    // first frame's mean, it took a rumble's slow swing for an offset and the call's start rang
    // with it). Once the call's audio, unbroken by a block of zeros, fills the filter's memory,
    // where the mean of that audio stands clear of the swing of its blocks' means around the line
    // of its drift (a rumble's own mean stands off none too), the filter takes that audio again
    // from its first block, seated on the offset and its drift
    // over that audio (seated on the mean alone, it rang with a drift's slope): true then, and
    // retaken() holds that audio without the offset (started at zero, an offset stayed in the
    // first half second, the words in it measured with it). It runs twice: once, it leaves of a
    // drifting offset its drift over the filter's eighth of a second, which the second pass takes
    // off.
    bool take(const short* p_in, int n, float* p_out);
    const std::vector<float>& retaken() const { return v_retaken; }

private:
    // Both passes of the filter over n samples.
    void pass(const short* p_in, int n, float* p_out);

    DCFILT* p_filter;
    DCFILT* p_second;
    const int n_filter_memory;  // samples
    int n_seen = 0;             // samples of the call's audio, up to the filter's memory
    double f_seen_sum = 0;
    std::vector<short> v_start;    // the call until its audio fills the filter's memory
    std::vector<float> v_retaken;  // and without its offset
    std::vector<short> v_once;  // the samples after the first pass
};

// The recognised audio (n_samples at p_audio) less its mean level, its digital zeros left as they are.
void takeOffset(short* p_audio, int n_samples);
