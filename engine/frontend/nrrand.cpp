#include "nrrand.h"

#include <cmath>
#include <cstdlib>

static const int64_t kMultiplier = 16807;
static const int64_t kModulus = 2147483647;
static const int64_t kQuotient = 127773;
static const int64_t kRemainder = 2836;
static const int64_t kTableDivisor = 1 + (kModulus - 1) / 32;
static const float kScale = 1.0f / 2147483647.0f;
static const float kLargest = 0.99999988f;

static void advanceSeed(NRRand* state) {
    int64_t k = state->seed / kQuotient;
    state->seed = kMultiplier * (state->seed - k * kQuotient) - kRemainder * k;
    if (state->seed < 0) state->seed += kModulus;
}

float ran1(NRRand* state) {
    if (state->seed <= 0 || state->last == 0) {
        state->seed = state->seed < 0 ? -state->seed : 1;
        for (int j = 32 + 7; j >= 0; --j) {
            advanceSeed(state);
            if (j < 32) state->table[j] = state->seed;
        }
        state->last = state->table[0];
    }
    advanceSeed(state);
    int j = static_cast<int>(state->last / kTableDivisor);
    state->last = state->table[j];
    state->table[j] = state->seed;
    float result = static_cast<float>(state->last) * kScale;
    return result > kLargest ? kLargest : result;
}

float gasdev(NRRand* state) {
    if (state->hasSpare) {
        state->hasSpare = 0;
        return state->spare;
    }
    float p, q, r;
    do {
        p = 2.0f * ran1(state) - 1.0f;
        q = 2.0f * ran1(state) - 1.0f;
        r = p * p + q * q;
    } while (r >= 1.0f || r == 0.0f);
    float fac = std::sqrt(-2.0f * std::log(r) / r);
    state->spare = p * fac;
    state->hasSpare = 1;
    return q * fac;
}
