#include "mel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static float melOf(float hz) {
    return static_cast<float>(2595.0 * std::log10(1.0 + hz / 700.0));
}

static int centreBin(float lowMel, float highMel, int i, int bands, int bins, float sampleRate) {
    float mel = lowMel + static_cast<float>(i) / static_cast<float>(bands - 1) * (highMel - lowMel);
    float f = static_cast<float>(700.0 * (std::pow(10.0, mel / 2595.0) - 1.0));
    float position = f * static_cast<float>(bins) / sampleRate;
    return static_cast<int>(position + 0.5);
}

int InitMelFBwindows(MelFBWindow** head, int bins, int bands, int normalise, float lowFrequency, float sampleRate) {
    *head = nullptr;
    if (bands < 2 || bands > MEL_MAX_BANDS) return -1;
    int centres[MEL_MAX_BANDS];
    float lowMel = melOf(lowFrequency), highMel = melOf(sampleRate / 2.0f);
    for (int i = 0; i < bands; ++i) centres[i] = centreBin(lowMel, highMel, i, bands, bins, sampleRate);
    MelFBWindow** link = head;
    for (int i = 0; i < bands; ++i) {
        MelFBWindow* w = static_cast<MelFBWindow*>(std::calloc(1, sizeof(MelFBWindow)));
        if (w == nullptr) {
            freeMelFBwindows(*head);
            *head = nullptr;
            return -1;
        }
        *link = w;
        link = &w->next;
        int rise = i > 0 ? centres[i] - centres[i - 1] : 0;
        int fall = i < bands - 1 ? centres[i + 1] - centres[i] : 0;
        w->startBin = i > 0 ? centres[i - 1] + 1 : centres[0];
        w->length = i == 0 ? fall : (i == bands - 1 ? rise : rise + fall - 1);
        w->weights = static_cast<float*>(std::malloc(sizeof(float) * (w->length > 0 ? w->length : 1)));
        if (w->weights == nullptr) {
            freeMelFBwindows(*head);
            *head = nullptr;
            return -1;
        }
        int k = 0;
        if (i == 0) {
            for (; k < fall; ++k) w->weights[k] = 1.0f - static_cast<float>(k) / fall;
        } else {
            for (int r = 1; r <= rise; ++r) w->weights[k++] = static_cast<float>(r) / rise;
            for (int l = 1; k < w->length; ++l) w->weights[k++] = 1.0f - static_cast<float>(l) / fall;
        }
        if (normalise) {
            float sum = 0.0f;
            for (k = 0; k < w->length; ++k) sum += w->weights[k];
            if (sum > 0.0f)
                for (k = 0; k < w->length; ++k) w->weights[k] /= sum;
        }
    }
    return 0;
}

void DoMelFB(const float* spectrum, const MelFBWindow* head, int bands, float* out) {
    const MelFBWindow* w = head;
    for (int c = 0; c < bands && w != nullptr; ++c, w = w->next) {
        float sum = 0.0f;
        for (int k = 0; k < w->length; ++k) sum += spectrum[w->startBin + k] * w->weights[k];
        out[c] = sum;
    }
}

void freeMelFBwindows(MelFBWindow* head) {
    while (head != nullptr) {
        MelFBWindow* next = head->next;
        std::free(head->weights);
        std::free(head);
        head = next;
    }
}

void InitMelIDCTbasis(float* basis, const MelFBWindow* head, int bands, int sampleRate, int bins) {
    if (bands < 2 || bands > MEL_MAX_BANDS) return;
    double hzPerBin = static_cast<double>(sampleRate) / bins;
    double centre[MEL_MAX_BANDS];
    const MelFBWindow* w = head;
    for (int i = 0; i < bands && w != nullptr; ++i, w = w->next) {
        if (i == 0) {
            centre[i] = w->startBin * hzPerBin;
        } else if (i == bands - 1) {
            centre[i] = (w->startBin + w->length - 1) * hzPerBin;
        } else {
            double sum = 0.0, weights = 0.0;
            for (int k = 0; k < w->length; ++k) {
                sum += (w->startBin + k) * hzPerBin * w->weights[k];
                weights += w->weights[k];
            }
            centre[i] = sum / weights;
        }
    }
    for (int i = 0; i < bands; ++i) {
        double width;
        if (i == 0)
            width = (centre[1] - centre[0]) / sampleRate;
        else if (i == bands - 1)
            width = (centre[bands - 1] - centre[bands - 2]) / sampleRate;
        else
            width = (centre[i + 1] - centre[i - 1]) / sampleRate;
        for (int n = 0; n < bands; ++n)
            basis[n * bands + i] = static_cast<float>(std::cos(2.0 * M_PI * n * centre[i] / sampleRate) * width);
    }
}

void DoMelIDCT(float* values, const float* basis, int bands, int outputs, float* work) {
    std::memcpy(work, values, sizeof(float) * bands);
    for (int i = 0; i < outputs; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < bands; ++j) sum += work[j] * basis[i * bands + j];
        values[i] = sum;
    }
}
