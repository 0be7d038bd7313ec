// The scores and model ids a recogniser takes from its images, checked when it loads them:
// values a damaged image holds would outweigh every other score of a call, or change its words.
#pragma once

#include "SimdAModel.h"
#include "network/SimdLattice.h"

// Whether every phone model's transition scores are log-probabilities (finite, at most 0);
// otherwise reported, naming the image, the model and the score.
bool transitionScoresUsable(const SAModel* model, const char* sam, const char* name);
// Whether every arc weight and final state's exit weight lies between log zero and the largest
// weight a network is built with, and every arc's model id in 0-65535 (the search reads its low
// 16 bits only: 65536 would turn a model arc into an epsilon arc) and, but for 0 (no model), among
// the phone models of the acoustic model image; otherwise reported, naming the image, the arc or
// state and the value.
bool networkValuesUsable(const NLattice* lattice, const SAModel* model, const char* sfsm, const char* sam,
                         const char* name);
