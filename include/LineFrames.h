// What the end of a call's utterance knows of each 10 ms frame of the call, computed once as the
// frame arrives: its level, whether it is digital zeros, a line tone or key press, voiced or pure,
// how much of it lies under 300 Hz, its level over 2.5 kHz, and where the line's floor stands.
#pragma once

#include "EndPointTable.h"
#include "LineOffset.h"

#include <array>
#include <vector>

struct ToneDet;
struct LineSound;

// A frame as the end point decides on it: digital zeros, a line tone or key press (or a window
// that holds part of one), the line's own noise, faint (over the line, not yet sound), or sound.
enum class FrameKind : unsigned char { kZero, kTone, kLine, kFaint, kSound };

// A frame of music on hold, which is the line's as a tone is: LineFrame::n_tone beside the tone
// detector's kinds.
constexpr unsigned char kMusicTone = 3;

// The floor over a stretch of frames: what it stands on, how many frames of it, and its level.
struct LineFloor {
    // What it stands on, from the least telling: frames near a voice (speech without a pause,
    // other voices), digital zeros, the line's own frames away from any voice, zeros a sound
    // fades into (a silent line).
    enum Evidence : unsigned char { kNone, kSpeech, kZeros, kLine, kFadedZeros };
    Evidence e_on = kNone;
    int n_frames = 0;
    float f_db = 0;
};

struct LineFrame {
    float f_db = 0;      // level: dB of the frame's power against full scale
    float f_low = 0;     // share of its power under 300 Hz
    float f_hiss_db = 0; // level of its power over 2.5 kHz, where a fricative's hiss stands
    float f_track = 1;   // the level the floor is tracked on; above 0 dB: none (zeros, a tone)
    LineFloor g_before;  // the floor over the frames before it
    float f_risen_db = endpoint::kNearSilenceDb;  // the floor of the line since it rose, where
                                                  // g_before reaches back to a quieter line
    unsigned char n_tone = 0;  // a ToneKind once the frame is one of a run of them, or kMusicTone
    bool b_zero = false;       // every sample exactly 0
    bool b_silent = false;     // digital silence: zeros, or a codec's idle steps (A-law's zero)
    bool b_hole = false;       // zeros of a run shorter than a pause, after sound: a lost datagram
    bool b_voiced = false;     // the window centred on it is periodic
    bool b_pure = false;       // that window is one or two sinusoids
    bool b_faded = false;      // silence that a sound fades into or out of: a silent line's quiet
    bool b_quiet = false;      // tracked, no voice within a syllable of it, no zeros, no tone
    bool b_line = false;       // quiet, and the line's own (steady where it comes on over zeros)
};

class LineFrames {
public:
    // Frames of n_frame_samples samples (80 at 8 kHz, 160 at 16 kHz), room for n_reserve of them.
    LineFrames(int n_frame_samples, int n_reserve);
    ~LineFrames();
    LineFrames(const LineFrames&) = delete;
    LineFrames& operator=(const LineFrames&) = delete;

    // Takes the next frame of the call.
    void add(const short* p_frame);
    int size() const { return static_cast<int>(v_frames.size()); }
    const LineFrame& operator[](int n) const { return v_frames[n]; }
    int frameSamples() const { return n_frame_samples; }

