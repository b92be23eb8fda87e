/*
 * Turns a step table into per-column values for a graph buffer, then hands them to the shared plot
 * routines. Each step gets an equal run of columns, and a leading part of that run ramps up from
 * the previous step's value.
 */
#include "framework/gui/views/KwTableColumns.h"

#include "framework/data/KwTable.h"

#include <algorithm>

void kwTableGlideColumns(KwGraphBuffer& buffer, KwTable& table, const float* glideSource, float& glideCopy)
{
    glideCopy = glideSource ? *glideSource : 0.0f;
    const int64_t w = std::min<int64_t>(buffer.columnCount(), static_cast<int64_t>(buffer.columnValues.size()));
    // The step count is capped at kMaxSteps, so table entries past it never get columns.
    const auto n = static_cast<int64_t>(std::min<uint64_t>(table.size(), KwTable::kMaxSteps));
    // An empty table would divide the width by 0.
    if (w <= 0 || n <= 0)
        return;
    // With w = 100 and n = 8, span is 12: the steps fill columns 0-95, and the tail loop gives
    // columns 96-99 the last value.
    const int64_t span = w / n;
    // A glide above 1 (or below 0, or NaN) would run the glide past its span: it is held to 0..1.
    const float glide = glideCopy > 0.0f ? std::min(glideCopy, 1.0f) : 0.0f;
    // With span 12 and glide 0.5, g is 6: columns 0-5 of a step move from previous by 0/6 to 5/6
    // of the jump, and columns 6-11 hold v.
    const auto g = static_cast<int64_t>(static_cast<float>(span) * glide);
    float* columns = buffer.columnValues.data();
    int64_t column = 0;
    float previous = 0.0f;
    for (int64_t e = 0; e < n; ++e)
    {
        const float v = table.getNormalized(static_cast<uint64_t>(e));
        for (int64_t j = 0; j < g && column < w; ++j)
            columns[column++] = previous + static_cast<float>(j) * (v - previous) / static_cast<float>(g);
        for (int64_t j = g; j < span && column < w; ++j)
            columns[column++] = v;
        previous = v;
    }
    while (column < w)
        columns[column++] = previous;
    if ((table.getFlags() & 0x400u) != 0)
        fillTableArea(buffer);
    else
        plotTableCurve(buffer, 0);
}
