// stylepreview.h: the example of handwritten music that the style dialogs
// show: the drawing parameters a style's options set, and the example laid
// out as shapes in the preview's pixels (y down). Portable; the GDI+ painter
// is DrawStylePreview (styledialogsupport.h).
#pragma once

#include <vector>

#include "handwriting/window/styletable.h"

struct StylePreviewParameters {
    double strokeWeight = 1;
    double noteSpacing = 1;
    double fractionalBeamLength = 10;
    double beamThickness = 2;
    double beamGap = 6;
    double beamedStemSlant = 0, unbeamedStemSlant = 0;
    double beamedStemLength = 1, unbeamedStemLength = 1;
    double beamBow = 0;
    double beamFitLooseness = 0;
    double tailLength = 16;
    double bulbHeadSlant = 0.3;
    bool bulbHeads = true, obliqueHeads = false;
    double detachedHeadSize = 1;
    double bulbHeadProminence = 1;
    double headDetachment = 0;
    double halfNoteSize = 1;
    bool offsideBulbHeads = false;
    double headOutliers = 0;
    double attachedSolidHeadWidth = 1;
    double legerSolidHeadWidth = 1;
    double clearEnds = 1;
    double verticalSpread = 1;
    double roughness = 0;
    double legerWidth = 1;
    double legerThickness = 1;
    bool severalHeadsPerStem = true;
    bool severalVoicesPerStaff = true;
    int minimumNote = 5;
    int minimumBeamedNote = 5;
    bool overlappingStems = false;
    double generalScale = 1, generalThickness = 1;
    double verticalPositioningError = 0;
    double horizontalPositioningError = 0;
    double blockRestWidth = 1, blockRestHeight = 1;
    bool quarterRestAsZee = false;
    double tailedRestSize = 1;
    double tailedRestSlant = 0;

    bool operator==(const StylePreviewParameters&) const = default;
};

// Sets the parameter that an option's label string id names; ids outside the
// table change nothing.
void ApplyPreviewOption(StylePreviewParameters& p, int labelId);
// The defaults, then the selected options of types 1 to 8 in order (later
// ones win; presets and options the catalogue does not hold change nothing).
StylePreviewParameters PreviewParametersOf(const HandwritingStyle& style);

enum class PreviewElement { Staff, Stem, Head, Flat, Leger, Beam, Tail, Rest };
enum class PreviewPaint { Fill, Outline, Polyline };

struct PreviewPoint {
    double x, y;
};

// One shape of the example. `index` is the stem, head, beam or rest number
// (staff: the line, tail: the stem), `step` a leger line's step and a tail's
// number.
struct PreviewShape {
    PreviewElement element;
    int index;
    int step;
    PreviewPaint paint;
    double penWidth;
    std::vector<PreviewPoint> points;
};

// The example for a preview of width x height pixels, in drawing order.
std::vector<PreviewShape> LayOutStylePreview(const StylePreviewParameters& p, int width, int height);
