/*
 * Lays out, draws and handles the preset browser's tag cloud. `refreshPresetBrowserList` fills
 * `words` from the database. `buildWords` turns the tag selection into one `entries` item per
 * word, with a weight and a visibility, and hands the matching records to the result list. A
 * layout (`rebuild` plus `compactLayout`, or `spiralLayout`) then sorts the entries and gives each
 * word a size class and bounds in frame coordinates, first copying the old bounds into
 * `savedBounds` so that `draw` can glide between them while `updateView` counts `animationTicks`
 * down. A click toggles a tag and reruns the selection and the row layout.
 */
#include "framework/gui/views/KwPresetTagCloud.h"

#include "framework/browser/KwPresetDatabase.h"
#include "framework/browser/KwPresetResultListModel.h"
#include "framework/browser/KwSmartListModel.h"
#include "framework/gui/KwControlFrame.h"
#include "framework/gui/KwDrawHelpers.h"
#include "framework/gui/KwPictureFont.h"
#include "platform/vstgui/CFrame.h"
#include "platform/win/gui/KwWindow.h"

#include <algorithm>
#include <map>

namespace
{
// The centre word's top sits this many pixels above the view's vertical centre.
constexpr int32_t kCentreRaise = 16;
// The row stages: y offsets from the centre, in placing order.
constexpr int32_t kClass3Rows[2] = {-56, 28};
constexpr int32_t kClass2Rows[2] = {-90, 70};
constexpr int32_t kClass1Rows[2] = {-70, 56};
constexpr int32_t kClass0Rows[8] = {-28, 16, -102, 90, -114, 102, -126, 114};
// Top offset of the two class-2 words that flank the centre word, 10 pixels above the centre.
constexpr int32_t kClass2Beside = -10;
// A spiral that cannot place a word in two turns once its box is wider than the view ends there.
constexpr int32_t kEmptyTurnsToGiveUp = 2;
// Hard cap on spiral turns, so the loop ends even if every other stop test keeps failing.
constexpr int32_t kMaximumTurns = 4096;

// Rectangles here are {left, top, right, bottom}, the layout of `KwListItem::bounds` and
// `savedBounds`.
int32_t widthOf(const std::array<int32_t, 4>& r)
{
    return r[2] - r[0];
}
int32_t heightOf(const std::array<int32_t, 4>& r)
{
    return r[3] - r[1];
}
} // namespace

KwPresetTagCloud::KwPresetTagCloud(const CRect& r, CControlListener* l, long t, KwControlFrame* f, KwPresetDatabase* db,
                                   KwPresetResultListModel* results)
    : KwControl(r, l, t, f, nullptr), database(db), resultList(results)
{
}

KwPresetTagCloud::~KwPresetTagCloud() = default;

// Switches to text-font mode (`pictureFontMode` 0), so `classSize` and the drawing use
// `classSizes` and `font` instead of the picture fonts, then reruns the row layout at once.
void KwPresetTagCloud::setStyle(const CFontDesc* textFont, uint32_t packed, int32_t s0, int32_t s1, int32_t s2,
                                int32_t s3, int32_t s4)
{
    font = textFont;
    // Unpacks from the low byte upwards: 0x80FF4020 gives r 32, g 64, b 255, a 128.
    fontColor = CColor{static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                       static_cast<uint8_t>(packed >> 16), static_cast<uint8_t>(packed >> 24)};
    classSizes = {s0, s1, s2, s3, s4};
    pictureFontMode = 0;
    rebuild();
    compactLayout();
}

int32_t KwPresetTagCloud::classSize(int32_t sizeClass) const
{
    // Out-of-range classes are clamped, so 7 reads class 4 and -1 reads class 0.
    const auto k = static_cast<std::size_t>(std::clamp(sizeClass, 0, 4));
    if (pictureFontMode != 0)
        return pictureFonts[k] != nullptr ? pictureFonts[k]->glyphHeight : 0;
    return classSizes[k];
}

int32_t KwPresetTagCloud::textWidth(const std::string& text, const KwPictureFont* pictureFontForText) const
{
    // Text-font mode does not measure; it estimates 15 pixels per byte of the string, so "Bass" is
    // 60 wide whatever the font.
    if (pictureFontMode == 0)
        return static_cast<int32_t>(text.size()) * 15;
    if (pictureFontForText == nullptr)
        return 0;
    return static_cast<int32_t>(pictureFontForText->textWidth(text.c_str()));
}

