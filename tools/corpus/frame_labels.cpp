// The frame labels of the synthetic corpus from its phone segments and zeroed stretches.
#include "frame_labels.h"

#include <algorithm>

// Frames at either end of a long stretch of silence that its first and last state take.
const int kSilenceEdgeFrames = 10;

std::vector<float> frameLabels(const std::vector<Segment>& segs, int frames) {
  std::vector<int> owner(frames, 0);
  size_t s = 0;
  for (int k = 0; k < frames; ++k) {
    long centre = (long)k * kFrameShift;
    while (s + 1 < segs.size() && centre >= segs[s].end) ++s;
    owner[k] = (int)s;
  }
  std::vector<float> labels(frames);
  for (int k = 0; k < frames;) {
    int first = k, phone = segs[owner[k]].phone;
    while (k < frames && (owner[k] == owner[first] || (phone == 0 && segs[owner[k]].phone == 0))) ++k;
    int len = k - first;
    bool leading = phone == 0 && first == 0, trailing = phone == 0 && k == frames;
    // The edges of a silence that a word lies beside: all of a long stretch's, a third of a short one's.
    int edge = len > kStates * kSilenceEdgeFrames ? kSilenceEdgeFrames : (len + kStates - 1) / kStates;
    for (int j = 0; j < len; ++j) {
      int state = j * kStates / len;
      if (leading || trailing || len > kStates * kSilenceEdgeFrames)
        state = j < edge && !leading ? 0 : j >= len - edge && !trailing ? kStates - 1 : 1;
      labels[first + j] = (float)(kStates * phone + state + 1);
    }
  }
  return labels;
}

void labelSilenceAs(int phone, long from, long to, std::vector<Segment>* segs) {
  std::vector<Segment> cut;
  for (const Segment& s : *segs) {
    long a = std::max(from, s.start), b = std::min(to, s.end);
    if (s.phone != 0 || a >= b) {
      cut.push_back(s);
      continue;
    }
    if (s.start < a) cut.push_back({0, s.start, a});
    cut.push_back({phone, a, b});
    if (b < s.end) cut.push_back({0, b, s.end});
  }
  *segs = cut;
}

void silenceZeroedFrames(const std::vector<Span>& zeroed, std::vector<float>* labels) {
  std::vector<bool> silenced(labels->size(), false);
  for (const Span& z : zeroed)
    for (long k = std::max(0L, (z.start + kFrameShift - 1) / kFrameShift); k < (long)labels->size() && k * kFrameShift < z.end; ++k)
      silenced[k] = (*labels)[k] > kStates;
  for (long k = 0; k < (long)labels->size();) {
    if (!silenced[k]) {
      ++k;
      continue;
    }
    long first = k;
    while (k < (long)labels->size() && silenced[k]) ++k;
    for (long j = first; j < k; ++j) (*labels)[j] = (float)((j - first) * kStates / (k - first) + 1);
  }
}
