#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Answers the names of the discrete values of one option (a filter's "Lowpass", "Bandpass", ...): the menus of
// the GUI layer list them without seeing the effect code that knows them. UI thread.
class KwOptionNameProvider
{
  public:
    virtual ~KwOptionNameProvider() = default;
    // Appends the names of option `which`'s values to names; nothing for an option without names.
    virtual void appendOptionNames(int32_t which, std::vector<std::string>& names) = 0;
};

// One option of one provider.
struct KwOptionNameSource
{
    KwOptionNameProvider* provider = nullptr;
    int32_t option = 0;
};
