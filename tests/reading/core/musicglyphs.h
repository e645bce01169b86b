// musicglyphs.h: the program's music font drawn into the tests' 1-bit pages.
// A small TrueType reader (the cmap of platform 3, encoding 1; simple and
// composite glyphs with offsets) and a scanline fill with the non-zero rule,
// so that marks and accidentals reach the passes as the engraver prints them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../pipeline/pagedrawing.h"
#include "reading/symbols/classifierdata.h"
#include "reading/symbols/classifierfeatures.h"

namespace musicglyphs {

// The font's staff space in font units (its em is 15 spaces of 200 units).
const double kSpaceUnits = 200;

struct Point {
    // Font units with y upwards as Outline returns them; Draw turns the same points into page
    // pixels with y downwards.
    double x, y;
};
using Contour = std::vector<Point>;

// Keeps the whole font file in memory and decodes an outline afresh on each call; nothing is
// cached, so the const methods only read data_ and the table offsets.
class MusicFont {
public:
    explicit MusicFont(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        data_.assign(std::istreambuf_iterator<char>(in), {});
        // A file that cannot be opened also ends here with no data, and the zero offsets then make
        // Loaded() false.
        if (data_.size() < 12) return;
        const int tables = U16(4);
        for (int i = 0; i < tables; i++) {
            // The table directory follows the 12-byte header in 16-byte entries: tag, checksum,
            // offset, length.
            const size_t at = 12 + 16 * size_t(i);
            const std::string tag(reinterpret_cast<const char*>(&data_[at]), 4);
            const uint32_t offset = U32(at + 8);
            if (tag == "cmap") cmap_ = offset;
            if (tag == "loca") loca_ = offset;
            if (tag == "glyf") glyf_ = offset;
            // The word at byte 50 of "head" tells whether "loca" holds 32-bit offsets or halved
            // 16-bit ones.
            if (tag == "head") longLoca_ = U16(offset + 50) != 0;
        }
    }
    // Zero can mean "not found" because the file's own header lies at offset 0.
    bool Loaded() const { return cmap_ && loca_ && glyf_; }

    // The outline of the character, in font units (y upwards).
    std::vector<Contour> Outline(int code) const {
        std::vector<Contour> contours;
        const int glyph = GlyphIndex(code);
        // Glyph 0 stands for a missing character, so an unmapped code gives an empty outline and
        // draws nothing.
        if (glyph > 0) AddGlyph(glyph, 0, 0, contours, 0);
        return contours;
    }

    // Draws the character with its origin at (x, baselineY) at `space` pixels a staff space.
    void Draw(pagedrawing::Page& page, int code, double x, double baselineY, double space) const {
        const double scale = space / kSpaceUnits;
        std::vector<Contour> contours = Outline(code);
        for (Contour& c : contours)
            for (Point& p : c) p = {x + p.x * scale, baselineY - p.y * scale};
        Fill(page, contours);
    }
    // The character's ink box once drawn: {left, top, right, bottom}, inclusive.
    std::vector<int> Box(int code, double x, double baselineY, double space) const {
        // The scratch page begins at 0, so x and baselineY must leave room for ink left of and
        // above the origin.
        pagedrawing::Page page(int(x + 8 * space), int(baselineY + 8 * space));
        Draw(page, code, x, baselineY, space);
        // The box starts inside out so that the first black pixel sets all four sides. Without ink
        // it stays so, with right and bottom at -1.
        std::vector<int> box{page.width, page.height, -1, -1};
        for (int yy = 0; yy < page.height; yy++)
            for (int xx = 0; xx < page.width; xx++)
                if (page.Black(xx, yy))
                    box = {std::min(box[0], xx), std::min(box[1], yy), std::max(box[2], xx),
                           std::max(box[3], yy)};
        return box;
    }

private:
    // TrueType numbers are big-endian: bytes 1 and 2 give 258. A read past the end gives 0.
    int U16(size_t at) const { return at + 2 <= data_.size() ? data_[at] << 8 | data_[at + 1] : 0; }
    int16_t S16(size_t at) const { return int16_t(U16(at)); }
    uint32_t U32(size_t at) const { return uint32_t(U16(at)) << 16 | uint32_t(U16(at + 2)); }

    int GlyphIndex(int code) const {
        const int subtables = U16(cmap_ + 2);
        for (int i = 0; i < subtables; i++) {
            const size_t entry = cmap_ + 4 + 8 * size_t(i);
            if (U16(entry) != 3 || U16(entry + 2) != 1) continue;
            const size_t t = cmap_ + U32(entry + 4);
            if (U16(t) != 4) continue;
            // The format 4 header stores twice the segment count. Four parallel arrays of words
            // follow, and the extra 2 after the end codes steps over a padding word.
            const int segments = U16(t + 6) / 2;
            const size_t ends = t + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                         ranges = deltas + 2 * segments;
            for (int s = 0; s < segments; s++) {
                if (code > U16(ends + 2 * s) || code < U16(starts + 2 * s)) continue;
                const int range = U16(ranges + 2 * s);
                // The delta is added modulo 65536, which lets it act as a negative number: code 35
                // with delta 65510 gives 65545, hence glyph 9.
                if (range == 0) return (code + U16(deltas + 2 * s)) & 0xFFFF;
                // A non-zero range is a byte distance counted from its own place in the array, so
                // the address starts at ranges + 2 * s.
                const int glyph = U16(ranges + 2 * s + range + 2 * (code - U16(starts + 2 * s)));
                return glyph ? (glyph + U16(deltas + 2 * s)) & 0xFFFF : 0;
            }
        }
        return 0;
    }

