// The Text dialog: the effect description, the stored form of the words and
// the dialog opened for real on text tokens.
#include "app/textdialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/scoreobjectdialogs.h"
#include "dialogdriver.h"
#include "editing/editstate.h"
#include "editing/standins.h"
#include "midi/generalmidi.h"
#include "resources/resourceids.h"
#include "score/tokens.h"
#include "foundation/messages.h"
#include "foundation/windowslots.h"

namespace textdialog_test {

using namespace dialogdriver;

// Sets the global TextIsStaffText before asking, because the same sub-code means different things
// for staff texts and headings. The value stays set afterwards, so a test that depends on it has
// to set it again.
std::wstring Describe(int subCode, const wchar_t* text, bool staffText = true) {
    TextIsStaffText = staffText;
    wchar_t out[512];
    EXPECT_TRUE(DescribeTextEffect(subCode, text, out, 512));
    return out;
}

class TextEffects : public ::testing::Test {
protected:
    void SetUp() override { AppInstance = GetModuleHandleW(nullptr); }
};

// The sub-code picks the family and the words pick the effect within it, whatever their case:
// "FINE" and "D.S. al CODA" are both recognised. For endings the numbers are kept, so "1st time"
// leaves 1, and "last" leaves nothing, which is why a blank ends its expected text. Unknown words
// are marker text under 21 but have no effect under 23.
TEST_F(TextEffects, StaffTextsByStyleAndWording) {
    struct Case {
        int subCode;
        const wchar_t* text;
        const wchar_t* effect;
    } cases[] = {
        {9,  L"To Coda",        L"On repeat, jumps to the Coda section"                                    },
        {9,  L"Coda",           L"Marks the Coda section"                                                  },
        {10, L"",               L"Repeats from here after a Dal Segno (D.S.) instruction"                  },
        {10, L"D.S. al CODA",
         L"Repeats back to the Segno symbol and when the Coda symbol is reached, jumps to the Coda section"},
        {10, L"D.S. al Fine",
         L"Repeats back to the Segno symbol and ends piece at the measure marked 'fine'"                   },
        {10, L"FINE",           L"Playback stops here after a D.S. al Fine"                                },
        {10, L"D.S.",           L"Repeats back to the Segno symbol"                                        },
        {12, L"1, 2",           L"Alternative repeat ending 1, 2"                                          },
        {12, L"1st time",       L"Alternative repeat ending 1"                                             },
        {12, L"last",           L"Alternative repeat ending "                                              },
        {1,  L"la",             L"Attaches lyric to note"                                                  },
        {0,  L"solo",           L"Attaches marker text to note"                                            },
        {4,  L"A",              L"Attaches marker text to note"                                            },
        {22, L"pizz.",          L"Attaches marker text to note"                                            },
        {21, L"p",              L"Changes velocity/volume to 48%"                                          },
        {21, L"legato",         L"Changes note durations to 100%"                                          },
        {21, L"augment",        L"Increases velocity/volume by 10%"                                        },
        {21, L"con sord.",      L"Decreases velocity/volume by 15%"                                        },
        {21, L"cresc.",         L"Slides velocity/volume to 100%"                                          },
        {21, L"arco",           L"Changes instrument to default"                                           },
        {21, L"sf",             L"Attaches marker text to note"                                            },
        {21, L"with feeling",   L"Attaches marker text to note"                                            },
        {23, L"Andante",        L"Changes tempo to 80 quarter notes/min"                                   },
        {23, L"Faster",         L"Scales tempo to 110%"                                                    },
        {23, L"<Half> = 60",    L"Changes tempo to 60 half notes/min"                                      },
        {23, L"<Eighth> = 132", L"Changes tempo to 132 eighth notes/min"                                   },
        {23, L"with feeling",   L"No effect"                                                               },
        {5,  L"Title",          L"No effect"                                                               },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.effect, Describe(c.subCode, c.text))
            << c.subCode << " " << testing::PrintToString(std::wstring(c.text));
}

TEST_F(TextEffects, InstrumentChangeNamesTheProgramAfterTheWordsValue) {
    // "pizz." asks for program 45 counted from 0: the table's program 46.
    EXPECT_EQ(L"Changes instrument to " + GeneralMidiProgramName(46), Describe(21, L"pizz."));
}

// The words "To Coda" are passed on purpose: as a staff text of sub-code 9 they describe a jump,
// while as a heading they must not matter and 9 has no effect.
TEST_F(TextEffects, HeadingsByStyleOnly) {
    struct Case {
        int subCode;
        const wchar_t* effect;
    } cases[] = {
        {5,  L"Adds track name"    },
        {6,  L"Adds general text"  },
        {7,  L"Adds general text"  },
        {17, L"Adds general text"  },
        {25, L"Adds general text"  },
        {8,  L"Adds copyright text"},
        {9,  L"No effect"          },
        {1,  L"No effect"          }
    };
    for (const Case& c : cases) EXPECT_EQ(c.effect, Describe(c.subCode, L"To Coda", false)) << c.subCode;
}

TEST_F(TextEffects, StoredFormHasAttributeCodesThenWordsWithSymbolCodes) {
    // The flags are hidden, bold, italic and underline, stored in that order as 7E, 0D, 0F and 11.
    // Symbol names match in any case, so <half> becomes 05 and <DOTTED> becomes 07, while the
    // unknown <Other> stays as typed.
    std::wstring stored = BuildStoredText(L"<half> = 60 <Other> <DOTTED>", true, true, false, false);
    EXPECT_EQ(std::wstring(L"\x7E\x0D") + L"\x05 = 60 <Other> \x07", stored);
    EXPECT_EQ(std::wstring(L"\x0F\x11") + L"x", BuildStoredText(L"x", false, false, true, true));
    // The hidden code and 300 letters would make 301 characters. The stored form is cut at 159,
    // with the attribute code counted in.
    EXPECT_EQ(159u, BuildStoredText(std::wstring(300, L'a').c_str(), true, false, false, false).size());

    bool hidden, bold, italic, underline;
    // Reading back does not restore the typed spelling: <half> returns as <Half> and <DOTTED> as
    // <Dotted>, because the codes keep the symbol and not its letters.
    std::wstring shown = ShownText(stored, &hidden, &bold, &italic, &underline);
    EXPECT_EQ(L"<Half> = 60 <Other> <Dotted>", shown);
    EXPECT_TRUE(hidden && bold && !italic && !underline);
    // Code 8 is passed over among the leading codes; a code after the first
    // word character is no attribute, and every control character goes.
    shown =
        ShownText(std::wstring(L"\x08\x0F") + L"a\x11\x7E\x85" + L"b", &hidden, &bold, &italic, &underline);
    // 08 and 0F lead the words, and 0F sets italic; 11 and 7E come after the a, so they vanish
    // without setting underline or hidden. The literals above are split before a and b because
    // both are hex digits and would be read into the escape before them.
    EXPECT_EQ(L"ab", shown);
    EXPECT_TRUE(italic && !underline && !hidden && !bold);
}

// Unknown sub-codes, such as -1 and 30 among the headings, fall back to item 10. Sub-codes 2 and
// 21 share item 0, so going from sub-code to item and back need not give the same sub-code.
TEST(TextStyles, TokensSubCodesSelectTheirItems) {
    // Staff texts select items 0-8, headings 10-15 (the item of their pair plus 10).
    struct Case {
        int subCode;
        bool staffText;
        int item;
    } cases[] = {
        {0,  true,  5 },
        {1,  true,  3 },
        {2,  true,  0 },
        {4,  true,  4 },
        {9,  true,  6 },
        {10, true,  7 },
        {12, true,  8 },
        {21, true,  0 },
        {22, true,  1 },
        {23, true,  2 },
        {5,  false, 10},
        {25, false, 11},
        {6,  false, 12},
        {7,  false, 13},
        {8,  false, 14},
        {17, false, 15},
        {-1, false, 10},
        {30, false, 10}
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.item, TextStyleItemOfSubCode(c.subCode, c.staffText)) << c.subCode;
    // The round trip is checked from the item's side, where it must hold: item to sub-code and
    // back gives the same item. The separator is left out because it is a divider between the two
    // groups and no style of its own.
    for (int item = 0; item < kTextStyleCount; item++) {
        if (item == kTextStyleSeparator) continue;
        EXPECT_EQ(item, TextStyleItemOfSubCode(TextStyleSubCode(item), item < kTextStyleSeparator)) << item;
    }
}

// A text token of the given sub-code and words in the text template.
void TextAtCursor(int subCode, const std::wstring& words) {
    // Builds the token in place. Sub-code 9 gives 9 * 8 + 7 = 0x4F in byte 0. The payload counts
    // bytes 3 and 4 plus two bytes a character, so one character makes it 4. The words start at
    // byte 5, low byte first, and up to 29 characters stay within the 64 bytes cleared here.
    uint8_t* t = InsertionTemplates[7];
    memset(t, 0, 64);
    t[0] = uint8_t(subCode << 3 | 7);
    int payload = 2 + 2 * int(words.size());
    t[1] = uint8_t(payload);
    t[2] = 0;
    for (size_t i = 0; i < words.size(); i++) {
        t[5 + 2 * i] = uint8_t(words[i]);
        t[6 + 2 * i] = uint8_t(words[i] >> 8);
    }
    // The dialog opens on the token this points to, so the call has to come before RunDialog.
    EditState.CurrentTemplate = t;
}

// What the dialog handed over at its last insertion. The sub-code of -1 and the count of 0 show
// that no insertion took place.
struct Inserted {
    std::wstring text;
    int subCode = -1;
    bool replace = false;
    int calls = 0;
};
Inserted LastInsert;
// What RecordInsert returns to the dialog; false plays the case where the text finds no place in
// the score.
bool InsertAnswer = true;
bool RecordInsert(const wchar_t* text, int subCode, bool replace) {
    // The list on the right is evaluated before the assignment, so the old count is read and
    // raised although the whole struct is replaced.
    LastInsert = {text, subCode, replace, LastInsert.calls + 1};
    return InsertAnswer;
}

// Puts RecordInsert in the place of the real insertion, so the tests see what the dialog would
// write without needing a score. TearDown hands the earlier function back for the tests that
// follow.
class TextDialog : public ::testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        MainFrameWindow = ScoreViewWindow = nullptr;
        EditState.BatchMode = 0;
        ResetEditState();
        previous = TextDialogInsert;
        TextDialogInsert = RecordInsert;
        LastInsert = Inserted();
        InsertAnswer = true;
    }
    void TearDown() override {
        TextDialogInsert = previous;
        ResetEditState();
    }
    bool (*previous)(const wchar_t*, int, bool) = nullptr;
};

