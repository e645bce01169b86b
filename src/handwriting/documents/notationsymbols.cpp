// notationsymbols.cpp: the built-in templates, the ink and item helpers and
// the per-token writers of the score written as handwriting.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "handwriting/documents/notationwriting.h"
#include "handwriting/geometry/partgeometry.h"
#include "handwriting/geometry/strokegeometry.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/ink/strokeitems.h"
#include "handwriting/symbols/predefinedink.h"
#include "handwriting/symbols/symbolcodes.h"
#include "handwriting/symbols/symbolmeanings.h"
#include "platform/qhw/qhwrecords.h"
#include "score/tokenfields.h"
#include "score/tokens.h"

namespace {

// clang-format off
constexpr double L = kTemplateLift, E = kTemplateEnd;

// An oval of 25 points (the first repeated at the end) from x 0 to w, centred on y 0.
#define NOTATION_OVAL_25(w, h)                                                                               \
    0, 0, w * 0.0170, -h * 0.1294, w * 0.0670, -h * 0.25, w * 0.1464, -h * 0.3536, w * 0.25, -h * 0.433,     \
        w * 0.3706, -h * 0.483, w * 0.5, -h * 0.5, w * 0.6294, -h * 0.483, w * 0.75, -h * 0.433, w * 0.8536, \
        -h * 0.3536, w * 0.933, -h * 0.25, w * 0.983, -h * 0.1294, w * 1.0, 0, w * 0.983, h * 0.1294,        \
        w * 0.933, h * 0.25, w * 0.8536, h * 0.3536, w * 0.75, h * 0.433, w * 0.6294, h * 0.483, w * 0.5,    \
        h * 0.5, w * 0.3706, h * 0.483, w * 0.25, h * 0.433, w * 0.1464, h * 0.3536, w * 0.067, h * 0.25,    \
        w * 0.017, h * 0.1294, 0, 0

// The oval and four hatching lines.
const double kFilledHead[] = {NOTATION_OVAL_25(1.264, 0.79),
                              L, L, 0.25, -0.2, 1.0, -0.2, L, L, 0.15, -0.07, 1.1, -0.07,
                              L, L, 0.15, 0.07, 1.1, 0.07, L, L, 0.25, 0.2, 1.0, 0.2, E, E};
// Shares the filled head's outline, 1.264 by 0.79 spaces, so switching between filled and hollow
// leaves the stem and dot columns where they are.
const double kHollowHead[] = {NOTATION_OVAL_25(1.264, 0.79), E, E};
const double kCrossHead[] = {0, -0.45, 1.12, 0.45, L, L, 0, 0.45, 1.12, -0.45, E, E};
// At 0.728 spaces this head is narrower than the 1.264 of the full heads; WriteChordNotesInk takes
// the stem column from the template's measured width, so changing the outline moves the stem too.
const double kSmallHead[] = {0, 0, 0.18, -0.28, 0.55, -0.28, 0.728, 0, 0.55, 0.28, 0.18, 0.28, 0, 0,
                             L, L, 0.15, -0.15, 0.58, -0.15, L, L, 0.1, -0.05, 0.63, -0.05,
                             L, L, 0.1, 0.05, 0.63, 0.05, L, L, 0.15, 0.15, 0.58, 0.15, E, E};
// Slurs, ties and hairpins are drawn 4 spaces wide. Their writers divide the wanted width by 4 *
// space to get scaleX, so a template of another width would end in the wrong place.
const double kSlurAbove[] = {0, 0, 0.8, -0.5, 2, -0.7, 3.2, -0.5, 4, 0, E, E};
const double kSlurBelow[] = {0, 0, 0.8, 0.5, 2, 0.7, 3.2, 0.5, 4, 0, E, E};
const double kCrescendo[] = {4, -0.6, 0, 0, 4, 0.6, E, E};
const double kDiminuendo[] = {0, -0.6, 4, 0, 0, 0.6, E, E};
// Accidentals are drawn around y 0, the height of the note they belong to, with y growing
// downwards: this natural reaches 1.35 spaces above the note and 1.35 below it.
const double kNatural[] = {0, -1.35, 0, 0.55, 0.5, 0.35, L, L, 0, -0.35, 0.5, -0.55, 0.5, 1.35, E, E};
const double kSharp[] = {0.25, -1.5, 0.25, 1.4,  L, L, 0.65, -1.4, 0.65, 1.5, L, L,
                         0,    -0.4, 0.9,  -0.6, L, L, 0,    0.6,  0.9,  0.4, E, E};
const double kFlat[] = {0, -1.9, 0, 0.8, 0.7, 0.1, 0.4, -0.2, 0, 0.1, E, E};
const double kDoubleSharp[] = {0, -0.4, 0.8, 0.4, L, L, 0, 0.4, 0.8, -0.4, E, E};
const double kDoubleFlat[] = {0,   -1.9, 0,   0.8, 0.7, 0.1, 0.4, -0.2, 0,   0.1, L, L,
                              0.9, -1.9, 0.9, 0.8, 1.6, 0.1, 1.3, -0.2, 0.9, 0.1, E, E};
const double kAccent[] = {0, -0.4, 1.5, 0, 0, 0.4, E, E};
const double kMarcato[] = {0, 0.9, 0.4, 0, 0.8, 0.9, E, E};
const double kTenuto[] = {0, 0, 1.2, 0, E, E};
const double kTallV[] = {0, 0, 0.4, 1.4, 0.8, 0, E, E};
const double kBracket[] = {0, 1.2, 0, 0, 1.2, 0, 1.2, 1.2, E, E};
const double kCircle[] = {0.66,  0.33,  0.563, 0.563, 0.33,  0.66,  0.097, 0.563, 0, 0.33,
                          0.097, 0.097, 0.33,  0,     0.563, 0.097, 0.66,  0.33,  E, E};
const double kPlus[] = {0.6, 0, 0.6, 1.2, L, L, 0, 0.6, 1.2, 0.6, E, E};
// The second run holds a single point, the fermata's dot. One-point runs are valid: the walks
// count points and need no second one to form a line.
const double kFermata[] = {0, 1.1, 0.3, 0.4, 0.8, 0, 1.5, 0, 2.0, 0.4, 2.3, 1.1, L, L, 1.15, 0.9, E, E};
const double kFermataBelow[] = {0, 0, 0.3, 0.7, 0.8, 1.1, 1.5, 1.1, 2.0, 0.7, 2.3, 0, L, L, 1.15, 0.2, E, E};
const double kStaccato[] = {0, 0, E, E};
const double kDrop[] = {0.2, 0, 0, 0.5, 0.2, 0.9, 0.4, 0.5, 0.2, 0, E, E};
const double kDropBelow[] = {0.2, 0.9, 0, 0.4, 0.2, 0, 0.4, 0.4, 0.2, 0.9, E, E};
const double kMarcatoBelow[] = {0, 0.1, 0.4, 1, 0.8, 0.1, E, E};
const double kTieUp[] = {0, 0, 0.8, -0.5, 2, -0.7, 3.2, -0.5, 4, 0, E, E};
const double kTieDown[] = {0, 0, 0.8, 0.5, 2, 0.7, 3.2, 0.5, 4, 0, E, E};
const double kDot[] = {0, 0, E, E};
// Hooked rests: hook j from the top stands j spaces lower and 0.47 space
// further left than the one above.
#define NOTATION_HOOK(dx, dy) dx, 0.1 + dy, dx + 0.4, 0.4 + dy, dx + 1, 0.15 + dy, dx + 0.2, 1.9 + dy
// The indents fall by 0.47 a hook, 4 * 0.47 = 1.88 for the top one, so that the lowest hook starts
// at x 0. Removing or adding a hook means shifting the others to keep that left edge.
const double kRest128[] = {NOTATION_HOOK(1.88, 0), L, L, NOTATION_HOOK(1.41, 1), L, L,
                           NOTATION_HOOK(0.94, 2), L, L, NOTATION_HOOK(0.47, 3), L, L,
                           NOTATION_HOOK(0, 4),    E, E};
const double kRest64[] = {NOTATION_HOOK(1.41, 0), L, L, NOTATION_HOOK(0.94, 1), L, L,
                          NOTATION_HOOK(0.47, 2), L, L, NOTATION_HOOK(0, 3),    E, E};
const double kRest32[] = {NOTATION_HOOK(0.94, 0), L, L, NOTATION_HOOK(0.47, 1), L, L,
                          NOTATION_HOOK(0, 2),    E, E};
const double kRest16[] = {NOTATION_HOOK(0.47, 0), L, L, NOTATION_HOOK(0, 1), E, E};
const double kRest8[] = {NOTATION_HOOK(0, 0), E, E};
// A quarter rest's foot curls back as a written one does; a foot swept off
// to the right is read as no symbol at all.
const double kRest4[] = {0.1, 0, 0.7, 0.7, 0.2, 1.3, 0.75, 1.95, 0.25, 1.85, 0.05, 2.2, 0.45, 2.8, E, E};
// Three lines make the block. The long one is the staff line the rest touches: at the bottom (y
// 0.3) for the half rest, which sits on it, and at the top (y 0) for the whole rest, which hangs
// from it.
const double kRest2[] = {0, 0.3, 1.5, 0.3, L, L, 0.25, 0, 1.25, 0, L, L, 0.25, 0.15, 1.25, 0.15, E, E};
const double kRest1[] = {0, 0, 1.5, 0, L, L, 0.25, 0.15, 1.25, 0.15, L, L, 0.25, 0.3, 1.25, 0.3, E, E};
// The origin is the stem's free end. An up stem's flag runs down from there and a down stem's runs
// up, so both curl back towards the note.
const double kFlagUp[] = {0, 0, 0.3, 0.4, 0.9, 1, 1.125, 1.5, E, E};
const double kFlagDown[] = {0, 0, 0.3, -0.4, 0.9, -1, 1.125, -1.5, E, E};
// clang-format on

bool IsEnd(const double* p) { return p[0] == kTemplateEnd; }
// Lifts are stored as a pair of equal values so that the loops can keep stepping two doubles at a
// time; testing the first of the pair is enough.
bool IsLiftPair(const double* p) { return p[0] == kTemplateLift; }

// Halves round away from zero, so offsets to either side of an origin stay symmetrical: 2.5 gives
// 3 and -2.5 gives -3.
int32_t Round(double v) { return int32_t(std::lround(v)); }

// The staves of the bar being written: a part read from a file may hold bars
// of another staff count than its first, and a second staff must not be
// drawn over the first.
const PartStaffEntry& SlotStaff(const NotationWritingState* state, int staff, double* space) {
    // Staff numbers are clamped to the four slots, so a wrong number picks an end slot and does
    // not read past the array. A slot with no bar yet takes its geometry from its part.
    const NotationStaffSlot& slot = state->staves[std::clamp(staff, 0, 3)];
    const PartStaffGeometry& geometry =
        slot.bar ? StaffGeometryForCount(slot.bar->staffCount) : PartGeometryOf(slot.part);
    if (space) *space = GeometryStaffSpace(geometry, slot.staffInPart);
    return GeometryStaff(geometry, slot.staffInPart);
}
double StaffSpace(const NotationWritingState* state, int staff) {
    double space = 0;
    SlotStaff(state, staff, &space);
    // Callers divide by this value when they stretch slurs, ties and hairpins, so a missing or
    // zero spacing is replaced by the default and what comes back is above zero, given a positive
    // default.
    return space > 0 ? space : kInkStaffSpace;
}
int32_t StaffTop(const NotationWritingState* state, int staff) {
    return SlotStaff(state, staff, nullptr).top;
}
int32_t StaffBottom(const NotationWritingState* state, int staff) {
    return SlotStaff(state, staff, nullptr).bottom;
}
InkBar* BarOf(const NotationWritingState* state, int staff) {
    return state->staves[std::clamp(staff, 0, 3)].bar;
}

// The helpers pass no stroke between them: NewStroke records its stroke here and the item helpers
// pick it up again. An item therefore has to be added before another stroke is drawn in the same
// bar.
InkStroke* NewestStroke(InkBar* bar) { return bar ? bar->committedStroke : nullptr; }

// A committed stroke of n points appended to the bar.
InkStroke* NewStroke(InkBar* bar, uint32_t n, bool plain) {
    // Gives back a stroke whose points are still to be filled in; the caller fills them and then
    // calls FinishStroke. A missing bar, a count of zero or a failed append gives null and leaves
    // committedStroke as it was.
    InkStoreLock lock;
    if (!bar || n == 0 || !AppendStroke(n, bar, true)) return nullptr;
    InkStroke* stroke = bar->lastStroke;
    bar->committedStroke = stroke;
    stroke->penWidth = kDefaultPenWidth;
    stroke->flags = kStrokeRecognised | kStrokeSingleSymbol | kStrokeItemsGiven;
    if (!plain) stroke->flags |= kStrokeTypeset;
    return stroke;
}

// Runs after the points are set, since the line test is made on the stroke as it stands and the
// ink amount is its point count, lifts included.
void FinishStroke(InkStroke* stroke) {
    stroke->inkAmount = int32_t(stroke->pointCount);
    ClassifyStrokeAsLine(stroke);
}

// Pending chords are kept by staff and voice in one flat array: staff 0 fills the first
// kNotationVoices entries and staff 1 the next. Staffs above 1 share the entries of staff 1.
int ChordIndex(int staff, int voice) { return std::clamp(staff, 0, 1) * kNotationVoices + (voice & 3); }

// The staff position's ink y: half a space a step from the top line (36).
int32_t PositionY(const NotationWritingState* state, int staff, int32_t position) {
    // Positions count upwards while ink y grows downwards. Position 36 is the top line, 32 gives
    // (36 - 32) / 2 = 2 spaces below it, the middle line, and 28 is the bottom line. Even
    // positions are lines and odd ones the gaps between them.
    const double space = StaffSpace(state, staff);
    return StaffTop(state, staff) + Round((36 - position) * space / 2);
}

void PutWord(StrokeItem* item, int word, int32_t value) { SetPayloadWord(item, word, value); }

// Payload with its box kept in step with the item's.
void FinishItem(StrokeItem* item) {
    // Items of a type without a payload, and those whose payload could not be allocated, pass
    // through untouched.
    if (item && item->payload) SetPayloadBox(item, ItemBox(*item));
}

}  // namespace

