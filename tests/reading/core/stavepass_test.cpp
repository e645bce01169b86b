// The stave pass of a system built as symbol and note tables: supplied
// clefs, key and time agreement, empty keys, the bar lines rebuilt
// across the system with their code rules, the clean-ups and the empty-bar
// rests; and the key scan behind a supplied clef and the clef changes beside
// bar lines on drawn pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "reading/core/stavepass.h"
#include "reading/core/staves.h"
#include "reading/core/workingset.h"
#include "musicglyphs.h"
#include "symbolsamples.h"

namespace stavepass_test {

const int kSpace = 16;
const int kLeft = 40, kRight = 760;

StaveRecord Stave(int top, int staffInSystem, int system = 0, int kind = kStaveNormal, int lines = 5) {
    StaveRecord s{};
    s.left = kLeft;
    s.right = kRight;
    s.top = int16_t(top);
    s.bottom = int16_t(top + (lines - 1) * kSpace);
    s.lineCount = int16_t(lines);
    s.lineThickness = 2;
    s.kind = int16_t(kind);
    s.system = int16_t(system);
    s.staffInSystem = int16_t(staffInSystem);
    s.curveMidX = 400;
    s.curveMidY = s.curveRightY = int16_t(top);
    s.gapStartX = s.gapEndX = -1;
    return s;
}

SymbolRecord Symbol(int code, int left, int right, int staff, int value = 0) {
    SymbolRecord r{};
    r.code = int16_t(code);
    r.left = int16_t(left);
    r.right = int16_t(right);
    r.staff = int16_t(staff);
    r.value = value;
    r.doubt = -5;
    r.topRow = 4;
    r.bottomRow = 12;
    r.space = kSpace;
    r.weight = 7;
    return r;
}

NoteRecord Note(int left, int staff) {
    NoteRecord n{};
    n.left = int16_t(left);
    n.right = int16_t(left + 14);
    n.top = 120;
    n.duration = 5;
    n.staff = int16_t(staff);
    n.doubt = 0;
    n.weight = 100;
    return n;
}

// A system of `staves` normal staves (unless given), the page's only one
// unless `laterSystem`.
struct System {
    std::vector<StaveRecord> staves;
    std::vector<SymbolRecord> symbols = std::vector<SymbolRecord>(kSymbolTableRoom);
    int32_t count = 0;
    std::vector<NoteRecord> notes = std::vector<NoteRecord>(kNoteTableRoom);
    int32_t noteCount = 0;
    BitPlane page;