    // A glyph's length is the distance to the next "loca" entry; two equal entries mean a glyph
    // without an outline, such as a blank.
    size_t GlyphOffset(int glyph, size_t* length) const {
        size_t a, b;
        if (longLoca_) {
            a = U32(loca_ + 4 * size_t(glyph));
            b = U32(loca_ + 4 * size_t(glyph) + 4);
        } else {
            a = 2 * size_t(U16(loca_ + 2 * size_t(glyph)));
            b = 2 * size_t(U16(loca_ + 2 * size_t(glyph) + 2));
        }
        *length = b > a ? b - a : 0;
        return glyf_ + a;
    }

    void AddGlyph(int glyph, double dx, double dy, std::vector<Contour>& out, int depth) const {
        size_t length;
        const size_t g = GlyphOffset(glyph, &length);
        // The depth limit ends the recursion of composites that refer to each other in a circle.
        if (length == 0 || depth > 4) return;
        const int contours = S16(g);
        if (contours < 0) {
            // Glyph data starts with a 10-byte header, the contour count and the bounding box. A
            // negative count marks a composite.
            size_t at = g + 10;
            for (;;) {
                const int flags = U16(at), component = U16(at + 2);
                at += 4;
                double ox, oy;
                if (flags & 1) {
                    ox = S16(at), oy = S16(at + 2);
                    at += 4;
                } else {
                    ox = int8_t(data_[at]), oy = int8_t(data_[at + 1]);
                    at += 2;
                }
                if (flags & 8) at += 2;
                // Component scales are stepped over, not applied, but their bytes must be skipped
                // to reach the next component.
                if (flags & 0x40) at += 4;
                if (flags & 0x80) at += 8;
                AddGlyph(component, dx + ox, dy + oy, out, depth + 1);
                if (!(flags & 0x20)) break;
            }
            return;
        }
        std::vector<int> ends(static_cast<size_t>(contours));
        for (int i = 0; i < contours; i++) ends[size_t(i)] = U16(g + 10 + 2 * size_t(i));
        // End indices are inclusive and run on over all contours: ends 3 and 7 mean 8 points.
        const int points = contours ? ends.back() + 1 : 0;
        size_t at = g + 10 + 2 * size_t(contours);
        // Steps over the hinting instructions, a length word and that many bytes.
        at += 2 + size_t(U16(at));
        std::vector<uint8_t> flags;
        while (int(flags.size()) < points) {
            const uint8_t f = data_[at++];
            flags.push_back(f);
            // Bit 8 says that a repeat count follows: a count of 3 makes this flag serve four
            // points in all.
            if (f & 8)
                for (int r = data_[at++]; r > 0; r--) flags.push_back(f);
        }
        std::vector<double> xs(static_cast<size_t>(points)), ys(static_cast<size_t>(points));
        // Coordinates are stored as differences from the previous point. With shortBit the
        // difference is one byte and sameBit gives its sign; without it, sameBit means no change
        // and no bytes, otherwise a signed word follows.
        auto coords = [&](std::vector<double>& v, int shortBit, int sameBit) {
            int value = 0;
            for (int i = 0; i < points; i++) {
                const uint8_t f = flags[size_t(i)];
                if (f & shortBit)
                    value += (f & sameBit) ? data_[at++] : -data_[at++];
                else if (!(f & sameBit))
                    value += S16(at), at += 2;
                v[size_t(i)] = value;
            }
        };
        // All x values precede all y values, and both calls advance the same position, so the
        // order must stay.
        coords(xs, 2, 16);
        coords(ys, 4, 32);
        int first = 0;
        for (int c = 0; c < contours; c++) {
            Contour contour;
            const int last = ends[size_t(c)], n = last - first + 1;
            auto on = [&](int i) { return flags[size_t(first + (i % n))] & 1; };
            auto pt = [&](int i) {
                return Point{xs[size_t(first + (i % n))] + dx, ys[size_t(first + (i % n))] + dy};
            };
            int start = 0;
            while (start < n && !on(start)) start++;
            // A contour with no point on the curve starts midway between its first two control
            // points, and the walk below then begins with the second one.
            Point current = start < n ? pt(start) : Point{(pt(0).x + pt(1).x) / 2, (pt(0).y + pt(1).y) / 2};
            contour.push_back(current);
            for (int k = 1; k <= n; k++) {
                const int i = start + k;
                if (on(i)) {
                    contour.push_back(pt(i));
                    current = pt(i);
                    continue;
                }
                const Point control = pt(i);
                // Two control points in a row imply a curve point halfway between them.
                const Point end = on(i + 1)
                                      ? pt(i + 1)
                                      : Point{(control.x + pt(i + 1).x) / 2, (control.y + pt(i + 1).y) / 2};
                // Eight straight pieces replace each curve. Step 0 is left out because it is
                // already in the contour, and step 8 lands exactly on the end.
                for (int t = 1; t <= 8; t++) {
                    const double u = t / 8.0, a = (1 - u) * (1 - u), b = 2 * u * (1 - u), d = u * u;
                    contour.push_back({a * current.x + b * control.x + d * end.x,
                                       a * current.y + b * control.y + d * end.y});
                }
                current = end;
                // The curve point just used as the end must not be added again.
                if (on(i + 1)) k++;
            }
            out.push_back(contour);
            first = last + 1;
        }
    }

