// Tests of the MIDI writer's small utilities.
#include <gtest/gtest.h>

#include <vector>

#include "midi/midiutils.h"
#include "midi/playbackstate.h"
#include "score/score.h"
#include "score/streams.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

// One row of the metronome table. The text is a std::wstring because a row may begin with a note
// glyph given as a control code, and value is compared when ok is true, so the zeros of the
// failing rows stand for no result.
struct MetronomeCase {
    const char* name;
    std::wstring text;
    bool ok;
    int value;
};

// Without a third argument the number is converted to quarters a minute. A dotted quarter at 60
// gives 60 x 3/2 = 90, a half at 60 gives 120, and glyph code 3, an eighth, at 144 gives 72. With
// both a half and an eighth in the text the eighth decides, so 100 becomes 50.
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
        // ASSERT_EQ leaves the whole test at the first wrong result, so later rows do not run
        // after it. The trace above names the row that stopped it.
        ASSERT_EQ(c.ok, ParseMetronomeMark(c.text.c_str(), &value));
        if (c.ok) {
            EXPECT_EQ(c.value, value);
        }
    }
}

// Passing a pointer for the note code changes what value means: it receives the number as written,
// so the dotted quarter at 60 gives 60 here and not the 90 of the test above.
TEST(MetronomeMark, GivesRawNumberAndNoteCode) {
    int value = 0, code = -1;
    ASSERT_TRUE(ParseMetronomeMark(L"<Quarter><Dotted> = 60", &value, &code));
    EXPECT_EQ(60, value);
    EXPECT_EQ(9, code);
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // is valid throughout the call. The text also shows that no space is needed around the equals
    // sign.
    ASSERT_TRUE(ParseMetronomeMark((std::wstring(1, wchar_t(1)) + L"=200").c_str(), &value, &code));
    EXPECT_EQ(5, code);  // 32nd
    ASSERT_TRUE(ParseMetronomeMark(L"<Whole> = 40", &value, &code));
    EXPECT_EQ(0, code);
}

// Positions count from 1 and are stored at index position - 1. They climb by one letter name each,
// so an altered letter returns every 7 positions: in treble clef F is at 6, 13, 20 and 27. The
// return value is the alteration itself, 1 for sharps and -1 for flats.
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
    // Seven flats alter all seven letters, so the clef makes no difference here and no position
    // may stay natural.
    for (int i = 0; i < kKeyPositions; i++) EXPECT_EQ(-1, alterations[i]) << "position " << i + 1;

    // One flat (B) in bass clef: the middle line (position 16) is D, B lies a third below.
    FillKeySignatureAlterations(alterations, false, 1, kBassType);
    EXPECT_EQ(-1, alterations[14 - 1]);
    // The array still held -1 everywhere from the seven-flat call, so a 0 here also proves that a
    // new call clears what the earlier key left behind.
    EXPECT_EQ(0, alterations[16 - 1]);
}

// A text token of the current encoding: sub-code, payload fields, characters.
std::vector<uint8_t> WideTextToken(int subCode, int fieldBytes, const std::wstring& text) {
    // The low three bits hold the token type and the sub-code sits above them. The two zero bytes
    // reserve room for the payload length, which can be filled in once the characters have been
    // added.
    std::vector<uint8_t> token = {uint8_t(kTextToken | subCode << 3), 0, 0};
    // The field bytes are 1, 2, 3 and so on, never zero in these tests. A reader that skipped too
    // few of them would return them as characters, and the string comparison would fail.
    for (int i = 0; i < fieldBytes; i++) token.push_back(uint8_t(i + 1));
    for (wchar_t ch : text) {
        // Characters are stored low byte first and without a terminator, so the reader finds the
        // end of the text from the payload length alone.
        token.push_back(uint8_t(ch));
        token.push_back(uint8_t(ch >> 8));
    }
    // The length leaves out the three head bytes. For the ending "1." with 3 field bytes the token
    // has 3 + 3 + 4 = 10 bytes and the length is 7.
    SetTextPayloadLength(token.data(), kCurrentScoreFormatVersion, int(token.size()) - 3);
    return token;
}

