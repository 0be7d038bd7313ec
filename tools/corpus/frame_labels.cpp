// The frame labels of the synthetic corpus from its phone segments and zeroed stretches.
#include "frame_labels.h"

#include <algorithm>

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
    for (int j = 0; j < len; ++j) labels[first + j] = (float)(kStates * phone + j * kStates / len + 1);
  }
  return labels;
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
