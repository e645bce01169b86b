// guitarframes.cpp: guitar chord frames above the staves (see guitarframes.h).
#include "reading/pipeline/guitarframes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "reading/core/stavegroup.h"
#include "reading/core/staves.h"
#include "reading/pipeline/textchars.h"

namespace {

const int kGridLines = 5;
// Six strings leave five gaps between the first and the last, which is why ReadGuitarFrameGrid
// divides the grid's width by 5; the five grid lines bound the four fret spaces in the same way.
const int kStrings = 6;
const int kFretSpaces = 4;
// Shares the strings array with the finger dots, so it must stay clear of 0 (no mark) and 1 to 4
// (the dot's fret space).
const uint8_t kStringMuted = 7;
const double kDenseSpace = 0.5;
const double kMaxFrameAspect = 1.3;  // height / width
const int kFretNumberScore = 100;
const int kChordNameChars = 16;
const int kMaxItemsToLink = kMaxNoteItems;
const int16_t kFirstRestCode = 64, kLastRestCode = 74;

// A pixel off the page reads as white, so callers may scan windows that hang over the page edge
// without clipping them first.
bool Black(const BitPlane& image, int x, int y) {
    return x >= 0 && y >= 0 && x < image.width && y < image.height && image.Black(x, y);
}

// 8-connected components of the rectangle [left, right) x [top, bottom).
std::vector<FrameBlob> Components(const BitPlane& image, int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image.width);
    bottom = std::min(bottom, image.height);
    std::vector<FrameBlob> boxes;
    // This must come before the allocation below, whose size would wrap to something huge if a
    // clipped side were negative.
    if (right <= left || bottom <= top) return boxes;
    const int w = right - left;
    std::vector<uint8_t> seen(size_t(w) * (bottom - top), 0);
    std::vector<int> stack;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++) {
            // Paper a whole byte at a time.
            if ((x & 7) == 0 && x + 8 <= right && image.Row(y)[x >> 3] == 0) {
                // Together with the loop's own step this lands on the next byte: from x = 16 it
                // goes to 23, then 24. The test asks for an aligned x and a whole byte inside the
                // rectangle, so no pixel beyond the right side decides the skip.
                x += 7;
                continue;
            }
            size_t at = size_t(y - top) * w + (x - left);
            if (seen[at] || !image.Black(x, y)) continue;
            // A pixel is marked when it is pushed, not when it is popped, so it enters the stack
            // once at most and the stack never outgrows the rectangle's area. The explicit stack
            // also keeps a large blob from exhausting the call stack.
            seen[at] = 1;
            // Boxes are half-open: x1 and y1 lie one past the last black pixel, so a lone pixel
            // has width and height 1.
            FrameBlob b{x, x + 1, y, y + 1};
            stack.assign(1, int(at));
            while (!stack.empty()) {
                int p = stack.back();
                stack.pop_back();
                int px = left + p % w, py = top + p / w;
                b.x0 = std::min(b.x0, px);
                b.x1 = std::max(b.x1, px + 1);
                b.y0 = std::min(b.y0, py);
                b.y1 = std::max(b.y1, py + 1);
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int nx = px + dx, ny = py + dy;
                        // Growth stops at the rectangle, so a shape that runs on beyond it comes
                        // back cut off, with a box that touches the side. ComponentMarks and
                        // FindStaveFrames rely on this to reject partial shapes.
                        if (nx < left || ny < top || nx >= right || ny >= bottom) continue;
                        size_t n = size_t(ny - top) * w + (nx - left);
                        if (seen[n] || !image.Black(nx, ny)) continue;
                        seen[n] = 1;
                        stack.push_back(int(n));
                    }
            }
            // Boxes come out in the order of their topmost rows, then by column within that row,
            // not from left to right.
            boxes.push_back(b);
        }
    return boxes;
}

