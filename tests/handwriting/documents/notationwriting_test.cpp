// The main score written as handwriting: small scores built token by token,
// laid out one stave per row, written as ink and checked by the bars,
// strokes and items that come out, and by the notes the items give back.
#include "handwriting/documents/notationwriting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "building/trackfile.h"
#include "handwriting/documents/typesetink.h"
#include "handwriting/geometry/areastate.h"
#include "handwriting/geometry/partgeometry.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "platform/qhw/qhwrecords.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace notationwriting_test {

// Builds token streams for single staves, writes them as ink and inspects the bars that result.
// The byte builders make one token each; ScoreFixture::Add appends it to the global ScoreStreams
// and records its box, which the writer asks for through FixtureBox and gFixture.
// WriteScoreAsHandwriting then fills NoteTracks, and Items, Linked and Left read the strokes,
// items and links back. Because streams, tracks and page counts are global, a test that loops over
// cases runs TearDown and SetUp itself and empties the score before building the next case.
std::wstring ShippedPath() {
    const std::string narrow = MERROWDALE_PREDEFINED_INK;
    return std::wstring(narrow.begin(), narrow.end());
}

using Bytes = std::vector<uint8_t>;

// ---- Tokens ------------------------------------------------------------------

struct Chord {
    int code = 5;                  // a quarter
    std::vector<int> steps = {4};  // staff steps from the bottom line
    int voice = 0;
    // beamStart opens a beam group that the following beamed chords join. shares makes the chord
    // start together with the one before it, which is how a second voice is placed under the
    // first.
    bool beamed = false, beamStart = false, shares = false, stemDown = false;
    int crossStaff = 0;
    int dots = 0;
    std::vector<int> accidentals = {};
};
// The token is the fixed header followed by one byte per notehead, so its length depends on the
// number of steps. Steps without an entry in accidentals get the value 0.
Bytes ChordBytes(const Chord& c) {
    Bytes t(ChordToken::kHeaderBytes + c.steps.size());
    ChordFields f;
    f.voice = c.voice;
    f.durationCode = c.code;
    f.dots = c.dots;
    f.noteheadCount = int(c.steps.size());
    f.crossStaff = c.crossStaff;
    f.beamed = c.beamed;
    f.beamStart = c.beamStart;
    f.startsWithPrevious = c.shares;
    f.stemDown = c.stemDown;
    NewChordHeader(t.data(), f);
    for (size_t i = 0; i < c.steps.size(); i++)
        t[ChordToken::kHeaderBytes + i] =
            PitchedHeadByte(c.steps[i] + kNoteheadStepBias, i < c.accidentals.size() ? c.accidentals[i] : 0);
    return t;
}
// The bytes start at zero because the field setters fill in only parts of them; fields not named
// here then stay 0. The hidden mark of a rest is Byte1Flag5.
Bytes RestBytes(int code, int voice = 0, bool hidden = false) {
    Bytes t(2, 0);
    TokenKindField::Set(t.data(), kRestToken);
    RestToken::DurationCode::Set(t.data(), code);
    RestToken::Voice::Set(t.data(), voice);
    RestToken::Byte1Flag5::Set(t.data(), hidden);
    return t;
}
Bytes KeyBytes(bool sharps, int count, bool hidden = false) {
    Bytes t(1, 0);
    TokenKindField::Set(t.data(), kKeyToken);
    KeyToken::Sharps::Set(t.data(), sharps);
    KeyToken::Count::Set(t.data(), count);
    KeyToken::Hidden::Set(t.data(), hidden);
    return t;
}
// The denominator uses the same codes as chord durations, so 5 is a quarter: TimeBytes(4, 5) is
// 4/4 and TimeBytes(1, 5) is 1/4.
Bytes TimeBytes(int numerator, int denominatorCode, bool hidden = false) {
    Bytes t(2, 0);
    TokenKindField::Set(t.data(), kTimeToken);
    TimeToken::Numerator::Set(t.data(), numerator);
    TimeToken::DenominatorCode::Set(t.data(), denominatorCode);
    TimeToken::Hidden::Set(t.data(), hidden);
    return t;
}
Bytes ClefBytes(int type) {
    Bytes t(2, 0);
    TokenKindField::Set(t.data(), kClefToken);
    ClefToken::Type::Set(t.data(), type);
    return t;
}
// Three header bytes are followed by two bytes per character, low byte first. "Waltz" takes 13
// bytes, and its stored payload length is 10, since the length counts bytes and not characters.
Bytes TextBytes(int subCode, const std::wstring& text) {
    Bytes t(3 + 2 * text.size(), 0);
    TokenKindField::Set(t.data(), kTextToken);
    TextToken::SubCode::Set(t.data(), subCode);
    SetTextPayloadLength(t.data(), kCurrentScoreFormatVersion, int(2 * text.size()));
    for (size_t i = 0; i < text.size(); i++) {
        t[3 + 2 * i] = uint8_t(text[i]);
        t[4 + 2 * i] = uint8_t(text[i] >> 8);
    }
    return t;
}
// One-byte control tokens. A finished stave ends with kFinalBar, kRowEnd, kPageStart and kEnd in
// this order.
const Bytes kBar = {0x00}, kFinalBar = {0x38}, kRowEnd = {0x80}, kPageStart = {0x88}, kEnd = {0x90};

