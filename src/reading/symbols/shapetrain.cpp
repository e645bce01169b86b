// shapetrain.cpp: the shape classifier's entries from sample bitmaps, and
// their training.
#include "reading/symbols/shapetrain.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "reading/symbols/classifierfeatures.h"

// Makes shape descriptions from sample bitmaps and trains a set of classifier entries on them.
// DescribeSampleShapes turns one bitmap into 16 descriptions of distorted copies.
// TrainShapeClassifier unpacks each entry's shapes, finds the line blocks they share and has
// TrainEntry average them into consensus shapes, merge those that lose nothing by it and derive
// the thresholds. Distances are measured against the tables as they came in, while results gather
// in a separate set that replaces them at the end, so the order of the entries does not sway the
// training. Shape lists run rows first, then columns.
int RunShape::RunCount() const {
    int n = 0;
    for (const auto& list : lists) n += int(list.size());
    return n;
}

// The description must be whole: the header tells how many lists follow, and the first byte of a
// list is the step to the next.
RunShape UnpackShape(const uint8_t* description) {
    RunShape s;
    s.columns = description[4];
    s.rows = description[5];
    s.intensity = description[6];
    const uint8_t* list = description + kShapeHeaderBytes;
    for (int l = 0; l < s.rows + s.columns; l++, list += list[0]) {
        RunListBuffer buffer;
        ParseRunList(list, &buffer);
        s.lists.emplace_back(buffer.runs, buffer.runs + buffer.count);
    }
    return s;
}

// The reverse of UnpackShape. Values are cut to bytes, and a list's length must fit one byte too,
// which leaves room for 62 runs.
std::vector<uint8_t> PackShape(const RunShape& shape) {
    std::vector<uint8_t> out(kShapeHeaderBytes, 0);
    out[4] = uint8_t(shape.columns);
    out[5] = uint8_t(shape.rows);
    out[6] = uint8_t(shape.intensity);
    for (const auto& list : shape.lists) {
        out.push_back(uint8_t(kShapeListHeaderBytes + kShapeRunBytes * list.size()));
        out.insert(out.end(), 3, 0);
        for (const ShapeRunValues& r : list) {
            out.push_back(uint8_t(r.dark));
            out.push_back(uint8_t(r.centre));
            out.push_back(uint8_t(r.length));
            out.push_back(uint8_t(r.line));
        }
    }
    // The total size is known only now; its four bytes were left zero in the header.
    WriteLe32(out.data(), int32_t(out.size()));
    return out;
}

// The lowest bit is the leftmost pixel of its byte: x = 10 is bit 2 of byte 1.
static bool Pixel(const std::vector<uint8_t>& bits, int32_t rowBytes, int32_t x, int32_t y) {
    return (bits[size_t(y) * size_t(rowBytes) + size_t(x / 8)] >> (x % 8)) & 1;
}
static void SetPixel(std::vector<uint8_t>& bits, int32_t rowBytes, int32_t x, int32_t y) {
    bits[size_t(y) * size_t(rowBytes) + size_t(x / 8)] |= uint8_t(1 << (x % 8));
}

// Adds the pixel to the right of and the pixel below each black one. Reading from one buffer and
// writing to the other keeps added pixels from spreading further in the same pass.
void ThickenBitmap(BitmapBuffers& b) {
    std::fill(b.to.begin(), b.to.end(), 0);
    for (int32_t y = 0; y < b.height; y++)
        for (int32_t x = 0; x < b.width; x++) {
            if (!Pixel(b.from, b.rowBytes, x, y)) continue;
            SetPixel(b.to, b.rowBytes, x, y);
            if (x + 1 < b.width) SetPixel(b.to, b.rowBytes, x + 1, y);
            if (y + 1 < b.height) SetPixel(b.to, b.rowBytes, x, y + 1);
        }
    // The result always ends up in `from`, so that steps can be chained.
    std::swap(b.from, b.to);
}

