// What a page's texts mean: staff numbering from instrument names, the
// driver's page-wide passes, the staff text recognisers and lyrics, on records
// of a page built here at 300 dpi. Two systems of two five-line staves (space
// 20 pixels): system 0 staves at y 400 and 600, system 1 at 1000 and 1200,
// all from x 200 to 2200.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "interpretationrecords.h"
#include "reading/core/pagereading.h"
#include "reading/core/workingset.h"
#include "score/score.h"
#include "text/interpretation.h"
#include "text/wordlists.h"
#include "text/wordmatch.h"

namespace interpretation_test {

const int kSpace = interpretationrecords::kStaveSpace;
using interpretationrecords::SetList;
using interpretationrecords::Stave;

// Dynamics the playback vocabulary knows, in any case.
bool Dynamics(const wchar_t* text, int* kind, int* value) {
    for (const wchar_t* d : {L"f", L"F", L"mf", L"p"})
        if (std::wcscmp(text, d) == 0) {
            *kind = 1;
            *value = 0;
            return true;
        }
    return false;
}

class TextPage : public ::testing::Test {
protected:
    PageWorkingSet set;
    std::vector<StaveRecord> staves;
    TextInterpretationPage page;

    void SetUp() override {
        ASSERT_TRUE(set.Allocate());
        staves = {Stave(400, 0, 1), Stave(600, 0, 2), Stave(1000, 1, 1), Stave(1200, 1, 2)};
        ReadingScore.resolution = 300;
        ReadingScore.staveCount = 3;
        PageReadingSettings.textTypes = 0xFFFFFFFFu;
        PageReadingSettings.ocrLanguage = 0;
        InkConversionFlag = 0;
        SetList(kExprText, {"cresc.", "dolce"});
        SetList(kTempoText, {"Allegro", "Andante"});
        SetList(kTechnText, {"pizz.", "arco"});
        SetList(kInstrText, {"Violin", "Viola", "Piano", "Flute", "Oboe", "Cello"});
        SetList(kInstrTextD, {"Violine", "Bratsche", "Klavier", "Flöte", "Oboe", "Cello"});
        SetList(kInstrTextI, {"Violino", "Viola", "Pianoforte", "Flauto", "Oboe", "Violoncello"});
        SetPlaybackWordLookup(Dynamics);
        Group(0);
    }
    void TearDown() override {
        for (int id = 0; id < kWordListCount; id++) SetWordListForTesting(WordListId(id), nullptr, 0);
        SetPlaybackWordLookup(nullptr);
        InkConversionFlag = 0;
        PageReadingSettings = ReadingSettings();
    }

    // The driver's view of the stave group whose first stave is `first`.
    void Group(int first) {
        page.items = {set.shortTexts.get(), set.shortTextCount, set.texts.get(), set.textCount};
        page.staves = staves.data();
        page.staveCount = int(staves.size());
        page.notes = set.notes.get();
        page.noteCount = &set.noteCount;
        page.symbols = set.symbols.get();
        page.symbolCount = &set.symbolCount;
        page.slurs = set.slurs.get();
        page.slurCount = set.slurCount;
        page.hairpins = set.hairpins.get();
        page.hairpinCount = set.hairpinCount;
        page.firstStave = first;
    }
    void Interpret(int first) {
        Group(first);
        InterpretTextItems(page);
        set.shortTextCount = page.items.shortCount;
        set.textCount = page.items.longCount;
    }

