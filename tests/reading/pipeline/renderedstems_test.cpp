// Stems, beams and flags traced on the pages LilyPond engraved (tests/fixtures/
// pages, 300 dpi), and the note-value stage on their drawn heads, against the
// drawn stems and beams (tools/pagemeasures/stemscores.h, which the page
// measurements print for every page). Native only (libtiff).
#include <gtest/gtest.h>

#include "engine/enginetesting.h"
#include "stemscores.h"

namespace renderedstems_test {

class RenderedStems : public enginetesting::EngineTest {};

TEST_F(RenderedStems, BeamsLevelsPageAsDrawn) {
    const stemscores::Score s = stemscores::TracePage(MERROWDALE_PAGE_FIXTURES, "beams-levels");
    ASSERT_EQ("", s.error);
    RecordProperty("beams-levels", stemscores::DescribeScore("beams-levels", s));
    ASSERT_GT(s.withStem, 40);
    EXPECT_GE(s.direction * 10, s.withStem * 9);
    EXPECT_GE(s.length * 10, s.direction * 9);
    EXPECT_GE(s.beamsRight * 10, s.beamEnds * 9);
}

TEST_F(RenderedStems, ValuesOfBeamLevelsAndChords) {
    for (const char* name : {"beams-levels", "chords"}) {
        SCOPED_TRACE(name);
        const stemscores::Values v = stemscores::ValuePage(MERROWDALE_PAGE_FIXTURES, name);
        ASSERT_EQ("", v.error);
        RecordProperty(name, stemscores::DescribeValues(name, v));
        ASSERT_GT(v.heads, 40);
        EXPECT_GE(v.kept * 20, v.heads * 19);
        EXPECT_GE(v.right * 10, v.heads * 9);
        EXPECT_GE(v.directionRight * 10, v.stemmed * 9);
    }
}

}  // namespace renderedstems_test
