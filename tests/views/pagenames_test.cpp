// Natural order of names, the last number of a name, score titles cleaned
// from page names, and the blob trace table.
#include "views/pagenames.h"

#include <gtest/gtest.h>

#include <string>

#include "views/blobtrace.h"

namespace pagenames_test {

// Digit runs shorter than four are compared as if padded with zeros to four, which is why L"x999"
// counts as x0999 and sorts before L"x1000". Longer runs are compared digit by digit, so L"a12345"
// comes before L"a2000" although its number is larger.
TEST(CompareNatural, PadsShortDigitRunsAndIgnoresCase) {
    struct Case {
        const char* name;
        const wchar_t *a, *b;
        int sign;
    };
    const Case cases[] = {
        {"Scan2 before Scan10",         L"Scan2",     L"Scan10",    -1},
        {"Scan10 after Scan2",          L"Scan10",    L"Scan2",     1 },
        {"five digits stay unpadded",   L"a12345",    L"a2000",     -1},
        {"padded run equals its zeros", L"Scan2",     L"scan0002",  0 },
        {"four digits are not padded",  L"x1000",     L"x999",      1 },
        {"case does not count",         L"WALTZ.opt", L"waltz.OPT", 0 },
        {"two runs each padded",        L"p1 b9",     L"p1 b10",    -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result itself is compared, so CompareNatural must return exactly -1, 0 or 1 and not
        // some other negative or positive number.
        EXPECT_EQ(c.sign, CompareNatural(c.a, c.b));
    }
}

TEST(StripLastNumber, RemovesOnlyTheLastRunAndTrailingSpaces) {
    // The space before the run stays when text follows it; in the next case nothing follows, so
    // the spaces go too.
    EXPECT_EQ(L"Page a", StripLastNumber(L"Page 12a"));
    EXPECT_EQ(L"Scan", StripLastNumber(L"Scan 003 "));
    EXPECT_EQ(L"Op 27 No", StripLastNumber(L"Op 27 No 2"));
    EXPECT_EQ(L"Title", StripLastNumber(L"Title"));
    EXPECT_EQ(L"", StripLastNumber(L"42"));
}

TEST(CleanPageName, GivesTheScoreTitleOfAPageName) {
    struct Case {
        const wchar_t *name, *title;
    };
    // The short names fix the limits of the cutting: the word page goes when two characters stand
    // before it (XYpage) but not when one does (Xpage), and L"12.tif" keeps its first digit
    // instead of becoming empty.
    const Case cases[] = {
        {L"Sonata_page_3.tif", L"Sonata"    },
        {L"Etude pg12",        L"Etude"     },
        {L"Trio-Page 2",       L"Trio-"     },
        {L"12.tif",            L"1"         },
        {L".hidden",           L".hidden"   },
        {L"page",              L"page"      },
        {L"Xpage",             L"Xpage"     },
        {L"XYpage",            L"XY"        },
        {L"Op 27 No 2 page",   L"Op 27 No 2"},
        {L"",                  L""          },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        EXPECT_EQ(std::wstring(c.title), CleanPageName(c.name));
    }
}

TEST(CleanPageName, KeepsWithinItsBufferForALongName) {
    // 400 letters with nothing to cut off must end one character short of the buffer, leaving room
    // for the terminator.
    std::wstring name(400, L'a');
    EXPECT_EQ(size_t(kCleanPageNameChars - 1), std::wstring(CleanPageName(name.c_str())).size());
}

TEST(BlobTraceTable, HoldsTheSameSixteenValuesAfterEveryFill) {
    const uint8_t expected[16] = {0, 4, 6, 5, 0, 0, 7, 0, 2, 3, 0, 0, 1, 0, 0, 0};
    // The second pass shows that a fill does not depend on what the table already holds.
    for (int fill = 0; fill < 2; fill++) {
        SCOPED_TRACE(fill);
        FillBlobTraceTable();
        for (int i = 0; i < 16; i++) EXPECT_EQ(expected[i], BlobTraceTable[i]) << "entry " << i;
    }
}

}  // namespace pagenames_test