// ---- Templates -------------------------------------------------------------

SymbolTemplate GetSymbolTemplate(int32_t code) {
    // Several codes share one drawing, such as 2 and 29 or 13 and 71, so the template alone does
    // not tell which code was asked for. The rests must stay on 51 to 58, shortest first, because
    // GetRestTemplate computes their codes.
    switch (code) {
    case 1: return {kFilledHead};
    case 2:
    case 29: return {kHollowHead};
    case 27:
    case 30: return {kCrossHead};
    case 28: return {kSmallHead};
    case 13:
    case 71: return {kSlurAbove};
    case 72: return {kSlurBelow};
    case 25: return {kCrescendo};
    case 26: return {kDiminuendo};
    case 31: return {kNatural};
    case 32: return {kSharp};
    case 33: return {kFlat};
    case 34: return {kDoubleSharp};
    case 35: return {kDoubleFlat};
    case 38: return {kAccent};
    case 39: return {kMarcato};
    case 40: return {kTenuto};
    case 41: return {kTallV};
    case 42: return {kBracket};
    case 43: return {kCircle};
    case 44: return {kPlus};
    case 45: return {kFermata};
    case 49: return {kStaccato};
    case 50: return {kDrop};
    case 51: return {kRest128};
    case 52: return {kRest64};
    case 53: return {kRest32};
    case 54: return {kRest16};
    case 55: return {kRest8};
    case 56: return {kRest4};
    case 57: return {kRest2};
    case 58: return {kRest1};
    case 59: return {kFlagUp};
    case 60: return {kFlagDown};
    }
    // An unknown code gives a template without points. DrawTemplateInk answers that with -1, so a
    // caller needs no check of its own before drawing.
    return {nullptr};
}

// Shapes chosen by the writers themselves, mainly the mirrored forms for marks below a note; they
// have no symbol code and so cannot be had from GetSymbolTemplate.
SymbolTemplate GetExtraTemplate(ExtraTemplate which) {
    switch (which) {
    case ExtraTemplate::Dot: return {kDot};
    case ExtraTemplate::MarcatoBelow: return {kMarcatoBelow};
    case ExtraTemplate::FermataBelow: return {kFermataBelow};
    case ExtraTemplate::DropBelow: return {kDropBelow};
    case ExtraTemplate::TieUp: return {kTieUp};
    case ExtraTemplate::TieDown: return {kTieDown};
    }
    return {nullptr};
}

TemplateBounds GetTemplateBounds(SymbolTemplate t) {
    TemplateBounds b;
    bool any = false;
    for (const double* p = t.points; p && !IsEnd(p); p += 2) {
        if (IsLiftPair(p)) continue;
        // The box starts from the first real point and not from 0, 0. kMarcatoBelow, whose y runs
        // from 0.1 to 1, must report a top of 0.1. Lifts are skipped because their marker value
        // would otherwise stretch the box.
        if (!any) b = {p[0], p[1], p[0], p[1]};
        any = true;
        b.left = std::min(b.left, p[0]);
        b.right = std::max(b.right, p[0]);
        b.top = std::min(b.top, p[1]);
        b.bottom = std::max(b.bottom, p[1]);
    }
    return b;
}

// Gives the extent without the origin: a template that starts off 0 loses its offset here, so code
// that must centre a shape exactly uses GetTemplateBounds, as the bar rest does.
void GetTemplateSize(SymbolTemplate t, double* width, double* height) {
    const TemplateBounds b = GetTemplateBounds(t);
    *width = std::max(0.0, b.right - b.left);
    *height = std::max(0.0, b.bottom - b.top);
}

