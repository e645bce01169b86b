// Tests of the MIDI writer's small utilities.
#include <gtest/gtest.h>

#include <vector>

#include "midi/midiutils.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokens.h"

namespace {

struct MetronomeCase {
    const char* name;
    std::wstring text;
    bool ok;
    int value;
};

TEST(MetronomeMark, GivesQuarterNotesPerMinute) {
    const MetronomeCase kCases[] = {
        {"quarter by name",   L"<Quarter> = 120",        true,                    120                        },
        {"dotted quarter",    L"<Quarter><Dotted> = 60", true,                    90                         },
        {"half",              L"<Half> = 60",            true,                    120                        },
        {"eighth glyph code", std::wstring(1,            wchar_t(3)) + L" = 144", true,                        72},
        {"no note value means a quarter",                   L"= 96",              true,            96                     },
        {"smaller value wins",                   L"<Half> <Eighth> = 100",                         true,      50},
        {"names ignore case",                   L"<quarter> = 88",                          true,              88                            },
        {"last number counts",                   L"Allegro 2 <Quarter> = 132",                         true,  132},
        {"one digit",                   L"= 9",                                  false,                                 0                                                 },
        {"four digits",                   L"<Eighth> = 1000",                                false,                   0},
        {"no number",                   L"<Quarter> =",                                  false,                         0                                                     },
    };
    for (const MetronomeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        int value = -1;
        ASSERT_EQ(c.ok, ParseMetronomeMark(c.text.c_str(), &value));
        if (c.ok) {
            EXPECT_EQ(c.value, value);
        }
    }
}

TEST(MetronomeMark, GivesRawNumberAndNoteCode) {
    int value = 0, code = -1;
    ASSERT_TRUE(ParseMetronomeMark(L"<Quarter><Dotted> = 60", &value, &code));
    EXPECT_EQ(60, value);
    EXPECT_EQ(9, code);
    ASSERT_TRUE(ParseMetronomeMark((std::wstring(1, wchar_t(1)) + L"=200").c_str(), &value, &code));
    EXPECT_EQ(5, code);  // 32nd
    ASSERT_TRUE(ParseMetronomeMark(L"<Whole> = 40", &value, &code));
    EXPECT_EQ(0, code);
}

TEST(KeyAlterations, MarkEveryPositionOfTheKeyLetters) {
    int8_t alterations[kKeyPositions];
    const int kTrebleType = 1, kBassType = 7;
    EXPECT_EQ(1, FillKeySignatureAlterations(alterations, true, 3, kTrebleType));
    std::vector<int> sharpened;
    for (int i = 1; i <= kKeyPositions; i++)
        if (alterations[i - 1] == 1) sharpened.push_back(i);
    // F, C and G positions in treble clef (position 12 is the bottom line, E).
    EXPECT_EQ((std::vector<int>{3, 6, 7, 10, 13, 14, 17, 20, 21, 24, 27, 28, 31}), sharpened);

    EXPECT_EQ(-1, FillKeySignatureAlterations(alterations, false, 7, kBassType));
    for (int i = 0; i < kKeyPositions; i++) EXPECT_EQ(-1, alterations[i]) << "position " << i + 1;

    // One flat (B) in bass clef: the middle line (position 16) is D, B lies a third below.
    FillKeySignatureAlterations(alterations, false, 1, kBassType);
    EXPECT_EQ(-1, alterations[14 - 1]);
    EXPECT_EQ(0, alterations[16 - 1]);
}

// A text token of the current encoding: sub-code, payload fields, characters.
std::vector<uint8_t> WideTextToken(int subCode, int fieldBytes, const std::wstring& text) {
    std::vector<uint8_t> token = {uint8_t(kTextToken | subCode << 3), 0, 0};
    for (int i = 0; i < fieldBytes; i++) token.push_back(uint8_t(i + 1));
    for (wchar_t ch : text) {
        token.push_back(uint8_t(ch));
        token.push_back(uint8_t(ch >> 8));
    }
    SetTextPayloadLength(token.data(), kCurrentScoreFormatVersion, int(token.size()) - 3);
    return token;
}

TEST(TextTokens, ReadTheirCharacters) {
    ScoreFormatVersion = kCurrentScoreFormatVersion;
    wchar_t text[kMaxTokenTextChars + 1];
    std::vector<uint8_t> title = WideTextToken(kTextTitle, 4, L"Sonata \u00e0 trois");
    ReadTextTokenString(title.data(), text);
    EXPECT_STREQ(L"Sonata \u00e0 trois", text);

    std::vector<uint8_t> tempo = WideTextToken(kTextTempo, 2, std::wstring(1, wchar_t(4)) + L"= 96");
    ReadTextTokenStringExpanded(tempo.data(), text, kMaxTokenTextChars + 1);
    EXPECT_STREQ(L"<Quarter>= 96", text);

    std::vector<uint8_t> ending = WideTextToken(kTextRepeatEnding, 3, L"1.");
    ReadTextTokenStringExpanded(ending.data(), text, kMaxTokenTextChars + 1);
    EXPECT_STREQ(L"1.", text);

    // Expansion never overruns the caller's buffer.
    wchar_t small[6];
    ReadTextTokenStringExpanded(tempo.data(), small, 6);
    EXPECT_STREQ(L"<Quar", small);
}

TEST(TextTokens, ReadNarrowCharactersOfOldScores) {
    ScoreFormatVersion = 2;
    // Sub-code 23, byte 1 counts the bytes after it: 2 offsets and 4 characters.
    const uint8_t tempo[] = {uint8_t(kTextToken | kTextTempo << 3), 6, 0, 0, 4, '=', '6', '0'};
    wchar_t text[kMaxTokenTextChars + 1];
    ReadTextTokenStringExpanded(tempo, text, kMaxTokenTextChars + 1);
    EXPECT_STREQ(L"<Quarter>=60", text);
    ScoreFormatVersion = kCurrentScoreFormatVersion;
}

TEST(TablatureProgram, DependsOnTheStave) {
    StaveAttributes = {};
    StaveAttributes.tablature[1] = 1;
    StaveAttributes.lineCount[1] = 4;
    StaveAttributes.tablature[2] = 1;
    StaveAttributes.lineCount[2] = 6;
    StaveAttributes.lineCount[3] = 5;
    EXPECT_EQ(33, TablatureProgram(1));
    EXPECT_EQ(26, TablatureProgram(2));
    EXPECT_EQ(1, TablatureProgram(3));
    EXPECT_EQ(1, TablatureProgram(-1));
    EXPECT_EQ(1, TablatureProgram(kScoreSlotCount));
    StaveAttributes = {};
}

TEST(TicksToSeconds, CountsQuartersAtTheTempo) {
    EXPECT_DOUBLE_EQ(0.5, TicksToSeconds(256, 120));
    EXPECT_DOUBLE_EQ(4.0, TicksToSeconds(4 * 256, 60));
}

}  // namespace

