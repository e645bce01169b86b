/*
 * Runs the text conversions, formatter, searches and character tests on fixed inputs and compares
 * them with literal results. The conversion tests keep returned pointers across later calls, so
 * they pin how long a result lives, and they compare ThreadTextBufferCount with a value read at
 * the start, because buffers made by earlier tests may still exist. The other tests are largely
 * tables whose rows run under SCOPED_TRACE, so that a failure names its row. Where a function
 * writes into a caller's array, the array is filled with a marker first and the marker is checked
 * past the permitted end.
 */
#include "foundation/textconv.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "foundation/letterdigits.h"

namespace {

// ---- Temporary conversions ----

TEST(TempConversions, NullTextsGiveEmptyStringsInTheThreadBuffers) {
    // EXPECT_STREQ tells an empty string from a null pointer, so these lines demand a real,
    // readable empty text for a null argument, in both wide slots. ToAnsiTemp and ToWideTemp
    // differ: they hand null back.
    EXPECT_STREQ("", WideToAnsiTemp(nullptr));
    EXPECT_STREQ(L"", AnsiToWideTemp(nullptr, 0));
    EXPECT_STREQ(L"", AnsiToWideTemp(nullptr, 1));
    EXPECT_STREQ("Fugue in G", WideToAnsiTemp(L"Fugue in G"));
    EXPECT_STREQ(L"Fugue in G", AnsiToWideTemp("Fugue in G", 0));
}

TEST(TempConversions, WesternTextsSurviveTheRoundTrip) {
    // The narrow literals below are bytes of code page 1252, where 0xE9 is the accented e and 0x80
    // the euro sign. Under another ANSI code page the same characters have other bytes or none, so
    // the comparison would fail without any error in the conversion.
    if (GetACP() != 1252) GTEST_SKIP() << "the system ANSI code page is not Western";
    // The euro sign shows that the code page is really consulted: cutting U+20AC to its low byte
    // would give 0xAC, while the table gives 0x80.
    EXPECT_STREQ("Caf\xE9 \x80", WideToAnsiTemp(L"Caf\u00E9 \u20AC"));
    EXPECT_STREQ(L"Caf\u00E9 \u20AC", AnsiToWideTemp("Caf\xE9 \x80", 1));
}

TEST(TempConversions, TwoWideSlotsHoldTwoResults) {
    // The tests keep the bare pointers and make no copies, so a later conversion that reused the
    // wrong buffer would show up as changed text.
    const wchar_t* first = AnsiToWideTemp("first", 0);
    const wchar_t* second = AnsiToWideTemp("second", 1);
    // The narrow result has storage apart from both wide slots, so this call must leave first and
    // second as they are.
    const char* ansi = WideToAnsiTemp(L"ansi");
    EXPECT_STREQ(L"first", first);
    EXPECT_STREQ(L"second", second);
    // A new slot 0 result replaces only slot 0; the other results stay.
    const wchar_t* third = AnsiToWideTemp("third", 0);
    // The pointer in first is not read again from here on, since the new slot 0 result has taken
    // its place.
    EXPECT_STREQ(L"third", third);
    EXPECT_STREQ(L"second", second);
    EXPECT_STREQ("ansi", ansi);
}

TEST(TempConversions, ThreadsNeverTouchEachOthersResults) {
    // Every thread keeps its own copy of what it last converted next to the pointer it got back.
    // Comparing the two a round later reveals a write by another thread in between.
    const int kThreads = 24;  // more than the 16 entries a shared table would give out
    const int kRounds = 300;
    // The main thread may already hold buffers from an earlier test, so the final count is
    // compared with this value and not with zero.
    int before = ThreadTextBufferCount();
    std::atomic<int> failures{0};
    // Counts the threads that have made their first results. Each thread waits at its end until
    // this reaches kThreads, which forces all of them to own buffers at the same moment.
    std::atomic<int> holding{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // The thread number is captured by value because the loop goes on changing t. The two
        // counters are captured by reference, which holds because the threads are joined before
        // the counters go out of scope.
        threads.emplace_back([t, &failures, &holding] {
            std::string lastAnsi;
            std::wstring lastWide[2];
            const char* ansi = nullptr;
            const wchar_t* wide[2] = {};
            for (int round = 0; round < kRounds; round++) {
                // Each previous result must still read as this thread left it.
                if (ansi && lastAnsi != ansi) failures++;
                // Both slots are checked although a round fills only one. At the start of round 3,
                // slot 0 holds the text of round 2 and slot 1 that of round 1, so a result must
                // also outlast a conversion into the other slot.
                for (int slot = 0; slot < 2; slot++)
                    if (wide[slot] && lastWide[slot] != wide[slot]) failures++;
                // The thread and round numbers make every text unique, so a result from another
                // thread or an older round cannot pass by chance. Thread 3 in round 7 stores
                // "thread 3 round 7 slot 1" in its wide slot 1.
                std::wstring text = L"thread " + std::to_wstring(t) + L" round " + std::to_wstring(round);
                // Copying the characters one by one is a correct narrowing here because the text
                // is pure ASCII. It gives an expected value that does not depend on the code under
                // test.
                lastAnsi = std::string(text.begin(), text.end());
                ansi = WideToAnsiTemp(text.c_str());
                int slot = round % 2;
                lastWide[slot] = text + L" slot " + std::to_wstring(slot);
                std::string narrow(lastWide[slot].begin(), lastWide[slot].end());
                wide[slot] = AnsiToWideTemp(narrow.c_str(), slot);
                // Counted once per thread, after a narrow and a wide result exist, so the wait at
                // the end really is for threads that hold buffers.
                if (round == 0) holding++;
                // Gives up the rest of the time slice in rounds 0, 50, 100 and so on, so that the
                // threads interleave instead of running through one after another.
                if (round % 50 == 0) Sleep(0);
            }
            // The loop checks results at the start of the following round, so the narrow result of
            // the last round needs this check of its own.
            if (lastAnsi != ansi) failures++;
            while (holding.load() < kThreads) Sleep(1);  // all threads hold buffers at once here
        });
    }
    // The count may be read only after the joins, because a thread that is still running still
    // owns its buffers.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, failures.load());
    // Every ended thread's buffers are gone.
    EXPECT_EQ(before, ThreadTextBufferCount());
}

TEST(TempConversions, ThreadsMadeByCreateThreadFreeTheirBuffersToo) {
    int before = ThreadTextBufferCount();
    // A thread started directly through the Windows call does not pass through std::thread or the
    // C runtime's thread start, so buffer cleanup that hung on either of those would be missed
    // here.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            WideToAnsiTemp(L"from a Win32 thread");
            AnsiToWideTemp("and back", 1);
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // The handle is signalled once the thread has ended, and thread-exit notifications have run by
    // then, so the count below sees the state after cleanup.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(before, ThreadTextBufferCount());
}

TEST(TempConversions, ReleasingTheThreadBuffersIsIdempotent) {
    // Makes sure that this thread owns a buffer, so that the count includes it and the release has
    // something to give back.
    WideToAnsiTemp(L"x");
    int holding = ThreadTextBufferCount();
    ReleaseThreadTextBuffers();
    EXPECT_EQ(holding - 1, ThreadTextBufferCount());
    // The second release finds nothing for this thread. If the count fell again, to holding - 2,
    // it would no longer match the threads that really hold buffers.
    ReleaseThreadTextBuffers();
    EXPECT_EQ(holding - 1, ThreadTextBufferCount());
    EXPECT_STREQ("again", WideToAnsiTemp(L"again"));  // usable after a release
}

TEST(TempConversions, ProcessWideBuffersGiveNullForNull) {
    // Null is passed through as null, hence the pointer comparison. A caller can thus tell a
    // missing text from an empty one.
    EXPECT_EQ(nullptr, ToAnsiTemp(nullptr));
    EXPECT_EQ(nullptr, ToWideTemp(nullptr));
    EXPECT_STREQ("Score 1", ToAnsiTemp(L"Score 1"));
    EXPECT_STREQ(L"Score 2", ToWideTemp("Score 2"));
    ReleaseTempTextBuffers();
    // The first release has already freed the buffers made by the two conversions above, so this
    // one must cope with having none.
    ReleaseTempTextBuffers();
    // A conversion after the release has to set up its buffer again, and an empty text gives an
    // empty string, not null.
    EXPECT_STREQ("", ToAnsiTemp(L""));
}

// ---- FormatText ----

TEST(FormatText, FollowsTheWindowsRuntimeConventions) {
    // With mingw's C99 printf, %s in a wide format would take a narrow text;
    // the program relies on the Windows runtime's meaning.
    wchar_t buffer[128];
    // In a wide format %s and %c take wide arguments, %S and %C narrow ones. The rest covers
    // padding: 3.14159 with %5.2f becomes " 3.14", filled up to five characters, and 7 with %-3d
    // becomes "7" and two spaces. The %% uses up no argument.
    int n = FormatText(buffer, 128, L"%s|%S|%c|%C|%d|%u|%x|%5.2f|%g|%%|%-3d|", L"wide", "narrow", L'w', 'n',
                       -42, 42u, 255, 3.14159, 0.5, 7);
    EXPECT_STREQ(L"wide|narrow|w|n|-42|42|ff| 3.14|0.5|%|7  |", buffer);
    // The result counts characters without the terminator.
    EXPECT_EQ(int(wcslen(buffer)), n);
    // The h and l prefixes fix the width of the argument, so these two mean the same under either
    // printf convention.
    EXPECT_EQ(5, FormatText(buffer, 128, L"%hs|%ls", "ab", L"cd"));
    EXPECT_STREQ(L"ab|cd", buffer) << "explicit sizes";
}

struct FitCase {
    const char* name;
    // Counted in wchar_t with the terminator included, and at most 32, the size of the array in
    // the test.
    int capacity;
    const wchar_t* text;
    // The length without the terminator, or -1 when the text did not fit; the buffer must then
    // hold an empty string and no cut-off text.
    int result;
    const wchar_t* expected;
};
// The rows sit around the boundary: "12345" needs 6 elements. With 5 the characters fit but the
// terminator does not, the case in which an _snwprintf-like function can leave an unterminated
// buffer.
const FitCase kFitCases[] = {
    {"fits with room",       16, L"12345", 5,  L"12345"},
    {"exact fit",            6,  L"12345", 5,  L"12345"},
    {"one short",            5,  L"12345", -1, L""     },
    {"capacity 4",           4,  L"12345", -1, L""     },
    {"capacity 1, empty",    1,  L"",      0,  L""     },
    {"capacity 1, one char", 1,  L"1",     -1, L""     },
};

TEST(FormatText, TextThatDoesNotFitLeavesAnEmptyBufferAndNeverOverflows) {
    for (const FitCase& c : kFitCases) {
        SCOPED_TRACE(c.name);
        wchar_t buffer[32];
        // The marker does not occur in the texts of the table, so any element that changed was
        // written by the call.
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        EXPECT_EQ(c.result, FormatText(buffer, c.capacity, L"%s", c.text));
        EXPECT_STREQ(c.expected, buffer);
        // The first element the call may not touch is buffer[capacity]. In the row with capacity
        // 5, elements 5 to 31 must still hold the marker.
        for (int i = c.capacity; i < 32; i++)
            ASSERT_EQ(L'#', buffer[i]) << "written past the capacity at " << i;
    }
}

TEST(FormatText, RefusesBuffersWithoutRoom) {
    wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
    // With zero or negative capacity there is no room even for a terminator, so the buffer must
    // stay untouched. That is checked before the null format below, which does write to it.
    EXPECT_EQ(-1, FormatText(buffer, 0, L"x"));
    EXPECT_EQ(-1, FormatText(buffer, -3, L"x"));
    EXPECT_EQ(L'#', buffer[0]) << "nothing is written without capacity";
    EXPECT_EQ(-1, FormatText(nullptr, 16, L"x"));
    // A null format fails too, but here there is room, so the buffer is emptied. The array started
    // without a terminator, so the text comparison below depends on that write.
    EXPECT_EQ(-1, FormatText(buffer, 4, nullptr));
    EXPECT_STREQ(L"", buffer);
}

// ---- Searches ----

struct FindCase {
    const char* name;
    const wchar_t* text;
    const wchar_t* pattern;
    bool caseSensitive, wholeWord;
    // Given to the search through its position argument, which is also where the place of a match
    // comes back. After a miss the argument still holds this value.
    int start;
    bool found;
    int position;  // after the call
};
// For a whole word it is letters next to the match that count, so "2ab" matches at 1 and "cab"
// does not. A rejected place does not end the search: in "abc ab" the match at 0 is followed by c,
// and the one at 4 is reported.
const FindCase kFindCases[] = {
    {"whole word after a space",     L"b ab",     L"ab",      true,  true,  0, true,  2},
    {"whole word inside a word",     L"cab",      L"ab",      true,  true,  0, false, 0},
    {"digits are not letters",       L"2ab",      L"ab",      true,  true,  0, true,  1},
    {"letter after the match",       L"abc ab",   L"ab",      true,  true,  0, true,  4},
    {"accented letters are letters", L"\u00E9ab", L"ab",      true,  true,  0, false, 0},
    {"part of a word is enough",     L"cab",      L"ab",      true,  false, 0, true,  1},
    {"case-sensitive miss",          L"Allegro",  L"allegro", true,  false, 0, false, 0},
    {"case-insensitive hit",         L"Allegro",  L"ALLEGRO", false, false, 0, true,  0},
    {"starts at the given position", L"abab",     L"ab",      true,  false, 1, true,  2},
    {"start past the last match",    L"abab",     L"ab",      true,  false, 3, false, 3},
    {"pattern longer than the text", L"ab",       L"abc",     true,  false, 0, false, 0},
    {"match at the very end",        L"rit.",     L"t.",      true,  false, 0, true,  2},
};

TEST(FindText, FindsTheFirstMatchFromThePosition) {
    for (const FindCase& c : kFindCases) {
        SCOPED_TRACE(c.name);
        int position = c.start;
        EXPECT_EQ(c.found, FindText(c.text, c.pattern, c.caseSensitive, c.wholeWord, &position));
        EXPECT_EQ(c.position, position);
    }
}

TEST(FindText, WorksWithoutAPositionAndRefusesNullTexts) {
    // The position is optional. Without it the caller learns just whether the pattern occurs.
    EXPECT_TRUE(FindText(L"Andante", L"ante", true, false, nullptr));
    EXPECT_FALSE(FindText(nullptr, L"a", true, false, nullptr));
    EXPECT_FALSE(FindText(L"a", nullptr, true, false, nullptr));
}

struct NumbersCase {
    const char* name;
    const wchar_t* text;
    std::vector<int> numbers;
};
// Anything but an ASCII digit ends a run, the minus sign included, so "-5" reads as 5. A run too
// large for an int gives INT_MAX but is still used up as one number: the 19 digits are followed by
// 9, not by leftovers of the run.
const NumbersCase kNumbersCases[] = {
    {"time and tempo",            L"3/4 at 120",            {3, 4, 120}             },
    {"signs separate",            L"-5",                    {5}                     },
    {"at most eight",             L"1 2 3 4 5 6 7 8 9 10",  {1, 2, 3, 4, 5, 6, 7, 8}},
    {"none",                      L"Allegro",               {}                      },
    {"leading zeros",             L"007",                   {7}                     },
    {"15 digits, capped",         L"123456789012345",       {INT_MAX}               },
    {"long run is one number",    L"1234567890123456789 9", {INT_MAX, 9}            },
    {"largest int",               L"2147483647",            {INT_MAX}               },
    {"non-ASCII digits separate", L"1\u06623",              {1, 3}                  },
};

TEST(ParseNumbers, ReadsRunsOfDigits) {
    for (const NumbersCase& c : kNumbersCases) {
        SCOPED_TRACE(c.name);
        // One element more than the parser may fill. The last one is a guard, and the row with ten
        // numbers is the one that would overwrite it.
        int numbers[kMaxParsedNumbers + 1];
        // No parsed number can be -1, since signs are not read, so the marker cannot be mistaken
        // for a result.
        std::fill(std::begin(numbers), std::end(numbers), -1);
        int count = ParseNumbers(c.text, numbers);
        // Stops here when the count is wrong, because the loop below uses it as an index into the
        // expected numbers.
        ASSERT_EQ(int(c.numbers.size()), count);
        for (int i = 0; i < count; i++) EXPECT_EQ(c.numbers[size_t(i)], numbers[i]) << "number " << i;
        EXPECT_EQ(-1, numbers[kMaxParsedNumbers]) << "written past the eighth number";
    }
}

TEST(LettersToDigits, ReplacesLookAlikeLettersInPlace) {
    struct Case {
        const char* name;
        const wchar_t* text;
        const wchar_t* expected;
    };
    // Case matters for some letters: B becomes 8 and q becomes 9, while b and Q stay. O, S and Z
    // are replaced in both cases, so "BOoSsZzq" turns into 80055229, one digit for each letter.
    const Case cases[] = {
        {"tuplet-like",        L"Bo5",      L"805"     },
        {"lower-case b stays", L"b",        L"b"       },
        {"every letter",       L"BOoSsZzq", L"80055229"},
        {"capital Q stays",    L"Q3",       L"Q3"      },
        {"empty",              L"",         L""        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function writes into the text it is given, so it gets a modifiable copy and not the
        // literal.
        std::wstring text = c.text;
        LettersToDigits(text.data());
        EXPECT_EQ(std::wstring(c.expected), text);
    }
    // A null text has to be ignored; returning at all is the check.
    LettersToDigits(nullptr);
}

TEST(IsVowelLetter, AcceptsPlainAndAccentedVowelsOnly) {
    struct Case {
        const char* name;
        wchar_t ch;
        bool vowel;
    };
    // The rows probe the gaps between accented vowels: 0x00D7 and 0x00F7 are signs amid the
    // letters, y counts neither plain nor accented, and 0x0130 counts but 0x0131 does not. 0x01FF
    // is still accepted, 0x0200 is not.
    const Case cases[] = {
        {"A",              L'A',   true },
        {"u",              L'u',   true },
        {"B",              L'B',   false},
        {"y",              L'y',   false},
        {"A grave",        0x00C0, true },
        {"AE",             0x00C6, true },
        {"C cedilla",      0x00C7, false},
        {"E grave",        0x00C8, true },
        {"multiply",       0x00D7, false},
        {"O stroke",       0x00D8, true },
        {"Y acute",        0x00DD, false},
        {"divide",         0x00F7, false},
        {"u diaeresis",    0x00FC, true },
        {"y acute",        0x00FD, false},
        {"a ogonek",       0x0105, true },
        {"C acute",        0x0106, false},
        {"E macron",       0x0112, true },
        {"dotted I",       0x0130, true },
        {"dotless i",      0x0131, false},
        {"O macron",       0x014C, true },
        {"oe",             0x0153, true },
        {"u ogonek",       0x0173, true },
        {"W circumflex",   0x0174, false},
        {"O horn",         0x01A0, true },
        {"o stroke acute", 0x01FF, true },
        {"A double grave", 0x0200, false},
        {"digit",          L'0',   false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.vowel, IsVowelLetter(c.ch));
    }
}

TEST(ContainsEastAsianText, FindsCharactersOfTheEastAsianRanges) {
    struct Case {
        const char* name;
        const wchar_t* text;
        bool eastAsian;
    };
    // The rows come largely in pairs on either side of a range edge, such as U+10FF and U+1100, or
    // U+D7A3 and U+D7A4. U+3000 does not count, so an ideographic space alone is not East Asian
    // text. The hiragana row shows that the scan goes on past leading Latin letters.
    const Case cases[] = {
        {"empty",                L"",               false},
        {"Latin",                L"Allegro \u00E9", false},
        {"hiragana after Latin", L"ab\u3042",       true },
        {"Hangul jamo start",    L"\u1100",         true },
        {"before jamo",          L"\u10FF",         false},
        {"ideographic space",    L"\u3000",         false},
        {"Hangzhou numeral",     L"\u3021",         true },
        {"after numerals",       L"\u302A",         false},
        {"radicals end",         L"\u2FD5",         true },
        {"after radicals",       L"\u2FD6",         false},
        {"CJK ideograph",        L"\u4E2D",         true },
        {"last Hangul syllable", L"\uD7A3",         true },
        {"after Hangul",         L"\uD7A4",         false},
        {"full-width end",       L"\uFFEF",         true },
        {"specials",             L"\uFFF0",         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.eastAsian, ContainsEastAsianText(c.text));
    }
    EXPECT_FALSE(ContainsEastAsianText(nullptr));
}

TEST(PathTail, GivesThePartAfterTheLastSeparator) {
    struct Case {
        const char* name;
        const wchar_t* path;
        // Index of the expected tail within path. "C:\a\b.opt" has separators at 2 and 4, so the
        // tail starts at 5; a path that ends in a separator gives the index of its terminator, an
        // empty tail.
        int tailAt;
    };
    const Case cases[] = {
        {"full path",                              L"C:\\a\\b.opt",   5},
        {"bare name",                              L"b.opt",          0},
        {"ends in a separator",                    L"C:\\a\\",        5},
        {"empty",                                  L"",               0},
 // U+305C shares its low byte with the backslash; it is not a separator.
        {"CJK name with the backslash's low byte", L"C:\\\u305C.opt", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares addresses, not texts: the result must point into the caller's path and
        // therefore lives as long as that path does.
        EXPECT_EQ(c.path + c.tailAt, PathTail(c.path, L'\\'));
    }
    EXPECT_EQ(nullptr, PathTail(nullptr, L'\\'));
}

}  // namespace