// Counts the runs between lifts: kSharp gives 4 runs of 2 points, kFermata gives 2 runs of 6 and
// 1. The return value is the full number of runs even when it exceeds capacity, while no more than
// capacity entries are written.
int TemplateStrokeCount(SymbolTemplate t, int* pointsPerRun, int capacity) {
    if (!t.points) return 0;
    int runs = 1, points = 0;
    for (const double* p = t.points; !IsEnd(p); p += 2) {
        if (IsLiftPair(p)) {
            if (runs <= capacity) pointsPerRun[runs - 1] = points;
            runs++;
            points = 0;
        } else {
            points++;
        }
    }
    // The last run ends at the end mark with no lift after it, so its count is stored here and not
    // in the loop.
    if (runs <= capacity) pointsPerRun[runs - 1] = points;
    return runs;
}

// The natural-sharp and natural-flat forms are drawn as a plain sharp or flat. The result 0 means
// nothing is to be drawn, and WriteChordNotesInk tests for it.
int32_t GetAccidentalTemplate(int32_t accidental) {
    switch (accidental) {
    case kAccidentalNatural: return 31;
    case kAccidentalSharp: return 32;
    case kAccidentalFlat: return 33;
    case kAccidentalDoubleSharp: return 34;
    case kAccidentalDoubleFlat: return 35;
    case kAccidentalNaturalSharp: return 32;
    case kAccidentalNaturalFlat: return 33;
    }
    return 0;
}

int32_t GetRestTemplate(int32_t code, double* offset) {
    // A half rest sits on the middle line, a whole rest hangs from the
    // fourth: their blocks differ only by where they lie.
    static const double kOffsets[8] = {-1.0, 0, 0, 1.0, 1.0, 0.5, 1.7, 1.0};
    // The offset is in spaces below the top line. The half rest, code 6, lies at 1.7, and its long
    // line at 0.3 in the template lands on 2.0, the middle line. The whole rest, code 7, has its
    // long line at 0 and lands on 1.0, one line higher.
    code = std::clamp(code, 0, 7);
    if (offset) *offset = kOffsets[code];
    return 51 + code;
}

// ---- Ink helpers -----------------------------------------------------------

int32_t DrawTemplateInk(NotationWritingState* state, int staff, int32_t x, int32_t y, bool plain,
                        double scaleX, double scaleY, SymbolTemplate t) {
    if (!t.points) return -1;
    InkBar* bar = BarOf(state, staff);
    uint32_t n = 0;
    // Lift pairs are counted too, since a whole template becomes one stroke with the lifts kept as
    // points inside it. kSharp has 8 points and 3 lifts, so n is 11. One stroke a symbol lets a
    // single item describe all of it.
    for (const double* p = t.points; !IsEnd(p); p += 2) n++;
    InkStroke* stroke = NewStroke(bar, n, plain);
    if (!stroke) return -1;
    const double space = StaffSpace(state, staff);
    // Starting from 0 keeps a successful result at 0 or more even for ink left of the bar's start,
    // so that -1 stays reserved for failure.
    int32_t right = 0;
    uint32_t i = 0;
    for (const double* p = t.points; !IsEnd(p); p += 2, i++) {
        if (IsLiftPair(p)) {
            // A lift is written as the marker in both coordinates and must skip the scaling below,
            // which would turn it into an ordinary point far from the symbol.
            stroke->points[i] = {kPenLiftX, kPenLiftX};
            continue;
        }
        // Template units are staff spaces, so the ink follows the size of the staff it is written
        // on. With a space of 32, the head's right edge at 1.264 lands at x + 40.
        stroke->points[i] = {x + Round(p[0] * space * scaleX), y + Round(p[1] * space * scaleY)};
        right = std::max(right, stroke->points[i].x);
    }
    FinishStroke(stroke);
    return right;
}

int32_t AddLineStroke(InkBar* bar, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    InkStroke* stroke = NewStroke(bar, 2, false);
    if (!stroke) return -1;
    stroke->points[0] = {x0, y0};
    stroke->points[1] = {x1, y1};
    FinishStroke(stroke);
    return std::max(x0, x1);
}

StrokeItem* AddStrokeItem(NotationWritingState* state, int staff, int voice, int32_t type,
                          int32_t startCursor, int32_t span, int32_t offset, int32_t linkId, int32_t id) {
    InkStoreLock lock;
    // The item is hung on the stroke drawn last in this staff's bar, so the call belongs directly
    // after the successful draw. Callers skip it when drawing fails, as the item would otherwise
    // attach to the symbol before.
    InkStroke* stroke = NewestStroke(BarOf(state, staff));
    if (!stroke || stroke->itemCount >= kMaxStrokeItems) return nullptr;
    auto* item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
    if (!item) return nullptr;
    // The item takes its box and its coverage from the stroke's points, so those must be final by
    // now; moving points later leaves the item's box behind.
    const InkBox box = StrokeBox(*stroke);
    item->type = type;
    item->left = box.left;
    item->top = box.top;
    item->right = box.right;
    item->bottom = box.bottom;
    item->coverage = int32_t(stroke->pointCount);
    item->staff = uint8_t(state->staves[std::clamp(staff, 0, 3)].staffInPart);
    // The offset is stored as sign and magnitude. Capping the magnitude at 0x7FFF keeps it out of
    // the sign bit. Voice 1 with offset -3 packs to 0x80030001.
    const int32_t magnitude = std::min(std::abs(offset), 0x7FFF);
    item->packedPosition = (voice & 0xFF) | (magnitude << 16) | (offset < 0 ? int32_t(0x80000000u) : 0);
    // The start goes into the low 16 bits and the span into the high 16: start 256 with span 128
    // packs to 0x00800100. Chord parts pass the chord's x in place of a span.
    item->packedPair = (startCursor & 0xFFFF) | (span << 16);
    // An id of 0 asks for a fresh one from the state's counter. Stems pass the id reserved for
    // their chord, because the heads, dots and accidentals name that id in their linkId.
    item->id = id ? id : state->nextItemId++;
    item->linkId = linkId;
    const int32_t bytes = ItemPayloadSize(type);
    // If this allocation fails the item is still added without a payload, which is why callers
    // that write payload bytes directly test the pointer first.
    if (bytes > 0) item->payload = std::calloc(1, size_t(bytes));
    FinishItem(item);
    stroke->items[stroke->itemCount++] = item;
    return item;
}

// Used for the short stubs of a chord marked as beamed that ends up alone. Unlike AddStrokeItem it
// takes no id from the counter and leaves voice, cursor, link and payload at zero.
StrokeItem* AddBeamStrokeItem(InkBar* bar, int staff) {
    InkStoreLock lock;
    InkStroke* stroke = NewestStroke(bar);
    if (!stroke || stroke->itemCount >= kMaxStrokeItems) return nullptr;
    auto* item = static_cast<StrokeItem*>(std::calloc(1, sizeof(StrokeItem)));
    if (!item) return nullptr;
    const InkBox box = StrokeBox(*stroke);
    item->type = 4;
    item->left = box.left;
    item->top = box.top;
    item->right = box.right;
    item->bottom = box.bottom;
    item->coverage = int32_t(stroke->pointCount);
    item->staff = uint8_t(staff);
    stroke->items[stroke->itemCount++] = item;
    return item;
}

bool MapScoreBoxToInk(const NotationWritingState* state, int staff, const NotationToken& token, InkBox* box) {
    if (!token.hasBox) return false;
    // An engraved staff of no height gives no scale, and dividing by it would fail. The false
    // result sends callers to their own placement by cursor.
    const int32_t engravedHeight = state->staffBottomY - state->barOriginY;
    if (engravedHeight <= 0) return false;
    // The two staff heights give one scale for both directions. If the engraved staff is 40 high
    // and the ink staff 128, the scale is 3.2; an x of 150 with the bar at 100 and a leading width
    // of 20 becomes 30 * 3.2 = 96.
    const double scale = double(StaffBottom(state, staff) - StaffTop(state, staff)) / engravedHeight;
    auto mapX = [&](int32_t x) {
        return Round((x - state->barOriginX - state->leadingSignatureWidth) * scale);
    };
    box->left = mapX(token.box.left);
    box->right = mapX(token.box.right);
    // Top and bottom both take the engraved top: the callers need a left, a right and one height
    // to hang a curve or line from, not a full box.
    box->top = box->bottom = StaffTop(state, staff) + Round((token.box.top - state->barOriginY) * scale);
    return true;
}

