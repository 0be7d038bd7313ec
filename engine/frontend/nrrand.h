// Random generator of the dither noise: shuffled minimal-standard uniform deviates and
// polar Box-Muller Gaussian deviates over a state that each analysis stage owns.
#pragma once
#include <cstdint>

// One state per analysis stage: front ends on different threads never share a stream.
struct NRRand {
    int64_t seed;       // 0 until seeded; the first draw then starts from seed 1
    int64_t table[32];  // shuffle table
    int64_t last;       // last shuffle output; 0 until the first draw
    float spare;        // second Gaussian deviate of the latest pair
    int hasSpare;
};

// Uniform deviate in (0, 1).
float ran1(NRRand* state);

// Gaussian deviate with mean 0 and variance 1.
float gasdev(NRRand* state);
