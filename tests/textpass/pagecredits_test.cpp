// Repeat marks, named symbols, the page's own texts (titles, credits,
// copyright, page numbers), the handwriting library's tuplet numbers and the
// items made from handwritten texts, on records of a page built here at 300
// dpi. Two systems of two five-line staves (space 20 pixels): system 0 at y
// 400 and 600, system 1 at 1000 and 1200, all from x 200 to 2200, on a page
// 2480 pixels wide.
#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "interpretationrecords.h"
#include "platform/qhw/qhw.h"
#include "platform/qhw/qhwrecords.h"
#include "reading/core/pagereading.h"
#include "reading/core/stavegroup.h"
#include "reading/core/workingset.h"
#include "score/score.h"
#include "text/interpretation.h"
#include "text/wordlists.h"

namespace pagecredits_test {

// The unit for reading the coordinates below: a stave of five lines is four spaces, or 80 pixels,
// high, so the one at 400 ends at 480.
const int kSpace = interpretationrecords::kStaveSpace;
using interpretationrecords::SetList;
using interpretationrecords::Stave;
const int kPageWidth = 2480;

// A test fills the working set through Note, Symbol, Short and Long, wraps it with Group, runs a
// recogniser on the result, and calls Back when it needs the item counts of the page in the set
// again.
class PageMarks : public ::testing::Test {
public:  // the case tables build pages through these
    PageWorkingSet set;
    std::vector<StaveRecord> staves;
    TextInterpretationPage page;

    void SetUp() override {
        ASSERT_TRUE(set.Allocate());
        // The arguments are the top line, the system, and the stave's number within the system,
        // counted from 1.
        staves = {Stave(400, 0, 1), Stave(600, 0, 2), Stave(1000, 1, 1), Stave(1200, 1, 2)};
        ReadingScore.resolution = 300;
        ReadingScore.imageWidth = kPageWidth;
        // Every text type is switched on; a case that wants one off clears its bit.
        PageReadingSettings.textTypes = 0xFFFFFFFFu;
        InkConversionFlag = 0;
    }
    void TearDown() override {
        // Goes through the whole range of list ids, because a list set by one test would otherwise
        // change what the next one recognises.
        for (int id = 0; id < kWordListCount; id++) SetWordListForTesting(WordListId(id), nullptr, 0);
        InkConversionFlag = 0;
        PageReadingSettings = ReadingSettings();
        ClearQHWCannedResults();
    }
    // The table tests run many cases within one SetUp, so this empties the page between them.
    // Clearing the counts is enough, since the builders fill records from index 0 again, and the
    // cases rely on their first item being number 0.
    void Reset() {
        set.noteCount = set.symbolCount = set.shortTextCount = set.textCount = 0;
        InkConversionFlag = 0;
        PageReadingSettings.textTypes = 0xFFFFFFFFu;
    }
    // Must be called after the page is built: the item counts are copied here, so items added
    // later would not be seen. Notes and symbols are counted through pointers into the set. The
    // result is the fixture's own page, which a second call overwrites.
    TextInterpretationPage& Group(int first) {
        page.items = {set.shortTexts.get(), set.shortTextCount, set.texts.get(), set.textCount};
        page.staves = staves.data();
        page.staveCount = int(staves.size());
        page.notes = set.notes.get();
        page.noteCount = &set.noteCount;
        page.symbols = set.symbols.get();
        page.symbolCount = &set.symbolCount;
        page.slurs = set.slurs.get();
        // Zero, so the slur array can be passed without having been filled; the hairpins below are
        // treated alike.
        page.slurCount = 0;
        page.hairpins = set.hairpins.get();
        page.hairpinCount = 0;
        // An index into staves, not a system number: 0 starts the first system and 2 the second.
        page.firstStave = first;
        return page;
    }
    // The page keeps its own item counts, so the set's would be out of date after a step that adds
    // or removes items.
    void Back() {
        set.shortTextCount = page.items.shortCount;
        set.textCount = page.items.longCount;
    }