    explicit System(int n, bool laterSystem = false) {
        for (int i = 0; i < n; i++) staves.push_back(Stave(100 + 120 * i, i + 1));
        if (laterSystem) staves.push_back(Stave(100 + 120 * n, 1, 1));
        ReadingScore.staveCount = n + 1;
        ReadingScore.resolution = 300;
        SetStavePassSeam(StavePassSeam{});
    }
    // A treble clef at the start of every stave.
    System& Clefs() {
        for (int s = 0; s < int(staves.size()) && staves[size_t(s)].system == 0; s++)
            Add(Symbol(2, kLeft + 10, kLeft + 40, s));
        return *this;
    }
    System& Add(const SymbolRecord& r) {
        symbols[size_t(count++)] = r;
        return *this;
    }
    System& Add(const NoteRecord& n) {
        notes[size_t(noteCount++)] = n;
        return *this;
    }
    void Run(bool handwritten = false, bool transposing = false) {
        ScanStaveSymbols(page, symbols.data(), &count, staves.data(), 0, int(staves.size()), notes.data(),
                         &noteCount, handwritten, transposing);
    }
    // The group that starts at stave `first`, on a page read line by line.
    void RunGroup(int first, SystemCarry* carry) {
        ScanStaveSymbols(page, symbols.data(), &count, staves.data(), first, int(staves.size()), notes.data(),
                         &noteCount, false, false, carry);
    }
    std::vector<SymbolRecord> Of(int code, int staff = -1) const {
        std::vector<SymbolRecord> out;
        for (int i = 0; i < count; i++)
            if (symbols[size_t(i)].code == code && (staff < 0 || symbols[size_t(i)].staff == staff))
                out.push_back(symbols[size_t(i)]);
        return out;
    }
    // Key signatures read or agreed (empty keys left out).
    std::vector<SymbolRecord> Keys(int staff) const {
        std::vector<SymbolRecord> out;
        for (int code : {16, 17})
            for (const SymbolRecord& k : Of(code, staff))
                if (k.value != kEmptyKeyValue) out.push_back(k);
        return out;
    }
    int StavesWith(int code, int near) const {
        int n = 0;
        for (int s = 0; s < 4; s++)
            for (const SymbolRecord& r : Of(code, s))
                if (std::abs(r.left - near) <= 4) {
                    n++;
                    break;
                }
        return n;
    }
};

// --- Default clefs ---

TEST(ScanStaveSymbols, DefaultClefs) {
    struct Case {
        const char* what;
        int staves, kind, lines;
        bool handwritten;
        int clefLeft;                  // of a read clef on stave 0; 0 for none
        int expectedOn0, expectedOn1;  // code of the clef at the stave's start, 0 none
    } cases[] = {
        {"one printed normal stave: none supplied", 1, kStaveNormal,    5, false, 0,           0,  0 },
        {"two staves, a read clef near the start",  2, kStaveNormal,    5, false, kLeft + 10,  2,  15},
        {"a read clef beyond four spaces",          2, kStaveNormal,    5, false, kLeft + 100, 15, 15},
        {"one tablature stave of six lines",        1, kStaveTablature, 6, false, 0,           10, 0 },
        {"one tablature stave of four lines",       1, kStaveTablature, 4, false, 0,           9,  0 },
        {"one handwritten stave",                   1, kStaveNormal,    5, true,  0,           15, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(c.staves);
        for (StaveRecord& s : sys.staves) s = Stave(s.top, s.staffInSystem, 0, c.kind, c.lines);
        if (c.clefLeft) sys.Add(Symbol(2, c.clefLeft, c.clefLeft + 30, 0));
        sys.Run(c.handwritten);
        int expected[2] = {c.expectedOn0, c.expectedOn1};
        for (int s = 0; s < c.staves; s++) {
            int found = 0;
            for (int code : {2, 9, 10, 15})
                for (const SymbolRecord& r : sys.Of(code, s))
                    if (r.left <= kLeft + 4 * kSpace) found = code;
            EXPECT_EQ(expected[s], found) << "stave " << s;
        }
    }
}

TEST(ScanStaveSymbols, SuppliedClefDropsWhatItCovers) {
    System sys(2);
    sys.Add(Symbol(2, kLeft + 10, kLeft + 40, 0));
    sys.Add(Symbol(69, kLeft + 20, kLeft + 30, 1));  // a found rest where the clef goes
    sys.Add(Note(kLeft + 18, 1));
    sys.Add(Note(kLeft + 200, 1));
    sys.Run();
    ASSERT_EQ(1u, sys.Of(15, 1).size());
    const SymbolRecord clef = sys.Of(15, 1)[0];
    EXPECT_EQ(kLeft + kSpace, clef.left);  // the read clef's offset, raised to one space
    EXPECT_EQ(5, clef.doubt);
    EXPECT_TRUE(sys.Of(69, 1).empty());
    ASSERT_EQ(1, sys.noteCount);
    EXPECT_EQ(kLeft + 200, sys.notes[0].left);
}

TEST(ScanStaveSymbols, HandwrittenClefFromTheLibrary) {
    System sys(1);
    StavePassSeam seam;
    seam.guessClefFromQHWKey = [](int libraryStaff) { return libraryStaff == 0 ? 8 : 0; };
    SetStavePassSeam(seam);
    sys.Run(true);
    EXPECT_EQ(1u, sys.Of(8, 0).size());
}

// A handwritten stave written without a clef gets one supplied half a space
// in; the note written at the stave's very start stays. Before a clef the
// recogniser read, nothing stays.
TEST(ScanStaveSymbols, HandwrittenStaveKeepsWhatLiesBeforeASuppliedClef) {
    struct Case {
        const char* what;
        int readClefLeft;  // 0: no clef written
        int notesLeft;
    } cases[] = {
        {"no clef written",            0,          1},
        {"a clef the recogniser read", kLeft + 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(1);
        if (c.readClefLeft) {
            SymbolRecord clef = Symbol(2, c.readClefLeft, c.readClefLeft + 30, 0);
            clef.weight = kWeightRecognised;
            sys.Add(clef);
        }
        sys.Add(Note(kLeft + 2, 0));
        sys.Run(true);
        EXPECT_EQ(c.notesLeft, sys.noteCount);
    }
}

// --- Keys ---

// A sharp centred at (cx, cy): two stems three spaces tall, two thick bars.
void DrawSharp(pagedrawing::Page& page, int cx, int cy) {
    page.Fill(cx - 4, cy - 24, cx - 3, cy + 23);
    page.Fill(cx + 3, cy - 24, cx + 4, cy + 23);
    page.Fill(cx - 7, cy - 5, cx + 7, cy - 3);
    page.Fill(cx - 7, cy + 3, cx + 7, cy + 5);
}

// The lower stave has no clef: it gets one, and the scan behind the upper
// stave's clef reads its two sharps, which the key agreement then copies to
// the upper stave. Without a supplied clef (a single stave) nothing is read.
TEST(ScanStaveSymbols, KeyScanBehindASuppliedClef) {
    for (int staves : {2, 1}) {
        SCOPED_TRACE(staves);
        System sys(2);
        pagedrawing::Page drawing(800, 500);
        const int lowerTop = sys.staves[1].top, clefRight = kLeft + 40;
        if (staves == 1) {
            sys.staves.resize(1);
            sys.staves[0].top = int16_t(lowerTop);
            sys.staves[0].bottom = int16_t(lowerTop + 4 * kSpace);
            sys.staves[0].curveMidY = sys.staves[0].curveRightY = int16_t(lowerTop);
        }
        SetStaveDrawingUnits(sys.staves.data(), 0);
        const int cx1 = clefRight + StaveLineUnit + kSpace;
        auto rowY = [&](int row) { return lowerTop + (row - 4) * kSpace / 2; };
        DrawSharp(drawing, cx1, rowY(4));  // F and C after a treble clef
        DrawSharp(drawing, cx1 + 20, rowY(7));
        XxXTables t;
        symbolsamples::AddSample(
            t, kGrid8x8, symbolsamples::Crop(drawing, cx1 - kSpace / 2, rowY(4) - kSpace / 2, kSpace, kSpace),
            kSymbolCodeSharpKey);
        symbolsamples::TablesInForce tables(t);
        StavePassSeam seam;
        seam.engineObjectInBox = [](const StaveRecord*, int, int, int, int, int, int, int, int) {
            return -1;
        };
        SetStavePassSeam(seam);
        sys.page = drawing.Plane();
        sys.Add(Symbol(2, kLeft + 10, clefRight, 0));
        sys.Add(Note(300, 0));
        sys.Run();
        SetStavePassSeam(StavePassSeam{});
        if (staves == 1) {
            EXPECT_TRUE(sys.Keys(0).empty());
            continue;
        }
        ASSERT_EQ(1u, sys.Of(15, 1).size());
        for (int staff : {0, 1}) {
            ASSERT_EQ(1u, sys.Keys(staff).size()) << staff;
            EXPECT_EQ(17, sys.Keys(staff)[0].code);
            EXPECT_EQ(2, sys.Keys(staff)[0].value);
        }
        EXPECT_NEAR(cx1 - kSpace / 2, sys.Keys(1)[0].left, 2);
    }
}

const int kKeyBar = 400;

// The keys read on one stave with `sharps` sharps on F, C and G drawn behind a
// bar line (plain unless `barCode` says otherwise) at kKeyBar inside the line,
// a head before the bar line and one near the line's end, and the heads
// `heads` besides.
std::vector<SymbolRecord> KeysBehindABarLine(int sharps, const std::vector<NoteRecord>& heads,
                                             int barCode = kSymbolBarLine) {
    System sys(1);
    pagedrawing::Page drawing(800, 300);
    const int top = sys.staves[0].top, bar = kKeyBar;
    SetStaveDrawingUnits(sys.staves.data(), 0);
    auto rowY = [&](int row) { return top + (row - 4) * kSpace / 2; };
    const int rows[] = {4, 7, 3};
    const int cx1 = bar + 4 + StaveLineUnit + kSpace;
    for (int i = 0; i < sharps; i++) DrawSharp(drawing, cx1 + 20 * i, rowY(rows[i]));
    XxXTables t;
    symbolsamples::AddSample(
        t, kGrid8x8, symbolsamples::Crop(drawing, cx1 - kSpace / 2, rowY(4) - kSpace / 2, kSpace, kSpace),
        kSymbolCodeSharpKey);
    symbolsamples::TablesInForce tables(t);
    StavePassSeam seam;
    seam.engineObjectInBox = [](const StaveRecord*, int, int, int, int, int, int, int, int) { return -1; };
    SetStavePassSeam(seam);
    sys.page = drawing.Plane();
    sys.Clefs().Add(Symbol(barCode, bar, bar + 3, 0)).Add(Note(300, 0));
    for (const NoteRecord& n : heads) sys.Add(n);
    sys.Add(Note(700, 0));
    sys.Run();
    SetStavePassSeam(StavePassSeam{});
    return sys.Keys(0);
}

TEST(ScanStaveSymbols, KeyChangeBehindAPlainOrEndRepeatBarLine) {
    // The accidental of a single note there is no key, nor are accidentals a
    // head follows closely; an end repeat is no double bar line announcing
    // the change, and the same rules hold behind it.
    struct Case {
        const char* what;
        int bar;
        int sharps;
        int headAfter;  // x of a head after the last sharp, 0 for none
        int key;        // the key read behind the bar line, 0 for none
    } cases[] = {
        {"three sharps",                               48, 3, 0,  3},
        {"the sharp of one note",                      48, 1, 0,  0},
        {"two sharps a head follows",                  48, 2, 10, 0},
        {"two sharps, a head a space on",              48, 2, 40, 2},
        {"three sharps behind an end repeat",          51, 3, 0,  3},
        {"the sharp of one note behind an end repeat", 51, 1, 0,  0},
        {"two sharps a head follows, end repeat",      51, 2, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System units(1);
        SetStaveDrawingUnits(units.staves.data(), 0);
        const int lastRight = kKeyBar + 4 + StaveLineUnit + kSpace + 20 * (c.sharps - 1) + 7;
        std::vector<NoteRecord> heads;
        if (c.headAfter) heads.push_back(Note(lastRight + c.headAfter, 0));
        std::vector<SymbolRecord> keys = KeysBehindABarLine(c.sharps, heads, c.bar);
        ASSERT_EQ(c.key ? 1u : 0u, keys.size());
        if (c.key) {
            EXPECT_EQ(17, keys[0].code);
            EXPECT_EQ(c.key, keys[0].value);
            EXPECT_GT(keys[0].left, kKeyBar);
        }
    }
}

// A head between the bar line and the key's first accidental, or one
// reaching over it, leaves the accidentals to the notes; a head that ends
// where the first accidental's window starts touches neither rule, and the
// key stands (a head right behind the bar line is no proof against a key).
TEST(ScanStaveSymbols, KeyChangeBesideAHeadRightBehindItsBarLine) {
    const std::vector<SymbolRecord> alone = KeysBehindABarLine(3, {});
    ASSERT_EQ(1u, alone.size());
    const int first = alone[0].left;
    struct Case {
        const char* what;
        int headRight;  // relative to where the first accidental's window starts
        bool key;
    } cases[] = {
        {"a head ending before it",       -1, false},
        {"a head ending where it starts", 0,  true },
        {"a head reaching over it",       1,  false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoteRecord head = Note(kKeyBar + 4, 0);
        head.right = int16_t(first + c.headRight);
        std::vector<SymbolRecord> keys = KeysBehindABarLine(3, {head});
        ASSERT_EQ(c.key ? 1u : 0u, keys.size());
        if (c.key) {
            EXPECT_EQ(3, keys[0].value);
            EXPECT_EQ(first, keys[0].left);
        }
    }
}

// A natural centred at (cx, cy): two stems offset up and down, two thick bars.
void DrawNatural(pagedrawing::Page& page, int cx, int cy) {
    page.Fill(cx - 4, cy - 24, cx - 3, cy + 12);
    page.Fill(cx + 3, cy - 12, cx + 4, cy + 24);
    page.Fill(cx - 4, cy - 6, cx + 4, cy - 3);
    page.Fill(cx - 4, cy + 3, cx + 4, cy + 6);
}

// Behind a plain bar line the naturals that cancel the key in force (two
// sharps) come first: alone they change the key to none, and one accidental
// behind them is a key (a single one behind a bar line is otherwise a note's).
TEST(ScanStaveSymbols, KeyChangeWithNaturalsBehindAPlainBarLine) {
    struct Case {
        const char* what;
        int naturals, sharps;
        int headAfter;        // x of a head after the last sign, 0 for none
        int key;              // sharps of the key read behind the bar line, 0 for none, -1 for no key
        bool headInNaturals;  // a head read in the first natural's ink
        bool clefOver;        // a clef change recognised over the naturals' ink
    } cases[] = {
        {"two naturals",                      2, 0, 0, 0,  false, false},
        {"two naturals and a sharp",          2, 1, 0, 1,  false, false},
        {"the natural of one note",           1, 0, 0, -1, false, false},
        {"two naturals a head follows",       2, 0, 4, -1, false, false},
        {"a sharp without naturals first",    0, 1, 0, -1, false, false},
        {"a head read in a natural, a sharp", 2, 1, 0, 1,  true,  false},
 // A clef's uprights pass the places as naturals' stems do.
        {"a clef change behind the bar line", 2, 0, 0, -1, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(1);
        pagedrawing::Page drawing(800, 300);
        const int top = sys.staves[0].top, bar = 400;
        SetStaveDrawingUnits(sys.staves.data(), 0);
        auto rowY = [&](int row) { return top + (row - 4) * kSpace / 2; };
        const int rows[] = {4, 7};
        int x = bar + 4 + StaveLineUnit + kSpace;
        for (int i = 0; i < c.naturals; i++, x += 20) DrawNatural(drawing, x, rowY(rows[i]));
        const int sharpX = x;
        for (int i = 0; i < c.sharps; i++, x += 20) DrawSharp(drawing, x, rowY(rows[i]));
        pagedrawing::Page sample(800, 300);
        DrawSharp(sample, 100, 100);
        XxXTables t;
        symbolsamples::AddSample(
            t, kGrid8x8, symbolsamples::Crop(sample, 100 - kSpace / 2, 100 - kSpace / 2, kSpace, kSpace),
            kSymbolCodeSharpKey);
        symbolsamples::TablesInForce tables(t);
        StavePassSeam seam;
        seam.engineObjectInBox = [](const StaveRecord*, int, int, int, int, int, int, int, int) {
            return -1;
        };
        SetStavePassSeam(seam);
        sys.page = drawing.Plane();
        sys.Clefs().Add(Symbol(17, kLeft + 45, kLeft + 75, 0, 2)).Add(Note(300, 0));
        sys.Add(Symbol(48, bar, bar + 3, 0));
        if (c.headAfter) sys.Add(Note(x - 20 + 7 + c.headAfter, 0));
        if (c.headInNaturals) sys.Add(Note(bar + 4 + StaveLineUnit + kSpace - 6, 0));
        if (c.clefOver) {
            SymbolRecord clef = Symbol(2, bar + 6, sharpX - 10, 0);
            clef.weight = 100;
            sys.Add(clef);
        }
        sys.Add(Note(700, 0));
        sys.Run();
        SetStavePassSeam(StavePassSeam{});
        std::vector<SymbolRecord> changes;
        for (int code : {16, 17, 18})
            for (const SymbolRecord& k : sys.Of(code, 0))
                if (k.left > bar) changes.push_back(k);
        ASSERT_EQ(c.key >= 0 ? 1u : 0u, changes.size());
        if (c.key < 0) continue;
        EXPECT_EQ(c.key ? 17 : 18, changes[0].code);
        EXPECT_EQ(c.key, changes[0].value);
        if (c.key) {
            EXPECT_NEAR(sharpX - kSpace / 2, changes[0].left, 3);
        }
    }
}

// The search for a key change behind the naturals that cancel a long key
// reaches several spaces past a bar line: what it finds behind notes or
// behind the next bar line is not this bar line's key. Sharps standing after
// notes inside a bar are no key change at all.
TEST(ScanStaveSymbols, KeyChangeStandsRightBehindItsBarLine) {
    struct Case {
        const char* what;
        bool secondBar;  // a bar line right before the sharps
        int changes;     // keys read after the first bar line
    } cases[] = {
        {"three sharps behind the next bar line", true,  1},
        {"three sharps after notes in the bar",   false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(1);
        pagedrawing::Page drawing(800, 300);
        const int top = sys.staves[0].top, firstBar = 300, bar = 470;
        SetStaveDrawingUnits(sys.staves.data(), 0);
        auto rowY = [&](int row) { return top + (row - 4) * kSpace / 2; };
        const int rows[] = {4, 7, 3};
        const int cx1 = bar + 4 + StaveLineUnit + kSpace;
        for (int i = 0; i < 3; i++) DrawSharp(drawing, cx1 + 20 * i, rowY(rows[i]));
        XxXTables t;
        symbolsamples::AddSample(
            t, kGrid8x8, symbolsamples::Crop(drawing, cx1 - kSpace / 2, rowY(4) - kSpace / 2, kSpace, kSpace),
            kSymbolCodeSharpKey);
        symbolsamples::TablesInForce tables(t);
        StavePassSeam seam;
        seam.engineObjectInBox = [](const StaveRecord*, int, int, int, int, int, int, int, int) {
            return -1;
        };
        SetStavePassSeam(seam);
        sys.page = drawing.Plane();
        // Seven sharps in force: their naturals would reach 160 pixels on.
        sys.Clefs().Add(Symbol(17, kLeft + 45, kLeft + 45 + 6 * 24 + 8, 0, 7)).Add(Note(250, 0));
        sys.Add(Symbol(48, firstBar, firstBar + 3, 0)).Add(Note(360, 0)).Add(Note(420, 0));
        if (c.secondBar) sys.Add(Symbol(48, bar, bar + 3, 0));
        sys.Add(Note(700, 0));
        sys.Run();
        SetStavePassSeam(StavePassSeam{});
        std::vector<SymbolRecord> changes;
        for (const SymbolRecord& k : sys.Keys(0))
            if (k.left > firstBar) changes.push_back(k);
        ASSERT_EQ(size_t(c.changes), changes.size());
        if (c.changes) {
            EXPECT_EQ(3, changes[0].value);
            EXPECT_GT(changes[0].left, bar);
        }
        EXPECT_EQ(c.secondBar ? 2u : 1u, sys.Of(48, 0).size());
        EXPECT_EQ(4, sys.noteCount);
    }
}

// The group stage hands the key scan the working copy, whose stave lines are
// gone: the sharps are drawn there only, and the page image is blank.
TEST(ScanStaveSymbols, GroupStageScansTheWorkingCopy) {
    System sys(2);
    pagedrawing::Page copy(800, 500), blank(800, 500);
    const int lowerTop = sys.staves[1].top, clefRight = kLeft + 40;
    SetStaveDrawingUnits(sys.staves.data(), 1);
    const int cx1 = clefRight + StaveLineUnit + kSpace;
    auto rowY = [&](int row) { return lowerTop + (row - 4) * kSpace / 2; };
    DrawSharp(copy, cx1, rowY(4));
    DrawSharp(copy, cx1 + 20, rowY(7));
    XxXTables t;
    symbolsamples::AddSample(
        t, kGrid8x8, symbolsamples::Crop(copy, cx1 - kSpace / 2, rowY(4) - kSpace / 2, kSpace, kSpace),
        kSymbolCodeSharpKey);
    symbolsamples::TablesInForce tables(t);
    StavePassSeam seam;
    seam.engineObjectInBox = [](const StaveRecord*, int, int, int, int, int, int, int, int) { return -1; };
    SetStavePassSeam(seam);
    PageWorkingSet set;
    ASSERT_TRUE(set.Allocate());
    set.symbols[0] = Symbol(2, kLeft + 10, clefRight, 0);
    set.symbolCount = 1;
    set.notes[0] = Note(300, 0);
    set.noteCount = 1;
    PageToRead page;
    page.image = blank.Plane();
    ReadingPass pass;
    pass.page = &page;
    pass.firstCopy = copy.bits.data();
    pass.staves = sys.staves.data();
    pass.staveCount = int(sys.staves.size());
    pass.set = &set;
    ScanGroupStaveSymbols(pass, 0);
    SetStavePassSeam(StavePassSeam{});
    int sharps = 0;
    for (int i = 0; i < set.symbolCount; i++)
        if (set.symbols[size_t(i)].code == 17 && set.symbols[size_t(i)].staff == 1)
            sharps = set.symbols[size_t(i)].value;
    EXPECT_EQ(2, sharps);
}

TEST(ScanStaveSymbols, KeyAgreementAcrossTwoStaves) {
    struct Case {
        int value;
        bool transposing;
        int keysOn0, keysOn1;
    } cases[] = {
        {1, false, 0, 0}, // one vote against one, a single accidental: a minority
        {2, false, 1, 1}, // two accidentals: copied
        {1, true,  1, 0}, // transposing staves: left as read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        System sys(2);
        sys.Clefs().Add(Symbol(17, kLeft + 45, kLeft + 45 + 10 * c.value, 0, c.value));
        sys.Run(false, c.transposing);
        EXPECT_EQ(c.keysOn0, int(sys.Keys(0).size()));
        ASSERT_EQ(c.keysOn1, int(sys.Keys(1).size()));
        if (c.keysOn1) {
            EXPECT_EQ(c.value, sys.Keys(1)[0].value);
            EXPECT_EQ(17, sys.Keys(1)[0].code);
        }
    }
}

TEST(ScanStaveSymbols, KeysReadDifferentlyOnStavesStayAsRead) {
    // A wind system: keys read on each stave at the same place. Staves that
    // agree make the key the system's; staves that differ are parts written
    // in keys of their own, and a stave that read none stays without.
    struct Case {
        const char* what;
        std::vector<int> read;  // accidentals read on staves 0-2 (sharps), 0 for none
        std::vector<int> kept;  // the keys afterwards, 0 for none
    } cases[] = {
        {"all agree",                {2, 2, 2}, {2, 2, 2}},
        {"one stave missed the key", {3, 0, 3}, {3, 3, 3}},
        {"clarinet and saxophone",   {2, 4, 5}, {2, 4, 5}},
        {"horn and trumpet apart",   {1, 0, 2}, {1, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(3);
        sys.Clefs();
        for (int s = 0; s < 3; s++)
            if (c.read[size_t(s)] > 0)
                sys.Add(Symbol(17, kLeft + 45, kLeft + 45 + 10 * c.read[size_t(s)], s, c.read[size_t(s)]));
        sys.Run();
        for (int s = 0; s < 3; s++) {
            SCOPED_TRACE(s);
            std::vector<SymbolRecord> keys = sys.Keys(s);
            ASSERT_EQ(c.kept[size_t(s)] > 0 ? 1u : 0u, keys.size());
            if (!keys.empty()) {
                EXPECT_EQ(c.kept[size_t(s)], keys[0].value);
            }
        }
    }
}

TEST(ScanStaveSymbols, KeyAgreementDropsNoteAndAccidentalsInTheKey) {
    // The key is copied to stave 1, where a head lies inside it and a note
    // further on has an accidental item inside it.
    struct Case {
        const char* what;
        int keyWeight, headWeight;
        bool headKept;
    } cases[] = {
        {"a found key, a found head",           7,   7,   false},
        {"a taken-over key, a recognised head", 100, 100, false},
        {"a found key, a recognised head",      7,   100, true }, // the key is the misreading
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(2);
        SymbolRecord key = Symbol(16, kLeft + 45, kLeft + 75, 0, 3);
        key.weight = int16_t(c.keyWeight);
        sys.Clefs().Add(key);
        NoteRecord n = Note(kLeft + 300, 1);
        n.itemCount = 1;
        n.items[0] = NoteItem{int16_t(kLeft + 50), int16_t(kLeft + 58), 120, 130, 130, 0, 1, 0, 100};
        NoteRecord head = Note(kLeft + 60, 1);
        head.weight = int16_t(c.headWeight);
        sys.Add(n).Add(head);
        sys.Run();
        ASSERT_EQ(1u, sys.Keys(1).size());
        ASSERT_EQ(c.headKept ? 2 : 1, sys.noteCount);
        for (int i = 0; i < sys.noteCount; i++)
            if (sys.notes[size_t(i)].left == kLeft + 300) {
                EXPECT_EQ(0, sys.notes[size_t(i)].itemCount);
            }
    }
}

// A key the scans found on top of the stave's first chord (two voices a
// second apart look like a sharp): neither the key's area nor the zone
// behind the clef takes the engine's heads with it.
TEST(ScanStaveSymbols, FoundKeyOverTheFirstChordKeepsRecognisedHeads) {
    struct Case {
        const char* what;
        int keyWeight, headWeight;
        bool kept;
    } cases[] = {
        {"a found key, recognised heads",      0,   100, true },
        {"a found key, found heads",           0,   7,   false},
        {"a taken-over key, recognised heads", 100, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(1);
        SymbolRecord clef = Symbol(2, kLeft + 10, kLeft + 40, 0);
        clef.weight = 100;
        SymbolRecord key = Symbol(17, kLeft + 64, kLeft + 74, 0, 1);
        key.weight = int16_t(c.keyWeight);
        sys.Add(clef).Add(key);
        for (int left : {kLeft + 58, kLeft + 59}) {
            NoteRecord head = Note(left, 0);
            head.weight = int16_t(c.headWeight);
            sys.Add(head);
        }
        sys.Add(Note(300, 0));
        sys.Run();
        EXPECT_EQ(c.kept ? 3 : 1, sys.noteCount);
    }
}

// Steps 7 and 28 around a clef: what it covers, and the half space behind it.
// A treble clef with a small 8 under its tail sounds an octave lower, also
// when a dark copy joins the 8 to the tail by a stroke-wide neck; a ring
// (joined or not), a blob, a slur passing under it or an 8 under another
// clef leave it as it is.
TEST(ScanStaveSymbols, OctaveClefFromTheEightUnderIt) {
    enum Mark { kNothing, kEight, kThinEight, kRing, kBlob, kSlur };
    struct Case {
        const char* what;
        int clef;
        Mark mark;
        int neck;  // pixels of a stroke closing the gap between the tail and the mark, 0 none
        int octave;
    } cases[] = {
        {"an 8 under a treble clef",                     2, kEight,     0, kClefSounds8vb      },
        {"an 8 joined to the tail by a neck",            2, kEight,     5, kClefSounds8vb      },
        {"a thin-stroked 8 joined by a neck",            2, kThinEight, 5, kClefSounds8vb      },
        {"a small clef's 8 on a neck over half as wide", 2, kThinEight, 6, kClefSounds8vb      },
        {"nothing under it",                             2, kNothing,   0, kClefSoundsAsWritten},
        {"a ring under it",                              2, kRing,      0, kClefSoundsAsWritten},
        {"a ring joined to the tail",                    2, kRing,      5, kClefSoundsAsWritten},
        {"a blob under it",                              2, kBlob,      0, kClefSoundsAsWritten},
        {"a slur passing under it",                      2, kSlur,      0, kClefSoundsAsWritten},
        {"an 8 under a bass clef",                       8, kEight,     0, kClefSoundsAsWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(1);
        pagedrawing::Page drawing(800, 300);
        const int bottomLine = sys.staves[0].bottom, x0 = 60, x1 = 70, y0 = bottomLine + 24, y1 = y0 + 16;
        drawing.Fill(62, bottomLine - 14, 64, bottomLine + 10);  // the clef's tail
        auto ring = [&](int top, int bottom) {
            drawing.Fill(x0, top, x1, top + 1);
            drawing.Fill(x0, bottom - 1, x1, bottom);
            drawing.Fill(x0, top, x0 + 1, bottom);
            drawing.Fill(x1 - 1, top, x1, bottom);
        };
        // Loops of thin strokes, a bar of seven pixels over and under two
        // sides, their corners touching: no row holds twice the neck's five
        // pixels, but the loops span more than twice it.
        auto thinRing = [&](int top, int bottom) {
            drawing.Fill(x0 + 2, top, x1 - 2, top + 1);
            drawing.Fill(x0 + 2, bottom - 1, x1 - 2, bottom);
            drawing.Fill(x0, top + 2, x0 + 1, bottom - 2);
            drawing.Fill(x1 - 1, top + 2, x1, bottom - 2);
        };
        if (c.mark == kEight) {
            ring(y0, (y0 + y1) / 2);
            ring((y0 + y1) / 2, y1);
        }
        if (c.mark == kThinEight) {
            thinRing(y0, (y0 + y1) / 2);
            thinRing((y0 + y1) / 2, y1);
        }
        if (c.mark == kRing) ring(y0, y1);
        if (c.mark == kBlob) drawing.Fill(x0, y0 + 2, x1, y1 - 2);
        if (c.mark == kSlur) drawing.Fill(kLeft - 20, y0 + 6, kLeft + 100, y0 + 8);
        // Five pixels are wider than a third of a space and half the mark's
        // width; six, the neck of a small clef's 8, are over half of it.
        if (c.neck) drawing.Fill(61, bottomLine + 10, 61 + c.neck - 1, y0);
        sys.page = drawing.Plane();
        sys.Add(Symbol(c.clef, kLeft + 10, kLeft + 40, 0)).Add(Note(300, 0));
        sys.Run();
        std::vector<SymbolRecord> clefs = sys.Of(c.clef, 0);
        ASSERT_EQ(1u, clefs.size());
        EXPECT_EQ(c.octave, clefs[0].value);
    }
}

// Glyphs of the program's music font, placed by their ink box.
const int kTrebleGlyph = 93, kAltoGlyph = 92, kBassGlyph = 91, kEightGlyph = 78;

// Draws the glyph at `scale` with its ink box's left at x and its top (or,
// with `centred`, its middle) at y; answers the box drawn.
std::vector<int> DrawGlyphAt(const musicglyphs::MusicFont& font, pagedrawing::Page& page, int glyph, int x,
                             int y, double scale, bool centred = false) {
    const double space = kSpace * scale;
    const std::vector<int> box = font.Box(glyph, 100, 400, space);
    const int top = centred ? y - (box[3] - box[1]) / 2 : y;
    font.Draw(page, glyph, x - (box[0] - 100), top + (400 - box[1]), space);
    return {x, top, x + box[2] - box[0], top + box[3] - box[1]};
}

TEST(ScanStaveSymbols, ClefChangesBesideBarLines) {
    const musicglyphs::MusicFont font(std::string(MERROWDALE_PROGRAM_FONTS) + "/MRWDLX__.TTF");
    ASSERT_TRUE(font.Loaded());
    enum Shape {
        kNothing,
        kSmallTreble,
        kTrebleEight,
        kTrebleJoinedEight,
        kBass,
        kAlto,
        kStemmedHead,
        kBeamedPair,
        kNaturalAndFlats
    };
    struct Case {
        const char* what;
        Shape shape;
        bool before;  // printed left of the bar line, else right of it
        int found;    // the code of a clef the classifier found over the ink, 0 none
        int code, octave;
    } cases[] = {
        {"a small treble clef right behind a bar line", kSmallTreble,       false, 0, 2,  kClefSoundsAsWritten},
        {"a small treble clef right before a bar line", kSmallTreble,       true,  0, 2,  kClefSoundsAsWritten},
        {"a bass clef in the middle of the line",       kBass,              false, 0, 8,  kClefSoundsAsWritten},
        {"a small treble clef with an 8 under it",      kTrebleEight,       false, 0, 2,  kClefSounds8vb      },
        {"a treble clef whose 8 a dark copy joined",    kTrebleJoinedEight, false, 0, 2,  kClefSounds8vb      },
        {"an alto clef",                                kAlto,              false, 0, 5,  kClefSoundsAsWritten},
        {"a bar line with nothing behind it",           kNothing,           false, 0, -1, 0                   },
        {"a stemmed head behind a bar line",            kStemmedHead,       false, 0, -1, 0                   },
        {"two beamed notes behind a bar line",          kBeamedPair,        false, 0, -1, 0                   },
        {"a found clef over a bass clef",               kBass,              false, 8, 8,  kClefSoundsAsWritten},
 // A key change's signs matched by the classifier's clef samples.
        {"a found alto clef over a natural and flats",  kNaturalAndFlats,   false, 5, -1, 0                   },
        {"a found bass clef over a natural and flats",  kNaturalAndFlats,   false, 8, -1, 0                   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(1);
        const StaveRecord& st = sys.staves[0];
        pagedrawing::Page drawing(800, 300);
        const int bar = 400, top = st.top, bottom = st.bottom;
        drawing.Fill(bar, top, bar + 2, bottom);
        const int at = c.before ? bar - 8 - 2 * kSpace : bar + 8;
        switch (c.shape) {
        case kNothing: break;
        case kSmallTreble: DrawGlyphAt(font, drawing, kTrebleGlyph, at, top - kSpace / 2, 0.8); break;
        case kTrebleEight: {
            std::vector<int> clef = DrawGlyphAt(font, drawing, kTrebleGlyph, at, top - kSpace / 2, 0.8);
            const std::vector<int> eight = font.Box(kEightGlyph, 100, 400, kSpace * 0.8);
            DrawGlyphAt(font, drawing, kEightGlyph, (clef[0] + clef[2]) / 2 - (eight[2] - eight[0]) / 2,
                        clef[3] + 3, 0.8);
            break;
        }
        case kTrebleJoinedEight: {
            // Full size, the 8 hanging from the tail's foot by a five-pixel
            // neck: one piece of ink, taller than a clef alone.
            std::vector<int> clef = DrawGlyphAt(font, drawing, kTrebleGlyph, at, top - 2 * kSpace, 1.0);
            const std::vector<int> eight = font.Box(kEightGlyph, 100, 400, kSpace);
            const int mid = (clef[0] + clef[2]) / 2;
            DrawGlyphAt(font, drawing, kEightGlyph, mid - (eight[2] - eight[0]) / 2, clef[3] + 3, 1.0);
            drawing.Fill(mid - 2, clef[3], mid + 2, clef[3] + 3);
            break;
        }
        case kBass: DrawGlyphAt(font, drawing, kBassGlyph, at, top, 1.0); break;
        case kAlto: DrawGlyphAt(font, drawing, kAltoGlyph, at, (top + bottom) / 2, 1.0, true); break;
        case kStemmedHead:
            drawing.Fill(at, top + 3 * kSpace, at + 18, top + 4 * kSpace - 2);
            drawing.Fill(at + 17, top - kSpace, at + 18, top + 3 * kSpace + 4);
            break;
        case kBeamedPair:
            for (int x : {at, at + 30}) {  // heads under the stave
                drawing.Fill(x, top + 4 * kSpace + 2, x + 18, top + 5 * kSpace);
                drawing.Fill(x + 17, top - kSpace, x + 18, top + 4 * kSpace + 6);
            }
            drawing.Fill(at + 17, top - kSpace, at + 48, top - kSpace + 7);
            break;
        case kNaturalAndFlats:
            DrawNatural(drawing, at + 4, top + kSpace);
            for (int i = 1; i <= 2; i++) {  // a flat's stem and its bowl
                const int x = at + 4 + i * kSpace, y = top + (i == 1 ? 2 : 1) * kSpace;
                drawing.Fill(x - 4, y - 2 * kSpace, x - 3, y + 4);
                drawing.Fill(x - 4, y - 4, x + 4, y + 4);
            }
            break;
        }
        sys.page = drawing.Plane();
        sys.Clefs().Add(Symbol(48, bar, bar + 2, 0)).Add(Note(200, 0)).Add(Note(600, 0));
        if (c.found) sys.Add(Symbol(c.found, at, at + 2 * kSpace, 0));
        sys.Run();
        std::vector<SymbolRecord> changes;
        for (int i = 0; i < sys.count; i++) {
            const SymbolRecord& r = sys.symbols[size_t(i)];
            if (r.code >= 1 && r.code <= 15 && r.left > kLeft + 100) changes.push_back(r);
        }
        if (c.code < 0) {
            EXPECT_TRUE(changes.empty());
            continue;
        }
        ASSERT_EQ(1u, changes.size());
        EXPECT_EQ(c.code, changes[0].code);
        EXPECT_EQ(c.octave, changes[0].value);
        EXPECT_LT(std::abs(changes[0].left - at), kSpace);
    }
}

TEST(ScanStaveSymbols, NotesUnderAndBehindAClef) {
    struct Case {
        const char* what;
        int clefLeft, clefWeight, noteLeft, noteWeight;
        bool kept;
    } cases[] = {
        {"a found clef mid-stave over a recognised head",        400,        7,   410,        100, true },
        {"a found clef mid-stave over a found head",             400,        7,   410,        7,   false},
        {"a taken-over clef mid-stave over a recognised head",   400,        100, 410,        100, false},
        {"a found clef at the stave's start, a recognised head", kLeft + 10, 7,   kLeft + 20, 100, false},
        {"a recognised head just behind a found mid-stave clef", 400,        7,   442,        100, true },
        {"a found head just behind it",                          400,        7,   442,        7,   false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(1);
        sys.Add(Symbol(2, kLeft + 10, kLeft + 40, 0)).Add(Note(200, 0));
        SymbolRecord clef = Symbol(8, c.clefLeft, c.clefLeft + 40, 0);
        clef.weight = int16_t(c.clefWeight);
        clef.doubt = 5;
        NoteRecord head = Note(c.noteLeft, 0);
        head.weight = int16_t(c.noteWeight);
        sys.Add(clef).Add(head);
        sys.Run();
        bool found = false;
        for (int i = 0; i < sys.noteCount; i++) found |= sys.notes[size_t(i)].left == c.noteLeft;
        EXPECT_EQ(c.kept, found);
    }
}

TEST(ScanStaveSymbols, PlaceholderKeys) {
    struct Case {
        int code;
        bool expected;
    } cases[] = {
        {49, true },
        {54, true },
        {56, true },
        {48, false}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        System sys(1);
        sys.Clefs().Add(Note(kLeft + 100, 0)).Add(Symbol(c.code, 300, 306, 0)).Add(Note(340, 0));
        sys.Run();
        // After the clef: always (no key follows it).
        std::vector<SymbolRecord> keys = sys.Of(16, 0);
        bool afterClef = false, afterBar = false;
        for (const SymbolRecord& k : keys) {
            EXPECT_EQ(kEmptyKeyValue, k.value);
            EXPECT_EQ(k.left + 1, k.right);
            afterClef |= k.left == kLeft + 41;
            afterBar |= k.left == 307;
        }
        EXPECT_TRUE(afterClef);
        EXPECT_EQ(c.expected, afterBar);
    }
    System read(1);
    read.Clefs().Add(Symbol(17, kLeft + 45, kLeft + 60, 0, 1));
    read.Run();
    EXPECT_TRUE(read.Of(16, 0).empty());  // a key follows the clef
}

// A key change behind a bar line whose right edge touches the key: the bar
// line stays; one whose centre lies inside the key goes.
TEST(ScanStaveSymbols, BarLineBeforeAKeyChangeStays) {
    struct Case {
        int code, left;
        bool kept;
    } cases[] = {
        {54, 396, true },
        {49, 396, true },
        {52, 396, true },
        {51, 396, true },
        {48, 396, true },
        {54, 418, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " at " << c.left);
        System sys(1);
        sys.Clefs().Add(Note(200, 0)).Add(Symbol(c.code, c.left, c.left + 10, 0));
        sys.Add(Symbol(16, 406, 440, 0, 2)).Add(Note(500, 0));
        sys.Run();
        EXPECT_EQ(c.kept, sys.Of(c.code).size() == 1u);
        EXPECT_EQ(1u, sys.Keys(0).size());
    }
}

// --- Time signatures ---

TEST(ScanStaveSymbols, CommonTimeCrossedByABarLineIsCutTime) {
    System sys(1);
    sys.Clefs().Add(Symbol(42, 120, 140, 0)).Add(Symbol(48, 128, 130, 0));
    sys.Run();
    EXPECT_TRUE(sys.Of(42).empty());
    EXPECT_EQ(1u, sys.Of(43).size());
    EXPECT_TRUE(sys.Of(48).empty());
}

TEST(ScanStaveSymbols, CutTimeKeepsNoBarLineOverIt) {
    for (int code : {49, 54, 57}) {
        SCOPED_TRACE(code);
        System sys(1);
        sys.Clefs().Add(Symbol(43, 120, 140, 0)).Add(Symbol(code, 130, 134, 0));
        sys.Run();
        EXPECT_TRUE(sys.Of(code).empty());
        EXPECT_EQ(1u, sys.Of(43).size());
    }
}

// A sign's strokes stand at its left (C clefs) or in its middle (cut time):
// a bar line the sign only touches at its right is a bar line of its own,
// which a blurred chord read as a doubtful cut time must not take away.
TEST(ScanStaveSymbols, BarLineTouchingASignsRightEdgeStays) {
    struct Case {
        const char* what;
        int sign, signLeft, signRight, barLeft;
        bool kept;
    } cases[] = {
        {"through a cut time's middle",         43, 300, 336, 317, false},
        {"through a common time's middle",      42, 300, 336, 317, false},
        {"on an alto clef's thick stroke",      5,  300, 330, 302, false},
        {"touching a cut time's right edge",    43, 300, 336, 334, true },
        {"touching a common time's right edge", 42, 300, 336, 334, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(1);
        sys.Clefs().Add(Note(200, 0)).Add(Symbol(c.sign, c.signLeft, c.signRight, 0));
        sys.Add(Symbol(48, c.barLeft, c.barLeft + 4, 0)).Add(Note(400, 0));
        sys.Run();
        EXPECT_EQ(c.kept ? 1u : 0u, sys.Of(48).size());
    }
}

TEST(ScanStaveSymbols, TimeSignatureAgreement) {
    struct Case {
        const char* what;
        int staves, with, conflicting;
        int expected;  // staves with the common-time sign afterwards
    } cases[] = {
        {"one of three (33 %)",      3, 1, 0, 3},
        {"one of four (25 %)",       4, 1, 0, 0},
        {"two of three against one", 3, 2, 1, 3},
 // The lone sign goes first; the other then stands alone and is copied.
        {"one of three against one", 3, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(c.staves);
        sys.Clefs();
        for (int s = 0; s < c.with; s++) sys.Add(Symbol(42, 120, 140, s));
        for (int s = c.with; s < c.with + c.conflicting; s++) sys.Add(Symbol(43, 120, 140, s));
        sys.Run();
        EXPECT_EQ(c.expected, int(sys.Of(42).size()));
        if (c.conflicting) {
            EXPECT_EQ(c.expected ? 0 : 3, int(sys.Of(43).size()));
        }
    }
}

// A digit the scan was unsure of (doubt above the accepted 5) is never
// written: when the same digit is read on another stave of the system, it is
// as sure as that one, or its stave keeps the upper digit alone and gets no
// time signature (a 2/4 on a piano's treble stave was lost so).
TEST(ScanStaveSymbols, TimeDigitsReadAlikeOnTwoStavesAreBothSure) {
    struct Case {
        const char* what;
        int lowerDoubt[2];  // doubt of the lower digit 4 on each stave, 0: not read there
        bool sure[2];       // whether each stave's lower digit is sure afterwards
    } cases[] = {
        {"unsure on the first, sure on the second", {15, -5}, {true, true}  },
        {"unsure on the second, sure on the first", {-5, 15}, {true, true}  },
        {"unsure on both",                          {15, 15}, {false, false}},
        {"unsure and read on one stave only",       {15, 0},  {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(2);
        sys.Clefs();
        for (int s = 0; s < 2; s++) {
            sys.Add(Symbol(34, 120, 140, s));
            if (!c.lowerDoubt[s]) continue;
            SymbolRecord lower = Symbol(36, 120, 140, s);
            lower.topRow = 8;
            lower.doubt = int16_t(c.lowerDoubt[s]);
            sys.Add(lower);
        }
        sys.Run();
        for (int s = 0; s < 2; s++) {
            std::vector<SymbolRecord> lower = sys.Of(36, s);
            ASSERT_EQ(1u, lower.size()) << "stave " << s;
            EXPECT_EQ(c.sure[s], lower[0].doubt <= 5) << "stave " << s;
            EXPECT_EQ(1u, sys.Of(34, s).size()) << "stave " << s;
        }
    }
}

TEST(ScanStaveSymbols, TimeSignatureOnlyAtABarsStart) {
    // A sign read among the notes of a bar (a tuplet's 3, a fingering, a
    // note head and stem taken for C) would change every later bar's length.
    struct Case {
        const char* what;
        int code, left;
        bool noteBefore, restBefore, barBefore, kept;
        int keyAt;  // left of a key signature, 0 for none
    } cases[] = {
        {"after the clef",                  42, 120, false, false, false, true,  0  },
        {"digits behind a bar line",        35, 408, true,  false, true,  true,  0  },
        {"cut time behind a bar line",      43, 408, true,  false, true,  true,  0  },
        {"a 3 after a note",                35, 330, true,  false, false, false, 0  },
        {"a C after a note behind the bar", 42, 460, true,  false, true,  false, 0  },
        {"digits after a rest",             33, 330, false, true,  false, false, 0  },
        {"cut time before a key: naturals", 43, 408, true,  false, true,  false, 440},
        {"C after the key",                 42, 460, true,  false, true,  true,  410},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(1);
        sys.Clefs().Add(Symbol(c.code, c.left, c.left + 20, 0));
        if (c.noteBefore) sys.Add(Note(300, 0));
        if (c.restBefore) sys.Add(Symbol(69, 296, 310, 0));
        if (c.barBefore) sys.Add(Symbol(48, 400, 403, 0));
        if (c.barBefore && c.left > 440 && !c.keyAt) sys.Add(Note(420, 0));
        if (c.keyAt) sys.Add(Symbol(17, c.keyAt, c.keyAt + 40, 0, 3));
        sys.Run();
        EXPECT_EQ(c.kept ? 1u : 0u, sys.Of(c.code).size());
    }
}

// The naturals that cancel the key in force (two sharps) right behind a bar
// line, read as cut time: at a line's end the courtesy key's sharps behind
// them are never searched, so no key after the sign tells. A sign behind
// the naturals, or behind a bar line with no naturals, is a time change.
TEST(ScanStaveSymbols, NaturalsBehindABarLineAreNoTimeSign) {
    struct Case {
        const char* what;
        int bar;       // x of the bar line
        int naturals;  // drawn behind it
        int signAt;    // the sign's left, from the first natural's centre
        bool kept;
    } cases[] = {
        {"over the courtesy naturals at the line's end", 700, 2, 10, false},
        {"over the naturals of a change in the line",    400, 2, 10, false},
        {"a courtesy cut time at the line's end",        700, 0, 10, true },
        {"cut time behind the naturals",                 400, 2, 40, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(1);
        pagedrawing::Page drawing(800, 300);
        const int top = sys.staves[0].top;
        SetStaveDrawingUnits(sys.staves.data(), 0);
        auto rowY = [&](int row) { return top + (row - 4) * kSpace / 2; };
        const int rows[] = {4, 7};
        const int first = c.bar + 4 + StaveLineUnit + kSpace;
        for (int i = 0; i < c.naturals; i++) DrawNatural(drawing, first + 20 * i, rowY(rows[i]));
        StavePassSeam seam;
        seam.engineObjectInBox = [](const StaveRecord*, int, int, int, int, int, int, int, int) {
            return -1;
        };
        SetStavePassSeam(seam);
        sys.page = drawing.Plane();
        sys.Clefs().Add(Symbol(17, kLeft + 45, kLeft + 75, 0, 2)).Add(Note(300, 0));
        sys.Add(Symbol(48, c.bar, c.bar + 3, 0)).Add(Symbol(43, first + c.signAt, first + c.signAt + 20, 0));
        if (c.bar < 700) sys.Add(Note(650, 0));
        sys.Run();
        SetStavePassSeam(StavePassSeam{});
        EXPECT_EQ(c.kept ? 1u : 0u, sys.Of(43).size());
    }
}

// --- Bar lines ---

// On a system of one stave a bar line's ink stops at the outer lines; a
// stem of two voices through the stave runs on past them, even where the
// white between the two heads parts the upper voice's stem from the lower's.
// Where staves are joined the ink of a bar line runs on to the next stave.
TEST(ScanStaveSymbols, StemThroughTheStaveIsNoBarLine) {
    struct Case {
        const char* what;
        int staves;
        int from, to;            // the ink's rows, in half spaces from the top line (+ down)
        int whiteAt, whiteRows;  // a white gap in it: its first row in half spaces, its height
        bool kept;
    } cases[] = {
        {"a bar line",                                 1, 0,  8,  0,  0,  true },
        {"stems rising past the top line",             1, -3, 8,  0,  0,  false},
        {"stems falling past the bottom line",         1, 2,  11, 0,  0,  false},
        {"two voices' stems parted where heads meet",  1, -3, 11, 4,  5,  false},
        {"a bar line and a stem a space below",        1, 0,  12, 8,  16, true },
        {"a bar line under a tie just over the stave", 1, -2, 8,  -1, 5,  true },
        {"a bar line touching the next stave's",       2, 0,  23, 0,  0,  true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(c.staves);
        pagedrawing::Page drawing(800, 400);
        const int top = sys.staves[0].top, x = 400;
        drawing.Fill(x, top + c.from * kSpace / 2, x + 2, top + c.to * kSpace / 2);
        for (int y = top + c.whiteAt * kSpace / 2; y < top + c.whiteAt * kSpace / 2 + c.whiteRows; y++)
            for (int dx = 0; dx <= 2; dx++) drawing.Set(x + dx, y, false);
        sys.page = drawing.Plane();
        sys.Clefs().Add(Note(200, 0)).Add(Note(600, 0));
        for (int s = 0; s < c.staves; s++) sys.Add(Symbol(48, x, x + 3, s));
        sys.Run();
        EXPECT_EQ(c.kept ? 1u : 0u, sys.Of(48, 0).size());
    }
}

TEST(ScanStaveSymbols, BarLinesKeptWhereEnoughStavesAgree) {
    struct Case {
        const char* what;
        int x, on;  // bar lines at x on staves 0 .. on - 1 of four
        int expected;
    } cases[] = {
        {"three of four",                  400,         3, 4},
        {"two of four",                    400,         2, 0},
        {"two of four near the right end", kRight - 10, 2, 4},
        {"one of four near the right end", kRight - 10, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(4);
        sys.Clefs();
        for (int s = 0; s < c.on; s++) sys.Add(Symbol(48, c.x + s, c.x + s + 3, s));
        sys.Run();
        EXPECT_EQ(c.expected, int(sys.Of(48).size()));
        if (c.expected) {
            EXPECT_EQ(4, sys.StavesWith(48, c.x));
        }
    }
}

// A C clef's two vertical strokes are found as bar lines, its thick one as a
// four-bar rest; kept, they would split the bar the clef opens on every stave
// of the system, or fill bars that are not there.
TEST(ScanStaveSymbols, NoBarLineOrRestInsideACClef) {
    struct Case {
        const char* what;
        int clef, sign, left;  // the sign found inside the clef or beside it
        bool kept;
    } cases[] = {
        {"an alto clef's strokes as a repeat start",       5, 50, 410, false},
        {"a tenor clef's strokes as a double bar line",    6, 54, 410, false},
        {"a soprano clef's thick stroke",                  3, 48, 410, false},
        {"a tenor clef's thick stroke as a four-bar rest", 6, 73, 402, false},
        {"a bar line right after an alto clef",            5, 48, 440, true },
        {"a bar line through a treble clef",               2, 48, 412, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(2);
        sys.Clefs();
        for (int s = 0; s < 2; s++) {
            sys.Add(Note(300, s));
            sys.Add(Symbol(c.clef, 400, 430, s));
            sys.Add(Symbol(c.sign, c.left, c.left + 4, s));
            sys.Add(Note(500, s));
        }
        sys.Run();
        EXPECT_EQ(c.kept ? 2u : 0u, sys.Of(c.sign).size());
        int clefs = 0;
        for (const SymbolRecord& r : sys.Of(c.clef)) clefs += r.left == 400;
        EXPECT_EQ(2, clefs) << "the clef stays";
    }
}

TEST(ScanStaveSymbols, BarLineCodes) {
    struct Case {
        const char* what;
        int code, x;
        bool noteBefore, laterSystem;
        int expected;
    } cases[] = {
        {"double bar line before any note",            54, 300,         false, false, 50},
        {"double bar line after a note",               54, 300,         true,  false, 54},
        {"end repeat at the end of the last system",   51, kRight - 30, true,  false, 55},
 // A later system of fewer staves: the lower stave here is not in it.
        {"end repeat at the end of an earlier system", 51, kRight - 30, true,  true,  51},
        {"end repeat inside the last system",          51, 300,         true,  false, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(2, c.laterSystem);
        sys.Clefs();
        if (c.noteBefore) sys.Add(Note(kLeft + 120, 0));
        for (int s = 0; s < 2; s++) sys.Add(Symbol(c.code, c.x, c.x + 8, s));
        sys.Run();
        EXPECT_EQ(2u, sys.Of(c.expected).size());
        if (c.expected != c.code) {
            EXPECT_TRUE(sys.Of(c.code).empty());
        }
    }
}

TEST(ScanStaveSymbols, AlignedBarLinesTakeTheSystemPlace) {
    System sys(2);
    sys.Clefs().Add(Note(kLeft + 120, 0)).Add(Note(kLeft + 120, 1));
    sys.Add(Symbol(48, 400, 403, 0)).Add(Symbol(48, 404, 408, 1));
    sys.Run();
    std::vector<SymbolRecord> bars = sys.Of(48);
    ASSERT_EQ(2u, bars.size());
    for (const SymbolRecord& b : bars) {
        EXPECT_EQ(100, b.confidence);
        EXPECT_EQ(7, b.weight);
    }
    EXPECT_EQ(400, bars[0].left);
    EXPECT_EQ(404, bars[1].left);  // each stave keeps its own line
}

// --- The clean-up ---

NoteRecord FoundNote(int left, int duration = 5) {
    NoteRecord n = Note(left, 0);
    n.weight = 7;
    n.doubt = 2;
    n.duration = duration;
    return n;
}

// A repeat sign takes the heads read from its strokes and dots, recognised
// or not, but not the note standing right after it whose stem its box reaches.
TEST(ScanStaveSymbols, RepeatSignTakesOnlyTheHeadsOnIt) {
    struct Case {
        const char* what;
        int code;
        bool found;  // the note found by the scans rather than recognised
        int noteLeft;
        bool kept;
    } cases[] = {
        {"end repeat, a note whose stem its box reaches",   51, false, 439, true },
        {"end repeat, a recognised head on its dots",       51, false, 405, false},
        {"start repeat, a note whose stem its box reaches", 50, false, 439, true },
        {"start repeat, a found head on its strokes",       50, true,  425, false},
        {"both ways, a note whose stem its box reaches",    52, false, 439, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(1);
        sys.Clefs().Add(Note(kLeft + 120, 0)).Add(Symbol(c.code, 400, 440, 0));
        sys.Add(c.found ? FoundNote(c.noteLeft) : Note(c.noteLeft, 0)).Add(Note(600, 0));
        sys.Run();
        bool kept = false;
        for (int i = 0; i < sys.noteCount; i++) kept |= sys.notes[size_t(i)].left == c.noteLeft;
        EXPECT_EQ(c.kept, kept);
        EXPECT_EQ(1u, sys.Of(c.code).size());
    }
}

TEST(ScanStaveSymbols, CleanUpAroundBarLinesAndRests) {
    struct Case {
        const char* what;
        SymbolRecord symbol;
        NoteRecord note;
        int code;  // the symbol code asked about afterwards
        bool kept;
    } cases[] = {
        {"a half rest under a quarter head", Symbol(70, 350,                                    366,     0),             FoundNote(352), 70, false                    },
        {"a half rest beside a whole note",  Symbol(70, 350,                                    366,     0),             FoundNote(352,  7), 70,                        true},
        {"a quarter rest beside a bar line",                                  Symbol(69,          305,      315, 0),       FoundNote(500),                   69, false     },
        {"a quarter rest clear of it",                                  Symbol(69,                330,            340, 0), FoundNote(500),             69, true      },
        {"a double bar line touching a note",                                  Symbol(54,         400,     406, 0),        FoundNote(407),                    48, true},
        {"a rest after the last double bar line",                                  Symbol(69,     600, 610, 0),            FoundNote(150),                        69, false  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(1);
        sys.Clefs().Add(Note(150, 0)).Add(Symbol(48, 300, 303, 0)).Add(c.symbol).Add(c.note);
        if (c.symbol.code == 69 && c.symbol.left == 600) sys.Add(Symbol(54, 500, 506, 0));
        sys.Run();
        bool found = false;
        for (const SymbolRecord& r : sys.Of(c.code)) found |= r.left == c.symbol.left;
        EXPECT_EQ(c.kept, found);
    }
}

TEST(ScanStaveSymbols, NotesOnBarLinesGo) {
    System sys(1);
    sys.Clefs()
        .Add(Note(150, 0))
        .Add(Symbol(48, 300, 303, 0))
        .Add(FoundNote(296))
        .Add(Symbol(54, 500, 506, 0));
    sys.Add(FoundNote(560));  // after the last bar line, a double one
    sys.Run();
    ASSERT_EQ(1, sys.noteCount);
    EXPECT_EQ(150, sys.notes[0].left);
}

// Signs printed after a system's last bar line announce the next line: what
// is read among them (rests from a courtesy key's naturals, heads from a
// time's digits) opens no bar, and the signs stay for a next line whose own
// were not read.
// Two lines of two staves each, read one after the other as a page is: the
// first line's clefs, keys of sharps and last bar line, then the second
// line's opening clefs and keys as read. What the second line opens with
// afterwards, per stave.
struct TwoLines {
    System sys{2};
    SystemCarry carry;
    struct Opening {
        int clef = 0;  // code of the first clef, 0 none
        int key = 0;   // sharps of the first key read, 0 none
    };

    TwoLines() {
        sys.staves.push_back(Stave(400, 1, 1));
        sys.staves.push_back(Stave(520, 2, 1));
        ReadingScore.staveCount = 4;
    }
    // The first line: clef and sharps per stave, its last bar line at `lastBar`.
    void First(const std::vector<int>& clefs, const std::vector<int>& sharps, int lastBar) {
        for (int s = 0; s < 2; s++) {
            SymbolRecord clef = Symbol(clefs[size_t(s)], kLeft + 10, kLeft + 40, s);
            clef.weight = kWeightRecognised;
            sys.Add(clef).Add(Note(kLeft + 200, s)).Add(Symbol(48, 400, 403, s)).Add(Note(600, s));
            sys.Add(Symbol(48, lastBar, lastBar + 3, s));
            int n = sharps[size_t(s)];
            if (n > 0) sys.Add(Symbol(17, kLeft + 45, kLeft + 45 + 10 * n, s, n));
        }
        sys.RunGroup(0, &carry);
        sys.count = sys.noteCount = 0;
    }
    // The second line, its clefs found with the given weights.
    std::vector<Opening> Second(const std::vector<int>& clefs, const std::vector<int>& weights,
                                const std::vector<int>& sharps) {
        for (int s = 0; s < 2; s++) {
            SymbolRecord clef = Symbol(clefs[size_t(s)], kLeft + 10, kLeft + 40, s);
            clef.weight = int16_t(weights[size_t(s)]);
            sys.Add(clef).Add(Note(kLeft + 200, s)).Add(Symbol(48, 400, 403, s));
            int n = sharps[size_t(s)];
            if (n > 0) sys.Add(Symbol(17, kLeft + 45, kLeft + 45 + 10 * n, s, n));
        }
        sys.RunGroup(2, &carry);
        std::vector<Opening> out(2);
        for (int s = 0; s < 2; s++) {
            int clefLeft = 1 << 20, keyLeft = 1 << 20;
            for (int i = 0; i < sys.count; i++) {
                const SymbolRecord& r = sys.symbols[size_t(i)];
                if (r.staff != s) continue;
                if (r.code >= 1 && r.code <= 15 && r.left < clefLeft) {
                    clefLeft = r.left;
                    out[size_t(s)].clef = r.code;
                }
                if (r.code == 17 && r.value != kEmptyKeyValue && r.left < keyLeft) {
                    keyLeft = r.left;
                    out[size_t(s)].key = r.value;
                }
            }
        }
        return out;
    }
};

TEST(ScanStaveSymbols, OpeningKeysCheckedAgainstTheLineBefore) {
    // A key that changes at a line's start is announced behind the last bar
    // line of the line before (the stave runs on past it) and changes on
    // every stave.
    const int ends = kRight - 3, runsOn = kRight - 60;
    struct Case {
        const char* what;
        int lastBar;
        std::vector<int> first, second, expected;  // sharps per stave
    } cases[] = {
        {"a stave lost a sharp the other still reads", ends,   {2, 2}, {1, 2}, {2, 2}},
        {"the lower stave lost one",                   ends,   {3, 3}, {3, 1}, {3, 3}},
        {"a change announced at the line's end",       runsOn, {2, 2}, {1, 2}, {1, 2}},
        {"no stave reads the key it had",              ends,   {2, 2}, {1, 1}, {1, 1}},
        {"more sharps than before stay",               ends,   {2, 2}, {3, 2}, {3, 2}},
        {"parts in keys of their own",                 ends,   {2, 4}, {2, 4}, {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoLines lines;
        lines.First({2, 8}, c.first, c.lastBar);
        std::vector<TwoLines::Opening> got = lines.Second({2, 8}, {100, 100}, c.second);
        for (int s = 0; s < 2; s++) {
            SCOPED_TRACE(s);
            EXPECT_EQ(c.expected[size_t(s)], got[size_t(s)].key);
        }
    }
}

TEST(ScanStaveSymbols, OpeningClefsCheckedAgainstTheLineBefore) {
    // Only a clef the classifier alone found gives way to the line before's.
    const int ends = kRight - 3, runsOn = kRight - 60;
    struct Case {
        const char* what;
        int lastBar, weight, read, expected;  // on the lower stave, which ended in a bass clef
    } cases[] = {
        {"a treble clef only the classifier found", ends,   7,   2, 8},
        {"a treble clef the engine recognised",     ends,   100, 2, 2},
        {"a change announced at the line's end",    runsOn, 7,   2, 2},
        {"the same clef again",                     ends,   7,   8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoLines lines;
        lines.First({2, 8}, {0, 0}, c.lastBar);
        std::vector<TwoLines::Opening> got = lines.Second({2, c.read}, {100, c.weight}, {0, 0});
        EXPECT_EQ(2, got[0].clef);
        EXPECT_EQ(c.expected, got[1].clef);
    }
}

// A time change at a line's start is announced behind the last bar line of
// the line before. Where that line ended at its bar line, a time sign only
// the scan found at the next line's opening (a tie's end and a stem read as
// cut time) would give every later bar the wrong length.
TEST(ScanStaveSymbols, TimeAtALineStartNeedsTheLineBeforeToAnnounceIt) {
    struct Case {
        const char* what;
        int code, left, weight;
        int lastBar;   // the first line's last bar line
        int expected;  // staves of the second line with the sign afterwards
    } cases[] = {
        {"found cut time, nothing announced",          43, kLeft + 60, 7,   kRight - 3,          0},
        {"found digit, nothing announced",             35, kLeft + 60, 7,   kRight - 3,          0},
        {"found cut time, announced",                  43, kLeft + 60, 7,   kRight - 3 * kSpace, 2},
        {"recognised cut time, nothing announced",     43, kLeft + 60, 100, kRight - 3,          2},
        {"found cut time behind the line's first bar", 43, 408,        7,   kRight - 3,          2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoLines lines;
        lines.First({2, 2}, {0, 0}, c.lastBar);
        System& sys = lines.sys;
        for (int s = 0; s < 2; s++) {
            SymbolRecord clef = Symbol(2, kLeft + 10, kLeft + 40, s);
            clef.weight = kWeightRecognised;
            sys.Add(clef).Add(Note(kLeft + 200, s)).Add(Symbol(48, 400, 403, s)).Add(Note(600, s));
        }
        SymbolRecord sign = Symbol(c.code, c.left, c.left + 20, 0);
        sign.weight = int16_t(c.weight);
        sys.Add(sign);
        sys.RunGroup(2, &lines.carry);
        EXPECT_EQ(c.expected, int(sys.Of(c.code).size()));
    }
}

TEST(ScanStaveSymbols, NoMusicAmongCourtesySigns) {
    struct Case {
        const char* what;
        int lastBar;  // left of the stave's last bar line
        std::vector<SymbolRecord> behind;
        std::vector<NoteRecord> notes;  // behind it
        int symbolsKept, notesKept;     // behind it afterwards
    } cases[] = {
        {"a courtesy key",                           700, {Symbol(17, 710, 750, 0, 3)},                          {},               1, 0},
        {"a courtesy key with rests read in it",
         680,                                             {Symbol(17, 690, 750, 0, 3), Symbol(68, 720, 730, 0)},
         {},
         1,                                                                                                                           0},
        {"naturals read as rests",                   500, {Symbol(68, 520, 530, 0), Symbol(67, 560, 570, 0)},    {},               0, 0},
        {"a courtesy time with heads in its digits", 724, {Symbol(37, 736, 752, 0)},                             {FoundNote(737)}, 1, 0},
        {"a recognised head one sign's width on",    724, {},                                                    {Note(737, 0)},   0, 0},
        {"a bar whose bar line was missed",
         600,                                             {Symbol(4, 620, 640, 0), Symbol(69, 700, 710, 0)},
         {Note(660, 0)},
         2,                                                                                                                           1},
        {"a time whose bar's notes were missed",     600, {Symbol(37, 610, 630, 0)},                             {},               1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(1);
        sys.Clefs().Add(Note(kLeft + 120, 0)).Add(Symbol(48, c.lastBar, c.lastBar + 4, 0));
        for (const SymbolRecord& r : c.behind) sys.Add(r);
        for (const NoteRecord& n : c.notes) sys.Add(n);
        sys.Run();
        int symbolsBehind = 0;
        for (int i = 0; i < sys.count; i++)
            symbolsBehind += sys.symbols[size_t(i)].left > c.lastBar + 4 && sys.symbols[size_t(i)].code != 74;
        int notesBehind = 0;
        for (int i = 0; i < sys.noteCount; i++) notesBehind += sys.notes[size_t(i)].left > c.lastBar;
        EXPECT_EQ(c.symbolsKept, symbolsBehind);
        EXPECT_EQ(c.notesKept, notesBehind);
        EXPECT_EQ(1 + notesBehind, sys.noteCount);  // the bar's own note stays
    }
}

TEST(ScanStaveSymbols, TimeDigitsKeptTogether) {
    System sys(1);
    SymbolRecord upper = Symbol(35, 120, 130, 0), lower = Symbol(36, 128, 138, 0);
    lower.topRow = 8;
    sys.Clefs().Add(upper).Add(Symbol(48, 124, 126, 0)).Add(lower).Add(Note(200, 0));
    sys.Run();
    std::vector<int> order;
    int bar = -1;
    for (int i = 0; i < sys.count; i++) {
        order.push_back(sys.symbols[size_t(i)].code);
        if (sys.symbols[size_t(i)].code == 48) bar = i;
    }
    ASSERT_GE(bar, 0);
    EXPECT_EQ(35, sys.symbols[size_t(bar + 1)].code);
    EXPECT_EQ(36, sys.symbols[size_t(bar + 2)].code);
    EXPECT_EQ(119, sys.symbols[size_t(bar)].left);  // shifted to stand before the upper digit
    EXPECT_EQ(121, sys.symbols[size_t(bar)].right);
}

// --- Empty bars ---

TEST(ScanStaveSymbols, EmptyBarsGetAOneBarRest) {
    struct Case {
        const char* what;
        int opener;  // the sign before the room: a bar line 48 at 300 or a key ending at 304
        int closer;  // code of the bar line that closes it
        int second;  // left of that bar line
        bool noteIn;
        bool expected;
    } cases[] = {
        {"three spaces, empty",               48, 48, 300 + 4 + 3 * kSpace,     false, true },
        {"a note inside",                     48, 48, 300 + 4 + 3 * kSpace,     true,  false},
        {"under three spaces",                48, 48, 300 + 4 + 3 * kSpace - 2, false, false},
        {"a key, then an empty bar",          16, 48, 300 + 4 + 3 * kSpace,     false, true },
        {"a bar, then an empty repeat",       48, 50, 300 + 4 + 3 * kSpace,     false, true },
        {"a short key before a start repeat", 16, 50, 300 + 4 + 3 * kSpace,     false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System sys(1);
        sys.Clefs().Add(Note(kLeft + 120, 0)).Add(Symbol(c.opener, c.opener == 48 ? 300 : 270, 304, 0, 2));
        sys.Add(Symbol(c.closer, c.second, c.second + 4, 0));
        if (c.noteIn) sys.Add(Note(320, 0));
        sys.Run();
        std::vector<SymbolRecord> rests = sys.Of(74);
        ASSERT_EQ(c.expected ? 1u : 0u, rests.size());
        if (!c.expected) continue;
        EXPECT_EQ((304 + c.second) / 2 - 5, rests[0].left);
        EXPECT_EQ(rests[0].left + 10, rests[0].right);
        EXPECT_EQ(1, rests[0].value);
    }
}

// --- Stave gaps and memory ---

TEST(ScanStaveSymbols, StaveGapGetsAStartLineAndNothingElse) {
    System sys(1);
    sys.staves[0].gapStartX = 400;
    sys.staves[0].gapEndX = 460;
    sys.Clefs()
        .Add(Note(kLeft + 120, 0))
        .Add(Note(420, 0))
        .Add(Symbol(69, 430, 440, 0))
        .Add(Symbol(48, 455, 458, 0));
    sys.Run();
    ASSERT_EQ(1u, sys.Of(57).size());
    EXPECT_EQ(460, sys.Of(57)[0].left);
    EXPECT_TRUE(sys.Of(48).empty());
    EXPECT_TRUE(sys.Of(69).empty());
    EXPECT_EQ(1, sys.noteCount);
}

TEST(ScanStaveSymbols, NoWorkingTablesShowsTheMessage) {
    static unsigned shown;
    for (int refuse : {1, 3}) {
        SCOPED_TRACE(refuse);
        shown = 0;
        System sys(2);
        StavePassSeam seam;
        seam.refuseTables = refuse;
        seam.showMessage = [](unsigned id) { shown = id; };
        SetStavePassSeam(seam);
        sys.Clefs().Add(Symbol(48, 400, 403, 0));
        sys.Run();
        EXPECT_EQ(10024u, shown);
        // The pass stops where the tables are missing: before everything,
        // or after the key steps (empty keys behind the clefs), with
        // the bar lines as read.
        EXPECT_EQ(1u, sys.Of(48).size());
        EXPECT_EQ(refuse == 1 ? 0u : 2u, sys.Of(16).size());
        SetStavePassSeam(StavePassSeam{});
    }
}

}  // namespace stavepass_test