    // A head of staff `staff` (0-based in its system) at x, a space high.
    int Note(int staff, int left, int top, int weight = 6) {
        NoteRecord& n = set.notes[set.noteCount];
        n = NoteRecord{};
        n.left = int16_t(left);
        n.right = int16_t(left + 24);
        n.top = int16_t(top);
        n.bottom = int16_t(top + kSpace);
        n.staff = int16_t(staff);
        n.duration = 5;
        n.weight = int16_t(weight);
        n.space = kSpace;
        return set.noteCount++;
    }
    int Rest(int staff, int left) {
        SymbolRecord& s = set.symbols[set.symbolCount];
        s = SymbolRecord{};
        s.code = 69;
        s.left = int16_t(left);
        s.right = int16_t(left + 20);
        s.topRow = 6;
        s.bottomRow = 12;
        s.staff = int16_t(staff);
        return set.symbolCount++;
    }
    int Short(const std::wstring& text, int left, int top, int right, int bottom, int type = kTextUnread) {
        int i = interpretationrecords::AddShortText(set, text, left, top, right, bottom);
        set.shortTexts[i].type = type;
        return i;
    }
    int Long(const std::wstring& text, int left, int top, int right, int bottom, int type = kTextUnread) {
        int i = interpretationrecords::AddLongText(set, text, left, top, right, bottom);
        set.texts[i].type = type;
        return i;
    }
    ShortTextItem& S(int i) { return set.shortTexts[i]; }
    TextItem& L(int i) { return set.texts[i]; }
    // The text attachments of note n, as (kind, reference) pairs.
    std::vector<std::pair<int, int>> Attached(int n) {
        std::vector<std::pair<int, int>> out;
        const NoteRecord& note = set.notes[n];
        for (int k = 0; k < note.itemCount; k++) out.push_back({note.items[k].code, note.items[k].value});
        return out;
    }
    using Pairs = std::vector<std::pair<int, int>>;
};

// ---- staff numbering and instrument names ----

class StaffNumbering : public TextPage {
protected:
    void SetUp() override {
        TextPage::SetUp();
        StaveAttributes = StaveAttributeArrays();
        ReadingScore.staveCount = 0;
    }
    void Assign(int scorePages) {
        TextItemTables items{set.shortTexts.get(), set.shortTextCount, set.texts.get(), set.textCount};
        AssignStaffInstruments(items, staves.data(), int(staves.size()), scorePages);
    }
    // Staves of systems of the given sizes, 200 pixels apart.
    void Systems(std::initializer_list<int> sizes) {
        staves.clear();
        int system = 0, y = 100;
        for (int size : sizes) {
            for (int i = 0; i < size; i++, y += 200) staves.push_back(Stave(y, system, 0));
            system++;
        }
    }
    std::vector<int> Slots() const {
        std::vector<int> out;
        for (const StaveRecord& s : staves) out.push_back(s.staffInSystem);
        return out;
    }
};

TEST_F(StaffNumbering, SlotsAndNames) {
    // A new score: the biggest system (4) plus the base slot.
    Systems({3, 4, 4});
    Assign(0);
    EXPECT_EQ(5, ReadingScore.staveCount);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 1, 2, 3, 4, 1, 2, 3, 4}), Slots());
    EXPECT_STREQ(L"Base", StaveAttributes.name[0]);

    // "Vio1in" read with a digit for the l names the first staff "Violin".
    Systems({2});
    ReadingScore.staveCount = 0;
    int name = Long(L"Vio1in", 20, 110, 150, 150);
    Assign(0);
    EXPECT_STREQ(L"Violin", StaveAttributes.name[1]);
    EXPECT_EQ(kTextDiscarded, L(name).type);
    EXPECT_EQ(1, InstrumentNameCost(L"VioIin", "Violin"));
    EXPECT_EQ(0, InstrumentNameCost(L"VIOLIN", "Violin"));
    EXPECT_EQ(-1, InstrumentNameCost(L"Trumpet", "Violin"));
    // A letter that names the instrument's key is no misreading.
    EXPECT_EQ(-1, InstrumentNameCost(L"Clarinet in Bb", "Clarinet in Eb"));
    EXPECT_EQ(0, InstrumentNameCost(L"CLARINET IN EB", "Clarinet in Eb"));
}

TEST_F(StaffNumbering, ANameBetweenPianoStavesNamesBoth) {
    Systems({2});
    // Between the staves (bottom 180, next top 300), left of them.
    int name = Short(L"Piano", 20, 220, 150, 260);
    // A word between the staves over the music is no name.
    int word = Short(L"dolce", 600, 220, 700, 260);
    Assign(0);
    EXPECT_STREQ(L"Piano", StaveAttributes.name[1]);
    EXPECT_STREQ(L"Piano", StaveAttributes.name[2]);
    EXPECT_EQ(kTextDiscarded, S(name).type);
    EXPECT_EQ(kTextUnread, S(word).type);
}