    // Returns the index of the new note. The default top of 420 puts it inside the first stave,
    // one space below its top line.
    int Note(int staff, int left, int top = 420) {
        NoteRecord& n = set.notes[set.noteCount];
        n = NoteRecord{};
        n.left = int16_t(left);
        n.right = int16_t(left + 24);
        n.top = int16_t(top);
        n.bottom = int16_t(top + kSpace);
        // Counted from the first stave of the group: with Group(2), staff 0 is the stave at 1000.
        n.staff = int16_t(staff);
        n.duration = 5;
        n.weight = 100;
        n.space = kSpace;
        return set.noteCount++;
    }
    // The cases below use code 1 for a bar line, 50 for a clef and 69 for a rest. The rows are
    // fixed, so a case places a symbol by its horizontal edges alone.
    int Symbol(int code, int staff, int left, int right) {
        SymbolRecord& s = set.symbols[set.symbolCount];
        s = SymbolRecord{};
        s.code = int16_t(code);
        s.left = int16_t(left);
        s.right = int16_t(right);
        s.topRow = 4;
        s.bottomRow = 12;
        s.staff = int16_t(staff);
        return set.symbolCount++;
    }
    int Short(const std::wstring& text, int left, int top, int right, int bottom, bool isProtected = false) {
        int i = interpretationrecords::AddShortText(set, text, left, top, right, bottom);
        // Written after the item is added, so the argument alone decides the flags. Protected
        // items stand for signs found on the page, plain ones for text that was read.
        set.shortTexts[i].flags = isProtected ? kTextItemProtected : 0;
        return i;
    }
    int Long(const std::wstring& text, int left, int top, int right, int bottom) {
        return interpretationrecords::AddLongText(set, text, left, top, right, bottom);
    }
    ShortTextItem& S(int i) { return set.shortTexts[i]; }
    TextItem& L(int i) { return set.texts[i]; }
    using Pairs = std::vector<std::pair<int, int>>;
    // A single attachment (kind, item reference).
    static Pairs One(int kind, int reference) { return Pairs(1, std::make_pair(kind, reference)); }
    // The attachments in stored order, as kind and item reference. For example (25, 0) is a coda
    // that points to short item 0.
    Pairs OnNote(int n) {
        Pairs out;
        for (int k = 0; k < set.notes[n].itemCount; k++)
            out.push_back({set.notes[n].items[k].code, set.notes[n].items[k].value});
        return out;
    }
    Pairs OnSymbol(int s) {
        Pairs out;
        for (int k = 0; k < set.symbols[s].itemCount; k++)
            out.push_back({set.symbols[s].items[k].code, set.symbols[s].items[k].value});
        return out;
    }
};

// A sign travels as an ordinary text item: a marker character, then the name. The marker is what
// sets the sign CODA apart from the word.
const std::wstring kCoda = std::wstring(1, kRepeatWordMarker) + L"CODA";
const std::wstring kEnding1 = std::wstring(1, kRepeatWordMarker) + L"ENDING1";
std::wstring Named(const wchar_t* name) { return std::wstring(1, kNamedSymbolMarker) + name; }

// ---- repeat words and named symbols ----

TEST_F(PageMarks, RepeatWordsAndNamedSymbols) {
    struct Case {
        const char* name;
        // Builds the page; the item to recognise is short item 0.
        std::function<void(PageMarks&)> build;
        // Both recognisers take the same arguments, so this flag is enough to choose between them.
        bool named;  // the named-symbol recogniser, else the repeat one
        // Whether the recogniser took charge of the item, which is not the same as keeping it: a
        // claimed item can end up discarded.
        bool claimed;
        int type;
        // Null skips the comparison, while an empty string demands that the text was emptied.
        const wchar_t* text;
        std::function<void(PageMarks&)> check;
    };
    // The first stave runs from y 400 to 480, so boxes that end at 370 or 380 lie above it and
    // those that start at 500 lie below it. A case checks the recognised item through type and
    // text, and its neighbours through check.
    const Case cases[] = {
        {"To Coda as two words is the sign's text",
         [](PageMarks& t) {
             t.Short(kCoda, 300, 330, 340, 370, true);
             // The words end at 290, 10 pixels before the sign at 300. They are joined into the
             // sign's text, and the full stop after Coda is dropped.
             t.Short(L"To", 200, 336, 226, 366);
             t.Short(L"Coda.", 234, 336, 290, 366);
             t.Note(0, 308);
         }, false, true,  kTextCoda,      L"To Coda",
         [](PageMarks& t) {
             EXPECT_EQ(kTextDiscarded, t.S(1).type);
             EXPECT_EQ(kTextDiscarded, t.S(2).type);
             EXPECT_EQ(One(25, 0), t.OnNote(0));
         }                                                                                                            },
        {"a coda sign far into the line, not after a clef",
         [](PageMarks& t) {
             // The stave starts at 200, so this sign is 220 pixels, or 11 spaces, into it. It is
             // refused and stays unread for want of a clef before it.
             t.Short(kCoda, 420, 330, 460, 370, true);
             t.Note(0, 430);
         }, false, false, kTextUnread,    nullptr,         [](PageMarks& t) { EXPECT_TRUE(t.OnNote(0).empty()); }     },
        {"the same sign just after a clef",
         [](PageMarks& t) {
             t.Short(kCoda, 420, 330, 460, 370, true);
             t.Note(0, 430);
             // The clef ends at 410, 10 pixels before the sign. It is the sole difference from the
             // case above and turns the refusal into a coda.
             t.Symbol(50, 0, 380, 410);
         }, false, true,  kTextCoda,      L"",             [](PageMarks& t) { EXPECT_EQ(One(25, 0), t.OnNote(0)); }   },
        {"D.S. al Fine in three words joins",
         [](PageMarks& t) {
             t.Short(L"D.S.", 220, 340, 280, 370);
             t.Short(L"al", 288, 340, 310, 370);
             // This word sits in the table of long items while the other two are short, so the
             // join has to search both tables.
             t.Long(L"Fine", 318, 338, 380, 372);
             t.Note(0, 240);
         }, false, true,  kTextSegno,     L"D.S. al Fine",
         [](PageMarks& t) {
             EXPECT_EQ(kTextDiscarded, t.S(1).type);
             EXPECT_EQ(kTextDiscarded, t.L(0).type);
             // The right edge grows from 280, the end of D.S., to 380, the end of Fine.
             EXPECT_EQ(380, t.S(0).right) << "the box covers the joined words";
             EXPECT_EQ(One(26, 0), t.OnNote(0));
         }                                                                                                            },
        {"a D.S. read twice is one mark",
         [](PageMarks& t) {
             t.Short(L"D.S.", 222, 342, 280, 370);
             t.Short(L"D.S. al", 220, 340, 310, 370);
             // Sets the type by hand, as if this reading had been recognised already. The item
             // under test overlaps it and is discarded, but still counts as claimed.
             t.S(1).type = kTextSegno;
             t.Note(0, 240);
         }, false, true,  kTextDiscarded, nullptr,         [](PageMarks& t) { EXPECT_TRUE(t.OnNote(0).empty()); }     },
        {"a protected ending keeps its type and label, the texts over it go",
         [](PageMarks& t) {
             // The ending spans 220 to 600, so its middle is 410. The rest at 400 to 420 is
             // centred there, while the note's middle is at 262. The label 1 is what follows
             // ENDING in the name.
             t.Short(kEnding1, 220, 330, 600, 380, true);
             t.Short(L"1.", 226, 340, 246, 370);
             t.Note(0, 250);
             t.Symbol(69, 0, 400, 420);  // a rest nearer the ending's middle than the note
         }, false, true,  kTextEnding,    L"1",
         [](PageMarks& t) {
             EXPECT_EQ(kTextDiscarded, t.S(1).type);
             EXPECT_EQ(One(27, 0), t.OnSymbol(0)) << "the rest nearer the middle takes it";
             EXPECT_TRUE(t.OnNote(0).empty());
         }                                                                                                            },
        {"a trill inside the stave",
         [](PageMarks& t) {
             // Rows 410 to 430 fall between the stave's lines, 400 to 480, so the mark is not
             // accepted and stays unread. The next case differs by height alone.
             t.Short(Named(L"TRILL"), 300, 410, 330, 430, true);
             t.Note(0, 300);
         }, true,  false, kTextUnread,    nullptr,         nullptr                                                    },
        {"a trill above the stave",
         [](PageMarks& t) {
             t.Short(Named(L"TRILL"), 300, 350, 330, 380, true);
             t.Note(0, 300);
         }, true,  true,  53,             L"",             [](PageMarks& t) { EXPECT_EQ(One(211, 0), t.OnNote(0)); }  },
        {"a pedal release nearest a bar line of a printed page",
         [](PageMarks& t) {
             t.Short(Named(L"PEDALRELEASE"), 500, 500, 540, 530, true);
             // The bar line's middle, 518, is 2 pixels from the mark's middle, 520, while the note
             // starts at 700. On a printed page the mark is then refused and not moved on to the
             // note.
             t.Symbol(1, 0, 516, 520);
             t.Note(0, 700);
         }, true,  false, kTextUnread,    nullptr,         nullptr                                                    },
        {"the same release written by hand goes to the bar line",
         [](PageMarks& t) {
             t.Short(Named(L"PEDALRELEASE"), 500, 500, 540, 530);
             // The handwritten release carries its type as a request, and the ink flag below is
             // set. The geometry is that of the printed case, yet the mark now attaches to the bar
             // line.
             t.S(0).requestedType = 51;
             t.Symbol(1, 0, 516, 520);
             t.Note(0, 700);
             InkConversionFlag = 1;
         }, true,  true,  51,             L"",             [](PageMarks& t) { EXPECT_EQ(One(209, 0), t.OnSymbol(0)); }},
        {"a pedal mark under a long word is the word",
         [](PageMarks& t) {
             t.Short(Named(L"PEDALENGAGE"), 300, 500, 340, 530, true);
             // The word covers 296 to 350 and so encloses the pedal mark at 300 to 340. The mark
             // is discarded and the word is left unread for other recognisers.
             t.Short(L"Ped.ale", 296, 502, 350, 528);
             t.Note(0, 300);
         }, true,  true,  kTextDiscarded, nullptr,
         [](PageMarks& t) {
             EXPECT_EQ(kTextUnread, t.S(1).type);
             EXPECT_TRUE(t.OnNote(0).empty());
         }                                                                                                            },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also clears the ink flag, which one of the cases sets.
        Reset();
        c.build(*this);
        // Comes after build, because Group copies the item counts.
        TextInterpretationPage& p = Group(0);
        // The second field of the reference tells the tables apart: false is the short items, true
        // the long ones.
        const bool claimed = c.named ? RecogniseNamedSymbolItem(p, TextItemRef{0, false})
                                     : RecogniseRepeatText(p, TextItemRef{0, false});
        Back();
        EXPECT_EQ(c.claimed, claimed);
        EXPECT_EQ(c.type, S(0).type);
        if (c.text) {
            EXPECT_STREQ(c.text, S(0).text);
        }
        if (c.check) c.check(*this);
    }
}

TEST_F(PageMarks, MarksAttachToTheirOwnSystemOnly) {
    // A segno over the second system, read with the first group, waits for its own.
    Short(std::wstring(1, kRepeatWordMarker) + L"SEGNO", 220, 930, 260, 980, true);
    // Staff 0 with top 1020 is the first stave of the second system, as the note is meant for
    // Group(2).
    const int first = Note(0, 230, 1020);
    // Claimed but left unread. The sign lies at 930 to 980, just above the second system, so no
    // other recogniser should take it before that system's turn.
    EXPECT_TRUE(RecogniseRepeatText(Group(0), TextItemRef{0, false}));
    EXPECT_EQ(kTextUnread, S(0).type);
    EXPECT_TRUE(RecogniseRepeatText(Group(2), TextItemRef{0, false}));
    EXPECT_EQ(kTextSegno, S(0).type);
    EXPECT_EQ(One(26, 0), OnNote(first));
}

// ---- the page's own texts ----

TEST_F(PageMarks, PageTexts) {
    const bool kLast = true;
    // A single-system page: its only group is its last.
    staves = {Stave(600, 0, 1), Stave(800, 0, 2)};
    Short(L"Sonata", 900, 100, 1500, 220);
    // It ends above the first stave at 600 and lies on the right of the page, which makes it the
    // composer without any word from a list.
    Short(L"J. Brahms", 1900, 400, 2300, 440);
    InterpretTextItems(Group(0));
    Back();
    EXPECT_EQ(kTextItemTitle, S(0).type) << "a one-system page types at once";
    EXPECT_EQ(kTextItemComposer, S(1).type);

    // Back to two systems for the table, where the first stave is at 400 again and the last one at
    // 1200.
    staves = {Stave(400, 0, 1), Stave(600, 0, 2), Stave(1000, 1, 1), Stave(1200, 1, 2)};
    SetList(kLyricText, {"Words"});
    // Wordsmith shares its start with the lyricist word Words. The text Wordsworth in the table
    // matches neither, as a list word must be followed by its end.
    SetList(kCompoText, {"Music", "Wordsmith"});
    struct Case {
        const char* name;
        std::wstring text;
        int left, top, right, bottom;
        bool (*recogniser)(TextInterpretationPage&, TextItemRef, bool);
        // Whether the group is the last on the page. Before that, titles and credits are claimed
        // as pending, and the final type comes with the last group.
        bool last;
        uint32_t settingsOff;  // bits of the reading settings cleared
        bool claimed;
        int type;
    };
    const Case cases[] = {
        {"II is a title",                                   L"II",             1100, 100,  1200, 180,  RecogniseTitle,           kLast,  0,                    true,  kTextItemTitle   },
        {"a V second is a title",                           L"(V",             1100, 100,  1200, 180,  RecogniseTitle,           kLast,  0,                    true,
         kTextItemTitle                                                                                                                                                                },
        {"an x in either case",                             L"xi",             1100, 100,  1200, 180,  RecogniseTitle,           !kLast, 0,                    true,  kTextPending     },
        {"other pairs are not",                             L"Ab",             1100, 100,  1200, 180,  RecogniseTitle,           kLast,  0,                    false, kTextUnread      },
        {"titles off",                                      L"Sonata",         900,  100,  1500, 180,  RecogniseTitle,           kLast,  1u << kReadTitles,    true,
         kTextDiscarded                                                                                                                                                                },
        {"no title below the first stave",                  L"Sonata",         900,  500,  1500, 560,  RecogniseTitle,           kLast,  0,                    false,
         kTextUnread                                                                                                                                                                   },
        {"left 0 is the lyricist side",                     L"Anon",           0,    300,  300,  340,  RecogniseLyricistByPlace, kLast,  0,                    true,
         kTextItemLyricist                                                                                                                                                             },
        {"the right side is not",                           L"Anon",           2000, 300,  2300, 340,  RecogniseLyricistByPlace, kLast,  0,                    false,
         kTextUnread                                                                                                                                                                   },
        {"a composer waits with composers off",             L"J. Brahms",      1900, 300,  2300, 340,  RecogniseComposerByPlace,
         kLast,                                                                                                                          1u << kReadComposers, true,  kTextPending     },
        {"a lyricist word, lyricists on and composers off", L"Words by Ann",   1000, 300,  1300, 340,
         RecogniseCreditWords,                                                                                                   kLast,  1u << kReadComposers, true,  kTextItemLyricist},
        {"the lyricist word before the last group",         L"Words by Ann",   1000, 300,  1300, 340,
         RecogniseCreditWords,                                                                                                   !kLast, 0,                    true,  kTextPending     },
        {"a list word needs its end",                       L"Wordsworth",     1000, 300,  1300, 340,  RecogniseCreditWords,     kLast,  0,
         false,                                                                                                                                                       kTextUnread      },
        {"a list word longer than the rest of the text",    L"Ann Word",       1000, 300,  1300, 340,
         RecogniseCreditWords,                                                                                                   kLast,  0,                    false, kTextUnread      },
        {"1O reads 10",                                     L"1O",             2300, 100,  2340, 140,  RecognisePageNumber,      kLast,  0,                    true,
         kTextItemPageNumber                                                                                                                                                           },
        {"a word of digit-like letters",                    L"Canzone",        1081, 58,   1400, 156,  RecognisePageNumber,      kLast,  0,
         false,                                                                                                                                                       kTextUnread      },
        {"O reads 0: no page",                              L"O",              2300, 100,  2340, 140,  RecognisePageNumber,      kLast,  0,                    false, kTextUnread      },
        {"five more characters",                            L"Page 12",        2200, 1400, 2340, 1440, RecognisePageNumber,      kLast,  0,                    true,
         kTextItemPageNumber                                                                                                                                                           },
        {"six more characters",                             L"Page 12.",       2200, 1400, 2340, 1440, RecognisePageNumber,      kLast,  0,                    false,
         kTextUnread                                                                                                                                                                   },
        {"a page number too low to read",                   L"12",             2300, 100,  2340, 110,  RecognisePageNumber,      kLast,  0,                    false,
         kTextUnread                                                                                                                                                                   },
        {"copyright off",                                   L"(c) 2024",       200,  1400, 600,  1440, RecogniseCopyright,       kLast,  1u << kReadCopyright,
         true,                                                                                                                                                        kTextDiscarded   },
        {"the copyright word in any case",                  L"COPYRIGHT 1990", 200,  1400, 900,  1440, RecogniseCopyright,
         !kLast,                                                                                                                         0,                    true,  kTextUnread      },
        {"a (c) cut by the text's end",                     L"note (c",        200,  1400, 600,  1440, RecogniseCopyright,       kLast,  0,                    false,
         kTextUnread                                                                                                                                                                   },
        {"no copyright between the systems",                L"(c) 2024",       200,  900,  600,  940,  RecogniseCopyright,       kLast,  0,
         false,                                                                                                                                                       kTextUnread      },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Reset has just switched all types on again, so the bits cleared for one case do not
        // reach the next.
        PageReadingSettings.textTypes &= ~c.settingsOff;
        Short(c.text, c.left, c.top, c.right, c.bottom);
        // Group is called inside the expectation, after the text has been added, so the page it
        // returns includes the item.
        EXPECT_EQ(c.claimed, c.recogniser(Group(0), TextItemRef{0, false}, c.last));
        EXPECT_EQ(c.type, S(0).type);
    }
}

TEST_F(PageMarks, CopyrightSpreadsDownwards) {
    // The line that carries the sign and from which the type spreads. It is a long item, so the
    // reference below is {0, true}.
    Long(L"(c) 2024 Merrow Press", 200, 1400, 900, 1440);
    Short(L"Printed: Wales", 200, 1460, 700, 1500);
    Short(L"Andante", 200, 300, 400, 340);
    Short(L"@ Velk", 200, 1520, 400, 1560);
    Short(L"x", 1000, 1460, 1020, 1500, true);
    // Asserted, because the spread has nothing to start from unless this line is found first.
    ASSERT_TRUE(RecogniseCopyright(Group(2), TextItemRef{0, true}, true));
    // Works on the item tables alone and changes types in place, so the results show in the set
    // without a call to Back.
    SpreadCopyrightType(page.items);
    EXPECT_STREQ(L"\u00A9 2024 Merrow Press", L(0).text);
    EXPECT_EQ(kTextItemCopyright, L(0).type);
    EXPECT_EQ(kTextItemCopyright, S(0).type);
    EXPECT_EQ(kTextUnread, S(1).type) << "above the copyright line";
    EXPECT_EQ(kTextItemCopyright, S(2).type);
    EXPECT_EQ(kTextDiscarded, S(3).type) << "a protected item below it";
    // A writable array, since the signs are replaced in place. (CJ, @ and (ç) each become one
    // character, so the text gets shorter. The last (c has no third character and stays as it is.)
    wchar_t text[] = L"(CJ 1999 @ (\u00E7) end (c";
    NormaliseCopyrightSign(text);
    EXPECT_STREQ(L"\u00A9 1999 \u00A9 \u00A9 end (c", text);
}

TEST_F(PageMarks, TheNearestPageNumberToItsEdgeStays) {
    Short(L"7", 2300, 100, 2330, 140);  // 150 from the right edge
    // Far from both sides, at 1200 from the left and 1220 from the right, so it loses even though
    // it reads as the same number.
    Short(L"- 7 -", 1200, 1400, 1260, 1440);
    Short(L"7", 60, 1400, 90, 1440);  // 60 from the left edge
    // Runs the full interpretation with the last system's group, the point at which the page has
    // seen its candidates and can choose between them.
    InterpretTextItems(Group(2));
    Back();
    EXPECT_EQ(kTextDiscarded, S(0).type);
    EXPECT_EQ(kTextDiscarded, S(1).type);
    EXPECT_EQ(kTextItemPageNumber, S(2).type);
    // The style field of a page number holds its distance from the edge, the value by which the
    // candidates are compared.
    EXPECT_EQ(60, S(2).style);
}

// ---- handwriting: tuplets from the library, items from handwritten texts ----

std::vector<uint8_t> Tuplet(int number, int left, int top, int right, int bottom) {
    // Starts from zeros, so the bytes not written here have a known value.
    std::vector<uint8_t> record(kQHWTupletBytes, 0);
    record[kQHWTupletNumber] = uint8_t(number);
    // The box is four 32-bit integers in the order left, top, right, bottom, hence the steps of 4
    // bytes.
    PutQHWInt32(record.data(), kQHWTupletBox, left);
    PutQHWInt32(record.data(), kQHWTupletBox + 4, top);
    PutQHWInt32(record.data(), kQHWTupletBox + 8, right);
    PutQHWInt32(record.data(), kQHWTupletBox + 12, bottom);
    return record;
}

TEST_F(PageMarks, TupletNumbersFromTheLibrary) {
    QHWCannedResults canned;
    // One entry per stave of the page, in the same order as the staves array.
    canned.staves.resize(4);
    canned.staves[0].tuplets = {Tuplet(3, 300, 360, 320, 390), Tuplet(1, 400, 360, 420, 390),
                                Tuplet(0, 500, 360, 520, 390)};
    // The 5 has left and right both at 600, so its box has no width and it is dropped; the 6
    // beside it is kept.
    canned.staves[1].tuplets = {Tuplet(5, 600, 560, 600, 590), Tuplet(6, 700, 560, 720, 590)};
    canned.staves[2].tuplets = {Tuplet(3, 300, 960, 320, 990)};  // another system
    SetQHWCannedResults(canned);
    int32_t count = 0;
    // The third argument is the first stave of the group: 0 takes the first system's tuplets and
    // leaves the one at y 960. The count is both read and updated.
    EXPECT_TRUE(AddQHWTupletItems(staves.data(), 4, 0, set.shortTexts.get(), count));
    ASSERT_EQ(2, count) << "numbers 1 and 0 and a box of no width give nothing";
    EXPECT_STREQ(L"3", S(0).text);
    // The last value is the baseline, which is the bottom of the box, 390.
    EXPECT_EQ((std::vector<int>{300, 360, 320, 390, 390}),
              (std::vector<int>{S(0).left, S(0).top, S(0).right, S(0).bottom, S(0).baseline}));
    // The number is stored as a request, and the type itself stays unread for the recognisers to
    // settle.
    EXPECT_EQ(16, S(0).requestedType);
    EXPECT_EQ(kTextUnread, S(0).type);
    EXPECT_STREQ(L"6", S(1).text);

    // With the table full, the 3 and the 6 are dropped without an error, and the count must not
    // pass the limit.
    count = kMaxShortTextItems;
    EXPECT_TRUE(AddQHWTupletItems(staves.data(), 4, 0, set.shortTexts.get(), count));
    EXPECT_EQ(kMaxShortTextItems, count);

    // Installed, the stave-group stage adds the second system's tuplet to the page's items.
    const PageReadingHooks hooks = GetPageReadingHooks();
    const StaveGroupStages stages = GetStaveGroupStages();
    // Starts from the default stages, so the result does not depend on what an earlier test
    // installed.
    SetStaveGroupStages(DefaultStaveGroupStages());
    InstallTextInterpretation();
    ReadingPass pass;
    pass.staves = staves.data();
    pass.staveCount = 4;
    pass.set = &set;
    pass.handwritten = true;
    // The calls above left records in the table; with the count at zero the new item goes to index
    // 0.
    set.shortTextCount = 0;
    EXPECT_TRUE(GetStaveGroupStages().addQHWTupletItems(pass, 2));
    // Restored before the assertion, because a failing ASSERT leaves the test at once and would
    // skip this.
    SetStaveGroupStages(stages);
    SetPageReadingHooks(hooks);
    ASSERT_EQ(1, set.shortTextCount);
    // The top of 960 shows that the item is the second system's tuplet and not one of the first
    // system's at 360 or 560.
    EXPECT_EQ(960, S(0).top);
}

TEST_F(PageMarks, ItemsFromHandwrittenTexts) {
    auto record = [](const std::wstring& text) {
        // Zeroed first: wcsncpy writes no terminator when the text fills its limit, so the last
        // character has to be zero already.
        InkTextRecord r{};
        std::wcsncpy(r.text, text.c_str(), kTextItemChars - 1);
        r.left = 0x10000 + 100;  // only the low 16 bits count
        r.top = 200;
        r.right = 180;
        r.bottom = 240;
        return r;
    };
    const InkBarContext common{4, 4}, compound{6, 8};
    struct Case {
        const char* name;
        // Takes the arrays and returns the adder's result, so adders with different parameters fit
        // one table.
        std::function<bool(InkItemArrays)> add;
        // The ink flag, which decides how texts are rewritten. With it, "=120" becomes a note
        // sign, an equals sign and the number; without it the text stays as written.
        bool ink;
        // Counts to start from. A full table is acted out by its count alone, with no items
        // written.
        int shortBefore, longBefore;
        bool result;
        int shortAdded, longAdded;
        const wchar_t* text;  // of the item added
        // What kind of text the writer chose. The stored item keeps it as a request while its type
        // is still unread.
        int requestedType;
        int baseline;
    };
    // The two sides of the limit for short items: 15 characters fit, and 16 go to the long table.
    const std::wstring fifteen(15, L'a'), sixteen(16, L'a');
    // The marker is 1 character and ENDING is 6, so 7 digits make 14 and 8 make 15. An ending
    // moves to the long table at 15, one character earlier than a lyric.
    const std::wstring ending13(7, L'1'),
        ending14(8, L'1');  // with marker and "ENDING": 14 and 15 characters
    // With both tables full the text is dropped and the result is still true; false is kept for a
    // word that the adder does not know. Among the tempos, 96 and =120 gain the note sign, =15
    // loses its equals sign, and =5 and 1000 stay as they are. In 6/8 the note sign has one more
    // character than in 4/4.
    const Case cases[] = {
        {"a 15-character lyric",               [&](InkItemArrays a) { return AddInkTextItem(5, record(fifteen), a); },
         false,                                                                                                                         0, 0,             true,  1, 0, fifteen.c_str(),        13, 240},
        {"a 16-character lyric",               [&](InkItemArrays a) { return AddInkTextItem(5, record(sixteen), a); },
         false,                                                                                                                         0, 0,             true,  0, 1, sixteen.c_str(),        13, 240},
        {"short items full",                   [&](InkItemArrays a) { return AddInkTextItem(5, record(L"la"), a); },             false,
         kMaxShortTextItems,                                                                                                               0,             true,  0, 1, L"la",                  13, 240},
        {"both arrays full",                   [&](InkItemArrays a) { return AddInkTextItem(5, record(L"la"), a); },             false,
         kMaxShortTextItems,                                                                                                               kMaxTextItems, true,  0, 0, nullptr,                0,  0  },
        {"an ending of 14 characters",
         [&](InkItemArrays a) { return AddInkEndingItem(record(ending13), 2, a); },                                              false, 0, 0,             true,  1, 0,
         nullptr,                                                                                                                                                                              21, 240},
        {"an ending of 15 characters",
         [&](InkItemArrays a) { return AddInkEndingItem(record(ending14), 2, a); },                                              false, 0, 0,             true,  0, 1,
         nullptr,                                                                                                                                                                              21, 240},
        {"a chord symbol",
         [&](InkItemArrays a) {
             // The first three numbers are turned into the text Dbm7b5/G, and the last four are
             // the box.
             return AddInkChordSymbolItem(InkChordRecord{2, 19, 10, 100, 200, 180, 240}, a);
         },                                                                                                                      false, 0, 0,             true,  1, 0, L"Dbm7b5/G",            10, 240},
        {"tempo =120",                         [&](InkItemArrays a) { return AddInkTempoTextItem(record(L"=120"), common, a); }, true,
         0,                                                                                                                                0,             true,  1, 0, L"~\x08\x04 = 120",     8,  240},
        {"tempo =120 in 6/8",
         [&](InkItemArrays a) { return AddInkTempoTextItem(record(L"=120"), compound, a); },                                     true,  0, 0,             true,
         1,                                                                                                                                                         0, L"~\x08\x04\x07 = 120", 8,  240},
        {"tempo =15",                          [&](InkItemArrays a) { return AddInkTempoTextItem(record(L"=15"), common, a); },  true,
         0,                                                                                                                                0,             true,  1, 0, L"15",                  8,  240},
        {"tempo =5",                           [&](InkItemArrays a) { return AddInkTempoTextItem(record(L"=5"), common, a); },   true,  0,
         0,                                                                                                                                               true,  1, 0, L"=5",                  8,  240},
        {"tempo .rit",                         [&](InkItemArrays a) { return AddInkTempoTextItem(record(L".rit"), common, a); }, true,
         0,                                                                                                                                0,             true,  1, 0, L"rit",                 8,  240},
        {"tempo 96",                           [&](InkItemArrays a) { return AddInkTempoTextItem(record(L"96"), common, a); },   true,  0,
         0,                                                                                                                                               true,  1, 0, L"~\x08\x04 = 96",      8,  240},
        {"tempo 1000",                         [&](InkItemArrays a) { return AddInkTempoTextItem(record(L"1000"), common, a); }, true,
         0,                                                                                                                                0,             true,  1, 0, L"1000",                8,  240},
        {"tempo =120 without the flag",
         [&](InkItemArrays a) { return AddInkTempoTextItem(record(L"=120"), common, a); },                                       false, 0, 0,             true,
         1,                                                                                                                                                         0, L"=120",                8,  240},
        {"a typed text loses its full stop",
         [&](InkItemArrays a) { return AddInkTextItem(7, record(L".dolce"), a); },                                               true,  0, 0,             true,  1, 0,
         L"dolce",                                                                                                                                                                             6,  240},
        {"a coda sign's baseline is its top",
         [&](InkItemArrays a) {
             // The one case whose baseline is not the bottom of the box, 240, but its top, 200.
             return AddInkTextItem(10, record(std::wstring(1, kRepeatWordMarker) + L"CODA"), a);
         },                                                                                                                      false, 0, 0,             true,  1, 0, nullptr,                19, 200},
        {"a repeat word not a sign's",
         [&](InkItemArrays a) {
             // FINE has the marker but does not name a sign, so the result is false and neither
             // count changes.
             return AddInkRepeatSignItem(record(std::wstring(1, kRepeatWordMarker) + L"FINE"), a);
         },                                                                                                                      false, 0, 0,             false, 0, 0, nullptr,                0,  0  },
        {"a turn",                             [&](InkItemArrays a) { return AddInkTextItem(11, record(Named(L"TURN")), a); },   false, 0,
         0,                                                                                                                                               true,  1, 0, nullptr,                56, 240},
        {"an ornament word not an ornament's",
         [&](InkItemArrays a) { return AddInkOrnamentItem(record(Named(L"TURNS")), a); },                                        false, 0, 0,             false,
         0,                                                                                                                                                         0, nullptr,                0,  0  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, as a flag left on by one would rewrite the texts of the next.
        InkConversionFlag = c.ink ? 1 : 0;
        // Local counts, not the set's. The arrays structure refers to them, so an adder's changes
        // show here after the call.
        int32_t shortCount = c.shortBefore, longCount = c.longBefore;
        EXPECT_EQ(c.result,
                  c.add(InkItemArrays{set.shortTexts.get(), shortCount, set.texts.get(), longCount}));
        EXPECT_EQ(c.shortBefore + c.shortAdded, shortCount);
        EXPECT_EQ(c.longBefore + c.longAdded, longCount);
        // Nothing was added, so there is no item to look at, and with a count of 0 the index below
        // would be -1.
        if (c.shortAdded + c.longAdded == 0) continue;
        // Generic, because short and long items are different types that share these fields.
        auto expect = [&](const auto& item) {
            if (c.text) {
                EXPECT_STREQ(c.text, item.text);
            }
            EXPECT_EQ(c.requestedType, item.requestedType);
            EXPECT_EQ(kTextUnread, item.type);
            // The record's left was 0x10000 + 100; 100 shows that it was cut to 16 bits.
            EXPECT_EQ(100, item.left);
            EXPECT_EQ(c.baseline, item.baseline);
            // No flags, so a handwritten text is not protected, not even when it carries a sign's
            // marker.
            EXPECT_EQ(0, item.flags);
        };
        // A case adds to one table at most, and the new item is the last one there.
        if (c.shortAdded)
            expect(S(shortCount - 1));
        else
            expect(L(longCount - 1));
    }
    InkConversionFlag = 0;
    int32_t shortCount = 0, longCount = 0;
    // The number written, 2, and the bar count, 3, differ on purpose, so the checks below can tell
    // which went into the text and which into the style.
    AddInkEndingItem(record(L"2"), 3,
                     InkItemArrays{set.shortTexts.get(), shortCount, set.texts.get(), longCount});
    EXPECT_EQ(std::wstring(1, kRepeatWordMarker) + L"ENDING2", S(0).text);
    EXPECT_EQ(3, S(0).style) << "an ending carries its bar count";
}

}  // namespace pagecredits_test
