// Mel warping of the noise reduction: triangular mel windows over a power spectrum and the
// mel-domain inverse cosine transform that turns band gains into an impulse response.
#pragma once

enum { MEL_MAX_BANDS = 256 };

struct MelFBWindow {
    int startBin;
    int length;
    float* weights;
    MelFBWindow* next;
};

// Builds bands windows over bins bins per half spectrum at sampleRate; with normalise the
// weights of each band sum to 1. 0, or -1 (nothing left allocated) when memory runs out.
int InitMelFBwindows(MelFBWindow** head, int bins, int bands, int normalise, float lowFrequency, float sampleRate);
// out[c] = weighted sum of the spectrum over band c.
void DoMelFB(const float* spectrum, const MelFBWindow* head, int bands, float* out);
void freeMelFBwindows(MelFBWindow* head);
// basis is bands rows of bands floats; nothing is done for more than MEL_MAX_BANDS bands.
void InitMelIDCTbasis(float* basis, const MelFBWindow* head, int bands, int sampleRate, int bins);
// values[i] = sum over j of values[j] x basis[i][j] for i < outputs; work holds bands floats.
void DoMelIDCT(float* values, const float* basis, int bands, int outputs, float* work);
