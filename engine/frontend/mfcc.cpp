#include "mfcc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fft.h"
#include "stageopt.h"

static const double kPreEmphasis = 0.97;

static float melOf(double hz) {
    return static_cast<float>(1127.0 * std::log(1.0 + hz / 700.0));
}

// Triangular mel filters expressed per FFT bin: the bin's lower channel and the share
// of its magnitude that goes there (the rest goes to the channel above).
static int buildMelTables(MFCC* m) {
    int channels = m->channelCount;
    float* centres = static_cast<float*>(std::malloc(sizeof(float) * (channels + 2)));
    if (centres == nullptr) return -1;
    float mlo = melOf(m->lowCutoff);
    float mhi = melOf(m->highCutoff);
    centres[0] = mlo;
    for (int c = 1; c <= channels + 1; ++c) centres[c] = (mhi - mlo) / (channels + 1) * c + mlo;
    float binFactor = static_cast<float>(static_cast<double>(m->sampleRate) / m->fftSize / 700.0);
    for (int k = 0; k < m->fftSize / 2; ++k) {
        float mel = static_cast<float>(1127.0 * std::log(1.0 + k * binFactor));
        int below = 0;
        while (below < channels + 1 && centres[below + 1] < mel) ++below;
        m->lowerChannel[k] = below;
        m->lowerWeight[k] =
            below <= channels ? (centres[below + 1] - mel) / (centres[below + 1] - centres[below]) : 0.0f;
    }
    std::free(centres);
    return 0;
}

MFCC* createMFCC(int flags) {
    MFCC* m = static_cast<MFCC*>(std::calloc(1, sizeof(MFCC)));
    if (m == nullptr) return nullptr;
    m->sampleRate = (flags & 1) ? 8000 : 16000;
    m->lowCutoff = 0;
    m->highCutoff = m->sampleRate / 2;
    m->windowLength = static_cast<int>(0.02 * m->sampleRate);
    m->frameShift = static_cast<int>(0.01 * m->sampleRate);
    m->highestCepstrum = 12;
    m->options = MFCC_DC_FILTER;
    m->noiseScale = 5.0f;
    if (flags & 2) {
        m->options |= MFCC_LOG_MEL;
        m->channelCount = 40;
        m->outputDim = 40;
    } else {
        m->channelCount = 23;
        m->outputDim = m->highestCepstrum + 1;
    }
    m->fftSize = 1 << static_cast<int>(std::ceil(std::log(static_cast<double>(m->windowLength)) / std::log(2.0)));
    int bins = m->fftSize / 2 + 1;
    int cepstra = m->highestCepstrum + 1;
    m->lowerChannel = static_cast<int*>(std::calloc(bins, sizeof(int)));
    m->lowerWeight = static_cast<float*>(std::calloc(bins, sizeof(float)));
    m->window = static_cast<float*>(std::calloc(m->windowLength, sizeof(float)));
    m->emphasised = static_cast<float*>(std::calloc(m->windowLength, sizeof(float)));
    m->magnitude = static_cast<float*>(std::calloc(bins, sizeof(float)));
    m->energies = static_cast<float*>(std::calloc(m->channelCount, sizeof(float)));
    m->hamming = static_cast<float*>(std::calloc(m->windowLength, sizeof(float)));
    m->dct = static_cast<float*>(std::calloc(static_cast<size_t>(cepstra) * m->channelCount, sizeof(float)));
    m->fftData = static_cast<float*>(std::calloc(m->fftSize + 2, sizeof(float)));
    if (!m->lowerChannel || !m->lowerWeight || !m->window || !m->emphasised || !m->magnitude || !m->energies ||
        !m->hamming || !m->dct || !m->fftData || buildMelTables(m) != 0) {
        closeMFCC(m);
        return nullptr;
    }
    for (int i = 0; i < m->windowLength; ++i)
        m->hamming[i] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * i / (m->windowLength - 1)));
    for (int i = 0; i < cepstra; ++i)
        for (int j = 0; j < m->channelCount; ++j)
            m->dct[i * m->channelCount + j] =
                static_cast<float>(std::cos(M_PI * i * (j + 0.5) / m->channelCount));
    m->dcFilter = createDCFILT();
    m->dithered = static_cast<int16_t*>(std::calloc(m->frameShift, sizeof(int16_t)));
    if (m->dcFilter == nullptr || m->dithered == nullptr) {
        closeMFCC(m);
        return nullptr;
    }
    return m;
}

