// The stave-group pipeline: its own stages on small groups, and what the
// group as a whole hands on.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "reading/core/readingjob.h"
#include "reading/core/stavegroup.h"

namespace stavegroup_test {

// Checks the stages that tidy a group of staves, first one at a time and then chained through
// FinishStaveGroup. A Group holds two staves and an allocated PageWorkingSet and ties them to a
// ReadingPass. A test appends records to the set's tables, raises the matching count, runs a stage
// on the pass and reads the same tables back. The table of stages is global, as are the score
// settings and flags, so tests set what they depend on and end by putting the default stages back.
// Rows of a case table each get a fresh Group, so no row sees another's records.
StaveRecord MakeStave(int top, int height, int lines, int kind, int staffInSystem) {
    StaveRecord s{};
    s.left = 100;
    s.right = 1100;
    s.top = int16_t(top);
    s.bottom = int16_t(top + height);
    s.lineCount = int16_t(lines);
    s.kind = int16_t(kind);
    s.staffInSystem = int16_t(staffInSystem);
    s.curveMidX = 600;
    // The middle and right curve points sit at the same y as the top, which makes the stave level,
    // so expected pixel positions need no correction for slope.
    s.curveMidY = s.curveRightY = int16_t(top);
    return s;
}

SymbolRecord Rest(int code, int left, int right, int staff = 0) {
    SymbolRecord r;
    // Whatever is not set below is zero, above all the weight: the record counts as found by the
    // scan until a test gives it a recognised weight. The space is zero too and must be set where
    // a test wants it.
    std::memset(&r, 0, sizeof r);
    r.code = int16_t(code);
    r.left = int16_t(left);
    r.right = int16_t(right);
    // Rows count half spaces, with row 4 on the top line. On the stave at 200 with 10-pixel
    // spaces, row 6 is 200 + 2 x 5 = 210 and row 10 is 230.
    r.topRow = 6;
    r.bottomRow = 10;
    r.doubt = -5;
    r.staff = int16_t(staff);
    return r;
}

// Heads are always 12 pixels wide and 10 high, and several tests compute positions from those two
// sizes. As with Rest(), the zeroed weight makes this a scanned note, and the doubt of -5 a sure
// one.
NoteRecord Note(int left, int top, int duration, int staff) {
    NoteRecord n;
    std::memset(&n, 0, sizeof n);
    n.left = int16_t(left);
    n.right = int16_t(left + 12);
    n.top = int16_t(top);
    n.bottom = int16_t(top + 10);
    n.duration = duration;
    n.staff = int16_t(staff);
    n.doubt = -5;
    return n;
}

// N is deduced from the destination array, so the copy limit follows the field's real size and a
// longer text is cut instead of running over.
template <int N>
void SetText(wchar_t (&text)[N], const wchar_t* value) {
    std::wcsncpy(text, value, N - 1);
    // wcsncpy writes no terminator when the source fills the whole limit, so the last element is
    // closed by hand.
    text[N - 1] = 0;
}

struct Group {
    // A five-line stave (lines 10 pixels apart) over a six-line tablature
    // stave, or over a second five-line stave: one system.
    StaveRecord staves[2] = {MakeStave(200, 40, 5, kStaveNormal, 1),
                             MakeStave(300, 50, 6, kStaveTablature, 2)};
    PageWorkingSet set;
    ReadingPass pass;