// Looks up a source pixel for each target pixel, which leaves no holes as moving the black pixels
// would. Distortion 0 copies the bitmap.
void DistortBitmap(BitmapBuffers& b, int distortion) {
    const int32_t W = b.width, H = b.height;
    std::fill(b.to.begin(), b.to.end(), 0);
    for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) {
            // Where the pixel at (x, y) comes from; shifts truncate toward zero.
            int32_t sx = x, sy = y;
            switch (distortion) {
            // With W 50 and H 40 the top row moves 39 * 50 / 200 = 9 pixels, the bottom row none.
            case 1: sx = x - (H - 1 - y) * W / (5 * H); break;  // slanted right, most at the top
            case 2: sx = x + (H - 1 - y) * W / (5 * H); break;
            // With W 80, targets 8 to 71 read sources 0 to 78: 64 columns, 80 % of the width.
            // Targets outside that range have no source and stay blank.
            case 3: sx = x * 10 / 8 - W / 8; break;             // narrowed to 80 % about the middle
            case 4: sy = y + (W - 1 - x) * H / (5 * W); break;  // slanted up, most at the left
            case 5: sy = y - (W - 1 - x) * H / (5 * W); break;
            case 6: sx = x - W / 8, sy = y + H / 8; break;  // up and right
            case 7: sx = x - W / 8, sy = y - H / 8; break;  // down and right
            default: break;
            }
            if (sx >= 0 && sx < W && sy >= 0 && sy < H && Pixel(b.from, b.rowBytes, sx, sy))
                SetPixel(b.to, b.rowBytes, x, y);
        }
    std::swap(b.from, b.to);
}

// Eight distortions of the plain bitmap, then the same eight of the thickened one.
const int kShapesPerSample = 16;

std::vector<std::vector<uint8_t>> DescribeSampleShapes(const InkImage& bitmap, int targetIntensity) {
    std::vector<std::vector<uint8_t>> shapes;
    const int32_t rowBytes = bitmap.RowBytes();
    std::vector<uint8_t> original(bitmap.bits, bitmap.bits + size_t(rowBytes) * size_t(bitmap.height));
    for (int k = 0; k < kShapesPerSample; k++) {
        // Each round starts from a fresh copy of the original, so distortions do not add up.
        BitmapBuffers b{bitmap.width, bitmap.height, rowBytes, original,
                        std::vector<uint8_t>(original.size())};
        // Thickening comes before the distortion: k = 11 is thickened, then narrowed.
        if (k >= 8) ThickenBitmap(b);
        DistortBitmap(b, k % 8);
        // Taken after the steps above because they swap the buffers; an earlier pointer could lead
        // to the discarded bitmap.
        InkImage image{b.from.data(), bitmap.rowWordsLess1, bitmap.width, bitmap.height};
        uint8_t counts[64];
        ComputeZoneCounts(image, 0, 0, bitmap.width, bitmap.height, counts);
        std::vector<uint8_t> description(kMaxShapeDescriptionBytes);
        // Described into a buffer of the greatest size, then cut to the bytes used.
        description.resize(size_t(DescribeZoneShape(counts, targetIntensity, description.data())));
        shapes.push_back(std::move(description));
    }
    return shapes;
}

// A run is long when it is dark and longer than six zones.
const int kLongRunLength = 48;

static bool LongRun(const ShapeRunValues& r) { return r.dark && r.length > kLongRunLength; }

// Orientation 0 means rows, 1 columns.
static int ListCount(const RunShape& s, int orientation) { return orientation == 0 ? s.rows : s.columns; }
static const std::vector<ShapeRunValues>& ListOf(const RunShape& s, int orientation, int index) {
    // The column lists follow all the row lists.
    return s.lists[size_t(orientation == 0 ? index : s.rows + index)];
}

// Gathers neighbouring lists that hold a long dark run into one block. Rows 3 and 4 with runs of
// 56 and 64 give a block from 3 to 4, shortest 56, longest 64.
static std::vector<LineBlock> BlocksOfShape(const RunShape& s) {
    std::vector<LineBlock> blocks;
    for (int o = 0; o < 2; o++) {
        // Reset for each orientation, or a block in the last rows would run on into the first
        // columns.
        bool open = false;
        for (int i = 0; i < ListCount(s, o); i++) {
            int shortest = std::numeric_limits<int>::max(), longest = -1;
            for (const ShapeRunValues& r : ListOf(s, o, i))
                if (LongRun(r))
                    shortest = std::min(shortest, int(r.length)), longest = std::max(longest, int(r.length));
            if (longest < 0) {
                open = false;
                continue;
            }
            if (!open) blocks.push_back({o, shortest, longest, i, i, 0});
            LineBlock& b = blocks.back();
            b.last = i;
            b.shortest = std::min(b.shortest, shortest);
            b.longest = std::max(b.longest, longest);
            open = true;
        }
    }
    return blocks;
}