bool KwPresetTagCloud::isTagSelected(uint32_t word) const
{
    if (database == nullptr || word >= words.size())
        return false;
    // `word` is a position in `words`, and `index` maps it to the tag-index entry that holds the
    // selection flag; positions out of either range count as not selected.
    const uint32_t tag = words[word].index;
    return tag < database->tagIndex.size() && database->tagIndex[tag].selected != 0;
}

void KwPresetTagCloud::refreshPresetBrowserList()
{
    // Cleared first, so a missing database leaves the cloud empty with `maxCount` 0.
    words.clear();
    maxCount = 0;
    if (database == nullptr)
        return;
    KwTagCloudWords cloud;
    database->refreshPresetBrowserList(cloud);
    words = std::move(cloud.words);
    maxCount = cloud.largestCount;
}

void KwPresetTagCloud::buildWords()
{
    // Selection pass: the records of every selected tag are intersected into `result`. A selected
    // tag that has no records is deselected here and takes no part in it.
    selectedCount = 0;
    entries.clear();
    if (database == nullptr)
        return;
    std::vector<uint32_t> result;
    for (KwPresetIndexEntry& tag : database->tagIndex)
    {
        if (tag.selected == 0)
            continue;
        if (tag.recordIndices.empty())
        {
            tag.selected = 0;
            continue;
        }
        // Sorted copies, so both inputs of `sortedIntersection` are in ascending order and the
        // index's own lists stay as they are.
        std::vector<uint32_t> sorted = tag.recordIndices;
        std::sort(sorted.begin(), sorted.end());
        // The first selected tag seeds `result`; each further one narrows it.
        if (selectedCount++ == 0)
        {
            result = std::move(sorted);
        }
        else
        {
            std::vector<uint32_t> both;
            sortedIntersection(result, sorted, both);
            result = std::move(both);
        }
    }
    // Nothing selected: every word whose tag has records is shown with its overall count as
    // weight, words without records get no entry at all, and the result list is told to show its
    // full list (nullptr).
    if (selectedCount == 0)
    {
        for (uint32_t i = 0; i < words.size(); ++i)
        {
            const uint32_t tag = words[i].index;
            const bool hasRecords = tag < database->tagIndex.size() && !database->tagIndex[tag].recordIndices.empty();
            words[i].visible = hasRecords ? 1 : 0;
            if (hasRecords)
                entries.push_back(KwCloudEntry{i, words[i].count, 0});
        }
        if (resultList != nullptr)
            resultList->setVisibleRecords(nullptr);
        return;
    }
    // How often each tag text occurs among the records of the selection, and the first tag entry of that text.
    struct Tally
    {
        uint64_t count = 0;
        int64_t position = -1;
    };
    // Keyed by tag text, so a text that occurs on several records is counted once per occurrence
    // but looked up in the tag index only once.
    std::map<std::string, Tally> tally;
    for (uint32_t record : result)
    {
        // Record numbers outside the database's record list are skipped.
        if (record >= database->records.size())
            continue;
        const KwPresetRecord& r = database->records[record];
        for (const std::string* text : {&r.tag1, &r.tag2, &r.tag3, &r.tag4})
        {
            auto [it, fresh] = tally.try_emplace(*text);
            if (fresh)
                for (std::size_t p = 0; p < database->tagIndex.size(); ++p)
                    if (database->tagIndex[p].text == *text)
                    {
                        it->second.position = static_cast<int64_t>(p);
                        break;
                    }
            ++it->second.count;
        }
    }
    // Every word gets a zero-weight, hidden entry in word order, so entries[i] is word i's entry;
    // tallied texts then raise the one at their tag-index position.
    for (uint32_t i = 0; i < words.size(); ++i)
    {
        entries.push_back(KwCloudEntry{i, 0, 0});
        words[i].visible = 0;
    }
    for (const auto& [text, t] : tally)
    {
        // Texts with no tag-index entry, or with a position past the word list, stay out of the
        // cloud.
        if (t.position < 0 || static_cast<std::size_t>(t.position) >= entries.size())
            continue;
        entries[static_cast<std::size_t>(t.position)].weight = t.count;
        words[static_cast<std::size_t>(t.position)].visible = 1;
    }
    if (resultList != nullptr)
        resultList->setVisibleRecords(&result);
}