// Keeps the components whose sizes lie within the limits, both ends included, and stops at
// limits.cap, so out must have room for that many. When there are more, those met first in scan
// order stay.
int ComponentOutlines(const BitPlane& image, int left, int top, int right, int bottom,
                      const BlobLimits& limits, FrameBlob* out) {
    int n = 0;
    for (const FrameBlob& b : Components(image, left, top, right, bottom)) {
        int w = b.x1 - b.x0, h = b.y1 - b.y0;
        if (w < limits.minWidth || h < limits.minHeight || w > limits.maxWidth || h > limits.maxHeight)
            continue;
        if (n >= limits.cap) break;
        out[n++] = b;
    }
    return n;
}

int ComponentMarks(const BitPlane& image, int left, int top, int right, int bottom, FrameBlob* out) {
    int n = 0;
    for (const FrameBlob& b : Components(image, left, top, right, bottom)) {
        // The comparison is with the rectangle as asked for, before Components clips it to the
        // page. With left = -3 a mark in page column 0 counts as inside; with left = 0 it is
        // dropped as touching the side.
        bool inside = b.x0 > left && b.y0 > top && b.x1 < right && b.y1 < bottom;
        if (!inside) continue;
        if (n >= kMaxMarkBlobs) break;
        out[n++] = b;
    }
    return n;
}

// Both component searches go through this shared pair of functions, which SetGuitarFrameBlobSeam
// replaces for all later calls.
GuitarFrameBlobSeam gBlobs = DefaultGuitarFrameBlobSeam();

// Keeps the sample windows of IsCrossMark at least a pixel wide and high; a quarter of a 3-pixel
// mark would otherwise be 0 and measure no ink.
int SizeRule(int n) { return n >= 2 ? n : 1; }

// The end is the last inked column itself, not one past it, and y is the row the search began on,
// not the line's average height.
struct GridLine {
    int start, end, y;
};

// The line followed rightwards from (x, y): a column is inked when any row
// within the half unit is black; more than H bare columns end it.
GridLine FollowLine(const BitPlane& image, const FrameBlob& box, int x, int y) {
    const int h = StaveHalfUnit;
    int end = x, bare = 0;
    for (int c = x; c < box.x1; c++) {
        bool inked = false;
        // The rows looked at stay around the starting y and do not follow the line, so a slope is
        // tolerated as far as the half unit reaches.
        for (int r = std::max(y - h, box.y0); r < std::min(y + h, box.y1) && !inked; r++)
            inked = Black(image, c, r);
        if (inked) {
            end = c;
            // An inked column clears the count, so each gap of up to h columns is bridged, however
            // many there are. The columns of the last gap are not part of the length.
            bare = 0;
        } else if (++bare > h) {
            break;
        }
    }
    return {x, end, y};
}

// The five grid lines, sorted by y; false when fewer are found.
bool FindGridLines(const BitPlane& image, const FrameBlob& box, GridLine lines[kGridLines]) {
    const int w = box.x1 - box.x0;
    // At 300 dpi a box 100 pixels wide asks for runs longer than min(75, 60) = 60 pixels and keeps
    // lines more than min(12, 6) = 6 rows apart. For a box 40 wide the figures are 30 and 5.
    const int shortest = std::min(3 * w / 4, ReadingScore.resolution / 5);
    const int tolerance = std::min(3 * w / 4 / 6, ReadingScore.resolution / 50);
    // Each pass tries every black pixel as a start and takes the longest line left. Rows within
    // the tolerance of a line already taken are barred, or a line several pixels thick would be
    // found again as its own neighbour.
    for (int found = 0; found < kGridLines; found++) {
        GridLine best{0, -1, 0};
        for (int x = box.x0; x < box.x1; x++)
            for (int y = box.y0; y < box.y1; y++) {
                bool near = false;
                for (int k = 0; k < found && !near; k++) near = std::abs(y - lines[k].y) <= tolerance;
                if (near || !Black(image, x, y)) continue;
                GridLine line = FollowLine(image, box, x, y);
                if (line.end - line.start > shortest && line.end - line.start > best.end - best.start)
                    best = line;
            }
        // An end of -1 means no run was long enough in this pass, and the box is given up as no
        // grid.
        if (best.end < 0) return false;
        lines[found] = best;
    }
    // The lines were found by length; ReadFingerDot needs them from top to bottom, since space f
    // lies between lines f and f + 1.
    std::sort(lines, lines + kGridLines, [](const GridLine& a, const GridLine& b) { return a.y < b.y; });
    return true;
}

