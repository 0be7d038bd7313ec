// Writers of the SIMD recogniser's images from the classic model and network: the ".sam.bin"
// model image from an AModel and the ".sfsm.bin" network image from a Lattice.
#pragma once

#include <cstdio>

#include "model/AModel.h"
#include "network/Lattice.h"
#include "simd/SimdAModel.h"
#include "network/SimdLattice.h"

enum { SGMM_BLOCKS_MAX = 2048, SPDF_LANES = 4 };

// Four one-stream densities of dimension 53 into one block; 0, or -1.
int PDF2SPDF(SPDF* spdf, int n, const PDF* const* densities);
// A mixture of 4k densities into a head and k blocks (room for them at sgmm); 0, or -1.
int GMM2SGMM(SGMM* sgmm, const GMM* gmm);
// Bytes of the converted mixture, or -1 when its density count is not a multiple of four.
int sizeGMM2SGMM(const GMM* gmm);
// A phone model of at most three emitting states, mixtures by their place in `mixtures`.
int HMM2SHMM(SHMM* shmm, const HMM* hmm, const GMMSet* mixtures);
int Arc2NArc(NArc* narc, const Arc* arc);
// The four fields of the arc, never in the direct form.
int Arc2NArcOrg(NArc* narc, const Arc* arc);

// Records of the state forms and of the older image; their arcs follow the head, so the caller
// gives room for as many arc indices as the classic state lists.
int State2MState(MState* mstate, const State* state);
int State2MEState(MEState* mestate, const State* state);
int Arc2MArc(MArc* marc, const Lattice* lattice, const Arc* arc);

// Record savers. The model records write nothing with flag 0; the network records need flag 1.
int saveSPDF(FILE* file, const SPDF* spdf, int flag);
int saveSGMM(FILE* file, const SGMM* sgmm, int flag);
int saveSHMM(FILE* file, const SHMM* shmm, int flag);
int saveNArc(FILE* file, const NArc* narc, int flag);
int saveNArcExt(FILE* file, const NArc* narc, int flag, float scale);
int saveMState(FILE* file, const MState* mstate, int flag);
int saveMEState(FILE* file, const MEState* mestate, int flag);
int saveMEStateExt(FILE* file, const MEState* mestate, int flag, float scale);
// Nothing for a state folded into its only arc.
int saveMEXState(FILE* file, const MEState* mestate, int stateFlags, int flag);
int saveMEXStateExt(FILE* file, const MEState* mestate, int stateFlags, int flag, float scale);
int saveMArc(FILE* file, const MArc* marc, int flag);

// The switches of the network image's forms; process-wide, set before a save.
void enableSingleArcDirectAccess(StateHashSet* states);
void enableToSaveExitStateWeight(ExitStateHashSet* exits);
void enableToSaveOnlyUsedStates(int flag);

// The images; 0, or -1 after a report (what was written stays in the file).
int saveAModel2MemImage(FILE* file, AModel* model, int flag);
int saveGMMSet2MemImage(FILE* file, GMMSet* mixtures, int flag);
int saveHMMSet2MemImage(FILE* file, HMMSet* hmms, GMMSet* mixtures, int flag);
// The chunks of those images. V20 holds mixtures of one size and no size table.
int saveGMMSet2SGMMSetV21(FILE* file, GMMSet* mixtures, int flag);
int saveGMMSet2SGMMSetV20(FILE* file, GMMSet* mixtures, int flag);
int saveHMMSet2SHMMSetV21(FILE* file, HMMSet* hmms, GMMSet* mixtures, int flag);
int saveNLattice2MemImage(FILE* file, Lattice* lattice, int flag);
// With scale other than 1, arc weights (and exit weights of the used-states form) are written
// as integers: the truncated weight times scale, log zero as -1073741823 (-1073741824 for exit
// weights). The recognisers read no such image.
int saveNLattice2MemImageExt(FILE* file, Lattice* lattice, int flag, float scale);
int saveArcSet2NArcSetV21(FILE* file, ArcSet* arcs, int flag);
int saveArcSet2NArcSetV21Ext(FILE* file, ArcSet* arcs, int flag, float scale);
// The state chunk in the form the switches choose; the scale reaches the used-states form only.
int saveStateHashSet2NStateHashSetV21(FILE* file, StateHashSet* states, int flag);
int saveStateHashSet2NStateHashSetV21Ext(FILE* file, StateHashSet* states, int flag, float scale);
int saveStateHashSet2MStateHashSetV21(FILE* file, StateHashSet* states, int flag);
int saveStateHashSet2MEStateHashSetV21(FILE* file, StateHashSet* states, int flag);
int saveStateHashSet2MEXStateHashSetV21(FILE* file, StateHashSet* states, int flag);
int saveStateHashSet2MEXStateHashSetV21Ext(FILE* file, StateHashSet* states, int flag, float scale);
// The older network image: each arc with the arcs of its destination state, then an entry
// record with the arcs of the entry state.
int saveLattice2MemImage(FILE* file, Lattice* lattice, int flag);
