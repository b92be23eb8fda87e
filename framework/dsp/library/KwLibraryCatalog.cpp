/*
 * Builds the effect catalog once, on first use, by running each family's registration function in
 * the order of kFamilies. Each family's folder name is stamped onto the entries it appended.
 * Entries that declare parameters then have their parameter names and defaults rebuilt from those
 * declarations. Lookup by name walks the finished list.
 */
#include "framework/dsp/library/KwLibraryCatalog.h"

#include "framework/dsp/library/amps/KwAmpsLibrary.h"
#include "framework/dsp/library/delays/KwDelayLibrary.h"
#include "framework/dsp/library/drumverbs/KwDrumverbLibrary.h"
#include "framework/dsp/library/dynamics/KwDynamicsLibrary.h"
#include "framework/dsp/library/equalisers/KwEqualiserLibrary.h"
#include "framework/dsp/library/filters/KwFilterLibrary.h"
#include "framework/dsp/library/lofi/KwLofiLibrary.h"
#include "framework/dsp/library/modulation/KwModulationLibrary.h"
#include "framework/dsp/library/reverbs/KwReverbLibrary.h"

namespace
{
struct KwLibraryFamily
{
    const char* folder;
    KwLibraryFamilyRegistration registration;
};

// One line per family: its folder names the family of every entry it registers.
// clang-format off
constexpr KwLibraryFamily kFamilies[] = {
    {"delays",     registerDelayLibrary},
    {"reverbs",    registerReverbLibrary},
    {"modulation", registerModulationLibrary},
    {"drumverbs",  registerDrumverbLibrary},
    {"dynamics",   registerDynamicsLibrary},
    {"lofi",       registerLofiLibrary},
    {"amps",       registerAmpsLibrary},
    {"filters",    registerFilterLibrary},
    {"equalisers", registerEqualiserLibrary},
};
// clang-format on
} // namespace

const KwLibraryEntryList& kwLibraryCatalog()
{
    // A function-local static is initialised once, on the first call, and C++ makes that first
    // initialisation thread-safe; the returned reference stays valid for the rest of the program.
    static const KwLibraryEntryList entries = []
    {
        KwLibraryEntryList all;
        for (const KwLibraryFamily& family : kFamilies)
        {
            // The size is taken before registering, so only this family's entries get its folder.
            // If delays appends 5 entries, indices 0..4 get "delays", and the reverbs start at 5.
            const std::size_t first = all.size();
            family.registration(all);
            for (std::size_t i = first; i < all.size(); ++i)
                all[i].family = family.folder;
        }
        // Entries whose parameters list is empty keep whatever names and defaults their
        // registration wrote.
        for (KwLibraryEntry& entry : all)
            if (!entry.parameters.empty())
            {
                entry.parameterNames.clear();
                entry.defaults.clear();
                for (const KwParameterInfo& parameter : entry.parameters)
                {
                    // An unnamed parameter keeps the base class's name.
                    entry.parameterNames.emplace_back(parameter.name[0] != '\0' ? parameter.name : "no name set");
                    entry.defaults.push_back(parameter.defaultValue);
                }
            }
        return all;
    }();
    return entries;
}

// A linear search in catalog order; if two entries share a name, the earlier one is returned.
const KwLibraryEntry* kwFindLibraryEntry(const std::string& name)
{
    for (const KwLibraryEntry& entry : kwLibraryCatalog())
        if (entry.name == name)
            return &entry;
    return nullptr;
}
