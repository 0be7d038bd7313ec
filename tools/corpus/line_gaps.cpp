// Digital zeros of the network: holes placed inside the speech, and a level gate per 10 ms frame
// with a hangover.
#include "line_gaps.h"

#include <algorithm>
#include <cmath>

namespace {

const long kFrame = 80;  // 10 ms at 8 kHz

}  // namespace

std::vector<Span> placeHoles(const std::vector<long>& lengths, long from, long to, Draw& draw) {
  std::vector<Span> holes;
  long parts = (long)lengths.size();
  for (long k = 0; k < parts; ++k) {
    long start = from + (to - from) * k / parts, end = from + (to - from) * (k + 1) / parts;
    long room = end - start - lengths[k];
    double at = draw.uniform();
    long first = room > 0 ? start + (long)(at * room) : start + room / 2;
    holes.push_back({std::max(from, first), std::min(to, first + lengths[k])});
  }
  return holes;
}

void zeroSpans(std::vector<short>* audio, const std::vector<Span>& spans) {
  for (const Span& s : spans)
    std::fill(audio->begin() + std::max(0L, s.start), audio->begin() + std::min((long)audio->size(), s.end), 0);
}

std::vector<Span> gateSilence(std::vector<short>* audio, double thresholdDbfs, double tailSeconds) {
  const double threshold = 32768.0 * 32768.0 * std::pow(10.0, thresholdDbfs / 10);
  const long tail = std::lround(tailSeconds * 8000), length = (long)audio->size();
  std::vector<Span> zeroed;
  long openUntil = -1;  // the hangover's end, after the last frame that was loud enough
  for (long start = 0; start < length; start += kFrame) {
    long end = std::min(length, start + kFrame);
    double sum = 0;
    for (long i = start; i < end; ++i) sum += (double)(*audio)[i] * (*audio)[i];
    if (sum / (end - start) >= threshold) {
      openUntil = end + tail;
      continue;
    }
    long keep = std::min(end, std::max(start, openUntil));  // the part of the frame the hangover holds
    if (keep >= end) continue;
    if (!zeroed.empty() && zeroed.back().end == keep)
      zeroed.back().end = end;
    else
      zeroed.push_back({keep, end});
  }
  zeroSpans(audio, zeroed);
  return zeroed;
}
