// Library classes with the aligned mix-in: built through the catalog they land on 32-byte boundaries and are
// freed through a pointer to their effect base with the matching free (the sanitizer build checks the pairing).
#include "framework/core/KwAligned.h"
#include "framework/dsp/KwEffect.h"
#include "framework/dsp/library/KwLibraryCatalog.h"
#include "framework/dsp/library/drumverbs/KwDrumverb.h"
#include "framework/dsp/library/drumverbs/KwFlangeVerb.h"
#include "framework/dsp/library/drumverbs/KwScratchVerb.h"
#include "framework/dsp/library/lofi/KwLoop.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
static_assert(std::is_base_of_v<KwAligned, KwFlangeVerb> && std::is_base_of_v<KwAligned, KwDrumverb>);
static_assert(std::is_empty_v<KwAligned>, "the mix-in adds no field");
static_assert(!std::is_base_of_v<KwAligned, KwLoop>, "the looper is freed with the ordinary delete");

TEST(AlignedEffects, CatalogClassesWithTheMixInLandOn32ByteBoundaries)
{
    const char* const names[] = {
        "KwPumpVerb",
        "KwGatedVerb",
        "KwScratchVerb",
        "KwFilterVerb",
        "KwFlangeVerb",
        "KwGrainFreeze",
        "KwMoxVerb",
        "KwRoomVerb",
        "KwPitchDelayWhirlcast",
        "KwDynPitchDelay",
        "KwIcebergDelay",
        "KwGrooveDelay",
        "KwReverseDelayWhirlcast",
        "KwMoxDelay",
        "KwSpringReverb",
        "RevOlvardoEco",
        "RevOlvardoEcoShot",
        "KwOctaverb",
        "KwWhiteVerb",
        "KwCorpus",
        "KwPianoverb",
        "KwChorusXStereo",
        "KwChorusYStereo",
        "KwStereoFlanger",
        "KwStereoPhaser",
        "KwFollowFilter",
        "KwCompMax",
        "KwTCompMax",
    };
    KwStateBufferList list;
    KwEffectList effects;
    KwSystemInfo info(1, &list, &effects, nullptr);
    for (const char* name : names)
    {
        const KwLibraryEntry* entry = kwFindLibraryEntry(name);
        ASSERT_NE(entry, nullptr) << name;
        // Several alive at once, so that the allocator cannot hand back one lucky block each time.
        std::vector<std::unique_ptr<KwEffect>> alive;
        for (int i = 0; i < 6; ++i)
        {
            alive.emplace_back(entry->create(1, &info, getTimeTableList1()));
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(alive.back().get()) % KwAligned::kAlignment, 0u)
                << name << " #" << i;
        }
    }
    EXPECT_TRUE(effects.empty()) << "every effect left the effect list";
    EXPECT_EQ(list.size(), 0u) << "every buffer left the state-buffer list";
}
} // namespace

} // namespace KW_TEST_FILE_ID
