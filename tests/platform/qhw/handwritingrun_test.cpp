// A bar of handwriting read end to end as the handwriting mode reads it: the
// shipped prototypes loaded by the library, each stroke drawn by the
// program's own rasteriser in the ink store's bit order, the part's staff
// handed over as 48-byte entries, and the chords and rests read back through
// the library's calls (key signatures too), against the writer's truth.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "handwriting/geometry/partgeometry.h"
#include "inkbars.h"
#include "platform/qhw/qhw.h"
#include "platform/qhw/qhwrecords.h"

namespace handwritingrun_test {

struct LibraryRead {
    bool ok = false;
    std::vector<inkbars::TruthEvent> events;
    int32_t counts[kQHWCountSlots] = {};
    int labelled = 0, labelledOffInk = 0;  // label pixels, and those on no stroke's ink
};

// One library run over the bar, from QHW_SetupBitmap to QHW_ReleaseBitmap.
LibraryRead ReadThroughLibrary(const inkbars::Bar& bar) {
    LibraryRead read;
    const inkbars::EpisodeFrame frame = inkbars::FrameOf(bar);
    QHWSetupParams params{};
    params.penWidth = bar.penWidth;
    params.timeNumerator = 4;
    params.timeDenominator = 4;
    params.staves[0].clefCode = 1;
    EXPECT_TRUE(QHWSucceeded(
        QHW_SetupBitmap(nullptr, nullptr, 0, frame.width, frame.height, kQHWEpisodeResolution, params)));

    // Newest stroke first, each in a raster of its own.
    std::vector<std::unique_ptr<inkbars::StoreStroke>> strokes;
    std::vector<inkbars::StrokeRaster> rasters;
    for (size_t k = bar.strokes.size(); k-- > 0;) {
        strokes.push_back(inkbars::MakeStoreStroke(bar.strokes[k], bar.penWidth));
        rasters.push_back(inkbars::RasteriseAsStore(strokes.back()->stroke, frame));
        const inkbars::StrokeRaster& r = rasters.back();
        if (r.bits.empty()) continue;
        QHWEpisodeStroke s{};
        s.id = bar.strokes[k].id;
        s.reserved = -1;
        s.kind = kQHWStrokeKindOther;
        s.bits = r.bits.data();
        s.left = r.left;
        s.top = r.top;
        s.right = r.right;
        s.bottom = r.bottom;
        EXPECT_TRUE(QHWSucceeded(QHW_AddEpisode(&s))) << "stroke " << s.id;
    }

    // The part's staff at the episode's origin, spanning it from the left margin.
    PartStaffGeometry geometry{};
    InitPartStaffGeometry(&geometry, frame.originX, frame.originY, 1);
    geometry.staves[0].left = 50;
    geometry.staves[0].right = int16_t(frame.width - 1);
    static_assert(sizeof(PartStaffEntry) <= kQHWStaffEntryBytes);
    uint8_t staffTable[kQHWStaffEntryBytes] = {};
    std::memcpy(staffTable, &geometry.staves[0], sizeof(PartStaffEntry));
    const int16_t profiles[1] = {0};
    EXPECT_TRUE(QHWSucceeded(QHW_SetupStaves(staffTable, profiles, 1)));

    const uint16_t* labels = nullptr;
    read.ok = QHWSucceeded(QHW_ReadBitmap(&labels, nullptr, nullptr, nullptr));
    // The labels lie on the ink as the store drew it: the library turned the
    // bit order, not the picture.
    auto inked = [&](int32_t x, int32_t y) {
        for (const inkbars::StrokeRaster& r : rasters)
            if (!r.bits.empty() && x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                const BitPlane plane{const_cast<uint8_t*>(r.bits.data()), r.right - r.left, r.bottom - r.top,
                                     r.stride};
                if (BitAt(plane, x - r.left, y - r.top)) return true;
            }
        return false;
    };
    for (int32_t y = 0; read.ok && labels && y < frame.height; y++)
        for (int32_t x = 0; x < frame.width; x++)
            if (labels[size_t(y) * size_t(frame.width) + size_t(x)] != 0xFFFF) {
                read.labelled++;
                read.labelledOffInk += inked(x, y) ? 0 : 1;
            }
    std::vector<std::vector<uint8_t>> chords, rests, keys, clefs, times;
    if (read.ok && QHWSucceeded(QHW_GetCounts(-1, 0, read.counts))) {
        for (int32_t i = 0; i < read.counts[kQHWCountChords]; i++) {
            chords.emplace_back(kQHWChordBytes);
            EXPECT_TRUE(QHWSucceeded(QHW_GetChord(-1, 0, i, chords.back().data())));
        }
        for (int32_t i = 0; i < read.counts[kQHWCountRests]; i++) {
            rests.emplace_back(kQHWRestBytes);
            EXPECT_TRUE(QHWSucceeded(QHW_GetRest(-1, 0, i, rests.back().data())));
        }
        for (int32_t i = 0; i < read.counts[kQHWCountKeys]; i++) {
            keys.emplace_back(kQHWKeySigBytes);
            EXPECT_TRUE(QHWSucceeded(QHW_GetKeySig(-1, 0, i, keys.back().data())));
        }
        for (int32_t i = 0; i < read.counts[kQHWCountClefs]; i++) {
            clefs.emplace_back(kQHWClefBytes);
            EXPECT_TRUE(QHWSucceeded(QHW_GetClef(-1, 0, i, clefs.back().data())));
        }
        for (int32_t i = 0; i < read.counts[kQHWCountTimes]; i++) {
            times.emplace_back(kQHWTimeBytes);
            EXPECT_TRUE(QHWSucceeded(QHW_GetTimeSig(-1, 0, i, times.back().data())));
        }
    }
    QHW_ReleaseBitmap();
    read.events = inkbars::EventsOf(chords, rests, keys, clefs, times);
    return read;
}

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
    } rows[] = {
        {"quarters.ink",       6 }, // quarters at staff positions 20 to 44, ledger lines included
        {"beamed-eighths.ink", 3 }, // two beamed groups of four eighths
        {"dotted-half.ink",    4 }, // a dotted half note and a quarter
        {"rests.ink",          6 }, // quarter, eighth, half and whole rests
        {"wholes.ink",         6 }, // one whole note a bar, chords without stems
        {"accidentals.ink",    16}, // naturals, sharps, flats and both doubles before quarters and halves
        {"keys.ink",           7 }, // a key signature of sharps or flats, then quarters
        {"clefs.ink",          14}, // clefs at the bar's start and between notes, then quarters and halves
        {"times.ink",          14}, // time signatures of one or two digits over one, then quarters and halves
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        std::vector<inkbars::Bar> bars =
            inkbars::ReadInkFile(std::string(MERROWDALE_HANDWRITING_FIXTURES) + "/" + row.fixture);
        ASSERT_FALSE(bars.empty());
        int exact = 0;
        for (const inkbars::Bar& bar : bars) {
            LibraryRead read = ReadThroughLibrary(bar);
            ASSERT_TRUE(read.ok);
            EXPECT_GT(read.labelled, 0);
            EXPECT_EQ(read.labelledOffInk, 0);
            const std::string got = inkbars::Describe(read.events), want = inkbars::Describe(bar.truth);
            if (got == want)
                exact++;
            else
                std::printf("  %s: read%s\n  written%s\n", row.fixture, got.c_str(), want.c_str());
        }
        EXPECT_GE(exact, row.exactBars);
    }
    QHW_Deinitialise();
}

}  // namespace handwritingrun_test