// Starts from the blocks of the first shape, widens them by the touching blocks of all the shapes
// and keeps those that every shape has. A block absent from the first shape is therefore not
// found.
std::vector<LineBlock> FindLineBlocks(const std::vector<RunShape>& shapes) {
    if (shapes.empty()) return {};
    std::vector<LineBlock> known = BlocksOfShape(shapes[0]);
    std::vector<int> counts;
    // A block widened by a late shape may now touch blocks of an earlier one, so the passes
    // repeat, with fresh counts, until nothing moves. That ends, as limits only widen and stay
    // within those of the shapes' own blocks.
    bool widened = true;
    while (widened) {
        widened = false;
        counts.assign(known.size(), 0);
        for (const RunShape& s : shapes) {
            // A shape with several blocks touching the same known one counts once.
            std::vector<bool> counted(known.size(), false);
            for (const LineBlock& b : BlocksOfShape(s))
                for (size_t k = 0; k < known.size(); k++) {
                    LineBlock& n = known[k];
                    // Blocks next to each other count as touching: 2 to 3 meets 4 to 5.
                    if (n.orientation != b.orientation || b.first > n.last + 1 || b.last < n.first - 1)
                        continue;
                    LineBlock before = n;
                    n.shortest = std::min(n.shortest, b.shortest);
                    n.longest = std::max(n.longest, b.longest);
                    n.first = std::min(n.first, b.first);
                    n.last = std::max(n.last, b.last);
                    if (n.shortest != before.shortest || n.longest != before.longest ||
                        n.first != before.first || n.last != before.last)
                        widened = true;
                    if (!counted[k]) counted[k] = true, counts[k]++;
                }
        }
    }
    std::vector<LineBlock> kept;
    for (size_t k = 0; k < known.size(); k++) {
        const LineBlock& n = known[k];
        // Blocks not met in all the shapes go, and so do those too thick for a line: of eight
        // lists a block may cover five (4 to 8 halves exactly), not six.
        if (counts[k] != int(shapes.size()) || n.last - n.first > ListCount(shapes[0], n.orientation) / 2)
            continue;
        LineBlock b = n;
        // Ids number the kept blocks, without gaps for those dropped.
        b.id = int(kept.size());
        kept.push_back(b);
        char line[160];
        std::snprintf(
            line, sizeof line, "Line Block added: %s minlen: %d maxlen: %d, stpos: %d, enpos: %d, id: %d\n",
            b.orientation ? "Vertical" : "Horizontal", b.shortest, b.longest, b.first, b.last, b.id);
        ClassifierDebug(line);
    }
    return kept;
}

// First and last list of the orientation with a dark run in the length range.
static bool BlockSpan(const RunShape& s, const LineBlock& b, int* first, int* last) {
    *first = *last = -1;
    // The lists between first and last need not hold such a run themselves. The break leaves only
    // the current list's runs.
    for (int i = 0; i < ListCount(s, b.orientation); i++)
        for (const ShapeRunValues& r : ListOf(s, b.orientation, i))
            if (r.dark && r.length >= b.shortest && r.length <= b.longest) {
                if (*first < 0) *first = i;
                *last = i;
                break;
            }
    return *first >= 0;
}

// Finds the list of `other` that matches a list of `base` when a line lies elsewhere or is thicker
// there. The first block holding the index decides; outside all blocks the index stays the same.
int MapListToShape(const std::vector<LineBlock>& blocks, int orientation, int index, const RunShape& base,
                   const RunShape& other) {
    int mapped = index;
    for (const LineBlock& b : blocks) {
        if (b.orientation != orientation || index < b.first || index > b.last) continue;
        int bFirst, bLast, oFirst, oLast;
        if (!BlockSpan(base, b, &bFirst, &bLast) || !BlockSpan(other, b, &oFirst, &oLast)) break;
        // Scales the place within the base's span to the other's: spans 2 to 4 and 3 to 7 map list
        // 3 to 3 + 1 * 4 / 2 = 5.
        mapped = bLast == bFirst ? oFirst : oFirst + (index - bFirst) * (oLast - oFirst) / (bLast - bFirst);
        break;
    }
    // A block can be wider than its span in the base, so the scaling can overshoot: spans 3 to 4
    // and 3 to 7 would take list 2 to -1.
    return std::clamp(mapped, 0, ListCount(other, orientation) - 1);
}

// Best run of the same colour within the tolerance; cost centre difference
// plus half the length difference (kept doubled to stay whole).
static const ShapeRunValues* FindPartner(const ShapeRunValues& r, const std::vector<ShapeRunValues>& list,
                                         int tolerance) {
    const ShapeRunValues* best = nullptr;
    int bestCost = 0;
    for (const ShapeRunValues& c : list) {
        int dc = std::abs(int(c.centre) - int(r.centre)), dl = std::abs(int(c.length) - int(r.length));
        // Centre and length must each be within the tolerance, not just their sum.
        if (c.dark != r.dark || dc > tolerance || dl > tolerance) continue;
        int cost = 2 * dc + dl;
        // On equal cost the earlier run stays. The result points into the list and is valid while
        // that is unchanged.
        if (!best || cost < bestCost) best = &c, bestCost = cost;
    }
    return best;
}