// The finger dot of one string: 1..4 its fret space, 0 none, -1 a string too
// dense to be a frame's.
int ReadFingerDot(const BitPlane& image, const GridLine lines[kGridLines], int bandLeft, int bandRight,
                  float k) {
    double density[kFretSpaces] = {};
    int widest[kFretSpaces] = {};
    for (int f = 0; f < kFretSpaces; f++) {
        int yTop = lines[f].y, yBottom = lines[f + 1].y, gap = yBottom - yTop;
        int black = 0;
        for (int y = yTop + 1; y < yBottom; y++)
            for (int x = bandLeft; x < bandRight; x++) black += Black(image, x, y);
        // The rows counted lie strictly between the two lines, gap - 1 of them. Touching lines or
        // an empty band give area 0, and the density then stays 0 instead of dividing by it.
        int area = (bandRight - bandLeft) * std::max(0, gap - 1);
        density[f] = area > 0 ? double(black) / area : 0;
        // The middle third keeps the thickness of the grid lines out of the width: with yTop = 100
        // and a gap of 12, rows 104 to 107 are measured.
        for (int y = yTop + gap / 3; y < yTop + 2 * gap / 3; y++) {
            int row = 0;
            for (int x = bandLeft; x < bandRight; x++) row += Black(image, x, y);
            widest[f] = std::max(widest[f], row);
        }
    }
    int best = 0;
    // On equal densities the upper space wins.
    for (int f = 1; f < kFretSpaces; f++)
        if (density[f] > density[best]) best = f;
    int dense = 0;
    for (int f = 0; f < kFretSpaces; f++)
        if (f != best && density[f] > kDenseSpace) dense++;
    // The densest space may be full of ink and one more may be too. Two dense spaces besides the
    // best, so three of the four, mean a solid shape rather than a string with a dot.
    if (dense > 1) return -1;
    // The string's own line adds to the row count, so being black is not enough: with strings 15
    // pixels apart a row must hold at least 6 black pixels to make a dot.
    return widest[best] > int(k / 3) ? best + 1 : 0;
}

// Searches a window two string gaps wide, centred on the string, from two gaps above the grid up
// to just short of its top line. With k = 16 and a string at x = 200 the band is 192 to 208 and
// the window 184 to 216. Marks touching the window's sides are left out by the default search.
bool CrossAbove(const BitPlane& image, int bandLeft, int bandRight, float half, int topLine, float k) {
    FrameBlob blobs[kMaxMarkBlobs];
    int n = gBlobs.marks(image, int(bandLeft - half), int(topLine - 2 * k), int(bandRight + half),
                         topLine - 1, blobs);
    for (int i = 0; i < n; i++) {
        const FrameBlob& b = blobs[i];
        int w = b.x1 - b.x0, h = b.y1 - b.y0;
        if (w <= 2 * StaveLineUnit || h <= 2 * StaveLineUnit) continue;
        double aspect = double(h) / w;
        // The bounds are nearly reciprocal (1 / 1.66 is about 0.6), so a mark may be as much too
        // wide as too tall.
        if (aspect >= 0.6 && aspect <= 1.66 && IsCrossMark(image, b)) return true;
    }
    return false;
}

