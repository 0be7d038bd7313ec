#include "lda.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stageopt.h"

LDA* createLDA(int inputDim) {
    if (inputDim < 1 || 5 * inputDim > LDA_RING_CAPACITY) return nullptr;
    LDA* lda = static_cast<LDA*>(std::calloc(1, sizeof(LDA)));
    if (lda == nullptr) return nullptr;
    lda->ring = static_cast<float*>(std::calloc(LDA_RING_CAPACITY, sizeof(float)));
    lda->matrix = static_cast<float*>(std::calloc(LDA_MATRIX_CAPACITY, sizeof(float)));
    if (lda->ring == nullptr || lda->matrix == nullptr) {
        closeLDA(lda);
        return nullptr;
    }
    lda->options = LDA_PAD_BOUNDARY;
    lda->inputDim = inputDim;
    lda->stackLength = 5;
    lda->outputDim = lda->stackLength * inputDim;
    return lda;
}

int resetLDA(LDA* lda) {
    lda->framesReceived = 0;
    return 0;
}

static float* slot(LDA* lda, uint32_t f) {
    return lda->ring + static_cast<size_t>(f % lda->stackLength) * lda->inputDim;
}

static void writeStack(LDA* lda, int* nOut, float* out) {
    const uint32_t S = lda->stackLength;
    const uint32_t first = lda->framesReceived - S;
    float* y = out + *nOut;
    if (!(lda->options & LDA_APPLY_TRANSFORM)) {
        for (uint32_t j = 0; j < S; ++j) std::memcpy(y + j * lda->inputDim, slot(lda, first + j), sizeof(float) * lda->inputDim);
        *nOut += S * lda->inputDim;
        return;
    }
    for (int r = 0; r < lda->rows; ++r) {
        const float* m = lda->matrix + static_cast<size_t>(r) * lda->columns;
        float sum = 0.0f;
        for (uint32_t j = 0; j < S; ++j) {
            const float* v = slot(lda, first + j);
            for (int i = 0; i < lda->inputDim; ++i) sum += v[i] * m[j * lda->inputDim + i];
        }
        y[r] = sum;
    }
    *nOut += lda->rows;
}

// Stores one frame (which may itself be a ring slot of an earlier frame) and writes a
// stacked vector once a whole stack is present.
static void feedFrame(LDA* lda, const float* frame, int* nOut, float* out) {
    float* target = slot(lda, lda->framesReceived);
    if (target != frame) std::memcpy(target, frame, sizeof(float) * lda->inputDim);
    lda->framesReceived += 1;
    if (lda->framesReceived >= static_cast<uint32_t>(lda->stackLength)) writeStack(lda, nOut, out);
}

int doLDA(LDA* lda, int nIn, const float* in, int* nOut, float* out) {
    *nOut = 0;
    const int half = lda->stackLength / 2;
    if (in == nullptr) {
        if (!(lda->options & LDA_PAD_BOUNDARY) || lda->framesReceived == 0) return 0;
        for (int k = 0; k < half; ++k) feedFrame(lda, slot(lda, lda->framesReceived - 1), nOut, out);
        return 0;
    }
    for (int f = 0; f + lda->inputDim <= nIn; f += lda->inputDim) {
        if (lda->framesReceived == 0 && (lda->options & LDA_PAD_BOUNDARY))
            for (int k = 0; k < half; ++k) feedFrame(lda, in + f, nOut, out);
        feedFrame(lda, in + f, nOut, out);
    }
    return 0;
}

void closeLDA(LDA* lda) {
    if (lda == nullptr) return;
    std::free(lda->ring);
    std::free(lda->matrix);
    std::free(lda);
}

// The output width follows the transform while it is on; a transform whose columns no
// longer match the stack is turned off.
static void settleOutput(LDA* lda) {
    if (lda->rows == 0 || lda->columns != lda->stackLength * lda->inputDim) lda->options &= ~LDA_APPLY_TRANSFORM;
    lda->outputDim = (lda->options & LDA_APPLY_TRANSFORM) ? lda->rows : lda->stackLength * lda->inputDim;
}

