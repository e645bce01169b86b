// The adaptation profile's files as a start reads them: which stored profile
// stays, when the note about adaptation is due, what a file cut short does;
// and the strokes of a bar that can teach the library.
#include "handwriting/ink/profilefiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace profilefiles_test {

TEST(ProfileFiles, CompanionReadsItsFieldsAndRefusesAShortRecord) {
    const std::vector<uint8_t> bytes = ProfileCompanionBytes(3, -7);
    // Ten bytes in all: the leading pair reads 1, 0 even though version 3 was passed in, so it is
    // not that version, and eight bytes remain for the two values.
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0);
    ProfileCompanion read;
    ASSERT_TRUE(ReadProfileCompanion(bytes.data(), bytes.size(), &read));
    EXPECT_EQ(read.version, 3);
    EXPECT_EQ(read.count, -7);

    // One byte short is enough to be refused. The output must then keep its defaults, version 1
    // and count -1, because a half-filled record could pass for a real one.
    ProfileCompanion untouched;
    EXPECT_FALSE(ReadProfileCompanion(bytes.data(), 9, &untouched));
    EXPECT_EQ(untouched.version, 1);
    EXPECT_EQ(untouched.count, -1);
}

TEST(ProfileFiles, WhatAStartKeeps) {
    using S = ProfileFileState;
    // Each row lists the inputs first, then what DecideProfileLoad must answer. The 0, 0 in rows
    // whose companion was not read are placeholders and never reach the facts.
    const struct {
        const char* name;
        int32_t library;
        S companionState;
        int32_t fileVersion, count;
        S block;
        bool noteShown, reset;
        bool expectReset, expectNote, companionMessage, blockMessage;
        int32_t expectCount;
    } cases[] = {
        {"same version, count 300: the note", 1, S::kRead,       1, 300, S::kRead,       false, false, false, true,  false,
         false,                                                                                                                    300},
        {"same version, note already shown",  1, S::kRead,       1, 300, S::kRead,       true,  false, false, false, false,
         false,                                                                                                                    300},
        {"a newer library's profile",         1, S::kRead,       2, 50,  S::kRead,       false, false, true,  false, false, false,
         0                                                                                                                            },
        {"an older library's, never adapted", 2, S::kRead,       1, 0,   S::kRead,       false, false, true,  false, false,
         false,                                                                                                                    0  },
        {"an older library's, count 5",       2, S::kRead,       1, 5,   S::kRead,       false, false, false, false, false, false,
         5                                                                                                                            },
        {"no companion, library version 2",   2, S::kMissing,    0, 0,   S::kRead,       false, false, true,  false, false,
         false,                                                                                                                    0  },
        {"no companion, version 1: count -1", 1, S::kMissing,    0, 0,   S::kRead,       false, false, false, true,
         false,                                                                                                             false, -1 },
        {"a companion cut short",             1, S::kShort,      0, 0,   S::kRead,       true,  false, false, false, true,  false, -1 },
        {"a companion that cannot be opened", 2, S::kCannotOpen, 0, 0,   S::kRead,       false, false, true,  false,
         true,                                                                                                              false, 0  },
        {"a profile cut short starts again",  1, S::kRead,       1, 40,  S::kShort,      false, false, true,  false, false,
         false,                                                                                                                    0  },
        {"no profile file",                   1, S::kRead,       1, 40,  S::kMissing,    false, false, true,  false, false, false, 0  },
        {"a profile that cannot be opened",   1, S::kRead,       1, 40,  S::kCannotOpen, false, false, true,  false,
         false,                                                                                                             true,  0  },
        {"old preferences ask for a reset",   1, S::kRead,       1, 300, S::kRead,       false, true,  true,  false, false,
         false,                                                                                                                    0  },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileLoadFacts facts;
        facts.libraryVersion = c.library;
        facts.companionState = c.companionState;
        // Only a companion that was read supplies version and count. In the other states
        // companionState has to carry the news, and a kept profile then reports -1, as for a
        // missing companion at library version 1. At library version 2 the same gap leads to a
        // reset with count 0.
        if (c.companionState == S::kRead) facts.companion = {c.fileVersion, c.count};
        facts.blockState = c.block;
        facts.noteShown = c.noteShown;
        facts.resetAsked = c.reset;
        const ProfileLoadOutcome out = DecideProfileLoad(facts);
        // The library versions in these rows are 1 or 2, so the decision is always between keeping
        // and resetting. Version 0, the third way out, has its own test.
        EXPECT_FALSE(out.leaveFiles);
        EXPECT_EQ(out.reset, c.expectReset);
        // In this table a profile is either used or reset. An older library's profile shows the
        // line between them: with library 2 and file version 1, count 5 keeps it and count 0
        // resets it. A file version above the library's resets it even with count 50.
        EXPECT_EQ(out.useBlock, !c.expectReset);
        EXPECT_EQ(out.count, c.expectCount);
        // The note needs a kept profile, a due count and noteShown still false. Count 300 gives it
        // once; the companion cut short also ends at -1, which would be due, but that row has the
        // note already shown.
        EXPECT_EQ(out.showNote, c.expectNote);
        // The two messages follow different rules. A short companion is reported like one that
        // cannot be opened, and a missing one is silent; for the profile itself only kCannotOpen
        // is reported, while a short or missing one resets quietly.
        EXPECT_EQ(out.companionCannotOpen, c.companionMessage);
        EXPECT_EQ(out.blockCannotOpen, c.blockMessage);
    }
}

