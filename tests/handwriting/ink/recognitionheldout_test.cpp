// Held-out generated bars written into the ink store as strokes and read by
// the real recogniser through the whole run: they must come back as items,
// heads linked to their stems (a whole note's to the stem item its own
// stroke carries) at the written staff positions with the written durations. The floors leave room for
// retraining; the figures printed are the per-class measure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/qhw/inkbars.h"
#include "foundation/messages.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/adaptationprofile.h"
#include "handwriting/ink/inkstore.h"
#include "handwriting/ink/itemlinks.h"
#include "handwriting/ink/itemoperations.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/recognitionrun.h"
#include "handwriting/ink/strokeitems.h"
#include "platform/qhw/qhw.h"

namespace recognitionheldout_test {

int IgnoreBox(HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; }

struct Tally {
    int right = 0, total = 0;
};

bool HasItem(const InkStroke& s, int32_t type) {
    for (int i = 0; i < s.itemCount && i < kMaxStrokeItems; i++)
        if (s.items[i] && s.items[i]->type == type) return true;
    return false;
}

// The bar's items read back as events, left to right.
std::vector<inkbars::TruthEvent> EventsOfItems(InkBar* bar) {
    std::vector<std::pair<int32_t, inkbars::TruthEvent>> placed;
    auto dotsOf = [&](int32_t id) {
        int n = 0;
        for (InkStroke* s = bar->firstStroke; s; s = s->next)
            for (int i = 0; i < s->itemCount; i++)
                if (s->items[i]->type == kDotItem && s->items[i]->linkId == id) n++;
        return n;
    };
    std::vector<int32_t> seen;
    for (InkStroke* s = bar->firstStroke; s; s = s->next)
        for (int i = 0; i < s->itemCount; i++) {
            const StrokeItem* item = s->items[i];
            if (std::find(seen.begin(), seen.end(), item->id) != seen.end()) continue;
            if (item->type == kStemItem) {
                seen.push_back(item->id);
                inkbars::TruthEvent e;
                e.duration = PayloadWord(*item, kStemDuration);
                int32_t left = INT32_MAX;
                for (InkStroke* h = bar->firstStroke; h; h = h->next)
                    for (int k = 0; k < h->itemCount; k++) {
                        const StrokeItem* head = h->items[k];
                        if (!IsHeadItemType(head->type) || head->linkId != item->id || !head->payload)
                            continue;
                        if (std::find(seen.begin(), seen.end(), head->id) != seen.end()) continue;
                        seen.push_back(head->id);
                        e.positions.push_back(static_cast<const uint8_t*>(head->payload)[4]);
                        e.dots = std::max(e.dots, dotsOf(head->id));
                        left = std::min(left, head->left);
                    }
                std::sort(e.positions.begin(), e.positions.end());
                if (!e.positions.empty()) placed.push_back({left, e});
            } else if (IsRestItemType(item->type)) {
                seen.push_back(item->id);
                inkbars::TruthEvent e;
                e.rest = true;
                e.duration = PayloadWord(*item, 1);
                e.dots = dotsOf(item->id);
                placed.push_back({item->left, e});
            }
        }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<inkbars::TruthEvent> events;
    for (const auto& p : placed) events.push_back(p.second);
    return events;
}

// The real recogniser behind the library, the store's one part ready.
MessageBoxHandler BeginRealRuns() {
    EXPECT_TRUE(StartRecognition(false));
    SetInkStoreHooks({});
    SetRecognitionRunHooks({});
    ClearQHWCannedResults();
    SetQHWRecogniserForTesting(nullptr);
    SetQHWPrototypeFile(MERROWDALE_QHW_PROTOTYPES);
    PenUsed = 1;
    return SetMessageBoxHandler(IgnoreBox);
}

void EndRealRuns(MessageBoxHandler previous) {
    TrackCount = 0;
    CurrentInkPart = -1;
    PenUsed = 0;
    SetMessageBoxHandler(previous);
    FreeActiveProfile();
    AdaptationCount = 0;
}

// A new empty bar of the part, for the written bar's pen.
InkBar* NewBar(const inkbars::Bar& w) {
    std::memset(NoteTracks, 0, sizeof(NoteTracks[0]));
    TrackCount = 1;
    CurrentInkPart = 0;
    InkBar* bar = InsertBar(nullptr, false, 0, false, false);
    NoteTracks[0].currentBar = bar;
    PenWidthSetting = uint8_t(w.penWidth);
    return bar;
}

// One written stroke committed to the bar.
InkStroke* WriteStroke(InkBar* bar, const inkbars::InkStrokeData& data, int penWidth) {
    std::unique_ptr<inkbars::StoreStroke> made = inkbars::MakeStoreStroke(data, penWidth);
    if (!AppendStroke(uint32_t(made->points.size()), bar, true)) return nullptr;
    InkStroke* s = bar->lastStroke;
    std::memcpy(s->points, made->points.data(), made->points.size() * sizeof(InkPoint));
    s->penWidth = uint8_t(penWidth);
    bar->committedStroke = s;
    return s;
}

TEST(RecognitionHeldOut, WrittenBarsComeBackAsLinkedItems) {
    const MessageBoxHandler previous = BeginRealRuns();

    struct Row {
        const char* fixture;
        int exactBars;
    } rows[] = {
        {"quarters.ink",       5},
        {"beamed-eighths.ink", 3},
        {"dotted-half.ink",    3},
        {"rests.ink",          5},
        {"wholes.ink",         6},
    };
    // Which item a stroke of each kind must carry.
    const std::map<std::string, int32_t> expected = {
        {"filled",       kHeadItem      },
        {"hollow",       kHollowHeadItem},
        {"filled+stem",  kStemItem      },
        {"stem",         kStemItem      },
        {"beam",         kBeamItem      },
        {"quarter-rest", kRestItem      },
        {"eighth-rest",  kRestItem      },
        {"half-rest",    kRestItem      },
        {"whole-rest",   kRestItem      },
    };
    std::map<std::string, Tally> byClass;
    double milliseconds = 0;
    int bars = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        const std::vector<inkbars::Bar> written =
            inkbars::ReadInkFile(std::string(MERROWDALE_HANDWRITING_FIXTURES) + "/" + row.fixture);
        ASSERT_FALSE(written.empty());
        int exact = 0;
        for (const inkbars::Bar& w : written) {
            InkBar* bar = NewBar(w);
            std::vector<std::pair<InkStroke*, std::string>> strokes;
            for (const inkbars::InkStrokeData& data : w.strokes) {
                InkStroke* s = WriteStroke(bar, data, w.penWidth);
                ASSERT_NE(nullptr, s);
                strokes.push_back({s, data.truth});
            }
            EpisodeBar = bar;
            const auto start = std::chrono::steady_clock::now();
            const bool read = QHWInteractive_QHW();
            EndQHWLibraryRun();
            milliseconds +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            bars++;
            EXPECT_TRUE(read);
            for (size_t k = 0; k < strokes.size(); k++) {
                const auto& [s, truth] = strokes[k];
                const auto it = expected.find(truth);
                if (it == expected.end()) continue;
                Tally& t = byClass[truth];
                t.total++;
                bool right = HasItem(*s, it->second);
                if (truth == "filled+stem") right = right && HasItem(*s, kHeadItem);
                // A head filled in afterwards (up to three strokes later) is one
                // element: its item lies on the newest of its strokes, the filling.
                for (size_t f = k + 1; truth == "filled" && f < strokes.size() && f <= k + 3; f++)
                    if (strokes[f].second == "filled-fill") {
                        right = right || HasItem(*strokes[f].first, kHeadItem);
                        break;
                    }
                t.right += right ? 1 : 0;
            }
            const std::string got = inkbars::Describe(EventsOfItems(bar)), want = inkbars::Describe(w.truth);
            if (got == want)
                exact++;
            else
                std::printf("  %s: items%s\n  written%s\n", row.fixture, got.c_str(), want.c_str());
            EpisodeBar = nullptr;
            ReleaseInkPartBars(NoteTracks[0]);
        }
        EXPECT_GE(exact, row.exactBars);
    }
    for (const auto& [name, t] : byClass)
        std::printf("  %-14s %3d of %3d right\n", name.c_str(), t.right, t.total);
    std::printf("  %.2f ms a bar over %d bars\n", milliseconds / bars, bars);
    EndRealRuns(previous);
}

