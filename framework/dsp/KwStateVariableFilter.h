#pragma once

#include <cmath>
#include <limits>

class KwSystemInfo;
class KwStateBufferList;

// Which state the owner reads as the filter's output.
enum class KwFilterTap
{
    low,
    high,
    band,
};

// Small double-precision state-variable filter. Owners create one per channel, run step() once per frame and
// delete it in their destructor. Its four state words are registered in the owner's state-buffer list so that a
// suspend silences it; the filter is neither copyable nor movable because the list holds their addresses.
class KwStateVariableFilter
{
  public:
    static constexpr double kDenormalGuard = 1e-10;

    // Set-up thread (effect construction); registers the fourth word, low, high and band when list is not null.
    KwStateVariableFilter(double damping, KwFilterTap tap, KwSystemInfo* info, KwStateBufferList* list);
    // Set-up thread; unregisters the fourth word, low, high and band.
    ~KwStateVariableFilter();
    KwStateVariableFilter(const KwStateVariableFilter&) = delete;
    KwStateVariableFilter& operator=(const KwStateVariableFilter&) = delete;

    // Audio thread. The guard offsets keep band and low away from denormals when the input falls silent. At
    // coefficient 0 band and low never move, so nothing can decay there; the offsets would only pile up (high
    // drifting by (1 - damping) x the guard every frame), so they are left out.
    static double guardFor(double coefficient) { return coefficient != 0.0 ? kDenormalGuard : 0.0; }
    static void advance(double x, double& low, double& high, double& band, double coefficient, double damping,
                        double guard)
    {
        const double l = low - guard;
        high = x - l - damping * band;
        band = high * coefficient + guard + band;
        low = l + coefficient * band;
    }
    inline float step(float x)
    {
        advance(static_cast<double>(x), low, high, band, coefficient, damping, guardFor(coefficient));
        return static_cast<float>(*output);
    }

    // Audio or set-up thread: the states back to 0, the coefficient to the given value.
    void reset(double newCoefficient)
    {
        low = high = band = spare = 0.0;
        coefficient = newCoefficient;
    }

    double low = 0.0;
    double high = 0.0;
    double band = 0.0;
    double coefficient = 0.0;
    // Registered and cleared with the other states; the step does not use it.
    double spare = 0.0;
    double damping;
    double* output;
    KwSystemInfo* systemInfo;
    KwStateBufferList* stateBuffers;
};

// The filter's recurrence on a copy of its state for one block: the states stay in registers instead of going
// through memory every frame (the owner's audio buffers could alias them as far as the compiler knows). Same
// arithmetic as KwStateVariableFilter::step; store() writes the state back.
//
// At coefficient 0 a finite frame leaves band and low exactly as they are (f x band adds a zero of the sign that
// changes nothing unless a state is -0), so high is then computed without the recurrence; a frame whose high is
// not finite takes the full step, which is what turns the states into NaN.
class KwSvfRun
{
  public:
    explicit KwSvfRun(const KwStateVariableFilter& filter)
        : low(filter.low), high(filter.high), band(filter.band), coefficient(filter.coefficient),
          damping(filter.damping), guard(KwStateVariableFilter::guardFor(filter.coefficient)),
          tap(filter.output == &filter.low ? KwFilterTap::low
                                           : (filter.output == &filter.band ? KwFilterTap::band : KwFilterTap::high)),
          holds(coefficient == 0.0 && plain(low) && plain(band))
    {
    }

    // audio
    float step(float x)
    {
        advance(x);
        return static_cast<float>(tap == KwFilterTap::low ? low : (tap == KwFilterTap::band ? band : high));
    }
    // audio: for an owner that knows its filter's tap
    template <KwFilterTap Tap> float stepAs(float x)
    {
        advance(x);
        return static_cast<float>(Tap == KwFilterTap::low ? low : (Tap == KwFilterTap::band ? band : high));
    }
    void store(KwStateVariableFilter& filter) const
    {
        filter.low = low;
        filter.high = high;
        filter.band = band;
    }

    double low;
    double high;
    double band;
    const double coefficient;
    const double damping;
    const double guard;
    const KwFilterTap tap;
    const bool holds;

  private:
    void advance(float x)
    {
        if (holds)
        {
            const double h = static_cast<double>(x) - low - damping * band;
            if (std::fabs(h) <= std::numeric_limits<double>::max())
                high = h;
            else
                KwStateVariableFilter::advance(static_cast<double>(x), low, high, band, coefficient, damping, guard);
        }
        else
            KwStateVariableFilter::advance(static_cast<double>(x), low, high, band, coefficient, damping, guard);
    }
    // Finite and not -0.
    static bool plain(double v)
    {
        return std::fabs(v) <= std::numeric_limits<double>::max() && !(v == 0.0 && std::signbit(v));
    }
};