// Halves round up for sums of 0 or more: 7 over 2 gives 4.
static int RoundedMean(int sum, int count) { return (sum + count / 2) / count; }

static RunShape EmptyLike(const RunShape& s) {
    RunShape out;
    out.rows = s.rows;
    out.columns = s.columns;
    out.intensity = s.intensity;
    // The lists are there but empty, so callers can add runs by list index straight away.
    out.lists.resize(s.lists.size());
    return out;
}

// The consensus keeps a run found in this share of the entry's shapes.
const int kConsensusPercent = 51;

// Lets the other shapes vote on each run of the base and averages the runs that agree. Runs the
// base lacks are never added, so each shape gives a consensus of its own. Returns the runs kept.
int BuildConsensusShape(const std::vector<RunShape>& shapes, int base, int tolerance,
                        const std::vector<LineBlock>& blocks, RunShape* out) {
    const RunShape& b = shapes[size_t(base)];
    *out = EmptyLike(b);
    int kept = 0;
    for (int o = 0; o < 2; o++)
        for (int i = 0; i < ListCount(b, o); i++)
            for (const ShapeRunValues& r : ListOf(b, o, i)) {
                // The base's own run is the first vote.
                int found = 1, centre = r.centre, length = r.length, line = r.line;
                for (size_t t = 0; t < shapes.size(); t++) {
                    // Shapes of another grid cannot vote, yet they still count in the total below.
                    if (int(t) == base || shapes[t].rows != b.rows || shapes[t].columns != b.columns)
                        continue;
                    int j = MapListToShape(blocks, o, i, b, shapes[t]);
                    if (const ShapeRunValues* p = FindPartner(r, ListOf(shapes[t], o, j), tolerance)) {
                        found++;
                        centre += p->centre;
                        length += p->length;
                        line += p->line;
                    }
                }
                // Of 16 shapes 9 must agree (900 against 816), as 8 fall short; of two shapes both
                // must.
                if (found * 100 < kConsensusPercent * int(shapes.size())) continue;
                out->lists[size_t(o == 0 ? i : b.rows + i)].push_back({r.dark, RoundedMean(centre, found),
                                                                       RoundedMean(line, found),
                                                                       RoundedMean(length, found)});
                kept++;
            }
    return kept;
}

int MergeShapes(const RunShape& first, const RunShape& second, int tolerance,
                const std::vector<LineBlock>& blocks, RunShape* out) {
    *out = EmptyLike(first);
    // With different grids the lists do not correspond; the result is then an empty shape.
    if (first.rows != second.rows || first.columns != second.columns) return 0;
    int kept = 0;
    for (int o = 0; o < 2; o++)
        for (int i = 0; i < ListCount(first, o); i++) {
            // Places come from `first`, so swapping the two shapes can give another result.
            int j = MapListToShape(blocks, o, i, first, second);
            for (const ShapeRunValues& r : ListOf(first, o, i))
                if (const ShapeRunValues* p = FindPartner(r, ListOf(second, o, j), tolerance)) {
                    out->lists[size_t(o == 0 ? i : first.rows + i)].push_back(
                        {r.dark, RoundedMean(r.centre + p->centre, 2), RoundedMean(r.line + p->line, 2),
                         RoundedMean(r.length + p->length, 2)});
                    kept++;
                }
        }
    return kept;
}

// The item and the key signature codes of a flat count as one class, and likewise those of a
// sharp.
bool SameShapeClass(int a, int b) {
    auto canonical = [](int c) {
        return c == kItemCodeFlat ? kSymbolCodeFlatKey : c == kItemCodeSharp ? kSymbolCodeSharpKey : c;
    };
    return canonical(a) == canonical(b);
}

// The first header or part flags item decides, giving a part from 0 to 3; CheckSampleChoice relies
// on that range for its index.
int ShapeEntryPart(ShapeEntryView entry) {
    for (const uint8_t* item = entry.Items(); item[0] != kItemEnd; item += item[1]) {
        if (item[0] == kItemHeader) return (item[2 + kSamplePlacement] >> 4) & 3;
        // The flags are tested in a fixed order: with 4 and 8 both set the part is 1.
        if (item[0] == kItemPartFlags) return item[2] & 4 ? 1 : item[2] & 8 ? 2 : item[2] & 1 ? 3 : 0;
    }
    return 0;
}