bool MapScoreObjectPoint(const NotationWritingState* state, int staff, const NotationToken& token, int32_t* x,
                         int32_t* y) {
    // On failure x and y are left untouched, so a caller must set them beforehand or replace them,
    // as the chord, rest and symbol writers do with CursorToInkX.
    if (!token.hasBox) return false;
    const int32_t engravedHeight = state->staffBottomY - state->barOriginY;
    if (engravedHeight <= 0) return false;
    const double scale = double(StaffBottom(state, staff) - StaffTop(state, staff)) / engravedHeight;
    *x = Round((token.box.left - state->barOriginX - state->leadingSignatureWidth) * scale);
    *y = StaffTop(state, staff) +
         Round(((token.box.top + token.box.bottom) / 2.0 - state->barOriginY) * scale);
    return true;
}

int32_t CursorToInkX(const NotationWritingState* state, int32_t cursor) {
    const double space = StaffSpace(state, 0);
    // A whole note is 1024 ticks, so denominator 4 gives 256 a beat and 8 gives 128. A denominator
    // not yet set counts as 4, and the lower limit of 1 keeps the division below valid.
    const int32_t perBeat = state->denominator ? std::max(1, 1024 / state->denominator) : 256;
    return Round(space * cursor / perBeat * 32) + Round(space * 1.5) + state->headerEndX;
}

// ---- Signatures and clefs --------------------------------------------------

namespace {

// An unchanged signature at a bar's start keeps the notes measured from the
// bar's start by widening the leading width to its right edge.
void SkipUnchanged(NotationWritingState* state, const NotationToken& token, int32_t cursor) {
    // A signature later in the bar has notes before it, so its width must not be taken off the
    // bar's start; one without an engraved box has no width to measure.
    if (cursor != 0 || !token.hasBox) return;
    const int32_t space =
        Round(state->staffBottomY > state->barOriginY ? (state->staffBottomY - state->barOriginY) / 4.0 : 0);
    // One engraved space is left before the notes. With a staff 40 high the space is 10, so a
    // signature ending 60 after the bar's start gives 50. Taking the maximum lets clef, key and
    // time come in any order and keeps the furthest edge.
    state->leadingSignatureWidth =
        std::max(state->leadingSignatureWidth, token.box.right - state->barOriginX - space);
}

// Key and time ink for the whole bar is written once, while the first part is handled, since the
// writers loop over the staves themselves. forceSignatures allows it for another part.
bool SignaturesWritten(const NotationWritingState* state, const NotationToken& token) {
    return state->partsCreated && (state->staves[0].part == 0 || token.forceSignatures);
}

int32_t StaffFurthestCursor(const NotationWritingState* state) {
    // Looks at the voices' cursors; 0 means that nothing has been placed in the bar, which is how
    // a clef at the start is told from one in mid-bar.
    int32_t furthest = 0;
    for (int v = 0; v < kNotationVoices; v++) furthest = std::max<int32_t>(furthest, state->voiceCursors[v]);
    return furthest;
}

}  // namespace

bool WriteClefToken(NotationWritingState* state, const NotationToken& token) {
    const int staff = std::clamp(token.staff, 0, kNotationStaves - 1);
    int type = ClefToken::Type::Get(token.bytes);
    // Score clef types are turned into ink clef types before the comparison below, because
    // state->clefType holds the ink values; comparing raw types would redraw percussion and
    // tablature clefs.
    type = type == kClefPercussion ? kPercussionClef : (type == 8 || type == 9) ? kTablatureClef : type;
    const int octaveField = ClefToken::Octave::Get(token.bytes);
    const int octave = octaveField >= 1 && octaveField <= 4 ? octaveField : 0;
    // A clef equal to the current one is left out, except in a bar with no predecessor, where the
    // clef has to be shown even if the state already holds it.
    if (type == state->clefType[staff] && octave == state->clefOctave[staff] && token.barHasPrevious) {
        SkipUnchanged(state, token, StaffFurthestCursor(state));
        return true;
    }
    state->clefType[staff] = type;
    state->clefOctave[staff] = octave;
    // The accidental table depends on the clef just stored, so it is rebuilt after the assignment
    // and before any later note is read against it.
    ComputeStaffAccidentalTable(state);
    // Before the parts exist the clef goes into the header: the music bar
    // starts after its engraved place.
    if (!state->partsCreated) {
        SkipUnchanged(state, token, StaffFurthestCursor(state));
        return true;
    }
    int32_t x = 0, y = 0;
    if (!MapScoreObjectPoint(state, staff, token, &x, &y)) x = state->headerEndX;
    uint8_t clef[kClefRecordBytes] = {};
    SetRecordWord(clef, kQHWClefType, type);
    SetRecordWord(clef, kQHWClefOctave, octave);
    const NotationStaffSlot& slot = state->staves[staff];
    const int32_t right = AddClefInk(slot.bar, clef, slot.part, slot.staffInPart, std::max(0, x));
    if (right < 0) return false;
    // At the bar's start the clef belongs to the header and pushes headerEndX past its right edge
    // plus 0.75 space, so the key and time signatures that follow do not overlap it.
    if (StaffFurthestCursor(state) == 0) {
        state->headerEndX = std::max(x, right + Round(0.75 * StaffSpace(state, staff)));
    } else if (InkStroke* stroke = NewestStroke(slot.bar)) {
        // In mid-bar the stroke is taken out of the header and given a clef item at the current
        // cursor, which ties the change to its place among the notes.
        if (stroke->link) stroke->link->header = 0;
        AddStrokeItem(state, staff, 0, kClefItem, GetFurthestVoiceCursor(state), 0, 0, 0, 0);
    }
    return true;
}

bool WriteKeySignatureToken(NotationWritingState* state, const NotationToken& token) {
    if (KeyToken::Hidden::Get(token.bytes)) return false;
    const int kind = KeyToken::Sharps::Get(token.bytes) ? 1 : 2;
    const int count = KeyToken::Count::Get(token.bytes);
    const bool unchanged = kind == state->keyKind && count == state->keyCount;
    // An unchanged key is skipped unless the bar is the first, signatures are forced, or the state
    // was given from outside. In the last case equality with the state does not show that the key
    // has been drawn.
    if (unchanged && token.barHasPrevious && !token.forceSignatures && !token.givenState) {
        SkipUnchanged(state, token, GetFurthestVoiceCursor(state));
        return true;
    }
    // The state is updated before the test for writing, so the next comparison and the accidental
    // table are right even when this call draws nothing.
    state->keyKind = kind;
    state->keyCount = uint8_t(count);
    ComputeStaffAccidentalTable(state);
    if (!state->partsCreated) SkipUnchanged(state, token, GetFurthestVoiceCursor(state));
    if (!SignaturesWritten(state, token)) return true;
    uint8_t key[kKeySignatureRecordBytes] = {};
    // A key without accidentals is stored as kind 0, whichever of sharps or flats the token names.
    SetRecordWord(key, kQHWKeyKind, count ? kind : 0);
    key[kQHWKeyCount] = uint8_t(count);
    const double space = StaffSpace(state, 0);
    state->headerEndX += Round(0.75 * space);
    int32_t right = state->headerEndX;
    for (int s = 0; s < state->staffCount; s++) {
        const NotationStaffSlot& slot = state->staves[s];
        // Each staff starts at the same headerEndX, and the widest result decides where the header
        // goes on, so the staves stay aligned. A failed staff returns a value that the maximum
        // ignores if it is negative.
        right = std::max(right, AddKeySignatureInk(slot.bar, key, state->clefType[std::min(s, 1)], slot.part,
                                                   slot.staffInPart, state->headerEndX));
    }
    state->headerEndX = right + Round(0.75 * space);
    return true;
}

bool WriteTimeSignatureToken(NotationWritingState* state, const NotationToken& token,
                             bool beforeFirstBarLine) {
    (void)beforeFirstBarLine;
    if (TimeToken::Marker::Get(token.bytes) || TimeToken::Hidden::Get(token.bytes)) return false;
    const int numerator = TimeToken::Numerator::Get(token.bytes);
    const int code = TimeToken::DenominatorCode::Get(token.bytes);
    // The code counts down from the whole note: 7 gives 1, 6 gives 2, 5 gives 4 and 4 gives 8. The
    // clamp keeps the shift between 0 and 7.
    const int denominator = 1 << std::clamp(7 - code, 0, 7);
    int kind = 0;
    // The symbol forms exist for denominators 4 (kind 1) and 2 (kind 2); with another denominator
    // the flag is dropped and figures are used.
    if (TimeToken::Symbol::Get(token.bytes)) kind = code == 5 ? 1 : code == 6 ? 2 : 0;
    const bool unchanged =
        numerator == state->numerator && denominator == state->denominator && kind == state->timeKind;
    if (unchanged && token.barHasPrevious && !token.forceSignatures && !token.givenState) {
        SkipUnchanged(state, token, GetFurthestVoiceCursor(state));
        return true;
    }
    // Rest lengths, the bar's ticks and CursorToInkX read these values, so they must be set before
    // the notes of the bar are handled, whether or not the signature is drawn.
    state->numerator = uint16_t(numerator);
    state->denominator = uint16_t(denominator);
    state->timeKind = kind;
    if (!state->partsCreated) SkipUnchanged(state, token, GetFurthestVoiceCursor(state));
    if (!SignaturesWritten(state, token)) return true;
    uint8_t time[kTimeSignatureRecordBytes] = {};
    SetRecordWord(time, kQHWTimeKind, kind);
    SetRecordShort(time, kQHWTimeNumerator, numerator);
    SetRecordShort(time, kQHWTimeDenominator, denominator);
    const double space = StaffSpace(state, 0);
    state->headerEndX += Round(0.75 * space);
    int32_t right = state->headerEndX;
    for (int s = 0; s < state->staffCount; s++) {
        const NotationStaffSlot& slot = state->staves[s];
        right = std::max(right,
                         AddTimeSignatureInk(slot.bar, time, slot.part, slot.staffInPart, state->headerEndX));
    }
    state->headerEndX = right + Round(0.75 * space);
    return true;
}