// ---- The score and its layout ----------------------------------------------

// Stave d is drawn in its own row (top 100 x d, five lines 6 units apart);
// every token gets a box `width` wide, the next one starting where it ends.
struct ScoreFixture {
    // Keyed by stave and by the token's byte offset in that stave's stream, the same pair the
    // writer passes to FixtureBox.
    std::map<std::pair<int, int32_t>, NotationBox> boxes;
    int x[kScoreSlotCount] = {};

    // The box is stored under the offset before the token is counted in, so used may grow only at
    // the end. After Opening, the clef is at offset 0, the key at 2 and the time signature at 3;
    // the next token goes to offset 5 at x 36.
    void Add(int stave, const Bytes& token, int width = 12, bool boxed = true) {
        // Both are references into ScoreStreams, so the reallocated block and the new length land
        // in the global table that the writer reads.
        uint8_t*& block = ScoreStreams.block[stave];
        int32_t& used = ScoreStreams.used[stave];
        block = static_cast<uint8_t*>(std::realloc(block, size_t(used) + token.size() + 1));
        std::memcpy(block + used, token.data(), token.size());
        if (boxed && TokenKindOf(token.data()) != kControlToken) {
            boxes[{stave, used}] = {x[stave],         x[stave] + width, 100 * stave,
                                    100 * stave + 24, 100 * stave,      24};
        } else if (boxed && token[0] < 0x80) {
            // Bar lines have a box 2 units wide whatever the width argument says, though x still
            // advances by the full width. Control tokens from 0x80 up get no box at all.
            boxes[{stave, used}] = {x[stave], x[stave] + 2, 100 * stave, 100 * stave + 24, 100 * stave, 24};
        }
        x[stave] += width;
        used += int32_t(token.size());
    }
    void Opening(int stave) {
        Add(stave, ClefBytes(kClefTreble));
        Add(stave, KeyBytes(false, 0));
        Add(stave, TimeBytes(4, 5));
    }
};
// FixtureBox has no parameter for the fixture and finds it here. SetUp points it at the test's
// score and TearDown clears it before that score is destroyed.
ScoreFixture* gFixture = nullptr;

// Returns false and leaves out untouched for a token without a box, such as a row end.
bool FixtureBox(int, int stave, int32_t offset, NotationBox* out) {
    auto found = gFixture->boxes.find({stave, offset});
    if (found == gFixture->boxes.end()) return false;
    *out = found->second;
    return true;
}

// An item together with the stroke it hangs on, because the tests need the item's type and ids as
// well as the stroke's points. Both pointers belong to NoteTracks and are dead once the tracks are
// cleared.
struct Ink {
    const InkStroke* stroke;
    const StrokeItem* item;
};