namespace {
// The family's entries, read once per pass over the tables.
struct EntryRef {
    // The offset also serves as the entry's identity when a shape must skip its own source.
    int32_t offset;
    ShapeEntryView view;
    int family, typeCode, part;
};
// Entries lie end to end with varying lengths, so they are found only by walking from the first.
// The views point into tables.entries, which must not change while they are in use.
std::vector<EntryRef> EntriesOf(const ShapeClassifierTables& tables) {
    std::vector<EntryRef> refs;
    size_t at = 0;
    for (int32_t e = 0; e < tables.entryCount && at < tables.entries.size(); e++) {
        ShapeEntryView v{tables.entries.data() + at};
        refs.push_back({int32_t(at), v, v.Family(), v.TypeCode(), ShapeEntryPart(v)});
        at += size_t(v.Length());
    }
    return refs;
}
}  // namespace

// Compares the shape with the stored shapes of its family and splits the distances into same class
// and part, and other classes. The same class with another part belongs to neither side.
bool EvaluateShape(const ShapeClassifierTables& tables, const uint8_t* shape, int family, int typeCode,
                   int part, int32_t ownEntry, int ownShape, ShapeEvaluation* result) {
    RunListBuffer a, b;
    uint64_t sameSum = 0, otherSum = 0;
    int sameCount = 0, otherCount = 0;
    uint32_t sameMax = 0, otherMin = std::numeric_limits<uint32_t>::max(), otherMax = 0;
    for (const EntryRef& e : EntriesOf(tables)) {
        if (e.family != family) continue;
        bool same = SameShapeClass(e.typeCode, typeCode);
        if (same && e.part != part) continue;
        for (int s = 0; s < e.view.ShapeCount(); s++) {
            // The shape it was made from would come out unduly near and lower the figures of its
            // own class.
            if (e.offset == ownEntry && s == ownShape) continue;
            uint8_t category;
            uint32_t d =
                CompareShapes(tables.shapes.data() + e.view.ShapeOffset(s), shape, e.view, &category, &a, &b);
            if (d == kNotComparable) continue;
            if (same) {
                sameSum += d, sameCount++, sameMax = std::max(sameMax, d);
            } else {
                otherSum += d, otherCount++, otherMin = std::min(otherMin, d),
                                             otherMax = std::max(otherMax, d);
            }
        }
    }
    // Without distances on both sides there is nothing to set a limit between; the result is left
    // unset.
    if (!sameCount || !otherCount) return false;
    uint32_t sameMean = uint32_t((sameSum + uint64_t(sameCount) / 2) / uint64_t(sameCount));
    uint32_t otherMean = uint32_t((otherSum + uint64_t(otherCount) / 2) / uint64_t(otherCount));
    // Midway between the own mean and the nearest other, but not beyond that other: 20 and 60 give
    // 40, 80 and 60 give 60.
    result->safe = std::min(otherMin, (sameMean + otherMin) / 2);
    // Midway between the farthest own and the mean other, but at least the farthest own: 50 and
    // 110 give 80.
    result->maybe = std::max(sameMax, (sameMax + otherMean) / 2);
    // Above 1 when even the nearest other class lies farther than the farthest own shape. If the
    // own distances are all 0, the other distance itself stands in.
    result->separation = sameMax ? double(otherMin) / sameMax : double(otherMin);
    result->meanRatio = sameMean ? double(otherMean) / sameMean : 0;
    result->maxRatio = sameMax ? double(otherMax) / sameMax : 0;
    return true;
}

// Four parts for each of 256 type codes, indexed 4 * type + part.
const int kAmbiguityFlags = 1024;

