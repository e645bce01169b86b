// Handwritten parts in score files: a full score saved and loaded through the
// container comes back byte for byte, files of every older version with bars
// load into their parts, and a damaged block fails the load with no track left.
#include "handwriting/documents/inkfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "building/trackfile.h"
#include "inkfixtures.h"
#include "handwriting/ink/inkstore.h"
#include "resources/resourceids.h"

namespace inkfile_test {

using namespace inkfixtures;

class InkFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        SetTrackBarListRelease(ReleaseInkPartBars);
        TrackProjectHooks hooks{};
        hooks.writePartBars = WritePartBars;
        hooks.readPartBars = ReadContainerPartBars;
        SetTrackProjectHooks(hooks);
        BLWClearAllTracks();
        NextInkBarId = NextInkStrokeId = 1;
    }
    void TearDown() override {
        BLWClearAllTracks();
        SetTrackProjectHooks({});
    }
    // Part 0 of two staves holds the full score, part 1 one bar.
    static void BuildParts() {
        ASSERT_EQ(0, BLWAddTrack(0, 2));
        ASSERT_EQ(1, BLWAddTrack(1, 1));
        InkBarChain full = FullScore();
        NoteTracks[0].firstBar = full.first;
        NoteTracks[0].lastBar = full.last;
        InkBarChain one;
        NewStroke(NewBar(one, 40, 1, 450), {
                                               {3, 60},
                                               {4, 90}
        });
        NoteTracks[1].firstBar = NoteTracks[1].lastBar = one.first;
    }
    static int Bars(int part) {
        int n = 0;
        for (InkBar* b = NoteTracks[part].firstBar; b; b = b->next) n++;
        return n;
    }
};

TEST_F(InkFile, SavedPartsLoadAndRewriteByteForByte) {
    BuildParts();
    const std::vector<uint8_t> saved = BuildTrackProjectBytes(kTrackFileVersion, false);
    BLWClearAllTracks();
    ASSERT_EQ(UINT(0), ReadTrackProjectBytes(saved, false));
    ASSERT_EQ(2, TrackCount);
    EXPECT_EQ(3, Bars(0));
    EXPECT_EQ(1, Bars(1));
    EXPECT_EQ(NoteTracks[0].lastBar->previous->previous, NoteTracks[0].firstBar);
    EXPECT_EQ(41, NextInkBarId);
    EXPECT_EQ(saved, BuildTrackProjectBytes(kTrackFileVersion, false));
}

// Files of the versions whose bar layouts differ: old files get a leading
// header bar and their points moved down a staff.
TEST_F(InkFile, OlderVersionsLoadIntoTheirParts) {
    const struct {
        int version;
        int leading;
        int32_t shift;
    } cases[] = {
        {41, 1, 75},
        {43, 1, 75},
        {44, 1, 75},
        {45, 1, 75},
        {46, 1, 75},
        {54, 1, 75},
        {64, 1, 0 },
        {65, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        BLWClearAllTracks();
        BuildParts();
        const std::vector<uint8_t> bytes = BuildTrackProjectBytes(c.version, false);
        BLWClearAllTracks();
        ASSERT_EQ(UINT(0), ReadTrackProjectBytes(bytes, false));
        EXPECT_EQ(3 + c.leading, Bars(0));
        ASSERT_EQ(1 + c.leading, Bars(1));
        EXPECT_EQ(60 + c.shift, NoteTracks[1].lastBar->firstStroke->points[0].y);
        EXPECT_EQ(2, NoteTracks[0].voiceCount);
    }
}

TEST_F(InkFile, ADamagedBlockFailsTheLoad) {
    BuildParts();
    std::vector<uint8_t> bytes = BuildTrackProjectBytes(kTrackFileVersion, false);
    // Part 1's only stroke claims a million points.
    const std::vector<uint8_t> points = {2, 0, 0, 0, 3, 0, 0, 0, 60, 0, 0, 0};
    auto at = std::search(bytes.begin(), bytes.end(), points.begin(), points.end());
    ASSERT_NE(at, bytes.end());
    at[2] = 0x0F;
    EXPECT_EQ(UINT(IDS_FILE_OPEN_PROBLEM), ReadTrackProjectBytes(bytes, false));
    EXPECT_EQ(0, TrackCount);
}

TEST_F(InkFile, PartsOutsideTheContainer) {
    BuildParts();
    ByteWriter out;
    WritePartBars(out, 1, kCurrentPartBarsVersion);
    ByteReader none{out.bytes.data(), out.bytes.data() + out.bytes.size()};
    EXPECT_EQ(nullptr, ReadPartBars(none, kCurrentPartBarsVersion, 7, nullptr)) << "no such part";

    // Read as a free list after a given bar.
    InkBarChain list;
    InkBar* head = NewBar(list, 90, 1, 450);
    ByteReader in{out.bytes.data(), out.bytes.data() + out.bytes.size()};
    EXPECT_EQ(head, ReadPartBars(in, kCurrentPartBarsVersion, -1, head));
    ASSERT_NE(nullptr, head->next);
    EXPECT_EQ(head, head->next->previous);
    EXPECT_EQ(60, head->next->firstStroke->points[0].y) << "no shift and no leading bar without a part";
    FreeBarList(head);
}

}  // namespace inkfile_test
