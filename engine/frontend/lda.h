// Frame stacking and linear transform: joins each feature vector with its neighbours
// into one vector and, when a transform is loaded, multiplies it by that matrix.
#pragma once
#include <cstdint>

enum { LDA_APPLY_TRANSFORM = 0x1, LDA_PAD_BOUNDARY = 0x2 };
enum { LDA_RING_CAPACITY = 1521, LDA_MATRIX_CAPACITY = 4564 };

struct LDA {
    uint32_t options;
    char transformPath[256];
    uint32_t framesReceived;  // boundary copies included
    float* ring;              // frame f in slot f mod stackLength
    int32_t inputDim;
    int32_t outputDim;
    int32_t stackLength;
    float* matrix;  // rows x columns, row-major
    int32_t rows;     // of the loaded transform; 0 when none
    int32_t columns;
};

LDA* createLDA(int inputDim);
int resetLDA(LDA* lda);
// in null = flush. Returns 0.
int doLDA(LDA* lda, int nIn, const float* in, int* nOut, float* out);
void closeLDA(LDA* lda);
int setOptionLDA(LDA* lda, const char* key, const char* value);
int getOptionLDA(LDA* lda, const char* key, char* text);