// The number printed right of the grid's top: a first digit 2..9 stands
// alone; after 0 or 1 one more accepted character is taken when it is at
// most 5 (a 17 reads 1: frames start at fret 15 at most).
int ReadFirstFret(const BitPlane& image, int right, int topLine, float k) {
    FrameBlob blobs[kMaxMarkBlobs];
    int n = gBlobs.marks(image, right + StaveHalfUnit, int(topLine - k), int(right + 6 * k),
                         int(topLine + 2 * k), blobs);
    // The search returns marks in scan order, where a taller second digit could come first; the
    // number has to be read from left to right.
    std::sort(blobs, blobs + n, [](const FrameBlob& a, const FrameBlob& b) { return a.x0 < b.x0; });
    char text[3] = {};
    int length = 0;
    for (int i = 0; i < n; i++) {
        const FrameBlob& b = blobs[i];
        int w = b.x1 - b.x0, h = b.y1 - b.y0;
        if (h <= 2 * StaveLineUnit || double(h) / w < 0.4) continue;
        char read[2] = {};
        int score = ReadTextChar(image.bits, image.rowBytes / 4 - 1, image.height, b.x0, b.y0, b.x1, b.y1,
                                 read, false, false);
        // A mark read with too low a score is passed over without ending the search, so a smudge
        // before the number does no harm.
        if (score < kFretNumberScore || read[0] == 0) continue;
        if (length == 0) {
            if (read[0] < '0' || read[0] > '9') continue;
            text[length++] = read[0];
            if (read[0] >= '2') break;
            continue;
        }
        // Whether or not this character is taken, the loop ends here, so text holds two characters
        // at most and its third stays the terminator. A 1 followed by 2 gives 12.
        if (read[0] <= '5') text[length++] = read[0];
        break;
    }
    // With no digit read the text is empty and the result is 0, the value firstFret starts from.
    return std::atoi(text);
}

// Half-open ranges: boxes that merely meet at an edge do not overlap.
bool Overlaps(int left, int right, const FrameBlob& box) { return left < box.x1 && right > box.x0; }

// The test of step b: the record lies in the frame's column, reaches down to
// near its top, is at most twice its width and starts above its bottom.
bool InsideFrame(int left, int top, int right, int bottom, const FrameBlob& box) {
    // The margin is a fifth of the frame's height: for a frame 60 high with its top at 500, a
    // record must reach down to row 488 or lower.
    int w = box.x1 - box.x0, h = box.y1 - box.y0;
    return Overlaps(left, right, box) && bottom >= box.y0 - h / 5 && right - left <= 2 * w && top <= box.y1;
}

// Removes what was read out of the frame's own ink. Notes are matched by staff and columns and
// need only start no lower than the frame's bottom, so one higher up in the same columns goes too.
// The other lists are tested with InsideFrame, whatever their staff.
void ClearFrameInside(PageWorkingSet& set, int staff, const FrameBlob& box) {
    NoteRecord* notes = set.notes.get();
    for (int n = 0; n < set.noteCount;) {
        const NoteRecord& r = notes[n];
        // After a deletion n stays where it is, since the count has shrunk and another record may
        // now stand at n; stepping on would skip it.
        if (r.staff == staff && r.doubt <= kDoubtAccepted && Overlaps(r.left, r.right, box) &&
            r.top <= box.y1)
            DeleteNoteRecord(notes, &set.noteCount, n);
        else
            n++;
    }
    for (int i = 0; i < set.shortTextCount; i++) {
        ShortTextItem& t = set.shortTexts[i];
        // Chord symbols are spared here because TakeChordName looks for the frame's name among
        // them afterwards.
        if (t.type != kTextItemChordSymbol && InsideFrame(t.left, t.top, t.right, t.bottom, box))
            t.type = kTextDiscarded;
    }
    for (int i = 0; i < set.textCount; i++) {
        TextItem& t = set.texts[i];
        if (t.type != kTextItemChordSymbol && InsideFrame(t.left, t.top, t.right, t.bottom, box))
            t.type = kTextDiscarded;
    }
    for (int i = 0; i < set.slurCount; i++) {
        SlurRecord& s = set.slurs[i];
        if (s.apexPos == kSlurDropped) continue;
        // The low seven bits of the bulge are the height of the arc and the bit of 128 says it
        // rises. Ends at 400 and 410 with a height of 20 span rows 380 to 410 when it is set, 400
        // to 430 when it is clear.
        int rise = s.bulge & 127;
        int top = std::min(s.leftY, s.rightY) - ((s.bulge & 128) ? rise : 0);
        int bottom = std::max(s.leftY, s.rightY) + ((s.bulge & 128) ? 0 : rise);
        if (InsideFrame(s.leftX, top, s.rightX, bottom, box)) s.apexPos = kSlurDropped;
    }
    for (int i = 0; i < set.hairpinCount; i++) {
        HairpinRecord& p = set.hairpins[i];
        if (!(p.flags & 1)) continue;
        // The end points may be stored in either order, so the box is built from their minima and
        // maxima.
        if (InsideFrame(std::min(p.x0, p.x1), std::min(p.y0, p.y1), std::max(p.x0, p.x1),
                        std::max(p.y0, p.y1), box))
            p.flags &= uint8_t(~1u);
    }
}