// ---- Chords ----------------------------------------------------------------

namespace {

int32_t OpenTupletScaled(const NotationWritingState* state, int voice, int32_t duration) {
    const NotationTuplet& t = state->tuplets[voice & 3];
    const int32_t cursor = state->voiceCursors[voice & 3];
    // The top bit of start is a mark and not part of the time, so it is masked off. The tuplet
    // needs no closing: once the voice's cursor reaches start + span, the test below lets
    // durations through unscaled.
    const int32_t start = t.start & 0x7FFF;
    if (t.count < 1 || t.count > kMaxNotationTupletCount || cursor < start || cursor >= start + t.span)
        return duration;
    // The nominal length is what the notes would last without the tuplet. Count 3 with unit 7
    // gives 3 * 8 * 8 = 192; with a span of 128, a duration of 96 becomes 96 * 128 / 192 = 64.
    const int32_t nominal = int32_t(std::lround(t.count * (t.unit + 1) * 8.0));
    return nominal > 0 ? Round(double(duration) * t.span / nominal) : duration;
}

}  // namespace

bool WriteChordToken(NotationWritingState* state, const NotationToken& token) {
    // Nothing is drawn here. The chord is decoded and queued by staff and voice, and the ink
    // follows in FlushVoiceChords once the beamed group is complete, because stem direction is
    // settled for the group as a whole.
    const ChordFields c = DecodeChordFields(token.bytes);
    int staff = token.staff;
    if (c.crossStaff == 3) return false;
    if (c.crossStaff == kCrossStaffAbove) staff = std::max(0, staff - 1);
    if (c.crossStaff == kCrossStaffBelow) staff = std::min<int>(state->staffCount - 1, staff + 1);
    const int voice = c.voice & 3;
    const int code = std::clamp(c.durationCode, 0, 8);
    // Duration in the state's unit: 2^code x unit / 32, each dot half the last.
    int32_t length = 0;
    // Code 5, a quarter, gives 32 * unit / 32, one whole unit; with one dot the loop adds half of
    // that for 1.5 units. The shift drops fractions, so very short dotted values can lose a
    // remainder.
    for (int i = 0; i <= c.dots; i++) length += ((int32_t{1} << code) * state->lengthUnit / 32) >> i;
    length = OpenTupletScaled(state, voice, length);
    const int32_t ticks = DurationToCursorTicks(state, length);
    state->lastNoteLength[voice] = uint16_t(std::clamp(ticks, 0, 0xFFFF));
    // A tie is drawn by the chord that follows its token. The end x is taken and cleared at once,
    // so that a later chord of the voice does not draw the same tie again.
    const int32_t tieEnd = state->tieEndX[voice];
    state->tieEndX[voice] = 0;

    NotationChord chord{};
    chord.durationCode = code;
    chord.dots = c.dots;
    // The first match wins: a small note stays kind 16 even with a crossed head, and a crossed
    // head stays crossed for half and whole notes. Otherwise codes 6 and 7 and above get the
    // hollow head.
    chord.headKind = c.smallNote ? 16 : c.noteheadStyle == 1 ? 3 : code > 5 ? 1 : 0;
    chord.stem = code > 6 ? 8 : (c.stemDown ? 0 : 1);
    chord.beamed = code <= kLongestBeamedDurationCode && c.beamed;
    chord.beamMode = c.beamed && c.beamStart ? 3 : 2;
    chord.mark = c.articulationCode;
    // A chord keeps a single articulation, the first found in this order. With bits 1 and 4 both
    // set, 4 is kept and 1 is not written.
    static const int kOrder[] = {4, 1, 2, 32, 64, 8, 16};
    for (int bit : kOrder)
        if (c.articulationBits & bit) {
            chord.articulation = bit;
            break;
        }
    // The start is read before the cursor is moved at the end of the method; the items of this
    // chord carry it as their time.
    chord.start = state->voiceCursors[voice];
    chord.staff = staff;
    chord.voice = voice;

    const int index = ChordIndex(staff, voice);
    // Held by reference, because the flush below sets the count back to 0 and the chord must then
    // go into the first slot.
    uint16_t& pending = state->pendingCount[index];
    if (pending > 0) {
        // The waiting group is written out when this chord cannot join it: either chord is
        // unbeamed, this one starts a new beam, or the queue is full. Unbeamed chords thus form
        // groups of one.
        const NotationChord* last = state->pending[index][pending - 1];
        if (!chord.beamed || !last->beamed || chord.beamMode == 3 || pending >= kMaxPendingChords)
            FlushVoiceChords(state, staff, voice);
    }
    int32_t x = 0, y = 0;
    const bool placed = MapScoreObjectPoint(state, staff, token, &x, &y);
    if (!placed) x = CursorToInkX(state, chord.start);
    if (chord.headKind == 16) x += Round(0.25 * StaffSpace(state, staff));
    chord.x = x;
    // The note array holds 32 entries, and the second condition below keeps a short or damaged
    // stream from being read past its end.
    const int heads = std::min(c.noteheadCount, 32);
    for (int i = 0; i < heads && token.bytes + ChordToken::kHeaderBytes + i < token.streamEnd; i++) {
        const uint8_t head = token.bytes[ChordToken::kHeaderBytes + i];
        NotationNote& n = chord.notes[chord.noteCount++];
        // Adding 16 brings the head's step to the scale on which 32 is the middle line, as
        // PositionY expects.
        n.position = HeadBiasedStep(head) + 16;
        n.accidental = HeadAccidental(head);
        n.dots = std::min(c.dots, 3);
        n.tieEndX = tieEnd;
        n.side = chord.stem == 0 ? 2 : chord.stem == 1 ? 3 : 8;
    }
    // The queue can still be full here, since a flush does nothing while a staff lacks its bar.
    // The chord is then left out, but the cursor moves on and later notes keep their time.
    if (pending < kMaxPendingChords) {
        NotationChord*& slot = state->pending[index][pending];
        // Slots are allocated on first use and kept for later groups; a flush resets the count and
        // not the pointers.
        if (!slot) slot = static_cast<NotationChord*>(std::calloc(1, sizeof(NotationChord)));
        if (slot) {
            *slot = chord;
            pending++;
        }
    }
    // Grace notes take no time, so the chord after them starts at the same cursor.
    if (!c.grace) AdvanceVoiceCursor(state, 0, voice, length);
    return placed;
}