int resetMFCC(MFCC* m) {
    std::memset(m->window, 0, sizeof(float) * m->windowLength);
    m->frameCounter = 0;
    reopenFileOption(m->dumpPath, &m->dumpFile, "wb");
    if (m->options & MFCC_STORE_VECTORS) {
        // A store that cannot be allocated here is tried again by the first step that stores.
        if (m->store == nullptr) {
            m->storeCapacity = 500u * m->outputDim;
            m->store = static_cast<float*>(std::malloc(sizeof(float) * m->storeCapacity));
            if (m->store == nullptr) m->storeCapacity = 0;
        }
    } else {
        std::free(m->store);
        m->store = nullptr;
        m->storeCapacity = 0;
    }
    m->storedCount = 0;
    if (m->options & MFCC_DC_FILTER) resetDCFILT(m->dcFilter);
    m->speechSeen = 0;
    if (m->options & (MFCC_ZERO_POLICY_1 | MFCC_ZERO_POLICY_2)) m->random.seed = static_cast<int64_t>(std::time(nullptr));
    m->preEmphasisMemory = 0.0f;
    return 0;
}

static int isAllZero(const int16_t* pcm, int n) {
    for (int i = 0; i < n; ++i)
        if (pcm[i] != 0) return 0;
    return 1;
}

static const int16_t* ditherShift(MFCC* m, const int16_t* pcm) {
    for (int i = 0; i < m->frameShift; ++i)
        m->dithered[i] = saturateSample(static_cast<float>(pcm[i]) + m->noiseScale * gasdev(&m->random));
    return m->dithered;
}

static void shiftWindow(MFCC* m, const int16_t* pcm) {
    int keep = m->windowLength - m->frameShift;
    std::memmove(m->window, m->window + m->frameShift, sizeof(float) * keep);
    float* incoming = m->window + keep;
    if (m->options & MFCC_DC_FILTER) {
        doDCFILT(m->dcFilter, pcm, m->frameShift, incoming);
    } else {
        for (int i = 0; i < m->frameShift; ++i) incoming[i] = pcm[i];
    }
}

static float intraLogEnergyRatio(const MFCC* m) {
    float first = 0.0f, second = 0.0f;
    for (int i = 0; i < m->frameShift; ++i) first += m->window[i] * m->window[i];
    for (int i = m->frameShift; i < 2 * m->frameShift; ++i) second += m->window[i] * m->window[i];
    float logSecond = std::log(second + 1e-20f);
    float logFirst = std::log(first + 1e-20f);
    return logSecond - logFirst;
}

static void magnitudeSpectrum(MFCC* m) {
    const float* b = m->window;
    float* p = m->emphasised;
    p[0] = static_cast<float>(b[0] - kPreEmphasis * m->preEmphasisMemory);
    m->preEmphasisMemory = b[m->frameShift - 1];
    for (int i = 1; i < m->windowLength; ++i) p[i] = static_cast<float>(b[i] - kPreEmphasis * b[i - 1]);
    float* data = m->fftData;
    for (int i = 0; i < m->windowLength; ++i) data[i + 1] = m->hamming[i] * p[i];
    for (int i = m->windowLength + 1; i <= m->fftSize; ++i) data[i] = 0.0f;
    Realft(data, m->fftSize);
    m->magnitude[0] = std::fabs(data[1]);
    for (int k = 1; k < m->fftSize / 2; ++k)
        m->magnitude[k] = std::sqrt(data[2 * k + 1] * data[2 * k + 1] + data[2 * k + 2] * data[2 * k + 2]);
}

