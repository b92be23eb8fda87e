/*
 * Defines host parameters as a typed value plus two owned delegates. A taper converts between the
 * real value and the host's normalised 0..1, and a display delegate turns the real value into
 * text. AAX_CParameter stores only the real value and its default, and every normalised get or set
 * goes through the taper, so rounding and clamping happen on the way in. Delegates are passed by
 * reference and cloned, so each parameter owns copies and the caller's objects may be temporaries.
 */
#pragma once

#include "platform/aax/AAX.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

// Tapers map a parameter's real value to the host's normalised 0..1 and back.
template <typename T> class AAX_ITaperDelegate
{
  public:
    virtual ~AAX_ITaperDelegate() = default;
    virtual AAX_ITaperDelegate* Clone() const = 0;
    // The parameter calls this on every normalised set, so any rounding or clamping done here is
    // what the stored value becomes.
    virtual T NormalizedToReal(double normalized) const = 0;
    virtual double RealToNormalized(T real) const = 0;
    virtual T ConstrainRealValue(T value) const = 0;
};

template <typename T> class AAX_CBinaryTaperDelegate : public AAX_ITaperDelegate<T>
{
  public:
    AAX_CBinaryTaperDelegate* Clone() const override { return new AAX_CBinaryTaperDelegate(*this); }
    // A value at or above 0.5 gives true (1), and a value below it gives false.
    T NormalizedToReal(double normalized) const override { return static_cast<T>(normalized >= 0.5); }
    double RealToNormalized(T real) const override { return real ? 1.0 : 0.0; }
    T ConstrainRealValue(T value) const override { return value; }
};

// A straight line from minimum to maximum; Precision > 0 rounds the real value to 1/Precision.
template <typename T, int32_t Precision = 1000> class AAX_CLinearTaperDelegate : public AAX_ITaperDelegate<T>
{
  public:
    AAX_CLinearTaperDelegate(T minValue = 0, T maxValue = 1) : minimum(minValue), maximum(maxValue) {}
    AAX_CLinearTaperDelegate* Clone() const override { return new AAX_CLinearTaperDelegate(*this); }
    T NormalizedToReal(double normalized) const override
    {
        // Example with minimum 0, maximum 10 and Precision 1000: 0.123456 gives 1.23456, which is
        // rounded to 1235 / 1000 = 1.235.
        double real = static_cast<double>(minimum) + normalized * (static_cast<double>(maximum) - minimum);
        if (Precision > 0)
            real = std::round(real * Precision) / Precision;
        // Clamping after rounding keeps the result within minimum..maximum. For an integer T the
        // cast also drops any fraction left by rounding.
        return ConstrainRealValue(static_cast<T>(real));
    }
    double RealToNormalized(T real) const override
    {
        const double span = static_cast<double>(maximum) - minimum;
        // The value is clamped first, so a real outside the range maps to 0 or 1. A zero span
        // (minimum equals maximum) gives 0 instead of a division.
        return span != 0.0 ? (static_cast<double>(ConstrainRealValue(real)) - minimum) / span : 0.0;
    }
    T ConstrainRealValue(T value) const override
    {
        if (!(value >= minimum)) // NaN lands on the minimum too
            return minimum;
        return value > maximum ? maximum : value;
    }

  private:
    T minimum;
    T maximum;
};

// Display delegates turn a real value into the text the host shows.
template <typename T> class AAX_IDisplayDelegate
{
  public:
    virtual ~AAX_IDisplayDelegate() = default;
    virtual AAX_IDisplayDelegate* Clone() const = 0;
    virtual bool ValueToString(T value, AAX_CString* text) const = 0;
};

template <typename T> class AAX_CBinaryDisplayDelegate : public AAX_IDisplayDelegate<T>
{
  public:
    AAX_CBinaryDisplayDelegate(const char* falseText, const char* trueText)
        : falseString(falseText), trueString(trueText)
    {
    }
    AAX_CBinaryDisplayDelegate* Clone() const override { return new AAX_CBinaryDisplayDelegate(*this); }
    bool ValueToString(T value, AAX_CString* text) const override
    {
        // Both strings were copied at construction, so the pointers passed in need not outlive the
        // delegate.
        text->Set(value ? trueString.c_str() : falseString.c_str());
        return true;
    }

  private:
    std::string falseString;
    std::string trueString;
};

template <typename T, int32_t Precision = 2, int32_t SpaceAfter = 0>
class AAX_CNumberDisplayDelegate : public AAX_IDisplayDelegate<T>
{
  public:
    AAX_CNumberDisplayDelegate* Clone() const override { return new AAX_CNumberDisplayDelegate(*this); }
    bool ValueToString(T value, AAX_CString* text) const override
    {
        char buffer[64];
        // Precision sets the digits after the point, and SpaceAfter pads with that many spaces.
        // For Precision 2 and SpaceAfter 1, 3.14159 becomes "3.14 ". snprintf cuts off anything
        // past 63 characters.
        std::snprintf(buffer, sizeof buffer, "%.*f%*s", static_cast<int>(Precision), static_cast<double>(value),
                      static_cast<int>(SpaceAfter), "");
        text->Set(buffer);
        return true;
    }
};

