#pragma once

#include <emmintrin.h>

#include <limits>

#include "framework/dsp/KwStateVariableFilter.h"

// Two state-variable filters (as a rule a left and a right channel) stepped side by side in the two double lanes of
// an SSE2 register, lane 0 the first filter and lane 1 the second, on copies of their states for one block. Each
// lane does KwStateVariableFilter::advance's arithmetic in its order, so the states and taps are those of two
// KwSvfRun bit for bit; store() writes the states back.
//
// When both filters hold (coefficient 0, see KwSvfRun) a frame whose two highs are finite takes the short form;
// otherwise both take the full step. The full step of a holding filter on a finite high leaves low and band as
// they are and yields the same high as the short form, so mixing the two forms changes no bit.
class KwSvfPair
{
  public:
    KwSvfPair(const KwStateVariableFilter& first, const KwStateVariableFilter& second)
        : low(_mm_setr_pd(first.low, second.low)), high(_mm_setr_pd(first.high, second.high)),
          band(_mm_setr_pd(first.band, second.band)), coefficient(_mm_setr_pd(first.coefficient, second.coefficient)),
          damping(_mm_setr_pd(first.damping, second.damping)),
          guard(_mm_setr_pd(KwStateVariableFilter::guardFor(first.coefficient),
                            KwStateVariableFilter::guardFor(second.coefficient))),
          holds(KwSvfRun(first).holds && KwSvfRun(second).holds)
    {
    }

    // audio: one frame of both filters, x in lanes 0 and 1
    __attribute__((always_inline)) void step(__m128d x)
    {
        if (holds)
        {
            const __m128d h = _mm_sub_pd(_mm_sub_pd(x, low), _mm_mul_pd(damping, band));
            if (_mm_movemask_pd(finite(h)) == 3)
            {
                high = h;
                return;
            }
        }
        const __m128d l = _mm_sub_pd(low, guard);
        high = _mm_sub_pd(_mm_sub_pd(x, l), _mm_mul_pd(damping, band));
        band = _mm_add_pd(_mm_add_pd(_mm_mul_pd(high, coefficient), guard), band);
        low = _mm_add_pd(l, _mm_mul_pd(coefficient, band));
    }
    // audio: one frame of both filters from two floats, the high taps as floats in lanes 0 and 1
    __attribute__((always_inline)) __m128 stepHigh(__m128 x)
    {
        step(_mm_cvtps_pd(x));
        return _mm_cvtpd_ps(high);
    }
    // audio: as stepHigh, the low taps
    __attribute__((always_inline)) __m128 stepLow(__m128 x)
    {
        step(_mm_cvtps_pd(x));
        return _mm_cvtpd_ps(low);
    }

    void store(KwStateVariableFilter& first, KwStateVariableFilter& second) const
    {
        first.low = _mm_cvtsd_f64(low);
        first.high = _mm_cvtsd_f64(high);
        first.band = _mm_cvtsd_f64(band);
        second.low = _mm_cvtsd_f64(_mm_unpackhi_pd(low, low));
        second.high = _mm_cvtsd_f64(_mm_unpackhi_pd(high, high));
        second.band = _mm_cvtsd_f64(_mm_unpackhi_pd(band, band));
    }

    // All-ones in the lanes whose value is finite.
    static __m128d finite(__m128d v)
    {
        return _mm_cmple_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), v), _mm_set1_pd(std::numeric_limits<double>::max()));
    }

    __m128d low;
    __m128d high;
    __m128d band;
    const __m128d coefficient;
    const __m128d damping;
    const __m128d guard;
    const bool holds;
};