// Whether a candidate (staff, right) is strictly better than the best so far.
struct LinkChoice {
    // Staff distance comes first and reach only breaks ties, so a note far to the right on the
    // same staff beats a near one on the next. The starting values let the first candidate win,
    // and a full tie keeps the earlier one.
    int distance = INT_MAX, reach = INT_MAX;
    bool Better(int staffDistance, int right, int x0) const {
        return staffDistance < distance || (staffDistance == distance && right - x0 < reach);
    }
};

// Appends without checking for room: LinkFrame has already passed over records whose item lists
// are full. The staff stored is that of the note or rest, which can differ from the frame's, and
// value is the frame's index in set.guitarFrames.
void AddLinkItem(NoteItem* items, int16_t* count, int16_t staff, const FrameBlob& box, int frame) {
    NoteItem& item = items[*count];
    item = NoteItem{};
    item.left = int16_t(box.x0);
    item.right = int16_t(box.x1);
    item.top = int16_t(box.y0);
    item.bottom = int16_t(box.y1);
    item.code = kItemGuitarFrame;
    item.doubt = -5;
    item.staff = staff;
    item.weight = kWeightRecognised;
    item.value = frame;
    (*count)++;
}

// Links the frame to the nearest note, or a rest strictly nearer; false when
// nothing can take it.
bool LinkFrame(PageWorkingSet& set, int staff, const FrameBlob& box, int frame) {
    // Both loops share one best choice, so a rest replaces a note only by beating it. With the
    // frame's left side at 500 and a note on the same staff ending at 540, a rest there ending at
    // 540 loses and one ending at 520 wins.
    LinkChoice best;
    int note = -1, symbol = -1;
    for (int i = 0; i < set.noteCount; i++) {
        const NoteRecord& n = set.notes[i];
        if (n.doubt > kDoubtAccepted || n.itemCount >= kMaxItemsToLink || n.right < box.x0) continue;
        if (!best.Better(std::abs(n.staff - staff), n.right, box.x0)) continue;
        best = {std::abs(n.staff - staff), n.right - box.x0};
        note = i;
    }
    for (int i = 0; i < set.symbolCount; i++) {
        const SymbolRecord& s = set.symbols[i];
        if (s.code < kFirstRestCode || s.code > kLastRestCode) continue;
        if (s.doubt > kDoubtAccepted || s.itemCount >= kMaxItemsToLink || s.right < box.x0) continue;
        if (!best.Better(std::abs(s.staff - staff), s.right, box.x0)) continue;
        best = {std::abs(s.staff - staff), s.right - box.x0};
        symbol = i;
    }
    // A rest index is set only when it has beaten every note, so it is looked at first even though
    // a note index may be set as well.
    if (symbol >= 0) {
        SymbolRecord& s = set.symbols[symbol];
        AddLinkItem(s.items, &s.itemCount, s.staff, box, frame);
    } else if (note >= 0) {
        NoteRecord& n = set.notes[note];
        AddLinkItem(n.items, &n.itemCount, n.staff, box, frame);
    }
    return symbol >= 0 || note >= 0;
}

