/*
 * Checks small decision functions for the page list pane, the frame window, the zoom and the
 * start-up checks, without opening a window. Each test runs a table of inputs chosen on both sides
 * of a limit and compares the returned value. The functions take what they need as arguments, so
 * the cases do not depend on the machine's screen, disk or system version.
 */
#include <gtest/gtest.h>

#include "app/frame.h"
#include "app/startup.h"
#include "app/viewzoom.h"
#include "app/windowclasses.h"

namespace {

// In a tall pane each section keeps at least 128: of 1000, a split of 950 is pulled back to 872
// and one of 20 pushed out to 128. A pane of 200 has no room for twice that, and the split goes to
// the middle, 100.
TEST(PageListPane, SplitIsKeptWithinBothSections) {
    struct Case {
        const char* name;
        int split, paneHeight, expected;
    } cases[] = {
        {"small pane, split too high",       10,  200,  100},
        {"tall pane, split near the bottom", 950, 1000, 872},
        {"tall pane, split near the top",    20,  1000, 128},
        {"inside",                           400, 1000, 400},
        {"empty pane",                       50,  0,    0  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, ClampPageListSplit(c.split, c.paneHeight));
    }
}

// Widths from 5 to 63 fall to 4, and 64 is the first that stays open. Widths of 4 or less are
// returned as they are, so collapsing never widens the pane.
TEST(PageListPane, NarrowWidthsCollapse) {
    struct Case {
        int width, expected;
    } cases[] = {
        {40,  4  },
        {5,   4  },
        {63,  4  },
        {64,  64 },
        {3,   3  },
        {4,   4  },
        {260, 260}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(c.expected, CollapsePageListWidth(c.width));
    }
}

// A length of 0 marks a placement that was never saved; it opens maximized even though showCmd
// says normal. A window saved while minimized also comes back maximized.
TEST(FramePlacement, OnlyANormalSavedPlacementStaysNormal) {
    struct Case {
        const char* name;
        UINT length, showCmd, expected;
    } cases[] = {
        {"unset",     0,  SW_SHOWNORMAL,    SW_SHOWMAXIMIZED},
        {"normal",    44, SW_SHOWNORMAL,    SW_SHOWNORMAL   },
        {"minimized", 44, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED},
        {"maximized", 44, SW_SHOWMAXIMIZED, SW_SHOWMAXIMIZED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WINDOWPLACEMENT saved{};
        saved.length = c.length;
        saved.showCmd = c.showCmd;
        EXPECT_EQ(c.expected, FrameShowState(saved));
    }
}

// A step that would leave the range is refused, not cut to the limit: 6 by 1.5 gives 9 and changes
// nothing, while 4 by 2 reaches exactly 8 and is taken. Page zoom is a whole percentage with the
// fraction dropped, so 50 by 4/3 gives 66.
TEST(ViewZoom, StaysWithinTheLimits) {
    struct Case {
        const char* name;
        double current, factor;
        bool changes;
        double expected;
    } score[] = {
        {"6 by 1.5 would be 9",    6,    1.5,     false, 0    },
        {"zoom in from 7 (9.33)",  7,    4.0 / 3, false, 0    },
        {"1.33 by 0.5",            1.33, 0.5,     true,  0.665},
        {"to the top limit",       4,    2,       true,  8    },
        {"below the bottom limit", 0.12, 0.75,    false, 0    },
    };
    for (const Case& c : score) {
        SCOPED_TRACE(c.name);
        double next = -1;
        EXPECT_EQ(c.changes, NextScoreZoom(c.current, c.factor, &next));
        // A refused step is judged by its return value alone; the 0 in those rows is not compared.
        if (c.changes) {
            EXPECT_DOUBLE_EQ(c.expected, next);
        }
    }
    struct PageCase {
        const char* name;
        int current;
        double factor;
        bool changes;
        int expected;
    } page[] = {
        {"800% by 1.25 would be 1000", 800, 1.25,    false, 0  },
        {"40% by 0.2 would be 8",      40,  0.2,     false, 0  },
        {"50% by 4/3 cuts to 66",      50,  4.0 / 3, true,  66 },
        {"100% by 0.75",               100, 0.75,    true,  75 },
        {"top limit",                  897, 1.0,     true,  897},
    };
    for (const PageCase& c : page) {
        SCOPED_TRACE(c.name);
        int next = -1;
        EXPECT_EQ(c.changes, NextPageZoom(c.current, c.factor, &next));
        if (c.changes) {
            EXPECT_EQ(c.expected, next);
        }
    }
}

// The limits are 1 MB and 4 MB, and each belongs to the better verdict. The value 0x80000000 would
// be negative as a signed number and must still count as plenty.
TEST(StartUpChecks, FreeDiskSpace) {
    struct Case {
        uint32_t bytes;
        DiskSpaceVerdict expected;
    } cases[] = {
        {1048575,     DiskSpaceVerdict::kStop  },
        {1048576,     DiskSpaceVerdict::kWarn  },
        {4194303,     DiskSpaceVerdict::kWarn  },
        {4194304,     DiskSpaceVerdict::kPlenty},
        {0x80000000u, DiskSpaceVerdict::kPlenty},
        {0,           DiskSpaceVerdict::kStop  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(c.expected, JudgeFreeDiskSpace(c.bytes));
    }
}

// A result of 0 means no advice. Each setting silences its own case: bppSetting the one for 32
// bits on Windows 98, win2000Setting the one for 8 bits on an NT system of major version 5.
TEST(StartUpChecks, ColourDepthAdvice) {
    struct Case {
        const char* name;
        int bits;
        DWORD platform, major;
        bool bppSetting, win2000Setting;
        int expected;
    } cases[] = {
        {"32 bits on Windows 98",             32, VER_PLATFORM_WIN32_WINDOWS, 4, true,  true,  320},
        {"32 bits on Windows 98, advice off", 32, VER_PLATFORM_WIN32_WINDOWS, 4, false, true,  0  },
        {"32 bits on NT",                     32, VER_PLATFORM_WIN32_NT,      5, true,  true,  0  },
        {"8 bits on XP",                      8,  VER_PLATFORM_WIN32_NT,      5, true,  true,  341},
        {"8 bits on XP, advice off",          8,  VER_PLATFORM_WIN32_NT,      5, true,  false, 0  },
        {"8 bits on a later system",          8,  VER_PLATFORM_WIN32_NT,      6, true,  true,  0  },
        {"24 bits on XP",                     24, VER_PLATFORM_WIN32_NT,      5, true,  true,  0  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OSVERSIONINFOA version{};
        version.dwPlatformId = c.platform;
        version.dwMajorVersion = c.major;
        EXPECT_EQ(c.expected, ColourDepthAdvice(c.bits, version, c.bppSetting, c.win2000Setting));
    }
}

}  // namespace
