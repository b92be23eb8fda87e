#pragma once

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

    // Plug-in thread (effect construction); registers the fourth word, low, high and band when list is not null.
    KwStateVariableFilter(double damping, KwFilterTap tap, KwSystemInfo* info, KwStateBufferList* list);
    // Plug-in thread; unregisters the fourth word, low, high and band.
    ~KwStateVariableFilter();
    KwStateVariableFilter(const KwStateVariableFilter&) = delete;
    KwStateVariableFilter& operator=(const KwStateVariableFilter&) = delete;

    // Audio thread. The guard offsets keep band and low away from denormals when the input falls silent. At
    // coefficient 0 band and low never move, so nothing can decay there; the offsets would only pile up (high
    // drifting by (1 - damping) x the guard every frame), so they are left out.
    inline float step(float x)
    {
        const double guard = coefficient != 0.0 ? kDenormalGuard : 0.0;
        const double l = low - guard;
        high = static_cast<double>(x) - l - damping * band;
        band = high * coefficient + guard + band;
        low = l + coefficient * band;
        return static_cast<float>(*output);
    }

    // Audio or plug-in thread: the states back to 0, the coefficient to the given value.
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
