/*
 * Checks the strings that are read out of text tokens: filtered text, chord-symbol names and the
 * numbers of repeat endings. The functions under test take raw token bytes and learn the character
 * width from the process-wide ScoreFormatVersion, so a VersionGuard must be alive around each
 * call. Helper functions build the same content for version 5 with wide characters and version 2
 * with narrow ones, and most cases expect one result from both.
 */
#include "score/textstrings.h"

#include <gtest/gtest.h>

#include <vector>

#include "score/niffwritererror.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sets the version for a scope and puts back what it found. Guards may be nested, because they are
// destroyed in reverse order: a guard for 2 inside one for 5 restores 5 first, and the outer one
// then restores the original.
class VersionGuard {
public:
    explicit VersionGuard(int version) : saved_(ScoreFormatVersion) { ScoreFormatVersion = uint8_t(version); }
    ~VersionGuard() { ScoreFormatVersion = saved_; }

private:
    uint8_t saved_;
};

// Characters as a token stores them under the version.
Bytes Characters(const std::vector<int>& units, int version) {
    Bytes b;
    for (int u : units) {
        b.push_back(uint8_t(u));
        // Wide characters are stored low byte first, so 0x266D becomes 0x6D, 0x26. In the narrow
        // form the high part is lost, so cases run under version 2 must stay below 0x100.
        if (version >= kFirstWideTextVersion) b.push_back(uint8_t(u >> 8));
    }
    return b;
}

struct FilterCase {
    const char* name;
    std::vector<int> in;
    std::wstring out;
};
const FilterCase kFilterCases[] = {
    {"a hidden span goes with its marks",   {'A', 0x13, 'x', 'y', 'z', 0x14, 'B'}, L"AB"   },
    {"the second pair of marks",            {'A', 0x15, 'x', 0x16, 'B'},           L"AB"   },
    {"tab and 0x85 are dropped, 0xE9 kept", {9, 'a', 0x85, 0xE9},                  L"a\xE9"},
    {"DEL and 0x9F are dropped, 0xA0 kept", {0x7F, 0x9F, 0xA0, '~'},               L"\xA0~"},
    {"a zero character ends the text",      {'a', 0, 'b'},                         L"a"    },
    {"an unclosed span hides the rest",     {'a', 0x13, 'b', 'c'},                 L"a"    },
};

TEST(TextTokenStrings, FilterHiddenSpansAndControlCharacters) {
    for (const FilterCase& c : kFilterCases) {
        SCOPED_TRACE(c.name);
        for (int version : {5, 2}) {
            SCOPED_TRACE(version);
            VersionGuard v(version);
            Bytes chars = Characters(c.in, version);
            EXPECT_EQ(c.out, CopyTextTokenString(chars.data(), int(c.in.size()), true));
        }
        std::vector<uint16_t> wide(c.in.begin(), c.in.end());
        // With a null output the filter just measures, and its result includes the terminating
        // zero: "AB" gives 3.
        EXPECT_EQ(int(c.out.size()) + 1, FilterWideText(wide.data(), nullptr, int(wide.size())));
    }
}

TEST(TextTokenStrings, WideCharactersKeptAndCopiedUnfilteredOnRequest) {
    VersionGuard v(5);
    Bytes chars = Characters({0x266D, 0x13, 'x', 0x14, 0x3042}, 5);
    // The length argument counts characters, not bytes: these five units take ten bytes.
    EXPECT_EQ(std::wstring(L"\x266D\x3042"), CopyTextTokenString(chars.data(), 5, true));
    EXPECT_EQ(std::wstring(L"\x266D\x13x\x14\x3042"), CopyTextTokenString(chars.data(), 5, false));
    EXPECT_EQ(std::wstring(), CopyTextTokenString(chars.data(), 0, true));
    // Below version 3 the filter always runs.
    VersionGuard old(2);
    Bytes narrow = Characters({'p', 0x13, 'q', 0x14, 'f'}, 2);
    EXPECT_EQ(std::wstring(L"pf"), CopyTextTokenString(narrow.data(), 5, false));
}