void KwPresetTagCloud::sortEntries()
{
    // Heaviest first; the sort is stable, so words of equal weight keep their previous order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const KwCloudEntry& a, const KwCloudEntry& b) { return a.weight > b.weight; });
    // With a selection, selected tags move to the front while keeping their weight order. For
    // weights [9, 9, 5] where only the 5 is selected, the order becomes 5, 9, 9, and `rebuild`
    // makes the selected tag the centre word.
    if (selectedCount != 0)
        std::stable_partition(entries.begin(), entries.end(),
                              [this](const KwCloudEntry& e) { return isTagSelected(e.word); });
}

void KwPresetTagCloud::place(std::size_t entry, int32_t sizeClass, const CRect& relative)
{
    // The class is recorded even for an entry whose word is out of range; only in-range words get
    // bounds.
    KwCloudEntry& e = entries[entry];
    e.sizeClass = sizeClass;
    if (e.word >= words.size())
        return;
    // The rectangle is given relative to the view and stored in frame coordinates by adding the
    // view's left and top.
    words[e.word].bounds = {size.left + relative.left, size.top + relative.top, size.left + relative.right,
                            size.top + relative.bottom};
}

int32_t KwPresetTagCloud::measureForClass(std::size_t entry, int32_t sizeClass) const
{
    const uint32_t word = entries[entry].word;
    if (word >= words.size())
        return 0;
    return textWidth(words[word].text, pictureFonts[static_cast<std::size_t>(std::clamp(sizeClass, 0, 4))]);
}

std::size_t KwPresetTagCloud::placeRow(std::size_t next, int32_t y, int32_t sizeClass, int32_t available,
                                       int32_t height)
{
    if (next >= entries.size())
        return next;
    // One font measures the whole row; for class 3 it is `selectedFont` whenever the row's first
    // word is selected.
    const KwPictureFont* rowFont = pictureFonts[static_cast<std::size_t>(sizeClass)];
    if (sizeClass == 3 && isTagSelected(entries[next].word))
        rowFont = selectedFont;
    std::vector<int32_t> widths;
    int32_t left = available;
    std::size_t end = next;
    for (; end < entries.size(); ++end)
    {
        const uint32_t word = entries[end].word;
        const int32_t w = word < words.size() ? textWidth(words[word].text, rowFont) : 0;
        // Words are taken greedily while at least one pixel of `available` would remain. With 370
        // available and widths 150, 120, 110 the row takes two words (100 left), because 100 - 110
        // < 1. A first word wider than the row places nothing and returns `next` unchanged, so the
        // next stage retries it.
        if (left - w < 1)
            break;
        left -= w;
        widths.push_back(w);
    }
    const int32_t used = available - left;
    // The row is centred in the whole view width, not in `available`: 270 used in a 500-wide view
    // starts at x 115. Its words touch with no gap.
    int32_t x = (size.width() - used) / 2;
    for (std::size_t i = next; i < end; ++i)
    {
        const int32_t w = widths[i - next];
        place(i, sizeClass, CRect(x, y, x + w, y + height));
        x += w;
    }
    return end;
}