TEST_F(StaffNumbering, ALaterPageFindsItsStavesByName) {
    ReadingScore.staveCount = 6;
    const wchar_t* names[] = {L"Base", L"Flute", L"Oboe", L"Violin", L"Viola", L"Cello"};
    for (int e = 0; e < 6; e++) std::wcscpy(StaveAttributes.name[e], names[e]);
    Systems({3});
    Long(L"Violin", 20, 110, 150, 150);
    Assign(1);
    EXPECT_EQ((std::vector<int>{3, 4, 5}), Slots());
    EXPECT_EQ(6, ReadingScore.staveCount);
}

TEST_F(StaffNumbering, OversizedSystemsStayInTheTables) {
    struct Row {
        const char* name;
        int staves;
        bool pairAtLastSlot;
    };
    for (const Row& row : {
             Row{"a system of 70 staves",   70, false},
             Row{"a pair named at slot 64", 2,  true }
    }) {
        SCOPED_TRACE(row.name);
        StaveAttributes = StaveAttributeArrays();
        set.shortTextCount = set.textCount = 0;
        Systems({row.staves});
        int pages = 0;
        if (row.pairAtLastSlot) {
            ReadingScore.staveCount = kScoreSlotCount;
            std::wcscpy(StaveAttributes.name[64], L"Piano");
            Short(L"Piano", 20, 220, 150, 260);
            pages = 1;
        } else {
            ReadingScore.staveCount = 0;
        }
        Assign(pages);
        EXPECT_EQ(kScoreSlotCount, ReadingScore.staveCount);
        for (int slot : Slots()) {
            EXPECT_GE(slot, 1);
            EXPECT_LT(slot, kScoreSlotCount);
        }
    }
}

// ---- the driver ----

TEST_F(TextPage, DriverPageWidePasses) {
    Note(0, 600, 430, kWeightRecognised);  // a sure note
    Note(0, 1200, 430);                    // two weak ones
    Note(0, 1230, 430);
    // Left of every stave: nothing claims it.
    int unclaimed = Long(L"zzkq", 20, 500, 150, 540);
    // Titles of 100, 79 and 80 pixels.
    int tallest = Long(L"Sonata", 600, 40, 1400, 140, kTextItemTitle);
    int at79 = Long(L"for piano", 600, 150, 1400, 229, kTextItemTitle);
    int at80 = Long(L"Opus 2", 1500, 150, 1900, 230, kTextItemTitle);
    // Words of one line: 6 + 1 + 7 characters join, 6 + 1 + 8 do not.
    int a = Short(L"abcdef", 300, 720, 400, 750, kTextStaffMisc);
    int b = Short(L"ghijklm", 410, 720, 520, 750, kTextStaffMisc);
    int c = Short(L"abcdef", 1600, 720, 1700, 750, kTextStaffMisc);
    int d = Short(L"ghijklmn", 1710, 720, 1830, 750, kTextStaffMisc);
    // On the sure note's head: a vowel-less word goes; a readable one over
    // the weak notes deletes them.
    int vowelless = Short(L"rnk", 596, 425, 630, 455, kTextStaffMisc);
    int readable = Short(L"Solo", 1196, 425, 1260, 455, kTextStaffMisc);
    Interpret(2);  // the last group

    EXPECT_EQ(kTextUnread, L(unclaimed).type);
    EXPECT_EQ(kTextItemTitle, L(tallest).type);
    EXPECT_EQ(kTextItemSubtitle, L(at79).type);
    EXPECT_EQ(kTextItemTitle, L(at80).type);
    EXPECT_STREQ(L"abcdef ghijklm", S(a).text);
    EXPECT_EQ(kTextDiscarded, S(b).type);
    EXPECT_STREQ(L"abcdef", S(c).text);
    EXPECT_EQ(kTextStaffMisc, S(d).type);
    EXPECT_EQ(kTextDiscarded, S(vowelless).type);
    EXPECT_EQ(kTextStaffMisc, S(readable).type);
    ASSERT_EQ(1, set.noteCount);
    EXPECT_EQ(600, set.notes[0].left);
}