namespace {

// Streams of rests (2 bytes each) and control bytes for the system search.
class SystemStreams {
public:
    void Set(int stave, std::vector<uint8_t> bytes) {
        bytes_[stave] = std::move(bytes);
        table_.block[stave] = bytes_[stave].data();
        table_.used[stave] = int32_t(bytes_[stave].size());
    }
    const ScoreStreamTable& table() const { return table_; }

private:
    std::vector<uint8_t> bytes_[kScoreSlotCount];
    ScoreStreamTable table_;
};

const uint8_t kRest = kRestToken | 5 << 4;  // a quarter rest, second byte 0
const uint8_t kBreak = kBarLineByte;

TEST(SameSystem, FindsTheStaveWithContentInThatSystem) {
    SystemStreams streams;
    // System 0 everywhere; in system 1 only stave 3 has bars; a page starts before system 2.
    streams.Set(1, {kRest, 0, kBreak, kBreak, kPageStartByte, kRest, 0, kBreak});
    streams.Set(2, {kRest, 0, kBreak, kBreak, kPageStartByte, kRest, 0, kBreak});
    streams.Set(3, {kRest, 0, kBreak, kRest, 0, kBreak, kPageStartByte, kRest, 0, kBreak});
    int stave = -1;
    int32_t position = -1;

    ASSERT_TRUE(FindSameSystemInOtherStave(streams.table(), 4, 1, 3, &stave, &position));
    EXPECT_EQ(3, stave);
    EXPECT_EQ(3, position);

    // The first system: the beginning of stave 2.
    ASSERT_TRUE(FindSameSystemInOtherStave(streams.table(), 4, 1, 0, &stave, &position));
    EXPECT_EQ(2, stave);
    EXPECT_EQ(0, position);

    // After a break followed by a page start, the position is after the page start.
    ASSERT_TRUE(FindSameSystemInOtherStave(streams.table(), 4, 3, 6, &stave, &position));
    EXPECT_EQ(1, stave);
    EXPECT_EQ(5, position);

    // Raised to the stave's start offset.
    int32_t starts[kScoreSlotCount] = {0, 0, 7, 0};
    ASSERT_TRUE(FindSameSystemInOtherStave(streams.table(), 4, 1, 0, &stave, &position, starts));
    EXPECT_EQ(2, stave);
    EXPECT_EQ(7, position);
}

TEST(SameSystem, FalseWhenNoOtherStaveHasContent) {
    SystemStreams streams;
    streams.Set(1, {kRest, 0, kBreak, kRest, 0, kBreak});
    streams.Set(2, {kRest, 0, kBreak, kBreak, kEndOfStreamByte});
    int stave = -1;
    int32_t position = -1;
    EXPECT_FALSE(FindSameSystemInOtherStave(streams.table(), 3, 1, 4, &stave, &position));
    EXPECT_FALSE(FindSameSystemInOtherStave(streams.table(), 3, 1, 100, &stave, &position));
    EXPECT_EQ(-1, stave);
    EXPECT_FALSE(FindSameSystemInOtherStave(streams.table(), 3, 70, 0, &stave, &position));
}

}  // namespace