class NotationWriting : public testing::Test {
protected:
    // Emptied by assignment in the looping tests, so its address, and with it gFixture, stays
    // valid.
    ScoreFixture score;
    NotationLayout layout;

    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        SetTrackBarListRelease(ReleaseInkPartBars);
        InkStoreHooks store;
        // The bar lines are placed from a record of zero bytes, which keeps them the same in all
        // tests.
        store.placeBarlineTemplate = [](InkBar* bar, int32_t part, int32_t staffCount, int32_t x) {
            const uint8_t plain[kBarlineRecordBytes] = {};
            PlaceLinkedInkTemplate(bar, plain, part, staffCount, x);
        };
        SetInkStoreHooks(store);
        InitPartStaffGeometryTable();
        BLWClearAllTracks();
        NextInkBarId = NextInkStrokeId = 1;
        ASSERT_TRUE(ReadPredefinedInkFrom(ShippedPath().c_str()));
        // Add appends to whatever a stream already holds, so the streams must be empty before a
        // test builds its tokens.
        FreeScoreStreams(ScoreStreams);
        ScoreFormatVersion = kCurrentScoreFormatVersion;
        // Stave 0 carries the texts and the music starts at stave 1, so two staves give one part
        // and three staves give two; stave s becomes part s - 1.
        MainScore.staveCount = 2;
        // With a page count of 0 WriteScoreAsHandwriting refuses to write.
        ScorePages.pageCount = 1;
        ScorePages.currentPage = 1;
        gFixture = &score;
        layout.box = FixtureBox;
    }
    void TearDown() override {
        BLWClearAllTracks();
        FreePredefinedInk();
        FreeScoreStreams(ScoreStreams);
        SetInkStoreHooks({});
        ScorePages.pageCount = 0;
        gFixture = nullptr;
    }

    // Stave 1 opened with a treble clef, no key and 4/4, the tokens, a final
    // bar line and the stream's end.
    void OneBar(const std::vector<Bytes>& tokens) {
        score.Opening(1);
        for (const Bytes& t : tokens) score.Add(1, t);
        for (const Bytes& t : {kFinalBar, kRowEnd, kPageStart, kEnd}) score.Add(1, t);
    }

    // Counts the header bar too, so a part with two bars of music gives 3.
    static int Bars(int part) {
        int n = 0;
        for (InkBar* b = NoteTracks[part].firstBar; b; b = b->next) n++;
        return n;
    }
    // Skips the header bar that holds the opening signatures; index 0 is the first bar of music.
    static InkBar* MusicBar(int part, int index) { return StepBars(NoteTracks[part].firstBar, index + 1); }
    // Collects the items in stroke order, all of them for a negative type. A null bar gives an
    // empty list, so a missing bar shows up as a wrong count and not as a crash.
    static std::vector<Ink> Items(const InkBar* bar, int32_t type = -1) {
        std::vector<Ink> out;
        for (const InkStroke* s = bar ? bar->firstStroke : nullptr; s; s = s->next)
            for (int i = 0; i < s->itemCount; i++)
                if (type < 0 || s->items[i]->type == type) out.push_back({s, s->items[i]});
        return out;
    }
    static int Linked(const InkBar* bar, int32_t kind) {
        int n = 0;
        for (const InkStroke* s = bar ? bar->firstStroke : nullptr; s; s = s->next)
            if (s->link && s->link->kind == kind) n++;
        return n;
    }
    // Pen lifts are left out because their x is a marker and not a position. A stroke without real
    // points gives INT32_MAX.
    static int32_t Left(const InkStroke* s) {
        int32_t left = INT32_MAX;
        for (uint32_t i = 0; i < s->pointCount; i++)
            if (s->points[i].x != kPenLiftX) left = std::min(left, s->points[i].x);
        return left;
    }
};

// ---- Templates -------------------------------------------------------------

TEST(NotationTemplates, KeepTheirStrokesAndSizes) {
    // runs lists the number of points of each pen stroke in drawing order: {2, 2} is two separate
    // lines, {25} a single stroke of 25 points.
    struct Case {
        int code;
        std::vector<int> runs;
        double width, height;
    };
    // clang-format off
    const Case cases[] = {
        {1, {25, 2, 2, 2, 2}, 1.264, 0.79}, {2, {25}, 1.264, 0.79}, {29, {25}, 1.264, 0.79},
        {27, {2, 2}, 1.12, 0.9}, {30, {2, 2}, 1.12, 0.9}, {28, {7, 2, 2, 2, 2}, 0.728, 0.56},
        {13, {5}, 4.0, 0.7}, {71, {5}, 4.0, 0.7}, {72, {5}, 4.0, 0.7},
        {25, {3}, 4.0, 1.2}, {26, {3}, 4.0, 1.2},
        {31, {3, 3}, 0.5, 2.7}, {32, {2, 2, 2, 2}, 0.9, 3.0}, {33, {5}, 0.7, 2.7},
        {34, {2, 2}, 0.8, 0.8}, {35, {5, 5}, 1.6, 2.7},
        {38, {3}, 1.5, 0.8}, {39, {3}, 0.8, 0.9}, {40, {2}, 1.2, 0}, {41, {3}, 0.8, 1.4},
        {42, {4}, 1.2, 1.2}, {43, {9}, 0.66, 0.66}, {44, {2, 2}, 1.2, 1.2}, {45, {6, 1}, 2.3, 1.1},
        {49, {1}, 0, 0}, {50, {5}, 0.4, 0.9},
        {51, {4, 4, 4, 4, 4}, 2.88, 5.8}, {52, {4, 4, 4, 4}, 2.41, 4.8}, {53, {4, 4, 4}, 1.94, 3.8},
        {54, {4, 4}, 1.47, 2.8}, {55, {4}, 1.0, 1.8}, {56, {7}, 0.7, 2.8},
        {57, {2, 2, 2}, 1.5, 0.3}, {58, {2, 2, 2}, 1.5, 0.3},
        {59, {4}, 1.125, 1.5}, {60, {4}, 1.125, 1.5},
    };
    // clang-format on
    for (const Case& c : cases) {
        const SymbolTemplate t = GetSymbolTemplate(c.code);
        ASSERT_NE(nullptr, t.points) << c.code;
        // Eight places are enough for the table above, whose longest entry has five strokes.
        int runs[8] = {};
        const int count = TemplateStrokeCount(t, runs, 8);
        EXPECT_EQ(c.runs, std::vector<int>(runs, runs + count)) << c.code;
        double w = 0, h = 0;
        GetTemplateSize(t, &w, &h);
        EXPECT_NEAR(c.width, w, 0.005) << c.code;
        EXPECT_NEAR(c.height, h, 0.005) << c.code;
    }
    // For a code without a template the points pointer is null, and callers must check it before
    // using the template.
    for (int code : {0, 3, 36, 46, 61, 73}) EXPECT_EQ(nullptr, GetSymbolTemplate(code).points) << code;
}

