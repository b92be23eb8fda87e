/*
 * Checks writeNksFile, readNksFile and their packers against bytes built by hand: str, cat, u32le
 * and chunk assemble msgpack values and RIFF chunks, and smallInfo gives a record whose packed
 * form is known. Writing is checked byte for byte for the whole file, the info map, controller
 * pages and chunk padding, and for how a write treats a link and an existing file's mode. Reading
 * is checked in two ways: tolerant reads that succeed over partly odd content, and malformed input
 * that is refused with a message and leaves the passed-in record untouched. All files live in one
 * folder made once through testFile.
 */
#include "framework/browser/KwNksFile.h"

#include "BrowserTestFiles.h"

#include <gtest/gtest.h>

#include "tests/common/KwTestFile.h"
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace KW_TEST_FILE_ID
{

namespace
{
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// msgpack pieces written out by hand from the format's rules.
Bytes str(const std::string& s)
{
    // Strings under 32 bytes take the one-byte fixstr header 0xa0 | length; longer ones take str8,
    // 0xd9 and one length byte, which holds lengths up to 255.
    Bytes b;
    if (s.size() < 32)
    {
        b.push_back(static_cast<uint8_t>(0xa0 | s.size()));
    }
    else
    {
        b.push_back(0xd9);
        b.push_back(static_cast<uint8_t>(s.size()));
    }
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Little-endian, the byte order of RIFF lengths.
Bytes u32le(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// A chunk is its 4-byte id, a length counting a 4-byte word that holds 1 plus the data, that word,
// the data, and one zero pad byte when the data length is odd; the pad is not counted in the
// length.
Bytes chunk(const char* id, const Bytes& data)
{
    Bytes b(id, id + 4);
    b = cat({b, u32le(static_cast<uint32_t>(data.size() + 4)), u32le(1), data});
    if (data.size() % 2)
        b.push_back(0);
    return b;
}

KwNksInfo smallInfo(const std::string& name = "Warm Pad")
{
    KwNksInfo info;
    info.name = name;
    info.vendor = "Kestrelvane";
    info.deviceType = "FX";
    info.bankChain = {"Stepweave"};
    // An empty section: the packed controller map then has four keys, with no section key.
    info.controllers = {KwNksController{7, "Mix", "", 0, 0}};
    info.pluginId = 0x6b777374;
    // Three state bytes are an odd length, so the PCHK chunk gets a pad byte.
    info.state = {1, 2, 3};
    return info;
}

// The two-key map, 18 bytes, that fills each page of eight controllers past the last real one.
const Bytes kFiller = cat({{0x82}, str("autoname"), {0xc3}, str("vflag"), {0xc2}});

fs::path testFile(const std::string& name)
{
    static const fs::path folder = freshTestFolder("nks");
    return folder / name;
}

TEST(NksFile, WholeFileMatchesTheChunkLayoutByteForByte)
{
    // 1 + (5 + 9) + (7 + 12) + (11 + 3) + (10 + 1 + 10) = 69 bytes.
    const Bytes nisi = cat({{0x84},
                            str("name"),
                            str("Warm Pad"),
                            str("vendor"),
                            str("Kestrelvane"),
                            str("deviceType"),
                            str("FX"),
                            str("bankchain"),
                            {0x91},
                            str("Stepweave")});
    ASSERT_EQ(nisi.size(), 69u);
    // A map holding one page, which is an array of eight maps: the single controller with its
    // headers takes 38 bytes and the seven fillers 126, giving 164.
    Bytes nica = cat({{0x81},
                      str("ni8"),
                      {0x91, 0x98, 0x84},
                      str("autoname"),
                      {0xc2},
                      str("id"),
                      {0x07},
                      str("name"),
                      str("Mix"),
                      str("vflag"),
                      {0xc2}});
    for (int i = 0; i < 7; ++i)
        nica = cat({nica, kFiller});
    ASSERT_EQ(nica.size(), 164u);
    // The plugin id is packed as a uint32 (0xce) in big-endian order, giving 1 + 10 + 5 = 16
    // bytes.
    const Bytes plid = cat({{0x81}, str("VST.magic"), {0xce, 0x6b, 0x77, 0x73, 0x74}});
    const Bytes pchk = {1, 2, 3};
    // The body starts with the form type NIKS, followed by the four chunks in this order.
    const Bytes body = cat({Bytes{'N', 'I', 'K', 'S'}, chunk("NISI", nisi), chunk("NICA", nica), chunk("PLID", plid),
                            chunk("PCHK", pchk)});
    // The RIFF size field holds the body's size, so the file is 8 bytes longer than it.
    const Bytes expected = cat({Bytes{'R', 'I', 'F', 'F'}, u32le(static_cast<uint32_t>(body.size())), body});
    ASSERT_EQ(expected.size(), 314u);
    ASSERT_EQ(body.size(), 306u); // 4 + (12 + 69 + 1) + (12 + 164) + (12 + 16) + (12 + 3 + 1)

    const KwNksInfo info = smallInfo();
    EXPECT_EQ(packNksInfo(info), nisi);
    EXPECT_EQ(packNksControllers(info.controllers), nica);
    // writeNksFile answers 1 on success and 0 on failure.
    ASSERT_EQ(writeNksFile(info, testFile("small.nksf").string()), 1);
    EXPECT_EQ(readFileBytes(testFile("small.nksf")), expected);
}

// The file replaces a link at its name (never writing through it) and keeps the mode of a file it replaces.
TEST(NksFile, AWriteReplacesALinkAndKeepsTheMode)
{
    const fs::path target = testFile("linked.nksf");
    const fs::path precious = testFile("precious.txt");
    // An existing target would make create_symlink fail.
    fs::remove(target);
    {
        std::ofstream(precious) << "precious";
    }
    fs::create_symlink(precious, target);
    ASSERT_EQ(writeNksFile(smallInfo(), target.string()), 1);
    EXPECT_EQ(readFileBytes(precious), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    EXPECT_FALSE(fs::is_symlink(target));
    // Mode 0600 is set so the second write shows that it carries the mode over to its replacement.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(writeNksFile(smallInfo(), target.string()), 1);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(NksFile, OddPayloadOf101BytesIsPaddedAndTheNextChunkFollowsAt114)
{
    const KwNksInfo info = smallInfo(std::string(39, 'n')); // str8 name: 69 - 9 + 2 + 39 bytes
    const Bytes nisi = packNksInfo(info);
    ASSERT_EQ(nisi.size(), 101u);
    ASSERT_EQ(writeNksFile(info, testFile("odd.nksf").string()), 1);
    const Bytes file = readFileBytes(testFile("odd.nksf"));
    // The RIFF id, size field and NIKS take the first 12 bytes.
    const std::size_t nisiAt = 12;
    EXPECT_EQ(Bytes(file.begin() + nisiAt, file.begin() + nisiAt + 4), (Bytes{'N', 'I', 'S', 'I'}));
    // 105 is the 101 payload bytes plus the 4-byte word before them.
    EXPECT_EQ(Bytes(file.begin() + nisiAt + 4, file.begin() + nisiAt + 8), u32le(105));
    // The pad byte sits right after the payload: 12 header bytes + 101.
    EXPECT_EQ(file[nisiAt + 12 + 101], 0);
    // 12 + 101 + 1 pad byte = 114.
    EXPECT_EQ(Bytes(file.begin() + nisiAt + 114, file.begin() + nisiAt + 118), (Bytes{'N', 'I', 'C', 'A'}));
    EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 8), u32le(static_cast<uint32_t>(file.size() - 8)));
}

TEST(NksFile, InfoMapWritesOptionalKeysOnlyWhenSet)
{
    KwNksInfo info;
    info.name = "N";
    info.author = "A";
    info.comment = "C";
    info.uuid = "U";
    info.types = {KwNksTypeEntry{"T", {"S1", "S2"}}};
    info.modes = {"M"};
    // Nine keys, author first and comment after name; each type entry becomes an array with the
    // type alone, then one array per subtype: T gives [T], [T, S1], [T, S2].
    const Bytes expected = cat(
        {{0x89},        str("author"), str("A"),          str("name"),  str("N"),    str("comment"), str("C"),
         str("vendor"), str(""),       str("deviceType"), str(""),      str("UUID"), str("U"),       str("bankchain"),
         {0x90},        str("types"),  {0x93, 0x91},      str("T"),     {0x92},      str("T"),       str("S1"),
         {0x92},        str("T"),      str("S2"),         str("modes"), {0x91},      str("M")});
    EXPECT_EQ(packNksInfo(info), expected);

    // With nothing set, only name, vendor and deviceType as empty strings and an empty bankchain
    // array are written.
    const Bytes four = cat(
        {{0x84}, str("name"), str(""), str("vendor"), str(""), str("deviceType"), str(""), str("bankchain"), {0x90}});
    EXPECT_EQ(packNksInfo(KwNksInfo{}), four);
}

TEST(NksFile, ControllerPagesAreFilledToEight)
{
    struct Case
    {
        std::size_t controllers;
        std::size_t pages;
        std::size_t fillersOnLastPage;
    };
    // Pages are controllers / 8 rounded up: 3 gives one page with 5 fillers, 9 two pages with the
    // last holding one controller and 7 fillers, 0 no page and no filler.
    for (const Case& c : {Case{0, 0, 0}, Case{3, 1, 5}, Case{8, 1, 0}, Case{9, 2, 7}})
    {
        std::vector<KwNksController> list(c.controllers, KwNksController{300, "K", "Sec", 1, 1});
        const Bytes packed = packNksControllers(list);
        // 0x81, the 4-byte "ni8" and a one-byte array header of the page count make the first 6
        // bytes.
        const Bytes head = cat({{0x81}, str("ni8"), {static_cast<uint8_t>(0x90 | c.pages)}});
        ASSERT_EQ(Bytes(packed.begin(), packed.begin() + 6), head) << c.controllers;
        // A full controller packs as a five-key map; id 300 takes a big-endian uint16 (0xcd), and
        // autoname and vflag are true.
        const Bytes one = cat({{0x85},
                               str("autoname"),
                               {0xc3},
                               str("id"),
                               {0xcd, 0x01, 0x2c},
                               str("name"),
                               str("K"),
                               str("section"),
                               str("Sec"),
                               str("vflag"),
                               {0xc3}});
        // Each page adds its one-byte array header, hence + pages.
        EXPECT_EQ(packed.size(),
                  6 + c.pages + c.controllers * one.size() + (c.pages ? c.fillersOnLastPage : 0) * kFiller.size())
            << c.controllers;
        if (c.controllers > 0)
        {
            // The first controller starts at byte 7, after the first page's header.
            EXPECT_EQ(Bytes(packed.begin() + 7, packed.begin() + 7 + static_cast<long>(one.size())), one);
        }
    }
}

TEST(NksFile, ReadsBackWhatWasWritten)
{
    KwNksInfo info = smallInfo();
    info.author = "Ann";
    info.comment = "soft";
    info.uuid = "1234";
    info.types = {KwNksTypeEntry{"T", {"S1", "S2"}}};
    info.modes = {"Dark", "Wide"};
    ASSERT_EQ(writeNksFile(info, testFile("full.nksf").string()), 1);

    KwNksInfo back;
    std::string message;
    testing::internal::CaptureStdout();
    // pluginId comes from the 99 passed in, not from the file.
    const bool read = readNksFile(back, testFile("full.nksf").string(), 99, &message);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // nothing unpacked is printed
    ASSERT_TRUE(read) << message;
    EXPECT_EQ(back.name, "Warm Pad");
    EXPECT_EQ(back.author, "Ann");
    EXPECT_EQ(back.comment, "soft");
    EXPECT_EQ(back.vendor, "Kestrelvane");
    EXPECT_EQ(back.deviceType, "FX");
    EXPECT_EQ(back.uuid, ""); // written as "UUID", read only from "uuid"
    EXPECT_EQ(back.bankChain, (std::vector<std::string>{"Stepweave"}));
    // The three type arrays come back as three entries: [T] with no subtypes, then [T, S1] and [T,
    // S2] with one subtype each.
    ASSERT_EQ(back.types.size(), 3u);
    EXPECT_EQ(back.types[0].type, "T");
    EXPECT_TRUE(back.types[0].subtypes.empty());
    EXPECT_EQ(back.types[2].subtypes, (std::vector<std::string>{"S2"}));
    EXPECT_EQ(back.modes, info.modes);
    EXPECT_EQ(back.pluginId, 99u);
    EXPECT_EQ(back.state, info.state);
    EXPECT_EQ(back.stateLength(), 3u);
    EXPECT_TRUE(back.controllers.empty()); // "NICA" is not read
}

TEST(NksFile, TolerantReadsKeepThePartsThatAreWellFormed)
{
    // The size field counts only NIKS, yet the cases below show that chunks past it are still
    // read.
    const Bytes riff = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'N', 'I', 'K', 'S'};
    // The header claims four pairs: uuid, name twice (the later "y" is kept), and modes holding
    // the integer 5 and "M", of which only "M" counts.
    const Bytes lowerUuid = cat({{0x84},
                                 str("uuid"),
                                 str("abc"),
                                 str("name"),
                                 str("x"),
                                 str("name"),
                                 str("y"),
                                 str("modes"),
                                 {0x92, 0x05},
                                 str("M")});
    struct Case
    {
        const char* what;
        Bytes bytes;
        std::string name;
        std::string uuid;
        std::size_t modes;
        std::size_t state;
    };
    // A PCHK length of 3 stops the walk, so the NISI after it is not read; in the last case length
    // 5 is the 4-byte word plus one data byte, and the missing pad at the end is accepted.
    const Case cases[] = {
        {"only the RIFF header", riff, "", "", 0, 0},
        {"payload not a map", cat({riff, chunk("NISI", {0x93, 1, 2, 3}), chunk("PCHK", {9, 9})}), "", "", 0, 2},
        {"repeated keys, lower-case uuid, wrong element types", cat({riff, chunk("NISI", lowerUuid)}), "y", "abc", 1,
         0},
        {"chunk length below 4 ends the reading",
         cat({riff, Bytes{'P', 'C', 'H', 'K', 3, 0, 0, 0, 1, 0, 0, 0},
              chunk("NISI", cat({{0x81}, str("name"), str("z")}))}),
         "", "", 0, 0},
        {"unknown chunks are skipped",
         cat({riff, chunk("JUNK", {1, 2, 3}), chunk("NISI", cat({{0x81}, str("name"), str("z")}))}), "z", "", 0, 0},
        {"odd last chunk without its pad byte", cat({riff, Bytes{'P', 'C', 'H', 'K', 5, 0, 0, 0, 1, 0, 0, 0, 7}}), "",
         "", 0, 1},
    };
    for (const Case& c : cases)
    {
        KwNksInfo out;
        // Each expected name is either "" or read from the bytes, so a successful read starts from
        // a fresh record.
        out.name = "before";
        std::string message;
        ASSERT_TRUE(readNksBytes(out, c.bytes.data(), c.bytes.size(), 5, &message)) << c.what << ": " << message;
        EXPECT_EQ(out.name, c.name) << c.what;
        EXPECT_EQ(out.uuid, c.uuid) << c.what;
        EXPECT_EQ(out.modes.size(), c.modes) << c.what;
        EXPECT_EQ(out.state.size(), c.state) << c.what;
        // pluginId comes from the 5 passed in.
        EXPECT_EQ(out.pluginId, 5u) << c.what;
    }
}

TEST(NksFile, MalformedFilesAreRefusedAndLeaveTheRecordAsItWas)
{
    const Bytes riff = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'N', 'I', 'K', 'S'};
    // A PCHK length near 4 GB against 16 data bytes.
    Bytes longChunk = cat({riff, Bytes{'P', 'C', 'H', 'K'}, u32le(0xFFFFFFF0u), u32le(1), Bytes(16, 0)});
    // An array32 header claiming four billion elements in a five-byte payload.
    const Bytes hugeArray = cat({riff, chunk("NISI", {0x81, 0xa1, 'x', 0xdd, 0xff, 0xff, 0xff, 0xff})});
    // A map32 header claiming 0x7fffffff pairs with nothing after it.
    const Bytes hugeMap = cat({riff, chunk("NISI", {0xdf, 0x7f, 0xff, 0xff, 0xff})});
    // One key "x" whose value is 40 nested one-element arrays around the integer 1.
    Bytes deep = {0x81, 0xa1, 'x'};
    for (int i = 0; i < 40; ++i)
        deep.push_back(0x91);
    deep.push_back(0x01);
    // Case 0 is only a RIFF id; 0xc1 is a byte msgpack never uses; the map of two stops after its
    // first key.
    const Bytes cases[] = {
        {'R', 'I', 'F', 'F'},
        longChunk,
        cat({riff, chunk("NICA", Bytes(8, 0))}) /* cut below */,
        hugeArray,
        hugeMap,
        cat({riff, chunk("NISI", {0xc1})}),
        cat({riff, chunk("NISI", {0x82, 0xa4, 'n', 'a', 'm', 'e'})}),
        cat({riff, chunk("NISI", deep)}),
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        Bytes bytes = cases[i];
        // Case 2 loses three bytes, so the NICA chunk ends short of its length.
        if (i == 2)
            bytes.resize(bytes.size() - 3);
        KwNksInfo out = smallInfo();
        std::string message;
        EXPECT_FALSE(readNksBytes(out, bytes.data(), bytes.size(), 1, &message)) << i;
        EXPECT_FALSE(message.empty()) << i;
        // A refused read leaves the record's name and state as smallInfo made them.
        EXPECT_EQ(out.name, "Warm Pad") << i;
        EXPECT_EQ(out.state.size(), 3u) << i;
    }

    KwNksInfo out = smallInfo();
    std::string message;
    EXPECT_FALSE(readNksFile(out, testFile("missing.nksf").string(), 1, &message));
    // A missing file is reported with this text.
    EXPECT_NE(message.find("cannot be opened"), std::string::npos);
    EXPECT_EQ(out.name, "Warm Pad");
    // Writing into a folder that does not exist answers 0.
    EXPECT_EQ(writeNksFile(out, (testFile("no-such-folder") / "x.nksf").string()), 0);
}
} // namespace

} // namespace KW_TEST_FILE_ID
