// predefinedink.cpp: the template list and the symbols written from it.
#include "handwriting/symbols/predefinedink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "handwriting/ink/partscale.h"
#include "handwriting/symbols/predefinedfile.h"
#include "handwriting/symbols/symbolcodes.h"
#include "platform/qhw/qhwrecords.h"

namespace {

InkBar* gTemplates = nullptr;  // list position 0 first
// Belongs to gTemplates and is set and cleared with it: it decides the origin from which the
// templates' y values are measured.
int gVersion = 0;

// Built-in ink replaces the file's for these codes.
bool HasBuiltInInk(int32_t code) { return BuiltInTemplate(code) != nullptr; }

bool IsLift(const InkPoint& p) { return p.x == kPenLiftX; }

// A missing, unreadable, empty or oversized file gives an empty vector, which the caller takes as
// failure.
std::vector<uint8_t> FileBytes(const wchar_t* path) {
    std::vector<uint8_t> bytes;
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return bytes;
    FILE* file = OpenDataFile(path, kFileModeRead, false, 0);
    if (!file) return bytes;
    const int64_t length = GetFileLength(file);
    // Files of one gigabyte or more are refused before memory is reserved for them.
    if (length > 0 && length < (int64_t(1) << 30)) {
        bytes.assign(size_t(length), 0);
        // An incomplete read is discarded as a whole, so a half-filled buffer isn't parsed.
        if (ReadDataBytes(file, bytes.data(), bytes.size()) != 0) bytes.clear();
    }
    CloseDataFile(file);
    return bytes;
}

// A blank bar after the list's last: 450 wide, its neighbour's staves, a
// plain barline at its end.
void AppendBlankBar() {
    InkBar* last = gTemplates;
    while (last && last->next) last = last->next;
    // Allocated with calloc to match the free in FreePredefinedInk; the fields not set below start
    // at zero.
    auto* bar = static_cast<InkBar*>(std::calloc(1, sizeof(InkBar)));
    if (!bar) return;
    bar->width = kNewInkBarWidth;
    bar->staffCount = last && last->staffCount > 0 ? last->staffCount : 1;
    bar->id = NextInkBarId++;
    bar->previous = last;
    if (last)
        last->next = bar;
    else
        gTemplates = bar;
    uint8_t plain[kBarlineRecordBytes] = {};
    // The barline's shape is taken from the list being extended, so the list and its version must
    // be in place already. The stroke gets a link, which keeps it out of the template's own ink.
    PlaceLinkedInkTemplate(bar, plain, kCurrentInkPart, bar->staffCount, kNewInkBarWidth);
}

// Walks the chain from its head and returns null beyond the last bar.
InkBar* TemplateAt(int32_t position) {
    InkBar* bar = gTemplates;
    for (int32_t i = 0; bar && i < position; i++) bar = bar->next;
    return bar;
}

// The template bar's strokes give way to one stroke of the built-in points.
void ReplaceWithBuiltIn(InkBar* bar, const std::vector<TemplatePoint>& table) {
    DeleteStrokesAfter(nullptr, bar, false);
    // If no stroke can be allocated the bar stays empty, and its code then counts as having no
    // ink.
    if (!AppendStroke(uint32_t(table.size()), bar, true)) return;
    InkStroke* stroke = bar->lastStroke;
    const double space = PartStaffSpace(0, kCurrentInkPart);
    // The table is measured from the staff's top line, so the origin is added to bring it to the
    // height of the file's own templates. With a space of 20 and an origin of 225, a y of 5.3
    // becomes 106 + 225 = 331.
    const int32_t origin = PredefinedTemplateOrigin(gVersion);
    for (size_t i = 0; i < table.size(); i++) {
        if (table[i].x == kTemplateLift) {
            stroke->points[i] = {kPenLiftX, kPenLiftX};
            continue;
        }
        stroke->points[i].x = int32_t(std::lround(table[i].x * space));
        stroke->points[i].y = int32_t(std::lround(table[i].y * space)) + origin;
    }
}

// The test for a template's real ink. Linked strokes, such as the barline that closes a bar, are
// excluded from measuring and copying alike.
bool IsUnlinked(const InkStroke& s) { return !s.link && s.pointCount > 0 && s.points; }

// The template's unlinked points copied one after another, pen lifts between
// strokes, each moved by `map`.
template <typename Map>
uint32_t CopyUnlinkedPoints(const InkBar* bar, InkPoint* to, uint32_t at, Map map) {
    // Lifts go between strokes and not before the first, which is the same count that
    // GetUnlinkedInkBounds returns. The target must have that many points free from `at` on; the
    // new end is returned so that several symbols can share one stroke.
    bool first = true;
    for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
        if (!IsUnlinked(*s)) continue;
        if (!first) to[at++] = {kPenLiftX, kPenLiftX};
        first = false;
        for (uint32_t i = 0; i < s->pointCount; i++)
            to[at++] = IsLift(s->points[i]) ? s->points[i] : map(s->points[i]);
    }
    return at;
}

