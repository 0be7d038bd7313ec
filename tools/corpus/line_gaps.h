// Digital zeros a network puts into a call as it delivers it: packet-loss holes inside the
// speech, and a gateway's silence suppression, which sends nothing while its detector hears
// nothing and so leaves exact zeros in every pause.
#pragma once

#include <vector>

#include "corpus_draw.h"
#include "telephone_channel.h"

// Holes of the given lengths (samples) inside [from, to): the stretch is cut into as many equal
// parts, one hole at a drawn point of each (centred in a part shorter than its hole).
std::vector<Span> placeHoles(const std::vector<long>& lengths, long from, long to, Draw& draw);

// Sets the samples of each span to exact zeros.
void zeroSpans(std::vector<short>* audio, const std::vector<Span>& spans);

// Silence suppression: the audio in frames of 10 ms, a frame passed when its root mean square is
// at least thresholdDbfs or when it lies within tailSeconds after the end of one that is (the
// detector's hangover), zeroed otherwise. The zeroed stretches, in order.
std::vector<Span> gateSilence(std::vector<short>* audio, double thresholdDbfs, double tailSeconds);