    // Takes all contours together, so that an inner one running the other way brings the winding
    // back to 0 and leaves a hole.
    static void Fill(pagedrawing::Page& page, const std::vector<Contour>& contours) {
        double top = 1e9, bottom = -1e9;
        for (const Contour& c : contours)
            for (const Point& p : c) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        for (int y = std::max(0, int(std::floor(top)));
             y <= std::min(page.height - 1, int(std::ceil(bottom))); y++) {
            const double cy = y + 0.5;
            std::vector<std::pair<double, int>> crossings;
            for (const Contour& c : contours)
                for (size_t i = 0; i < c.size(); i++) {
                    const Point& a = c[i];
                    const Point& b = c[(i + 1) % c.size()];
                    // Counting a vertex on the scanline with one side only keeps it from being
                    // crossed twice. Level edges drop out too, so the division below never meets a
                    // zero height.
                    if ((a.y <= cy) == (b.y <= cy)) continue;
                    crossings.push_back({a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y), b.y > a.y ? 1 : -1});
                }
            std::sort(crossings.begin(), crossings.end());
            int winding = 0;
            for (size_t i = 0; i + 1 < crossings.size(); i++) {
                winding += crossings[i].second;
                if (winding == 0) continue;
                // A pixel is set when its centre lies within the span: crossings at 2.3 and 5.6
                // set columns 2 to 5.
                for (int x = int(std::ceil(crossings[i].first - 0.5)); x + 0.5 <= crossings[i + 1].first; x++)
                    page.Set(x, y);
            }
        }
    }

    std::vector<uint8_t> data_;
    size_t cmap_ = 0, loca_ = 0, glyf_ = 0;
    bool longLoca_ = false;
};

// Zone samples cut as the accidental pass reads a window: one space tall at
// the head's rows (a head centred on row y), at most a space wide from the
// sign's left, from the font's natural, sharp, flat and double sharp drawn
// alone. Six groups of key samples come first (the pass reads from record 48).
inline XxXTables AccidentalSamples(const MusicFont& font, int space, int y) {
    XxXTables tables;
    ClassifierSampleSet& set = tables.sets[kGrid8x8];
    const int recordBytes = SampleRecordBytes(kGrid8x8);
    auto addGroup = [&](int typeCode, const uint8_t* zones) {
        for (int v = 0; v < kSampleVariants; v++) {
            std::vector<uint8_t> record(size_t(recordBytes), 0);
            record[kSampleTypeCode] = uint8_t(typeCode);
            record[kSampleFlags] = kSampleFlagNoDistortion;
            record[kSampleWeights] = 2 << 1;
            if (zones) std::memcpy(record.data() + kSampleHeaderBytes, zones, 32);
            set.data.insert(set.data.end(), record.begin(), record.end());
            set.count++;
        }
    };
    // These groups keep zero zones; they only take up the places ahead of the accidentals, so they
    // must be added first.
    for (int g = 0; g < 6; g++) addGroup(g % 2 ? kSymbolCodeSharpKey : kSymbolCodeFlatKey, nullptr);
    // Type code first, then the font's character.
    const std::pair<int, int> signs[] = {
        {128, 39},
        {129, 35},
        {130, 36},
        {131, 37}
    };
    for (auto [code, glyph] : signs) {
        pagedrawing::Page page(20 * space, y + 8 * space);
        font.Draw(page, glyph, 4 * space, y, space);
        const std::vector<int> box = font.Box(glyph, 4 * space, y, space);
        InkImage image{page.bits.data(), page.rowBytes / 4 - 1, page.width, page.height};
        uint8_t candidate[kCandidate8x8Bytes] = {};
        // The box is inclusive, hence the 1. At a space of 20, a sign 24 columns wide is cut to
        // its left 20.
        const int w = std::min(box[2] - box[0] + 1, space);
        // With y at 300 and a space of 20 the window covers rows 290 to 309.
        ComputeZoneFeatures(image, box[0], y - space / 2, w, space, 8, 0, 0, candidate);
        // The candidate's lead bytes are skipped so that its zones land right behind the record's
        // header.
        addGroup(code, candidate + kCandidateLead);
    }
    return tables;
}

}  // namespace musicglyphs