namespace {

// Heads, ledger lines, accidentals, dots and ties of one chord.
void WriteChordNotesInk(NotationWritingState* state, NotationChord& chord, int32_t id) {
    const int staff = chord.staff;
    const double space = StaffSpace(state, staff);
    int32_t headCode = chord.headKind == 0 ? 1 : chord.headKind == 1 ? 2 : chord.headKind == 3 ? 27 : 28;
    if (chord.headKind != 0 && chord.headKind != 1 && chord.headKind != 3 && chord.headKind != 16) return;
    const SymbolTemplate head = GetSymbolTemplate(headCode);
    double headWidth = 0, headHeight = 0;
    GetTemplateSize(head, &headWidth, &headHeight);
    const int32_t headW = Round(headWidth * space);
    // Ascending order is relied on below: notes[0] is the lowest and the last note the highest for
    // ledger lines, seconds, stem ends and, later, the articulations.
    std::sort(chord.notes, chord.notes + chord.noteCount,
              [](const NotationNote& a, const NotationNote& b) { return a.position < b.position; });
    // Seconds: alternate notes of a run of seconds go to the other side.
    bool displaced[32] = {};
    bool anyDisplaced = false;
    for (int i = 1; i < chord.noteCount; i++)
        if (chord.notes[i].position - chord.notes[i - 1].position == 1 && !displaced[i - 1]) {
            // Two heads one step apart would overlap. With the stem up the upper note moves to the
            // right of the stem, with the stem down the lower one moves to the left: for 31 and 32
            // with the stem up, 32 moves.
            const int moved = chord.stem == 0 ? i - 1 : i;
            displaced[moved] = true;
            chord.notes[moved].side = chord.stem == 0 ? 3 : 2;
            anyDisplaced = true;
        }
    const int32_t displacement = chord.stem == 0 ? -headW : headW;
    // The column spans both head positions once a note is displaced, so ledger lines reach under
    // each head and dots clear the outermost one.
    const int32_t columnLeft = std::min(chord.x, anyDisplaced ? chord.x + displacement : chord.x);
    const int32_t columnRight = std::max(chord.x, anyDisplaced ? chord.x + displacement : chord.x) + headW;
    InkBar* bar = BarOf(state, staff);
    // Ledger lines above the top line and below the bottom one.
    if (chord.noteCount > 0) {
        const int32_t lo = chord.notes[0].position, hi = chord.notes[chord.noteCount - 1].position;
        auto ledger = [&](int32_t p) {
            const int32_t y = PositionY(state, staff, p);
            if (AddLineStroke(bar, columnLeft - Round(0.3 * space), y, columnRight + Round(0.3 * space), y) >=
                0)
                AddStrokeItem(state, staff, chord.voice, 18, chord.start, chord.x, 0, id, 0);
        };
        for (int32_t p = 38; p <= hi; p += 2) ledger(p);
        for (int32_t p = 26; p >= lo; p -= 2) ledger(p);
    }
    int32_t accidentalColumn = 0;
    int32_t lastAccidental = -100;
    for (int i = chord.noteCount - 1; i >= 0; i--) {
        NotationNote& n = chord.notes[i];
        const int32_t hx = chord.x + (displaced[i] ? displacement : 0);
        const int32_t y = PositionY(state, staff, n.position);
        if (DrawTemplateInk(state, staff, hx, y, false, 1, 1, head) >= 0) {
            StrokeItem* item = AddStrokeItem(state, staff, chord.voice, headCode, chord.start, chord.x,
                                             n.position - 32, id, 0);
            if (item && item->payload) {
                auto* p = static_cast<uint8_t*>(item->payload);
                p[0] = uint8_t(n.position);
                p[2] = uint8_t(chord.headKind);
                // Where a head read from handwriting keeps its staff position
                // (and its staff offset, none here): reading the bar again
                // takes the pitch from there.
                p[kHeadPayloadStaffPosition] = uint8_t(n.position);
                p[kHeadPayloadStaffPosition + 1] = 0;
            }
        }
        const int32_t accidentalCode = GetAccidentalTemplate(n.accidental);
        if (accidentalCode) {
            const SymbolTemplate a = GetSymbolTemplate(accidentalCode);
            double w = 0, h = 0;
            GetTemplateSize(a, &w, &h);
            accidentalColumn = lastAccidental - n.position < 4 && accidentalColumn == 0 ? 1 : 0;
            int32_t ax = columnLeft - Round((w + 1) * space);
            if (accidentalColumn) ax -= Round((w + 0.5) * space);
            lastAccidental = n.position;
            if (DrawTemplateInk(state, staff, ax, y, false, 1, 1, a) >= 0) {
                StrokeItem* item =
                    AddStrokeItem(state, staff, chord.voice, 6, chord.start, chord.x, 0, id, 0);
                if (item) PutWord(item, 0, n.accidental);
            }
        }
        for (int j = 0; j < n.dots; j++) {
            const double gap = chord.headKind == 16 ? 0.5 : 0.8;
            const int32_t dx = columnRight + Round((j * 0.7 + gap) * space);
            // Even positions are staff lines, where a dot would be hidden, so it is raised half a
            // space into the gap above; a note in a gap keeps its dot level with it.
            const int32_t dy = (n.position % 2 == 0) ? y - Round(space / 2) : y;
            if (DrawTemplateInk(state, staff, dx, dy, false, 1, 1, GetExtraTemplate(ExtraTemplate::Dot)) >= 0)
                AddStrokeItem(state, staff, chord.voice, 9, chord.start, chord.x, 0, id, 0);
        }
        if (n.tieEndX > 0) {
            const int32_t from = std::max(chord.x, hx) + headW;
            // A single note below the middle line has its tie curve below. In a chord the lower
            // half curves down and the rest up: of three notes, 3 / 2 = 1, so the lowest goes down
            // and the other two up.
            const bool down = chord.noteCount == 1 ? n.position < 32 : i < chord.noteCount / 2;
            // The tie template is 4 spaces wide and is stretched to the stored end. The floor of
            // 0.1 keeps a small curve when the end lies at or left of the head.
            const double scale = std::max(0.1, double(n.tieEndX - from) / (4 * space));
            const int32_t ty = down ? y + Round(1.2 * space) : y - Round(0.2 * space);
            if (DrawTemplateInk(state, staff, from, ty, false, scale, 1,
                                GetExtraTemplate(down ? ExtraTemplate::TieDown : ExtraTemplate::TieUp)) >=
                0) {
                StrokeItem* item = AddStrokeItem(state, staff, chord.voice, 22, chord.start, 0, 0, id, 0);
                if (item) PutWord(item, 0, 1);
            }
        }
    }
    // The stem's extent: from the head column to its length, reaching at
    // least the middle line.
    if (chord.stem == 7 || chord.noteCount == 0) {
        chord.stemBox = {};
        return;
    }
    double length;
    const int code = chord.durationCode;
    // Shorter notes need longer stems to hold their flags or beams. From code 3 up the length is
    // fixed; a 32nd, code 2, gets 3 * 5 / 6 + 2.5 = 5 spaces with flags and 3 * 4 / 6 + 1.5 = 3.5
    // when beamed.
    if (code >= 3)
        length = chord.beamed ? 2.5 : 3.4;
    else
        length = chord.beamed ? (5 - code) * 4.0 / 6 + 1.5 : (5 - code) * 5.0 / 6 + 2.5;
    length -= chord.stem == 1 ? 0.12 : 0.16;
    if (chord.headKind == 16) length *= 0.8;
    const int32_t middle = PositionY(state, staff, 32);
    if (chord.stem == 1) {
        const int32_t x = chord.x + headW;
        const int32_t bottom = PositionY(state, staff, chord.notes[0].position);
        int32_t top =
            PositionY(state, staff, chord.notes[chord.noteCount - 1].position) - Round(length * space);
        // A note far below the staff gets a stem lengthened to the middle line. The stem box has
        // no width: its x is the head's right edge for an up stem and the left edge for a down
        // stem.
        top = std::min(top, middle);
        chord.stemBox = {x, top, x, bottom};
    } else {
        const int32_t x = chord.x;
        const int32_t top = PositionY(state, staff, chord.notes[chord.noteCount - 1].position);
        int32_t bottom = PositionY(state, staff, chord.notes[0].position) + Round(length * space);
        bottom = std::max(bottom, middle);
        chord.stemBox = {x, top, x, bottom};
    }
}

void WriteStemsAndFlags(NotationWritingState* state, NotationChord** group, int count, const int32_t* ids,
                        int32_t beamId) {
    // Stem value 7 means no stem is drawn. Such a chord is too long to be beamed and so stands
    // alone in its group, which makes the first entry decide.
    if (count == 0 || group[0]->stem == 7) return;
    for (int i = 0; i < count; i++) {
        NotationChord& chord = *group[i];
        if (chord.stem == 7 || chord.noteCount == 0) continue;
        const int staff = chord.staff;
        InkBar* bar = BarOf(state, staff);
        const bool up = chord.stem == 1;
        const InkBox& b = chord.stemBox;
        // The free end of the stem, away from the heads; flags and stubs are placed from here back
        // towards the notes.
        const int32_t endY = up ? b.top : b.bottom;
        if (AddLineStroke(bar, b.left, up ? b.bottom : b.top, b.left, endY) < 0) continue;
        int32_t linkId = ids[i];
        int32_t voiceByte = chord.voice;
        const bool beamedGroup = count >= 2 && chord.durationCode <= 4;
        if (beamedGroup) {
            // In a beamed group the voice byte also carries the number of beams from bit 2 and a
            // mark for a down stem. Voice 1, a 16th (code 3) and stem down give 1 | 2 << 2 | 0x20
            // = 0x29.
            voiceByte |= (5 - chord.durationCode) << 2;
            if (!up) voiceByte |= 0x20;
            // Stems of one group share the beam's id as their link, while each keeps its own
            // chord's id, the one the heads point to.
            linkId = beamId;
        }
        StrokeItem* stem = AddStrokeItem(state, staff, voiceByte, 3, chord.start, chord.x, 0, linkId, ids[i]);
        if (stem) {
            stem->packedPosition = (stem->packedPosition & ~0xFF) | voiceByte;
            if (state->staffCount == 2) stem->staff = uint8_t(staff);
            PutWord(stem, 0, chord.durationCode);
            PutWord(stem, 1, chord.stem);
            PutWord(stem, 2, chord.beamed);
            PutWord(stem, 3, chord.beamMode);
        }
        if (beamedGroup || chord.durationCode > 4) continue;
        const double space = StaffSpace(state, staff);
        // One flag for an eighth (code 4), two for a 16th, up to five for code 0. Quarter notes
        // and longer have left the loop body above.
        for (int f = 0; f < 5 - chord.durationCode; f++) {
            const int32_t fy = up ? endY + Round(f * space) : endY - Round(f * space);
            // A chord marked as beamed but alone in its group gets short level stubs at 0.75 space
            // apart in place of curled flags.
            if (chord.beamed) {
                const int32_t y = up ? endY + Round(f * 0.75 * space) : endY - Round(f * 0.75 * space);
                if (AddLineStroke(bar, b.left, y, b.left + Round(1.2 * space), y) >= 0)
                    AddBeamStrokeItem(bar, staff);
            } else if (DrawTemplateInk(state, staff, b.left, fy, false, 1, 1,
                                       GetSymbolTemplate(up ? 59 : 60)) >= 0) {
                AddStrokeItem(state, staff, chord.voice, 5, chord.start, chord.x, 0, ids[i], 0);
            }
        }
    }
}

void WriteChordArticulations(NotationWritingState* state, const NotationChord& chord, int32_t id) {
    if (chord.noteCount == 0) return;
    const int staff = chord.staff;
    const double space = StaffSpace(state, staff);
    static const int kBits[] = {1, 2, 4, 8, 16, 32, 64};
    // Runs parallel to kBits: the symbol code at an index draws the articulation bit at the same
    // index, so both arrays must be changed together.
    static const int kCodes[] = {38, 39, 40, 41, 42, 43, 44};
    const bool belowVoice = chord.voice == 1 || chord.voice == 3;
    // The marks start one space outside the outer head or half a space past the stem's end,
    // whichever is further out. INT32_MAX and INT32_MIN take no part when the stem points the
    // other way. The stem box must already be set.
    int32_t aboveY =
        std::min(PositionY(state, staff, chord.notes[chord.noteCount - 1].position) - Round(space),
                 chord.stem == 1 ? chord.stemBox.top - Round(0.5 * space) : INT32_MAX);
    int32_t belowY = std::max(PositionY(state, staff, chord.notes[0].position) + Round(space),
                              chord.stem == 0 ? chord.stemBox.bottom + Round(0.5 * space) : INT32_MIN);
    auto place = [&](SymbolTemplate t, bool below, int32_t type, int32_t payload) {
        double w = 0, h = 0;
        GetTemplateSize(t, &w, &h);
        // Centres the mark on a full-width head: a tenuto 1.2 spaces wide starts 0.032 space right
        // of the head's left edge.
        const int32_t x = chord.x + Round((1.264 - w) * space / 2);
        int32_t y;
        if (below) {
            y = belowY;
            // Each mark moves the limit outwards so that the next one stacks beyond it. The
            // minimum of one space matters for flat marks: a tenuto has height 0, and 0.5 space
            // alone would crowd its neighbour.
            belowY += std::max(Round((h + 0.5) * space), Round(space));
        } else {
            y = aboveY - Round(h * space);
            aboveY -= std::max(Round((h + 0.5) * space), Round(space));
        }
        if (DrawTemplateInk(state, staff, x, y, false, 1, 1, t) >= 0) {
            StrokeItem* item = AddStrokeItem(state, staff, chord.voice, type, chord.start, chord.x, 0, id, 0);
            if (item) PutWord(item, 0, payload);
        }
    };
    for (int i = 0; i < 7; i++) {
        if (chord.articulation != kBits[i]) continue;
        // In voices 1 and 3 the accent, marcato and tenuto go below the notes, away from the upper
        // voice; the other articulations stay above.
        const bool below = belowVoice && (kBits[i] == 1 || kBits[i] == 2 || kBits[i] == 4);
        SymbolTemplate t = GetSymbolTemplate(kCodes[i]);
        if (below && kBits[i] == 2) t = GetExtraTemplate(ExtraTemplate::MarcatoBelow);
        place(t, below, 7, kBits[i]);
    }
    if (chord.mark == 1) place(GetSymbolTemplate(45), false, 8, 1);
    if (chord.mark == 5 || chord.mark == 6) {
        // Marks 5 and 6 go to the head's side, opposite the stem: below when it points up, above
        // otherwise.
        const bool below = chord.stem == 1;
        SymbolTemplate t = chord.mark == 5
                               ? GetSymbolTemplate(49)
                               : (below ? GetExtraTemplate(ExtraTemplate::DropBelow) : GetSymbolTemplate(50));
        place(t, below, 8, chord.mark);
    }
}

bool EveryStaffHasBar(const NotationWritingState* state) {
    for (int s = 0; s < state->staffCount; s++)
        if (!state->staves[s].bar) return false;
    return true;
}

}  // namespace