// The name may dip a quarter of its height plus a line unit into the frame, and may end up to a
// quarter inch above it. At 300 dpi, with the frame's top at 600, a line unit of 3 and a name 40
// high, its bottom must lie from 525 to 613.
template <typename Item>
bool NameAboveFrame(const Item& t, const FrameBlob& box) {
    int h = t.bottom - t.top;
    return t.type == kTextItemChordSymbol && Overlaps(t.left, t.right, box) &&
           t.bottom - h / 4 <= box.y0 + StaveLineUnit && t.bottom >= box.y0 - ReadingScore.resolution / 4;
}

template <typename Item>
void TakeName(Item& t, GuitarFrameRecord* frame) {
    size_t n = std::min(std::wcslen(t.text), size_t(kChordNameChars));
    std::wmemcpy(frame->chordName, t.text, n);
    // A name of exactly 16 characters fills the field and gets no terminator from here, so readers
    // must bound their length by kChordNameChars.
    if (n < size_t(kChordNameChars)) frame->chordName[n] = 0;
    // The name now lives in the frame record, so the text item is dropped, and the frame's box
    // grows to cover both.
    t.type = kTextDiscarded;
    frame->left = std::min(frame->left, t.left);
    frame->top = std::min(frame->top, t.top);
    frame->right = std::max(frame->right, t.right);
    frame->bottom = std::max(frame->bottom, t.bottom);
}

// Short texts are tried before the longer ones and the first match is taken. A short text over 16
// characters is cut by TakeName, while a long one is passed over here.
void TakeChordName(PageWorkingSet& set, const FrameBlob& box, GuitarFrameRecord* frame) {
    for (int i = 0; i < set.shortTextCount; i++)
        if (NameAboveFrame(set.shortTexts[i], box)) return TakeName(set.shortTexts[i], frame);
    for (int i = 0; i < set.textCount; i++)
        if (NameAboveFrame(set.texts[i], box) && std::wcslen(set.texts[i].text) <= size_t(kChordNameChars))
            return TakeName(set.texts[i], frame);
}

void KeepFrame(PageWorkingSet& set, int staff, const FrameBlob& box, GuitarFrameRecord frame) {
    // Clearing comes first, or the frame could be linked to a false note read from its own dots.
    // It also happens when the frame is not kept afterwards.
    ClearFrameInside(set, staff, box);
    if (set.guitarFrameCount >= kMaxGuitarFrames) return;
    // The index handed to the link is the slot the frame is about to fill, so nothing may be added
    // to the table in between. A frame that finds no note or rest is not stored, and its chord
    // name then stays an ordinary text.
    if (!LinkFrame(set, staff, box, set.guitarFrameCount)) return;
    TakeChordName(set, box, &frame);
    set.guitarFrames[set.guitarFrameCount++] = frame;
}

// The window above stave f in which its frames are looked for; false when
// it is too low for one.
bool FrameWindow(const BitPlane& image, const StaveRecord* staves, int f, int m, FrameBlob* window) {
    const StaveRecord& s = staves[f];
    const int resolution = ReadingScore.resolution;
    // The window reaches two thirds of an inch up but stops a twentieth of an inch below the stave
    // above. At 300 dpi, with this stave's top at 1000 and the other's bottom at 850, it starts at
    // max(800, 865) = 865.
    int top = s.top - 2 * resolution / 3;
    if (f > 0) top = std::max(top, staves[f - 1].bottom + resolution / 20);
    top = std::max(top, 1);
    // Taking the lowest of the three heights lets the window follow a bowed stave down to where
    // its top line sags most.
    int bottom = std::min(std::max({int(s.top), int(s.curveRightY), int(s.curveMidY)}) - 2, image.height - 1);
    *window = {std::max(int(s.left), 1), std::min(int(s.right), image.width - 1), top, bottom};
    return bottom - top >= 4 * m;
}