// A fresh link on the stroke with a copy of the record, confidence 100.
bool LinkStroke(InkBar* bar, InkStroke* stroke, int32_t kind, int32_t staff, int32_t alignment,
                const uint8_t* record, int confidenceAt) {
    // The old link goes first, so after a failed allocation the stroke has no link at all.
    FreeStrokeLink(stroke);
    const int32_t bytes = StrokeLinkPayloadSize(kind);
    auto* link = static_cast<StrokeLink*>(std::calloc(1, sizeof(StrokeLink)));
    auto* payload = static_cast<uint8_t*>(std::calloc(1, size_t(bytes)));
    if (!link || !payload) {
        // Either allocation may have succeeded alone; free accepts the null one.
        std::free(link);
        std::free(payload);
        return false;
    }
    // The size is given by the link kind, so the caller's record must be at least that long. The
    // confidence is set in the copy and the caller's record stays unchanged.
    std::memcpy(payload, record, size_t(bytes));
    SetRecordWord(payload, confidenceAt, kPlacedConfidence);
    link->kind = kind;
    link->payload = payload;
    link->staff = staff;
    link->header = 1;
    link->alignment = alignment;
    stroke->link = link;
    // Comes last because it works from the finished link and the stroke's points, so callers fill
    // in the points before they link.
    RefreshLinkGeometry(stroke, bar, false);
    return true;
}

int32_t RightEdge(const InkStroke& stroke) {
    return GetStrokeBounds(stroke.points, stroke.pointCount, 0, 0, 0).right;
}

// Lets the placing functions accept a null bar, meaning the current bar of the current part. The
// result can still be null and is checked by the callers.
InkBar* BarOrCurrent(InkBar* bar) {
    if (bar) return bar;
    NoteTrack* track = InkPartAt(kCurrentInkPart);
    return track ? track->currentBar : nullptr;
}

// Zero has a code of its own; digit 3 is kDigitOneCode + 2.
int32_t DigitCode(int digit) { return digit == 0 ? kDigitZeroCode : kDigitOneCode + digit - 1; }

// The digits come out from left to right, so 128 gives 1, 2, 8. The number must not be negative,
// as a minus sign would be taken for a digit.
std::vector<int> DigitsOf(int32_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    std::vector<int> digits;
    for (const char* c = text; *c; c++) digits.push_back(*c - '0');
    return digits;
}

}  // namespace

// ---- The list ---------------------------------------------------------------------

bool ReadPredefinedInk() {
    wchar_t path[MAX_PATH];
    if (!BuildResourcesPath(path, L"Predefined.svp")) {
        // Without a path the old list is dropped too, so that a failed call leaves no templates
        // from an earlier one.
        FreePredefinedInk();
        return false;
    }
    return ReadPredefinedInkFrom(path);
}

