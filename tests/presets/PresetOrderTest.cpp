/*
 * Checks the preset name orderings: natural order with numbers compared by value, the two
 * maker-first orders, a case-ignoring descending order, and plain byte order. checkCases asks each
 * predicate both ways for every pair, so one table row checks a direction and its reverse. Random
 * pools then check that every predicate is a strict weak ordering, which std::sort needs. A large
 * natural-order sort confirms that the result is sorted.
 */
#include "framework/presets/KwPresetOrder.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{

enum class Expect
{
    Before,     // a < b and not b < a
    Equivalent, // neither
    NotBefore,  // not a < b (b < a)
};

struct OrderCase
{
    std::string a;
    std::string b;
    Expect expect;
};

using Less = std::function<bool(const std::string&, const std::string&)>;

// SCOPED_TRACE attaches the predicate and the pair to every failure reported in that iteration.
void checkCases(const char* what, const Less& less, const std::vector<OrderCase>& cases)
{
    for (const OrderCase& c : cases)
    {
        SCOPED_TRACE(std::string(what) + ": '" + c.a + "' vs '" + c.b + "'");
        const bool ab = less(c.a, c.b);
        const bool ba = less(c.b, c.a);
        switch (c.expect)
        {
        case Expect::Before:
            EXPECT_TRUE(ab);
            EXPECT_FALSE(ba);
            break;
        case Expect::Equivalent:
            EXPECT_FALSE(ab);
            EXPECT_FALSE(ba);
            break;
        case Expect::NotBefore:
            EXPECT_FALSE(ab);
            EXPECT_TRUE(ba);
            break;
        }
    }
}

Less natural = [](const std::string& a, const std::string& b) { return compareNatural(a, b); };
Less folderItems = [](const std::string& a, const std::string& b) {
    // Both names get the same empty folder and the same two trailing fields, so only the name can
    // decide the order.
    return compareFolderItemsMakerFirst(KwFolderItem{"", a, 1, 0}, KwFolderItem{"", b, 1, 0});
};
Less names = [](const std::string& a, const std::string& b) { return compareNamesMakerFirst(a, b); };
Less greater = [](const std::string& a, const std::string& b) { return greaterIgnoringCase(a, b); };
Less plain = [](const std::string& a, const std::string& b) { return lessText(a, b); };

TEST(PresetOrder, NaturalOrderKeepsEveryGivenExample)
{
    // Natural order puts this one-byte string of value 200 before 'A', while plain order below
    // puts it after 'z'.
    const std::string byte200(1, static_cast<char>(200));
    checkCases("natural", natural,
               {
                   {"Pad 2", "Pad 10", Expect::Before},
                   {"pad 1", "Pad 9", Expect::Before},
                   {"A_1", "A01", Expect::Equivalent},
                   {"Pad", "Pad 1", Expect::Before},
                   {"Pad 1x", "Pad 2a", Expect::Before},
                   {"a9999999999", "a2147483647", Expect::Equivalent},
                   {"x007b", "x7c", Expect::Before},
                   {"Z", "b", Expect::NotBefore},
                   {byte200, "A", Expect::Before},
                   {"pad 1.kwe", "Pad 9.kwe", Expect::Before},
                   {"Pad 9.kwe", "Pad 10.kwe", Expect::Before},
                   {"Pad", "pad", Expect::Equivalent},
                   {"", "a", Expect::Before},
               });
}

// The order is asymmetric: of two names it never answers true both ways. "_5" and "5" are both equivalent to "05",
// of which "5" comes first; such ties are decided by the token order: equal numbers, then the next token, then the
// shorter text.
TEST(PresetOrder, NaturalOrderIsAsymmetricWhereDigitRunsDifferInLength)
{
    // For "x007" against "x7b", the numbers 7 and 7 tie. The next token, 'b' against the end of
    // text, then puts "x7b" after.
    checkCases("natural", natural,
               {
                   {"x7b", "x007", Expect::NotBefore},
                   {"Pad 1", "Pad 01", Expect::Before},
                   {"_5", "05", Expect::Equivalent},
                   {"5", "05", Expect::Before},
                   {"5", "_5", Expect::Before},
                   {"1_0", "100", Expect::Before},
               });
}

TEST(PresetOrder, MakerFirstOrdersKeepEveryGivenExample)
{
    // A name starting with the maker's name and a space comes first; without the space it sorts as
    // ordinary text. For folder items "_Init" and "0Init" are equal, while the name order puts
    // "1a" before "_a".
    checkCases("folder items", folderItems,
               {
                   {"Kestrelvane Bass", "Acid", Expect::Before},
                   {"KestrelvaneBass", "Acid", Expect::NotBefore},
                   {"Kestrelvane Bass", "Kestrelvane Acid", Expect::NotBefore},
                   {"_Init", "0Init", Expect::Equivalent},
                   {"_a", "1a", Expect::Before},
                   {"_Init", "Bass", Expect::Before},
                   {"Bass", "bass", Expect::Equivalent},
                   {"Midi Programs", "midi programs x", Expect::Before},
               });
    checkCases("names", names,
               {
                   {"Kestrelvane Bass", "Acid", Expect::Before},
                   {"1a", "_a", Expect::Before},
                   {"_Init", "Bass", Expect::Before},
                   {"_Init", "0Init", Expect::NotBefore},
               });
}