TEST_F(TextPage, InkConversionSkipsTheMusicPasses) {
    InkConversionFlag = 1;
    InkConversion.resolution = 300;
    Note(0, 600, 430, kWeightRecognised);
    Note(0, 1200, 430);
    int vowelless = Short(L"rnk", 596, 425, 630, 455, kTextStaffMisc);
    int readable = Short(L"Solo", 1196, 425, 1260, 455, kTextStaffMisc);
    Interpret(2);
    EXPECT_EQ(kTextStaffMisc, S(vowelless).type);
    EXPECT_EQ(kTextStaffMisc, S(readable).type);
    EXPECT_EQ(2, set.noteCount);
}

// ---- staff text recognisers ----

TEST_F(TextPage, StaffTexts) {
    struct Row {
        const char* name;
        std::wstring text;
        int left, top, right, bottom;
        uint32_t settingsOff;  // bits of PageReadingSettings.textTypes cleared
        int group;
        int32_t type;        // after the driver
        std::wstring shown;  // the item's text after it
        int attachedTo;      // the note's index (-2: none, -3: the rest)
        int kind;
    };
    const int kNoAttachment = -2, kToRest = -3;
    const Row rows[] = {
  // "F" above the stave is first a chord symbol; with chord symbols off, a dynamic.
        {"F over the stave: chord",                                 L"F",       590,  340,  610,  370,  0,                       0, kTextItemChordSymbol, L"F",       0,
         kAttachChordSymbol                                                                                                                                                                            },
        {"F with chords off: expression f",                         L"F",       590,  340,  610,  370,  1u << kReadChordSymbols, 0,
         kTextItemExpression,                                                                                                                             L"f",       0,             kAttachExpression },
 // Staff 1 of system 1 (stave 3) has no note and no rest; a word under it is the page's footer.
        {"expression with no note: below the last stave, a footer", L"mf",      590,  1300, 630,  1330, 0,                       2,
         kTextBelowLastStave,                                                                                                                             L"mf",      kNoAttachment, 0                 },
        {"bar number over the first bar",                           L"12",      210,  360,  240,  385,  0,                       0, kTextDiscarded,       L"12",      0,
         kAttachBarNumber                                                                                                                                                                              },
        {"chord A never to a system's second stave",                L"A",       1300, 540,  1320, 570,  0,                       0, kTextUnread,          L"A",
         kNoAttachment,                                                                                                                                                              0                 },
        {"chord G between the staves: the lower one",               L"G",       1300, 540,  1320, 570,  0,                       0, kTextItemChordSymbol,
         L"G",                                                                                                                                                        2,             kAttachChordSymbol},
 // Between the staves, nearer the upper's centre: the bottom rule gives the lower stave.
        {"tempo by the bottom rule",                                L"Allegro", 590,  510,  700,  545,  0,                       0, kTextItemTempo,       L"Allegro", 2,
         kAttachTempo                                                                                                                                                                                  },
        {"tempo off: recognised, then discarded",                   L"Allegro", 590,  510,  700,  545,  1u << kReadTempos,       0,
         kTextDiscarded,                                                                                                                                  L"Allegro", 2,             kAttachTempo      },
        {"technique word to the rest of a staff without notes",     L"pizz.",   1500, 960,  1580, 990,  0,                       2,
         kTextItemTechnique,                                                                                                                              L"pizz.",   kToRest,       kAttachTechnique  },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set.noteCount = set.symbolCount = set.shortTextCount = set.textCount = 0;
        PageReadingSettings.textTypes = ~row.settingsOff;
        if (row.group == 0) {
            Note(0, 600, 430);  // note 0, staff 0 of system 0
            Note(0, 900, 430);  // note 1
            Note(1, 600, 630);  // note 2, staff 1 of system 0
        }
        int rest = Rest(0, 1510);  // the first staff's; system 1 has no notes
        int item = Short(row.text, row.left, row.top, row.right, row.bottom);
        Interpret(row.group);
        EXPECT_EQ(row.type, S(item).type);
        EXPECT_EQ(row.shown, std::wstring(S(item).text));
        Pairs expected;
        if (row.attachedTo >= 0)
            expected = {
                {row.kind, item}
            };
        for (int n = 0; n < set.noteCount; n++) {
            SCOPED_TRACE(n);
            EXPECT_EQ((n == row.attachedTo ? expected : Pairs{}), Attached(n));
        }
        EXPECT_EQ(row.attachedTo == kToRest ? 1 : 0, set.symbols[rest].itemCount);
    }
}