bool ReadPredefinedInkFrom(const wchar_t* path) {
    // The old list goes before the file is looked at, which means that a failure leaves the list
    // empty.
    FreePredefinedInk();
    const std::vector<uint8_t> bytes = FileBytes(path);
    if (bytes.empty()) return false;
    ByteReader in{bytes.data(), bytes.data() + bytes.size()};
    // Reading works on copies of the global id counters. They are written back even when reading
    // fails, and max keeps them from going down, so ids handed out meanwhile are not issued twice.
    InkIdCounters ids;
    ids.nextBarId = NextInkBarId;
    ids.nextStrokeId = NextInkStrokeId;
    InkBarChain chain;
    int version = 0;
    const bool read = ReadPredefinedInkFile(in, ids, &version, &chain);
    NextInkBarId = std::max(NextInkBarId, ids.nextBarId);
    NextInkStrokeId = std::max(NextInkStrokeId, ids.nextStrokeId);
    if (!read) return false;
    InkStoreLock lock;
    gTemplates = chain.first;
    gVersion = version;
    // Smoothing comes before the built-in tables are put in, so those keep their exact shape.
    for (InkBar* bar = gTemplates; bar; bar = bar->next)
        for (InkStroke* s = bar->firstStroke; s; s = s->next) SmoothTemplateStroke(s);
    // These two bars extend the list past the file's last position, so built-in tables for the
    // next two codes have a bar to go into.
    AppendBlankBar();
    AppendBlankBar();
    // The position in the list is the symbol code, so inserting or dropping a bar would shift the
    // meaning of those behind it.
    int32_t position = 0;
    for (InkBar* bar = gTemplates; bar; bar = bar->next, position++)
        if (HasBuiltInInk(position)) ReplaceWithBuiltIn(bar, *BuiltInTemplate(position));
    return true;
}

void FreePredefinedInk() {
    InkStoreLock lock;
    while (gTemplates) {
        // Saved before the bar is freed, as the link to the next one goes with it.
        InkBar* next = gTemplates->next;
        DeleteStrokesAfter(nullptr, gTemplates, false);
        FreeBarNotes(gTemplates);
        std::free(gTemplates);
        gTemplates = next;
    }
    gVersion = 0;
}

const InkBar* FindPredefinedTemplate(int32_t code) {
    // Position 0 holds the lead bar and is no symbol, so code 0 is refused. The returned bar
    // belongs to the list and is valid until the list is freed or read again.
    if (code <= 0 || code > kLastSymbolCode) return nullptr;
    InkStoreLock lock;
    return TemplateAt(code);
}

const InkBar* PredefinedLeadBar() { return gTemplates; }

int PredefinedInkVersion() { return gVersion; }

int32_t GetUnlinkedInkBounds(const InkBar* bar, InkBox* box) {
    *box = InkBox{};
    if (!bar) return 0;
    int32_t points = 0;
    bool any = false;
    for (const InkStroke* s = bar->firstStroke; s; s = s->next) {
        if (!IsUnlinked(*s)) continue;
        for (uint32_t i = 0; i < s->pointCount; i++) {
            const InkPoint& p = s->points[i];
            if (IsLift(p)) continue;
            if (!any) {
                *box = {p.x, p.y, p.x, p.y};
                any = true;
            }
            box->left = std::min(box->left, p.x);
            box->top = std::min(box->top, p.y);
            box->right = std::max(box->right, p.x);
            box->bottom = std::max(box->bottom, p.y);
        }
        // The count includes the lifts that copying puts between strokes, so it can be used
        // directly as the size of a new stroke: strokes of 5 and 3 points give 9.
        points += int32_t(s->pointCount) + (points > 0 ? 1 : 0);
    }
    // Ink made of lifts alone has no extent and counts as empty, although it has points.
    return any ? points : 0;
}

int32_t GetPredefinedTemplateBounds(int32_t code, InkBox* box) {
    InkStoreLock lock;
    return GetUnlinkedInkBounds(FindPredefinedTemplate(code), box);
}

