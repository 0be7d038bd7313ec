// Ring of fixed-size slots: the end-point detector keeps its most recent frames of
// samples here so that it can release audio from before the onset it confirms.
#pragma once
#include <cstdint>

struct RBUF {
    int32_t elementsPerSlot;
    uint64_t slotCount;
    void* storage;  // slotCount x elementsPerSlot elements, zeroed at creation
    uint64_t elementSize;
};

RBUF* createRBUF(uint64_t slotCount, int elementsPerSlot, uint64_t elementSize);
// Copy one slot's elements into or out of slot (index mod slot count); return elements per slot.
int rbuf_put(RBUF* ring, unsigned index, const void* element);
int rbuf_get(const RBUF* ring, unsigned index, void* element);
void closeRBUF(RBUF* ring);
