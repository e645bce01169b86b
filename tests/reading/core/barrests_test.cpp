// Bar rests: the thick bars and blocks read from drawn staves (also on a stave
// at the page's bottom edge), their combination over a stave group, the link
// with what lies inside them, and the handwriting mode's key pairing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "reading/core/barrestlinks.h"
#include "reading/core/barrests.h"
#include "reading/core/staves.h"
#include "reading/pipeline/pagedrawing.h"

namespace barrests_test {

using pagedrawing::Page;

// Checks four routines that find and edit bar rests, each on small hand-made inputs. FindBarRests
// gets a drawn page with a matching stave record, while the other three get only symbol and note
// tables filled by hand. The routines take raw table pointers with a pointer to the count and
// change both in place, so a test fills a Tables object, makes one call and then reads back codes,
// values and counts. Helper functions build the stave, symbol and note records, so a case spells
// out little beyond the positions and codes that matter to it.
const int kSpace = 16;
const int kThickness = 2;

// Builds a straight five-line stave whose bottom is four spaces below its top, so the middle line
// is at top + 2 * kSpace: 132 for a top of 100. The curve points repeat the top to keep it level.
// Tests with several staves pass staffInSystem counting from 1, whereas the staff index in symbols
// and notes counts from 0.
StaveRecord Stave(int top, int system = 0, int staffInSystem = 1) {
    StaveRecord s{};
    s.left = 40;
    s.right = 760;
    s.top = int16_t(top);
    s.bottom = int16_t(top + 4 * kSpace);
    s.lineCount = 5;
    s.lineThickness = kThickness;
    s.kind = kStaveNormal;
    s.system = int16_t(system);
    s.staffInSystem = int16_t(staffInSystem);
    s.curveMidX = 400;
    s.curveMidY = s.curveRightY = int16_t(top);
    s.gapStartX = s.gapEndX = -1;
    return s;
}

// Fields not set here stay zero through the braces, derived among them; that lets a later test
// tell rests added by the routine from symbols it was given.
SymbolRecord Symbol(int code, int left, int right, int staff = 0, int value = 0) {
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
    return r;
}

// The default step serves tests where only the horizontal position matters; the joint test passes
// its own steps because the outcome there depends on them.
NoteRecord Note(int left, int right, int duration, int staff = 0, int step = 8) {
    NoteRecord n{};
    n.left = int16_t(left);
    n.right = int16_t(right);
    n.duration = duration;
    n.staff = int16_t(staff);
    n.step = int16_t(step);
    n.doubt = 0;
    return n;
}

// The vectors are sized to the full table room up front because the routines append through a raw
// pointer and cannot grow them. Live entries are those below count and noteCount; size() says
// nothing about them. Add writes at the current count, so the order of the calls is the table
// order the routines see.
struct Tables {
    std::vector<SymbolRecord> symbols = std::vector<SymbolRecord>(kSymbolTableRoom);
    int32_t count = 0;
    std::vector<NoteRecord> notes = std::vector<NoteRecord>(kNoteTableRoom);
    int32_t noteCount = 0;
    void Add(const SymbolRecord& r) { symbols[size_t(count++)] = r; }
    void Add(const NoteRecord& n) { notes[size_t(noteCount++)] = n; }
    // Stops at count, so entries left behind it after a removal do not show up in the comparison.
    std::vector<int> Codes() const {
        std::vector<int> c;
        for (int i = 0; i < count; i++) c.push_back(symbols[size_t(i)].code);
        return c;
    }
};

// --- FindBarRests ---

TEST(FindBarRests, ThickBarsAndBlocksOnTheMiddleLine) {
    struct Case {
        const char* name;
        int width, height;  // of the drawn ink, centred on the middle line
        int code;           // 0: nothing found
        int32_t value;
    };
    // Each pair varies one dimension. The two bars are equally high but 96 and 32 pixels wide; the
    // two blocks are both 12 wide but 32 and 16 high. A failure therefore points at either the
    // width or the height condition.
    const Case cases[] = {
        {"multi-bar rest",       6 * kSpace,     kSpace / 2 + 2, 74, kUnknownBarCount},
        {"bar shorter than 5h",  2 * kSpace,     kSpace / 2 + 2, 0,  0               },
        {"four-bar block",       kSpace * 3 / 4, 2 * kSpace,     73, 4               },
        {"block one space tall", kSpace * 3 / 4, kSpace,         0,  0               },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(800, 400);
        // The record and the drawing must describe the same stave, so left, right, top, space and
        // thickness have to be changed in both together.
        StaveRecord s = Stave(100);
        pagedrawing::DrawStave(page, 40, 760, 100, kSpace, kThickness);
        int mid = 100 + 2 * kSpace;
        // Fill includes both end coordinates, hence the -1 on the width. The height gets no such
        // correction: 10 gives rows 127 to 137 around the middle line at 132, eleven rows that
        // stay symmetric.
        page.Fill(300, mid - c.height / 2, 300 + c.width - 1, mid + c.height / 2);
        Tables t;
        FindBarRests(page.Plane(), &s, 1, 0, t.symbols.data(), &t.count, 0);
        if (c.code == 0) {
            EXPECT_EQ(0, t.count);
            continue;
        }
        // Ends the test at once on a wrong count, since the checks below would otherwise read an
        // empty, zeroed record.
        ASSERT_EQ(1, t.count);
        EXPECT_EQ(c.code, t.symbols[0].code);
        EXPECT_EQ(c.value, t.symbols[0].value);
        EXPECT_NEAR(300, t.symbols[0].left, 4);
        EXPECT_NEAR(300 + c.width, t.symbols[0].right, 4);
    }
}

// The run walk must stay inside the image when the stave's middle line lies
// on the last rows of the page (the sanitizers catch a read past its end).
TEST(FindBarRests, StaveAtThePageEdgeReadsInsideTheImage) {
    const int height = 120;
    // With the middle line at 119 the record's bottom is 151, well past the last row, 119. The
    // other two positions leave one and three rows below the middle line.
    for (int mid : {height - 1, height - 2, height - 4}) {
        SCOPED_TRACE(mid);
        Page page(800, height);
        StaveRecord s = Stave(mid - 2 * kSpace);
        pagedrawing::DrawStave(page, 40, 760, mid - 2 * kSpace, kSpace, kThickness);
        page.Fill(300, mid - 6, 300 + 6 * kSpace, height - 1);
        Tables t;
        FindBarRests(page.Plane(), &s, 1, 0, t.symbols.data(), &t.count, 0);
        // No count is required, because a bar cut off by the page edge may or may not be
        // recognised; whatever is reported must be a multi-bar rest.
        for (int i = 0; i < t.count; i++) EXPECT_EQ(74, t.symbols[size_t(i)].code);
    }
}

// --- CombineBarRestSymbols ---

TEST(CombineBarRestSymbols, RunsAndLoneRestsBecomeBarRests) {
    StaveRecord s = Stave(100);
    struct Case {
        const char* name;
        std::vector<SymbolRecord> symbols;
        std::vector<NoteRecord> notes;
        std::vector<int> codes;
        int32_t bars;  // value of the one 74 expected, 0 when none
    };
    // The symbols in the first case carry value 0, so its 7 has to come from the codes: 4 for 73,
    // 2 for 72 and 1 for 71. Bar lines (48) at 100 and 400 enclose one bar in every case, and a
    // note counts as inside it by its horizontal position.
    const Case cases[] = {
        {"73, 72 and 71 join into 7 bars",
         {Symbol(48, 100, 102), Symbol(73, 200, 210), Symbol(72, 220, 230), Symbol(71, 240, 250),
          Symbol(48, 400, 402)},
         {},
         {48, 74, 48},
         7},
        {"a note between stops the run; the four bars alone before a rest go",
         {Symbol(48, 100, 102), Symbol(73, 200, 210), Symbol(71, 300, 310), Symbol(48, 400, 402)},
         {Note(250, 260, 5)},
         {48, 71, 48},
         0},
        {"a whole rest alone in its bar is one bar",
         {Symbol(48, 100, 102), Symbol(71, 200, 220), Symbol(48, 400, 402)},
         {},
         {48, 74, 48},
         1},
        {"two whole rests over one another are two voices' bar rests",
         {Symbol(48, 100, 102), Symbol(71, 200, 220), Symbol(71, 201, 221), Symbol(48, 400, 402)},
         {},
         {48, 74, 74, 48},
         1},
        {"a whole rest beside another rest along the bar stays",
         {Symbol(48, 100, 102), Symbol(71, 200, 220), Symbol(70, 300, 320), Symbol(48, 400, 402)},
         {},
         {48, 71, 70, 48},
         0},
        {"a whole rest beside a note stays",
         {Symbol(48, 100, 102), Symbol(71, 200, 220), Symbol(48, 400, 402)},
         {Note(300, 310, 5)},
         {48, 71, 48},
         0},
        {"a multi-bar rest after a note in its bar is dropped",
         {Symbol(48, 100, 102), Symbol(74, 250, 350, 0, 8), Symbol(48, 400, 402)},
         {Note(150, 160, 5)},
         {48, 48},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tables t;
        for (const SymbolRecord& r : c.symbols) t.Add(r);
        for (const NoteRecord& n : c.notes) t.Add(n);
        CombineBarRestSymbols(&s, 0, 1, t.symbols.data(), &t.count, t.notes.data(), t.noteCount, false);
        // Comparing the whole list checks order as well as content, so a joined run must leave a
        // single entry in its place between the bar lines.
        EXPECT_EQ(c.codes, t.Codes());
        for (int i = 0; i < t.count; i++)
            if (t.symbols[size_t(i)].code == 74) {
                // Applies to each 74 found, so where two voices rest together both must carry the
                // value 1.
                EXPECT_EQ(c.bars, t.symbols[size_t(i)].value);
            }
    }
}

// The input equals the lone whole rest case above, which yields a 74; only the last argument
// differs, and with it set the 71 must survive.
TEST(CombineBarRestSymbols, HandwritingModeLeavesWholeRests) {
    StaveRecord s = Stave(100);
    Tables t;
    for (const SymbolRecord& r : {Symbol(48, 100, 102), Symbol(71, 200, 220), Symbol(48, 400, 402)}) t.Add(r);
    CombineBarRestSymbols(&s, 0, 1, t.symbols.data(), &t.count, t.notes.data(), t.noteCount, true);
    EXPECT_EQ((std::vector<int>{48, 71, 48}), t.Codes());
}

TEST(CombineBarRestSymbols, TheSystemAgreesOnTheBarCount) {
    StaveRecord staves[4];
    for (int k = 0; k < 4; k++) staves[k] = Stave(100 + 100 * k, 0, k + 1);
    Tables t;
    // The third staff disagrees with 6 where the other three read 8, and 8 is expected everywhere
    // afterwards.
    const int bars[4] = {8, 8, 6, 8};
    for (int k = 0; k < 4; k++) {
        t.Add(Symbol(48, 100, 102, k));
        // Left edges shift by three pixels per staff and right edges by one, so the rests overlap
        // without lining up exactly, and matching them by equal positions would fail.
        t.Add(Symbol(74, 200 + 3 * k, 300 + k, k, bars[k]));
        t.Add(Symbol(48, 400, 402, k));
    }
    CombineBarRestSymbols(staves, 0, 4, t.symbols.data(), &t.count, t.notes.data(), t.noteCount, false);
    int rests = 0;
    for (int i = 0; i < t.count; i++) {
        const SymbolRecord& r = t.symbols[size_t(i)];
        if (r.code != 74) continue;
        rests++;
        EXPECT_EQ(8, r.value) << "staff " << r.staff;
    }
    EXPECT_EQ(4, rests);
    // Three entries on each of four staves: the odd count is corrected in place, with nothing
    // added or removed.
    EXPECT_EQ(12, t.count);
}

// --- LinkBarRestSymbols ---

TEST(LinkBarRestSymbols, ABarRestLosesTheOneThingInsideIt) {
    struct Case {
        const char* name;
        std::vector<NoteRecord> notes;
        bool quarterRest;
        int notesLeft, symbolsLeft;
    };
    // The bar rest covers 200 to 300. A single half note or quarter rest inside it goes, but two
    // things together both stay, and so does an eighth note on its own. symbolsLeft includes the
    // bar rest itself, so 1 means that no other symbol remains.
    const Case cases[] = {
        {"one half note",             {Note(220, 230, 6)},                    false, 0, 1},
        {"two notes",                 {Note(220, 230, 6), Note(250, 260, 5)}, false, 2, 1},
        {"one quarter rest",          {},                                     true,  0, 1},
        {"a note and a quarter rest", {Note(220, 230, 6)},                    true,  1, 2},
        {"an eighth note",            {Note(220, 230, 4)},                    false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tables t;
        // Put ahead of the bar rest although it lies further right, so that removing it forces the
        // table to close up. The 74 is then the last entry whether or not the quarter rest
        // survives, which the final check relies on.
        if (c.quarterRest) t.Add(Symbol(69, 270, 280));
        t.Add(Symbol(74, 200, 300, 0, 1));
        for (const NoteRecord& n : c.notes) t.Add(n);
        LinkBarRestSymbols(t.notes.data(), &t.noteCount, t.symbols.data(), &t.count);
        EXPECT_EQ(c.notesLeft, t.noteCount);
        EXPECT_EQ(c.symbolsLeft, t.count);
        EXPECT_EQ(74, t.symbols[size_t(t.count - 1)].code);
    }
}

TEST(LinkBarRestSymbols, AWholeNoteAcrossTheJointOfTwoBarRestsIsDropped) {
    Tables t;
    t.Add(Symbol(73, 200, 210));
    t.Add(Symbol(72, 215, 225));
    // Spans 205 to 220, from inside the first rest (200 to 210) across the gap into the second
    // (215 to 225). The next note differs only in its step, so the height alone decides which one
    // is dropped.
    t.Add(Note(205, 220, 7, 0, 14));
    t.Add(Note(205, 220, 7, 0, 10));  // not on the middle lines
    LinkBarRestSymbols(t.notes.data(), &t.noteCount, t.symbols.data(), &t.count);
    ASSERT_EQ(1, t.noteCount);
    EXPECT_EQ(10, t.notes[0].step);
}

// --- PairKeySymbolsAcrossStaves ---

TEST(PairKeySymbolsAcrossStaves, KeysAreCopiedAndAddedOnATwoStaveSystem) {
    StaveRecord staves[2] = {Stave(100, 0, 1), Stave(200, 0, 2)};
    Tables t;
    t.Add(Symbol(16, 80, 100, 0, 2));
    t.Add(Note(300, 310, 5, 0));
    t.Add(Note(300, 310, 5, 1));
    HandwrittenKey key;
    PairKeySymbolsAcrossStaves(t.symbols.data(), &t.count, staves, 2, t.notes.data(), t.noteCount, &key,
                               false, 700);
    // Only a lower bound, as entries may follow the copied key; the copy itself is expected
    // directly after the original.
    ASSERT_GE(t.count, 2);
    EXPECT_EQ(16, t.symbols[1].code);
    EXPECT_EQ(1, t.symbols[1].staff);
    EXPECT_EQ(2, t.symbols[1].value);

    Tables u;
    u.Add(Symbol(17, 80, 100, 0, 3));
    // This record describes the same key as the symbol above: kind 1 with 3 accidentals
    // corresponds to code 17 with value 3, and its box covers the symbol's 80 to 100 across and
    // the upper stave's 100 to 164 down.
    key.kind = 1;
    key.accidentals = 3;
    key.box[0] = 80;
    key.box[1] = 100;
    key.box[2] = 100;
    key.box[3] = 164;
    key.confidence = 95;
    PairKeySymbolsAcrossStaves(u.symbols.data(), &u.count, staves, 2, u.notes.data(), 0, &key, false, 700);
    int keys = 0;
    for (int i = 0; i < u.count; i++)
        if (u.symbols[size_t(i)].code == 17) {
            keys++;
            EXPECT_EQ(3, u.symbols[size_t(i)].value);
        }
    EXPECT_EQ(2, keys);  // the copy; no third from the record where a key overlaps
}

TEST(PairKeySymbolsAcrossStaves, AKeyRecordGoesToStavesWithoutOne) {
    StaveRecord staves[3] = {Stave(100, 0, 1), Stave(200, 0, 2), Stave(300, 0, 3)};
    Tables t;
    // A bar line is the only symbol, so no stave has a key to copy and the keys expected below can
    // come only from the record.
    t.Add(Symbol(48, 400, 402, 0));
    HandwrittenKey key;
    key.kind = 1;
    key.accidentals = 3;
    key.box[0] = 80;
    key.box[2] = 100;
    key.box[1] = 100;
    key.box[3] = 164;
    key.confidence = 95;
    PairKeySymbolsAcrossStaves(t.symbols.data(), &t.count, staves, 3, t.notes.data(), 0, &key, false, 700);
    // One bar line plus one key per stave. The keys follow in stave order, so entry i belongs to
    // staff i - 1, even though the record's box lies on the first stave alone.
    ASSERT_EQ(4, t.count);
    for (int i = 1; i < 4; i++) {
        EXPECT_EQ(17, t.symbols[size_t(i)].code);
        EXPECT_EQ(3, t.symbols[size_t(i)].value);
        EXPECT_EQ(i - 1, t.symbols[size_t(i)].staff);
    }
}

TEST(PairKeySymbolsAcrossStaves, EmptyStavesGetBarRestsAndTheBarIsClosed) {
    StaveRecord staves[2] = {Stave(100, 0, 1), Stave(200, 0, 2)};
    struct Case {
        const char* name;
        int lastCode;
        bool rests;
        int barLines, restsAdded;
    };
    // Bar lines are expected on both staves or on neither. A final 69 leaves the bar open, while a
    // final 48, 17 or 36 does not. With rests enabled the key case changes: each stave receives a
    // bar rest, and those rests then need closing, giving 2 and 2.
    const Case cases[] = {
        {"ends with a rest",                     69, false, 2, 0},
        {"ends with a bar line",                 48, false, 0, 0},
        {"ends with a key",                      17, false, 0, 0},
        {"ends with a time digit",               36, false, 0, 0},
        {"a rest on the empty staff closes it",  69, true,  2, 1},
        {"both staves empty of notes and rests", 17, true,  2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tables t;
        t.Add(Symbol(c.lastCode, 500, 520, 0));
        PairKeySymbolsAcrossStaves(t.symbols.data(), &t.count, staves, 2, t.notes.data(), 0, nullptr, c.rests,
                                   700);
        int barLines = 0, restsAdded = 0;
        // Starts behind the symbol supplied by the case, so its own bar line is not counted as an
        // added one.
        for (int i = 1; i < t.count; i++) {
            const SymbolRecord& r = t.symbols[size_t(i)];
            if (r.code == 48) {
                barLines++;
                EXPECT_EQ(760, r.left);  // the stave's right end lies beyond the last symbol
            }
            if (r.code == 74) {
                restsAdded++;
                EXPECT_EQ(1, r.derived);
                EXPECT_EQ(1, r.value);
                // The rest is placed midway between the last symbol's right edge, 520, and the
                // limit of 700 passed in: 1220 / 2 - 1 = 609.
                EXPECT_EQ((700 + 520) / 2 - 1, r.left);
            }
        }
        EXPECT_EQ(c.barLines, barLines);
        EXPECT_EQ(c.restsAdded, restsAdded);
    }
}

}  // namespace barrests_test