// The bar written one stroke at a time, each pen up relinking the strokes it
// committed and reading the bar, as the mode does. Answers how many reads
// failed.
int WriteStrokeByStroke(InkBar* bar, const inkbars::Bar& w, bool asMouse) {
    EpisodeBar = bar;
    int failed = 0;
    for (const inkbars::InkStrokeData& data : w.strokes)
        for (const inkbars::Committed& c : inkbars::CommittedStrokes(data, w.penWidth, asMouse)) {
            if (!AppendStroke(uint32_t(c.points.size()), bar, true)) return failed + 1;
            InkStroke* s = bar->lastStroke;
            std::memcpy(s->points, c.points.data(), c.points.size() * sizeof(InkPoint));
            s->penWidth = uint8_t(w.penWidth);
            bar->committedStroke = s;
            RelinkBarItems(kRelinkEdit, bar, s);
            if (!c.penUp) continue;
            if (!QHWInteractive_QHW()) failed++;
            EndQHWLibraryRun();
        }
    return failed;
}

// The bars written one stroke at a time, read after each pen-up as the mode
// does: a head read on its own before its filling, stem or ledger lines come
// is read again with them, and what comes later joins the bar as written.
// With the mouse each piece of a stroke is committed as a stroke of its own
// (a rest cut at its corners, a filling line by line).
TEST(RecognitionHeldOut, BarsWrittenStrokeByStrokeComeBackAsWritten) {
    const MessageBoxHandler previous = BeginRealRuns();
    struct Row {
        const char* fixture;
        int exactBars, exactMouseBars;
    } rows[] = {
        {"wholes.ink",        6, 8}, // a whole note, then its ledger lines
        {"quarters.ink",      5, 5}, // outlines filled afterwards, then stems and ledger lines
        {"dotted-half.ink",   3, 3},
        {"joined-halves.ink", 5, 5},
        {"rests.ink",         5, 6},
        {"hershey-rests.ink", 8, 8}, // rests lifted between their pieces
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        const std::vector<inkbars::Bar> written =
            inkbars::ReadInkFile(std::string(MERROWDALE_HANDWRITING_FIXTURES) + "/" + row.fixture);
        ASSERT_FALSE(written.empty());
        for (const bool asMouse : {false, true}) {
            int exact = 0;
            for (const inkbars::Bar& w : written) {
                InkBar* bar = NewBar(w);
                // No read answers false: with the mouse a rest's first piece
                // may be all the bar holds, a dot with nothing yet to read.
                EXPECT_EQ(0, WriteStrokeByStroke(bar, w, asMouse));
                const std::string got = inkbars::Describe(EventsOfItems(bar)),
                                  want = inkbars::Describe(w.truth);
                if (got == want)
                    exact++;
                else
                    std::printf("  %s stroke by stroke%s: items%s\n  written%s\n", row.fixture,
                                asMouse ? " (mouse)" : "", got.c_str(), want.c_str());
                EpisodeBar = nullptr;
                ReleaseInkPartBars(NoteTracks[0]);
            }
            std::printf("  %s%s: %d of %zu bars exact\n", row.fixture, asMouse ? " (mouse)" : "", exact,
                        written.size());
            EXPECT_GE(exact, asMouse ? row.exactMouseBars : row.exactBars);
        }
    }
    EndRealRuns(previous);
}

