#include "ringbuf.h"

#include <cstdlib>
#include <cstring>

RBUF* createRBUF(uint64_t slotCount, int elementsPerSlot, uint64_t elementSize) {
    if (slotCount == 0 || elementsPerSlot <= 0 || elementSize == 0) return nullptr;
    RBUF* ring = static_cast<RBUF*>(std::calloc(1, sizeof(RBUF)));
    if (ring == nullptr) return nullptr;
    ring->storage = std::calloc(slotCount * elementsPerSlot, elementSize);
    if (ring->storage == nullptr) {
        std::free(ring);
        return nullptr;
    }
    ring->elementsPerSlot = elementsPerSlot;
    ring->slotCount = slotCount;
    ring->elementSize = elementSize;
    return ring;
}

static char* slotAddress(const RBUF* ring, unsigned index) {
    uint64_t slotBytes = ring->elementsPerSlot * ring->elementSize;
    return static_cast<char*>(ring->storage) + (index % ring->slotCount) * slotBytes;
}

int rbuf_put(RBUF* ring, unsigned index, const void* element) {
    std::memcpy(slotAddress(ring, index), element, ring->elementsPerSlot * ring->elementSize);
    return ring->elementsPerSlot;
}

int rbuf_get(const RBUF* ring, unsigned index, void* element) {
    std::memcpy(element, slotAddress(ring, index), ring->elementsPerSlot * ring->elementSize);
    return ring->elementsPerSlot;
}

void closeRBUF(RBUF* ring) {
    if (ring == nullptr) return;
    std::free(ring->storage);
    std::free(ring);
}