void KwPresetTagCloud::rebuild()
{
    // With no entries the existing bounds stay untouched.
    if (entries.empty())
        return;
    sortEntries();
    // The old places become the glide's start points before any word moves.
    for (KwListItem& w : words)
        w.savedBounds = w.bounds;
    const int32_t width = size.width();
    const int32_t cx = width / 2;
    const int32_t cy = size.height() / 2;
    std::size_t next = 0;

    // The centre word.
    int32_t centreLeft = cx;
    int32_t centreRight = cx;
    {
        const uint32_t word = entries[0].word;
        // The centre word is measured with `centreFont` and drawn as class 4, `classSize(4)` high,
        // 16 pixels above the centre.
        const int32_t w = word < words.size() ? textWidth(words[word].text, centreFont) : 0;
        centreLeft = cx - w / 2;
        centreRight = centreLeft + w;
        place(0, 4, CRect(centreLeft, cy - kCentreRaise, centreRight, cy - kCentreRaise + classSize(4)));
        next = 1;
    }
    // Rows are placed stage by stage in array order; each stage continues from the first entry the
    // previous one left over, so heavier words land nearer the centre.
    for (int32_t y : kClass3Rows)
        next = placeRow(next, cy + y, 3, width - 130, classSize(3));
    // Two class-2 words beside the centre word.
    if (next < entries.size())
    {
        // Right-aligned against the centre word's left edge; the next word is left-aligned against
        // its right edge.
        const int32_t w = measureForClass(next, 2);
        place(next, 2, CRect(centreLeft - w, cy + kClass2Beside, centreLeft, cy + kClass2Beside + classSize(2)));
        ++next;
    }
    if (next < entries.size())
    {
        const int32_t w = measureForClass(next, 2);
        place(next, 2, CRect(centreRight, cy + kClass2Beside, centreRight + w, cy + kClass2Beside + classSize(2)));
        ++next;
    }
    for (int32_t y : kClass2Rows)
        next = placeRow(next, cy + y, 2, width - 130, classSize(2));
    // Class-1 and class-0 rows use a narrower margin (width - 80) and are given the class-2
    // height.
    for (int32_t y : kClass1Rows)
        next = placeRow(next, cy + y, 1, width - 80, classSize(2));
    for (int32_t y : kClass0Rows)
        next = placeRow(next, cy + y, 0, width - 80, classSize(2));
    // Entries beyond all stages shrink to the centre point; their saved bounds are overwritten
    // too, so they appear there without gliding.
    for (; next < entries.size(); ++next)
    {
        place(next, 0, CRect(cx, cy, cx, cy));
        if (entries[next].word < words.size())
        {
            KwListItem& w = words[entries[next].word];
            w.savedBounds = w.bounds;
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].word >= words.size())
            continue;
        KwListItem& w = words[entries[i].word];
        auto& saved = w.savedBounds;
        // Saved bounds are widened to at least the new width and height: a word that was a
        // zero-size point at x 10 and is now 60 wide gets saved right edge 70, so only its
        // position glides, not its size.
        saved[2] = std::max(saved[2], saved[0] + widthOf(w.bounds));
        saved[3] = std::max(saved[3], saved[1] + heightOf(w.bounds));
        // Hidden words went through the rows like the rest and are only now moved to the centre
        // point in frame coordinates; `draw` and `wordAt` skip them by their visible flag.
        if (w.visible == 0)
            w.bounds = {size.left + cx, size.top + cy, size.left + cx, size.top + cy};
    }
}

void KwPresetTagCloud::compactLayout()
{
    const int32_t left = size.left;
    const int32_t top = size.top;
    const int32_t right = size.right;
    const int32_t bottom = size.bottom;
    const int32_t centreX = left + size.width() / 2;
    const int32_t centreY = top + size.height() / 2;
    // The box of all visible words starts as the centre point, so an empty cloud gives a zero box
    // and margins of half the view.
    int32_t boxLeft = centreX, boxTop = centreY, boxRight = centreX, boxBottom = centreY;
    std::vector<KwListItem*> shown;
    for (const KwCloudEntry& e : entries)
    {
        if (e.word >= words.size() || words[e.word].visible == 0)
            continue;
        KwListItem& w = words[e.word];
        shown.push_back(&w);
        boxLeft = std::min(boxLeft, w.bounds[0]);
        boxTop = std::min(boxTop, w.bounds[1]);
        boxRight = std::max(boxRight, w.bounds[2]);
        boxBottom = std::max(boxBottom, w.bounds[3]);
    }
    // The gap to an edge in steps of s pixels, at most 20 steps; band is the distance between boundaries.
    auto steps = [](int32_t gap, int32_t& s)
    {
        s = 1;
        while (gap > 20)
        {
            gap /= 2;
            s *= 2;
        }
        return gap;
    };
    int32_t s = 1;
    int32_t g = boxLeft - left;
    // Each side with more than 5 free pixels is spread into: boundaries `band` apart run from the
    // centre towards that edge, and a word is moved one step for each boundary its outer edge lies
    // beyond, so words farther out move farther.
    if (g > 5)
    {
        g = steps(g, s);
        const int32_t band = (centreX - left) / g;
        // `band > 0` stops the loop when the half-view is narrower than g, where b would otherwise
        // never change. A left move is skipped when it would bring the word's left edge to the
        // view's edge or past it.
        for (int32_t b = centreX - band; band > 0 && b > left; b -= band)
            for (KwListItem* w : shown)
                if (w->bounds[0] < b && w->bounds[0] - s > left)
                {
                    w->bounds[0] -= s;
                    w->bounds[2] -= s;
                }
    }
    g = boxTop - top;
    if (g > 5)
    {
        g = steps(g, s);
        const int32_t band = (centreY - top) / g;
        for (int32_t b = centreY - band; band > 0 && b > top; b -= band)
            for (KwListItem* w : shown)
                if (w->bounds[1] < b)
                {
                    w->bounds[1] -= s;
                    w->bounds[3] -= s;
                }
    }
    g = right - boxRight;
    if (g > 5)
    {
        g = steps(g, s);
        const int32_t band = (right - centreX) / g;
        for (int32_t b = centreX + band; band > 0 && b < right; b += band)
            for (KwListItem* w : shown)
                if (w->bounds[2] > b && w->bounds[2] + s < right)
                {
                    w->bounds[0] += s;
                    w->bounds[2] += s;
                }
    }
    g = bottom - boxBottom;
    if (g > 5)
    {
        g = steps(g, s);
        const int32_t band = (bottom - centreY) / g;
        for (int32_t b = centreY + band; band > 0 && b < bottom; b += band)
            for (KwListItem* w : shown)
                if (w->bounds[3] > b)
                {
                    w->bounds[1] += s;
                    w->bounds[3] += s;
                }
    }
}

