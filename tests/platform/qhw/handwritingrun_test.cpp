// A bar of handwriting read end to end as the handwriting mode reads it: the
// shipped prototypes loaded by the library, each stroke drawn by the
// program's own rasteriser in the ink store's bit order, the part's staff
// handed over as 48-byte entries, and the chords and rests read back through
// the library's calls (key signatures and tuplets too), against the
// writer's truth.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "inkbars.h"
#include "libraryrun.h"
#include "platform/qhw/qhw.h"
#include "platform/qhw/qhwrecords.h"

namespace handwritingrun_test {

using libraryrun::LibraryRead;
using libraryrun::ReadThroughLibrary;

// Held-out writers' bars of one kind: how many must come back exactly as
// written (durations, dots, staff positions, rests, in order), each element's
// label on the ink.
TEST(HandwritingRun, HeldOutBarsReadThroughTheLibraryWithTheProgramsRasteriser) {
    ClearQHWCannedResults();
    SetQHWRecogniserForTesting(nullptr);
    SetQHWPrototypeFile(MERROWDALE_QHW_PROTOTYPES);
    ASSERT_TRUE(QHWSucceeded(QHW_Initialise(nullptr)));
    struct Row {
        const char* fixture;
        int exactBars;
        int tuplets;  // tuplet records handed out, every one a 3 (one a tuplet stroke)
    } rows[] = {
        {"quarters.ink",       6,  0 }, // quarters at staff positions 20 to 44, ledger lines included
        {"beamed-eighths.ink", 3,  0 }, // two beamed groups of four eighths
        {"dotted-half.ink",    4,  0 }, // a dotted half note and a quarter
        {"rests.ink",          6,  0 }, // quarter, eighth, half and whole rests
        {"wholes.ink",         6,  0 }, // one whole note a bar, chords without stems
        {"accidentals.ink",    16, 0 }, // naturals, sharps, flats and both doubles before quarters and halves
        {"keys.ink",           7,  0 }, // a key signature of sharps or flats, then quarters
        {"clefs.ink",          14, 0 }, // clefs at the bar's start and between notes, then quarters and halves
        {"times.ink",          14, 0 }, // time signatures of one or two digits over one, then quarters and halves
        {"tuplets.ink",        6,  10}, // triplets of beamed eighths under a small 3, over or under the beam
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        std::vector<inkbars::Bar> bars =
            inkbars::ReadInkFile(std::string(MERROWDALE_HANDWRITING_FIXTURES) + "/" + row.fixture);
        ASSERT_FALSE(bars.empty());
        int exact = 0, tuplets = 0;
        for (const inkbars::Bar& bar : bars) {
            LibraryRead read = ReadThroughLibrary(bar);
            ASSERT_TRUE(read.ok);
            for (const std::vector<uint8_t>& t : read.tuplets) tuplets += t[kQHWTupletNumber] == 3 ? 1 : 0;
            EXPECT_GT(read.labelled, 0);
            EXPECT_EQ(read.labelledOffInk, 0);
            const std::string got = inkbars::Describe(read.events), want = inkbars::Describe(bar.truth);
            if (got == want)
                exact++;
            else
                std::printf("  %s: read%s\n  written%s\n", row.fixture, got.c_str(), want.c_str());
        }
        EXPECT_GE(exact, row.exactBars);
        EXPECT_EQ(tuplets, row.tuplets);
    }
    QHW_Deinitialise();
}

}  // namespace handwritingrun_test