// Shows the wrapped delegate's text of value x 100, followed by "%".
template <typename T> class AAX_CPercentDisplayDelegateDecorator : public AAX_IDisplayDelegate<T>
{
  public:
    explicit AAX_CPercentDisplayDelegateDecorator(const AAX_IDisplayDelegate<T>& inner) : wrapped(inner.Clone()) {}
    // Copying clones the wrapped delegate, so each decorator owns its own; the unique_ptr member
    // alone would not allow a copy.
    AAX_CPercentDisplayDelegateDecorator(const AAX_CPercentDisplayDelegateDecorator& other)
        : wrapped(other.wrapped->Clone())
    {
    }
    AAX_CPercentDisplayDelegateDecorator* Clone() const override
    {
        return new AAX_CPercentDisplayDelegateDecorator(*this);
    }
    bool ValueToString(T value, AAX_CString* text) const override
    {
        // The wrapped delegate formats the scaled value, so 0.25 with a two-digit number delegate
        // shows "25.00%". The sign is appended even when the wrapped call returns false.
        const bool ok = wrapped->ValueToString(static_cast<T>(value * 100), text);
        text->Append("%");
        return ok;
    }

  private:
    std::unique_ptr<AAX_IDisplayDelegate<T>> wrapped;
};

// What the parameter manager and the host know of any parameter.
class AAX_IParameter
{
  public:
    virtual ~AAX_IParameter() = default;
    virtual const char* Identifier() const = 0;
    virtual const char* Name() const = 0;
    virtual bool Automatable() const = 0;
    virtual uint32_t GetNumberOfSteps() const = 0;
    virtual void SetNumberOfSteps(uint32_t steps) = 0;
    virtual AAX_EParameterType GetType() const = 0;
    virtual void SetType(AAX_EParameterType type) = 0;
    virtual double GetNormalizedValue() const = 0;
    virtual void SetNormalizedValue(double value) = 0;
    virtual double GetNormalizedDefaultValue() const = 0;
    virtual void SetNormalizedDefaultValue(double value) = 0;
    virtual bool GetValueString(AAX_CString* text) const = 0;
    virtual bool IsBool() const = 0;
    virtual bool GetValueAsBool(bool* value) const = 0;
    virtual bool GetValueAsFloat(float* value) const = 0;
};

template <typename T> class AAX_CParameter : public AAX_IParameter
{
  public:
    // A null id or name is stored as an empty string, and the value starts at the default.
    AAX_CParameter(AAX_CParamID id, const char* name, T defaultValue, const AAX_ITaperDelegate<T>& taper,
                   const AAX_IDisplayDelegate<T>& display, bool automatable)
        : identifier(id ? id : ""), parameterName(name ? name : ""), value(defaultValue), defaultVal(defaultValue),
          taperDelegate(taper.Clone()), displayDelegate(display.Clone()), automatable(automatable)
    {
    }

    const char* Identifier() const override { return identifier.c_str(); }
    const char* Name() const override { return parameterName.c_str(); }
    bool Automatable() const override { return automatable; }
    uint32_t GetNumberOfSteps() const override { return steps; }
    void SetNumberOfSteps(uint32_t n) override { steps = n; }
    AAX_EParameterType GetType() const override { return type; }
    void SetType(AAX_EParameterType t) override { type = t; }
    // Reads convert the stored real value through the taper. Writes store whatever the taper
    // returns, so a set followed by a get may not give back the same normalised number.
    double GetNormalizedValue() const override { return taperDelegate->RealToNormalized(value); }
    void SetNormalizedValue(double normalized) override { value = taperDelegate->NormalizedToReal(normalized); }
    double GetNormalizedDefaultValue() const override { return taperDelegate->RealToNormalized(defaultVal); }
    void SetNormalizedDefaultValue(double normalized) override
    {
        defaultVal = taperDelegate->NormalizedToReal(normalized);
    }
    bool GetValueString(AAX_CString* text) const override { return displayDelegate->ValueToString(value, text); }
    // This is true only when T is bool. The packet dispatcher uses it to choose an int32 packet
    // over a float one.
    bool IsBool() const override { return std::is_same_v<T, bool>; }
    // This always writes the value converted to bool, but returns true only when T is bool.
    bool GetValueAsBool(bool* out) const override
    {
        *out = static_cast<bool>(value);
        return std::is_same_v<T, bool>;
    }
    // This always writes the value converted to float, but returns false when T is bool.
    bool GetValueAsFloat(float* out) const override
    {
        *out = static_cast<float>(value);
        return !std::is_same_v<T, bool>;
    }

    T GetValue() const { return value; }
    T GetDefaultValue() const { return defaultVal; }

  private:
    std::string identifier;
    std::string parameterName;
    T value;
    T defaultVal;
    std::unique_ptr<AAX_ITaperDelegate<T>> taperDelegate;
    std::unique_ptr<AAX_IDisplayDelegate<T>> displayDelegate;
    bool automatable;
    // The parameter keeps these defaults of two steps and the continuous type until its owner sets
    // them.
    uint32_t steps = 2;
    AAX_EParameterType type = AAX_eParameterType_Continuous;
};