    explicit Group(bool twoNormalStaves = false) {
        // The second stave then ends at 340 instead of 350 and is no tablature, which the
        // cross-staff cases need because either stave may own a head.
        if (twoNormalStaves) staves[1] = MakeStave(300, 40, 5, kStaveNormal, 2);
        // An ASSERT cannot be used here, since it returns from the function and a constructor does
        // not allow that.
        EXPECT_TRUE(set.Allocate());
        // The pass points into this same object. A copied Group would keep working on the first
        // one's staves and tables, so helpers take a Group by reference.
        pass.staves = staves;
        pass.staveCount = 2;
        pass.set = &set;
        ReadingScore.resolution = 300;
        ReadingBusy = 0;
    }
    ShortTextItem& AddShortText(int left, int top, int right, int bottom, int32_t type, const wchar_t* text) {
        ShortTextItem& t = set.shortTexts[set.shortTextCount++];
        // The slot is cleared first, so fields not passed in hold their defaults. Nothing checks
        // the table's room; the tests add only a few items.
        t = ShortTextItem();
        t.left = int16_t(left);
        t.top = int16_t(top);
        t.right = int16_t(right);
        t.bottom = int16_t(bottom);
        t.type = type;
        SetText(t.text, text);
        return t;
    }
    SlurRecord& AddSlur(int leftY, int rightY) {
        SlurRecord& s = set.slurs[set.slurCount++];
        // Only the two end heights vary. The 64 is the value a test expects to find again in
        // apexPos when a stage has left the slur alone.
        s = SlurRecord{200, int16_t(leftY), 300, int16_t(rightY), 64, 10};
        return s;
    }
};

// Stands for the current page through the currentScorePage hook in EdgeCases; 0 is the first page.
int gScorePage = 0;

// The line unit of the 40-pixel stave, as the stages take it.
int LineUnit(Group& g) {
    // The call has to come before the read, because the unit is a global that it works out for the
    // given stave.
    SetStaveDrawingUnits(g.staves, 0);
    return StaveLineUnit;
}

// A head between the two five-line staves of Group(true) (the upper stave
// ends at 240, the lower begins at 300), read on either stave by the scan.
NoteRecord HeadBetween(int staff, int duration) {
    // The head covers 265..275, 25 pixels from either stave. Both copies start with the same box,
    // as one piece of ink read twice would, and a row then changes what it needs.
    NoteRecord n = Note(400, 265, duration, staff);
    n.step = int16_t(staff == 0 ? 0 : 60);  // outside either stave's lines
    return n;
}
void GiveStem(NoteRecord& n, bool down, int length) {
    n.stemDown = down;
    // Down-stems use slot 2 and up-stems slot 0. Lengths are in spaces of 10 pixels: 3 bridges the
    // 25 pixels to the neighbouring stave, 1 does not.
    n.stemLength[down ? 2 : 0] = int16_t(length);
}
// Comparing the staffs in table order checks in one step how many copies are left and which ones.
std::vector<int> StavesLeft(const Group& g) {
    std::vector<int> staffs;
    for (int i = 0; i < g.set.noteCount; i++) staffs.push_back(g.set.notes[i].staff);
    return staffs;
}

TEST(StaveGroupStages, CrossStaffDuplicates) {
    struct Row {
        const char* name;
        std::function<void(NoteRecord& upper, NoteRecord& lower)> shape;
        std::vector<int> left;  // the staffs of the copies kept
    } rows[] = {
        {"an up-stem reaching the upper stave: the lower copy goes",
         [](NoteRecord& u, NoteRecord& l) {
             GiveStem(u, false, 3);
             GiveStem(l, false, 3);
         }, {0}   },
        {"a down-stem reaching the lower stave: the upper copy goes",
         [](NoteRecord& u, NoteRecord& l) {
             GiveStem(u, true, 3);
             GiveStem(l, true, 3);
         }, {1}   },
        {"short stems: the lower copy's up-stem decides",
         [](NoteRecord& u, NoteRecord& l) {
             // Ten pixels fall short of both staves, so reach cannot settle it. The lower copy's
             // stem points up, toward the upper stave, and so the upper copy is kept.
             GiveStem(u, false, 1);
             GiveStem(l, false, 1);
         }, {0}   },
        {"each copy's stem reaches the other stave: both stay",
         [](NoteRecord& u, NoteRecord& l) {
             // Here the upper copy's stem runs down to the lower stave and the lower copy's runs
             // up to the upper one. The evidence contradicts itself, so neither copy is removed.
             GiveStem(u, true, 3);
             GiveStem(l, false, 3);
         }, {0, 1}},
        {"stemless heads: the one found on ledger lines goes",
         [](NoteRecord& u, NoteRecord& l) {
             // Whole notes have no stem to judge by. The copy marked as read on ledger lines gives
             // way to the other.
             u.duration = l.duration = kDurationWhole;
             u.ledgerHead = 1;
         }, {1}   },
        {"a head the engine recognised takes no part",
         [](NoteRecord& u, NoteRecord& l) {
             GiveStem(u, false, 3);
             GiveStem(l, false, 3);
             l.weight = kWeightRecognised;
         }, {0, 1}},
        {"heads more than half a space apart are two notes",
         [](NoteRecord& u, NoteRecord& l) {
             GiveStem(u, false, 3);
             GiveStem(l, false, 3);
             // Six pixels is just over half of the 10-pixel space, the most by which two copies of
             // one head may differ.
             l.left += 6;
             l.right += 6;
         }, {0, 1}},
        {"one copy with a stem, one without: two notes",
         [](NoteRecord& u, NoteRecord& l) {
             GiveStem(u, false, 3);
             l.duration = kDurationWhole;
         }, {0, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Group g(true);
        NoteRecord upper = HeadBetween(0, kDurationQuarter), lower = HeadBetween(1, kDurationQuarter);
        r.shape(upper, lower);
        g.set.notes[g.set.noteCount++] = upper;
        g.set.notes[g.set.noteCount++] = lower;
        ResolveCrossStaffDuplicates(g.pass, 0);
        EXPECT_EQ(r.left, StavesLeft(g));
    }
}

TEST(StaveGroupStages, BarLinesCrossedByStems) {
    // A bar line at 500..502 on the stave from 200 to 240, and a note whose
    // up-stem stands at x (the head's right edge, 500 in most rows).
    struct Row {
        const char* name;
        // A lower doubt means a surer reading: the half note (duration 6) leaves the bar line at
        // -2 and removes it at -3. Duration 7 is a whole note. The stem may miss the bar line's
        // 500..502 slightly, so 504 still counts while 510 does not.
        int stemX, headTop, stemSpaces, duration, doubt, weight;
        bool barKept;
    } rows[] = {
        {"a stem over the whole stave: a stem, not a bar line", 500, 235, 3, 5, -5, 0,   false},
        {"a stem over half the stave leaves it",                500, 235, 1, 5, -5, 0,   true },
        {"a stem a line unit beyond its side still counts",     504, 235, 3, 5, -5, 0,   false},
        {"a stem further off leaves it",                        510, 235, 3, 5, -5, 0,   true },
        {"a recognised note's stem leaves it",                  500, 235, 3, 5, -5, 100, true },
        {"a half note barely sure leaves it",                   500, 235, 3, 6, -2, 0,   true },
        {"a sure half note's stem counts",                      500, 235, 3, 6, -3, 0,   false},
        {"a whole note has no stem",                            500, 235, 3, 7, -5, 0,   true },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Group g;
        int u = LineUnit(g);
        g.set.symbols[g.set.symbolCount++] = Rest(kSymbolBarLine, 500, 502);
        // Note() makes heads 12 wide, so starting 12 to the left puts the head's right edge, and
        // with it the stem, at stemX.
        NoteRecord n = Note(r.stemX - 12, r.headTop, r.duration, 0);
        n.doubt = int16_t(r.doubt);
        n.weight = int16_t(r.weight);
        n.stemRight = 1;
        n.stemLength[1] = int16_t(r.stemSpaces);
        n.stemOffset[1] = int16_t(4 * u);  // the stem on the head's right edge
        g.set.notes[g.set.noteCount++] = n;
        DropBarLinesCrossedByStems(g.pass, 0);
        // The bar line is the only symbol in the table, so the count alone tells whether it was
        // dropped.
        EXPECT_EQ(r.barKept ? 1 : 0, g.set.symbolCount);
    }
}

enum CuePlace { kInsideSymbol, kTouchingBelow, kClearBelow, kTouchingAbove };

// A note goes only when every condition holds: it is cue-sized and scanned, the symbol is scanned
// and neither a bar line nor a multi-bar rest, and the two are close enough. Each row after the
// first changes one of these, so a failing row points at the condition that broke.
TEST(StaveGroupStages, ScannedCueNotesInSymbols) {
    // A scanned symbol over rows 6..10 of the first stave at 400..440; a
    // third of a space (3 pixels) round it still counts.
    struct Row {
        const char* name;
        int code, symbolWeight;
        CuePlace place;
        int noteWeight;
        bool cue, noteKept;
    } rows[] = {
        {"a scanned cue note inside a scanned symbol goes", 90, 0,   kInsideSymbol,  0,   true,  false},
        {"within a third of a space below it",              90, 0,   kTouchingBelow, 0,   true,  false},
        {"further below it stays",                          90, 0,   kClearBelow,    0,   true,  true },
        {"within a third of a space above it",              90, 0,   kTouchingAbove, 0,   true,  false},
        {"a full-size note stays",                          90, 0,   kInsideSymbol,  0,   false, true },
        {"a recognised cue note stays",                     90, 0,   kInsideSymbol,  100, true,  true },
        {"inside a recognised symbol it stays",             90, 100, kInsideSymbol,  0,   true,  true },
        {"inside a bar line it stays",                      48, 0,   kInsideSymbol,  0,   true,  true },
        {"inside a multi-bar rest it stays",                74, 0,   kInsideSymbol,  0,   true,  true },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Group g;
        SymbolRecord symbol = Rest(r.code, 400, 440);
        symbol.weight = int16_t(r.symbolWeight);
        g.set.symbols[g.set.symbolCount++] = symbol;
        // The rows are turned into pixels by the library's own conversion, so the heads placed
        // below follow the symbol if the row scale changes.
        int y0 = StaveStepToY(g.staves, 2, 0, 400, symbol.topRow);
        int y1 = StaveStepToY(g.staves, 2, 0, 400, symbol.bottomRow);
        const int f = 3, head = 10;  // Note() makes heads 10 pixels high
        // With the symbol at y 210..230 the head's top is 212 inside, 233 touching below, 234
        // clear below and 197 touching above, where its bottom is 207. One pixel separates the two
        // cases below the symbol, which pins the margin at exactly 3.
        int top = r.place == kInsideSymbol    ? y0 + 2
                  : r.place == kTouchingBelow ? y1 + f
                  : r.place == kClearBelow    ? y1 + f + 1
                                              : y0 - f - head;
        NoteRecord n = Note(410, top, kDurationQuarter, 0);
        n.cue = r.cue;
        n.weight = int16_t(r.noteWeight);
        g.set.notes[g.set.noteCount++] = n;
        DropScannedCueNotesInSymbols(g.pass, 0);
        EXPECT_EQ(r.noteKept ? 1 : 0, g.set.noteCount);
        // Whatever happens to the note, the stage must leave the symbol in place.
        EXPECT_EQ(1, g.set.symbolCount);
    }
}

// In the printed runs a close neighbour pairs with the rest whatever its height. In the
// handwritten runs a neighbour level with the rest is left alone unless it covers the rest, while
// one clear below it pairs.
TEST(StaveGroupStages, RestsPairedOnHandwrittenPages) {
    // A quarter rest at 400..412 over rows 6..10 (y 210..230), a space of 10
    // pixels; on a handwritten page its window widens by half a space.
    struct Row {
        const char* name;
        std::function<void(Group&)> add;
        // A paired rest moves to one pixel right of the left edge of what it pairs with: a head at
        // 410 gives 411, one at 398 gives 399. A value of 400 means that the rest was not paired.
        int printedLeft, handwrittenLeft;  // the rest's left after pairing
    } rows[] = {
        {"a head beside the rest at its height",
         [](Group& g) { g.set.notes[g.set.noteCount++] = Note(410, 215, kDurationWhole, 0); },      411, 400},
        {"a stemmed head beside the rest at its height",
         [](Group& g) {
             NoteRecord n = Note(410, 215, kDurationQuarter, 0);
             n.stemLength[0] = 3;
             g.set.notes[g.set.noteCount++] = n;
         },                                                                                         411, 400},
        {"a head covering the rest",
         [](Group& g) {
             NoteRecord n = Note(398, 215, kDurationWhole, 0);
             // Widened from 410 to 414 so that the head reaches past the rest's 400..412 on both
             // sides; this is the one neighbour at the rest's height that pairs on both kinds of
             // page.
             n.right = 414;
             g.set.notes[g.set.noteCount++] = n;
         },                                                                                         399, 399},
        {"a head clear below the rest, left of it",
         [](Group& g) { g.set.notes[g.set.noteCount++] = Note(380, 240, kDurationWhole, 0); },      400, 381},
        {"an earlier rest level with it",
         [](Group& g) { g.set.symbols[g.set.symbolCount++] = Rest(kSymbolQuarterRest, 396, 408); }, 397, 400},
        {"an earlier rest below it",
         [](Group& g) {
             SymbolRecord below = Rest(kSymbolQuarterRest, 396, 408);
             // Rows 14..18 are y 250..270, well below the rest's 210..230. Only this change of
             // height makes the handwritten result differ from the row before.
             below.topRow = 14;
             below.bottomRow = 18;
             g.set.symbols[g.set.symbolCount++] = below;
         },                                                                                         397, 397},
    };
    for (const Row& r : rows) {
        for (bool handwritten : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (handwritten ? " (handwritten)" : " (printed)"));
            Group g;
            g.pass.handwritten = handwritten;
            SymbolRecord rest = Rest(kSymbolQuarterRest, 400, 412);
            rest.space = 10;
            // The tested rest goes in first so that it can be found again at index 0. The rest a
            // row may add is earlier by its x, not by its place in the table.
            g.set.symbols[g.set.symbolCount++] = rest;
            r.add(g);
            PairRestSymbolsWithObjects(g.pass, 0);
            const SymbolRecord& paired = g.set.symbols[0];
            int expected = handwritten ? r.handwrittenLeft : r.printedLeft;
            EXPECT_EQ(expected, paired.left);
            // Both edges must shift by the same amount, so the rest keeps its 12 pixels: 411 on
            // the left goes with 423 on the right.
            EXPECT_EQ(expected - 400 + 412, paired.right);
            EXPECT_EQ(expected != 400 ? 1 : 0, paired.altForm);
        }
    }
}

TEST(StaveGroupStages, EdgeCases) {
    struct Row {
        const char* name;
        // A row does its own set-up, call and checks. An ASSERT that fails inside one returns from
        // that lambda alone, so the later rows and the restoring of the stages still run.
        std::function<void(Group&)> run;
    } rows[] = {
        {"slurs wholly above the music are dropped",
         [](Group& g) {
             g.AddShortText(100, 290, 400, 310, kTextCodeMusicTop, L"Title");
             g.AddSlur(250, 290);
             g.AddSlur(290, 310);
             DropSlursOutsideMusic(g.pass);
             // A dropped slur stays in its slot and is only marked through apexPos, so the indices
             // of the others do not move. Both ends must lie above the music: the second slur
             // reaches down to 310 and is kept.
             EXPECT_EQ(kSlurDropped, g.set.slurs[0].apexPos);
             EXPECT_EQ(64, g.set.slurs[1].apexPos);
         }},
        {"slurs wholly below the music are dropped",
         [](Group& g) {
             g.AddShortText(100, 890, 400, 910, kTextCodeMusicBottom, L"(c)");
             // Both ends are below the text's bottom at 910, in contrast to the next slur, which
             // starts at 880 and so belongs partly to the music.
             g.AddSlur(950, 920);
             g.AddSlur(880, 920);
             DropSlursOutsideMusic(g.pass);
             EXPECT_EQ(kSlurDropped, g.set.slurs[0].apexPos);
             EXPECT_EQ(64, g.set.slurs[1].apexPos);
         }},
        {"the first page gets a metronome text over its first stave",
         [](Group& g) {
             gScorePage = 0;
             AddDefaultMetronomeText(g.pass, 0);
             ASSERT_EQ(1, g.set.shortTextCount);
             const ShortTextItem& t = g.set.shortTexts[0];
             EXPECT_EQ(kTextCodeMetronome, t.type);
             EXPECT_EQ(150, t.top);  // 200 - 40 x 5 / 4
             EXPECT_EQ(170, t.bottom);
             // Against the stave, whose corner is at 100, 200, the box begins 40 pixels in, is 100
             // wide and ends 30 above the top line.
             EXPECT_EQ(140, t.left);
             EXPECT_EQ(240, t.right);
             // A hex escape runs on over every hex digit that follows. Here the backslash and the
             // space end the two escapes; a digit or a letter from a to f put right after one
             // would become part of it.
             EXPECT_EQ(std::wstring(L"~\x08\x04 = 100"), std::wstring(t.text));
         }},
        {"the second page gets none",
         [](Group& g) {
             gScorePage = 1;
             AddDefaultMetronomeText(g.pass, 0);
             EXPECT_EQ(0, g.set.shortTextCount);
         }},
        {"a first page that has a tempo text gets none",
         [](Group& g) {
             gScorePage = 0;
             g.AddShortText(100, 100, 200, 120, kTextCodeMetronome, L"Allegro");
             AddDefaultMetronomeText(g.pass, 0);
             EXPECT_EQ(1, g.set.shortTextCount);
         }},
        {"a multi-bar rest with no number over it has 10 bars",
         [](Group& g) {
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolMultiBarRest, 400, 500);
             g.set.symbols[0].value = kUnknownBarCount;
             AssignTupletNumbersFromText(g.pass, 0);
             // With no usable number the unknown count is replaced by a fixed 10, so the marker
             // value does not remain in the symbol.
             EXPECT_EQ(10, g.set.symbols[0].value);
         }},
        {"\"1\" over a multi-bar rest is no count",
         [](Group& g) {
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolMultiBarRest, 400, 500);
             g.set.symbols[0].value = kUnknownBarCount;
             g.AddShortText(440, 170, 460, 190, 0, L"1");
             AssignTupletNumbersFromText(g.pass, 0);
             EXPECT_EQ(10, g.set.symbols[0].value);
             // The refused text keeps its type, whereas an accepted one is retyped as a bar count,
             // as the next row shows.
             EXPECT_EQ(0, g.set.shortTexts[0].type);
         }},
        {"\"12\" over a multi-bar rest counts its bars",
         [](Group& g) {
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolMultiBarRest, 400, 500);
             g.set.symbols[0].value = kUnknownBarCount;
             g.AddShortText(440, 170, 470, 190, 0, L"12");
             AssignTupletNumbersFromText(g.pass, 0);
             EXPECT_EQ(12, g.set.symbols[0].value);
             EXPECT_EQ(kTextCodeBarCount, g.set.shortTexts[0].type);
         }},
        {"look-alike letters over a multi-bar rest read as digits",
         [](Group& g) {
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolMultiBarRest, 400, 500);
             g.set.symbols[0].value = kUnknownBarCount;
             g.AddShortText(440, 170, 470, 190, 0, L"1S.");  // an S for a 5, a stray dot
             AssignTupletNumbersFromText(g.pass, 0);
             EXPECT_EQ(15, g.set.symbols[0].value);
         }},
        {"of two rests at one x the later moves right of the earlier",
         [](Group& g) {
             // The two rests are identical, so only their order in the table can decide which one
             // keeps its place.
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolQuarterRest, 400, 412);
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolQuarterRest, 400, 412);
             PairRestSymbolsWithObjects(g.pass, 0);
             EXPECT_EQ(400, g.set.symbols[0].left);
             EXPECT_EQ(0, g.set.symbols[0].altForm);
             EXPECT_EQ(401, g.set.symbols[1].left);
             EXPECT_EQ(413, g.set.symbols[1].right);
             EXPECT_EQ(1, g.set.symbols[1].altForm);
         }},
        {"a tablature number with no note above it becomes an eighth",
         [](Group& g) {
             g.set.notes[g.set.noteCount++] = Note(400, 310, kDurationTabNumber, 1);
             TakeTabRhythmFromStaves(g.pass, 0);
             // Duration 4 with one beam is the fallback rhythm, given because no note on the stave
             // above offers one.
             EXPECT_EQ(4, g.set.notes[0].duration);
             EXPECT_EQ(1, g.set.notes[0].beamsRight);
         }},
        {"a tablature number takes the rhythm of the note above it",
         [](Group& g) {
             g.set.notes[g.set.noteCount++] = Note(400, 310, kDurationTabNumber, 1);
             // The note is 2 pixels off the number's x and comes after it in the table; neither
             // may prevent the match. The dot has to be taken over together with the duration.
             NoteRecord above = Note(402, 210, kDurationHalf, 0);
             above.dots = 1;
             g.set.notes[g.set.noteCount++] = above;
             TakeTabRhythmFromStaves(g.pass, 0);
             EXPECT_EQ(kDurationHalf, g.set.notes[0].duration);
             EXPECT_EQ(1, g.set.notes[0].dots);
         }},
        {"a rest the tablature stave lacks is mirrored onto it",
         [](Group& g) {
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolQuarterRest, 400, 412, 0);
             MirrorRhythmOnTabStaves(g.pass, 0);
             // An ASSERT, because the next lines read index 1, which exists only if the copy was
             // appended.
             ASSERT_EQ(2, g.set.symbolCount);
             EXPECT_EQ(1, g.set.symbols[1].staff);
             EXPECT_EQ(kSymbolQuarterRest, g.set.symbols[1].code);
         }},
        {"a quarter rest under a scanned note is dropped",
         [](Group& g) {
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolQuarterRest, 400, 412, 0);
             g.set.notes[g.set.noteCount++] = Note(398, 210, 5, 0);
             DropRestsUnderNotes(g.pass, 0);
             EXPECT_EQ(0, g.set.symbolCount);
             EXPECT_EQ(1, g.set.noteCount);
         }},
        {"on a handwritten page a half rest whose edge the next head touches stays",
         [](Group& g) {
             g.pass.handwritten = true;
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolHalfRest, 400, 430, 0);
             // The head covers 426..438, so its middle at 432 lies past the rest's right edge at
             // 430. The head at 410 in the next row has its middle at 416, inside the rest, and
             // that one removes it.
             g.set.notes[g.set.noteCount++] = Note(426, 210, 5, 0);
             DropRestsUnderNotes(g.pass, 0);
             EXPECT_EQ(1, g.set.symbolCount);
             EXPECT_EQ(1, g.set.noteCount);
         }},
        {"on a handwritten page a half rest under a head's middle is dropped",
         [](Group& g) {
             g.pass.handwritten = true;
             g.set.symbols[g.set.symbolCount++] = Rest(kSymbolHalfRest, 400, 430, 0);
             g.set.notes[g.set.noteCount++] = Note(410, 210, 5, 0);
             DropRestsUnderNotes(g.pass, 0);
             EXPECT_EQ(0, g.set.symbolCount);
         }},
    };
    StaveGroupStages stages = DefaultStaveGroupStages();
    // The hook reads the global at each call, so a row picks its page just by setting gScorePage
    // before it runs the stage.
    stages.currentScorePage = [] { return gScorePage; };
    SetStaveGroupStages(stages);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Group g;
        r.run(g);
    }
    SetStaveGroupStages(DefaultStaveGroupStages());
}