void FlushVoiceChords(NotationWritingState* state, int staff, int voice) {
    const int index = ChordIndex(staff, voice);
    const int count = std::min<int>(state->pendingCount[index], kMaxPendingChords);
    // Returning here leaves the count as it is, so the chords stay queued and are written by a
    // later flush, once each staff has its bar.
    if (count == 0 || !EveryStaffHasBar(state)) return;
    NotationChord** group = state->pending[index];
    // One stem direction for the group: the last explicit one, else the
    // notes' mean position.
    int direction = -1;
    for (int i = 0; i < count; i++)
        if (group[i]->stem != 8 && group[i]->stem != 4) direction = group[i]->stem;
    // With no explicit direction, notes lying below the middle line on average get an up stem.
    // Positions 30 and 33 give 63 / 2 = 31 in whole numbers, which is under 32, so the stem goes
    // up.
    if (direction < 0) {
        int64_t sum = 0, notes = 0;
        for (int i = 0; i < count; i++)
            for (int n = 0; n < group[i]->noteCount; n++, notes++) sum += group[i]->notes[n].position;
        direction = notes && sum / notes < 32 ? 1 : 0;
    }
    int32_t ids[kMaxPendingChords];
    for (int i = 0; i < count; i++) {
        // Direction is filled in first and the whole note's 7 set after it, so a long note ends up
        // without a stem whatever the group decided.
        if (group[i]->stem == 8) group[i]->stem = direction;
        if (group[i]->durationCode >= 7) group[i]->stem = 7;
        ids[i] = state->nextItemId++;
    }
    const int32_t beamId = state->nextItemId++;
    // The order matters: writing the heads sorts the notes and sets each stem box, which the stems
    // and then the articulations read.
    for (int i = 0; i < count; i++) WriteChordNotesInk(state, *group[i], ids[i]);
    WriteStemsAndFlags(state, group, count, ids, beamId);
    for (int i = 0; i < count; i++) WriteChordArticulations(state, *group[i], ids[i]);
    state->pendingCount[index] = 0;
}

void FlushPendingChords(NotationWritingState* state) {
    for (int s = 0; s < kNotationStaves; s++)
        for (int v = 0; v < kNotationVoices; v++) FlushVoiceChords(state, s, v);
}

// ---- Rests, tuplets, slurs, hairpins, symbols ------------------------------

