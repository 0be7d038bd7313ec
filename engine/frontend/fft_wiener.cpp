#include "fft_wiener.h"

#include <cmath>
#include <utility>

static const float kInverseSqrt2 = static_cast<float>(1.0 / std::sqrt(2.0));

static void bitReverse(float* x, int n) {
    int j = 0;
    for (int i = 0; i < n - 1; ++i) {
        if (i < j) std::swap(x[i], x[j]);
        int k = n >> 1;
        while (k <= j) {
            j -= k;
            k >>= 1;
        }
        j += k;
    }
}

static void lengthTwoButterflies(float* x, int n) {
    int is = 0;
    int id = 4;
    while (is < n - 1) {
        for (int i0 = is; i0 < n; i0 += id) {
            float a0 = x[i0];
            x[i0] += x[i0 + 1];
            x[i0 + 1] = a0 - x[i0 + 1];
        }
        is = (id << 1) - 2;
        id <<= 2;
    }
}

// The twiddle-free part of one L-shaped stage of length n2.
static void plainLButterflies(float* x, int n, int n2) {
    int n4 = n2 >> 2;
    int n8 = n2 >> 3;
    int is = 0;
    int id = n2 << 1;
    while (is < n) {
        for (int i = is; i < n; i += id) {
            int i1 = i, i2 = i1 + n4, i3 = i2 + n4, i4 = i3 + n4;
            float t1 = x[i4] + x[i3];
            x[i4] -= x[i3];
            x[i3] = x[i1] - t1;
            x[i1] += t1;
            if (n4 == 1) continue;
            i1 += n8;
            i2 += n8;
            i3 += n8;
            i4 += n8;
            t1 = (x[i3] + x[i4]) * kInverseSqrt2;
            float t2 = (x[i3] - x[i4]) * kInverseSqrt2;
            x[i4] = x[i2] - t1;
            x[i3] = -x[i2] - t1;
            x[i2] = x[i1] - t2;
            x[i1] += t2;
        }
        is = (id << 1) - n2;
        id <<= 2;
    }
}

// The butterflies of one stage that use the twiddles of angles a and 3a.
static void twiddleLButterflies(float* x, int n, int n2, int j, float a) {
    int n4 = n2 >> 2;
    float cc1 = static_cast<float>(std::cos(static_cast<double>(a)));
    float ss1 = static_cast<float>(std::sin(static_cast<double>(a)));
    float a3 = 3.0f * a;
    float cc3 = static_cast<float>(std::cos(static_cast<double>(a3)));
    float ss3 = static_cast<float>(std::sin(static_cast<double>(a3)));
    int is = 0;
    int id = n2 << 1;
    while (is < n) {
        for (int i = is; i < n; i += id) {
            int i1 = i + j - 1, i2 = i1 + n4, i3 = i2 + n4, i4 = i3 + n4;
            int i5 = i + n4 - j + 1, i6 = i5 + n4, i7 = i6 + n4, i8 = i7 + n4;
            float t1 = x[i3] * cc1 + x[i7] * ss1;
            float t2 = x[i7] * cc1 - x[i3] * ss1;
            float t3 = x[i4] * cc3 + x[i8] * ss3;
            float t4 = x[i8] * cc3 - x[i4] * ss3;
            float t5 = t1 + t3;
            float t6 = t2 + t4;
            t3 = t1 - t3;
            t4 = t2 - t4;
            t2 = x[i6] + t6;
            x[i3] = t6 - x[i6];
            x[i8] = t2;
            t2 = x[i2] - t3;
            x[i7] = -x[i2] - t3;
            x[i4] = t2;
            t1 = x[i1] + t5;
            x[i6] = x[i1] - t5;
            x[i1] = t1;
            t1 = x[i5] + t4;
            x[i5] = x[i5] - t4;
            x[i2] = t1;
        }
        is = (id << 1) - n2;
        id <<= 2;
    }
}

void rfft(float* x, int n, int order) {
    bitReverse(x, n);
    lengthTwoButterflies(x, n);
    int n2 = 2;
    for (int stage = 1; stage < order; ++stage) {
        n2 <<= 1;
        plainLButterflies(x, n, n2);
        float e = 6.2831855f / static_cast<float>(n2);
        for (int j = 2; j <= (n2 >> 3); ++j) twiddleLButterflies(x, n, n2, j, static_cast<float>(j - 1) * e);
    }
}

void rfft_power(float* x, int n, int order) {
    rfft(x, n, order);
    x[0] = x[0] * x[0];
    for (int k = 1; k < n / 2; ++k) x[k] = x[k] * x[k] + x[n - k] * x[n - k];
    x[n / 2] = x[n / 2] * x[n / 2];
}

void es_smoothed_psd(const float* power, float* out, int quarter) {
    for (int b = 0; b < quarter; ++b) out[b] = (power[2 * b] + power[2 * b + 1]) * 0.5f;
    out[quarter] = power[2 * quarter];
}

void es_PSD_mean(const float* current, float* previous, float* out, int bins) {
    for (int b = 0; b < bins; ++b) {
        out[b] = (current[b] + previous[b]) * 0.5f;
        previous[b] = current[b];
    }
}
