// The scores and model ids a recogniser takes from its images, checked when it loads them:
// values a damaged image holds would outweigh every other score of a call, or change its words.
#include "SimdImageScores.h"

#include <cmath>

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/SimdImage.h"

namespace {

// A transition score is the log of a probability; rounding may leave log(1) a hair above 0.
const float kHighestLogProb = 1e-4f;
// A network's arcs weigh 0 (the grammar's lines alike) or, where a word ends, the word penalty,
// which dec_netbuild takes up to 1e4 (a bonus of that much on every word); nothing makes a
// heavier arc, and one heavier still would outweigh a call's acoustic scores word by word.
const float kHighestWeight = 1e4f;
// The search reads an arc's model id from the low 16 bits of its field.
const int kHighestModelId = 65535;

bool isLogProb(float v) { return std::isfinite(v) && v <= kHighestLogProb; }

bool isWeight(float v) { return std::isfinite(v) && v >= LZERO && v <= kHighestWeight; }

}  // namespace

bool transitionScoresUsable(const SAModel* model, const char* sam, const char* name) {
  const SHMMSet* hmms = model->hmms;
  for (int m = 0; m < getSHMMNum(hmms); m++) {
    const SHMM* shmm = (const SHMM*)hmms->image->index[m];
    // Lanes 0-2 of the stay vector and all four of the move vector are read by the search.
    for (int lane = 0; lane < 4; lane++) {
      bool stay = lane < 3 && !isLogProb(shmm->stay.v[lane]);
      if (!stay && isLogProb(shmm->move.v[lane])) continue;
      LError(ERR_RANGE, name, "the acoustic model image \"%s\": phone model %d's %s score of lane %d is %g, "
             "no log-probability (finite, at most %g)", sam, m + 1, stay ? "stay" : "move", lane,
             (double)(stay ? shmm->stay.v[lane] : shmm->move.v[lane]), (double)kHighestLogProb);
      return false;
    }
  }
  return true;
}

bool networkValuesUsable(const NLattice* lattice, const SAModel* model, const char* sfsm, const char* sam,
                         const char* name) {
  const SHMMSet* hmms = model->hmms;
  for (int a = 0; a < getNArcNum(lattice); a++) {
    const NArc* arc = getNArc(lattice, a);
    if (arc->in < 0 || arc->in > kHighestModelId) {
      LError(ERR_RANGE, name, "the network \"%s\": arc %d names phone model %d, beyond the ids a network names "
             "(0 to %d)", sfsm, a, arc->in, kHighestModelId);
      return false;
    }
    // 0 is an arc without a model (a word's end, optional silence).
    if (arc->in != 0 && !getSHMM(hmms, arc->in)) {
      LError(ERR_RANGE, name, "the network \"%s\": arc %d names phone model %d, beyond the phone models of the "
             "acoustic model image \"%s\" (%d to %d)", sfsm, a, arc->in, sam, hmms->firstId,
             hmms->firstId + getSHMMNum(hmms) - 1);
      return false;
    }
    if (isWeight(arc->weight)) continue;
    LError(ERR_RANGE, name, "the network \"%s\": arc %d weighs %g, beyond any network's weights (%g to %g)", sfsm,
           a, (double)arc->weight, (double)LZERO, (double)kHighestWeight);
    return false;
  }
  for (int s = 0; s < getNStateNum(lattice); s++) {
    // A folded state (no record) has no exit weight.
    if (getSimdRecordSize(lattice->states, lattice->stateBytes, s) == 0) continue;
    const NState* state = getNState(lattice, s);
    if (isWeight(state->exitWeight)) continue;
    LError(ERR_RANGE, name, "the network \"%s\": state %d's exit weight is %g, beyond any network's weights "
           "(%g to %g)", sfsm, s, (double)state->exitWeight, (double)LZERO, (double)kHighestWeight);
    return false;
  }
  return true;
}