    // True when frame n is a tone or key press, or within the frames whose windows hold part of one.
    bool nearTone(int n) const;
    // The line's floor at frame n: the quietest the line was over the frames before it, once its
    // tone verdict is final; a frame still waiting for it holds the latest floor.
    float floorAt(int n) const;
    // The line a voice at frame n stands over: its floor, or, where the line rose (kLineRiseDb)
    // within the floor's reach before n, the floor of the line since (a voice that breaks the new
    // line's pause lets the floor fall back to the quieter line before it).
    float lineAt(int n) const;
    // The frames of s, a sound of the line (a breath, a cough, a knock), are none of the floor of
    // the frames tracked after this.
    void markApart(const LineSound& s);
    // The frames whose tone verdict is final: all but the latest few.
    int judged() const;
    // What frame n is, against the floor at it raised to f_raised (a line of other voices is
    // quiet up to the level they reach).
    FrameKind kindOf(int n, float f_raised = endpoint::kNotRaisedDb) const;
    // True when the line at frame n is silent: digital zeros are its quiet there.
    bool silentAt(int n) const;
    // True when frame n is voiced over the floor, no tone's and no rumble's.
    bool voicedOver(int n) const;
    // True when frame n is the line's rumble swelling over a floor of the line's own: most of its
    // power under the low corner, less over the floor than a thud, periodic, if at all, only under
    // a sound's level, and no ring of a sound it follows without a break.
    bool rumbleAt(int n) const;
    // True when frame n is sound, a tone's or not, no rumble's, and louder than f_raised.
    bool soundAt(int n, float f_raised = endpoint::kNotRaisedDb) const;
    // The first frame of music on hold in [n_first, n_last], or -1.
    int firstMusic(int n_first, int n_last) const;

private:
    // Moves the floor over frame n, whose tone verdict is final.
    void trackFloor(int n);
    // The level the floor is tracked on at frame n: over three frames, zeros left out; above 0 dB
    // for a frame of zeros or of a tone.
    float trackLevel(int n) const;
    // The floor at frame n and what it stands on.
    LineFloor floorOf(int n) const;
    // The floor over frames [n_first, n_last], those marked apart left out.
    LineFloor quietest(int n_first, int n_last) const;

    int n_frame_samples;
    ToneDet* p_tones;
    // The call's audio without its line's offset, a frame of it at a time.
    LineOffset g_offset;
    std::vector<float> v_samples;
    // The same as 16-bit samples, for the tone detector's voicing and tones.
    std::vector<short> v_clean;
    std::vector<LineFrame> v_frames;
    // The frames of the sounds of the line known so far, which no later floor counts.
    std::vector<unsigned char> v_apart;
    // Room for the levels of a floor's frames: the line's own, and those near a voice.
    mutable std::vector<float> v_levels, v_near_voice;
    // Frames of the current run that the tone detector took for a tone.
    int n_tone_run = 0;
    // The current run is a vowel held flat, which the detector took for a steady tone or a key.
    bool b_run_vowel = false;
    // The lower sinusoid of the current run's first frame.
    float f_run_low_hz = 0;
    // A frame's level, whether it is near silence, its share under 300 Hz and its level over
    // 2.5 kHz, from its samples without the offset (the filters running on from the frame
    // before): its power.
    double measure(const float* p_samples, LineFrame* p_frame);
    // True when frame n is voiced over the floor and no tone's, a rumble's or not.
    bool voicedOverFloor(int n) const;
    // True when frame n stands over the floor as a sound or a voice does, a rumble's or not.
    bool standsOverFloor(int n) const;
    // Moves the run of sound that may be music held on over frame n.
    void followHeld(int n);
    // The current run of sound held over the line (-1: none) and the floor before it; of the run,
    // its voiced frames whose voicing is known, its first frame not yet marked music, and whether
    // any is.
    int n_held_first = -1;
    float f_held_floor = 0;
    int n_held_voiced = 0, n_held_marked = 0;
    bool b_held_music = false;
    // The first and last frame marked music of each run, in order.
    struct Span {
        int n_first, n_last;
    };
    std::vector<Span> v_music;
    // Frames whose floor level is tracked, and the latest of them in a row that are quiet: no
    // voice near, no zeros, no tone.
    int n_tracked = 0;
    int n_quiet_run = 0;
    // The first frame of the line since it last rose (kLineRiseDb), or -1.
    int n_risen_from = -1;
    // Frames of zeros in a row up to the latest, and whether any frame before them was not.
    int n_zero_run = 0;
    bool b_heard_any = false;
    // The level of the latest frame's samples that are not zero, and whether a sound fades there.
    float f_edge_db = 0;
    bool b_last_faded_edge = false;
    // The state of the low-pass filters that measure the power under 300 Hz.
    float f_lp1 = 0, f_lp2 = 0;
    // The state of the two sections of the high-pass that measures the power over 2.5 kHz, four
    // each (its last two inputs, then its last two outputs), and their coefficients (the same
    // second-order ones): b0, b1, b2, a1, a2.
    std::array<float, 8> f_hp{};
    float f_hp_coef[5];
};