// ---- Chords and rests ------------------------------------------------------

TEST_F(NotationWriting, ChordsAndRestsBecomeHeadsStemsFlagsAndRests) {
    // The counts are items by type in the one bar of music: 1 filled head, 2 hollow head, 3 stem,
    // 5 flag, 4 beam, 10 rest.
    struct Case {
        const char* name;
        std::vector<Bytes> tokens;
        int filled, hollow, stems, flags, beams, rests;
    };
    // Duration codes rise with length: 2 is a 32nd, 3 a sixteenth, 4 an eighth, 5 a quarter, 6 a
    // half and 7 a whole note.
    const Chord beamed{.code = 4, .beamed = true};
    Chord first = beamed;
    first.beamStart = true;
    // clang-format off
    const std::vector<Case> cases = {
        {"a lone sixteenth has two flags", {ChordBytes({.code = 3})}, 1, 0, 1, 2, 0, 0},
        {"three beamed eighths: stems only", {ChordBytes(first), ChordBytes(beamed), ChordBytes(beamed)},
         3, 0, 3, 0, 0, 0},
        {"a half note is hollow with a stem", {ChordBytes({.code = 6})}, 0, 1, 1, 0, 0, 0},
        {"a whole note has no stem", {ChordBytes({.code = 7})}, 0, 1, 0, 0, 0, 0},
        {"a chord on no stave is left out", {ChordBytes({.crossStaff = 3})}, 0, 0, 0, 0, 0, 0},
        {"a quarter rest", {RestBytes(5)}, 0, 0, 0, 0, 0, 1},
        {"a hidden rest writes nothing", {RestBytes(5, 0, true)}, 0, 0, 0, 0, 0, 0},
        {"a beamed eighth alone gets a beam segment", {ChordBytes(first)}, 1, 0, 1, 0, 1, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework sets up once per test, not once per case, so the tracks and streams
        // of the previous case must be removed here. The score is replaced too, or its boxes and x
        // positions would carry over.
        TearDown();
        SetUp();
        score = ScoreFixture{};
        OneBar(c.tokens);
        ASSERT_TRUE(WriteScoreAsHandwriting(layout));
        ASSERT_EQ(1, TrackCount);
        const InkBar* bar = MusicBar(0, 0);
        ASSERT_NE(nullptr, bar);
        EXPECT_EQ(c.filled, int(Items(bar, 1).size()));
        EXPECT_EQ(c.hollow, int(Items(bar, 2).size()));
        EXPECT_EQ(c.stems, int(Items(bar, 3).size()));
        EXPECT_EQ(c.flags, int(Items(bar, 5).size()));
        EXPECT_EQ(c.beams, int(Items(bar, 4).size()));
        EXPECT_EQ(c.rests, int(Items(bar, 10).size()));
    }
}

TEST_F(NotationWriting, BeamedStemsCarryTheirBeamsAndOneGroup) {
    const Chord beamed{.code = 4, .beamed = true};
    Chord first = beamed;
    first.beamStart = true;
    OneBar({ChordBytes(first), ChordBytes(beamed), ChordBytes(beamed)});
    ASSERT_TRUE(WriteScoreAsHandwriting(layout));
    const std::vector<Ink> stems = Items(MusicBar(0, 0), 3);
    ASSERT_EQ(3u, stems.size());
    for (const Ink& s : stems) {
        // Bits 2 to 4 of packedPosition hold the number of beams, and bit 5 is set for a stem that
        // points down.
        EXPECT_EQ(1, (s.item->packedPosition >> 2) & 7) << "one beam";
        EXPECT_EQ(0, s.item->packedPosition & 0x20) << "stems up";
        // The stems of a group share one linkId, which is also different from the id of each stem.
        EXPECT_EQ(stems[0].item->linkId, s.item->linkId) << "one beam group";
        EXPECT_NE(s.item->id, s.item->linkId);
    }
}

// The writers leave a beamed group's beams to the layout of the written bars:
// once it runs, every part's group has one beam between each pair of stems,
// on the line its stem ends were moved to, and a second run adds none.
TEST_F(NotationWriting, TheLayoutOfTheWrittenBarsDrawsTheBeamsOfEveryPart) {
    const Chord beamed{.code = 4, .beamed = true};
    Chord first = beamed;
    first.beamStart = true;
    MainScore.staveCount = 3;
    for (int stave : {1, 2}) {
        score.Opening(stave);
        for (const Chord& c : {first, beamed, beamed}) score.Add(stave, ChordBytes(c));
        for (const Bytes& t : {kFinalBar, kRowEnd, kPageStart, kEnd}) score.Add(stave, t);
    }
    ASSERT_TRUE(WriteScoreAsHandwriting(layout));
    ASSERT_EQ(2, TrackCount);
    // The second pass runs on bars already laid out and must find the same two beams, not four.
    for (int run = 0; run < 2; run++) {
        RefreshAllBarLayouts();
        for (int part = 0; part < 2; part++) {
            SCOPED_TRACE(testing::Message() << "run " << run << ", part " << part);
            const InkBar* bar = MusicBar(part, 0);
            // Collects the upper end of each stem. Equal values collapse in the set, so a size of
            // 1 means that all three stems end at the same height.
            std::set<int32_t> ends;
            for (const Ink& s : Items(bar, 3)) {
                // The mask 0x3C covers the beam count in bits 2 to 4 and the direction in bit 5,
                // both of which are zero after the layout.
                EXPECT_EQ(0, s.item->packedPosition & 0x3C) << "laid out";
                int32_t top = INT32_MAX;
                for (uint32_t i = 0; i < s.stroke->pointCount; i++)
                    top = std::min(top, s.stroke->points[i].y);
                ends.insert(top);
            }
            EXPECT_EQ(1u, ends.size()) << "the stems of equal pitch end on one level line";
            std::vector<Ink> beams;
            // Only beam strokes with exactly two points count here; their two ends are compared
            // with the stem ends below.
            for (const Ink& b : Items(bar, 4))
                if (b.stroke->pointCount == 2) beams.push_back(b);
            ASSERT_EQ(2u, beams.size()) << "one beam between each pair of stems";
            for (const Ink& b : beams) {
                EXPECT_EQ(*ends.begin(), b.stroke->points[0].y);
                EXPECT_EQ(*ends.begin(), b.stroke->points[1].y);
            }
        }
    }
}

TEST_F(NotationWriting, TheSeventeenthBeamedChordStartsAGroupOfItsOwn) {
    const Chord beamed{.code = 2, .beamed = true};
    Chord first = beamed;
    first.beamStart = true;
    std::vector<Bytes> tokens = {ChordBytes(first)};
    // Sixteen more chords after the opening one make 17, one more than a group takes.
    for (int i = 1; i < 17; i++) tokens.push_back(ChordBytes(beamed));
    OneBar(tokens);
    ASSERT_TRUE(WriteScoreAsHandwriting(layout));
    const std::vector<Ink> stems = Items(MusicBar(0, 0), 3);
    ASSERT_EQ(17u, stems.size());
    // Counts the stems per group id. The ids themselves do not matter, so only the group sizes, 1
    // and 16, are compared.
    std::map<int32_t, int> groups;
    for (const Ink& s : stems) groups[s.item->linkId]++;
    std::multiset<int> sizes;
    for (const auto& g : groups) sizes.insert(g.second);
    EXPECT_EQ((std::multiset<int>{1, 16}), sizes);
    EXPECT_EQ(3, int(Items(MusicBar(0, 0), 4).size())) << "the lone 32nd's three beam segments";
}

TEST_F(NotationWriting, TheMiddleNoteOfARunOfSecondsGoesToTheOtherSide) {
    OneBar({
        ChordBytes({.steps = {-2, -1, 0}}
        )
    });  // C D E below a treble staff
    ASSERT_TRUE(WriteScoreAsHandwriting(layout));
    const std::vector<Ink> heads = Items(MusicBar(0, 0), 1);
    ASSERT_EQ(3u, heads.size());
    // The first payload byte of a head is its position, which is the staff step plus 28: the steps
    // -2, -1 and 0 give 26, 27 and 28.
    std::map<int, int32_t> leftByPosition;
    for (const Ink& h : heads)
        leftByPosition[static_cast<const uint8_t*>(h.item->payload)[0]] = Left(h.stroke);
    ASSERT_EQ(3u, leftByPosition.size());
    const int32_t c = leftByPosition[26], d = leftByPosition[27], e = leftByPosition[28];
    EXPECT_EQ(c, e);
    // The head template is 1.264 staff spaces wide, and 1.264 x 37.5 ink units is 47.4, which the
    // tolerance of 1 covers.
    EXPECT_NEAR(47, d - c, 1) << "one head width to the right of an up-stem";
    // Items of type 18 are ledger lines. D hangs in the space below the staff and E sits on the
    // bottom line, so C alone needs one.
    EXPECT_EQ(1, int(Items(MusicBar(0, 0), 18).size())) << "the ledger line of C";
}

// The written heads, grouped into chords by their ids, give back each voice's
// notes: where they start and their positions.
TEST_F(NotationWriting, TheItemsGiveBackTheNotesOfEveryVoice) {
    // Four quarter chords in voice 0 run against two halves in voice 1. Each half has shares set
    // and follows the quarter it starts with, the first and the third.
    OneBar({
        ChordBytes({.steps = {4},    .voice = 0   }
        ),
        ChordBytes({.code = 6,       .steps = {-2}, .voice = 1, .shares = true}
        ),
        ChordBytes({.steps = {5}, .voice = 0             }
        ), ChordBytes({.steps = {6, 8},     .voice = 0    }
        ),
        ChordBytes({.code = 6, .steps = {0},          .voice = 1, .shares = true}
        ),
        ChordBytes({.steps = {7},   .voice = 0}
        )
    });
    ASSERT_TRUE(WriteScoreAsHandwriting(layout));
    std::map<int, std::map<int, std::set<int>>> voices;  // voice -> start -> positions
    for (const Ink& h : Items(MusicBar(0, 0))) {
        if (h.item->type != 1 && h.item->type != 2) continue;
        // The voice is in the low two bits of packedPosition and the start in the low 16 bits of
        // packedPair. A quarter lasts 256, so the third quarter and the second half both start at
        // 512; step 4 appears as position 32.
        voices[h.item->packedPosition & 3][h.item->packedPair & 0xFFFF].insert(
            static_cast<const uint8_t*>(h.item->payload)[0]);
    }
    const std::map<int, std::map<int, std::set<int>>> expected = {
        {0, {{0, {32}}, {256, {33}}, {512, {34, 36}}, {768, {35}}}},
        {1, {{0, {26}}, {512, {28}}}                              },
    };
    EXPECT_EQ(expected, voices);
}

// ---- The walk --------------------------------------------------------------

TEST_F(NotationWriting, NothingIsWrittenWithoutPagesOrIntoADocumentWithParts) {
    OneBar({ChordBytes({})});
    ScorePages.pageCount = 0;
    EXPECT_FALSE(WriteScoreAsHandwriting(layout));
    EXPECT_EQ(0, TrackCount);
    // The pages are restored first, so the second refusal can come only from the part that already
    // exists.
    ScorePages.pageCount = 1;
    ASSERT_EQ(0, BLWAddTrack(0, 1));
    EXPECT_FALSE(WriteScoreAsHandwriting(layout));
    EXPECT_EQ(1, TrackCount);
    EXPECT_EQ(nullptr, NoteTracks[0].firstBar) << "the part is left as it was";
}

TEST_F(NotationWriting, TheLastBarGetsNoEmptyBarAfterIt) {
    score.Opening(1);
    score.Add(1, ChordBytes({}));
    score.Add(1, kBar);
    score.Add(1, ChordBytes({}));
    for (const Bytes& t : {kFinalBar, kRowEnd, kPageStart, kEnd}) score.Add(1, t);
    ASSERT_TRUE(WriteScoreAsHandwriting(layout));
    ASSERT_EQ(1, TrackCount);
    EXPECT_EQ(3, Bars(0)) << "the header and two bars";
    EXPECT_EQ(1, int(Items(MusicBar(0, 1), 1).size()));
    // Both the plain and the final bar line leave one linked stroke in the bar they close.
    for (int b = 0; b < 2; b++) EXPECT_EQ(1, Linked(MusicBar(0, b), kBarlineLink)) << b;
}

// Stave 2 opens with an empty bar (two row ends) and takes its time
// signature, 1/4, from stave 1: its half rest is then longer than the bar and
// is written as a whole-bar rest.
TEST_F(NotationWriting, AnEmptyBarTakesItsSignaturesFromAnotherStave) {
    // restCode is the duration code expected in the written rest, 7 for a whole-bar rest and 6 for
    // the half rest as it was entered.
    struct Case {
        const char* name;
        bool emptyBar;
        int32_t restCode;
    };
    for (const Case& c : {
             Case{"after an empty bar",     true,  7},
             Case{"without one: 4/4 still", false, 6}
    }) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        score = ScoreFixture{};
        MainScore.staveCount = 3;
        score.Add(1, ClefBytes(kClefTreble));
        score.Add(1, KeyBytes(true, 2));
        score.Add(1, TimeBytes(1, 5));
        score.Add(1, ChordBytes({}));
        for (const Bytes& t : {kFinalBar, kRowEnd, kPageStart, kEnd}) score.Add(1, t);
        // Stave 2 has no clef, key or time signature of its own. Only the empty bar makes it take
        // over 1/4, where a half rest of two quarters exceeds the bar; otherwise the initial 4/4
        // stays in force and the rest fits.
        if (c.emptyBar) {
            score.Add(2, kRowEnd);
            score.Add(2, kRowEnd);
        }
        score.Add(2, RestBytes(6));
        for (const Bytes& t : {kFinalBar, kRowEnd, kPageStart, kEnd}) score.Add(2, t);
        ASSERT_TRUE(WriteScoreAsHandwriting(layout));
        ASSERT_EQ(2, TrackCount);
        const std::vector<Ink> rests = Items(MusicBar(1, 0), 10);
        ASSERT_EQ(1u, rests.size());
        EXPECT_EQ(c.restCode, PayloadWord(*rests[0].item, 1));
    }
}