// The two indices differ: f is the stave's place in the stave table, staff its number within the
// group, which the notes and rests carry. Sizes are scaled by m, the line spacing rounded to whole
// pixels.
void FindStaveFrames(const BitPlane& image, const StaveRecord* staves, int staveCount, PageWorkingSet& set,
                     int f, int staff) {
    SetStaveDrawingUnits(staves, f);
    const int m = int(GetStaveLineSpacing(staves, staveCount, f) + 0.5);
    FrameBlob window;
    if (m < 1 || !FrameWindow(image, staves, f, m, &window)) return;
    FrameBlob boxes[kMaxFrameCandidates];
    const BlobLimits limits{3 * m, 2 * m, 6 * m, 6 * m, kMaxFrameCandidates};
    int n = gBlobs.outlines(image, window.x0, window.y0, window.x1, window.y1, limits, boxes);
    const int resolution = ReadingScore.resolution;
    for (int i = 0; i < n; i++) {
        const FrameBlob& b = boxes[i];
        int w = b.x1 - b.x0, h = b.y1 - b.y0;
        if (double(h) / w > kMaxFrameAspect || w > resolution / 2 || h > resolution / 2) continue;
        // The outline search also returns components cut off by the window, so those touching its
        // top or bottom are refused here; their true height is unknown.
        if (b.y0 <= window.y0 || b.y1 >= window.y1) continue;
        GuitarFrameRecord frame{};
        frame.left = int16_t(b.x0);
        frame.right = int16_t(b.x1);
        frame.top = int16_t(b.y0);
        frame.bottom = int16_t(b.y1);
        // The size tests are cheap and coarse; the grid reading decides, and nothing on the page
        // is altered until it succeeds.
        if (ReadGuitarFrameGrid(image, &frame)) KeepFrame(set, staff, b, frame);
    }
}

}  // namespace

GuitarFrameBlobSeam DefaultGuitarFrameBlobSeam() { return {ComponentOutlines, ComponentMarks}; }
// Both functions are called without a test for null, so both must be set. A replacement for marks
// must write no more than kMaxMarkBlobs boxes, and one for outlines no more than the cap it is
// given.
void SetGuitarFrameBlobSeam(const GuitarFrameBlobSeam& seam) { gBlobs = seam; }

// Pixels off the page count as white yet still belong to the area, so a window half outside the
// page cannot exceed 0.5.
double BlackFraction(const BitPlane& image, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    int black = 0;
    for (int r = y; r < y + height; r++)
        for (int c = x; c < x + width; c++) black += Black(image, c, r);
    return double(black) / (double(width) * height);
}

// A cross has ink in its corners and gaps at the middles of its sides, while a ring is the
// reverse. At least two corners must be over a tenth black and at least two side middles under a
// fifth. In a 16 x 16 mark a 4 x 4 corner needs 2 black pixels, and a 2 x 4 side middle may hold
// 1.
bool IsCrossMark(const BitPlane& image, const FrameBlob& box) {
    const int w = box.x1 - box.x0, h = box.y1 - box.y0;
    const int cw = SizeRule(w / 4), ch = SizeRule(h / 4);
    const int xs[2] = {box.x0, box.x1 - cw}, ys[2] = {box.y0, box.y1 - ch};
    int inked = 0;
    for (int y : ys)
        for (int x : xs) inked += BlackFraction(image, x, y, cw, ch) > 0.1;
    if (inked <= 1) return false;
    const int sideW = SizeRule(w / 6), sideH = SizeRule(h / 4);
    const int sideY = box.y0 + SizeRule((h - sideH) / 2);
    const int endW = SizeRule(w / 4), endH = SizeRule(h / 6);
    const int endX = box.x0 + SizeRule((w - endW) / 2);
    const double middles[4] = {
        BlackFraction(image, box.x0, sideY, sideW, sideH),
        BlackFraction(image, box.x1 - sideW, sideY, sideW, sideH),
        BlackFraction(image, endX, box.y0, endW, endH),
        BlackFraction(image, endX, box.y1 - endH, endW, endH),
    };
    int bare = 0;
    for (double f : middles) bare += f < 0.2;
    return bare > 1;
}