int32_t KwPresetTagCloud::spiralWidth(std::size_t entry, int32_t sizeClass, int32_t textSize) const
{
    const uint32_t word = entries[entry].word;
    // Every width carries 5 pixels of padding; a word out of range measures only that padding.
    if (word >= words.size())
        return 5;
    const std::string& text = words[word].text;
    if (pictureFontMode != 0)
        return textWidth(text, pictureFonts[static_cast<std::size_t>(std::clamp(sizeClass, 0, 4))]) + 5;
    if (font == nullptr)
        return 5;
    // Text-font mode measures the real string with `font` at `textSize` on a throwaway 1×1
    // surface; with no font set every word is 5 wide.
    KwPixelSurface scratch(1, 1);
    CDrawContext context(&scratch);
    context.setFont(font, textSize);
    return static_cast<int32_t>(context.getStringWidth(text.c_str())) + 5;
}

void KwPresetTagCloud::spiralLayout()
{
    if (entries.empty())
        return;
    sortEntries();
    const int32_t W = size.width();
    const int32_t H = size.height();
    const auto n = static_cast<int64_t>(entries.size());
    // The class steps down after each `bucket` spiral words, one fifth of the entries. With 23
    // entries the bucket is 4, and classes run 4, 3, 2, 1, then 0 for the rest. With fewer than 5
    // entries the bucket is 0, the counter passes zero into negatives and every word stays class
    // 4.
    const int64_t bucket = n / 5;
    int32_t sizeClass = 4;
    int32_t s = classSize(4);
    int64_t counter = bucket;
    int64_t weighted = 0;
    // Counts entries with a non-zero weight; more than 10 makes each left column shrink the text
    // size by a pixel.
    for (const KwCloudEntry& e : entries)
        weighted += e.weight != 0 ? 1 : 0;

    std::size_t next = 0;
    auto placeSpiral = [&](const CRect& r)
    {
        KwCloudEntry& e = entries[next];
        if (e.word < words.size())
            words[e.word].savedBounds = words[e.word].bounds;
        place(next, sizeClass, r);
        ++next;
    };
    // After each word placed on the spiral: the class steps down when its bucket is used up.
    auto countDown = [&]()
    {
        // The centre word does not count down; the text size `s` returns to the class size only
        // when the class steps down, so pixels shaved in left columns persist until then.
        if (--counter == 0 && sizeClass > 0)
        {
            --sizeClass;
            counter = bucket;
            s = classSize(sizeClass);
        }
    };
    auto done = [&]() { return next >= entries.size(); };

    int32_t w = spiralWidth(0, sizeClass, s);
    // The spiral works in view-relative coordinates (0 to W, 0 to H); `place` converts them to
    // frame coordinates.
    CRect centre(W / 2 - w / 2, H / 2 - s / 2, 0, 0);
    centre.right = centre.left + w;
    centre.bottom = centre.top + s;
    placeSpiral(centre);
    // L, T, R, B is the box covered so far. Each turn walks once around it: top row rightwards,
    // right column down, bottom row leftwards, left column up.
    int32_t L = centre.left, T = centre.top, R = centre.right, B = centre.bottom;
    int32_t leftMost = centre.left;

    int32_t emptyTurns = 0;
    for (int32_t turn = 0; !done() && turn < kMaximumTurns; ++turn)
    {
        const int32_t L0 = L, T0 = T, R0 = R, B0 = B;
        const int32_t sTurn = s;
        const std::size_t placedBefore = next;
        int32_t newR = R0;
        int32_t newB = B0;

        // Top row, left to right, tops stepping -8, +7, ...; a first word past the view's right edge moves 24
        // pixels left and is placed without a test.
        w = spiralWidth(next, sizeClass, s);
        // The top row starts 8 pixels in from the box's left edge, with its bottom 18 above the
        // box's top.
        CRect c(L0 + 8, T0 - s - 18, L0 + 8 + w, T0 - 18);
        bool forced = false;
        if (c.right > W)
        {
            c.offset(-24, 0);
            forced = true;
        }
        // The row continues while words still start over the box's span and end inside the view.
        // From a first top of 100 the next tops are 92, 99, 91, …, each pair drifting one pixel
        // up.
        for (int32_t k = 1; !done() && (forced || (c.left < R0 && c.right < W)); ++k)
        {
            forced = false;
            placeSpiral(c);
            newR = std::max(newR, c.right);
            countDown();
            if (done())
                break;
            w = spiralWidth(next, sizeClass, s);
            const int32_t dy = (k % 2 == 1) ? -8 : 7;
            const CRect p = c;
            c = CRect(p.right + 8, p.top + dy, p.right + 8 + w, p.top + dy + s);
        }
        if (done())
            break;
        const CRect topStop = c;

        // Right column, downwards.
        w = spiralWidth(next, sizeClass, s);
        // The column hangs 8 pixels right of the box, starting 15 below the top row's first
        // unplaced candidate, and runs until it passes the box's bottom or the view's right edge.
        c = CRect(R0 + 8, topStop.bottom + 15, R0 + 8 + w, topStop.bottom + 15 + s);
        newR = std::max(newR, c.right);
        while (!done() && c.top < B0 && c.right < W)
        {
            placeSpiral(c);
            newB = std::max(newB, c.bottom);
            countDown();
            if (done())
                break;
            w = spiralWidth(next, sizeClass, s);
            const CRect p = c;
            c = CRect(R0 + 8, p.bottom + 15, R0 + 8 + w - 1, p.bottom + 15 + s);
        }
        if (done())
            break;
        const CRect columnStop = c;
        newB = std::max(newB, columnStop.bottom);

        // Bottom row, right to left, tops stepping -8, +8, ...
        const int32_t rowRight = R0 > W ? W - 8 : R0;
        // The first bottom-row rectangle takes the size of the column's unplaced candidate, not of
        // its own word; later ones are measured.
        c = CRect(rowRight - columnStop.width(), B0 + 15, rowRight, B0 + 15 + columnStop.height());
        // Runs leftwards under the box until it reaches the view's left edge or passes the box's
        // left; tops alternate -8 and +8.
        for (int32_t k = 1; !done() && c.left > 0 && c.right > L0; ++k)
        {
            placeSpiral(c);
            leftMost = std::min(leftMost, c.left);
            countDown();
            if (done())
                break;
            w = spiralWidth(next, sizeClass, s);
            const int32_t dy = (k % 2 == 1) ? -8 : 8;
            const CRect p = c;
            c = CRect(p.left - 8 - w, p.top + dy, p.left - 8, p.top + dy + s);
            newB = std::max(newB, c.bottom);
        }
        if (done())
            break;
        const CRect bottomStop = c;

        // Left column, upwards; a crowded cloud shrinks its text by a pixel here.
        const int32_t sBefore = s;
        if (weighted > 10)
            s -= 1;
        // The first left-column rectangle takes the bottom row's unplaced candidate's width and
        // sits 15 above the box's bottom, at the size before shrinking.
        c = CRect(L0 - 8 - bottomStop.width(), B0 - sBefore - 15, L0 - 8, B0 - 15);
        for (int32_t k = 1; !done() && c.bottom > T0 && c.left > 0; ++k)
        {
            placeSpiral(c);
            leftMost = std::min(leftMost, c.left);
            countDown();
            if (done())
                break;
            w = spiralWidth(next, sizeClass, s);
            // From the third word on, each right edge moves one more pixel left: k 2 gives L0 - 9,
            // k 3 gives L0 - 10.
            const int32_t rightEdge = L0 - 8 - (k >= 2 ? k - 1 : 0);
            const CRect p = c;
            c = CRect(rightEdge - w, p.top - 15 - s, rightEdge, p.top - 15);
        }
        if (done())
            break;
        newB = std::max(newB, c.bottom);

        L = leftMost;
        R = newR;
        B = newB;
        // The new top lies above this turn's top row or at the left column's last candidate,
        // whichever is higher.
        T = std::min(T0 - sTurn - 18, c.top);
        // In a view too narrow for the words no turn places anything once the box is wider than the view: the
        // horizontal tests no longer change, so the layout stops instead of turning for ever.
        emptyTurns = next == placedBefore ? emptyTurns + 1 : 0;
        if (emptyTurns >= kEmptyTurnsToGiveUp && R0 >= W)
            break;
    }
    const int32_t cx = W / 2;
    const int32_t cy = H / 2;
    // Entries the spiral never reached collapse to the view's centre point at the last class,
    // without a glide.
    for (; next < entries.size(); ++next)
    {
        place(next, sizeClass, CRect(cx, cy, cx, cy));
        if (entries[next].word < words.size())
            words[entries[next].word].savedBounds = words[entries[next].word].bounds;
    }
}

