// Texts as ink: where each kind of text stands, chord symbols with their
// indexes, typed lyrics under successive notes, a score's text tokens written
// as ink, a recognised bar's texts as page items (with the coda and ending
// the bar before opens), the prompt that types and edits texts, and the
// brace drawn from the predefined ink.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "handwriting/geometry/partgeometry.h"
#include "handwriting/ink/barcolumns.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/signatures.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/symbols/textsymbols.h"
#include "handwriting/symbols/textwords.h"
#include "platform/qhw/qhwrecords.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "text/chordsymbols.h"
#include "text/interpretation.h"

namespace textsymbols_test {

// Widens the build's narrow path one char at a time, which keeps the path intact only while it is
// plain ASCII.
std::wstring ShippedPath() {
    const std::string narrow = MERROWDALE_PREDEFINED_INK;
    return std::wstring(narrow.begin(), narrow.end());
}

// What the scripted prompt was asked and answers.
struct Script {
    // Grow in step, one entry each per prompt, so the two back() values describe the same
    // question. A null default is stored as an empty string.
    std::vector<std::wstring> asked, defaults;
    // Holds bare pointers, so the strings must outlive the test; the tests use literals. A nullptr
    // entry plays a cancelled prompt.
    std::vector<const wchar_t*> answers;
    // Index of the next answer to hand out. It moves on only when an answer is taken, so one
    // pushed later in a test is what the following prompt returns.
    size_t next = 0;
    int errors = 0, commits = 0;
    bool hintShown = false;
};
// Global because the hooks are a plain function and lambdas without captures, which have no other
// way to reach the test's state. SetUp replaces it, so no test sees another's answers or counts.
Script gScript;

// Records the question before answering, so a cancelled prompt still shows up in asked. Once the
// answers run out it returns nullptr, the same as a cancel, and the editing test relies on that
// for its last edit.
const wchar_t* ScriptedPrompt(const wchar_t* text, const wchar_t* defaultAnswer) {
    gScript.asked.push_back(text);
    gScript.defaults.push_back(defaultAnswer ? defaultAnswer : L"");
    return gScript.next < gScript.answers.size() ? gScript.answers[gScript.next++] : nullptr;
}

// One part of four bars (header and three music bars), the shipped templates
// read, the first music bar current; the prompt scripted.
class TextInk : public testing::Test {
protected:
    // Borrowed pointers: the part holds the bars and TearDown releases them through it. bars[0] is
    // the header; the tests write into bars[1] and bars[2], and bars[3] carries a closing barline.
    InkBar* bars[4] = {};

    // The order matters: the track is zeroed before bars are put into it, and the current bar can
    // be set only once the bars exist.
    void SetUp() override {
        ASSERT_TRUE(CreateInkStoreMutex());
        SetInkStoreHooks({});
        // Clears just the first track, the one part these tests work with.
        std::memset(NoteTracks, 0, sizeof(NoteTracks[0]));
        TrackCount = 1;
        for (InkBar*& bar : bars) bar = InsertBar(nullptr, false, 0, false, false);
        CurrentInkPart = 0;
        NoteTracks[0].currentBar = bars[1];
        // The token builders below lay out their bytes for this same version, so the reader and
        // the tokens agree.
        ScoreFormatVersion = kCurrentScoreFormatVersion;
        // Barlines and the brace are made from these templates, so a failure here stops the test
        // before it starts.
        ASSERT_TRUE(ReadPredefinedInkFrom(ShippedPath().c_str()));
        gScript = Script{};
        TextEntryHooks hooks;
        hooks.prompt = ScriptedPrompt;
        hooks.showError = [](const wchar_t*) { gScript.errors++; };
        hooks.tupletHintShown = [] { return gScript.hintShown; };
        hooks.markTupletHintShown = [] { gScript.hintShown = true; };
        hooks.commitBarEdit = [] { gScript.commits++; };
        SetTextEntryHooks(hooks);
    }
    // Undoes the process-wide state: hooks, templates, bars, track count, current part and the
    // conversion flag, which one test raises. Anything left set would carry over into the next
    // test.
    void TearDown() override {
        SetTextEntryHooks({});
        FreePredefinedInk();
        ReleaseInkPartBars(NoteTracks[0]);
        TrackCount = 0;
        CurrentInkPart = -1;
        InkConversionFlag = 0;
    }