// ---- Placing ------------------------------------------------------------------------

int32_t PlacePredefinedInkTemplate(InkBar* bar, int32_t code, int32_t part, int32_t staff, int32_t x,
                                   int32_t y, bool alignToStaff, bool centre) {
    InkStoreLock lock;
    const InkBar* source = FindPredefinedTemplate(code);
    bar = BarOrCurrent(bar);
    if (!source || !bar) return kNoTemplate;
    InkBox box;
    const int32_t count = GetUnlinkedInkBounds(source, &box);
    if (count == 0) return kNoTemplate;
    // The given point becomes the middle of the ink, so half its size is taken off to get the top
    // left corner used below.
    if (centre) {
        y -= (box.bottom - box.top) / 2;
        x -= (box.right - box.left) / 2;
    }
    if (!AppendStroke(uint32_t(count), bar, true)) return kNoTemplate;
    InkStroke* stroke = bar->lastStroke;
    bar->committedStroke = stroke;
    // When aligned, the template's top line lands on the target staff's top line and y shifts it
    // from there. With an origin of 225, ink starting at 195 and a staff top of 400, alignment is
    // 30, and a point at 225 goes to 225 - 30 - 195 + 400 = 400. Otherwise y is the top of the
    // ink.
    const int32_t alignment = alignToStaff ? PredefinedTemplateOrigin(gVersion) - box.top : 0;
    const int32_t reference = alignToStaff ? PartStaffTop(staff, part) + y : y;
    CopyUnlinkedPoints(source, stroke->points, 0, [&](const InkPoint& p) {
        return InkPoint{p.x + x - box.left, p.y - alignment - box.top + reference};
    });
    // Zero is a valid alignment, so callers test for kNoTemplate to detect failure.
    return alignment;
}

int32_t PlaceLinkedInkTemplate(InkBar* bar, const uint8_t* barline, int32_t part, int32_t staffCount,
                               int32_t x) {
    InkStoreLock lock;
    bar = BarOrCurrent(bar);
    if (!bar) return -1;
    const int32_t code = BarlineTemplateCode(barline, staffCount);
    // Placed from the first staff even for two staves, since the two-staff template reaches down
    // over both.
    if (PlacePredefinedInkTemplate(bar, code, part, 0, x, 0, true, false) == kNoTemplate) return -1;
    InkStroke* stroke = bar->lastStroke;
    if (!LinkStroke(bar, stroke, kBarlineLink, 0, 0, barline, kQHWBarlineConfidence)) return -1;
    return RightEdge(*stroke);
}

int32_t AddClefInk(InkBar* bar, const uint8_t* clef, int32_t part, int32_t staff, int32_t x) {
    InkStoreLock lock;
    bar = BarOrCurrent(bar);
    const int32_t code = ClefTemplateCode(clef);
    if (!bar || code == kNoSymbolCode) return -1;
    // The shift is in staff spaces, which lets clefs on different lines share one template.
    const int32_t shift = ClefTemplateShift(RecordWord(clef, kQHWClefType));
    const int32_t y = int32_t(std::lround(shift * PartStaffSpace(staff, part)));
    const int32_t alignment = PlacePredefinedInkTemplate(bar, code, part, staff, x, y, true, false);
    if (alignment == kNoTemplate) return -1;
    InkStroke* stroke = bar->lastStroke;
    // The clef's link stores the alignment, unlike the other symbols, whose links get 0.
    if (!LinkStroke(bar, stroke, kClefLink, staff, alignment, clef, kQHWClefConfidence)) return -1;
    return RightEdge(*stroke);
}

