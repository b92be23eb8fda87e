#pragma once

#include <cmath>

// Normalised biquad coefficients (a0 divided out): y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
struct KwBiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    // Magnitude of the response at f Hz (analytic, double precision).
    double magnitudeAt(double frequencyHz, double sampleRate) const
    {
        const double w = 2.0 * 3.141592653589793 * frequencyHz / sampleRate;
        const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);
        const double nr = b0 + b1 * c1 + b2 * c2, ni = -(b1 * s1 + b2 * s2);
        const double dr = 1.0 + a1 * c1 + a2 * c2, di = -(a1 * s1 + a2 * s2);
        return std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
    }
};

// The cookbook (RBJ) forms over A = 10^(gainDb / 40), w = 2 pi f / sr and alpha = sin w / (2 Q). A shelf's
// gain at its corner frequency is half its gain in decibels; a peaking band's gain at its centre is its full
// gain.
inline KwBiquadCoefficients kwNormalise(double b0, double b1, double b2, double a0, double a1, double a2)
{
    return {static_cast<float>(b0 / a0), static_cast<float>(b1 / a0), static_cast<float>(b2 / a0),
            static_cast<float>(a1 / a0), static_cast<float>(a2 / a0)};
}

// Shelves with the slope given as beta = 2 sqrt(A) alpha (shelf slope S = 1 gives alpha = sin w / sqrt 2).
inline KwBiquadCoefficients kwLowShelfBeta(double A, double cw, double beta)
{
    return kwNormalise(A * ((A + 1) - (A - 1) * cw + beta), 2 * A * ((A - 1) - (A + 1) * cw),
                       A * ((A + 1) - (A - 1) * cw - beta), (A + 1) + (A - 1) * cw + beta,
                       -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - beta);
}

inline KwBiquadCoefficients kwHighShelfBeta(double A, double cw, double beta)
{
    return kwNormalise(A * ((A + 1) + (A - 1) * cw + beta), -2 * A * ((A - 1) + (A + 1) * cw),
                       A * ((A + 1) + (A - 1) * cw - beta), (A + 1) - (A - 1) * cw + beta, 2 * ((A - 1) - (A + 1) * cw),
                       (A + 1) - (A - 1) * cw - beta);
}

inline KwBiquadCoefficients kwLowShelf(double frequencyHz, double sampleRate, double gainDb, double slope = 1.0)
{
    const double A = std::pow(10.0, gainDb / 40.0), w = 2.0 * 3.141592653589793 * frequencyHz / sampleRate;
    const double alpha = std::sin(w) / 2.0 * std::sqrt((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
    return kwLowShelfBeta(A, std::cos(w), 2.0 * std::sqrt(A) * alpha);
}

inline KwBiquadCoefficients kwHighShelf(double frequencyHz, double sampleRate, double gainDb, double slope = 1.0)
{
    const double A = std::pow(10.0, gainDb / 40.0), w = 2.0 * 3.141592653589793 * frequencyHz / sampleRate;
    const double alpha = std::sin(w) / 2.0 * std::sqrt((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
    return kwHighShelfBeta(A, std::cos(w), 2.0 * std::sqrt(A) * alpha);
}

inline KwBiquadCoefficients kwPeakingBand(double frequencyHz, double sampleRate, double gainDb, double q)
{
    const double A = std::pow(10.0, gainDb / 40.0), w = 2.0 * 3.141592653589793 * frequencyHz / sampleRate;
    const double alpha = std::sin(w) / (2.0 * q), cw = std::cos(w);
    return kwNormalise(1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A);
}

// Direct form I state with the library's denormal offset added before the feedback terms.
struct KwBiquadState
{
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    float step(const KwBiquadCoefficients& c, float x)
    {
        const float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 + 1e-18f - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};
