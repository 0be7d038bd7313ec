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

// Gives the samples [from, to) that silence holds to the phone: the silence segments there are
// cut at its ends; words keep theirs.
void labelSilenceAs(int phone, long from, long to, std::vector<Segment>* segs);

// Frame k of the front end is centred on sample 80 k; each segment's frames are split evenly
// over the phone's states (all silence segments of one stretch count as one). Silence's first
// state is the quiet just after a word, its last the quiet just before one, its middle state the
// line itself: a stretch of more than 30 frames between two words gives its first and last 10
// frames to its first and last state and the rest to the middle one, the stretch before the first
// word (a third of it at most, 10 frames) to its last state and the rest to the middle one, the
// stretch after the last word likewise to its first state, and a call without words is all the
// middle state. The search passes silence's states in order, once between two words, and after a
// call's end the server gives it frames of quiet from a fresh front end (its silence table), as
// a call's start sounds: were those the first state, a call ending in quiet would need a word to
// enter silence anew.
std::vector<float> frameLabels(const std::vector<Segment>& segs, int frames);

// Speech frames whose centre the network zeroed become silence, each run of them split evenly
// over the silence states, as a pause is.
void silenceZeroedFrames(const std::vector<Span>& zeroed, std::vector<float>* labels);
