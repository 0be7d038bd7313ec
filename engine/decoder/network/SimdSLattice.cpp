// The older arc-centric network image: reading and display.
#include "base/Error.h"
#include "base/SimdImage.h"
#include "SimdLattice.h"
#include "base/Symbol.h"
#include "base/SysIo.h"

SLattice* createSLattice() {
  SLattice* lattice = (SLattice*)ucalloc(1, sizeof(SLattice));
  if (!lattice) {
    LError(ERR_CREATE, "createSLattice", "Fail to create SLattice");
    return nullptr;
  }
  lattice->entry = createMemImage();
  if (!lattice->entry) {
    LError(ERR_CREATE, "createSLattice", "Fail to create initP");
    freeSLattice(lattice);
    return nullptr;
  }
  lattice->arcs = createMemImage();
  if (!lattice->arcs) {
    LError(ERR_CREATE, "createLattice", "Fail to create asetP");
    freeSLattice(lattice);
    return nullptr;
  }
  return lattice;
}

void freeSLattice(SLattice* lattice) {
  if (!lattice) return;
  freeMemImage(lattice->entry);
  freeMemImage(lattice->arcs);
  ufree(lattice);
}

namespace {

// Every record holds exactly the arc indices it announces, each naming an arc of `arcN`.
bool wholeMArcs(const MemImage* image, int64_t bytes, int arcN) {
  for (int i = 0; i < image->count; i++) {
    int64_t size = getSimdRecordSize(image, bytes, i);
    const MArc* arc = (const MArc*)image->index[i];
    if (size < 16 || arc->n < 0 || sizeMArc(arc) != size) return false;
    for (int k = 0; k < arc->n; k++)
      if (arc->arcs[k] < 0 || arc->arcs[k] >= arcN) return false;
  }
  return true;
}

}  // namespace

int readSLattice(FILE* file, SLattice* lattice, int flag) {
  if (flag == 0) return 0;
  if (readSimdHeader(file) < 0) {
    LError(ERR_READ, "readSimdFSMLattice", "Fail to read header");
    return -1;
  }
  int64_t arcBytes = 0, entryBytes = 0;
  lattice->arcs->flags = MEMIMAGE_INDEX;
  lattice->entry->flags = MEMIMAGE_INDEX;
  if (readSimdChunk(file, lattice->arcs, &arcBytes) < 0 || readSimdChunk(file, lattice->entry, &entryBytes) < 0 ||
      lattice->entry->count != 1 || !wholeMArcs(lattice->arcs, arcBytes, lattice->arcs->count) ||
      !wholeMArcs(lattice->entry, entryBytes, lattice->arcs->count)) {
    LError(ERR_READ, "readSLattice", "Fail to read header");
    return -1;
  }
  return 0;
}

void showSArc(FILE* file, const MArc* arc) {
  if (!arc) {
    ufprintf(file, "NULL\n");
    return;
  }
  if (getGlobalSymbolSet()) {
    char in[16];
    ufprintf(file, "%10s %10s %5f -> ", getGlobalInputNameOrId(arc->in & 0xFFFF, in, sizeof in),
             getGlobalSymbolNameOrNULL(arc->out), arc->weight);
  } else {
    ufprintf(file, "%10d %10d %10f -> ", arc->in, arc->out, arc->weight);
  }
  for (int k = 0; k < arc->n; k++) ufprintf(file, "%7d", arc->arcs[k]);
  ufprintf(file, "\n");
}

void showSLattice(FILE* file, const SLattice* lattice) {
  ufprintf(file, "===== Arc Set =====\n");
  for (int i = 0; i < lattice->arcs->count; i++) {
    ufprintf(file, "[%5d] ", i);
    showSArc(file, (const MArc*)lattice->arcs->index[i]);
  }
  ufprintf(file, "===== Init linkArc Set =====\n");
  for (int i = 0; i < lattice->entry->count; i++) {
    ufprintf(file, "[%5d] ", i);
    showSArc(file, (const MArc*)lattice->entry->index[i]);
  }
}
