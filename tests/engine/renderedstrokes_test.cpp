// Thick strokes and thin curves on pages LilyPond engraved (tests/fixtures/pages,
// made by tools/make-lilypond-pages.sh, whose .truth files list every beam and
// slur as LilyPond drew it): beams of one to three levels, level and slanted,
// found with their ends and thickness; slurs above and below and ties traced
// from end to end. Built natively, with libtiff.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/assembly/pointindex.h"
#include "engine/pipeline/engine.h"
#include "engine/core/pagebitmap.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/stavemodel.h"
#include "engine/symbols/thickstrokes.h"
#include "engine/symbols/thincurves.h"
#include "enginetesting.h"
#include "pageimage.h"
#include "noprogress.h"

namespace renderedstrokes_test {

// "beam" and "curve" rows of a .truth file, in pixels with the page's
// top-left corner at 0 (ink over rows 100 and 101 centres at 101).
struct DrawnStroke {
    double leftColumn, leftRow, rightColumn, rightRow, thickness;
};
struct DrawnCurve {
    double leftColumn, leftRow, rightColumn, rightRow, middleRow;
    bool BowsUp() const { return middleRow < (leftRow + rightRow) / 2; }
};

bool ReadDrawnObjects(const std::string& path, std::vector<DrawnStroke>* beams,
                      std::vector<DrawnCurve>* curves, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::string text;
    for (int number = 1; std::getline(in, text); number++) {
        std::istringstream row(text);
        std::string kind;
        row >> kind;
        bool ok = true;
        if (kind == "beam") {
            DrawnStroke b{};
            ok = bool(row >> b.leftColumn >> b.leftRow >> b.rightColumn >> b.rightRow >> b.thickness);
            beams->push_back(b);
        } else if (kind == "curve") {
            DrawnCurve c{};
            ok = bool(row >> c.leftColumn >> c.leftRow >> c.rightColumn >> c.rightRow >> c.middleRow);
            curves->push_back(c);
        }
        if (!ok) {
            *error = path + ":" + std::to_string(number) + ": " + text;
            return false;
        }
    }
    return true;
}

// How far a found object may lie from the drawn one, in pixels (the pages have
// a space of about 21 pixels).
static const double kStrokeEndSlack = 4;  // along the stroke: stems meet beams at their ends
static const double kStrokeRowSlack = 2.5;
// Where a beam lies on a stave line its runs take in the line's rows.
static const double kStrokeThicknessSlack = 2.5;
// Slurs taper to a point; the trace stops where the runs grow thinner than two
// thirds of its mean thickness.
static const double kCurveEndSlack = 10;
static const double kCurveRowSlack = 4;

bool StrokeMatches(const engine::ThickStrokeObject& s, const DrawnStroke& b) {
    // The record's rows are the fitted line one column outside each end.
    return std::abs(s.x0 - b.leftColumn) <= kStrokeEndSlack &&
           std::abs(s.x1 - b.rightColumn) <= kStrokeEndSlack &&
           std::abs(s.y0 - b.leftRow) <= kStrokeRowSlack && std::abs(s.y1 - b.rightRow) <= kStrokeRowSlack &&
           std::abs(s.thickness / 1024.0 - b.thickness) <= kStrokeThicknessSlack;
}

bool CurveMatches(const engine::CurveObject& c, const DrawnCurve& d) {
    const int32_t middle = (c.startX + c.endX + 1) / 2 - c.startX;
    const double middleRow = (c.columns[middle].top + c.columns[middle].bottom) / 2.0;
    const double drawnMiddleColumn = (d.leftColumn + d.rightColumn) / 2;
    return std::abs(c.startX - d.leftColumn) <= kCurveEndSlack &&
           std::abs(c.endX - d.rightColumn) <= kCurveEndSlack &&
           std::abs(middleRow - d.middleRow) <= kCurveRowSlack &&
           std::abs(c.startX + middle - drawnMiddleColumn) <= kCurveEndSlack &&
           c.bowsUp == (d.BowsUp() ? 1 : 0);
}

struct RenderedPage {
    const char* name;  // tests/fixtures/pages/NAME.tif and NAME.truth
    size_t beams, curves;
    size_t curvesMissed;  // that the tracer cannot follow
};

// The curves are traced before the stave lines are removed, and runs on a line
// are no part of a trace: a flat tie that runs along a stave line for more than
// a space is lost (the tie over the bar line in the second system).
static const RenderedPage kRenderedPages[] = {
    {"beams-levels", 22, 0,  0}, // one to three levels, level, rising and falling
    {"slurs-ties",   0,  10, 1}, // slurs above and below, long ones over the lines, ties
    {"hairpins",     15, 3,  0}, // both among hairpins
};

class RenderedStrokesTest : public enginetesting::EngineTest {};

TEST_F(RenderedStrokesTest, EveryDrawnBeamAndSlurIsFound) {
    for (const RenderedPage& c : kRenderedPages) {
        SCOPED_TRACE(c.name);
        const std::string stem = std::string(MERROWDALE_PAGE_FIXTURES) + "/" + c.name;
        std::vector<DrawnStroke> beams;
        std::vector<DrawnCurve> curves;
        std::string error;
        ASSERT_TRUE(ReadDrawnObjects(stem + ".truth", &beams, &curves, &error)) << error;
        ASSERT_EQ(c.beams, beams.size());
        ASSERT_EQ(c.curves, curves.size());
        BitPage page;
        ASSERT_TRUE(ReadPageImage(stem + ".tif", &page, &error)) << error;

        ASSERT_EQ(0, engine::EngineInit());
        ASSERT_EQ(nullptr, engine::LoadPageBitmap(page.bytes.data(), page.width, page.height, 0));
        ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
        engine::PointIndexInit();
        engine::DetectThickStrokes();
        engine::TraceCurves();

        for (size_t k = 0; k < beams.size(); k++) {
            bool found = false;
            for (int32_t i = 0; i < engine::ThickStrokeCount() && !found; i++)
                found = StrokeMatches(engine::ThickStrokeAt(i), beams[k]);
            EXPECT_TRUE(found) << "beam " << k << " at columns " << beams[k].leftColumn << ".."
                               << beams[k].rightColumn << ", row " << beams[k].leftRow;
        }
        std::vector<size_t> missed;
        std::string where;
        for (size_t k = 0; k < curves.size(); k++) {
            bool found = false;
            for (int32_t i = 0; i < engine::CurveCount() && !found; i++)
                found = CurveMatches(engine::CurveObjectAt(i), curves[k]);
            if (found) continue;
            missed.push_back(k);
            where += " " + std::to_string(k) + " at columns " + std::to_string(int(curves[k].leftColumn)) +
                     ".." + std::to_string(int(curves[k].rightColumn)) + ";";
        }
        EXPECT_LE(missed.size(), c.curvesMissed) << "curves missed:" << where;
        engine::EngineRelease();
    }
}

}  // namespace renderedstrokes_test