// A full round trip: sub-code 9 selects item 6, the codes 7E and 0D tick Hide and Bold, and 04 is
// shown as <Quarter>. OK without a change must give back the same stored characters.
TEST_F(TextDialog, OpensOnACodaTextAndHandsItBack) {
    TextAtCursor(9, std::wstring(L"\x7E\x0D") + L"To Coda \x04");
    LRESULT style = -1;
    std::wstring edit, effect;
    // Italic starts as true, unlike the other two, so the check that it is off proves that the box
    // was really read.
    bool hide = false, bold = false, italic = true;
    RunDialog(RunTextDialog, [&](HWND dialog) {
        style = SendDlgItemMessageW(dialog, IDC_TEXT_STYLE, CB_GETCURSEL, 0, 0);
        edit = ItemText(dialog, IDC_TEXT_EDIT);
        effect = ItemText(dialog, IDC_TEXT_EFFECT);
        hide = Checked(dialog, IDC_TEXT_HIDE);
        bold = Checked(dialog, IDC_TEXT_BOLD);
        italic = Checked(dialog, IDC_TEXT_ITALIC);
        Click(dialog, IDC_TEXT_OK);
    });
    EXPECT_EQ(6, style);
    EXPECT_EQ(L"To Coda <Quarter>", edit);
    EXPECT_EQ(L"On repeat, jumps to the Coda section", effect);
    EXPECT_TRUE(hide && bold && !italic);
    EXPECT_EQ(1, LastInsert.calls);
    EXPECT_EQ(std::wstring(L"\x7E\x0D") + L"To Coda \x04", LastInsert.text);
    EXPECT_EQ(9, LastInsert.subCode);
    EXPECT_TRUE(LastInsert.replace);
}

