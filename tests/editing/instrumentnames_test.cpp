// Short instrument names and the text of text tokens.
#include "editing/instrumentnames.h"

#include <gtest/gtest.h>

#include <string>

#include "score/tokens.h"
#include "text/wordlists.h"
#include "testscores.h"

namespace {

// An instrument list: code records (1, program) and the names after them; a
// second word before the next record is the short form.
std::string InstrumentList(std::initializer_list<std::pair<const char*, const char*>> entries) {
    std::string bytes;
    for (const auto& [name, shortForm] : entries) {
        bytes += "\x01J";
        bytes += name;
        bytes += '\0';
        if (shortForm) {
            bytes += shortForm;
            bytes += '\0';
        }
    }
    bytes += '\0';
    return bytes;
}

class ListedInstruments {
public:
    explicit ListedInstruments(const std::string& english) {
        SetWordListForTesting(kInstrText, english.data(), english.size());
    }
    ~ListedInstruments() { SetWordListForTesting(kInstrText, nullptr, 0); }
};

}  // namespace

TEST(InstrumentNames, ShortFormsComeFromTheListsOrFromCutWords) {
    ListedInstruments lists(InstrumentList({
        {"Flute", "Fl."  },
        {"Oboe",  nullptr},
        {"Alto",  "A."   }
    }));
    struct Case {
        const wchar_t* name;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"Violin",       L"Vio."      },
        {L"Oboe d'amore", L"Obo. d'a." }, // Oboe has no short form in the list
        {L"Bass-Drum",    L"Bas.-Dru." },
        {L"Alto Flute 1", L"Alto Fl. 1"}, // the longer listed name wins
        {L"FLUTE",        L"Fl."       },
        {L"Tuba",         L"Tub."      },
        {L"Sax 2",        L"Sax 2"     },
        {L"",             L""          },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
        EXPECT_EQ(std::wstring(c.expected), ShortInstrumentName(c.name));
    }
}

// The lists the program ships give the customary short forms, in each of
// their languages; a name none of them holds is cut.
TEST(InstrumentNames, ShippedListsGiveShortFormsInEveryLanguage) {
    std::string folder = MERROWDALE_PROGRAM_DATA;
    ASSERT_TRUE(LoadWordLists(std::wstring(folder.begin(), folder.end()).c_str(), nullptr, 0));
    const struct {
        const wchar_t* name;
        const wchar_t* expected;
    } cases[] = {
        {L"Flute 1",         L"Fl. 1"     },
        {L"Alto Sax 2",      L"A. Sax. 2" },
        {L"Violoncello",     L"Vc."       },
        {L"Klarinette in A", L"Klar. in A"},
        {L"Corno inglese",   L"C. ingl."  },
        {L"Piano",           L"Pno."      },
        {L"Theremin",        L"The."      },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
        EXPECT_EQ(std::wstring(c.expected), ShortInstrumentName(c.name));
    }
    ReleaseWordLists();
}

TEST(InstrumentNames, TextTokensReadAlikeInEveryFormatVersion) {
    TestScore score;
    uint8_t saved = ScoreFormatVersion;
    // An expression "dolce" by a note: version 2 (8-bit) and version 5 (UTF-16).
    const uint8_t version2[] = {7 | 21 << 3, 7, 0, 0, 'd', 'o', 'l', 'c', 'e'};
    std::vector<uint8_t> version5 = Tokens().NoteText(21, L"dolce").bytes;
    std::wstring text;
    ScoreFormatVersion = 2;
    ASSERT_TRUE(GetTextTokenString(version2, &text));
    EXPECT_EQ(L"dolce", text);
    ScoreFormatVersion = 5;
    ASSERT_TRUE(GetTextTokenString(version5.data(), &text));
    EXPECT_EQ(L"dolce", text);
    std::vector<uint8_t> title = Tokens().PageText(5, L"Ode", 100, 40).bytes;
    ASSERT_TRUE(GetTextTokenString(title.data(), &text));
    EXPECT_EQ(L"Ode", text);
    std::vector<uint8_t> chord = Tokens().ChordSymbol(0, 1).bytes;
    EXPECT_FALSE(GetTextTokenString(chord.data(), &text));
    ScoreFormatVersion = saved;
}