TEST(StaveGroupStages, MeanOfLargestCluster) {
    int values[] = {10, 11, 30, 31};
    // Two groups of two tie and the earlier wins; its mean of 10.5 is cut to 10.
    EXPECT_EQ(10, MeanOfLargestCluster(values, 4, 1)) << "the first group of two";
    int wider[] = {10, 30, 31, 32};
    // 30, 31 and 32 form one group although its ends are 2 apart, more than the given distance of
    // 1.
    EXPECT_EQ(31, MeanOfLargestCluster(wider, 4, 1));
    // An empty list gives 0, even though the array itself holds values.
    EXPECT_EQ(0, MeanOfLargestCluster(values, 0, 1));
}

bool gAssembled = false;

TEST(FinishStaveGroup, WritesTheGroupAndEmptiesItsTables) {
    StaveGroupStages stages = DefaultStaveGroupStages();
    // Any page but the first, so that no default metronome text is added and the count of texts
    // checked below stays at one.
    stages.currentScorePage = [] { return 1; };
    stages.assembleStaveGroupStreams = [](ReadingPass&, int) {
        gAssembled = true;
        return true;
    };
    SetStaveGroupStages(stages);
    Group g;
    g.set.notes[g.set.noteCount++] = Note(400, 210, 5, 0);
    g.set.symbols[g.set.symbolCount++] = Rest(kSymbolQuarterRest, 600, 612, 0);
    g.AddShortText(100, 100, 200, 120, 0, L"Andante");
    // This counter and the flag are globals that outlast a test, so they are cleared right before
    // the call they measure.
    StaveGroupWritten = 0;
    gAssembled = false;
    EXPECT_TRUE(FinishStaveGroup(g.pass, 0));
    EXPECT_TRUE(gAssembled);
    EXPECT_EQ(1, StaveGroupWritten.load());
    // The notes and symbols belong to this group alone and must be gone before the next group
    // fills the same tables.
    EXPECT_EQ(0, g.set.noteCount);
    EXPECT_EQ(0, g.set.symbolCount);
    EXPECT_EQ(1, g.set.shortTextCount) << "texts last the whole page";
    SetStaveGroupStages(DefaultStaveGroupStages());
}