TEST_F(TextDialog, EditingTheWordsAndStyleRenewsTheEffect) {
    TextAtCursor(10, L"");
    std::wstring empty, fine, ending, heading;
    LRESULT afterSeparator = -1;
    RunDialog(RunTextDialog, [&](HWND dialog) {
        empty = ItemText(dialog, IDC_TEXT_EFFECT);
        SetText(dialog, IDC_TEXT_EDIT, L"fine");
        fine = ItemText(dialog, IDC_TEXT_EFFECT);
        HWND combo = GetDlgItem(dialog, IDC_TEXT_STYLE);
        SendMessageW(combo, CB_SETCURSEL, 8, 0);
        // CB_SETCURSEL does not notify the dialog, so the selection change is sent by hand;
        // without it the effect line would still belong to the earlier style.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_TEXT_STYLE, CBN_SELCHANGE), LPARAM(combo));
        SetText(dialog, IDC_TEXT_EDIT, L"1, 2");
        ending = ItemText(dialog, IDC_TEXT_EFFECT);
        // The separator cannot stay chosen. The dialog moves on to item 10, the first heading,
        // which turns the text from a staff text into a heading with sub-code 5.
        SendMessageW(combo, CB_SETCURSEL, kTextStyleSeparator, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_TEXT_STYLE, CBN_SELCHANGE), LPARAM(combo));
        afterSeparator = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        heading = ItemText(dialog, IDC_TEXT_EFFECT);
        // The button puts the symbol's name into the words as if it had been typed, and the name
        // turns into its code when the text is stored.
        Click(dialog, IDC_TEXT_HALF);
        Command(dialog, IDOK);
    });
    EXPECT_EQ(L"Repeats from here after a Dal Segno (D.S.) instruction", empty);
    EXPECT_EQ(L"Playback stops here after a D.S. al Fine", fine);
    EXPECT_EQ(L"Alternative repeat ending 1, 2", ending);
    EXPECT_EQ(10, afterSeparator) << "\"---\" moves to Title";
    EXPECT_EQ(L"Adds track name", heading);
    EXPECT_EQ(5, LastInsert.subCode);
    EXPECT_FALSE(TextIsStaffText);
    EXPECT_NE(std::wstring::npos, LastInsert.text.find(L'\x05'))
        << "the Half button's name is stored as its code";
}