int32_t MeasureKeySignature(int32_t part, int32_t staff, int32_t code, int32_t count, int32_t* points) {
    // An empty key is drawn as one natural, so it is measured as one.
    const int32_t n = std::max(1, count);
    InkBox box;
    const int32_t each = GetPredefinedTemplateBounds(code, &box);
    // Accidentals share one stroke with a lift between neighbours: three of 7 points need 3 * 7 +
    // 2 = 23. The width is an advance and not an ink edge: three at a space of 20 give 69.9,
    // rounded to 70.
    if (points) *points = each > 0 ? n * each + (n - 1) : 0;
    return int32_t(std::lround(n * 1.165 * PartStaffSpace(staff, part)));
}

int32_t AddKeySignatureInk(InkBar* bar, const uint8_t* key, int32_t clefType, int32_t part, int32_t staff,
                           int32_t x) {
    InkStoreLock lock;
    bar = BarOrCurrent(bar);
    if (!bar) return -1;
    const int32_t kind = RecordWord(key, kQHWKeyKind);
    // A key has at most seven accidentals, so a larger count in the record is capped before it
    // determines the stroke's size.
    const int32_t count = std::min<int32_t>(key[kQHWKeyCount], 7);
    // A kind other than sharps or flats falls back to naturals.
    const bool natural = count == 0 || (kind != 1 && kind != 2);
    const bool flats = kind == 2;
    const int32_t code = natural ? kNaturalCode : flats ? kFlatCode : kSharpCode;
    int32_t place = 0;
    // Asked once up front, so that a clef without key places is turned down before a stroke is
    // added.
    if (!KeyAccidentalPlace(clefType, flats, 0, &place)) return -1;
    const InkBar* source = FindPredefinedTemplate(code);
    InkBox box;
    int32_t total = 0;
    MeasureKeySignature(part, staff, code, count, &total);
    if (!source || total == 0 || GetUnlinkedInkBounds(source, &box) == 0) return -1;
    if (!AppendStroke(uint32_t(total), bar, true)) return -1;
    InkStroke* stroke = bar->lastStroke;
    bar->committedStroke = stroke;
    const double space = PartStaffSpace(staff, part);
    // Zero on the scale of places, half a space under the bottom line; each place is half a space
    // higher. With the staff top at 400 and a space of 20 this is 490, so place 1 is 480, the
    // bottom line, and place 9 is 400, the top line. The 75 makes up for older templates standing
    // that much higher.
    const int32_t reference = int32_t(std::lround(PartStaffTop(staff, part) + 4.5 * space)) +
                              (gVersion < kPredefinedUnshifted ? 75 : 0);
    const int32_t firstTop = PartStaffTop(0, kCurrentInkPart);
    uint32_t at = 0;
    for (int32_t k = 0; k < std::max(1, count); k++) {
        KeyAccidentalPlace(clefType, flats, k, &place);
        // Computed from k each time and not summed up, so rounding errors don't build up over the
        // key.
        const int32_t ax = x + int32_t(std::lround(k * 1.165 * space));
        const int32_t ay = int32_t(std::lround(reference - place * space * 0.5));
        if (k > 0) stroke->points[at++] = {kPenLiftX, kPenLiftX};
        at = CopyUnlinkedPoints(source, stroke->points, at, [&](const InkPoint& p) {
            return InkPoint{p.x + ax - box.left, p.y + ay - firstTop};
        });
    }
    if (natural) stroke->flags |= kStrokeNaturalKey;
    if (!LinkStroke(bar, stroke, kKeySignatureLink, staff, 0, key, kQHWKeyConfidence)) return -1;
    return RightEdge(*stroke);
}

int32_t MeasureTimeSignatureNumber(int32_t part, int32_t staff, int32_t number, int32_t* points) {
    const double space = PartStaffSpace(staff, part);
    const std::vector<int> digits = DigitsOf(number);
    int32_t count = 0;
    for (int d : digits) {
        InkBox box;
        count += GetPredefinedTemplateBounds(DigitCode(d), &box) + (count > 0 ? 1 : 0);
    }
    if (points) *points = count;
    const double n = double(digits.size());
    // Each digit takes 1.6 spaces with 0.1 between neighbours: two digits at a space of 20 give 64
    // + 2 = 66.
    return int32_t(std::lround(n * 1.6 * space + (n - 1) * 0.1 * space));
}

