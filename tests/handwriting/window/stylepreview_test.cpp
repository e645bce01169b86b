// The style example's layout: which stems, heads, beams, leger lines and
// tails each parameter keeps, where heads sit, and the parameters a style's
// options set.
#include "handwriting/window/stylepreview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "stylefixture.h"

namespace stylepreview_test {

using namespace stylefixture;

// Lays out the style example at one fixed size and checks the resulting shapes by element and
// index. Most tests set StylePreviewParameters directly or through ApplyPreviewOption, call
// LayOutStylePreview, then look shapes up with the helpers below; the last one starts from a
// style's selections in the fixture's catalogue. Stem and head numbers are the layout's own, so
// the tables in different tests describe the same picture: head 7, for instance, hangs on stem 5
// throughout. The height of 130 matters to the geometry, as it makes the unit L used below (130 -
// 90) / 4 = 10.
const int kWidth = 500, kHeight = 130;

// Returns a set, so several shapes sharing an index count once. It answers which elements are
// present, not how many shapes they have; the tail test counts shapes itself for that reason.
std::set<int> Indexes(const std::vector<PreviewShape>& shapes, PreviewElement e) {
    std::set<int> found;
    for (const PreviewShape& s : shapes)
        if (s.element == e) found.insert(s.index);
    return found;
}

// Gives the indexes 0 to count - 1 without the missing ones: AllBut(6, {2}) is {0, 1, 3, 4, 5}.
std::set<int> AllBut(int count, std::set<int> missing) {
    std::set<int> all;
    for (int i = 0; i < count; i++)
        if (!missing.count(i)) all.insert(i);
    return all;
}

const PreviewShape& Find(const std::vector<PreviewShape>& shapes, PreviewElement e, int index) {
    // Takes the first match in layout order, so it suits elements that have one shape per index.
    auto it = std::find_if(shapes.begin(), shapes.end(),
                           [&](const PreviewShape& s) { return s.element == e && s.index == index; });
    EXPECT_NE(shapes.end(), it);
    return *it;
}

struct PresenceCase {
    const char* name;
    int labelId;  // the option that changes the default; 0 for none
    std::set<int> stems, heads, beams, tails;
};

// Removing a stem takes its heads and tails along. With several voices off, stems 1 and 5 go, and
// so do head 1 (stem 1), heads 6 and 7 (stem 5) and the tail of stem 1. With several heads off the
// stems stay, and a stem such as 4 keeps head 4 but loses head 5. Staff lines and rests are the
// same in each case.
TEST(StylePreview, EachParameterLeavesOutItsElements) {
    const PresenceCase cases[] = {
        {"defaults",              0,     AllBut(12, {}),     AllBut(16, {}),                 AllBut(6, {}),  {1, 9}},
        {"several voices off",    14100, AllBut(12, {1, 5}), AllBut(16, {1, 6, 7}),          AllBut(6, {}),  {9}   },
        {"several heads off",     14410, AllBut(12, {}),     AllBut(16, {5, 7, 10, 13, 15}), AllBut(6, {}),  {1, 9}},
        {"minimum beamed note 2", 14290, AllBut(12, {}),     AllBut(16, {}),                 AllBut(6, {2}), {1, 9}},
        {"minimum beamed note 3", 14291, AllBut(12, {}),     AllBut(16, {}),                 AllBut(6, {}),  {1, 9}},
    };
    for (const PresenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        StylePreviewParameters p;
        if (c.labelId) ApplyPreviewOption(p, c.labelId);
        std::vector<PreviewShape> shapes = LayOutStylePreview(p, kWidth, kHeight);
        EXPECT_EQ(c.stems, Indexes(shapes, PreviewElement::Stem));
        EXPECT_EQ(c.heads, Indexes(shapes, PreviewElement::Head));
        EXPECT_EQ(c.beams, Indexes(shapes, PreviewElement::Beam));
        EXPECT_EQ(c.tails, Indexes(shapes, PreviewElement::Tail));
        EXPECT_EQ(5u, Indexes(shapes, PreviewElement::Staff).size());
        EXPECT_EQ(3u, Indexes(shapes, PreviewElement::Rest).size());
    }
}

TEST(StylePreview, MinimumNoteCutsTheTails) {
    StylePreviewParameters p;
    p.minimumNote = 2;
    int tails = 0;
    for (const PreviewShape& s : LayOutStylePreview(p, kWidth, kHeight))
        if (s.element == PreviewElement::Tail) tails++;
    EXPECT_EQ(3, tails) << "stem 1 keeps one, stem 9 two";
    p.minimumNote = 1;
    tails = 0;
    for (const PreviewShape& s : LayOutStylePreview(p, kWidth, kHeight))
        if (s.element == PreviewElement::Tail) tails++;
    EXPECT_EQ(1 + 1, tails);
}

// The legers here sit on even steps. Head 14 needs two, on 10 and 8, while heads on 11 and 21 stop
// one step short of the first leger places, 10 and 22. The multiset would also expose a line laid
// out twice.
TEST(StylePreview, LegerLinesRunFromTheStaffToTheHead) {
    std::vector<PreviewShape> shapes = LayOutStylePreview(StylePreviewParameters{}, kWidth, kHeight);
    std::multiset<std::pair<int, int>> legers;  // head, step
    for (const PreviewShape& s : shapes)
        if (s.element == PreviewElement::Leger) legers.insert({s.index, s.step});
    const std::multiset<std::pair<int, int>> expected = {
        {14, 10},
        {14, 8 },
        {7,  22}
    };
    EXPECT_EQ(expected, legers) << "head 15 on step 11 and head 1 on step 21 need none";
}

// x of a head's left edge against its stem's left edge.
double HeadOffset(const std::vector<PreviewShape>& shapes, int head, int stem) {
    const PreviewShape& h = Find(shapes, PreviewElement::Head, head);
    // The smallest x of the points is the left edge, whichever point the shape starts with.
    double left = h.points[0].x;
    for (const PreviewPoint& q : h.points) left = std::min(left, q.x);
    // This groups as left - (points[2].x - 0.9), so a negative result means the head begins left
    // of its stem.
    return left - Find(shapes, PreviewElement::Stem, stem).points[2].x + 0.9 * 1;  // the stem's x
}

TEST(StylePreview, OffsideBulbHeadsChangeSidesAndDetachmentMovesHeadsOff) {
    StylePreviewParameters p;
    // Without slant no shear shifts the outline, so the sign of the offset tells the side alone.
    p.bulbHeadSlant = 0;
    std::vector<PreviewShape> plain = LayOutStylePreview(p, kWidth, kHeight);
    p.offsideBulbHeads = true;
    std::vector<PreviewShape> offside = LayOutStylePreview(p, kWidth, kHeight);
    const struct {
        int head, stem;
        bool leftBefore;
    } sides[] = {
        {4,  4,  true },
        {5,  4,  true },
        {8,  6,  true },
        {11, 8,  true },
        {6,  5,  false},
        {7,  5,  false},
        {9,  7,  true },
        {14, 10, false}
    };
    for (const auto& c : sides) {
        SCOPED_TRACE(c.head);
        // Heads 9 and 14 stay where they are in both layouts; the other listed heads swap sides.
        bool moves = c.head != 9 && c.head != 14;
        EXPECT_EQ(c.leftBefore, HeadOffset(plain, c.head, c.stem) < 0);
        EXPECT_EQ(moves ? !c.leftBefore : c.leftBefore, HeadOffset(offside, c.head, c.stem) < 0);
    }

    StylePreviewParameters d;
    // The slant must match the plain layout, because the gaps are measured as differences from it.
    d.bulbHeadSlant = 0;
    d.headDetachment = 4;
    std::vector<PreviewShape> detached = LayOutStylePreview(d, kWidth, kHeight);
    const struct {
        int head, stem;
        double gap;
    } gaps[] = {
        {1,  1,  4},
        {11, 8,  4},
        {15, 10, 4},
        {12, 9,  2},
        {9,  7,  0}
    };
    for (const auto& c : gaps) {
        SCOPED_TRACE(c.head);
        double before = HeadOffset(plain, c.head, c.stem), after = HeadOffset(detached, c.head, c.stem);
        bool left = before < 0;
        // Detachment pushes away from the stem, so the sign depends on the side: head 11 lies left
        // and its offset changes by -4.
        EXPECT_NEAR(left ? -c.gap : c.gap, after - before, 1e-9) << "moved off its stem";
    }
}

TEST(StylePreview, DefaultsDrawShearedBulbHeadsAndUprightStems) {
    std::vector<PreviewShape> shapes = LayOutStylePreview(StylePreviewParameters{}, kWidth, kHeight);
    const double L = (kHeight - 90) / 4.0;
    for (const PreviewShape& s : shapes) {
        if (s.element == PreviewElement::Stem) {
            SCOPED_TRACE(s.index);
            EXPECT_DOUBLE_EQ(s.points[2].x - 0.9, s.points[0].x) << "the tip stands over the base";
        }
        if (s.element == PreviewElement::Head && s.index == 9) {  // an attached bulb head, one L wide
            EXPECT_EQ(PreviewPaint::Fill, s.paint);
            ASSERT_EQ(8u, s.points.size());
            // The shear moves a point in proportion to its distance from the middle: 0.3 L at the
            // extremes, half that at points 3 and 7. With L = 10, taking 1.5 off point 7 gives the
            // unsheared left edge, and points 0, 5 and 3 must then lie 6.3, 0.3 and 8.5 to its
            // right.
            double left = s.points[7].x - 0.3 * L / 2;  // point 7 lies on the unit box's left edge
            EXPECT_NEAR(left + 0.33 * L + 0.3 * L, s.points[0].x, 1e-9);
            EXPECT_NEAR(left + 0.33 * L - 0.3 * L, s.points[5].x, 1e-9);
            EXPECT_NEAR(left + L - 0.3 * L / 2, s.points[3].x, 1e-9);
        }
        if (s.element == PreviewElement::Head && s.index == 6) {
            EXPECT_EQ(PreviewPaint::Outline, s.paint);
        }
        if (s.element == PreviewElement::Head && s.index == 0) {
            EXPECT_EQ(PreviewPaint::Fill, s.paint);
        }
        if (s.element == PreviewElement::Leger) {
            EXPECT_DOUBLE_EQ(-0.5, s.points[1].y - s.points[0].y)
                << "no roughness: the band's top, half T up";
        }
    }
}

TEST(StylePreview, HeadShapeBitsPickObliqueStrokes) {
    StylePreviewParameters p;
    ApplyPreviewOption(p, 14401);  // bulb off: kind 0 heads become strokes
    std::vector<PreviewShape> shapes = LayOutStylePreview(p, kWidth, kHeight);
    EXPECT_EQ(PreviewPaint::Polyline, Find(shapes, PreviewElement::Head, 9).paint);
    EXPECT_EQ(PreviewPaint::Fill, Find(shapes, PreviewElement::Head, 0).paint);
    // Options accumulate in p, so bulb has to be switched on again before the oblique bit can be
    // judged by itself.
    ApplyPreviewOption(p, 14400);
    ApplyPreviewOption(p, 14402);  // oblique on: kind 1 heads become strokes
    shapes = LayOutStylePreview(p, kWidth, kHeight);
    EXPECT_EQ(PreviewPaint::Fill, Find(shapes, PreviewElement::Head, 9).paint);
    EXPECT_EQ(PreviewPaint::Polyline, Find(shapes, PreviewElement::Head, 0).paint);
}

// Selections hold catalogue indexes, not label ids: 3 and 2 under note heads are Voices_Two
// (14101) and Voices_One (14100), so one voice wins. Index 40 matches nothing and is passed over,
// leaving Stems_Upright in force. The preset entry is not applied, which is why several heads per
// stem stays true.
TEST_F(StyleTableTest, StyleOptionsSetTheParametersInOrderLaterOnesWinning) {
    HandwritingStyle s = {};
    Select(s, kStyleNoteHeads, {3, 2});       // two voices, then one voice
    Select(s, kStyleBeamGroups, {1, 0, 40});  // slanted, then upright, then no such option
    Select(s, kStylePresets, {0});            // its label would turn several heads off
    StylePreviewParameters p = PreviewParametersOf(s);
    EXPECT_FALSE(p.severalVoicesPerStaff);
    EXPECT_TRUE(p.severalHeadsPerStem);
    EXPECT_EQ(0, p.beamedStemSlant);
    Select(s, kStyleBeamGroups, {1});
    EXPECT_DOUBLE_EQ(0.6, PreviewParametersOf(s).beamedStemSlant);

    StylePreviewParameters general;
    ApplyPreviewOption(general, 14710);
    EXPECT_DOUBLE_EQ(0.8, general.generalScale);
    EXPECT_DOUBLE_EQ(0.6, general.generalThickness);
    StylePreviewParameters untouched, unchanged;
    // These ids must leave each parameter at its default, so the whole struct is compared.
    for (int id : {14200, 14201, 14640, 14643, 14822, 0, 99999}) ApplyPreviewOption(untouched, id);
    EXPECT_EQ(unchanged, untouched);
}

}  // namespace stylepreview_test