TEST(TextTokens, ReadTheirCharacters) {
    // The readers take no version argument and decode by this global, so it must be set before a
    // token is read.
    ScoreFormatVersion = kCurrentScoreFormatVersion;
    wchar_t text[kMaxTokenTextChars + 1];
    std::vector<uint8_t> title = WideTextToken(kTextTitle, 4, L"Sonata \u00e0 trois");
    ReadTextTokenString(title.data(), text);
    EXPECT_STREQ(L"Sonata \u00e0 trois", text);

    std::vector<uint8_t> tempo = WideTextToken(kTextTempo, 2, std::wstring(1, wchar_t(4)) + L"= 96");
    // The expanding reader turns glyph codes into their names, here code 4 into <Quarter>. Its
    // last argument is the size of the buffer in characters, terminator included.
    ReadTextTokenStringExpanded(tempo.data(), text, kMaxTokenTextChars + 1);
    EXPECT_STREQ(L"<Quarter>= 96", text);

    std::vector<uint8_t> ending = WideTextToken(kTextRepeatEnding, 3, L"1.");
    ReadTextTokenStringExpanded(ending.data(), text, kMaxTokenTextChars + 1);
    EXPECT_STREQ(L"1.", text);

    // Expansion never overruns the caller's buffer.
    wchar_t small[6];
    // Six characters of room hold five of the text and the terminator, so the name is cut in the
    // middle.
    ReadTextTokenStringExpanded(tempo.data(), small, 6);
    EXPECT_STREQ(L"<Quar", small);
}

TEST(TextTokens, ReadNarrowCharactersOfOldScores) {
    // Under this version the token has a single length byte and one byte per character, where the
    // current layout has two of each.
    ScoreFormatVersion = 2;
    // Sub-code 23, byte 1 counts the bytes after it: 2 offsets and 4 characters.
    const uint8_t tempo[] = {uint8_t(kTextToken | kTextTempo << 3), 6, 0, 0, 4, '=', '6', '0'};
    wchar_t text[kMaxTokenTextChars + 1];
    ReadTextTokenStringExpanded(tempo, text, kMaxTokenTextChars + 1);
    EXPECT_STREQ(L"<Quarter>=60", text);
    // The version is shared by the whole test program. The check above is an EXPECT, so this line
    // is reached and the version put back even when the comparison fails.
    ScoreFormatVersion = kCurrentScoreFormatVersion;
}

// The program depends on both the tablature flag and the number of lines: four lines give 33, six
// give 26, and stave 3, which has five lines and no flag, gets 1. An index below zero or just past
// the last slot also gets 1, so callers may pass a stave that does not exist.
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

// A quarter is 256 ticks, so the result is ticks / 256 x 60 / tempo: 256 ticks at 120 give 0.5 s,
// and 1024 ticks at 60 give 4 s.
TEST(TicksToSeconds, CountsQuartersAtTheTempo) {
    EXPECT_DOUBLE_EQ(0.5, TicksToSeconds(256, 120));
    EXPECT_DOUBLE_EQ(4.0, TicksToSeconds(4 * 256, 60));
}

}  // namespace