// A marcato over the stave is a roof, the letter A without its bar: the
// letter read on the mark's own ink is no chord name, while a chord name
// printed just over the mark stays one and keeps the mark too.
TEST_F(TextPage, MarcatoReadAsALetter) {
    const int16_t kMarcato = 153;
    struct Row {
        const char* name;
        int top, bottom;  // of the letter A, over x 600-618
        int32_t type;     // the letter's, after the driver
    };
    const Row rows[] = {
        {"the mark's own ink: the letter goes",   340, 370, kTextDiscarded      },
        {"a chord name just over the mark stays", 316, 350, kTextItemChordSymbol},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set.noteCount = set.symbolCount = set.shortTextCount = set.textCount = 0;
        int note = Note(0, 600, 430);
        NoteRecord& n = set.notes[note];
        n.items[n.itemCount++] = NoteItem{600, 618, 348, 370, kMarcato, 0, 0, 0, 6};
        int item = Short(L"A", 600, row.top, 618, row.bottom);
        Interpret(0);
        EXPECT_EQ(row.type, S(item).type);
        int marcatos = 0;
        for (int k = 0; k < n.itemCount; k++) marcatos += n.items[k].code == kMarcato;
        EXPECT_EQ(1, marcatos);
    }
}

TEST_F(TextPage, ClaimsThatLeaveTheType) {
    // An expression word on a staff without notes or rests is claimed and
    // stays unread for a later group.
    int item = Short(L"mf", 590, 1300, 630, 1330);
    Group(2);
    EXPECT_TRUE(RecogniseExpression(page, TextItemRef{item, false}));
    EXPECT_EQ(kTextUnread, S(item).type);
}

TEST_F(TextPage, FingeringHeight) {
    struct Row {
        const char* name;
        int height;
        bool taken;
    };
    for (const Row& row : {
             Row{"three spaces", 3 * kSpace, true },
             Row{"five spaces",  5 * kSpace, false}
    }) {
        SCOPED_TRACE(row.name);
        set.noteCount = set.shortTextCount = 0;
        int note = Note(0, 600, 430);
        int item = Short(L"4", 596, 380 - row.height, 620, 380);
        Group(0);
        EXPECT_EQ(row.taken, RecogniseFingering(page, TextItemRef{item, false}));
        EXPECT_EQ(row.taken ? kTextItemFingering : kTextUnread, S(item).type);
        EXPECT_EQ((row.taken ? Pairs{{kAttachFingering, item}} : Pairs{}), Attached(note));
    }
}

// A number between a system's two staves, a little nearer the upper one's
// middle (tuplet numbers over a lower staff's beamed notes stand so).
TEST_F(TextPage, FingeringBetweenStavesGoesToTheNoteItStandsBy) {
    struct Row {
        const char* name;
        int itemLeft;
        int upperLeft, upperTop, upperStemSlot;  // the upper staff's note
        int lowerLeft;                           // the lower staff's, stem up 3 spaces to the item
        bool toLower;
    };
    // clang-format off
    const Row rows[] = {
        {"the lower note's stem reaches it, the upper grace note is far above", 600, 604, 380, 1, 596, true },
        {"the lower staff's note off to the side is no candidate",             614, 590, 440, 2, 300, false},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set.noteCount = set.shortTextCount = 0;
        int upper = Note(0, row.upperLeft, row.upperTop);
        set.notes[upper].stemDown = row.upperStemSlot >= 2;
        set.notes[upper].stemRight = row.upperStemSlot % 2;
        set.notes[upper].stemLength[row.upperStemSlot] = 3;
        int lower = Note(1, row.lowerLeft, 580);
        set.notes[lower].stemRight = 1;
        set.notes[lower].stemLength[1] = 3;
        int item = Short(L"3", row.itemLeft, 510, row.itemLeft + 16, 535);
        Group(0);
        ASSERT_TRUE(RecogniseFingering(page, TextItemRef{item, false}));
        EXPECT_EQ(Attached(row.toLower ? lower : upper), (Pairs{
                                                             {kAttachFingering, item}
        }));
        EXPECT_EQ(Attached(row.toLower ? upper : lower), Pairs{});
    }
}