bool AddTimeSignatureDigits(InkBar* bar, int32_t numerator, int32_t denominator, int32_t part, int32_t staff,
                            int32_t x) {
    // At most three digits and no sign, as the digit splitting requires.
    if (numerator < 1 || numerator > 999 || denominator < 1 || denominator > 999) return false;
    InkStoreLock lock;
    bar = BarOrCurrent(bar);
    if (!bar) return false;
    int32_t points[2];
    const int32_t widths[2] = {MeasureTimeSignatureNumber(part, staff, numerator, &points[0]),
                               MeasureTimeSignatureNumber(part, staff, denominator, &points[1])};
    if (points[0] == 0 || points[1] == 0) return false;
    // The extra point is the lift between the two numbers. Both go into one stroke so that a
    // single link can cover the whole time signature.
    if (!AppendStroke(uint32_t(points[0] + points[1] + 1), bar, true)) return false;
    InkStroke* stroke = bar->lastStroke;
    bar->committedStroke = stroke;
    const double space = PartStaffSpace(staff, part);
    const int32_t step = int32_t(std::lround(0.1 * space + 1.6 * space));
    const int32_t top = PartStaffTop(staff, part);
    // The denominator's row starts halfway down the staff: 440 for a staff from 400 to 480.
    const int32_t rows[2] = {top, (top + PartStaffBottom(staff, part)) / 2};
    // The templates' digits stand a space below their staff's top line.
    const int32_t templateTop = PartStaffTop(0, kCurrentInkPart) + int32_t(std::lround(space));
    uint32_t at = 0;
    const int32_t numbers[2] = {numerator, denominator};
    for (int row = 0; row < 2; row++) {
        // The narrower number is centred on the wider one. For 12 over 8 at a space of 20 the
        // widths are 66 and 32, so the 8 moves right by 17 and the 12 stays at x.
        int32_t digitX = x + std::max(0, (widths[1 - row] - widths[row]) / 2);
        for (int d : DigitsOf(numbers[row])) {
            const InkBar* source = FindPredefinedTemplate(DigitCode(d));
            InkBox box;
            GetUnlinkedInkBounds(source, &box);
            // Tests the write position and not the digit index, so the lift between the rows is
            // written here too, matching the point count reserved above.
            if (at > 0) stroke->points[at++] = {kPenLiftX, kPenLiftX};
            at = CopyUnlinkedPoints(source, stroke->points, at, [&](const InkPoint& p) {
                return InkPoint{p.x + digitX - box.left, p.y + rows[row] - templateTop};
            });
            digitX += step;
        }
    }
    return true;
}

int32_t AddTimeSignatureInk(InkBar* bar, const uint8_t* time, int32_t part, int32_t staff, int32_t x) {
    InkStoreLock lock;
    bar = BarOrCurrent(bar);
    if (!bar) return -1;
    const int32_t kind = RecordWord(time, kQHWTimeKind);
    // Two kinds are single symbols with their own templates; other values are written as digits
    // from the record's numbers.
    if (kind == 1 || kind == 2) {
        if (PlacePredefinedInkTemplate(bar, kind == 1 ? kCommonTimeCode : kCutTimeCode, part, staff, x, 0,
                                       true, false) == kNoTemplate)
            return -1;
    } else if (!AddTimeSignatureDigits(bar, RecordShort(time, kQHWTimeNumerator),
                                       RecordShort(time, kQHWTimeDenominator), part, staff, x)) {
        return -1;
    }
    // Both branches leave their ink as the bar's last stroke, so the link is attached in one
    // place.
    InkStroke* stroke = bar->lastStroke;
    if (!LinkStroke(bar, stroke, kTimeSignatureLink, staff, 0, time, kQHWTimeConfidence)) return -1;
    return RightEdge(*stroke);
}
