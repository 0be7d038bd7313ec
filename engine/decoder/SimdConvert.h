// Writers of the SIMD recogniser's images from the classic model and network: the ".sam.bin"
// model image from an AModel and the ".sfsm.bin" network image from a Lattice.
#pragma once

#include <cstdio>

#include "AModel.h"
#include "Lattice.h"
#include "SimdAModel.h"
#include "SimdLattice.h"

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

// The switches of the network image's forms; process-wide, set before a save.
void enableSingleArcDirectAccess(StateHashSet* states);
void enableToSaveExitStateWeight(ExitStateHashSet* exits);
void enableToSaveOnlyUsedStates(int flag);

// The images; 0, or -1 after a report (what was written stays in the file).
int saveAModel2MemImage(FILE* file, AModel* model, int flag);
int saveGMMSet2MemImage(FILE* file, GMMSet* mixtures, int flag);
int saveHMMSet2MemImage(FILE* file, HMMSet* hmms, GMMSet* mixtures, int flag);
int saveNLattice2MemImage(FILE* file, Lattice* lattice, int flag);
// With scale other than 1, arc weights (and exit weights of the used-states form) are written
// as integers: the truncated weight times scale, log zero as -1073741823 (-1073741824 for exit
// weights). The recognisers read no such image.
int saveNLattice2MemImageExt(FILE* file, Lattice* lattice, int flag, float scale);
// The older network image: each arc with the arcs of its destination state, then an entry
// record with the arcs of the entry state.
int saveLattice2MemImage(FILE* file, Lattice* lattice, int flag);
