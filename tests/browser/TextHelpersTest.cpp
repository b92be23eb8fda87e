/*
 * Tests the text, path, file-list, byte-table and recent-list helpers through tables of inputs and
 * expected outputs. Each table case starts from a fresh string or buffer, so the cases do not
 * depend on one another. The recent-list test goes through the settings store and rewrites all
 * five slots before each case. The file-list test builds its own folder tree.
 */
#include "framework/browser/KwTextHelpers.h"
#include "framework/browser/KwTextUtilities.h"

#include "BrowserTestFiles.h"
#include "framework/data/KwSettingsStore.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
namespace fs = std::filesystem;

TEST(TextHelpers, ReplaceAll)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        const char* replacement;
        std::size_t start;
        int32_t answer;
        const char* result;
    };
    // The text before the start offset is dropped from the result: xxab from 2 keeps ab and gives
    // cb. The answer is 1 when anything was replaced, even for the two matches in abab, and 0 for
    // an empty or missing pattern. A start past the end leaves the text as it was.
    const Case cases[] = {
        {"xxab", "a", "c", 2, 1, "cb"},         {"abab", "ab", "x", 0, 1, "xx"}, {"abc", "", "x", 0, 0, "abc"},
        {"abc", "z", "x", 0, 0, "abc"},         {"abca", "a", "", 1, 1, "bc"},   {"ab", "a", "x", 9, 0, "ab"},
        {"a\"b", "\"", "\\\"", 0, 1, "a\\\"b"},
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        EXPECT_EQ(replaceAll(text, c.pattern, c.replacement, c.start), c.answer) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(TextHelpers, ReplaceAllInPlaceGoesOnBehindTheReplacement)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        const char* replacement;
        int32_t answer;
        const char* result;
    };
    // Searching goes on behind each inserted replacement, so the a inside ba is not matched again
    // and aa gives baba. Matches do not overlap: aaa with aa gives ba.
    const Case cases[] = {
        {"aa", "a", "ba", 1, "baba"}, {"say \"hi\"", "\"", "\\\"", 1, "say \\\"hi\\\""},
        {"abc", "", "x", 0, "abc"},   {"abc", "d", "x", 0, "abc"},
        {"aaa", "aa", "b", 1, "ba"},
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        EXPECT_EQ(replaceAllInPlace(text, c.pattern, c.replacement), c.answer) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(TextHelpers, Conversions)
{
    EXPECT_EQ(convertLfToCrLf(""), "");
    EXPECT_EQ(convertLfToCrLf("a\nb\n"), "a\r\nb\r\n");
    // Every carriage return goes, including a lone one at the end.
    EXPECT_EQ(removeCr("a\r\nb\r"), "a\nb");
    EXPECT_EQ(escapeNewlines("a\nb"), "a\\nb");
    EXPECT_EQ(escapeQuotes("say \"x\""), "say \\\"x\\\"");
    // Letters are lowered and spaces, brackets, hyphens, commas and semicolons each become one
    // underscore; the byte above 127 passes through unchanged.
    EXPECT_EQ(sanitizeFileName("My Preset (Live)-1"), "my_preset__live__1");
    EXPECT_EQ(sanitizeFileName("A,b;C\xC4"), "a_b_c\xC4");
    // Every result is sized by the helper: a text of 100 000 line feeds doubles without a caller's buffer.
    EXPECT_EQ(convertLfToCrLf(std::string(100000, '\n')).size(), 200000u);
}

TEST(TextHelpers, IndexSuffix)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Pad [3]", "Pad [12]"}, {"Pad", "Pad"}, {"a[1][2]", "a[12]"}, {"[", "[12]"}};
    for (const auto& [text, result] : cases)
    {
        std::string t = text;
        setIndexSuffix(t, 12);
        EXPECT_EQ(t, result);
    }
}

TEST(TextHelpers, ListFilesRecursiveGivesDeepestLevelsFirst)
{
    const fs::path root = freshTestFolder("list-recursive");
    for (const char* f : {"top.kwe", "A/a.kwe", "A/Deep/d.kwe", "B/b.kwe"})
        writeBytesTo(root / f, {1});
    struct Case
    {
        int32_t depth;
        std::vector<std::string> names;
    };
    // Only file names are listed, deepest level first. A depth of zero or below lists just the top
    // folder, and a depth larger than the tree gives the same list as depth 2.
    const Case cases[] = {
        {0, {"top.kwe"}},
        {-3, {"top.kwe"}},
        {1, {"a.kwe", "b.kwe", "top.kwe"}},
        {2, {"d.kwe", "a.kwe", "b.kwe", "top.kwe"}},
        {1000000, {"d.kwe", "a.kwe", "b.kwe", "top.kwe"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> names;
        listFilesRecursive(folderText(root), names, c.depth);
        EXPECT_EQ(names, c.names) << c.depth;
    }
}

TEST(TextHelpers, ByteKeyLookup)
{
    const KwByteKeyEntry table[] = {{1, 100}, {7, 700}, {7, 701}, {200, 2000}};
    // With the key 7 present twice, the first entry wins.
    EXPECT_EQ(findByteKey(7, table), 700u);
    EXPECT_EQ(findByteKey(2, table), 0u);
    // Keys compare as unsigned bytes, so -56 matches 200.
    EXPECT_EQ(findByteKey(static_cast<int8_t>(-56), table), 2000u); // the byte 200
    EXPECT_EQ(findByteKey(1, std::span<const KwByteKeyEntry>()), 0u);
}

TEST(TextUtilities, RecentListMovesItemsToTheFront)
{
    struct Case
    {
        int32_t lastIndex;
        const char* item;
        std::vector<std::string> after;
    };
    // With last index 4, an item already in the list moves to the front and the others shift down.
    // A new item pushes the fifth one out. With -1, only the first slot is overwritten.
    const Case cases[] = {
        {4, "C", {"C", "A", "B", "D", "E"}},
        {4, "F", {"F", "A", "B", "C", "D"}},
        {4, "A", {"A", "B", "C", "D", "E"}},
        {-1, "F", {"F", "B", "C", "D", "E"}},
    };
    for (const Case& c : cases)
    {
        const char* start[] = {"A", "B", "C", "D", "E"};
        // Settings persist between cases, so all five slots are written again first.
        for (int i = 0; i < 5; ++i)
            writeRegistryValue(("recent" + std::to_string(i)).c_str(), start[i]);
        storeRecentList("recent", c.item, c.lastIndex);
        std::vector<std::string> after;
        for (int i = 0; i < 5; ++i)
        {
            char text[kSettingStringSize] = {};
            readRegistryString(("recent" + std::to_string(i)).c_str(), text);
            after.push_back(text);
        }
        EXPECT_EQ(after, c.after) << c.item << " " << c.lastIndex;
    }
    storeRecentList("recent", nullptr, 4);
}

TEST(TextUtilities, CaseAndWords)
{
    const std::pair<const char*, const char*> vowels[] = {
        {"Bass", "Bss0"}, {"Drums", "Drms0"}, {"Pad a", "Pd 0"}, {"", "0"}};
    for (const auto& [text, result] : vowels)
        EXPECT_EQ(stripVowels(text), result);

    const std::pair<const char*, const char*> words[] = {
        {"warm pad", "Warm Pad"}, {"1st take", "1St Take"}, {"(dark)\tlead", "(Dark)\tLead"}, {"mIXED", "MIXED"}};
    for (const auto& [text, result] : words)
    {
        std::string t = text;
        capitalizeWords(t);
        EXPECT_EQ(t, result);
    }
    std::string t = "Midi Programs \xE4";
    toUpperInPlace(t);
    // Only ASCII letters change; the byte above 127 stays.
    EXPECT_EQ(t, "MIDI PROGRAMS \xE4");
    // Each copy is the caller's own: a second call does not change the first result.
    const std::string a = upperCaseScratchA("one");
    const std::string b = upperCaseScratchA("two");
    EXPECT_EQ(a, "ONE");
    EXPECT_EQ(b, "TWO");
    EXPECT_EQ(upperCaseScratchB(std::string(600, 'x')).size(), 600u);
    EXPECT_EQ(lowerCaseScratchA("AbC\xC4"), "abc\xC4");
}

TEST(TextUtilities, PrefixAndContains)
{
    struct Case
    {
        const char* text;
        const char* part;
        bool prefix;
        bool contains;
    };
    // Both tests need a part strictly shorter than the text: an equal part fails, and an empty
    // part matches only a non-empty text. Matching is case sensitive.
    const Case cases[] = {
        {"Bass", "Ba", true, true}, {"Bass", "Bass", false, false}, {"Bass", "", true, true},
        {"", "", false, false},     {"Bass", "ss", false, true},    {"Bass", "bass", false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(hasPrefix(c.text, c.part), c.prefix) << c.text << "/" << c.part;
        EXPECT_EQ(containsText(c.text, c.part), c.contains) << c.text << "/" << c.part;
    }
}

TEST(TextUtilities, PathParts)
{
    struct Case
    {
        const char* path;
        const char* extension;
        const char* withExtension;
        const char* parent;
        const char* title;
        const char* extensionOnly;
    };
    // A new extension replaces the file name from its first dot, and a leading dot in the new
    // extension is not doubled. The parent is cut at the last separator, but a separator at the
    // very start is kept. The extension alone starts at the last dot even inside a folder name, is
    // cut to 15 characters, and without a dot the path is left as it is.
    const Case cases[] = {
        {"C:\\x\\take.2.wav", "kwe", "C:\\x\\take.kwe", "C:\\x", "take", ".wav"},
        {"C:\\x\\take", ".kwe", "C:\\x\\take.kwe", "C:\\x", "take", "C:\\x\\take"},
        {"/x.y/take", "kwe", "/x.y/take.kwe", "/x.y", "take", ".y/take"},
        {"C:/A/b.c.kwe", "wav", "C:/A/b.wav", "C:/A", "b", ".kwe"},
        {".kwe", "wav", ".kwe.wav", ".kwe", "", ".kwe"},
        {"C:\\A\\", "kwe", "C:\\A\\.kwe", "C:\\A", "", "C:\\A\\"},
        {"C:\\x\\file.verylongextension", "kwe", "C:\\x\\file.kwe", "C:\\x", "file", ".verylongextens"},
        {"\\root", "kwe", "\\root.kwe", "\\root", "root", "\\root"},
    };
    for (const Case& c : cases)
    {
        std::string p = c.path;
        setFileExtension(p, c.extension);
        EXPECT_EQ(p, c.withExtension) << c.path;
        p = c.path;
        parentFolderOfPath(p);
        EXPECT_EQ(p, c.parent) << c.path;
        p = c.path;
        fileTitleOfPath(p);
        EXPECT_EQ(p, c.title) << c.path;
        p = c.path;
        extensionOfPath(p);
        EXPECT_EQ(p, c.extensionOnly) << c.path;
    }
}

TEST(TextUtilities, BoundedCopy)
{
    char buffer[16];
    // A size of 8 copies seven characters plus the terminator and returns false because the text
    // was cut; 11 fits all ten characters and returns true.
    EXPECT_FALSE(copyTextBounded(buffer, "0123456789", 8));
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_TRUE(copyTextBounded(buffer, "0123456789", 11));
    EXPECT_STREQ(buffer, "0123456789");
    EXPECT_FALSE(copyTextBounded(buffer, "0123456789", 10));
    EXPECT_STREQ(buffer, "012345678");
    EXPECT_TRUE(copyTextBounded(buffer, "", 1));
    EXPECT_STREQ(buffer, "");
    buffer[0] = 'x';
    // A null source empties the buffer and returns false; a null destination also returns false.
    EXPECT_FALSE(copyTextBounded(buffer, nullptr, 16));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(copyTextBounded(nullptr, "a", 16));
}
} // namespace

} // namespace KW_TEST_FILE_ID