// Picks the nearest stored shape as the classifier would and tells whether it has the right class.
// On the way it flags the types and parts that fall between the two limits.
bool CheckSampleChoice(const ShapeClassifierTables& tables, const uint8_t* shape, int family, int typeCode,
                       int part, int32_t ownEntry, int ownShape, uint32_t safe, uint32_t maybe,
                       std::vector<bool>* ambiguous) {
    RunListBuffer a, b;
    const EntryRef* chosen = nullptr;
    uint32_t best = 0;
    int chosenShape = 0;
    // Kept in a variable because `chosen` points into it after the loop.
    std::vector<EntryRef> entries = EntriesOf(tables);
    for (const EntryRef& e : entries) {
        if (e.family != family) continue;
        bool same = SameShapeClass(e.typeCode, typeCode);
        for (int s = 0; s < e.view.ShapeCount(); s++) {
            if (e.offset == ownEntry && s == ownShape) continue;
            uint8_t category;
            uint32_t d =
                CompareShapes(tables.shapes.data() + e.view.ShapeOffset(s), shape, e.view, &category, &a, &b);
            if (d == kNotComparable) continue;
            // Comes before the skip below: another part of the same class is flagged as ambiguous
            // although it cannot be chosen.
            if ((!same || e.part != part) && d >= safe && d < maybe)
                (*ambiguous)[size_t(4 * e.typeCode + e.part)] = true;
            if (same && e.part != part) continue;
            if (!chosen || d < best) chosen = &e, best = d, chosenShape = s;
        }
    }
    bool correct = chosen && SameShapeClass(chosen->typeCode, typeCode) && chosen->part == part;
    char line[160];
    if (chosen)
        std::snprintf(line, sizeof line, "%sChose Type %x(%d) sample: %d part: %d (score %u)\n",
                      correct ? "CORRECT! - " : "WRONG! - ", chosen->typeCode, chosen->typeCode, chosenShape,
                      chosen->part, best);
    else
        std::snprintf(line, sizeof line, "WRONG! - nothing to choose from\n");
    ClassifierDebug(line);
    return correct;
}

namespace {
// A shape in training. Its packed bytes and ratio belong to the shape last given to Evaluate, so a
// changed shape must go through it again.
struct Slot {
    RunShape shape;
    std::vector<uint8_t> packed;
    double ratio = 0;
    int origin = 0;  // the entry's shape it grew from
    bool evaluated = false;
};

// The entry being trained, as EvaluateShape needs it; `tables` are the untrained ones.
struct EntryContext {
    const ShapeClassifierTables* tables;
    int32_t offset;
    int family, typeCode, part;
};

// Packs the slot's shape and rates it by its separation. A slot that cannot be rated gets ratio 0,
// so it loses against those that can.
bool Evaluate(const EntryContext& c, Slot* slot, ShapeEvaluation* ev) {
    slot->packed = PackShape(slot->shape);
    slot->evaluated = EvaluateShape(*c.tables, slot->packed.data(), c.family, c.typeCode, c.part, c.offset,
                                    slot->origin, ev);
    slot->ratio = slot->evaluated ? ev->separation : 0;
    return slot->evaluated;
}

// The attribute has the compiler check the arguments against the format. Text beyond 511
// characters is cut off.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    ClassifierDebug(line);
}

// In eighths of a zone, like centres and lengths: 8 allows a whole zone.
const int kConsensusTolerances[] = {0, 4, 8, 12};
const int kMergeTolerances[] = {0, 2, 4, 6, 8};

// Merges slot pairs that evaluate at least as well merged as they did apart.
std::vector<Slot> MergeSlots(const EntryContext& c, std::vector<Slot> slots, int tolerance,
                             const std::vector<LineBlock>& blocks) {
    // The slots came by value, so the caller can try one tolerance after another on the same list.
    for (size_t i = 0; i < slots.size(); i++)
        for (size_t m = i + 1; m < slots.size();) {
            Slot one, two;
            // Both trials take the origin of slot i, so rating leaves out that one stored shape.
            one.origin = two.origin = slots[i].origin;
            ShapeEvaluation ev;
            // Merging is not symmetric, as list places come from the first shape, so both orders
            // are tried; on a tie the first wins.
            bool okOne = MergeShapes(slots[i].shape, slots[m].shape, tolerance, blocks, &one.shape) > 0 &&
                         Evaluate(c, &one, &ev);
            bool okTwo = MergeShapes(slots[m].shape, slots[i].shape, tolerance, blocks, &two.shape) > 0 &&
                         Evaluate(c, &two, &ev);
            Slot* better = okOne && (!okTwo || one.ratio >= two.ratio) ? &one : okTwo ? &two : nullptr;
            // Slots rated 1.5 and 1.1 are merged if the result reaches 1.3.
            if (better && better->ratio >= (slots[i].ratio + slots[m].ratio) / 2) {
                slots[i] = std::move(*better);
                // The next slot moves into place m, so m stays; the merged slot i goes on to meet
                // it.
                slots.erase(slots.begin() + std::ptrdiff_t(m));
            } else {
                m++;
            }
        }
    return slots;
}

double MeanRatio(const std::vector<Slot>& slots) {
    double sum = 0;
    for (const Slot& s : slots) sum += s.ratio;
    return slots.empty() ? 0 : sum / double(slots.size());
}

// Thresholds of an untrainable entry: stored in 16 bits they read as 0.
const uint32_t kNoThreshold = 65536;
const uint32_t kMaxThreshold = 65535;