// ---- lyrics ----

TEST_F(TextPage, Syllables) {
    struct Row {
        const char* name;
        std::wstring text;
        bool coda;  // a "Coda" text just right of it
        int32_t type;
        std::wstring shown;
    };
    const std::wstring extender = std::wstring(1, wchar_t(17)) + L"la";
    const Row rows[] = {
        {"a vowel",                     L"la",    false, kTextLyricSyllable, L"la" },
        {"a y",                         L"my",    false, kTextLyricSyllable, L"my" },
        {"no vowel",                    L"st",    false, kTextUnread,        L"st" },
        {"to before Coda",              L"to",    true,  kTextUnread,        L"to" },
        {"to alone",                    L"to",    false, kTextLyricSyllable, L"to" },
        {"mark 17 becomes an extender", extender, false, kTextLyricSyllable, L"la_"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set.noteCount = set.shortTextCount = 0;
        int note = Note(0, 600, 430);
        int item = Short(row.text, 596, 500, 630, 530);
        if (row.coda) Short(L"Coda", 640, 500, 700, 530, kTextUnread);
        Group(0);
        bool claimed = RecogniseLyricSyllable(page, TextItemRef{item, false}, false);
        EXPECT_EQ(row.type == kTextLyricSyllable, claimed);
        EXPECT_EQ(row.type, S(item).type);
        EXPECT_EQ(row.shown, std::wstring(S(item).text));
        EXPECT_EQ((claimed ? Pairs{{kAttachLyric, item}} : Pairs{}), Attached(note));
    }
}

TEST_F(TextPage, LyricLines) {
    const wchar_t kA = 13;
    struct Row {
        const char* name;
        int baselines[3];
        int marked;  // syllables carrying mark 13
        int32_t language;
        std::wstring third;  // the third syllable's text
        bool oneLine;
    };
    const Row rows[] = {
        {"two marks of three", {520, 520, 520}, 2,                    0,               std::wstring(1, kA) + L"me", true},
        {"one mark of three",                    {520, 520, 520},                 1,   0, L"me",            true                 },
 // 532 lies on the first line's band: it joins no line.
        {"baselines t apart",                    {520, 520, 532},                 0,   0, L"rne",            false},
        {"within t",                    {520, 520, 531},                          0,            0, L"me",   true         },
        {"rne stays in German",                    {520, 520, 520},               0, 1, L"rne",              true         },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set.shortTextCount = 0;
        PageReadingSettings.ocrLanguage = row.language;
        const wchar_t* words[] = {L"la", L"lo", L"rne"};
        int items[3];
        for (int i = 0; i < 3; i++) {
            std::wstring text = (i < row.marked ? std::wstring(1, kA) : std::wstring()) + words[i];
            items[i] = Short(text, 300 + 100 * i, row.baselines[i] - 25, 340 + 100 * i, row.baselines[i],
                             kTextLyricSyllable);
        }
        Group(0);
        GroupLyricLines(page);
        EXPECT_EQ(row.third, std::wstring(S(items[2]).text));
        bool marks = row.marked * 2 > 3;
        EXPECT_EQ(marks, S(items[0]).text[0] == kA);
        EXPECT_EQ(marks, S(items[1]).text[0] == kA);
        EXPECT_EQ(row.oneLine, S(items[0]).baseline == S(items[2]).baseline);
    }
}

}  // namespace interpretation_test