    // Walks the bar's list from its first stroke, so the result is in stroke order. Strokes
    // without a link, such as the heads from AddHead, and links of a lower kind are passed over.
    static std::vector<InkStroke*> Texts(InkBar* bar) {
        std::vector<InkStroke*> out;
        for (InkStroke* s = bar->firstStroke; s; s = s->next)
            if (s->link && s->link->kind >= kFirstTextLink) out.push_back(s);
        return out;
    }
    // Valid only for strokes whose payload is a TextItem. A chord symbol's payload is read as
    // three words instead, so it must not be passed here.
    static std::wstring TextOf(const InkStroke* s) {
        return static_cast<const TextItem*>(s->link->payload)->text;
    }
    static InkBox Box(const InkStroke* s) { return GetStrokeBounds(s->points, s->pointCount, 0, 0, 0); }
    // The bar's left edge in part coordinates. Tests add it to a bar-local x to form a tap's
    // place, and expect the bar-local x back in the stroke's box.
    static int32_t BarX(InkBar* bar) {
        InkPoint at;
        GetBarX(&at, 0, bar);
        return at.x;
    }
    // Expected sizes are measured at run time rather than written as numbers, so the tests do not
    // depend on the exact metrics of the font in use.
    static int32_t Height(const wchar_t* text, int32_t kind) { return MeasureTextItem(text, kind, nullptr); }
    static int32_t Width(const wchar_t* text, int32_t kind) {
        SIZE size;
        MeasureTextItem(text, kind, &size);
        return size.cx;
    }
    // A filled head of group `id` in the bar, its box from left to left + 40.
    static void AddHead(InkBar* bar, int32_t id, int32_t left) {
        // A failed ASSERT in a helper returns from the helper alone; the calling test carries on,
        // with the failure recorded.
        ASSERT_TRUE(AppendStroke(2, bar, true));
        InkStroke* s = bar->lastStroke;
        bar->committedStroke = s;
        // Two opposite corners are enough to give the stroke the same box as its item: left 100
        // gives 100 to 140 across and 300 to 330 down.
        s->points[0] = {left, 300};
        s->points[1] = {left + 40, 330};
        // Raw memory first, then a value-initialised StrokeItem is assigned over it so that
        // default member values apply too. The pointer passes to the stroke and is not freed here.
        auto* item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
        ASSERT_NE(nullptr, item);
        *item = StrokeItem{};
        item->type = 1;
        item->left = left;
        item->right = left + 40;
        item->top = 300;
        item->bottom = 330;
        // The id and the link id are the same, so each head stands as a group of its own and heads
        // with different ids count as successive notes.
        item->id = id;
        item->linkId = id;
        s->items[0] = item;
        s->itemCount = 1;
    }
    // Builds a record that is zero apart from the three given fields and places it at the bar's
    // right edge. A negative result means that no template was placed.
    void Barline(InkBar* bar, int32_t style, int32_t repeat, int32_t ending) {
        uint8_t record[kBarlineRecordBytes] = {};
        SetRecordWord(record, kQHWBarlineStyle, style);
        SetRecordWord(record, kQHWBarlineRepeat, repeat);
        // The ending is a single byte in the record, while style and repeat are written as words.
        record[kQHWBarlineEnding] = uint8_t(ending);
        ASSERT_GE(PlaceLinkedInkTemplate(bar, record, 0, 1, bar->width), 0);
    }
};

// Compares sizes with each other or with wide bounds, since exact values depend on the font; only
// the empty text has fixed numbers, 40 high and 150 wide.
TEST_F(TextInk, TextsAreMeasuredInTheirKindsStyle) {
    EXPECT_LT(Width(L"la", kPlainTextLink), Width(L"la la la", kPlainTextLink));
    EXPECT_GT(Height(L"la", kPlainTextLink), 10);
    EXPECT_LT(Height(L"la", kPlainTextLink), 150) << "a line of text is lower than a staff";
    EXPECT_GT(Height(L"mf", kExpressionTextLink), Height(L"mf", kPlainTextLink))
        << "expressions are 20 points";
    SIZE size;
    EXPECT_EQ(MeasureTextItem(L"", kPlainTextLink, &size), 40) << "no text: the default size";
    EXPECT_EQ(150, size.cx);
}

TEST_F(TextInk, EachKindStandsInItsPlaceWithinThePartsArea) {
    struct Case {
        const char* name;
        // A y of -1 asks for the kind's own place. A y of 0 or more is a wish, still held within
        // the part's area.
        int32_t kind, staves, y;
        // A function rather than a number, because the expected top depends on the measured height
        // and on the geometry for the staff count, neither known when the table is written.
        int32_t (*expectedY)(int32_t height, const PartStaffGeometry& g);
    };
    const Case cases[] = {
        {"lyrics at the bottom",                     kPlainTextLink,      1, -1,
         [](int32_t h,                                                                         const PartStaffGeometry& g) { return g.height - h; }},
        {"a technique at the bottom",                kTechniqueTextLink,  1, -1,
         [](int32_t h,                                                                         const PartStaffGeometry& g) { return g.height - h; }},
        {"a tempo mark at the top",                  kTempoTextLink,      1, -1,
         [](int32_t,                                                                           const PartStaffGeometry&) { return 0; }             },
        {"an expression between two staves",         kExpressionTextLink, 2, -1,
         [](int32_t h,                                                                         const PartStaffGeometry& g) {
             // The top stands 0.6 of the height above the middle of the gap, so the text sits a
             // little higher than centred. With the middle at 200 and a height of 50 the top is
             // 170, where centring would give 175.
             return int32_t(std::lround((g.staves[1].top + g.staves[0].bottom) / 2.0 - 0.6 * h));
         }                                                                                                                   },
        {"an expression of one staff at the bottom", kExpressionTextLink, 1, -1,
         [](int32_t h,                                                                         const PartStaffGeometry& g) { return g.height - h; }},
        {"a given place",                            kPlainTextLink,      1, 40,   [](int32_t, const PartStaffGeometry&) { return 40; }            },
        {"never below the area",                     kPlainTextLink,      1, 5000,
         [](int32_t h,                                                                         const PartStaffGeometry& g) { return g.height - h; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the text is added, because the place is worked out from the bar's staff count
        // at that moment.
        bars[2]->staffCount = c.staves;
        // The last argument says that x is already bar-local, so 120 comes back unchanged as the
        // left edge. The return value is the text's width.
        const int32_t width = AddTextInk(bars[2], L"Dolce", c.kind, 120, c.y, true);
        InkStroke* s = bars[2]->lastStroke;
        ASSERT_TRUE(s->link);
        EXPECT_EQ(c.kind, s->link->kind);
        EXPECT_EQ(L"Dolce", TextOf(s));
        const int32_t height = Height(L"Dolce", c.kind);
        EXPECT_EQ(Width(L"Dolce", c.kind), width);
        const InkBox box = Box(s);
        EXPECT_EQ(120, box.left);
        EXPECT_EQ(120 + width, box.right);
        // For the y of 5000 this expects the area's height less the text's, so the text is moved
        // up until its bottom touches the lower edge.
        EXPECT_EQ(c.expectedY(height, StaffGeometryForCount(c.staves)), box.top);
        EXPECT_EQ(box.top + height, box.bottom);
        // The link has its own copy of the box, which must follow the stroke's points; a change
        // that moves one has to move the other.
        const InkBox linked = LinkBox(*s->link);
        EXPECT_EQ(box.left, linked.left) << "the link keeps the stroke's box";
        EXPECT_EQ(box.bottom, linked.bottom);
        EXPECT_EQ(4u, s->pointCount);
        EXPECT_EQ(bars[2]->committedStroke, s);
    }
    // A part x is made bar-local; a text is cut to 255 characters.
    const std::wstring longText(300, L'a');
    // With false as the last argument x is a place in the part, and the bar's own x is taken off:
    // BarX + 70 becomes 70. The 300 letters are shortened, not refused.
    AddTextInk(bars[2], longText.c_str(), kPlainTextLink, BarX(bars[2]) + 70, -1, false);
    EXPECT_EQ(70, Box(bars[2]->lastStroke).left);
    EXPECT_EQ(255u, TextOf(bars[2]->lastStroke).size());
}

// The three numbers are root, suffix and bass. They are stored as indexes, not as text, and the
// text is looked up from them for measuring.
TEST_F(TextInk, AChordSymbolKeepsItsIndexesAndStaysInTheArea) {
    struct Case {
        int32_t y, expectedTop;
    };
    const int32_t area = StaffGeometryForCount(1).height;
    const int32_t height = Height(GetChordSymbolText(2, 19, 10), kChordSymbolLink);
    // Three tops cover both limits: -30 is raised to 0, 90 is kept, and a top on the area's lower
    // edge is moved up by the symbol's height so that the whole symbol fits.
    for (const Case& c : {
             Case{-30,  0            },
             Case{90,   90           },
             Case{area, area - height}
    }) {
        SCOPED_TRACE(c.y);
        ASSERT_TRUE(AddChordSymbolInk(bars[2], 2, 19, 10, BarX(bars[2]) + 60, c.y, false));
        InkStroke* s = bars[2]->lastStroke;
        ASSERT_EQ(kChordSymbolLink, s->link->kind);
        const auto* payload = static_cast<const uint8_t*>(s->link->payload);
        // The payload is three four-byte words at offsets 0, 4 and 8, in the order of the
        // arguments.
        EXPECT_EQ(2, RecordWord(payload, 0));
        EXPECT_EQ(19, RecordWord(payload, 4));
        EXPECT_EQ(10, RecordWord(payload, 8));
        const InkBox box = Box(s);
        EXPECT_EQ(60, box.left);
        EXPECT_EQ(c.expectedTop, box.top);
        EXPECT_EQ(60, LinkBox(*s->link).left);
        EXPECT_EQ(box.bottom, LinkBox(*s->link).bottom);
        EXPECT_EQ(Width(GetChordSymbolText(2, 19, 10), kChordSymbolLink), box.right - box.left);
    }
}

// A hyphen ends a syllable and stays with it, while a space ends one and is dropped, so "hel-lo
// world" gives three texts. Each takes the left edge of the next note group.
TEST_F(TextInk, TypedLyricsGoUnderSuccessiveNoteGroups) {
    // The bar stands well right of the part's start: note groups are found
    // by their place in the bar, not by the tap's place in the part.
    ASSERT_GT(BarX(bars[1]), 400);
    // The ids differ, so these are three groups rather than one chord, and their left edges are
    // the places expected for the three syllables.
    AddHead(bars[1], 1, 100);
    AddHead(bars[1], 2, 300);
    AddHead(bars[1], 3, 500);
    // A null bar means the part's current bar, here bars[1]. The tap at 90 lies just left of the
    // first head at 100, so that group gets the first syllable.
    ASSERT_TRUE(AddTypedTextInk(nullptr, L"hel-lo world", BarX(bars[1]) + 90));
    const std::vector<InkStroke*> texts = Texts(bars[1]);
    ASSERT_EQ(3u, texts.size());
    const wchar_t* words[] = {L"hel-", L"lo", L"world"};
    const int32_t lefts[] = {100, 300, 500};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(words[i], TextOf(texts[i]));
        EXPECT_EQ(kPlainTextLink, texts[i]->link->kind);
        EXPECT_EQ(lefts[i], Box(texts[i]).left);
    }

    // Without notes each syllable follows the last after half a space.
    ASSERT_TRUE(AddTypedTextInk(bars[2], L"la  la", BarX(bars[2]) + 40));
    // Two spaces in a row leave an empty syllable between them, which must produce neither a
    // stroke nor an extra gap.
    const std::vector<InkStroke*> free = Texts(bars[2]);
    ASSERT_EQ(2u, free.size()) << "empty syllables are skipped";
    EXPECT_EQ(40, Box(free[0]).left);
    // Left edge of the first text, its width, then half a staff space rounded. With a width of 30
    // and a space of 16 that is 40 + 30 + 8 = 78.
    EXPECT_EQ(40 + Width(L"la", kPlainTextLink) + int32_t(std::lround(0.5 * PartStaffSpace(0, 0))),
              Box(free[1]).left);
}

// The kind is read from the words themselves, and the kind then decides whether the text is
// centred on the tap and whether it goes to the top.
TEST_F(TextInk, TypedTextsTakeTheirKindAndPlace) {
    struct Case {
        const wchar_t* text;
        int32_t kind;
        // True when the tap marks the middle of the text, false when it marks the left edge.
        bool centred;
    };
    // A leading dot does not settle the kind: ".legato" becomes an expression while ".xyz" becomes
    // a technique. A bare "3" stays plain text but brings up the tuplet hint.
    const Case cases[] = {
        {L"=120",       kTempoTextLink,      false},
        {L"=60 Adagio", kTempoTextLink,      false},
        {L"mf",         kExpressionTextLink, true },
        {L".legato",    kExpressionTextLink, true },
        {L".xyz",       kTechniqueTextLink,  false},
        {L"Presto",     kPlainTextLink,      false},
        {L"3",          kPlainTextLink,      false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        ASSERT_TRUE(AddTypedTextInk(bars[2], c.text, BarX(bars[2]) + 400));
        InkStroke* s = bars[2]->lastStroke;
        EXPECT_EQ(c.kind, s->link->kind);
        EXPECT_EQ(c.text, TextOf(s)) << "a text keeps its words whole";
        // The halving is in whole units, so an odd width loses its half: 61 wide gives 400 - 30 =
        // 370.
        EXPECT_EQ(c.centred ? 400 - Width(c.text, c.kind) / 2 : 400, Box(s).left);
        if (c.kind == kTempoTextLink) {
            EXPECT_EQ(0, Box(s).top);
        }
    }
    // The count covers the whole table, so it also shows that none of the other texts raised a
    // message.
    EXPECT_EQ(1, gScript.errors) << "the tuplet hint was shown for the number";
    EXPECT_TRUE(gScript.hintShown);
    ASSERT_TRUE(AddTypedTextInk(bars[2], L"5", BarX(bars[2]) + 400));
    EXPECT_EQ(1, gScript.errors) << "and only once";

    // The header bar takes no text: the bar after it does and becomes current.
    NoteTracks[0].currentBar = bars[0];
    // The null bar resolves to the current one, the header, and the text moves on to bars[1]. The
    // current bar has to move along, or the next typed text would start from the header again.
    ASSERT_TRUE(AddTypedTextInk(nullptr, L"pp", 300));
    EXPECT_TRUE(Texts(bars[0]).empty());
    EXPECT_EQ(1u, Texts(bars[1]).size());
    EXPECT_EQ(bars[1], NoteTracks[0].currentBar);
    // An empty text is reported as not written.
    EXPECT_FALSE(AddTypedTextInk(nullptr, L"", 300));
}

// A relatively placed text token of the current layout.
std::vector<uint8_t> TextTokenOf(int sub, const wchar_t* text) {
    // Five leading bytes come before the characters: the token code, room for the length and the
    // sub-code, all filled in below.
    std::vector<uint8_t> t = {kTextToken, 0, 0, 0, 0};
    TextToken::SubCode::Set(t.data(), sub);
    // Each character takes two bytes, low byte first, and no terminator is added; the payload
    // length alone tells where the text ends.
    for (const wchar_t* c = text; *c; c++) {
        t.push_back(uint8_t(*c));
        t.push_back(uint8_t(*c >> 8));
    }
    // The length leaves out the token's first three bytes. "la" makes 5 + 4 = 9 bytes, so 6 is
    // stored. It is set last because it needs the final size.
    SetTextPayloadLength(t.data(), kCurrentScoreFormatVersion, int(t.size()) - 3);
    return t;
}
// A ten-byte chord token without text. The flag in byte 5 says whether the symbol has a name;
// without it the token is just a grid, which gives no ink.
std::vector<uint8_t> ChordTokenOf(int root, int suffix, int bass, bool named) {
    std::vector<uint8_t> t = {kTextToken, 0, 0, 0, 0, uint8_t(named ? kChordSymbolHasName : 0), 0, 0, 0, 0};
    TextToken::SubCode::Set(t.data(), kTextChordSymbol);
    // The suffix is split over two bytes: its low three bits sit above the five-bit root, the rest
    // below the bass. For 2, 19, 10 byte 8 is 2 + 3 * 32 = 98 and byte 9 is 2 + 10 * 8 = 82. The
    // packing holds roots and basses up to 31 and suffixes up to 63.
    t[8] = uint8_t(root | (suffix & 7) << 5);
    t[9] = uint8_t(suffix >> 3 | bass << 3);
    SetTextPayloadLength(t.data(), kCurrentScoreFormatVersion, int(t.size()) - 3);
    return t;
}

// Checks the way from score tokens to ink, including the prefixes that typed texts use: a
// technique gains a dot and a tempo an equals sign.
TEST_F(TextInk, AScoresTextTokensAreWrittenAsInk) {
    const InkBox engraved{200, 100, 300, 140};  // centre 120
    struct Case {
        const char* name;
        std::vector<uint8_t> token;
        bool written;
        int32_t kind;
        // Null for chord symbols, whose payload is not a TextItem and is compared by its three
        // words instead.
        const wchar_t* text;
        int32_t top;
    };
    // Texts of all four written kinds share the top 146, which is 26 below the engraved centre of
    // 120, whereas the chord symbol stands at 119. "Allegro 132" loses its word and becomes
    // "=132", but "Lento" has no number and is kept.
    const Case cases[] = {
        {"lyrics",                   TextTokenOf(kTextLyric,      L"la"),          true, kPlainTextLink,                                  L"la",                                                                                                               146                                                                                                                                    },
        {"an expression",            TextTokenOf(kTextExpression, L"ff"),          true, kExpressionTextLink,                             L"ff",                                                                                                               146                                                                                                                                    },
        {"a technique is marked",    TextTokenOf(kTextTechnique,  L"pizz."),       true, kTechniqueTextLink,                              L".pizz.",
         146                                                                                                                                                                                                                                                                                                                                                                                          },
        {"a tempo keeps its number", TextTokenOf(kTextTempo,      L"Allegro 132"), true, kTempoTextLink,                                  L"=132",
         146                                                                                                                                                                                                                                                                                                                                                                                          },
        {"a tempo word stays whole", TextTokenOf(kTextTempo,      L"Lento"),       true, kTempoTextLink,                                  L"=Lento",                                                                                                           146                                                                                                                                    },
        {"a named chord symbol",     ChordTokenOf(2,              19,              10,   true),                                           true,                                                                                                                kChordSymbolLink,                                                                                                                        nullptr, 119},
        {"a chord grid without a name",                       ChordTokenOf(2,                                                  19,                                     10,     false), false,                                                                              0,                                                                                                                                                                                                           nullptr, 0},
        {"an empty lyric",                         TextTokenOf(kTextLyric,                                             L""),                                                           false,                                                               0,                                                                                               nullptr,                                                                                       0},
        {"a title is no bar text",                         TextTokenOf(kTextMisc,                                             L"x"),                                                           false, 0,nullptr,0                             },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows add to the same bar, so comparing the last stroke before and after shows
        // whether this row appended anything.
        const InkStroke* before = bars[2]->lastStroke;
        EXPECT_EQ(c.written, WriteTextTokenInk(bars[2], c.token.data(), &engraved));
        InkStroke* s = bars[2]->lastStroke;
        if (!c.written) {
            EXPECT_EQ(before, s) << "nothing written";
            continue;
        }
        ASSERT_NE(before, s);
        EXPECT_EQ(c.kind, s->link->kind);
        if (c.text) {
            EXPECT_EQ(c.text, TextOf(s));
        }
        EXPECT_EQ(203, Box(s).left) << "x is the engraved box's left + 3, in the bar";
        EXPECT_EQ(c.top, Box(s).top);
        if (c.kind == kChordSymbolLink) {
            const auto* payload = static_cast<const uint8_t*>(s->link->payload);
            EXPECT_EQ(2, RecordWord(payload, 0));
            EXPECT_EQ(19, RecordWord(payload, 4));
            EXPECT_EQ(10, RecordWord(payload, 8));
        }
    }
    EXPECT_FALSE(WriteTextTokenInk(bars[2], TextTokenOf(kTextLyric, L"la").data(), nullptr))
        << "a box that could not be mapped writes nothing";
}

// Plain text is sorted anew by its place and words, while texts of a marked kind lose their
// leading sign: "=ff" is shown as "ff" and ".legato" as "legato".
TEST_F(TextInk, ARecognisedBarsTextsBecomePageItems) {
    const int32_t top = StaffGeometryForCount(1).staves[0].top;
    InkConversionFlag = 1;
    struct Case {
        const wchar_t* text;
        int32_t kind, y;
        int32_t requestedType;
        const wchar_t* shown;
    };
    // Place decides first: "la" with y -1 stands at the bottom and is a lyric syllable. Plain
    // texts at y 0 stand above the staff, and there the words choose between expression and tempo.
    const Case cases[] = {
        {L"la",      kPlainTextLink,      -1, kTextLyricSyllable,  L"la"     },
        {L"mf",      kPlainTextLink,      0,  kTextItemExpression, L"mf"     }, // above the staff: a mark
        {L"stacc",   kPlainTextLink,      0,  kTextItemExpression, L"stacc"  }, // a technique word as an expression
        {L"Allegro", kPlainTextLink,      0,  kTextItemTempo,      L"Allegro"},
        {L"=ff",     kExpressionTextLink, -1, kTextItemExpression, L"ff"     },
        {L".legato", kTechniqueTextLink,  -1, kTextItemTechnique,  L"legato" },
    };
    // The order of adding matters, as the items come out in stroke order: these six are items 0 to
    // 5, the chord symbol is 6 and the number is 7.
    for (const Case& c : cases) AddTextInk(bars[2], c.text, c.kind, 50, c.y, true);
    ASSERT_TRUE(AddChordSymbolInk(bars[2], 2, 19, 10, 80, 10, true));
    // A number above the staves is a metronome mark.
    AddTextInk(bars[2], L"96", kPlainTextLink, 50, 0, true);

    // Both lists have the full capacity the converter may fill, and both counts start at 0.
    std::vector<ShortTextItem> shorts(kMaxShortTextItems);
    std::vector<TextItem> longs(kMaxTextItems);
    int32_t shortCount = 0, longCount = 0;
    BarTextsToPageRecords(bars[2], shorts.data(), &shortCount, longs.data(), &longCount);
    // Six table rows, one chord symbol and one number, each short enough for the short list.
    ASSERT_EQ(8, shortCount);
    EXPECT_EQ(0, longCount);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].requestedType, shorts[i].requestedType);
        EXPECT_STREQ(cases[i].shown, shorts[i].text);
        EXPECT_EQ(50, shorts[i].left) << "in the bar's ink units, where it was typed";
    }
    EXPECT_EQ(kTextItemChordSymbol, shorts[6].requestedType);
    EXPECT_EQ(10, shorts[6].top);
    EXPECT_EQ(kTextItemTempo, shorts[7].requestedType);
    EXPECT_NE(nullptr, std::wcschr(shorts[7].text, L'=')) << "96 becomes a metronome mark";
    // Guards the test's own premise: were the staff to start at 0, a text at y 0 would not stand
    // above it and the rows for marks would prove nothing.
    EXPECT_GT(top, 0) << "the marks at y 0 stood above the staff";
}