// Sums over all trained entries, divided for the closing message in TrainShapeClassifier.
struct TrainTotals {
    int checked = 0, correct = 0;
    double ratioSum = 0;
    double distanceSum = 0;
    double nodeSum = 0, originalNodeSum = 0;
    int shapes = 0;
};

// Trains one entry's shapes into the draft; false when it cannot be done.
void TrainEntry(const EntryContext& c, const std::vector<RunShape>& shapes,
                const std::vector<LineBlock>& blocks, ShapeEntryDraft* draft, TrainTotals* totals) {
    // Three stages: a consensus for each shape, merging of the slots, then thresholds and the
    // draft's items and shapes.
    std::vector<Slot> slots;
    for (int s = 0; s < int(shapes.size()); s++) {
        // Starts as the shape itself, which stays if no consensus can be rated.
        Slot best;
        best.shape = shapes[size_t(s)];
        best.origin = s;
        bool found = false;
        for (int tolerance : kConsensusTolerances) {
            Slot trial;
            trial.origin = s;
            int nodes = BuildConsensusShape(shapes, s, tolerance, blocks, &trial.shape);
            ShapeEvaluation ev;
            // Ends the search for this shape; the best found at a smaller tolerance still stands.
            if (nodes == 0 || !Evaluate(c, &trial, &ev)) {
                Log("Type %d, sample %d part %d - Can't find both same and different statistics\n",
                    c.typeCode, s, c.part);
                break;
            }
            Log("Distance %d - Node count: %d, Node ratio: %f, avratio: %f, minratio: %f, maxratio: %f\n",
                tolerance, nodes, double(nodes) / std::max(1, shapes[size_t(s)].RunCount()), ev.meanRatio,
                ev.separation, ev.maxRatio);
            // Only a higher ratio replaces the best, so on a tie the smaller tolerance stays.
            if (!found || trial.ratio > best.ratio) best = std::move(trial), found = true;
        }
        if (!found) {
            ShapeEvaluation ev;
            // Gives the unaltered shape a ratio too, as merging compares ratios.
            Evaluate(c, &best, &ev);
        }
        Log("ORIGNL - %d) Type %x part %d - nnodes: %d (%f of orig.), avratio: %f\n", s, c.typeCode, c.part,
            best.shape.RunCount(), double(best.shape.RunCount()) / std::max(1, shapes[size_t(s)].RunCount()),
            best.ratio);
        slots.push_back(std::move(best));
    }

    size_t before = slots.size();
    int bestTolerance = kMergeTolerances[0];
    double bestMean = -1;
    // Trial merges on copies. Starting from -1 lets the first tolerance in even at a mean of 0,
    // and ties keep the smaller one.
    for (int tolerance : kMergeTolerances) {
        double mean = MeanRatio(MergeSlots(c, slots, tolerance, blocks));
        if (mean > bestMean) bestMean = mean, bestTolerance = tolerance;
    }
    slots = MergeSlots(c, slots, bestTolerance, blocks);

    std::vector<bool> ambiguous(kAmbiguityFlags, false);
    // The entry takes the smallest safe limit of its slots but the mean of their maybe limits: 40
    // and 30 give 30, 80 and 95 give 88.
    uint64_t safe = kNoThreshold;
    int64_t maybeSum = 0;
    int evaluated = 0;
    for (Slot& slot : slots) {
        ShapeEvaluation ev;
        // Such a slot adds nothing to the thresholds, yet its shape is still stored below.
        if (!Evaluate(c, &slot, &ev)) continue;
        Log("Type %x(%d) part %d - nnodes: %d, avratio: %f, safe score: %u, maybe score: %u ", c.typeCode,
            c.typeCode, c.part, slot.shape.RunCount(), ev.separation, ev.safe, ev.maybe);
        // Checked against the slot's own limits, not the group's, which are not settled until the
        // loop ends.
        bool correct = CheckSampleChoice(*c.tables, slot.packed.data(), c.family, c.typeCode, c.part,
                                         c.offset, slot.origin, ev.safe, ev.maybe, &ambiguous);
        totals->checked++;
        totals->correct += correct ? 1 : 0;
        totals->ratioSum += ev.separation;
        totals->distanceSum += ev.safe;
        safe = std::min<uint64_t>(safe, ev.safe);
        maybeSum += ev.maybe;
        evaluated++;
    }
    // With no slot rated both limits stay at 65536 and are stored as 0, and then no distance can
    // fall below them.
    uint32_t maybe = evaluated ? uint32_t((maybeSum + evaluated / 2) / evaluated) : kNoThreshold;
    // Real distances beyond 16 bits are held at the largest; only "none"
    // reads back as 0.
    if (safe != kNoThreshold) safe = std::min<uint64_t>(safe, kMaxThreshold);
    if (evaluated) maybe = std::min(maybe, kMaxThreshold);
    Log("(Merged %d shapes into %d) Group score thresholds - safe: %u, maybe: %u\n", int(before),
        int(slots.size()), uint32_t(safe), maybe);
    AddThresholdItem(draft->items, uint32_t(safe), maybe);
    std::vector<std::pair<int, int>> pairs;
    // Takes the flag index apart again: 150 is type 37, part 2.
    for (int f = 0; f < kAmbiguityFlags; f++)
        if (ambiguous[size_t(f)]) pairs.push_back({f / 4, f % 4});
    if (!pairs.empty()) {
        std::string text = "Ambiguous chars:";
        // The limit here concerns the message; AddAmbiguousItem is handed the whole list.
        for (size_t p = 0; p < pairs.size() && p < size_t(kMaxAmbiguousPairs); p++) {
            char pair[16];
            std::snprintf(pair, sizeof pair, " %x:%x", pairs[p].first, pairs[p].second);
            text += pair;
        }
        ClassifierDebug((text + "\n").c_str());
        AddAmbiguousItem(draft->items, pairs);
    }
    for (Slot& slot : slots) {
        totals->nodeSum += slot.shape.RunCount();
        // The run count of the input shape the slot grew from, to show how much training thinned
        // the shapes.
        totals->originalNodeSum += shapes[size_t(slot.origin)].RunCount();
        totals->shapes++;
        draft->shapes.push_back(PackShape(slot.shape));
    }
}
}  // namespace

