#include "framework/dsp/KwEffect.h"
#include "framework/core/KwCopyText.h"
#include "framework/core/KwThreads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
std::atomic<std::uint64_t> unknownParameters{0};
std::atomic<const char*> lastUnknownParameter{""};
std::atomic<int> unknownParameterAllowances{0};

// The classes whose unknown index has been reported, filled from the front. More slots than the library has
// effect classes; should they all fill, later classes are still counted, only not reported.
constexpr int kReportedClassSlots = 256;
std::atomic<const char*> reportedClasses[kReportedClassSlots] = {};

// True for the first call with a class's name, by its text (each translation unit may hold its own copy of a
// literal). Lock-free: a name goes into the first empty slot, so two threads racing with one name meet there
// and only the one that fills it answers true.
bool firstReportOf(const char* name)
{
    for (std::atomic<const char*>& slot : reportedClasses)
    {
        const char* held = slot.load(std::memory_order_acquire);
        if (held == nullptr && slot.compare_exchange_strong(held, name, std::memory_order_acq_rel))
            return true;
        if (std::strcmp(held, name) == 0)
            return false;
    }
    return false;
}

} // namespace

KwEffect::KwEffect(std::uint32_t type, std::int32_t count, KwSystemInfo* info, KwTimeTableList* tables)
    : typeId(type), parameterCount(count < 0 ? 0 : count), systemInfo(info), timeTables(tables)
{
    kwCopyText(effectName, sizeof(effectName), kEffectName);
    if (parameterCount != 0)
    {
        defaultValues = new float[parameterCount];
        values = new float[parameterCount];
        parameterNames = new char*[parameterCount];
        for (int i = 0; i < parameterCount; ++i)
        {
            parameterNames[i] = new char[kParameterNameSize];
            kwCopyText(parameterNames[i], kParameterNameSize, "no name set");
            defaultValues[i] = 0.5f;
            values[i] = 0.0f;
        }
    }
    stateBuffers = info != nullptr ? info->stateBuffers : nullptr;
}

KwEffect::~KwEffect()
{
    if (parameterCount != 0)
    {
        for (int i = 0; i < parameterCount; ++i)
            delete[] parameterNames[i];
        delete[] parameterNames;
        delete[] defaultValues;
        delete[] values;
    }
}

void KwEffect::processSample(float*, float*) {}

void KwEffect::process(float*, float*, int) {}

void KwEffect::processAlternate(float*, float*, int) {}

void KwEffect::setParameter(int index, float value)
{
    if (validIndex(index))
        values[index] = value;
}

void KwEffect::setOption(int, int) {}

int KwEffect::getOption(int)
{
    return 0;
}

void KwEffect::getOptionValueNames(int, KwStringList&) {}

const char* KwEffect::getParameterName(int index)
{
    return validIndex(index) ? parameterNames[index] : "fail";
}

void KwEffect::copyParameterName(int index, char* out)
{
    if (out == nullptr)
        return;
    kwCopyText(out, kParameterNameSize, validIndex(index) ? parameterNames[index] : "unused");
}

void KwEffect::setMix(float m)
{
    // Outside 0..1 one of the square roots would be NaN and poison the output.
    if (!(m > 0.0f))
        m = 0.0f;
    else if (m > 1.0f)
        m = 1.0f;
    mix = m;
    wetGain = std::sqrt(m);
    dryGain = std::sqrt(1.0f - m);
}

float KwEffect::getDefaultValue(int index)
{
    return validIndex(index) ? defaultValues[index] : 0.0f;
}

void KwEffect::getParameterDisplay(int index, float value, char* text)
{
    if (text == nullptr)
        return;
    // An effect with a table has nothing to show for an index outside it: an empty text, so that the caller never
    // shows what its buffer held before.
    if (!declared.empty() && !validIndex(index))
    {
        text[0] = '\0';
        return;
    }
    if (validIndex(index) && static_cast<std::size_t>(index) < declared.size() && declared[index].display != nullptr)
        declared[index].display(value, text);
    else
        std::snprintf(text, kDisplayTextSize, "%f", static_cast<double>(value));
}

