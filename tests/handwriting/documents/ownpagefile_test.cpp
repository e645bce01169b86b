// The own page file's reader: a good file gives a fresh page of its name with
// its three sections; anything damaged, cut short or ill-named is refused, and
// nothing of the outside record but its name, resolution and spare values is
// taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "handwriting/documents/ownpagefile.h"
#include "ownpagefilebytes.h"

namespace ownpagefile_test {

using namespace ownpagefilebytes;

// The layout's defaults are chosen to be wrong for a new page: folder 7, flags 0x8002, state 3 and
// a score path all go into the record bytes, so a reader that copied any of them would miss the
// values expected below. The name and the resolution are the two fields that must come through.
TEST(OwnPageFile, AGoodFileGivesAFreshPageAndItsSections) {
    OwnPageFileLayout layout;
    // Emptying the middle section gives a length prefix of 0 with no bytes behind it, which must
    // still yield a section with its own offset rather than a fault.
    layout.sections[1] = {};
    const std::vector<uint8_t> bytes = OwnPageFileBytes(layout);
    OwnPageFile page;
    // The checks below read what a successful call filled in, so a refused file ends the test
    // here.
    ASSERT_EQ(OwnPageFileFault::kNone, ReadOwnPageFile(bytes.data(), bytes.size(), &page));
    EXPECT_EQ(std::wstring(L"Sonata"), page.record.name);
    EXPECT_EQ(300, page.record.resolution);
    // Whatever the file says, the page is a fresh one of no score.
    EXPECT_EQ(-1, page.record.folderNumber);
    EXPECT_EQ(0, page.record.flags);
    EXPECT_EQ(kPageStateNew, page.record.state);
    EXPECT_EQ(0, page.record.pageId);
    // A zero first character means an empty path, although the bytes hold a full one.
    EXPECT_EQ(0, page.record.scorePath[0]);
    EXPECT_EQ(0, page.record.removedMark);
    // The format byte, the 1080-byte record and the first length prefix put the first section's
    // data at 1085. Its 3 bytes and the next prefix lead to 1092 for the empty section, and one
    // more prefix leads to 1096 for the last. Offsets count from the start of the file and point
    // past the prefix, at the data itself.
    const size_t first = 1 + 1080 + 4;
    const OwnPageSection expected[] = {
        {first,             3},
        {first + 3 + 4,     0},
        {first + 3 + 4 + 4, 1}
    };
    for (int s = 0; s < kOwnPageSections; s++) {
        SCOPED_TRACE(s);
        EXPECT_EQ(expected[s].offset, page.sections[s].offset);
        EXPECT_EQ(expected[s].length, page.sections[s].length);
    }
    // Ties the offset back to the buffer: byte 1096 is the single 6 of the last section.
    EXPECT_EQ(6, bytes[page.sections[2].offset]);
}

// Each row starts from a good default layout and spoils one thing, so the fault it names can be
// put down to that change. The last row is the accepted side of the name limit: a name of exactly
// kLongestRenamedScoreName characters passes, and one more is refused.
TEST(OwnPageFile, DamagedOrIllNamedFilesAreRefused) {
    // Two of the rows' lambdas capture this by reference, so it has to be declared before the
    // table and outlive it.
    const std::u16string longest(kLongestRenamedScoreName, u'a');
    using Bytes = std::vector<uint8_t>;
    // The cuts fall on the edges of the layout: 1080 bytes is one short of the format byte and
    // record, and 1083 leaves two of the four length bytes. Setting byte 1084, the top byte of the
    // first length, turns 3 into 0x7F000003. With all four bytes 0xff, an end worked out in 32
    // bits would wrap from 1085 to 1084 and seem to fit, so this row demands a check that cannot
    // overflow.
    const struct {
        const char* name;
        // Runs on the layout before it is turned into bytes, for faults that a well-formed file
        // can carry. A name of 256 units fills its whole field and leaves no zero to end it; a
        // resolution of -300 is stored as 0xFED4 and has to be read back as signed.
        std::function<void(OwnPageFileLayout&)> change;
        // Runs on the finished bytes, for faults of size and length that the writer itself would
        // not produce. A null function in either column means that step is skipped.
        std::function<void(Bytes&)> damage;
        OwnPageFileFault fault;
    } cases[] = {
        {"empty file",                  nullptr,                                                          [](Bytes& b) { b.clear(); },                                           OwnPageFileFault::kTooShort     },
        {"cut in the record",           nullptr,                                                          [](Bytes& b) { b.resize(1080); },                                      OwnPageFileFault::kTooShort     },
        {"cut before a length",         nullptr,                                                          [](Bytes& b) { b.resize(1 + 1080 + 2); },
         OwnPageFileFault::kSectionOverrun                                                                                                                                                                       },
        {"cut in the last section",     nullptr,                                                          [](Bytes& b) { b.pop_back(); },
         OwnPageFileFault::kSectionOverrun                                                                                                                                                                       },
 // The first section claims some 2 GB, then 4 GB.
        {"a length past the end",       nullptr,                                                          [](Bytes& b) { b[1 + 1080 + 3] = 0x7f; },
         OwnPageFileFault::kSectionOverrun                                                                                                                                                                       },
        {"a length of 4 GB",            nullptr,                                                          [](Bytes& b) { std::fill(b.begin() + 1081, b.begin() + 1085, 0xff); },
         OwnPageFileFault::kSectionOverrun                                                                                                                                                                       },
        {"trailing bytes",              nullptr,                                                          [](Bytes& b) { b.push_back(0); },                                      OwnPageFileFault::kTrailingBytes},
        {"empty name",                  [](OwnPageFileLayout& s) { s.name.clear(); },                     nullptr,                                                               OwnPageFileFault::kBadName      },
        {"a path in the name",          [](OwnPageFileLayout& s) { s.name = u"..\\..\\Windows\\x"; },     nullptr,
         OwnPageFileFault::kBadName                                                                                                                                                                              },
        {"a colon",                     [](OwnPageFileLayout& s) { s.name = u"C:x"; },                    nullptr,                                                               OwnPageFileFault::kBadName      },
        {"a leading dot",               [](OwnPageFileLayout& s) { s.name = u".hidden"; },                nullptr,
         OwnPageFileFault::kBadName                                                                                                                                                                              },
        {"longer than a rename allows", [&](OwnPageFileLayout& s) { s.name = longest + u"b"; },           nullptr,
         OwnPageFileFault::kBadName                                                                                                                                                                              },
        {"no terminator",               [](OwnPageFileLayout& s) { s.name = std::u16string(256, u'a'); }, nullptr,
         OwnPageFileFault::kBadName                                                                                                                                                                              },
        {"resolution 0",                [](OwnPageFileLayout& s) { s.resolution = 0; },                   nullptr,
         OwnPageFileFault::kBadResolution                                                                                                                                                                        },
        {"negative resolution",         [](OwnPageFileLayout& s) { s.resolution = -300; },                nullptr,
         OwnPageFileFault::kBadResolution                                                                                                                                                                        },
        {"the longest name",            [&](OwnPageFileLayout& s) { s.name = longest; },                  nullptr,
         OwnPageFileFault::kNone                                                                                                                                                                                 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnPageFileLayout layout;
        if (c.change) c.change(layout);
        // Built afresh for each row, so damage from one row cannot reach the next.
        Bytes bytes = OwnPageFileBytes(layout);
        if (c.damage) c.damage(bytes);
        OwnPageFile page;
        // A marker that differs from each resolution in the table, so a reader that stores the
        // value before it has finished checking the file gives itself away.
        page.record.resolution = 123;
        EXPECT_EQ(c.fault, ReadOwnPageFile(bytes.data(), bytes.size(), &page));
        // The accepted row is left out because a good file replaces the marker with 300.
        if (c.fault != OwnPageFileFault::kNone) {
            EXPECT_EQ(123, page.record.resolution) << "left as it was";
        }
    }
}

}  // namespace ownpagefile_test