static void logFilterbank(MFCC* m) {
    std::memset(m->energies, 0, sizeof(float) * m->channelCount);
    int first = static_cast<int>(m->fftSize * static_cast<double>(m->lowCutoff) / m->sampleRate + 2.5) - 1;
    int last = static_cast<int>(m->fftSize * static_cast<double>(m->highCutoff) / m->sampleRate + 0.5) - 1;
    for (int k = first; k <= last; ++k) {
        int c = m->lowerChannel[k];
        float share = m->lowerWeight[k] * m->magnitude[k];
        if (c > 0 && c <= m->channelCount) m->energies[c - 1] += share;
        if (c < m->channelCount) m->energies[c] += m->magnitude[k] - share;
    }
    for (int c = 0; c < m->channelCount; ++c) {
        if (m->energies[c] < 1.0f) m->energies[c] = 1.0f;
        m->energies[c] = std::log(m->energies[c]);
    }
}

static void writeVector(const MFCC* m, float ratio, float* out) {
    if (m->options & MFCC_LOG_MEL) {
        std::memcpy(out, m->energies, sizeof(float) * m->channelCount);
        return;
    }
    float scale = static_cast<float>(std::sqrt(2.0 / m->channelCount));
    for (int i = 0; i <= m->highestCepstrum; ++i) {
        const float* row = m->dct + i * m->channelCount;
        float sum = 0.0f;
        for (int j = 0; j < m->channelCount; ++j) sum += m->energies[j] * row[j];
        out[i] = scale * sum;
    }
    if (m->options & MFCC_INTRA_LOG_ENERGY) out[m->highestCepstrum + 1] = ratio;
}

// One frame shift; returns the number of floats written to out.
static int analyseShift(MFCC* m, const int16_t* pcm, float* out) {
    m->frameCounter += 1;
    int zeros = isAllZero(pcm, m->frameShift);
    if ((m->options & MFCC_SKIP_LEADING_ZEROS) && !m->speechSeen) {
        if (zeros) return 0;
        m->speechSeen = 1;
    }
    if (((m->options & MFCC_ZERO_POLICY_1) && zeros) || (m->options & MFCC_ZERO_POLICY_2)) pcm = ditherShift(m, pcm);
    shiftWindow(m, pcm);
    if (m->frameCounter <= 1) return 0;
    float ratio = (m->options & MFCC_INTRA_LOG_ENERGY) ? intraLogEnergyRatio(m) : 0.0f;
    magnitudeSpectrum(m);
    logFilterbank(m);
    writeVector(m, ratio, out);
    return m->outputDim;
}

static int storeVectors(MFCC* m, const float* vectors, int count) {
    uint32_t needed = m->storedCount + count;
    if (m->store == nullptr || needed > m->storeCapacity) {
        uint32_t capacity = m->store != nullptr ? m->storeCapacity : 500u * m->outputDim;
        while (capacity < needed) capacity *= 2;
        float* grown = static_cast<float*>(std::realloc(m->store, sizeof(float) * capacity));
        if (grown == nullptr) return -1;
        m->store = grown;
        m->storeCapacity = capacity;
    }
    std::memcpy(m->store + m->storedCount, vectors, sizeof(float) * count);
    m->storedCount = needed;
    return 0;
}

int doMFCC(MFCC* m, int nSamples, const int16_t* pcm, int* nOut, float* out) {
    *nOut = 0;
    if (pcm == nullptr) {
        closeFileOption(&m->dumpFile);
        return 0;
    }
    if (nSamples <= 0) return 0;
    dumpSamples(m->dumpFile, pcm, nSamples);
    for (int start = 0; start + m->frameShift <= nSamples; start += m->frameShift)
        *nOut += analyseShift(m, pcm + start, out + *nOut);
    if ((m->options & MFCC_STORE_VECTORS) && *nOut > 0) return storeVectors(m, out, *nOut);
    return 0;
}

