// Grouping a page's rows into Performance Mode screens: equal shares that fit,
// systems never split, every row on exactly one screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing/performancemode.h"

namespace performancescreens_test {

// Rows `height` units tall with `gap` between them; systems[r] is row r's system.
std::vector<PerformanceRow> Rows(const std::vector<int>& systems, int height, int gap) {
    std::vector<PerformanceRow> rows;
    int y = 100;
    for (int system : systems) {
        rows.push_back({y, y + height, system});
        y += height + gap;
    }
    return rows;
}

std::vector<int> OwnSystems(int count) {
    std::vector<int> s;
    for (int i = 0; i < count; i++) s.push_back(i);
    return s;
}

std::string Describe(const std::vector<PerformanceScreen>& screens) {
    std::string text;
    for (const PerformanceScreen& s : screens)
        text += (text.empty() ? "" : " ") + std::to_string(s.firstRow) + "-" + std::to_string(s.lastRow);
    return text;
}

TEST(PerformanceScreens, RowsAreSharedOutWholeSystemsAtATime) {
    // A row takes 100 units with its gap; the screen height is chosen so
    // that the first screen holds `fit` rows.
    const struct {
        const char* name;
        std::vector<int> systems;
        int fit;
        const char* screens;
    } cases[] = {
        {"all rows fit",                                  OwnSystems(5),            8, "0-4"            },
        {"ten rows, four fit: three a screen",            OwnSystems(10),           4, "0-2 3-5 6-8 9-9"},
        {"thirty short rows, two fit: every row shown",   OwnSystems(30),           2,
         "0-1 2-3 4-5 6-7 8-9 10-11 12-13 14-15 16-17 18-19 20-21 22-23 24-25 26-27 28-29"              },
        {"two-row systems are not split",                 {0, 0, 1, 1, 2, 2, 3, 3}, 4, "0-3 4-7"        },
        {"a share ending inside a system ends before it", {0, 0, 1, 1, 1, 2},       3, "0-1 2-4 5-5"    },
        {"a system taller than the screen stays whole",   {0, 0, 0, 0, 1, 1},       2, "0-3 4-5"        },
        {"a single row",                                  {0},                      1, "0-0"            },
    };
    for (const auto& c : cases) {
        // Rows 80 tall, 20 apart; with the margins of 20 above a screen
        // and below its last row, `fit` rows need fit * 100 + 20 units.
        int height = c.fit * 100 + 30;
        EXPECT_EQ(c.screens, Describe(MakePerformanceScreens(Rows(c.systems, 80, 20), height))) << c.name;
    }
}

TEST(PerformanceScreens, AScreenStartsTwentyUnitsAboveItsFirstRow) {
    auto screens = MakePerformanceScreens(Rows(OwnSystems(4), 80, 20), 330);
    ASSERT_EQ(2u, screens.size());
    EXPECT_EQ(80, screens[0].top);
    EXPECT_EQ(280, screens[1].top);
}

TEST(PerformanceScreens, NoRowsGiveNoScreens) { EXPECT_TRUE(MakePerformanceScreens({}, 500).empty()); }

}  // namespace performancescreens_test