// A chord-symbol text token with its name under the version.
Bytes ChordSymbolToken(int version, int root, int suffix, int bass) {
    int offset = ChordSymbolNameOffset(version);
    Bytes t(offset + kChordSymbolNameBytes, 0);
    t[0] = kTextToken;
    TextToken::SubCode::Set(t.data(), kTextChordSymbol);
    // The stored length leaves out the header, whose size itself depends on the version, so it is
    // taken off the full token size.
    SetTextPayloadLength(t.data(), version, int(t.size()) - TextHeaderBytes(version));
    uint8_t* name = t.data() + offset;
    ChordSymbolNameBytes::Root::Set(name, root);
    // The suffix index is split, with its low three bits in one field and the rest in another.
    // Index 47 is stored as 7 and 5, since 5 * 8 + 7 = 47.
    ChordSymbolNameBytes::SuffixLow::Set(name, suffix & 7);
    ChordSymbolNameBytes::SuffixHigh::Set(name, suffix >> 3);
    ChordSymbolNameBytes::Bass::Set(name, bass);
    return t;
}

struct NameCase {
    const char* name;
    int root, suffix, bass;
    const wchar_t* text;
};
// A bass index equal to the root means no slash part: 15 over 15 gives "B@m7", while bass 5 adds
// "/E@". In this spelling @ is a flat, and parentheses carry a backslash.
const NameCase kNameCases[] = {
    {"B flat minor seventh",            15, 18, 15, L"B@m7"         },
    {"the same over E flat",            15, 18, 5,  L"B@m7/E@"      },
    {"C major, no suffix",              0,  0,  0,  L"C"            },
    {"escaped parentheses",             3,  28, 3,  L"Dm9\\(maj7\\)"},
    {"sharp root, flat ninth",          11, 49, 11, L"G#13@9"       },
    {"suffix split over both bytes",    13, 47, 16, L"Adim/B"       },
    {"F sharp minor seventh flat five", 8,  19, 8,  L"F#m7@5"       },
};

TEST(ChordSymbolNames, RootSuffixAndBassInTheFontSpelling) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.name);
        for (int version : {5, 2}) {
            SCOPED_TRACE(version);
            VersionGuard v(version);
            Bytes t = ChordSymbolToken(version, c.root, c.suffix, c.bass);
            EXPECT_EQ(std::wstring(c.text), ChordSymbolName(t.data()));
        }
    }
}

TEST(ChordSymbolNames, RejectUndefinedIndexesAndShortTokens) {
    VersionGuard v(5);
    // The bit fields can hold indexes beyond the name tables. Suffix 49 still has a name in the
    // cases above, while 50 must throw.
    const struct {
        const char* name;
        int root, suffix, bass;
    } cases[] = {
        {"suffix 50", 0,  50, 0 },
        {"suffix 63", 0,  63, 0 },
        {"root 17",   17, 0,  0 },
        {"bass 31",   0,  0,  31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes t = ChordSymbolToken(5, c.root, c.suffix, c.bass);
        EXPECT_THROW(ChordSymbolName(t.data()), CNiffWriterError);
    }
    Bytes shortToken = ChordSymbolToken(5, 0, 0, 0);
    // The bytes are all still there and just the stored length shrinks, so the rejection has to
    // come from that length.
    SetTextPayloadLength(shortToken.data(), 5, 6);
    EXPECT_THROW(ChordSymbolName(shortToken.data()), CNiffWriterError);
}

TEST(EndingNumbers, LastDigitOfTheLabel) {
    // The last digit other than 0 wins, so "20" gives 2. A label without such a digit gives 1,
    // although the stored number is 2: the stored value is handed back separately and is no
    // fallback.
    const struct {
        const char* name;
        std::vector<int> label;
        int number;
    } cases[] = {
        {"1 then 3",          {'1', ',', ' ', '3', '.'}, 3},
        {"no digits",         {'F', 'i', 'n', 'e'},      1},
        {"0 is not a number", {'2', '0'},                2},
        {"empty",             {},                        1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int version : {5, 2}) {
            SCOPED_TRACE(version);
            VersionGuard v(version);
            Bytes t(TextHeaderBytes(version), 0);
            t[0] = kTextToken;
            TextToken::SubCode::Set(t.data(), kTextRepeatEnding);
            t.insert(t.end(), {0x00, 0x00, 0x02});  // x, y offsets, the stored number
            Bytes chars = Characters(c.label, version);
            t.insert(t.end(), chars.begin(), chars.end());
            // The length is set last, once the offsets, the stored number and the label have been
            // appended.
            SetTextPayloadLength(t.data(), version, int(t.size()) - TextHeaderBytes(version));
            int stored = -1;
            EXPECT_EQ(c.number, EndingNumberFromText(t.data(), &stored));
            EXPECT_EQ(2, stored);
        }
    }
}

}  // namespace
