// predefinedfile.cpp: the predefined-ink file and the built-in templates.
#include "handwriting/symbols/predefinedfile.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "handwriting/geometry/partgeometry.h"
#include "handwriting/symbols/symbolcodes.h"

// Points are kept as the file has them and are not converted on reading, so code that positions
// template ink needs this origin together with the version of the loaded list.
int32_t PredefinedTemplateOrigin(int version) {
    return version < kPredefinedUnshifted ? kOldTemplateOrigin : kPartStaffTopOffset;
}

// The chain is emptied before anything is read, so a caller sees no stale bars after a failure.
// The version is stored once the header has passed its checks.
bool ReadPredefinedInkFile(ByteReader& in, InkIdCounters& ids, int* version, InkBarChain* chain) {
    *chain = InkBarChain{};
    const int v = in.U8();
    // Tested before the version steers the rest: a byte from an empty file would otherwise choose
    // a format.
    if (!in.ok) return false;
    // Version 7 goes straight to the bars. Version 9 has the two words, the skipped bytes and the
    // older bar format; version 50 has the two words and then the newer bar block.
    if (v >= kPredefinedHeaderWordsFrom) {
        // The words are compared in file order, and the reader's state is checked last so that a
        // truncated file fails here too.
        if (in.I32() != 1 || in.I32() != 2 || !in.ok) return false;
        if (v < kPredefinedPairsBefore && !in.Bytes(kPredefinedPairBytes)) return false;
    }
    *version = v;
    if (v >= 11) return ReadPartBarBlock(in, v, PartBarsReadOptions{}, ids, chain);
    return ReadLegacyBarBlock(in, v, ids, chain);
}

// The fields go out in the order the reader expects them. The skipped pair bytes are not written,
// so the version written must stay at or above kPredefinedPairsBefore for the file to be read
// back.
void WritePredefinedInkFile(ByteWriter& out, const InkBar* first) {
    out.U8(kPredefinedInkVersion);
    out.I32(1);
    out.I32(2);
    WritePartBarBlock(out, first, kPredefinedInkVersion);
}

void SmoothTemplateStroke(InkStroke* stroke) {
    const uint32_t n = stroke->pointCount;
    if (n <= 3 || !stroke->points) return;
    // The means are taken from this copy. Averaging in place would feed points that are already
    // smoothed into their neighbours and smear the stroke towards its end.
    std::vector<InkPoint> read(stroke->points, stroke->points + n);
    // A lift is recognised by its x alone.
    auto lift = [](const InkPoint& p) { return p.x == kPenLiftX; };
    // Summing as doubles keeps large coordinates from overflowing. For 10, 11 and 11 the mean
    // 10.67 becomes 11.17 and is cut to 11.
    auto mean = [](int32_t a, int32_t b, int32_t c) {
        // Half up, then truncated, as the file's writer rounded.
        return int32_t((double(a) + double(b) + double(c)) / 3.0 + 0.5);
    };
    // Written as k + 3 <= n because n is unsigned and n - 3 could wrap. For five points k runs
    // over 1 and 2, so points 0, 3 and 4 keep their places.
    for (uint32_t k = 1; k + 3 <= n; k++) {
        // A lift holds a marker and not a position, so averaging with it would throw the
        // neighbouring point far off, and averaging it would destroy the marker.
        if (lift(read[k - 1]) || lift(read[k]) || lift(read[k + 1])) continue;
        stroke->points[k].x = mean(read[k - 1].x, read[k].x, read[k + 1].x);
        stroke->points[k].y = mean(read[k - 1].y, read[k].y, read[k + 1].y);
    }
}

// ---- Built-in templates -------------------------------------------------------
// Each symbol keeps the shape and size of its engraved glyph; the barlines run
// from the top line (y 0) to the bottom line (4), or over two staves (15).

namespace {

// Heights in staff spaces: five lines enclose four spaces.
const double kOneStaff = 4;
// The second staff's top line lies 11 spaces below the first's, and its bottom line four further,
// at 15.
const double kTwoStaves = 15;

// A small builder for point tables. Its methods append to one list and return the object, so a
// symbol is written as a chain of pen runs whose points are copied out at the end.
class Ink {
public:
    std::vector<TemplatePoint> points;