// The measure on more held-out bars than the fixtures hold: the ink files
// that MERROWDALE_HELD_OUT_INK names (';' between them, made by
// tools/handwriting-ink/make-handwriting-ink.py), written stroke by stroke
// with a pen and with the mouse. Skipped without it.
TEST(RecognitionHeldOut, MeasureStrokeByStroke) {
    const char* files = std::getenv("MERROWDALE_HELD_OUT_INK");
    if (!files || !*files) GTEST_SKIP() << "MERROWDALE_HELD_OUT_INK names no ink files";
    const MessageBoxHandler previous = BeginRealRuns();
    std::string list = files;
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find(';', at), list.size());
        const std::string path = list.substr(at, end - at);
        at = end + 1;
        const std::vector<inkbars::Bar> written = inkbars::ReadInkFile(path);
        for (const bool asMouse : {false, true}) {
            int exact = 0, notes = 0, right = 0, strokes = 0, failed = 0;
            for (const inkbars::Bar& w : written) {
                InkBar* bar = NewBar(w);
                failed += WriteStrokeByStroke(bar, w, asMouse);
                for (InkStroke* s = bar->firstStroke; s; s = s->next) strokes++;
                const std::vector<inkbars::TruthEvent> got = EventsOfItems(bar);
                exact += inkbars::Describe(got) == inkbars::Describe(w.truth) ? 1 : 0;
                for (size_t k = 0; k < w.truth.size(); k++) {
                    notes++;
                    if (k < got.size() && inkbars::Describe({got[k]}) == inkbars::Describe({w.truth[k]}))
                        right++;
                }
                EpisodeBar = nullptr;
                ReleaseInkPartBars(NoteTracks[0]);
            }
            std::printf(
                "  %s, %s: bars right %d of %zu, notes right %d of %d, %.1f strokes a bar, %d reads "
                "failed\n",
                path.c_str(), asMouse ? "mouse" : "pen", exact, written.size(), right, notes,
                written.empty() ? 0.0 : double(strokes) / double(written.size()), failed);
        }
    }
    EndRealRuns(previous);
}

}  // namespace recognitionheldout_test
