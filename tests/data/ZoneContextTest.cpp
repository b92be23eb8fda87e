// Zones with real audio contexts: registration in the init-interface list, and the per-instance operations.
#include "ZoneTestSupport.h"

#include "framework/core/KwSystemInfo.h"
#include "framework/data/KwCopyHelper.h"
#include "framework/data/KwZoneHandlerContainer.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>

namespace KW_TEST_FILE_ID
{

namespace
{
bool listed(const KwSystemInfo& context, const KwInitInterface* entry)
{
    const auto& list = context.initInterfaces;
    return std::find(list.begin(), list.end(), entry) != list.end();
}
} // namespace

TEST(ZoneContextTest, ContainersAndHandlersEnterAndLeaveTheInitList)
{
    KwSystemInfo context;
    const std::size_t before = context.initInterfaces.size();
    {
        KwZoneHandlerContainer lane(&context, 1, 12, false);
        // The container and each of its twelve handlers.
        EXPECT_EQ(context.initInterfaces.size(), before + 13);
        EXPECT_TRUE(listed(context, &lane));
        EXPECT_TRUE(listed(context, lane.handlerAt(11)));
        KwZoneHandlerContainer quiet(&context, 1, 12, true);
        EXPECT_FALSE(listed(context, &quiet));
        EXPECT_EQ(context.initInterfaces.size(), before + 13);
        addRange(lane, 1, 2);
        KwInitInterface* copy = lane.clone();
        EXPECT_EQ(context.initInterfaces.size(), before + 13);
        delete copy;
        EXPECT_EQ(context.initInterfaces.size(), before + 13);
    }
    EXPECT_EQ(context.initInterfaces.size(), before);
}

TEST(ZoneContextTest, InstanceOperationsStayInTheirInstance)
{
    patternCopyList.clear();
    KwSystemInfo first;
    KwSystemInfo second;
    ASSERT_NE(first.instanceNumber, second.instanceNumber);
    KwZoneHandlerContainer a(&first, 1, 12, false);
    KwZoneHandlerContainer b(&first, 1, 12, false);
    KwZoneHandlerContainer other(&second, 1, 12, false);
    addRange(a, 1, 1);
    addRange(b, 2, 2);
    addRange(other, 3, 3);

    // Copying every lane of the first instance leaves one copy: the last lane's.
    a.copyAllInInstance(0, 0);
    ASSERT_EQ(patternCopyList.copies.size(), 1u);
    a.pasteAllInInstance(0, 0);
    EXPECT_EQ(rangesOf(a), (Ranges{{2, 2}}));
    EXPECT_EQ(rangesOf(other), (Ranges{{3, 3}}));
    // A paste works across instances through the shared clipboard.
    other.pastePattern();
    EXPECT_EQ(rangesOf(other), (Ranges{{2, 2}}));

    // Handlers of id 1 are the containers' patterns only when built so; reset by id stays in the instance.
    KwFloatZoneHandler mine(&first, 5, false);
    KwFloatZoneHandler theirs(&second, 5, false);
    addRange(mine, 4, 4);
    addRange(theirs, 4, 4);
    a.handlerAt(0)->resetWithId(5);
    EXPECT_EQ(mine.zoneCount(), 0);
    EXPECT_EQ(theirs.zoneCount(), 1);
    patternCopyList.clear();
}

} // namespace KW_TEST_FILE_ID