// Takes the box from the frame's own sides and fills in strings and firstFret. On false some
// strings may already be set, so the record must then be thrown away.
bool ReadGuitarFrameGrid(const BitPlane& image, GuitarFrameRecord* frame) {
    frame->firstFret = 0;
    std::fill(frame->strings, frame->strings + kStrings, uint8_t(0));
    const FrameBlob box{frame->left, frame->right, frame->top, frame->bottom};
    GridLine lines[kGridLines];
    if (!FindGridLines(image, box, lines)) return false;
    const int w = box.x1 - box.x0;
    const int tolerance = std::min(3 * w / 4 / 6, ReadingScore.resolution / 50);
    int starts[kGridLines], ends[kGridLines];
    for (int i = 0; i < kGridLines; i++) {
        starts[i] = lines[i].start;
        ends[i] = lines[i].end;
    }
    // The outer strings are placed from the ends of the five lines rather than from the box, which
    // also takes in anything attached to the grid, such as a dot that sticks out at the side.
    const int first = MeanOfLargestCluster(starts, kGridLines, tolerance);
    const int last = MeanOfLargestCluster(ends, kGridLines, tolerance);
    const float k = float(last - first) / 5;
    const float half = k / 2;
    const int topLine = lines[0].y;
    for (int s = 0; s < kStrings; s++) {
        // With first = 100 and last = 175, k is 15 and the strings stand at 100, 115 and so on to
        // 175. Each band reaches half a gap to either side, so neighbouring bands meet without
        // overlapping.
        const float x = first + s * k;
        const int bandLeft = int(x - half), bandRight = int(x + half);
        int dot = ReadFingerDot(image, lines, bandLeft, bandRight, k);
        if (dot < 0) return false;
        if (dot > 0)
            frame->strings[s] = uint8_t(dot);
        else if (CrossAbove(image, bandLeft, bandRight, half, topLine, k))
            frame->strings[s] = kStringMuted;
    }
    frame->firstFret = uint8_t(ReadFirstFret(image, last, topLine, k));
    return true;
}

void FindGuitarFrames(const BitPlane& image, const StaveRecord* staves, int staveCount, PageWorkingSet& set,
                      int firstStave) {
    // An index outside the table is refused before staves[firstStave] is read.
    if (!PageReadingSettings.readGuitarFrames || firstStave < 0 || firstStave >= staveCount) return;
    const int system = staves[firstStave].system;
    // The score's staff count bounds the group; the stave table ends it too
    // (the entries past its count hold a zeroed system 0).
    for (int i = 0; i <= ReadingScore.staveCount - 2; i++) {
        const int f = firstStave + i;
        if (f >= staveCount || staves[f].system != system || staves[f].kind != kStaveNormal) break;
        FindStaveFrames(image, staves, staveCount, set, f, i);
    }
}

// The group is passed on as the table index of its first stave. Finding no frame is not a failure,
// so the result is true either way.
bool FindGroupGuitarFrames(ReadingPass& pass, int group) {
    FindGuitarFrames(pass.page->image, pass.staves, pass.staveCount, *pass.set, group);
    return true;
}

void InstallGuitarFrameReading() {
    // The current stages are read and written back with one entry changed, so stages installed
    // earlier stay in place.
    StaveGroupStages stages = GetStaveGroupStages();
    stages.findGuitarFrames = FindGroupGuitarFrames;
    SetStaveGroupStages(stages);
}