void KwPresetTagCloud::layout()
{
    // The spread row mode lays out exactly like plain rows here; only the spiral mode differs.
    if (layoutMode == kLayoutRows || layoutMode == kLayoutRowsSpread)
    {
        rebuild();
        compactLayout();
    }
    else
    {
        spiralLayout();
    }
}

int32_t KwPresetTagCloud::wordAt(const CPoint& where) const
{
    // Scans in word order, so where visible words overlap the earlier word wins.
    for (std::size_t i = 0; i < words.size(); ++i)
    {
        const KwListItem& w = words[i];
        if (w.visible != 0 && where.x >= w.bounds[0] && where.x <= w.bounds[2] && where.y >= w.bounds[1] &&
            where.y <= w.bounds[3])
            return static_cast<int32_t>(i);
    }
    return -1;
}

void KwPresetTagCloud::draw(CDrawContext* context)
{
    // Cleared before the visibility check, so a hidden cloud is not asked to redraw again.
    setDirty(false);
    if (!isVisible())
        return;
    context->setFontColor(CColor{255, 255, 255, 255});
    float f = 0.0f;
    if (animationTicks > 0)
    {
        // Cubic ease: at 10 ticks left f = (10/19)^3 ≈ 0.146, so a word moving from left 100 (new)
        // away from 200 (saved, old) is drawn at 114. f runs from 1 (old place) at the click down
        // to 0 (new place).
        const float t = static_cast<float>(animationTicks) / static_cast<float>(kGlideTicks);
        f = t * t * t;
    }
    const bool raisedMarks = browserStyle != nullptr && *browserStyle == 1;
    for (const KwCloudEntry& e : entries)
    {
        if (e.word >= words.size() || words[e.word].visible == 0)
            continue;
        const KwListItem& w = words[e.word];
        const auto& b = w.bounds;
        const auto& sb = w.savedBounds;
        const auto lerp = [f](int32_t from, int32_t to)
        { return from + static_cast<int32_t>(f * static_cast<float>(to - from)); };
        const int32_t left = lerp(b[0], sb[0]);
        const int32_t top = lerp(b[1], sb[1]);
        const int32_t width = lerp(widthOf(b), widthOf(sb));
        const int32_t height = lerp(heightOf(b), heightOf(sb));
        CRect r(left, top, left + width, top + height);
        // Clipped to the view; rectangles that end up empty, or with a frame left or top of 0 or
        // less, are not drawn.
        r.bound(size);
        if (r.width() <= 0 || r.height() <= 0 || r.left <= 0 || r.top <= 0)
            continue;
        const int32_t k = std::clamp(e.sizeClass, 0, 4);
        const bool selected = isTagSelected(e.word);
        if (!selected)
        {
            if (pictureFontMode == 0)
            {
                context->setFont(font, classSizes[static_cast<std::size_t>(k)]);
                drawTextGdi(context, w.text.c_str(), r, false, 0);
            }
            else if (static_cast<int32_t>(w.index) == hoverWord && animationTicks == 0 &&
                     pictureFonts[static_cast<std::size_t>(k)] != nullptr)
            {
                const auto alpha = static_cast<uint8_t>(std::clamp(255 - 10 * hoverPhase, 0, 255));
                pictureFonts[static_cast<std::size_t>(k)]->drawString(context, r, w.text.c_str(), alpha, false, true);
            }
            else if (pictureFonts[static_cast<std::size_t>(k)] != nullptr)
            {
                drawTextStyled(pictureFonts[static_cast<std::size_t>(k)], context, r, w.text.c_str(), 0, false, 1);
            }
            continue;
        }
        // Selected tags draw in text mode at the class-4 size whatever their class; in picture
        // mode class 4 uses `centreFont` and every other class `selectedFont`.
        if (pictureFontMode == 0)
        {
            context->setFont(font, classSizes[4]);
            drawTextGdi(context, w.text.c_str(), r, false, 0);
        }
        else
        {
            KwPictureFont* pf = k == 4 ? centreFont : selectedFont;
            if (pf != nullptr)
                drawTextStyled(pf, context, r, w.text.c_str(), 0, false, 1);
        }
        CBitmap* markL = k == 4 ? centreMarkLeft : markLeft;
        CBitmap* markR = k == 4 ? centreMarkRight : markRight;
        // Marks of non-centre words sit one pixel lower unless the browser style is 1.
        const int32_t markTop = r.top + (k != 4 && !raisedMarks ? 1 : 0);
        if (markL != nullptr)
        {
            CRect m(r.left - markL->getWidth(), markTop, r.left, markTop + markL->getHeight());
            m.bound(size);
            if (!m.isEmpty())
                markL->drawAlphaBlend(context, m, CPoint(m.left - (r.left - markL->getWidth()), m.top - markTop), 255);
        }
        if (markR != nullptr)
        {
            CRect m(r.right, markTop, r.right + markR->getWidth(), markTop + markR->getHeight());
            m.bound(size);
            if (!m.isEmpty())
                markR->drawAlphaBlend(context, m, CPoint(m.left - r.right, m.top - markTop), 255);
        }
    }
}