// Builds a whole new set beside the old one. If an entry cannot be appended, it returns false and
// `tables` and `report` are untouched.
bool TrainShapeClassifier(ShapeClassifierTables& tables, ShapeTrainingReport* report) {
    ShapeClassifierTables trained;
    std::copy(std::begin(tables.targetIntensity), std::end(tables.targetIntensity), trained.targetIntensity);
    TrainTotals totals;
    for (const EntryRef& e : EntriesOf(tables)) {
        // Entries of unknown type are not carried over, though until the end they still take part
        // in the distances of their family.
        if (e.typeCode == kUnknownTypeCode) continue;
        ShapeEntryDraft draft;
        draft.family = e.family;
        draft.typeCode = e.typeCode;
        const uint8_t* items = e.view.Items();
        // Walks to the end marker so that the items are copied without it and new ones can be
        // added behind them.
        const uint8_t* end = items;
        while (end[0] != kItemEnd) end += end[1];
        draft.items.assign(items, end);
        std::vector<RunShape> shapes;
        for (int s = 0; s < e.view.ShapeCount(); s++)
            shapes.push_back(UnpackShape(tables.shapes.data() + e.view.ShapeOffset(s)));
        std::vector<LineBlock> blocks;
        // Entries of type 0 get no line blocks and, below, no training.
        if (e.typeCode != 0) blocks = FindLineBlocks(shapes);
        for (const LineBlock& b : blocks)
            AddLineBlockItem(draft.items, b.orientation, b.shortest, b.longest, b.first, b.last, b.id);
        // A single shape has nothing to agree with, so it is copied byte for byte; its size stands
        // in its first four bytes.
        if (shapes.size() <= 1 || e.typeCode == 0) {
            for (int s = 0; s < e.view.ShapeCount(); s++) {
                const uint8_t* shape = tables.shapes.data() + e.view.ShapeOffset(s);
                draft.shapes.emplace_back(shape, shape + ReadLe32(shape));
            }
        } else {
            TrainEntry({&tables, e.offset, e.family, e.typeCode, e.part}, shapes, blocks, &draft, &totals);
        }
        // All entries but the unknown ones come through here, trained or copied, in their old
        // order.
        if (!AppendShapeEntry(trained, draft)) return false;
    }
    Log("\nAlgorithm Performance - Accuracy: %f%%, Ratio level: %f, Average distance: %f, Average nodes: %f "
        "(%f of "
        "orig.)\n\n",
        totals.checked ? 100.0 * totals.correct / totals.checked : 0.0,
        totals.checked ? totals.ratioSum / totals.checked : 0.0,
        totals.checked ? totals.distanceSum / totals.checked : 0.0,
        totals.shapes ? totals.nodeSum / totals.shapes : 0.0,
        totals.originalNodeSum > 0 ? totals.nodeSum / totals.originalNodeSum : 0.0);
    if (report) {
        report->checked = totals.checked;
        report->correct = totals.correct;
    }
    // Not before this point: the entry views and the distances above read the old tables.
    tables = std::move(trained);
    return true;
}
