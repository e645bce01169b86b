// The NIFF reader on files built byte by byte: a sound file reads without a
// problem, and each kind of damage the export could do is reported.
#include "export/niffreader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace niffreader_test {

using Bytes = std::vector<uint8_t>;

// Writes the most significant byte first, as the reader's U32 expects: 258 becomes 00 00 01 02.
void Put32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}
// Copies exactly four characters, so id must have at least that many; hence the space in "tie ".
void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// A chunk or list: id, size, data and the pad byte of an odd size.
Bytes Chunk(const char* id, const Bytes& data, int pad = 0) {
    Bytes b;
    PutId(b, id);
    // The size is taken before the pad is added, so it leaves the pad out: data of 3 bytes gives
    // size 3 and 12 bytes in all.
    Put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(uint8_t(pad));
    return b;
}
// The four type characters count towards the list's size. Items arrive with their pads already in
// place.
Bytes List(const char* type, const std::vector<Bytes>& items) {
    Bytes data;
    PutId(data, type);
    for (const Bytes& i : items) data.insert(data.end(), i.begin(), i.end());
    return Chunk("LIST", data);
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The default entries are in alphabetical order and match the format's sizes. The tests change
// copies by position: entry 0 is "beam" and the last is "tie ", so a new entry must keep those
// places.
struct Clt {
    std::vector<std::pair<const char*, int32_t>> entries = {
        {"beam", 2 },
        {"nnfo", 14},
        {"part", 14},
        {"stbl", -1},
        {"sthd", 0 },
        {"tie ", 0 },
    };
    Bytes Build() const {
        Bytes data;
        for (const auto& [id, size] : entries) {
            PutId(data, id);
            // The cast turns -1 into ff ff ff ff, which the reader's S32 turns back into -1.
            Put32(data, uint32_t(size));
        }
        return Chunk("clt ", data);
    }
};

// One part named "Oboe" (offset 0, abbreviation "Ob" at 5) and one staff with
// the given chunks.
Bytes File(const Clt& clt, const Bytes& staffChunks, uint32_t nameOffset = 0,
           uint32_t abbreviationOffset = 5) {
    Bytes nnfo = {'6', 'b', 0, 0, 0, 0, 0, 0, 2, 1, 0, 100, 0xff, 0xff};
    // Two bytes, two offsets of four and four closing bytes make the 14 that the table declares,
    // with the offsets at 2 and 6, where the reader looks for them.
    Bytes part = {0, 0};
    Put32(part, nameOffset);
    Put32(part, abbreviationOffset);
    part.insert(part.end(), {1, 0xff, 0xff, 0});
    Bytes strings = {'O', 'b', 'o', 'e', 0, 'O', 'b', 0};
    Bytes setup = List("setp", {clt.Build(), Chunk("nnfo", nnfo), List("prts", {Chunk("part", part)}),
                                Chunk("stbl", strings)});
    Bytes staff = Cat({Chunk("sthd", {}), staffChunks});
    // Writes the type by hand, which gives the same layout as List. The caller's chunks follow the
    // staff header unchanged, damage included.
    Bytes staffList = Chunk("LIST", Cat({
                                        Bytes{'s', 't', 'a', 'f'},
                                        staff
    }));
    Bytes data = List("data", {List("page", {List("syst", {staffList})})});
    Bytes formData = Cat({
        Bytes{'N', 'I', 'F', 'F'},
        setup, data
    });
    return Chunk("RIFX", formData);
}

// A spanner node: its fixed fields, tag 18 (ID) and, when count > 0, tag 28.
Bytes Node(const char* id, Bytes fixed, int number, int count) {
    // Tag values are two bytes with a zero high byte, so number and count must stay below 128 to
    // come through the reader's signed bytes as a small test would expect; the cases here use 0 to
    // 2.
    fixed.insert(fixed.end(), {18, 2, 0, uint8_t(number)});
    if (count) fixed.insert(fixed.end(), {28, 2, 0, uint8_t(count)});
    return Chunk(id, fixed);
}

std::string Problems(const niffread::NiffReading& r) {
    std::string s;
    for (const std::string& p : r.problems) s += p + "\n";
    return s;
}

TEST(NiffReader, ReportsWhatDisagreesWithTheFormat) {
    // A complete tie: the first node announces two nodes and the second carries only the ID. It
    // lets the other cases differ from a sound file in one thing.
    const Bytes tie = Cat({Node("tie ", {}, 0, 2), Node("tie ", {}, 0, 0)});
    struct Case {
        const char* name;
        Bytes file;
        const char* problem;  // a part of the first problem; null for a sound file
    };
    Clt unsorted;
    // "nnfo" now comes before "beam", and the order check reports "beam" as the smaller id.
    std::swap(unsorted.entries[0], unsorted.entries[1]);
    Clt wrongSize;
    wrongSize.entries[0].second = 3;
    Clt noTie;
    noTie.entries.pop_back();
    // The beam has 1 byte where the table promises 2. Its pad is right, so the first reading finds
    // nothing and the length check speaks first.
    Bytes oddChunk = File(Clt(), Cat({tie, Chunk("beam", {1})}));
    // One data byte and a pad of 9. The lone byte is also a stray one after the fixed fields, but
    // the pad is reported earlier, in the first reading.
    Bytes badPad = File(Clt(), Chunk("sthd", {7}, 9));
    Bytes shortForm = File(Clt(), tie);
    // Removes a byte but leaves the size fields alone, so the form claims one byte more than the
    // file has.
    shortForm.pop_back();
    // Tag 22 claims 9 bytes and a pad, 12 with its header, in a chunk of 3.
    Bytes tagPastChunk = File(Clt(), Chunk("sthd", {22, 9, 1}, 0));
    // clang-format off
    const std::vector<Case> cases = {
        {"a sound file",                   File(Clt(), tie),                                      nullptr},
        {"a form shorter than its size",   shortForm,                                             "runs past the file"},
        {"a nonzero pad byte",             badPad,                                                "pad byte is not zero"},
        {"a tag past its chunk",           tagPastChunk,                                          "runs past its chunk"},
        {"a chunk shorter than its fixed fields", oddChunk,                                       "shorter than its fixed 2"},
        {"a table out of order",           File(unsorted, tie),                                   "alphabetical order"},
        {"a table against the format",     File(wrongSize, tie),                                  "gives beam 3, the format 2"},
        {"a chunk the table lacks",        File(noTie, tie),                                      "'tie ' has no entry"},
        {"a string offset inside a string", File(Clt(), tie, 0, 3),                               "inside a string"},
        {"a string offset past the table", File(Clt(), tie, 8, 5),                                "outside the string table"},
        {"a spanner short of its count",   File(Clt(), Node("tie ", {}, 0, 2)),                   "1 of 2 nodes"},
        {"a spanner beyond its count",     File(Clt(), Cat({tie, Node("tie ", {}, 0, 0)})),       "more than 2 nodes"},
        {"a node before its first",        File(Clt(), Node("tie ", {}, 0, 0)),                   "a node before its first"},
        {"an ID used again",               File(Clt(), Cat({tie, tie})),                          "used again"},
        {"a node without an ID",           File(Clt(), Chunk("tie ", {})),                        "without an ID"},
        {"beam parts out of step",         File(Clt(), Cat({Node("beam", {0, 1}, 0, 2), Node("beam", {0, 0}, 0, 0)})),
                                                                                                  "has parts (0, 0)"},
        {"not a RIFX form",                Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'N', 'I', 'F', 'F'}, "not a RIFX form"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Adds the case's name to a failure, since all cases share the same assertions.
        SCOPED_TRACE(c.name);
        niffread::NiffReading r = niffread::ReadNiff(c.file.data(), c.file.size());
        if (!c.problem) {
            EXPECT_TRUE(r.Sound()) << Problems(r) << r.Tree();
            continue;
        }
        // ASSERT leaves the test here, so problems[0] below is not read from an empty vector. Only
        // the first problem is compared, because one fault can cause others after it.
        ASSERT_FALSE(r.problems.empty()) << r.Tree();
        EXPECT_NE(std::string::npos, r.problems[0].find(c.problem)) << Problems(r);
    }
}

TEST(NiffReader, TreeShowsListsChunksAndTagsAndNeverAnUnreadableId) {
    // The length table has no "x {}", which is a problem for the reader, yet the chunk still gets
    // its line in the tree.
    Bytes file = File(Clt(), Cat({Node("tie ", {}, 0, 2), Node("tie ", {}, 0, 0), Chunk("x {}", {})}));
    niffread::NiffReading r = niffread::ReadNiff(file.data(), file.size());
    // staf is at depth 4 and so indented by 8 spaces, its chunks by 10. Tag lines share their
    // chunk's depth and bring two more spaces of their own.
    const std::string tree = r.Tree();
    EXPECT_NE(std::string::npos,
              tree.find("        LIST staf {\n          sthd\n          tie \n            +18 0000\n"
                        "            +28 0002\n"))
        << tree;
    EXPECT_NE(std::string::npos, tree.find("x ??")) << "braces in an id would read as a list";
    // The explicit length of 8 keeps the zero bytes; without it the literal would end after
    // "Oboe".
    EXPECT_EQ(std::string("Oboe\0Ob\0", 8), r.strings);
}

}  // namespace niffreader_test
