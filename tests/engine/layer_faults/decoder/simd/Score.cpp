// The fixture's SIMD code: the function of its public header, and the one AVorel.h declares.
#include "Vorel.h"

int scoreFrame(int frame) { return frame + 1; }

int rescoreFrame(int frame) { return scoreFrame(frame) * 2; }