namespace {

// Streams of rests (2 bytes each) and control bytes for the system search.
class SystemStreams {
public:
    // The table holds bare pointers into bytes_, so the bytes are stored first and the pointer is
    // taken from the stored vector. The pointers last as long as this object, and a second Set for
    // the same stave replaces them.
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
const uint8_t kBreak = kSystemEndByte;

// The second argument of the search is one past the last stave, so 4 means staves 1 to 3. The
// system is found by counting the breaks before the position in the stave asked about, and the
// same count then leads to the offset in another stave.
TEST(SameSystem, FindsTheStaveWithContentInThatSystem) {
    SystemStreams streams;
    // System 0 everywhere; in system 1 only stave 3 has bars; a page starts before system 2.
    streams.Set(1, {kRest, 0, kBreak, kBreak, kPageStartByte, kRest, 0, kBreak});
    streams.Set(2, {kRest, 0, kBreak, kBreak, kPageStartByte, kRest, 0, kBreak});
    streams.Set(3, {kRest, 0, kBreak, kRest, 0, kBreak, kPageStartByte, kRest, 0, kBreak});
    int stave = -1;
    int32_t position = -1;

    // One break, at offset 2, lies before offset 3 of stave 1, so this is system 1. Stave 2 has
    // nothing between its first two breaks and is passed over; in stave 3 the system begins at
    // offset 3.
    ASSERT_TRUE(FindSameSystemInOtherStave(streams.table(), 4, 1, 3, &stave, &position));
    EXPECT_EQ(3, stave);
    EXPECT_EQ(3, position);

    // The first system: the beginning of stave 2.
    ASSERT_TRUE(FindSameSystemInOtherStave(streams.table(), 4, 1, 0, &stave, &position));
    // Stave 1 has content here too, but it is the stave asked about, so the first other stave is
    // the answer.
    EXPECT_EQ(2, stave);
    EXPECT_EQ(0, position);

    // After a break followed by a page start, the position is after the page start.
    ASSERT_TRUE(FindSameSystemInOtherStave(streams.table(), 4, 3, 6, &stave, &position));
    // Breaks at offsets 2 and 5 lie before offset 6 of stave 3, which makes this system 2. In
    // stave 1 that system follows the break at offset 3, and the page start at 4 is stepped over.
    EXPECT_EQ(1, stave);
    EXPECT_EQ(5, position);

    // Raised to the stave's start offset.
    int32_t starts[kScoreSlotCount] = {0, 0, 7, 0};
    // The system begins at offset 0 in stave 2, but the entry for that stave is 7, and the larger
    // of the two is returned.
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
    // The position lies far beyond the six bytes of stave 1. That is answered with false, like a
    // system without content.
    EXPECT_FALSE(FindSameSystemInOtherStave(streams.table(), 3, 1, 100, &stave, &position));
    // A failed search leaves the outputs as they were, so a caller must look at the return value
    // before using them.
    EXPECT_EQ(-1, stave);
    // Stave 70 is beyond the limit of 3, and the search reports failure for it as well.
    EXPECT_FALSE(FindSameSystemInOtherStave(streams.table(), 3, 70, 0, &stave, &position));
}

// Bar lines and the open time signature (0x03 0x80, hidden, of no beats) that
// follows each of them in the written streams: neither is a system break,
// though the signature holds an 0x80 byte.
const uint8_t kBarLine = kStyleNormalByte;
const uint8_t kOpenSignature[] = {0x03, 0x80};

// The streams must be walked token by token. A search for raw 0x80 bytes would also count the one
// at offset 4, inside the time signature, and would take offset 9 for system 2 instead of system
// 1.
TEST(SameSystem, CountsOnlyTheSystemBreaks) {
    SystemStreams streams;
    // Stave 1: one system of two bars, then an empty one. Stave 2: one bar,
    // then the second system. The break of stave 1 is at offset 8.
    streams.Set(
        1, {kRest, 0, kBarLine, kOpenSignature[0], kOpenSignature[1], kRest, 0, kBarLine, kBreak, kBreak});
    streams.Set(2, {kRest, 0, kBreak, kRest, 0, kBreak});
    int stave = -1;
    int32_t position = -1;
    ASSERT_TRUE(FindSameSystemInOtherStave(streams.table(), 3, 1, 9, &stave, &position));
    EXPECT_EQ(2, stave);
    EXPECT_EQ(3, position);
    // A break at the position itself is not counted, so offset 8 still belongs to the first
    // system.
    ASSERT_TRUE(FindSameSystemInOtherStave(streams.table(), 3, 1, 8, &stave, &position));
    EXPECT_EQ(0, position);
}

// The numerator stands above the three type bits, and the low bits of the second byte hold the
// note value of a beat: 5 is a quarter of 256 ticks, 4 an eighth of 128. The flags 0x08 for hold
// and 0x80 for hidden share that second byte.
const uint8_t kFourFour[] = {4 << 3 | kTimeToken, 5};            // 1024 ticks a bar
const uint8_t kThreeFour[] = {3 << 3 | kTimeToken, 5};           // 768
const uint8_t kTwoFourHeld[] = {2 << 3 | kTimeToken, 5 | 0x08};  // 512, hold flag
// A bar of 6/8 is 6 x 128 = 768 ticks, the same as 3/4. The length alone can't show whether this
// signature was passed over; the numerator and note code that come back can.
const uint8_t kHiddenSixEight[] = {6 << 3 | kTimeToken, 4 | 0x80};

// One row of the system length table. Stave 1 has no content in its second system, so the length
// must come from the bars that stave 2 has there.
struct SystemLengthCase {
    const char* name;
    std::vector<uint8_t> other;  // stave 2; stave 1 is {rest, 0x80, 0x80, end}
    int32_t position;            // in stave 1
    // When true, a break standing at the position is counted too, which moves the search on by one
    // system. From offset 3 of stave 1 that is system 2 instead of system 1.
    bool includePosition;
    // The system counts from the last page start and the bar from the start of its system. Bars
    // before the start bar are left out when the system is the start system: of three 3/4 bars
    // with a start at bar 2, one remains, 768 ticks.
    int startSystem, startBar;  // the playback start
    int32_t ticks;
    int numerator, denominatorCode;  // 3/4 in, so unchanged means no signature met
    bool hold;
};

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> bytes;
    for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// The length is the sum of the bars, each in the metre in force when it is played. A 4/4 bar
// followed by a change to 3/4 gives 1024 + 768 = 1792. A shown signature also replaces the
// caller's metre, while a hidden one leaves both the sum and the metre alone.
TEST(SystemLength, AddsTheBarsOfTheStaveWithContent) {
    const std::vector<uint8_t> firstSystem = {kRest, 0, kBreak};
    // The signature after the bar line has no beats and must not disturb the metre, so rows made
    // of plain bars get their 3/4 back.
    const std::vector<uint8_t> bar = {kRest, 0, kBarLine, kOpenSignature[0], kOpenSignature[1]};
    const std::vector<uint8_t> four(std::begin(kFourFour), std::end(kFourFour));
    const std::vector<uint8_t> three(std::begin(kThreeFour), std::end(kThreeFour));
    const std::vector<uint8_t> held(std::begin(kTwoFourHeld), std::end(kTwoFourHeld));
    const std::vector<uint8_t> hidden(std::begin(kHiddenSixEight), std::end(kHiddenSixEight));
    const std::vector<uint8_t> close = {kBreak, kEndOfStreamByte};
    const SystemLengthCase kCases[] = {
        {"two bars in the metre brought in",              Join({firstSystem, bar, bar, close}),                           3, false, 0, 0, 1536, 3, 5,
         false                                                                                                                                             },
        {"a shown signature is followed and returned",    Join({firstSystem, four, bar, bar, close}),                     3, false,
         0,                                                                                                                            0, 2048, 4, 5, false},
        {"a change inside the system",                    Join({firstSystem, four, bar, three, bar, close}),              3, false, 0, 0,
         1792,                                                                                                                                  3, 5, false},
        {"the hold flag comes back",                      Join({firstSystem, held, bar, close}),                          3, false, 0, 0, 512,  2, 5, true },
        {"a hidden signature is passed over",             Join({firstSystem, hidden, bar, close}),                        3, false, 0, 0, 768,  3,
         5,                                                                                                                                           false},
        {"a last bar without a bar line counts",          Join({firstSystem, bar, {kRest, 0}, close}),                    3, false, 0, 0,
         1536,                                                                                                                                  3, 5, false},
        {"a coda gap does not end the bar",               Join({firstSystem, {kRest, 0, kStyleCodaGapByte}, bar, close}), 3,
         false,                                                                                                                     0, 0, 768,  3, 5, false},
        {"a start repeat opening a bar does not end one",
         Join({firstSystem, {kStyleStartRepeatByte}, bar, close}),                                                        3, false, 0, 0, 768,  3, 5, false},
        {"the walk stops at a page start",                Join({firstSystem, bar, {kPageStartByte}, bar, close}),         3, false,
         0,                                                                                                                            0, 768,  3, 5, false},
        {"the position's own break with the flag",        Join({firstSystem, bar, {kBreak}, four, bar, bar, close}),
         3,                                                                                                                  true,  0, 0, 2048, 4, 5, false},
        {"bars before the start bar of the start system", Join({firstSystem, bar, bar, bar, close}),                      3, false,
         1,                                                                                                                            2, 768,  3, 5, false},
        {"a system after the start system counts whole",  Join({firstSystem, bar, bar, bar, close}),                      3, false,
         0,                                                                                                                            2, 2304, 3, 5, false},
        {"systems count from the page start",             Join({firstSystem, {kPageStartByte}, bar, bar, close}),         3,
         false,                                                                                                                     0, 1, 768,  3, 5, false},
        {"no other stave has content there",              Join({firstSystem, {kBreak}, bar, close}),                      3, false, 0, 0, 0,    3,
         5,                                                                                                                                           false},
    };
    for (const SystemLengthCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SystemStreams streams;
        streams.Set(1, {kRest, 0, kBreak, kBreak, kEndOfStreamByte});
        streams.Set(2, c.other);
        // The start of playback is not an argument: BarsOfSystemLength reads it from this global,
        // so it is set for each row before the call.
        PlaybackState.startSystemOffset = c.startSystem;
        PlaybackState.startBarOffset = c.startBar;
        // The metre is both input and output. Fresh variables for each row keep a signature found
        // in one row from becoming the starting metre of the next.
        int numerator = 3, denominatorCode = 5;
        bool hold = false;
        EXPECT_EQ(c.ticks, BarsOfSystemLength(streams.table(), 3, 1, c.position, c.includePosition,
                                              &numerator, &denominatorCode, &hold));
        EXPECT_EQ(c.numerator, numerator);
        EXPECT_EQ(c.denominatorCode, denominatorCode);
        EXPECT_EQ(c.hold, hold);
    }
    // The playback state is shared with other tests, so it goes back to its defaults.
    PlaybackState = {};
}

// Unlike BarsOfSystemLength, this routine pays no heed to where playback starts. Two 3/4 bars
// count in full as 1536 ticks although the start is set to system 5, bar 3.
TEST(SystemLength, TimeSignatureFromOtherStavesCountsEveryBar) {
    const std::vector<uint8_t> firstSystem = {kRest, 0, kBreak};
    const std::vector<uint8_t> bar = {kRest, 0, kBarLine, kOpenSignature[0], kOpenSignature[1]};
    std::vector<uint8_t> common(std::begin(kFourFour), std::end(kFourFour));
    // The flag leaves the note value in the low bits alone, so two such bars still last 2 x 1024 =
    // 2048 ticks, and the symbol is reported through a separate output.
    common[1] |= 0x20;  // drawn as the common-time symbol
    struct Case {
        const char* name;
        std::vector<uint8_t> other;
        int32_t position;
        // With true the system closed by the break at the position is measured, with false the one
        // that follows that break.
        bool before;
        int32_t ticks;
        int numerator;
        bool common;
    } cases[] = {
        {"the system before the position's break",   Join({firstSystem, bar, {kBreak, kEndOfStreamByte}}), 2,
         true,                                                                                                       768,  3, false},
        {"the break at the position counts",
         Join({firstSystem, common, bar, bar, {kBreak, kEndOfStreamByte}}),                                2, false, 2048, 4, true },
        {"bars before the playback start count too",
         Join({firstSystem, bar, bar, {kBreak, kEndOfStreamByte}}),                                        2, false, 1536, 3, false},
        {"no stave has content: nothing changes",    Join({firstSystem, {kBreak, kEndOfStreamByte}}),      3, false,
         0,                                                                                                                3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemStreams streams;
        streams.Set(1, {kRest, 0, kBreak, kBreak, kEndOfStreamByte});
        streams.Set(2, c.other);
        PlaybackState.startSystemOffset = 5;
        PlaybackState.startBarOffset = 3;
        int numerator = 3, denominatorCode = 5;
        bool isCommon = false;
        EXPECT_EQ(c.ticks, TimeSignatureFromOtherStaves(streams.table(), 3, 1, c.position, c.before,
                                                        &numerator, &denominatorCode, &isCommon));
        EXPECT_EQ(c.numerator, numerator);
        EXPECT_EQ(c.common, isCommon);
    }
    PlaybackState = {};
}

// The state at a position is the result of the tokens before it, and a token standing at the
// position does not count yet. In this stream the bass clef is at offset 0, the key at 2, the rest
// at 3, the treble clef at 5 and the end at 7.
TEST(ScoreStateAt, KeyClefAndOctaveLineInForceAtEachPosition) {
    // A bass clef sounding an octave lower, three sharps, a rest, then a treble clef.
    const std::vector<uint8_t> stream = {0x01 | 7 << 3, 0x01, 0x02 | 1 << 3 | 3 << 4, kRest, 0,
                                         0x01 | 1 << 3, 0x00, kEndOfStreamByte};
    SystemStreams streams;
    for (int s = 1; s <= 3; s++) streams.Set(s, stream);
    // The index is the stave and slot 0 is unused. Stave 1 has position 0, stave 2 stops just
    // before the second clef, and stave 3 stops after it.
    const int32_t positions[4] = {0, 0, 5, 7};
    StaffStateAt states[4];
    // A wrong value is planted beforehand, so the check for 0 below shows that the routine resets
    // a state even when it has nothing to read for that stave.
    states[1].keyCount = 99;
    ComputeScoreStateAt(streams.table(), 4, positions, states);
    EXPECT_EQ(0, states[1].keyCount) << "a stave not asked starts afresh";
    // With no token read, the clef defaults to type 1, treble.
    EXPECT_EQ(1, states[1].clefType);
    EXPECT_EQ(3, states[2].keyCount);
    EXPECT_TRUE(states[2].sharps);
    EXPECT_EQ(7, states[2].clefType);
    EXPECT_EQ(1, states[2].octaveLine);
    EXPECT_EQ(1, states[3].clefType) << "the later clef";
    // The second clef carries its own octave byte of 0, which ends the octave shift of the first
    // clef.
    EXPECT_EQ(0, states[3].octaveLine);
    // A change of clef leaves the key signature in force, so the three sharps remain.
    EXPECT_EQ(3, states[3].keyCount);
}

}  // namespace
