// strokesearch.cpp: the stroke under the pen and selected ink at a point,
// over the current part's bars.
#include "handwriting/ink/strokesearch.h"

#include <algorithm>
#include <cstring>

#include "handwriting/ink/partscale.h"
#include "platform/qhw/qhwrecords.h"

namespace {

// Finds the ink at a point by walking the current part's bars from its left margin and adding up
// bar widths, so that each stroke is measured at its bar's offset. The pen search goes back from
// the newest committed stroke and weighs every candidate; the selection test goes forward and
// returns at the first hit. Both try a widened bounding box first and then, for unlinked strokes,
// usually the ink itself. The store lock ends on return, so a caller that goes on using the found
// stroke must hold the store itself.
const int32_t kWideBarlineFactor = 3;  // a barline is grabbed this many pen widths out
const int32_t kPlainBarlineStyle = 3;
const int32_t kClefWithoutReach = 9;  // this clef style is not widened
const double kSymbolReachSpaces = 3.0;
const int32_t kNeutralItem = 18;  // an item that yields to any other

// Copies the word out because `at` is a byte offset that need not be aligned. A null record reads
// as 0.
int32_t RecordWord(const void* record, int at) {
    int32_t v = 0;
    if (record) std::memcpy(&v, static_cast<const uint8_t*>(record) + at, 4);
    return v;
}

int32_t LinkKind(const InkStroke& s) { return s.link ? s.link->kind : 0; }

// Pen widths a stroke is grabbed by: three for a barline of a heavy style.
int32_t GrabFactor(const InkStroke& s) {
    // A barline without a payload reads as style 0, which differs from the plain style 3, so it is
    // grabbed widely too.
    if (LinkKind(s) == kBarlineLink && RecordWord(s.link->payload, kBarlineStyleAt) != kPlainBarlineStyle)
        return kWideBarlineFactor;
    return 1;
}

// Strokes with other link kinds get no pen-width margin; their box grows only by the extra pixels
// asked for.
bool GrabbedByPenWidth(const InkStroke& s) { return !s.link || (s.link->kind >= 3 && s.link->kind <= 9); }

// The larger of the horizontal and vertical gaps, 0 inside or on the edge. For a box from 10 to 20
// both ways, the point (25, 8) has gaps 5 and 2 and gives 5.
int32_t DistanceToBox(int32_t x, int32_t y, const InkBox& b) {
    const int32_t dx = x < b.left ? b.left - x : x > b.right ? x - b.right : 0;
    const int32_t dy = y < b.top ? b.top - y : y > b.bottom ? y - b.bottom : 0;
    return std::max(dx, dy);
}

bool Inside(int32_t x, int32_t y, const InkBox& b) {
    return x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
}

int32_t FirstItemType(const InkStroke& s) { return s.itemCount > 0 && s.items[0] ? s.items[0]->type : -1; }

// The edges are added as doubles, so large coordinates cannot overflow; the square is enough for
// comparing.
double CentreDistanceSq(int32_t x, int32_t y, const InkBox& b) {
    const double cx = (double(b.left) + b.right) / 2 - x, cy = (double(b.top) + b.bottom) / 2 - y;
    return cx * cx + cy * cy;
}

}  // namespace