void KwEffect::selectTimeTable(int which)
{
    if (which < 0 || which > 3)
        return;
    timeTableIndex = static_cast<std::uint32_t>(which);
    reapplyAllParameters();
}

void KwEffect::getValueNames(int index, KwStringList& names)
{
    if (!validIndex(index) || static_cast<std::size_t>(index) >= declared.size())
        return;
    for (const char* name : declared[index].valueNames)
        names.emplace_back(name);
}

void KwEffect::appendOptionValueNames(KwOptionTable options, int which, KwStringList& names)
{
    for (const KwOptionInfo& option : options)
        if (option.which == which)
            names.insert(names.end(), option.valueNames.begin(), option.valueNames.end());
}

void KwEffect::reapplyAllParameters()
{
    for (int i = 0; i < parameterCount; ++i)
        setParameter(i, values[i]);
}

void KwEffect::setEffectName(const char* name)
{
    kwCopyText(effectName, sizeof(effectName), name);
}

void KwEffect::setParameterName(int index, const char* name)
{
    if (validIndex(index))
        kwCopyText(parameterNames[index], kParameterNameSize, name);
}

void KwEffect::setDefaultValue(int index, float value)
{
    if (validIndex(index))
        defaultValues[index] = value;
}

void KwEffect::initParameter(int index, float value)
{
    setDefaultValue(index, value);
    setParameter(index, value);
}

void KwEffect::declareParameters(KwParameterTable table, bool applyDefaults)
{
    declared = table.first(std::min(table.size(), static_cast<std::size_t>(std::max(parameterCount, 0))));
    for (std::size_t i = 0; i < declared.size(); ++i)
    {
        const int index = static_cast<int>(i);
        if (declared[i].name[0] != '\0')
            setParameterName(index, declared[i].name);
        if (applyDefaults)
            initParameter(index, declared[i].defaultValue);
        else
            setDefaultValue(index, declared[i].defaultValue);
    }
}

const KwTimeTable* KwEffect::selectedTimeTable() const
{
    return timeTables != nullptr ? timeTables->select(timeTableIndex) : nullptr;
}

void KwEffect::joinEffectList()
{
    if (systemInfo != nullptr && systemInfo->effects != nullptr)
        systemInfo->effects->push_back(this);
}

void KwEffect::leaveEffectList()
{
    if (systemInfo != nullptr && systemInfo->effects != nullptr)
        removePointerFromVector(*systemInfo->effects, this);
}

void KwEffect::reportUnknownParameter(const char* className)
{
    const char* name = className != nullptr ? className : "";
    lastUnknownParameter.store(name);
    unknownParameters.fetch_add(1);
    // A caller's error: counted on its own counter and, outside a test that expects it, reported once per class
    // whatever else was reported before it. A test program's check handler stops on it; without one the shipping
    // module writes one line and goes on.
    if (unknownParameterAllowances.load() != 0 || !firstReportOf(name))
        return;
    if (const kwthreads::ThreadCheckHandler handler = kwthreads::threadCheckHandler.load(std::memory_order_acquire))
    {
        thread_local char message[160];
        std::snprintf(message, sizeof(message), "setParameter: index outside the parameters of %s", name);
        handler(message, __FILE__, __LINE__);
        return;
    }
    std::fprintf(stderr,
                 "Stepweave: setParameter: index outside the parameters of %s; later ones of this class are "
                 "counted, not reported\n",
                 name);
}

std::uint64_t KwEffect::unknownParameterCount()
{
    return unknownParameters.load();
}

const char* KwEffect::lastUnknownParameterClass()
{
    return lastUnknownParameter.load();
}

KwEffect::UnknownParameterAllowance::UnknownParameterAllowance()
{
    unknownParameterAllowances.fetch_add(1);
}

KwEffect::UnknownParameterAllowance::~UnknownParameterAllowance()
{
    unknownParameterAllowances.fetch_sub(1);
}
