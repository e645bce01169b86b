// libraryrun.h: a bar of generated handwriting read through the library's
// calls as the handwriting mode makes them: each stroke drawn by the
// program's own rasteriser in the ink store's bit order, the part's staff
// handed over as 48-byte entries, the results read back as truth events.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "handwriting/geometry/partgeometry.h"
#include "inkbars.h"
#include "platform/qhw/qhw.h"
#include "platform/qhw/qhwrecords.h"

namespace libraryrun {

struct LibraryRead {
    bool ok = false;
    std::vector<inkbars::TruthEvent> events;
    int32_t counts[kQHWCountSlots] = {};
    int labelled = 0, labelledOffInk = 0;       // label pixels, and those on no stroke's ink
    std::vector<std::vector<uint8_t>> rests;    // staff 0's, as handed out
    std::vector<std::vector<uint8_t>> tuplets;  // likewise
};

// One library run over the bar, from QHW_SetupBitmap to QHW_ReleaseBitmap,
// with the set-up's flag word, a profile handed over first (when not empty;
// the adapted one comes back in it), the query callback, and elements known
// beforehand given on staff 0.
struct LibraryRunOptions {
    int32_t flags = 0;
    std::vector<uint8_t>* profile = nullptr;
    QHWQueryFn query = nullptr;
    std::vector<std::vector<uint8_t>> knownRests;
};
inline LibraryRunOptions RunOptions(int32_t flags, std::vector<uint8_t>* profile = nullptr,
                                    QHWQueryFn query = nullptr,
                                    std::vector<std::vector<uint8_t>> knownRests = {}) {
    LibraryRunOptions o;
    o.flags = flags;
    o.profile = profile;
    o.query = query;
    o.knownRests = std::move(knownRests);
    return o;
}
inline LibraryRead ReadThroughLibrary(const inkbars::Bar& bar, const LibraryRunOptions& options = {}) {
    LibraryRead read;
    const inkbars::EpisodeFrame frame = inkbars::FrameOf(bar);
    QHWSetupParams params{};
    params.flags = options.flags;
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
    for (const std::vector<uint8_t>& rest : options.knownRests)
        EXPECT_TRUE(QHWSucceeded(QHW_SetRest(0, rest.data())));
    const int16_t profiles[1] = {0};
    EXPECT_TRUE(QHWSucceeded(QHW_SetupStaves(staffTable, profiles, 1)));
    if (options.profile && !options.profile->empty()) {
        EXPECT_TRUE(QHWSucceeded(QHWSetStatsProfile(options.profile->data())));
    }

    const uint16_t* labels = nullptr;
    read.ok = QHWSucceeded(QHW_ReadBitmap(&labels, nullptr, nullptr, options.query));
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
        for (int32_t i = 0; i < read.counts[kQHWCountTuplets]; i++) {
            read.tuplets.emplace_back(kQHWTupletBytes);
            EXPECT_TRUE(QHWSucceeded(QHW_GetTuplet(-1, 0, i, read.tuplets.back().data())));
        }
    }
    if (read.ok && options.profile) {
        options.profile->resize(size_t(kQHWStatsProfileBytes));
        EXPECT_TRUE(QHWSucceeded(QHWGetStatsProfile(options.profile->data(), 0)));
    }
    QHW_ReleaseBitmap();
    read.events = inkbars::EventsOf(chords, rests, keys, clefs, times);
    read.rests = rests;
    return read;
}

}  // namespace libraryrun