// The label belongs to bars[2], but what decides it is the barline closing bars[1] and, for
// endings, the barlines that follow.
TEST_F(TextInk, TheBarlineBeforeOpensACodaOrAnEnding) {
    struct Case {
        const char* name;
        int32_t style, repeat, ending;
        int32_t laterEnding;  // a barline with this ending closes the bar after, 0 none
        int32_t laterRepeat;
        int32_t type;
        const wchar_t* label;
        int16_t bars;
    };
    // Spelled out as arrays because the label begins with a marker constant rather than a letter.
    // The closing 0 is needed for the string comparison.
    const wchar_t coda[] = {kRepeatWordMarker, L'C', L'O', L'D', L'A', 0};
    const wchar_t first[] = {kRepeatWordMarker, L'E', L'N', L'D', L'I', L'N', L'G', L'1', 0};
    const wchar_t second[] = {kRepeatWordMarker, L'E', L'N', L'D', L'I', L'N', L'G', L'2', 0};
    // The first ending has number 1 on the barline before and a repeat on the one closing bars[3].
    // The second has number 2 and no later barline.
    const Case cases[] = {
        {"a gap bar is a coda",                                  kGapBarlineStyle, 0, 0, 0, 0, kTextCoda,   coda,    16},
        {"an ending closed by an end repeat is the first",       0,                0, 1, 0, 1, kTextEnding, first,   2 },
        {"an ending of number 2 with none before is the second", 0,                0, 2, 0, 0, kTextEnding, second,  2 },
        {"a plain barline opens nothing",                        0,                0, 0, 0, 0, 0,           nullptr, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share the bars, so a barline left from the row before would still open its coda
        // or ending. A null stroke clears the bar from its start.
        for (InkBar* b : {bars[1], bars[2], bars[3]}) DeleteStrokesAfter(nullptr, b, false);
        Barline(bars[1], c.style, c.repeat, c.ending);
        // Placed only when a row asks for it; otherwise bars[3] keeps no barline at all.
        if (c.laterEnding || c.laterRepeat) Barline(bars[3], 0, c.laterRepeat, c.laterEnding);
        std::vector<ShortTextItem> shorts(kMaxShortTextItems);
        std::vector<TextItem> longs(kMaxTextItems);
        int32_t shortCount = 0, longCount = 0;
        BarTextsToPageRecords(bars[2], shorts.data(), &shortCount, longs.data(), &longCount);
        if (!c.label) {
            EXPECT_EQ(0, shortCount + longCount);
            continue;
        }
        ASSERT_EQ(1, shortCount + longCount);
        // The item may land in either list depending on its length, so each check reads from
        // whichever list received it.
        const bool isShort = shortCount == 1;
        const wchar_t* text = isShort ? shorts[0].text : longs[0].text;
        EXPECT_STREQ(c.label, text);
        EXPECT_EQ(c.type, isShort ? shorts[0].requestedType : longs[0].requestedType);
        const int16_t top = isShort ? shorts[0].top : longs[0].top;
        EXPECT_LT(top, StaffGeometryForCount(1).staves[0].top) << "above the staff";
        // For an ending the style field carries the number of bars it spans, 2 in both rows.
        if (c.type == kTextEnding) {
            EXPECT_EQ(c.bars, isShort ? shorts[0].style : longs[0].style);
        }
    }
}

// Runs entering and editing in one sequence: the answers are used up in order, and the commit
// count shows which steps changed the bar.
TEST_F(TextInk, TheTextBandAsksForATextAndADoubleTapEditsIt) {
    // Cancelled or empty: nothing is written or committed.
    gScript.answers = {nullptr, L""};
    EXPECT_FALSE(EnterTypedText(BarX(bars[1]) + 50));
    EXPECT_FALSE(EnterTypedText(BarX(bars[1]) + 50));
    EXPECT_TRUE(Texts(bars[1]).empty());
    EXPECT_EQ(0, gScript.commits);
    ASSERT_EQ(2u, gScript.asked.size());
    EXPECT_EQ(L"Enter Lyrics/Dynamics/=Tempo/.Technique/Tuplet", gScript.asked[0]);

    // The two earlier answers are spent, so this appended one is what the next prompt returns.
    gScript.answers.push_back(L"la");
    ASSERT_TRUE(EnterTypedText(BarX(bars[1]) + 50));
    ASSERT_EQ(1u, Texts(bars[1]).size());
    EXPECT_EQ(1, gScript.commits);
    // The edit works on this same stroke, so the pointer stays good and is read again afterwards.
    // The box has to be copied now, because the edit changes it.
    InkStroke* text = Texts(bars[1])[0];
    const InkBox before = Box(text);

    // Edited: the kind follows the new words and the box grows from its corner.
    gScript.answers.push_back(L"=96 Andante");
    ASSERT_TRUE(EditTypedText(text));
    EXPECT_EQ(L"Edit Lyric/Dynamic/\n=Tempo/.Technique/Tuplet", gScript.asked.back());
    EXPECT_EQ(L"la", gScript.defaults.back());
    EXPECT_EQ(kTempoTextLink, text->link->kind);
    EXPECT_EQ(L"=96 Andante", TextOf(text));
    const InkBox after = Box(text);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);
    // The left and top stay fixed and the right edge is worked out anew, from the new words in the
    // style of the new kind, not of the old one.
    EXPECT_EQ(before.left + Width(L"=96 Andante", kTempoTextLink), after.right);
    EXPECT_EQ(after.right, LinkBox(*text->link).right);
    EXPECT_EQ(2, gScript.commits);

    // A cancelled edit keeps the text; chord symbols are not edited here.
    EXPECT_FALSE(EditTypedText(text));
    // No answer was left, so the prompt returned null, and neither the words nor the kind may
    // change.
    EXPECT_EQ(L"=96 Andante", TextOf(text));
    ASSERT_TRUE(AddChordSymbolInk(bars[1], 0, 0, 0, 10, 10, true));
    // Shows that a chord symbol is turned away before the prompt opens, not merely after an
    // answer.
    const size_t asked = gScript.asked.size();
    EXPECT_FALSE(EditTypedText(bars[1]->lastStroke));
    EXPECT_EQ(asked, gScript.asked.size());
}

