// A stand-in recognition decoder for the server's tests: masters load when their acoustic
// image exists, children score nothing and answer a fixed text, and every call is recorded.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

struct FakeDecoderLog {
    std::atomic<int> n_masters{0};
    std::atomic<int> n_children{0};
    std::atomic<int> n_cores{-1};
    // Of the last utterance: frames stepped, first float of every frame the decoder read at
    // its mini-batch openings, and the frame count of the result call.
    int n_steps = 0;
    std::vector<float> v_batch_firsts;
    int n_result_frames = 0;
    // Usable bytes of the block that frame 0 of the last utterance starts.
    size_t n_feature_bytes = 0;
    std::string s_config;
    // CP949 text of every result; empty makes the result null.
    std::string s_result = "<s> test#is </s>";
    // Masters freed while children of theirs were alive.
    std::atomic<int> n_masters_freed_early{0};
    float f_sink = 0.0f;
    std::atomic<int> n_reallocs{0};
    // While b_hold_result is set, result calls wait; b_in_result tells one has begun.
    std::atomic<bool> b_hold_result{false};
    std::atomic<bool> b_in_result{false};
    // Makes every child creation fail.
    std::atomic<bool> b_fail_child{false};
    // While set, the creation of a child waits.
    std::atomic<bool> b_hold_child{false};
    // The input width of every DNN: the frames of the demo feature front end.
    std::atomic<int> n_input_floats{440};
};

extern FakeDecoderLog g_fake_decoder;