TEST(PresetOrder, UpperCaseDescendingAndPlainByteOrder)
{
    // greaterIgnoringCase answers true when a is greater ignoring case, so "b" comes before "A"
    // and the longer "abcd" before "ABC".
    checkCases("greater", greater,
               {
                   {"b", "A", Expect::Before},
                   {"abc", "ABC", Expect::Equivalent},
                   {"abcd", "ABC", Expect::Before},
               });
    // Byte 200 after 'z' shows that plain order compares bytes as unsigned values.
    checkCases("plain", plain,
               {
                   {"B", "a", Expect::Before},
                   {"ab", "abc", Expect::Before},
                   {std::string(1, static_cast<char>(200)), "z", Expect::NotBefore},
                   {"same", "same", Expect::Equivalent},
               });
}

TEST(PresetOrder, FolderSortPutsTheMakerFirstAndUnderscoreBeforeLetters)
{
    std::vector<KwFolderItem> items;
    for (const char* name : {"Bass", "Kestrelvane Basics", "Midi Programs", "_Init"})
        items.push_back({"/root/", name, 1, 0});
    // The maker's preset comes first, then "_Init" ahead of the letters, then the rest by name.
    sortPresetNamesMakerFirst(items);
    std::vector<std::string> order;
    for (const KwFolderItem& item : items)
        order.push_back(item.name);
    EXPECT_EQ(order, (std::vector<std::string>{"Kestrelvane Basics", "_Init", "Bass", "Midi Programs"}));
}

// std::sort needs a strict weak ordering: irreflexive, asymmetric, transitive, with transitive equivalence.
void checkStrictWeakOrdering(const char* what, const Less& less, uint32_t seed)
{
    SCOPED_TRACE(what);
    std::mt19937 random(seed);
    // Mixes cases, digits, underscore, space, dot, dash and two bytes above 127, the kinds of
    // character the cases above show being ordered differently.
    const std::string alphabet = std::string("aAbB0179_ .-z") + static_cast<char>(200) + static_cast<char>(0x80);
    auto randomName = [&]()
    {
        std::string name;
        // Lengths run from 0 to 6, so empty names also appear; one name in eight gets the maker
        // prefix.
        const int length = static_cast<int>(random() % 7);
        for (int i = 0; i < length; ++i)
            name += alphabet[random() % alphabet.size()];
        if (random() % 8 == 0)
            name.insert(0, "Kestrelvane ");
        return name;
    };
    std::vector<std::string> pool;
    // 110 names give 110 times 110 times 110, or 1,331,000 triples for each predicate and seed.
    for (int i = 0; i < 110; ++i)
        pool.push_back(randomName());

    int failures = 0;
    for (const std::string& a : pool)
    {
        // The comma operator keeps the failure report and the count together under the single if.
        if (less(a, a))
            ADD_FAILURE() << "reflexive: '" << a << "'", ++failures;
        for (const std::string& b : pool)
        {
            const bool ab = less(a, b);
            if (ab && less(b, a))
                ADD_FAILURE() << "not asymmetric: '" << a << "' '" << b << "'", ++failures;
            for (const std::string& c : pool)
            {
                const bool bc = less(b, c);
                if (ab && bc && !less(a, c))
                    ADD_FAILURE() << "not transitive: '" << a << "' '" << b << "' '" << c << "'", ++failures;
                const bool equivAB = !ab && !less(b, a);
                const bool equivBC = !bc && !less(c, b);
                if (equivAB && equivBC && (less(a, c) || less(c, a)))
                    ADD_FAILURE() << "equivalence not transitive: '" << a << "' '" << b << "' '" << c << "'",
                        ++failures;
                // The check returns after the sixth failure, so a failing predicate reports a
                // handful of triples rather than thousands.
                if (failures > 5)
                    return;
            }
        }
    }
}

TEST(PresetOrder, EveryPredicateIsAStrictWeakOrderingOnRandomNames)
{
    for (uint32_t seed : {1u, 2u, 3u})
    {
        checkStrictWeakOrdering("natural", natural, seed);
        checkStrictWeakOrdering("folder items", folderItems, seed);
        checkStrictWeakOrdering("names", names, seed);
        checkStrictWeakOrdering("greater", greater, seed);
        checkStrictWeakOrdering("plain", plain, seed);
    }
}

TEST(PresetOrder, SortingManyNamesWithNaturalOrderGivesASortedRange)
{
    std::mt19937 random(7);
    std::vector<std::string> names;
    // 5000 names drawn from 300 numbers, two letters and five digits give many duplicates and
    // equal-value ties. std::is_sorted then checks the result with the same predicate.
    for (int i = 0; i < 5000; ++i)
        names.push_back("Pad _" + std::to_string(random() % 300) + (random() % 2 ? "b" : "A") +
                        std::to_string(random() % 5));
    std::sort(names.begin(), names.end(), natural);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), natural));
}

} // namespace

} // namespace KW_TEST_FILE_ID