CMouseEventResult KwPresetTagCloud::onMouseDown(CPoint& where, const long& buttons)
{
    if (!isVisible() || !size.pointInsideInclusive(where) || !getMouseEnabled())
        return kMouseEventNotHandled;
    // A double click only redoes the row layout and redraws, without touching the selection or
    // starting a glide.
    if ((buttons & kDoubleClick) != 0)
    {
        rebuild();
        compactLayout();
        setDirty(true);
        return kMouseEventHandled;
    }
    const int32_t word = wordAt(where);
    // Clicks outside every visible word stay unhandled.
    if (word < 0 || database == nullptr)
        return kMouseEventNotHandled;
    const uint32_t tag = words[static_cast<std::size_t>(word)].index;
    if (tag < database->tagIndex.size())
        database->tagIndex[tag].selected = database->tagIndex[tag].selected != 0 ? 0 : 1;
    // The order matters: the selection is recomputed first, so the layout sorts by the new weights
    // and saves the current bounds as the glide start; then the glide runs for its full 19 ticks.
    buildWords();
    rebuild();
    compactLayout();
    setDirty(true);
    animationTicks = kGlideTicks;
    return kMouseEventHandled;
}

CMouseEventResult KwPresetTagCloud::onMouseUp(CPoint&, const long&)
{
    // Releases are always claimed, so they never reach other views.
    return kMouseEventHandled;
}

