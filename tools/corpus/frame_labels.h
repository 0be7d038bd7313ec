// The frame labels of the synthetic corpus: the class of each front-end frame from the phone
// segments of the call, silence where the network zeroed the words.
#pragma once

#include <vector>

#include "telephone_channel.h"

// Classes 3 x phone + state + 1 of 3 states a phone; a frame every 80 samples.
const int kStates = 3, kFrameShift = 80;

struct Segment {
  int phone;  // index in phones.txt, 0 for silence
  long start, end;
};

// Frame k of the front end is centred on sample 80 k; each segment's frames are split evenly
// over the phone's states (all silence segments of one stretch count as one).
std::vector<float> frameLabels(const std::vector<Segment>& segs, int frames);

// Speech frames whose centre the network zeroed become silence, each run of them split evenly
// over the silence states, as a pause is.
void silenceZeroedFrames(const std::vector<Span>& zeroed, std::vector<float>* labels);