bool WriteRestToken(NotationWritingState* state, const NotationToken& token, bool writeMultiBar) {
    const uint8_t* t = token.bytes;
    const int staff = token.staff;
    const int voice = RestToken::Voice::Get(t);
    int code;
    int bars = 0;
    int32_t length;
    bool barRest = false;
    if (RestToken::MultiBar::Get(t)) {
        bars = RestBarCount(t);
        // The length of whole bars in units of a quarter: 3/4 gives 3 * 4 / 4 = 3 units a bar.
        // Without a time signature the rest has no length.
        length =
            state->denominator ? state->numerator * state->lengthUnit * 4 * bars / state->denominator : 0;
        if (token.givenState && bars == 1) {
            // A typeset bar's own bar rest is ink the bar is read from again:
            // written as the whole rest it was read from (a whole rest alone
            // in its voice reads as the bar rest), not as a count of bars.
            bars = 0;
            barRest = true;
        } else if (!writeMultiBar || bars <= 1) {
            // The voice still moves on by the full rest although no ink is written, so what
            // follows keeps its time.
            AdvanceVoiceCursor(state, staff, voice, length);
            return false;
        }
        code = 7;
    } else {
        if (RestToken::Byte1Flag5::Get(t)) return false;
        code = RestToken::DurationCode::Get(t);
        const int dots = RestToken::Dots::Get(t);
        length = 0;
        for (int i = 0; i <= dots; i++) length += ((int32_t{1} << code) * state->lengthUnit / 32) >> i;
        length = OpenTupletScaled(state, voice, length);
        const int32_t barTicks = state->denominator ? state->numerator * 1024 / state->denominator : 1024;
        // A rest longer than the bar is drawn as a whole rest. In 3/8 the bar has 3 * 1024 / 8 =
        // 384 ticks and a half rest 8 << 6 = 512, so the half becomes a whole; the length computed
        // above is kept.
        if (barTicks < (8 << code)) code = 7;
    }
    double offset = 0;
    const SymbolTemplate rest = GetSymbolTemplate(GetRestTemplate(code, &offset));
    int32_t x = 0, y = 0;
    if (!MapScoreObjectPoint(state, staff, token, &x, &y))
        x = CursorToInkX(state, state->voiceCursors[voice]);
    const double space = StaffSpace(state, staff);
    const InkBar* bar = BarOf(state, staff);
    if (barRest && bar) {
        // Centred between the bar's leading signatures and its end, where the
        // engraved score puts a bar rest; the engraving of the bar alone put
        // it in its first time slice, with the notes of the other voices.
        const TemplateBounds b = GetTemplateBounds(rest);
        // The rest's own centre is taken off the middle of the free stretch: a whole rest runs
        // from 0 to 1.5, so it starts 0.75 space left of that middle.
        x = (state->headerEndX + bar->width) / 2 - Round((b.left + b.right) / 2 * space);
    }
    const int32_t ry = StaffTop(state, staff) + Round(offset * space);
    const int32_t start = state->voiceCursors[voice];
    const int32_t ticks = DurationToCursorTicks(state, length);
    state->lastNoteLength[voice] = uint16_t(std::clamp(ticks, 0, 0xFFFF));
    bool written = false;
    if (DrawTemplateInk(state, staff, x, ry, false, 1, 1, rest) >= 0) {
        StrokeItem* item = AddStrokeItem(state, staff, voice, 10, start, ticks, 0, 0, 0);
        if (item) {
            PutWord(item, 0, bars);
            // The second word holds the number of bars for a multi-bar rest and the duration code
            // for others; the first word, 0 or not, tells which is meant.
            PutWord(item, 1, bars ? bars : code);
        }
        written = true;
        double w = 0, h = 0;
        GetTemplateSize(rest, &w, &h);
        const int dots = RestToken::MultiBar::Get(t) ? 0 : RestToken::Dots::Get(t);
        for (int j = 0; j < dots; j++) {
            const int32_t dx = x + Round((j * 0.7 + w + 0.8) * space);
            // 1.5 spaces below the top line is the gap above the middle line, so the dot does not
            // fall on a line.
            const int32_t dy = StaffTop(state, staff) + Round(1.5 * space);
            if (DrawTemplateInk(state, staff, dx, dy, false, 1, 1, GetExtraTemplate(ExtraTemplate::Dot)) >= 0)
                AddStrokeItem(state, staff, voice, 9, start, 0, 0, 0, 0);
        }
    }
    AdvanceVoiceCursor(state, staff, voice, length);
    return written;
}

bool WriteTupletInk(NotationWritingState* state, const NotationToken& token) {
    const uint8_t* t = token.bytes;
    const int voice = AttributeToken::Voice::Get(t);
    const int count = AttributeToken::TupletNumber::Get(t);
    const int unit = AttributeToken::TupletUnit::Get(t);
    const int32_t span = AttributeToken::SpanLow::Get(t) | AttributeToken::SpanHigh::Get(t) << 8;
    NotationTuplet& tuplet = state->tuplets[voice];
    tuplet.count = count;
    tuplet.unit = unit;
    // The tuplet is recorded before anything is drawn and stays recorded if drawing is refused,
    // because OpenTupletScaled needs it for the notes that follow. The top bit marks the start and
    // is masked off there.
    tuplet.start = uint16_t(state->voiceCursors[voice] | 0x8000);
    tuplet.span =
        uint16_t(std::clamp(DurationToCursorTicks(state, span * state->lengthUnit / 32), 0, 0xFFFF));
    if (count < 1 || count > 10) return false;
    InkBox box;
    if (!MapScoreBoxToInk(state, token.staff, token, &box)) return false;
    // The number itself is a text; its place is tagged for the recogniser.
    const int32_t y = box.top;
    if (AddLineStroke(BarOf(state, token.staff), box.left, y, std::max(box.left, box.right), y) < 0)
        return false;
    // The item is placed at the middle of the tuplet's time, the cursor plus half the span, which
    // matches a number centred over its notes.
    AddStrokeItem(state, token.staff, voice, 11, state->voiceCursors[voice] + tuplet.span / 2, tuplet.span, 0,
                  0, 0);
    return true;
}

bool WriteSlurOrTieInk(NotationWritingState* state, const NotationToken& token, bool tie) {
    const uint8_t* t = token.bytes;
    const int staff = std::clamp(token.staff, 0, 1);
    const int voice = AttributeToken::Voice::Get(t);
    const bool above = AttributeToken::SlurAbove::Get(t);
    int32_t span = AttributeToken::SpanLow::Get(t) | AttributeToken::SpanHigh::Get(t) << 8;
    span = DurationToCursorTicks(state, span * state->lengthUnit / 32);
    NotationSpan& record = state->slurs[staff][voice];
    // The top bit stores the side, set for above, so the cursor itself is limited to 15 bits;
    // readers mask it with 0x7FFF.
    record.start = uint16_t((state->voiceCursors[voice] & 0x7FFF) | (above ? 0x8000 : 0));
    record.span = uint16_t(std::clamp(span, 0, 0xFFFF));
    InkBox box;
    const bool mapped = MapScoreBoxToInk(state, staff, token, &box);
    if (tie) {
        // A tie draws nothing here. Its right end is kept for the next chord of the voice, which
        // knows its heads and draws one curve for each note.
        if (mapped) state->tieEndX[voice] = box.right;
        return mapped;
    }
    const double space = StaffSpace(state, staff);
    int32_t x, y;
    double scaleX = 1;
    if (mapped) {
        x = box.left;
        y = box.top;
        // The template is 4 spaces wide: an engraved width of 8 spaces gives a scale of 2. The
        // floor of 0.1 covers a box of no or negative width.
        scaleX = std::max(0.1, double(box.right - box.left) / (4 * space));
    } else {
        x = CursorToInkX(state, record.start & 0x7FFF);
        y = above ? StaffTop(state, staff) - 60 : StaffBottom(state, staff) + 60;
    }
    if (DrawTemplateInk(state, staff, x, y, false, scaleX, 1, GetSymbolTemplate(above ? 13 : 72)) < 0)
        return false;
    StrokeItem* item = AddStrokeItem(state, staff, voice, 23, record.start & 0x7FFF, record.span, 0, 0, 0);
    if (item) PutWord(item, 0, 0);
    return true;
}

bool WriteHairpinInk(NotationWritingState* state, const NotationToken& token) {
    // A hairpin goes with the lowest staff, whatever staff its token names.
    const int staff = state->staffCount - 1;
    const double space = StaffSpace(state, staff);
    InkBox box;
    int32_t x, y;
    double scaleX = 1;
    if (MapScoreBoxToInk(state, staff, token, &box)) {
        x = box.left;
        y = box.top + 20;
        scaleX = std::max(0.1, double(box.right - box.left) / (4 * space));
    } else {
        x = CursorToInkX(state, state->hairpinStart);
        y = StaffBottom(state, staff) + 60;
    }
    if (DrawTemplateInk(state, staff, x, y, false, scaleX, 1,
                        GetSymbolTemplate(state->hairpinKind ? 26 : 25)) < 0)
        return false;
    // The span runs from the stored start to the furthest voice, so the call has to come when the
    // cursors have reached the hairpin's end.
    StrokeItem* item = AddStrokeItem(state, staff, 0, 12, state->hairpinStart,
                                     GetFurthestVoiceCursor(state) - state->hairpinStart, 0, 0, 0);
    if (item) PutWord(item, 0, state->hairpinKind);
    return true;
}

bool WriteSymbolInk(NotationWritingState* state, int32_t itemType, int staffSelector, bool atLastNote,
                    const NotationToken* token) {
    const int32_t code = MapItemTypeToSymbolCode(itemType);
    // Item types that do not map into the range of text symbols are refused before anything is
    // drawn.
    if (code < kCodaCode || code > kLastTextSymbolCode) return false;
    const int staff = staffSelector >= 1 ? state->staffCount - 1 : 0;
    const NotationStaffSlot& slot = state->staves[staff];
    int32_t x, y;
    bool centre = false;
    const int32_t cursor = atLastNote ? GetLastNoteStart(state) : GetFurthestVoiceCursor(state);
    if (token && MapScoreObjectPoint(state, staff, *token, &x, &y)) {
        // An engraved point is the middle of the symbol's height, so the ink is centred on it; a
        // place worked out from the cursor is used as it is.
        centre = true;
    } else {
        x = CursorToInkX(state, cursor);
        y = staff == 0 ? 0 : StaffBottom(state, staff) + 60;
    }
    if (PlacePredefinedInkTemplate(slot.bar, code, slot.part, slot.staffInPart, x, y, false, centre) ==
        kNoTemplate)
        return false;
    // Linking and the item both work on the newest stroke, the one just placed, so no other ink
    // may be drawn in between.
    if (InkStroke* stroke = NewestStroke(slot.bar)) LinkTextSymbolStroke(stroke, code);
    AddStrokeItem(state, staff, 0, itemType, cursor, 0, 0, 0, 0);
    return true;
}