TEST(FinishStaveGroup, StopsBeforeAssemblyWhenAStageFails) {
    struct Row {
        const char* name;
        bool cancel;         // the read is to stop
        bool assemblyKnown;  // score building has provided its assembly
    } rows[] = {
        {"cancelled at note values",            true,  true },
        {"no assembly yet: nothing is written", false, false}
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StaveGroupStages stages = DefaultStaveGroupStages();
        stages.currentScorePage = [] { return 1; };
        // Without this the default stages stay as they are. They provide no assembly, and the
        // group must then report failure and not count as written.
        if (r.assemblyKnown)
            stages.assembleStaveGroupStreams = [](ReadingPass&, int) {
                gAssembled = true;
                return true;
            };
        SetStaveGroupStages(stages);
        Group g;
        StaveGroupWritten = 0;
        gAssembled = false;
        ReadingAbortFlag = r.cancel ? 1 : 0;
        EXPECT_FALSE(FinishStaveGroup(g.pass, 0));
        EXPECT_FALSE(gAssembled);
        EXPECT_EQ(0, StaveGroupWritten.load());
        // The flag is global; left set, it would stop the reads of later rows and tests.
        ReadingAbortFlag = 0;
    }
    SetStaveGroupStages(DefaultStaveGroupStages());
}