CMouseEventResult KwPresetTagCloud::onMouseMoved(CPoint& where, const long& buttons)
{
    // A drag inside the view is claimed; plain hovering is left unhandled and picked up by
    // `updateView` instead.
    if (buttons != 0 && isVisible() && getMouseEnabled() && size.pointInsideInclusive(where))
        return kMouseEventHandled;
    return kMouseEventNotHandled;
}

void KwPresetTagCloud::updateView(void*)
{
    if (!isVisible())
        return;
    if (animationTicks > 0)
    {
        // Each idle tick takes one step off the glide and redraws it.
        --animationTicks;
        setDirty(true);
    }
    // Hover is recomputed on every tick from the frame's current mouse location rather than from
    // mouse events.
    hoverWord = -1;
    bool onWord = false;
    CPoint mouse;
    if (frame != nullptr && frame->kitFrame()->getCurrentLocation(mouse) && size.pointInsideInclusive(mouse))
    {
        const int32_t word = wordAt(mouse);
        if (word >= 0)
        {
            onWord = true;
            hoverWord = static_cast<int32_t>(words[static_cast<std::size_t>(word)].index);
            setDirty(true);
            // The phase is the tens digit of the millisecond clock modulo 100: at a time ending in
            // 347, t is 47 and the phase 4, giving alpha 215. It cycles 0 to 9 every 100 ms.
            const auto t = static_cast<int32_t>(KwClock::nowMs() % 100);
            if (t != hoverPhase * 10)
            {
                hoverPhase = t / 10;
                setDirty(true);
            }
        }
    }
    // When the mouse is on no word, the update is handed to `updateWithAttachedViews`.
    if (!onWord)
        updateWithAttachedViews();
}