// A signature repeated at a bar's start writes no ink, and the notes after it
// stand where they would without it.
TEST_F(NotationWriting, ARepeatedSignatureOnlyWidensTheLeadingWidth) {
    // The last entry has no signature and is the reference that the other two are compared with.
    const std::vector<std::vector<Bytes>> seconds = {
        {TimeBytes(4,     5), ChordBytes({})},
        {KeyBytes(false, 0), ChordBytes({})},
        {ChordBytes({}) },
    };
    std::vector<int32_t> lefts;
    for (const auto& second : seconds) {
        TearDown();
        SetUp();
        score = ScoreFixture{};
        score.Opening(1);
        score.Add(1, ChordBytes({}));
        score.Add(1, kBar, 2);
        // A signature pushes the chord's box 18 units to the right, so equal ink positions below
        // mean that this width was taken off again.
        for (const Bytes& t : second) score.Add(1, t, TokenKindOf(t.data()) == kChordToken ? 12 : 18);
        for (const Bytes& t : {kFinalBar, kRowEnd, kPageStart, kEnd}) score.Add(1, t);
        ASSERT_TRUE(WriteScoreAsHandwriting(layout));
        const InkBar* bar = MusicBar(0, 1);
        EXPECT_EQ(0, Linked(bar, kTimeSignatureLink) + Linked(bar, kKeySignatureLink));
        const std::vector<Ink> heads = Items(bar, 1);
        ASSERT_EQ(1u, heads.size());
        lefts.push_back(Left(heads[0].stroke));
    }
    EXPECT_EQ(lefts[2], lefts[0]);
    EXPECT_EQ(lefts[2], lefts[1]);
}