// The default stages turn a cross-staff placeholder into a rest on its staff
// before the assembly sees the group.
TEST(FinishStaveGroup, DefaultNoteStagesRunInTheGroup) {
    StaveGroupStages stages = DefaultStaveGroupStages();
    stages.currentScorePage = [] { return 1; };
    // Static, so that the lambda can fill them without a capture. The copy has to be taken during
    // assembly, because FinishStaveGroup empties the tables before it returns.
    static std::vector<SymbolRecord> seenSymbols;
    static int seenNotes;
    stages.assembleStaveGroupStreams = [](ReadingPass& pass, int) {
        const PageWorkingSet& set = *pass.set;
        seenSymbols.assign(set.symbols.get(), set.symbols.get() + set.symbolCount);
        seenNotes = set.noteCount;
        gAssembled = true;
        return true;
    };
    SetStaveGroupStages(stages);
    Group g;
    NoteRecord placeholder = Note(300, 215, kDurationQuarter, 0);
    placeholder.headForm = 4;
    placeholder.weight = kWeightRecognised;
    g.set.notes[g.set.noteCount++] = placeholder;
    gAssembled = false;
    EXPECT_TRUE(FinishStaveGroup(g.pass, 0));
    EXPECT_TRUE(gAssembled);
    // The placeholder must have left the note table by the time of assembly, or the beat would be
    // there both as a note and as a rest.
    EXPECT_EQ(0, seenNotes);
    // The stave pass has given the clefless stave its clef too.
    std::vector<SymbolRecord> onStaff;
    bool clef = false;
    for (const SymbolRecord& r : seenSymbols) {
        clef |= r.staff == 0 && r.code == kSymbolClefAgain;
        // Limited to staff 0, since the rhythm of this stave may also be mirrored onto the
        // tablature stave below, and to the range of rest codes, which leaves out the supplied
        // clef.
        if (r.staff == 0 && r.code >= kSymbolRest128th && r.code <= kSymbolMultiBarRest) onStaff.push_back(r);
    }
    EXPECT_TRUE(clef);
    ASSERT_EQ(1u, onStaff.size());
    EXPECT_EQ(kSymbolQuarterRest, onStaff[0].code);
    // The rest takes over the placeholder's left edge, which keeps its place in the bar.
    EXPECT_EQ(300, onStaff[0].left);
    EXPECT_EQ(1, onStaff[0].derived);
    SetStaveGroupStages(DefaultStaveGroupStages());
}

}  // namespace stavegroup_test
