#include "dcfilt.h"

#include <cmath>
#include <cstdlib>

static const double kDcPole = 1023.0 / 1024.0;

DCFILT* createDCFILT() {
    return static_cast<DCFILT*>(std::calloc(1, sizeof(DCFILT)));
}

int resetDCFILT(DCFILT* filter) {
    filter->x1 = 0.0f;
    filter->y1 = 0.0f;
    return 0;
}

int doDCFILT(DCFILT* filter, const int16_t* in, int n, float* out) {
    float previousIn = filter->x1;
    float previousOut = filter->y1;
    for (int i = 0; i < n; ++i) {
        double step = static_cast<double>(in[i]) - previousIn;
        previousOut = static_cast<float>(step + kDcPole * previousOut);
        previousIn = in[i];
        out[i] = previousOut;
    }
    filter->x1 = previousIn;
    filter->y1 = previousOut;
    return 0;
}

void freeDCFILT(DCFILT* filter) {
    std::free(filter);
}

int memoryDCFILT() {
    return static_cast<int>(std::lround(1.0 / (1.0 - kDcPole)));
}