// The opening clef and signatures go into the part's header bar, so the first
// bar's music starts one staff space into the bar, not after their engraved
// width.
TEST_F(NotationWriting, TheFirstBarStartsAfterTheOpeningSignatures) {
    OneBar({ChordBytes({})});
    ASSERT_TRUE(WriteScoreAsHandwriting(layout));
    // The chord's box starts at x 36, six staff spaces of 6 units. If the signatures' width
    // counted, the head would lie at least 225 ink units into the bar.
    const std::vector<Ink> heads = Items(MusicBar(0, 0), 1);
    ASSERT_EQ(1u, heads.size());
    EXPECT_EQ(38, Left(heads[0].stroke)) << "one staff space of 37.5 ink units";
}

TEST_F(NotationWriting, HiddenSignaturesWriteNothing) {
    // Calls the token writers directly on a state of their own, without a full run, so their
    // return values and the state can be checked. The test owns the state and frees it at the end.
    NotationWritingState* state = NewNotationWritingState(1, MainScore);
    ASSERT_NE(nullptr, state);
    const Bytes key = KeyBytes(true, 3, true), time = TimeBytes(3, 5, true);
    NotationToken token;
    token.bytes = key.data();
    EXPECT_FALSE(WriteKeySignatureToken(state, token));
    token.bytes = time.data();
    EXPECT_FALSE(WriteTimeSignatureToken(state, token, true));
    // A hidden signature is not only left undrawn; the state also keeps no key and the 4 it
    // started with as numerator.
    EXPECT_EQ(0, state->keyCount);
    EXPECT_EQ(4, state->numerator);
    // The same key without the hidden mark is written and counted, which shows that the mark alone
    // caused the refusal above.
    const Bytes shown = KeyBytes(true, 3);
    token.bytes = shown.data();
    EXPECT_TRUE(WriteKeySignatureToken(state, token));
    EXPECT_EQ(3, state->keyCount);
    FreeNotationWritingState(state);
}