InkStroke* FindStrokeAt(int32_t x, int32_t y, int32_t extraPixels, bool allowPixelPass) {
    InkStoreLock lock;
    const NoteTrack* track = InkPartAt(kCurrentInkPart);
    if (!track) return nullptr;
    const StrokeMeasures measures = CurrentStrokeMeasures();
    const float scale = measures.scale > 0 ? measures.scale : 1.0f;
    for (int pass = 0; pass < (allowPixelPass ? 2 : 1); pass++) {
        InkStroke* choice = nullptr;
        InkBox choiceBox{}, choiceWidened{};
        int32_t barX = PartLeftMargin();
        // The width is added before `bar` moves on, since it is the bar being left that shifts the
        // next one.
        for (InkBar* bar = track->firstBar; bar; barX += bar->width, bar = bar->next) {
            for (InkStroke* s = bar->committedStroke; s; s = s->previous) {
                if (s->flags & kStrokeEraser) continue;
                // A search with extra pixels takes only unlinked strokes that have items, and the
                // ink test below is then skipped: the widened box decides alone.
                if (extraPixels > 0 && (s->itemCount == 0 || s->link)) continue;
                const InkBox box = GetStrokeBounds(s->points, s->pointCount, barX, 0, s->penWidth);
                InkBox widened = box;
                int32_t grow = 0;
                if (GrabbedByPenWidth(*s)) {
                    // With a pen setting of 4, a heavy barline and scale 0.5, the margin is 12 in
                    // the first pass and 24 in the second.
                    double g = double(measures.penWidthSetting) * GrabFactor(*s);
                    if (pass == 1) g /= scale;
                    grow += int32_t(g);
                }
                if (extraPixels > 0) grow += int32_t(extraPixels / scale);
                widened.left -= grow;
                widened.top -= grow;
                widened.right += grow;
                widened.bottom += grow;
                if (!Inside(x, y, widened)) continue;
                if (!s->link && extraPixels <= 0 &&
                    !HitTestStroke(*s, x, y, false, pass == 1, barX, 0, measures))
                    continue;
                bool take = !choice;
                // The point lies in the current choice's margin only, so the nearer plain box wins
                // whatever was recognised. A tie keeps the newer stroke.
                if (choice && DistanceToBox(x, y, choiceBox) > 0) {
                    take = DistanceToBox(x, y, box) < DistanceToBox(x, y, choiceBox);
                } else if (choice) {
                    // Recognised ink wins over unrecognised ink and over
                    // neutral items; otherwise the nearer centre.
                    const bool items = s->itemCount > 0, choiceItems = choice->itemCount > 0;
                    const bool neutral = FirstItemType(*s) == kNeutralItem;
                    const bool choiceNeutral = FirstItemType(*choice) == kNeutralItem;
                    if (items && (!choiceItems || choiceNeutral))
                        take = true;
                    else if ((!items || neutral) && choiceItems && !choiceNeutral)
                        take = false;
                    else
                        take = CentreDistanceSq(x, y, widened) < CentreDistanceSq(x, y, choiceWidened);
                }
                if (take) {
                    choice = s;
                    choiceBox = box;
                    choiceWidened = widened;
                }
            }
        }
        if (choice) return choice;
    }
    return nullptr;
}

bool IsInkAt(int32_t x, int32_t y, bool widenSymbols) {
    InkStoreLock lock;
    const NoteTrack* track = InkPartAt(kCurrentInkPart);
    if (!track) return false;
    const StrokeMeasures measures = CurrentStrokeMeasures();
    const float scale = measures.scale > 0 ? measures.scale : 1.0f;
    const int32_t reach = int32_t(kSymbolReachSpaces * measures.staffSpace);
    int32_t barX = PartLeftMargin();
    for (const InkBar* bar = track->firstBar; bar; barX += bar->width, bar = bar->next) {
        // Without a committed stroke the loop below would have no stopping point and would run
        // over strokes still uncommitted.
        if (!bar->committedStroke) continue;
        for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
            if (s->flags & kStrokeSelected) {
                InkBox box = GetStrokeBounds(s->points, s->pointCount, barX, 0, s->penWidth);
                if (GrabbedByPenWidth(*s)) {
                    const int32_t grow = int32_t(measures.penWidthSetting * GrabFactor(*s) / scale);
                    box.left -= grow;
                    box.top -= grow;
                    box.right += grow;
                    box.bottom += grow;
                }
                // Signatures and barlines are easy to miss: they reach above
                // and below the staff.
                const int32_t kind = LinkKind(*s);
                // A missing payload reads as 0 here as well, so such a clef or barline is still
                // widened.
                const bool symbol =
                    (kind == kClefLink && RecordWord(s->link->payload, kQHWClefType) != kClefWithoutReach) ||
                    kind == kTimeSignatureLink || kind == kKeySignatureLink ||
                    (kind == kBarlineLink &&
                     RecordWord(s->link->payload, kBarlineStyleAt) != kPlainBarlineStyle);
                if (widenSymbols && symbol) {
                    box.top -= reach;
                    box.bottom += reach;
                }
                if (Inside(x, y, box) && (s->link || HitTestStroke(*s, x, y, false, true, barX, 0, measures)))
                    return true;
            }
            // Tested after the stroke was examined, so the committed stroke itself counts.
            if (s == bar->committedStroke) break;
        }
    }
    return false;
}
