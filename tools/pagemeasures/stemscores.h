// stemscores.h: stems, beams and note values traced on an engraved page
// against the stems, beams and heads its truth file says were drawn: the
// staves located and their lines removed as the reading thread does, the drawn
// noteheads taken as the heads. The page measurements print these figures;
// the rendered-stem tests hold floors on them.
#pragma once

#include <string>

namespace stemscores {

// Stem tracing on the drawn heads: how many had a drawn stem, how many of those
// got a candidate in the drawn direction, of a length within a space, and how
// many stem ends carrying beams counted them right.
struct Score {
    int heads = 0, withStem = 0, direction = 0, length = 0, beamEnds = 0, beamsRight = 0;
    double ms = 0;
    std::string error;  // empty when the page was read through
};

// The note-value stage on the drawn heads as the notehead reading gives them:
// heads kept as notes, valued as drawn, and stem directions right.
struct Values {
    int heads = 0, kept = 0, right = 0, directionRight = 0, stemmed = 0;
    double ms = 0;
    std::string error;  // empty when the page was read through
};

// NAME.tif with NAME.truth in `folder` (300 dpi).
Score TracePage(const std::string& folder, const std::string& name);
Values ValuePage(const std::string& folder, const std::string& name);

// One line of figures for a page.
std::string DescribeScore(const std::string& name, const Score& s);
std::string DescribeValues(const std::string& name, const Values& v);

}  // namespace stemscores