// A shape change clears the stack.
static int setShape(LDA* lda, long stackLength, long inputDim) {
    if (stackLength < 1 || inputDim < 1 || stackLength * inputDim > LDA_RING_CAPACITY) return -1;
    lda->stackLength = static_cast<int32_t>(stackLength);
    lda->inputDim = static_cast<int32_t>(inputDim);
    lda->framesReceived = 0;
    std::memset(lda->ring, 0, sizeof(float) * LDA_RING_CAPACITY);
    settleOutput(lda);
    return 0;
}

// The header is checked against the stack and the matrix capacity before any value is
// read; the matrix is read into its place only when it is complete.
static int loadTransform(LDA* lda, const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return -1;
    int32_t header[2] = {0, 0};
    int result = -1;
    if (std::fread(header, sizeof(int32_t), 2, f) == 2) {
        int32_t rows = header[0], columns = header[1];
        if (rows >= 1 && columns == lda->stackLength * lda->inputDim && rows <= LDA_MATRIX_CAPACITY / columns) {
            float* matrix = static_cast<float*>(std::malloc(sizeof(float) * rows * columns));
            if (matrix != nullptr && std::fread(matrix, sizeof(float), static_cast<size_t>(rows) * columns, f) ==
                                         static_cast<size_t>(rows) * columns) {
                std::memcpy(lda->matrix, matrix, sizeof(float) * rows * columns);
                lda->rows = rows;
                lda->columns = columns;
                lda->options |= LDA_APPLY_TRANSFORM;
                settleOutput(lda);
                result = 0;
            }
            std::free(matrix);
        }
    }
    std::fclose(f);
    return result;
}

int setOptionLDA(LDA* lda, const char* key, const char* value) {
    if (lda == nullptr || key == nullptr || value == nullptr) return -1;
    long number = 0;
    if (std::strcmp(key, "LDA_TRANSFORM_FILE") == 0) {
        if (value[0] == '\0' || std::strcmp(value, "NULL") == 0) {
            std::strcpy(lda->transformPath, "NULL");
            return 0;
        }
        if (std::strlen(value) >= sizeof lda->transformPath) return -1;
        std::strcpy(lda->transformPath, value);
        return loadTransform(lda, value);
    }
    if (readIntOption(value, &number) != 0) return -1;
    if (std::strcmp(key, "LDA_LEN_FRAMESTACK") == 0) return setShape(lda, number, lda->inputDim);
    if (std::strcmp(key, "LDA_INPUTDIM") == 0) return setShape(lda, lda->stackLength, number);
    if (std::strcmp(key, "LDA_OPTION_DOTRANSFORM") == 0) {
        if (number != 0 && (lda->rows == 0 || lda->columns != lda->stackLength * lda->inputDim)) return -1;
        if (number != 0)
            lda->options |= LDA_APPLY_TRANSFORM;
        else
            lda->options &= ~LDA_APPLY_TRANSFORM;
        settleOutput(lda);
        return 0;
    }
    if (std::strcmp(key, "LDA_OPTION_PADBOUNDARYFRAMES") == 0) {
        if (number != 0)
            lda->options |= LDA_PAD_BOUNDARY;
        else
            lda->options &= ~LDA_PAD_BOUNDARY;
        return 0;
    }
    return -1;
}

int getOptionLDA(LDA* lda, const char* key, char* text) {
    if (lda == nullptr || key == nullptr || text == nullptr) return -1;
    if (std::strcmp(key, "LDA_LEN_FRAMESTACK") == 0)
        std::sprintf(text, "%d", lda->stackLength);
    else if (std::strcmp(key, "LDA_INPUTDIM") == 0)
        std::sprintf(text, "%d", lda->inputDim);
    else if (std::strcmp(key, "LDA_OPTION_DOTRANSFORM") == 0)
        std::strcpy(text, (lda->options & LDA_APPLY_TRANSFORM) ? "1" : "0");
    else if (std::strcmp(key, "LDA_OPTION_PADBOUNDARYFRAMES") == 0)
        std::strcpy(text, (lda->options & LDA_PAD_BOUNDARY) ? "1" : "0");
    else if (std::strcmp(key, "LDA_TRANSFORM_FILE") == 0)
        writePathOption(text, lda->transformPath);
    else
        return -1;
    return 0;
}