TEST_F(NotationWriting, TitlesComeFromTheFirstPageAndTheFirstTokenOfEach) {
    MainScore.staveCount = 2;
    score.Add(0, TextBytes(kTextTitle, L"Waltz"));
    score.Add(0, TextBytes(kTextTitle, L"Second title"));
    score.Add(0, TextBytes(kTextComposer, L"Anon"));
    score.Add(0, kPageStart);
    score.Add(0, TextBytes(kTextCopyright, L"Page two"));
    score.Add(0, kEnd);
    OneBar({ChordBytes({})});
    ASSERT_TRUE(WriteScoreAsHandwriting(layout));
    EXPECT_STREQ(L"Waltz", ScoreTitleText);
    EXPECT_STREQ(L"Anon", ScoreComposerText);
    EXPECT_STREQ(L"", ScoreCopyrightText) << "a copyright on page 2 only";
}

// The recording hook captures nothing and reaches the current case's list through this pointer.
std::vector<std::wstring>* gProgressLines = nullptr;

// While the area is a panel the progress window names each stave as it is
// written; laid over the score, the area shows the ink itself.
TEST_F(NotationWriting, InAPanelTheProgressLineNamesEachStave) {
    struct Case {
        const char* name;
        int32_t placement;
        std::vector<std::wstring> lines;
    };
    const std::vector<Case> cases = {
        {"panel at the top",     kPanelAtTop,      {L"Writing Flute", L"Writing Oboe"}},
        {"panel at the bottom",  kPanelAtBottom,   {L"Writing Flute", L"Writing Oboe"}},
        {"overlaid",             kOverlaid,        {}                                 },
        {"overlaid and typeset", kOverlaidTypeset, {}                                 },
    };
    // SetUp and TearDown touch neither the placement nor these hooks, so the test keeps the old
    // values and puts them back itself.
    const int32_t placement = HandwritingPlacement;
    const NotationWritingHooks hooks = GetNotationWritingHooks();
    NotationWritingHooks recording = hooks;
    recording.showProgress = [](const wchar_t* text) { gProgressLines->push_back(text); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        score = ScoreFixture{};
        MainScore.staveCount = 3;
        std::wcscpy(StaveAttributes.name[1], L"Flute");
        std::wcscpy(StaveAttributes.name[2], L"Oboe");
        for (int stave : {1, 2}) {
            score.Opening(stave);
            score.Add(stave, ChordBytes({}));
            for (const Bytes& t : {kFinalBar, kRowEnd, kPageStart, kEnd}) score.Add(stave, t);
        }
        std::vector<std::wstring> lines;
        gProgressLines = &lines;
        SetNotationWritingHooks(recording);
        HandwritingPlacement = c.placement;
        // The check must not leave the test when it fails, or the hooks, the placement and the
        // stave names would stay changed for the tests that follow.
        EXPECT_TRUE(WriteScoreAsHandwriting(layout));
        EXPECT_EQ(c.lines, lines);
    }
    SetNotationWritingHooks(hooks);
    HandwritingPlacement = placement;
    StaveAttributes.name[1][0] = StaveAttributes.name[2][0] = 0;
    gProgressLines = nullptr;
}