    Ink& Run(std::initializer_list<TemplatePoint> run) {
        // The lift goes in front of a new run and not behind the old one, so a table neither
        // starts nor ends with a lift.
        if (!points.empty()) points.push_back({kTemplateLift, kTemplateLift});
        points.insert(points.end(), run.begin(), run.end());
        return *this;
    }
    Ink& Line(double x, double height) {
        return Run({
            {x, 0     },
            {x, height}
        });
    }
    // A thick line written as a zigzag down and up.
    Ink& Thick(double x, double height) {
        return Run({
            {x,        0     },
            {x,        height},
            {x + 0.15, height},
            {x + 0.15, 0     }
        });
    }
    // Two points a twentieth of a space apart, so that the dot has some extent when it is drawn as
    // a line.
    Ink& Dot(double x, double y) {
        return Run({
            {x,        y       },
            {x + 0.05, y + 0.05}
        });
    }
    Ink& Dots(double x, double height) {
        Dot(x, 1.5).Dot(x, 2.5);
        // The second pair repeats the first 11 spaces lower, on the second staff: 1.5 and 2.5
        // become 12.5 and 13.5.
        if (height > kOneStaff) Dot(x, 12.5).Dot(x, 13.5);
        return *this;
    }
    Ink& Dashes(double height) {
        // Dashes of 0.55 start every 0.8, and none starts with 0.3 or less remaining. One staff
        // gets five, the last from 3.2 to 3.75; two staves get nineteen, the last from 14.4 to
        // 14.95.
        for (double y = 0; y + 0.3 < height; y += 0.8)
            Run({
                {0,                  y      },
                { 0, std::min(y + 0.55, height)}
            });
        return *this;
    }
};

// The kind is a one-staff code from 6 to 12, and the height stretches the same shape over one or
// two staves. Other kinds give an empty table.
std::vector<TemplatePoint> Barline(int32_t kind, double height) {
    Ink ink;
    switch (kind) {
    case 6: ink.Line(0, height); break;
    case 7: ink.Line(0, height).Line(0.5, height); break;
    case 8: ink.Thick(0, height).Line(0.6, height).Dots(1.05, height); break;
    case 9: ink.Dots(0, height).Line(0.45, height).Thick(0.95, height); break;
    // Symmetrical about the thick line: dots, thin, thick, thin, dots. The gaps match those of
    // kinds 8 and 9.
    case 10:
        ink.Dots(0, height).Line(0.45, height).Thick(0.95, height).Line(1.55, height).Dots(2.0, height);
        break;
    // The hook lies above the staff, hence the negative y values. It does not depend on the
    // height, so two staves get it once, at the top.
    case 11:
        ink.Line(0, height).Run({
            {0, -1.5},
            {0, -3  },
            {3, -3  }
        });
        break;
    // The left hook reaches to x -3, which makes it the left edge of the ink. Placing puts that
    // edge at the requested x, so the vertical line itself stands three spaces further right.
    case 12:
        ink.Line(0, height)
            .Run({
                {-3, -3  },
                {0,  -3  },
                {0,  -1.5}
        })
            .Run({{0.3, -1.5}, {0.3, -3}, {3.3, -3}});
        break;
    }
    return ink.points;
}

// Drawn as one run without a lift, reaching from 1.5 spaces above the staff to 5.4 below its top
// line.
std::vector<TemplatePoint> GClef() {
    return Ink{
    }
        .Run({{1.0, 5.3},  {0.6, 5.4},  {0.4, 5.0},  {0.8, 4.7}, {1.2, 5.0}, {1.3, 4.0}, {1.1, 1.0},
              {1.0, -0.8}, {1.3, -1.5}, {1.6, -0.9}, {1.4, 0.2}, {0.6, 1.3}, {0.1, 2.3}, {0.2, 3.2},
              {0.9, 3.7},  {1.6, 3.5},  {1.9, 2.9},  {1.6, 2.3}, {1.0, 2.3}, {0.7, 2.8}, {1.0, 3.2}})
        .points;
}

// The digits occupy y 1.1 to 2.95 and are at most 1.6 spaces wide. AddTimeSignatureDigits depends
// on both: it takes them to stand one space below the top line and advances by 1.6 plus a small
// gap. Their x offset is of no account, since the left edge is subtracted on placing.
std::vector<TemplatePoint> Digit(int digit) {
    Ink ink;
    switch (digit) {
    case 1:
        ink.Run({
                    {5.81, 1.19},
                    {6.24, 1.1 },
                    {6.24, 2.95}
        })
            .Run({{5.81, 2.95}, {6.67, 2.95}});
        break;
    case 2:
        ink.Run({
            {5.7,  1.5 },
            {5.95, 1.15},
            {6.4,  1.1 },
            {6.95, 1.3 },
            {7.0,  1.7 },
            {6.6,  2.15},
            {5.7,  2.95},
            {7.2,  2.95}
        });
        break;
    case 3:
        ink.Run({
            {5.7, 1.3 },
            {6.3, 1.1 },
            {6.9, 1.3 },
            {6.9, 1.75},
            {6.3, 2.0 },
            {7.0, 2.3 },
            {7.0, 2.7 },
            {6.4, 2.95},
            {5.7, 2.75}
        });
        break;
    case 4:
        ink.Run({
            {6.7, 2.95},
            {6.7, 1.1 },
            {5.6, 2.4 },
            {7.2, 2.4 }
        });
        break;
    case 5:
        ink.Run({
            {7.0,  1.1 },
            {5.9,  1.1 },
            {5.8,  1.95},
            {6.4,  1.8 },
            {7.0,  2.1 },
            {7.05, 2.6 },
            {6.5,  2.95},
            {5.7,  2.8 }
        });
        break;
    case 6:
        ink.Run({
            {6.9,  1.2 },
            {6.3,  1.1 },
            {5.8,  1.6 },
            {5.7,  2.4 },
            {6.0,  2.9 },
            {6.5,  2.95},
            {7.0,  2.6 },
            {6.9,  2.1 },
            {6.3,  1.95},
            {5.75, 2.3 }
        });
        break;
    case 7:
        ink.Run({
            {5.6, 1.1 },
            {7.2, 1.1 },
            {6.3, 2.95}
        });
        break;
    case 8:
        ink.Run({
            {6.4, 2.0 },
            {5.9, 1.75},
            {5.9, 1.3 },
            {6.4, 1.1 },
            {6.9, 1.3 },
            {6.9, 1.75},
            {6.4, 2.0 },
            {5.8, 2.3 },
            {5.8, 2.75},
            {6.4, 2.95},
            {7.0, 2.75},
            {7.0, 2.3 },
            {6.4, 2.0 }
        });
        break;
    case 9:
        ink.Run({
            {6.95, 1.75},
            {6.4,  2.05},
            {5.8,  1.8 },
            {5.8,  1.35},
            {6.35, 1.1 },
            {6.9,  1.3 },
            {6.95, 1.9 },
            {6.7,  2.6 },
            {6.1,  2.95},
            {5.7,  2.8 }
        });
        break;
    // Zero, and also the shape for values outside 1 to 9.
    default:
        ink.Run({
            {6.4,  1.1 },
            {5.85, 1.35},
            {5.65, 2.0 },
            {5.85, 2.7 },
            {6.4,  2.95},
            {6.95, 2.7 },
            {7.15, 2.0 },
            {6.95, 1.35},
            {6.4,  1.1 }
        });
        break;
    }
    return ink.points;
}

std::vector<TemplatePoint> CommonTime(bool cut) {
    Ink ink;
    ink.Run({
        {7.1, 1.4},
        {6.7, 1.1},
        {6.1, 1.2},
        {5.7, 1.6},
        {5.6, 2.0},
        {5.7, 2.5},
        {6.1, 2.9},
        {6.7, 3.0},
        {7.1, 2.7}
    });
    // The stroke is a separate run through the middle of the same curve, and it extends beyond the
    // curve above and below.
    if (cut)
        ink.Run({
            {6.4, 0.5},
            {6.4, 3.6}
        });
    return ink.points;
}

// Accidentals stand centred on y 0, the place of their note.
std::vector<TemplatePoint> Accidental(int32_t code) {
    // The x positions differ from shape to shape, which is harmless because placing subtracts the
    // left edge. The widest, the sharp, is one space across and so fits the 1.165 spaces between
    // the accidentals of a key.
    Ink ink;
    if (code == kFlatCode)
        ink.Run({
            {3.7,  -2.0 },
            {3.7,  0.5  },
            {4.1,  0.3  },
            {4.45, -0.05},
            {4.4,  -0.35},
            {4.05, -0.4 },
            {3.7,  -0.15}
        });
    else if (code == kSharpCode)
        ink.Run({
                    {6.3,  -1.5},
                    {6.27, 1.5 }
        })
            .Run({{6.73, -1.6}, {6.7, 1.4}})
            .Run({{6.0, -0.35}, {7.0, -0.65}})
            .Run({{6.0, 0.65}, {7.0, 0.35}});
    else
        ink.Run({
                    {9.1, -1.5},
                    {9.1, 0.55},
                    {9.7, 0.35}
        })
            .Run({{9.1, -0.35}, {9.7, -0.55}, {9.7, 1.5}});
    return ink.points;
}

// An empty result is meaningful: it tells BuiltInTemplate that this code has no table, and the ink
// from the file then stays.
std::vector<TemplatePoint> Make(int32_t code) {
    switch (code) {
    case kGClefCode: return GClef();
    case kGClefOctaveCode: {
        Ink ink;
        // The ordinary clef is reused, and a small figure eight is added beneath it as a second
        // run, between 5.7 and 6.6 spaces down.
        ink.points = GClef();
        return ink
            .Run({
                {1.05, 6.15},
                {0.85, 5.95},
                {0.9,  5.75},
                {1.05, 5.7 },
                {1.2,  5.8 },
                {1.2,  6.0 },
                {1.05, 6.15},
                {0.85, 6.35},
                {0.9,  6.55},
                {1.05, 6.6 },
                {1.25, 6.5 },
                {1.2,  6.3 },
                {1.05, 6.15}
        })
            .points;
    }
    // The two dots sit on either side of y 1, the second line from the top, which is the line this
    // clef marks.
    case kFClefCode:
        return Ink{
        }
            .Run({{0.3, 1.3},
                  {0.2, 0.8},
                  {0.6, 0.15},
                  {1.2, 0.05},
                  {1.7, 0.5},
                  {1.6, 1.6},
                  {1.0, 2.6},
                  {0.1, 3.3}})
            .Dot(2.0, 0.55)
            .Dot(2.0, 1.45)
            .points;
    // The two curves start together at y 2, the middle line, and mirror each other above and below
    // it.
    case kCClefCode:
        return Ink{
        }
            .Line(0, kOneStaff)
            .Line(0.4, kOneStaff)
            .Run({{0.4, 2.0}, {0.9, 1.6}, {1.2, 0.9}, {1.3, 0.4}, {1.0, 0.0}, {0.7, 0.3}})
            .Run({{0.4, 2.0}, {0.9, 2.4}, {1.2, 3.1}, {1.3, 3.6}, {1.0, 4.0}, {0.7, 3.7}})
            .points;
    case kPercussionClefCode:
        return Ink{
        }
            .Run({{0, 1}, {0, 3}})
            .Run({{0.5, 1}, {0.5, 3}})
            .points;
    case kCommonTimeCode: return CommonTime(false);
    case kCutTimeCode: return CommonTime(true);
    case kDigitZeroCode: return Digit(0);
    case kFlatCode:
    case kSharpCode:
    case kNaturalCode: return Accidental(code);
    case kDashedBarlineCode: return Ink{}.Dashes(kOneStaff).points;
    case kDashedTwoStaffBarlineCode: return Ink{}.Dashes(kTwoStaves).points;
    }
    // The codes for 1 to 9 are consecutive with zero after them, so zero has its own case above
    // and the rest is arithmetic.
    if (code >= kDigitOneCode && code < kDigitZeroCode) return Digit(code - kDigitOneCode + 1);
    if (code >= 6 && code <= 12) return Barline(code, kOneStaff);
    // Two-staff barlines have their own range of codes. Subtracting the offset leads back to the
    // one-staff shape, drawn here with the larger height.
    if (code >= 15 && code <= 21) return Barline(code - kTwoStaffBarlineOffset, kTwoStaves);
    return {};
}

}  // namespace

const std::vector<TemplatePoint>* BuiltInTemplate(int32_t code) {
    // Built on the first call and kept until the program ends, so the returned pointers stay
    // valid. The language makes this initialisation run once even with several threads.
    static const std::array<std::vector<TemplatePoint>, kLastSymbolCode + 1> tables = [] {
        std::array<std::vector<TemplatePoint>, kLastSymbolCode + 1> made;
        for (int32_t c = 0; c <= kLastSymbolCode; c++) made[size_t(c)] = Make(c);
        return made;
    }();
    // The range is tested first because the table lookup after it would otherwise go out of
    // bounds.
    if (code < 0 || code > kLastSymbolCode || tables[size_t(code)].empty()) return nullptr;
    return &tables[size_t(code)];
}