void closeMFCC(MFCC* m) {
    if (m == nullptr) return;
    closeFileOption(&m->dumpFile);
    std::free(m->lowerChannel);
    std::free(m->lowerWeight);
    std::free(m->window);
    std::free(m->emphasised);
    std::free(m->magnitude);
    std::free(m->energies);
    std::free(m->store);
    std::free(m->hamming);
    std::free(m->dct);
    std::free(m->fftData);
    freeDCFILT(m->dcFilter);
    std::free(m->dithered);
    std::free(m);
}

struct MfccFlagKey {
    const char* key;
    uint32_t bit;
};

static const MfccFlagKey kFlagKeys[] = {
    {"MFCC_OPTION_STOREMFCCINMEMORY", MFCC_STORE_VECTORS},
    {"MFCC_OPTION_DODCFILT", MFCC_DC_FILTER},
    {"MFCC_OPTION_SKIPLEADINGZEROFRAMES", MFCC_SKIP_LEADING_ZEROS},
    {"MFCC_OPTION_USEINTRALOGE", MFCC_INTRA_LOG_ENERGY},
    {"MFCC_OPTION_DOEKF", MFCC_EKF},
};

static void updateOutputDim(MFCC* m) {
    if (m->options & MFCC_LOG_MEL) return;
    m->outputDim = m->highestCepstrum + 1 + ((m->options & MFCC_INTRA_LOG_ENERGY) ? 1 : 0);
}

int setOptionMFCC(MFCC* m, const char* key, const char* value) {
    if (m == nullptr) return 0;
    if (key == nullptr || value == nullptr) return -1;
    for (const MfccFlagKey& flag : kFlagKeys) {
        if (std::strcmp(key, flag.key) != 0) continue;
        if (readFlagOption(value))
            m->options |= flag.bit;
        else
            m->options &= ~flag.bit;
        updateOutputDim(m);
        return 0;
    }
    if (std::strcmp(key, "MFCC_SAVEINPUTPCM") == 0)
        return setFileOption(m->dumpPath, sizeof m->dumpPath, &m->dumpFile, value, "wb");
    if (std::strcmp(key, "MFCC_ZEROFRAMEPOLICY") == 0) {
        long policy = 0;
        if (readIntOption(value, &policy) != 0 || (policy != 1 && policy != 2)) return -1;
        m->options &= ~(MFCC_ZERO_POLICY_1 | MFCC_ZERO_POLICY_2);
        m->options |= policy == 1 ? MFCC_ZERO_POLICY_1 : MFCC_ZERO_POLICY_2;
        return 0;
    }
    if (std::strcmp(key, "MFCC_ADDNOISESCALE") == 0) {
        double scale = 0.0;
        if (readRealOption(value, &scale) != 0) return -1;
        m->noiseScale = static_cast<float>(scale);
        return 0;
    }
    return -1;
}

int getOptionMFCC(MFCC* m, const char* key, char* text) {
    if (m == nullptr || key == nullptr || text == nullptr) return -1;
    for (const MfccFlagKey& flag : kFlagKeys) {
        if (std::strcmp(key, flag.key) == 0) {
            std::strcpy(text, (m->options & flag.bit) ? "1" : "0");
            return 0;
        }
    }
    if (std::strcmp(key, "MFCC_SAVEINPUTPCM") == 0) {
        std::strcpy(text, m->dumpPath);
        return 0;
    }
    if (std::strcmp(key, "MFCC_ZEROFRAMEPOLICY") == 0) {
        int policy = (m->options & MFCC_ZERO_POLICY_1) ? 1 : (m->options & MFCC_ZERO_POLICY_2) ? 2 : 0;
        std::sprintf(text, "%d", policy);
        return 0;
    }
    if (std::strcmp(key, "MFCC_ADDNOISESCALE") == 0) {
        std::sprintf(text, "%f", m->noiseScale);
        return 0;
    }
    return -1;
}