// These facts equal the table's first row except for library version 0, so that version alone must
// stop the profile from being used and the note from being shown.
TEST(ProfileFiles, ALibraryThatCannotStartLeavesTheFilesAlone) {
    ProfileLoadFacts facts;
    facts.libraryVersion = 0;
    facts.companionState = ProfileFileState::kRead;
    facts.companion = {1, 300};
    facts.blockState = ProfileFileState::kRead;
    ProfileLoadOutcome out = DecideProfileLoad(facts);
    EXPECT_TRUE(out.leaveFiles);
    EXPECT_FALSE(out.reset) << "the user's profile is not deleted";
    EXPECT_FALSE(out.useBlock);
    EXPECT_FALSE(out.showNote);

    // An explicit reset outranks leaving the files alone: with nothing else changed, leaveFiles
    // turns false and reset turns true.
    facts.resetAsked = true;
    out = DecideProfileLoad(facts);
    EXPECT_TRUE(out.reset) << "old preferences still reset it";
    EXPECT_FALSE(out.leaveFiles);
}

TEST(ProfileFiles, NoteIsDueFrom256BarsAndForAnUnknownCount) {
    EXPECT_FALSE(AdaptationNoteDue(255));
    EXPECT_TRUE(AdaptationNoteDue(256));
    // Worked through: 256 gives 25600 and is due, 255 gives 25500 and is not. -1 gives -100, which
    // as an unsigned 32-bit number is 4294967196, far above the limit, so an unknown count is due.
    EXPECT_TRUE(AdaptationNoteDue(-1)) << "count x 100 read unsigned";
    EXPECT_FALSE(AdaptationNoteDue(0));
}

// A bar of strokes, newest last, each with one item of the given type.
struct BarOfStrokes {
    // Strokes point into items and at each other, and bar points into strokes. Both vectors
    // therefore get their full size in the constructor and must not grow afterwards, and a copy of
    // this struct would still point into the one it was copied from.
    std::vector<InkStroke> strokes;
    std::vector<StrokeItem> items;
    InkBar bar{};
    // One buffer serves all items, so that none has a null payload.
    int payload[8] = {};

    // Each pair is an item type and the flags of the stroke that holds it. The list must not be
    // empty, since front() and back() are taken below.
    explicit BarOfStrokes(const std::vector<std::pair<int32_t, uint16_t>>& typeAndFlags)
        : strokes(typeAndFlags.size()), items(typeAndFlags.size()) {
        for (size_t i = 0; i < strokes.size(); i++) {
            items[i] = StrokeItem{};
            items[i].type = typeAndFlags[i].first;
            items[i].payload = payload;
            strokes[i] = InkStroke{};
            strokes[i].flags = typeAndFlags[i].second;
            strokes[i].items[0] = &items[i];
            strokes[i].itemCount = 1;
            strokes[i].previous = i ? &strokes[i - 1] : nullptr;
            strokes[i].next = i + 1 < strokes.size() ? &strokes[i + 1] : nullptr;
        }
        bar.firstStroke = &strokes.front();
        // Committing the newest stroke makes the whole list count as finished ink.
        bar.lastStroke = bar.committedStroke = &strokes.back();
    }
};

TEST(ProfileFiles, StrokesThatCanTeachTheLibrary) {
    // Read with the table: a plain recognised stroke adds to the total only, while a confirmed
    // one, or one not yet recognised, is also counted. Types 3, 10 and 55 can teach and type 1
    // cannot, so the first row gives 1 of 3.
    const uint16_t plain = kStrokeRecognised, confirmed = kStrokeRecognised | kStrokeGroupConfirmed;
    const struct {
        const char* name;
        std::vector<std::pair<int32_t, uint16_t>> strokes;
        bool blocked;
        int32_t counted, total;
    } cases[] = {
        {"stems and rests, one confirmed",             {{3, plain}, {10, confirmed}, {55, plain}}, false, 1, 3},
        {"heads and red ink do not count",             {{1, 0}, {3, kStrokeRedInk}, {3, 0}},       false, 1, 1},
        {"a new single-symbol stroke blocks",          {{3, 0}, {1, kStrokeSingleSymbol}},         true,  0, 0},
        {"a recognised single-symbol stroke does not",
         {{3, 0}, {1, plain | kStrokeSingleSymbol}},
         false,                                                                                           1,
         1                                                                                                    },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BarOfStrokes bar(c.strokes);
        // Starting from -5 shows that a 0 was really written. When the bar is blocked, counted
        // must be 0 although its first stroke alone would have counted, and total is left
        // unchecked.
        int32_t counted = -5, total = -5;
        EXPECT_EQ(CountAdaptationStrokesIn(bar.bar, &counted, &total), c.blocked);
        EXPECT_EQ(counted, c.counted);
        if (!c.blocked) {
            EXPECT_EQ(total, c.total);
        }
    }
}

}  // namespace profilefiles_test
