#include "fft.h"

#include <cmath>
#include <utility>

// Radix-2 complex transform of nn complex values in data[1..2nn], exponent sign positive.
static void complexTransform(float* data, int nn) {
    int n = nn << 1;
    int j = 1;
    for (int i = 1; i < n; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        int m = n >> 1;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    int mmax = 2;
    while (n > mmax) {
        int istep = mmax << 1;
        double theta = 2.0 * M_PI / mmax;
        double wtemp = std::sin(0.5 * theta);
        double wpr = -2.0 * wtemp * wtemp;
        double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (int m = 1; m < mmax; m += 2) {
            for (int i = m; i <= n; i += istep) {
                int k = i + mmax;
                float tempr = static_cast<float>(wr * data[k] - wi * data[k + 1]);
                float tempi = static_cast<float>(wr * data[k + 1] + wi * data[k]);
                data[k] = data[i] - tempr;
                data[k + 1] = data[i + 1] - tempi;
                data[i] += tempr;
                data[i + 1] += tempi;
            }
            wtemp = wr;
            wr = wtemp * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
    }
}

int Realft(float* data, int n) {
    complexTransform(data, n >> 1);
    double theta = M_PI / static_cast<double>(n >> 1);
    const float c1 = 0.5f;
    const float c2 = -0.5f;
    double wtemp = std::sin(0.5 * theta);
    double wpr = -2.0 * wtemp * wtemp;
    double wpi = std::sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;
    int np3 = n + 3;
    for (int i = 2; i <= (n >> 2); ++i) {
        int i1 = i + i - 1;
        int i2 = i1 + 1;
        int i3 = np3 - i2;
        int i4 = i3 + 1;
        float h1r = c1 * (data[i1] + data[i3]);
        float h1i = c1 * (data[i2] - data[i4]);
        float h2r = -c2 * (data[i2] + data[i4]);
        float h2i = c2 * (data[i1] - data[i3]);
        data[i1] = static_cast<float>(h1r + wr * h2r - wi * h2i);
        data[i2] = static_cast<float>(h1i + wr * h2i + wi * h2r);
        data[i3] = static_cast<float>(h1r - wr * h2r + wi * h2i);
        data[i4] = static_cast<float>(-h1i + wr * h2i + wi * h2r);
        wtemp = wr;
        wr = wtemp * wpr - wi * wpi + wr;
        wi = wi * wpr + wtemp * wpi + wi;
    }
    data[1] = data[1] + data[2];
    data[2] = 0.0f;
    return 1;
}