struct Drawn {
    InkStroke* stroke;
    int32_t dx, dy;
};
// Global so that the drawing callback needs no capture. It outlives the test, so it is cleared
// before use.
std::vector<Drawn> gDrawn;

TEST_F(TextInk, TheLeadInkEndsATenthOfASpaceBeforeTheStaves) {
    gDrawn.clear();
    // The callback draws nothing; it notes each stroke with its offset. The value returned is the
    // horizontal offset that was used.
    const int32_t used = DrawPredefinedLeadInk(30, 90, 0.5, 0.5, 200,
                                               [](InkStroke* s, double, double, int32_t dx, int32_t dy) {
                                                   gDrawn.push_back({s, dx, dy});
                                               });
    ASSERT_FALSE(gDrawn.empty()) << "the shipped file has the brace";
    // Starts at the lowest value so that the first stroke always replaces it, even if its right
    // edge is negative.
    int32_t right = INT32_MIN;
    for (const Drawn& d : gDrawn) {
        EXPECT_TRUE(d.stroke->flags & kStrokeRecognised);
        // All strokes share one offset in each direction, which keeps the brace's pieces together.
        EXPECT_EQ(used, d.dx);
        EXPECT_EQ(116 - 180, d.dy);
        right = std::max(right, Box(d.stroke).right + d.dx);
    }
    // The right limit is 30 + 200 = 230, less a tenth of a staff space. With a space of 16 the
    // tenth is 1.6, rounded to 2, and the ink ends at 228.
    EXPECT_EQ(30 + 200 - int32_t(std::lround(PartStaffSpace(0, kCurrentInkPart) / 10)), right);
    // Without templates the call must return 0. TearDown frees them once more, so freeing twice
    // has to stay harmless.
    FreePredefinedInk();
    EXPECT_EQ(
        0, DrawPredefinedLeadInk(30, 90, 0.5, 0.5, 200, [](InkStroke*, double, double, int32_t, int32_t) {}));
}

}  // namespace textsymbols_test