// A record that claims more staves than the stream table holds is walked only
// as far as the table; a given state takes no more streams than its staves.
TEST_F(NotationWriting, StavesBeyondTheTablesAreLeftOut) {
    OneBar({ChordBytes({})});
    // Of the 200 staves claimed, only stave 1 has tokens, so a single part comes out.
    MainScore.staveCount = 200;
    ASSERT_TRUE(WriteScoreAsHandwriting(layout));
    EXPECT_EQ(1, TrackCount);

    BLWClearAllTracks();
    score.Opening(2);
    // Stave 2 gets two chords and stave 1 has one, so the number of heads tells which stream was
    // written.
    score.Add(2, ChordBytes({}));
    score.Add(2, ChordBytes({}));
    for (const Bytes& t : {kFinalBar, kRowEnd, kPageStart, kEnd}) score.Add(2, t);
    MainScore.staveCount = 3;
    // The state is made for one stave while the score has three, so the writer must stop after
    // stave 1. The stream of stave 1 is still there from OneBar, because only the tracks were
    // cleared.
    NotationWritingState* state = NewNotationWritingState(1, MainScore);
    ASSERT_NE(nullptr, state);
    WriteInstrumentAsInk(MainScore, ScoreStreams, 1, layout, state, false, false, false, false);
    FreeNotationWritingState(state);
    ASSERT_EQ(1, TrackCount);
    EXPECT_EQ(1, int(Items(MusicBar(0, 0), 1).size())) << "stave 1's chord only";
}

}  // namespace notationwriting_test