// Two ways to leave without writing. In the first run the insertion is tried once and refused, and
// the dialog has to stay so that the words are not lost. In the second, the close box drops a
// change without trying to insert it.
TEST_F(TextDialog, NoPlaceForTheTextKeepsTheDialogOpenAndCancelChangesNothing) {
    TextAtCursor(21, L"p");
    InsertAnswer = false;
    bool stayed = false;
    RunDialog(RunTextDialog, [&](HWND dialog) {
        Click(dialog, IDC_TEXT_OK);
        stayed = StillOpen(dialog);
        Click(dialog, IDC_TEXT_CANCEL);
    });
    EXPECT_TRUE(stayed);
    EXPECT_EQ(1, LastInsert.calls);

    // Starts the count again; otherwise the refused attempt of the first run would still show as
    // one call.
    LastInsert = Inserted();
    RunDialog(RunTextDialog, [&](HWND dialog) {
        SetText(dialog, IDC_TEXT_EDIT, L"changed");
        Close(dialog);
    });
    EXPECT_EQ(0, LastInsert.calls);
}

// The same OK that asks for replacement in the Coda test must pass false for replace while
// BatchMode is set.
TEST_F(TextDialog, BatchModeHidesCancelAndWritesWithoutReplacing) {
    TextAtCursor(0, L"x");
    EditState.BatchMode = 1;
    bool cancelShown = true;
    RunDialog(RunTextDialog, [&](HWND dialog) {
        cancelShown = IsWindowVisible(GetDlgItem(dialog, IDC_TEXT_CANCEL)) != FALSE;
        Click(dialog, IDC_TEXT_OK);
    });
    // Put back before the checks, so the mode does not stay on after this test.
    EditState.BatchMode = 0;
    EXPECT_FALSE(cancelShown);
    EXPECT_FALSE(LastInsert.replace);
}

}  // namespace textdialog_test
