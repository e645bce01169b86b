// partbars.cpp: the part bar block and the older predefined-ink bar format.
#include "handwriting/documents/partbars.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "building/tracknotes.h"
#include "handwriting/geometry/strokegeometry.h"
#include "text/textrecords.h"

namespace {

const int32_t kTextLinkChars = 256;       // a text link's line, with its terminator
const int32_t kTextSymbolLinkBytes = 36;  // link kind 6
const int32_t kTextSymbolLinkKind = 6;
// Type, box, coverage, packed position, two 16-bit ids, packed pair and present byte: 37 bytes in
// all. ReadStrokeItem uses it as a lower bound for both item layouts.
const int32_t kStoredItemMinBytes = 4 + 16 + 4 + 4 + 2 + 2 + 4 + 1;  // oldest item layout
// Two 32-bit coordinates. Point counts are multiplied by this and compared with the bytes left
// before anything is allocated.
const int32_t kStoredPointBytes = 8;
const int32_t kLegacyNoteBytes = 420;
const int32_t kLegacyAttachmentBytes = 36;
const int32_t kLegacyItemBytes = 32;
const int32_t kLegacyOldItemBytes = 24;

// ---- Library records: little-endian fields at fixed places -----------------

int32_t Get32(const uint8_t* record, int at) {
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never
    // shifts into the sign bit of an int.
    return int32_t(uint32_t(record[at]) | uint32_t(record[at + 1]) << 8 | uint32_t(record[at + 2]) << 16 |
                   uint32_t(record[at + 3]) << 24);
}
void Put32(uint8_t* record, int at, int32_t value) {
    for (int i = 0; i < 4; i++) record[at + i] = uint8_t(uint32_t(value) >> (8 * i));
}
// The result is 0 to 65535, with no sign extension. Callers that want a signed value must cast it.
int Get16(const uint8_t* record, int at) { return record[at] | record[at + 1] << 8; }
void Put16(uint8_t* record, int at, int value) {
    record[at] = uint8_t(value);
    record[at + 1] = uint8_t(value >> 8);
}

// `from` is a byte offset into the record while `count` is in 32-bit words, so 64 and 8 cover
// bytes 64 to 95.
void WriteWords(ByteWriter& out, const uint8_t* record, int from, int count) {
    for (int i = 0; i < count; i++) out.I32(Get32(record, from + 4 * i));
}
void ReadWords(ByteReader& in, uint8_t* record, int from, int count) {
    for (int i = 0; i < count; i++) Put32(record, from + 4 * i, in.I32());
}

// The stored fields of a small item payload: bytes (each at its own place;
// `widened` bytes stand in a 32-bit field of the file) and then words.
struct SmallPayloadLayout {
    int bytes;           // byte fields
    // Slots past `bytes` are filled with 0 and not read. The gaps between places are padding that
    // the file does not store.
    int byteAt[4];       // their places in the record
    bool widened;        // the first byte is stored as 32 bits
    int wordsAt, words;  // the 32-bit fields
};

// The one table behind both the reading and the writing of small payloads, so changing an entry
// changes the file format in both directions. False means the type has no small payload, and
// *layout is then left unset. Types 14 to 17 are absent because their records have their own
// functions.
bool SmallPayloadLayoutOf(int32_t type, SmallPayloadLayout* layout) {
    // Types 1, 2, 27 and 28 take 4 + 1 + 1 + 16 = 22 bytes in the file, since the first byte is
    // widened, and cover bytes 0 to 23 of the record.
    switch (type) {
    case 1:
    case 2:
    case 27:
    case 28:
        *layout = {
            3, {0, 4, 5, 0},
             true, 8, 4
        };
        return true;
    // Four lone bytes, each at the start of its own 4-byte slot, then words from 16 to 31: 20
    // bytes in the file for 32 in the record.
    case 3:
        *layout = {
            4, {0, 4, 8, 12},
             false, 16, 4
        };
        return true;
    case 6:
    case 7:
    case 8:
        *layout = {
            1, {0, 0, 0, 0},
             false, 4, 4
        };
        return true;
    case 9:
        *layout = {
            0, {0, 0, 0, 0},
             false, 0, 4
        };
        return true;
    case 10:
        *layout = {
            2, {0, 4, 0, 0},
             false, 8, 4
        };
        return true;
    case 11:
        *layout = {
            3, {0, 1, 2, 0},
             false, 4, 4
        };
        return true;
    case 12:
        *layout = {
            1, {0, 0, 0, 0},
             false, 4, 8
        };
        return true;
    // One byte and ten words: 41 bytes in the file, spread over bytes 0 to 43 of the record.
    case 13:
    case 22:
    case 23:
        *layout = {
            1, {0, 0, 0, 0},
             false, 4, 10
        };
        return true;
    }
    // These eight types share the layout of type 10.
    if (type >= 51 && type <= 58) {
        *layout = {
            2, {0, 4, 0, 0},
             false, 8, 4
        };
        return true;
    }
    return false;
}

bool IsLibraryItem(int32_t type) { return type >= kClefItem && type <= 17; }

void WriteLibraryPayload(ByteWriter& out, int32_t type, const uint8_t* record) {
    switch (type) {
    case 14: WriteClefRecord(out, record); break;
    case 15: WriteTimeSignatureRecord(out, record); break;
    case 16: WriteKeySignatureRecord(out, record); break;
    case 17: WriteBarlineRecord(out, record); break;
    }
}

// The record must be zeroed and large enough for the type, because the readers fill only the
// stored fields. A type outside 14 to 17 reads nothing and fails.
bool ReadLibraryPayload(ByteReader& in, int32_t type, uint8_t* record) {
    switch (type) {
    case 14: return ReadClefRecord(in, record);
    case 15: return ReadTimeSignatureRecord(in, record);
    case 16: return ReadKeySignatureRecord(in, record);
    case 17: return ReadBarlineRecord(in, record);
    }
    return false;
}

// Link kinds 1 to 4 carry the records of item types 14, 15, 16, 17.
int32_t ItemTypeOfLinkKind(int32_t kind) {
    static const int32_t kTypes[] = {14, 15, 16, 17};
    // 0 stands for a kind without a library record, and callers test the result as a truth value.
    // The range check comes first because it also guards the table index.
    return kind >= kClefLink && kind <= kBarlineLink ? kTypes[kind - 1] : 0;
}

// Kind 6 is kept out because its record is a fixed 36 bytes, not a line of text.
bool IsTextLink(int32_t kind) { return kind >= kFirstTextLink && kind <= kLastTextLink && kind != 6; }

// Asks for at least one byte, since calloc may return null for a size of 0 and callers take null
// as out of memory. Release with free.
uint8_t* NewZeroed(size_t bytes) { return static_cast<uint8_t*>(calloc(1, std::max<size_t>(bytes, 1))); }

// Keeps the counter above every id passed in: with the counter at 5, id 9 raises it to 10 and id 3
// leaves it. At INT32_MAX it stays put, because id + 1 would overflow.
void RaiseCounter(int32_t* counter, int32_t id) {
    if (id >= *counter) *counter = id == INT32_MAX ? INT32_MAX : id + 1;
}

// ---- Freeing ------------------------------------------------------------------

void FreeBarRecord(InkBar* bar) {
    // The next pointer is taken before the stroke is freed, as it lives inside that stroke.
    for (InkStroke* s = bar->firstStroke; s;) {
        InkStroke* next = s->next;
        FreeInkStrokeRecord(s);
        s = next;
    }
    // Goes over the whole notes array rather than staffCount staves. A staff never filled is
    // zeroed, so its count is 0 and free gets null.
    for (InkBarNotes& staff : bar->notes) {
        for (int32_t i = 0; i < staff.count; i++) FreeTrackNoteItems(staff.notes[i]);
        free(staff.notes);
    }
    free(bar->extra.bytes);
    free(bar);
}

// ---- Bars and strokes ---------------------------------------------------------

InkBar* AppendBar(InkBarChain* chain, int32_t staffCount, int32_t* nextBarId) {
    // The bar joins the chain before its contents are read. A reader that fails halfway can
    // therefore just return false, and the block reader frees the partial bar along with the rest
    // of the chain.
    InkBar* bar = static_cast<InkBar*>(calloc(1, sizeof(InkBar)));
    if (!bar) return nullptr;
    bar->width = kNewInkBarWidth;
    bar->staffCount = staffCount;
    // A provisional id for bars whose file stores one: the readers overwrite it and raise the
    // counter again. With the counter at 5 and a stored id of 2, the bar ends as 2 and the counter
    // as 6.
    bar->id = *nextBarId;
    RaiseCounter(nextBarId, bar->id);
    bar->previous = chain->last;
    if (chain->last)
        chain->last->next = bar;
    else
        chain->first = bar;
    chain->last = bar;
    return bar;
}

// Links the stroke only once both allocations have succeeded, so no stroke in a bar lacks its
// points. Callers pass a count above 0 that they have already checked against the bytes left.
InkStroke* AppendStrokeRecord(InkBar* bar, uint32_t points) {
    InkStroke* stroke = static_cast<InkStroke*>(calloc(1, sizeof(InkStroke)));
    if (!stroke) return nullptr;
    stroke->points = static_cast<InkPoint*>(calloc(points, sizeof(InkPoint)));
    if (!stroke->points) {
        free(stroke);
        return nullptr;
    }
    stroke->pointCount = points;
    stroke->previous = bar->lastStroke;
    if (bar->lastStroke)
        bar->lastStroke->next = stroke;
    else
        bar->firstStroke = stroke;
    // A stroke read from a file counts as committed at once. WritePartBarBlock stops after the
    // committed stroke, so without this a loaded bar would be written back without its strokes.
    bar->lastStroke = bar->committedStroke = stroke;
    return stroke;
}

// Points of a count checked against the bytes left.
bool ReadPoints(ByteReader& in, InkStroke* stroke) {
    // Reading past the end is caught once, by the ok flag after the loop, rather than at each
    // point.
    for (uint32_t i = 0; i < stroke->pointCount; i++) {
        stroke->points[i].x = in.I32();
        stroke->points[i].y = in.I32();
    }
    return in.ok;
}

// Old files stored y a staff lower; a two-staff bar's stroke on the lower
// staff further still.
void ShiftOldStroke(InkStroke* stroke, int32_t staffCount) {
    // Takes the mean y over the true points. Pen lifts are marked by their x value, and counting
    // their y would distort the mean. The sum is 64-bit because many 32-bit values can exceed 32
    // bits.
    int64_t sum = 0, count = 0;
    for (uint32_t i = 0; i < stroke->pointCount; i++) {
        if (stroke->points[i].x == kPenLiftX) continue;
        sum += stroke->points[i].y;
        count++;
    }
    int32_t shift = kOldSingleStaffShift;
    // The whole stroke moves by one amount, chosen by its mean: points at y 100 and 300 are judged
    // as 200. The count test avoids dividing by zero for a stroke made only of pen lifts, which
    // falls back to the single-staff shift.
    if (staffCount >= 2 && count > 0 && sum / count >= kOldLowerStaffMeanY) shift = kOldTwoStaffShift;
    for (uint32_t i = 0; i < stroke->pointCount; i++)
        if (stroke->points[i].x != kPenLiftX)
            stroke->points[i].y = int32_t(int64_t(stroke->points[i].y) + shift);
}

// Reads strokes until a point count of 0, the list's end mark. Items follow the effective version
// but links and the shift follow the coded one, so both have to be passed down.
bool ReadStrokes(ByteReader& in, InkBar* bar, int codedVersion, int effective, bool forPart,
                 InkIdCounters& ids) {
    for (;;) {
        int32_t points = in.I32();
        if (!in.ok || points < 0) return false;
        if (points == 0) return true;
        // Multiplied in 64 bits, so a damaged count can neither wrap nor cause a huge allocation:
        // 1000 points need 8000 bytes still unread.
        if (int64_t(points) * kStoredPointBytes > int64_t(in.Left())) return false;
        InkStroke* stroke = AppendStrokeRecord(bar, uint32_t(points));
        if (!stroke || !ReadPoints(in, stroke)) return false;
        // Depends on bar->staffCount, which ReadBar sets from the file before it reads the
        // strokes.
        if (codedVersion < kPartBarsUnshifted && forPart) ShiftOldStroke(stroke, bar->staffCount);
        stroke->penWidth = uint8_t(in.U8());
        stroke->kind = uint8_t(in.U8());
        // Selection is a state of the moment, so a stroke comes back unselected even when the flag
        // was stored.
        stroke->flags = uint16_t(in.U16() & ~kStrokeSelected);
        int items = in.U8();
        // The limit is the room in the stroke's items array. A larger count fails the read,
        // because skipping items would mean parsing them anyway.
        if (!in.ok || items > kMaxStrokeItems) return false;
        for (int i = 0; i < items; i++) {
            StrokeItem* item = ReadStrokeItem(in, effective);
            if (!item) return false;
            // The count grows with each item stored, so freeing after a later failure covers
            // exactly the items read so far.
            stroke->items[stroke->itemCount++] = item;
        }
        // Files with the older item layout store no ink amount, and the point count stands in for
        // it.
        stroke->inkAmount = effective >= kPartBarsCurrentItems ? in.I32() : points;
        int present = in.U8();
        // Only 0 and 1 are valid here. Another value means the reader is out of step or the data
        // is damaged, so the read stops.
        if (!in.ok || present > 1) return false;
        if (present) {
            stroke->link = ReadStrokeLink(in, codedVersion);
            if (!stroke->link) return false;
        }
        // Strokes are numbered afresh; the file keeps no stroke ids.
        stroke->id = ids.nextStrokeId;
        RaiseCounter(&ids.nextStrokeId, stroke->id);
    }
}

bool ReadBar(ByteReader& in, int32_t width, int codedVersion, int effective,
             const PartBarsReadOptions& options, InkIdCounters& ids, InkBarChain* chain) {
    // A starting value only: the bar takes the staff count of the one before it, or 1 for the
    // first, until the stored count replaces it below.
    int32_t staffCount = chain->last ? chain->last->staffCount : 1;
    InkBar* bar = AppendBar(chain, staffCount, &ids.nextBarId);
    if (!bar) return false;
    bar->width = width;
    bar->flags = uint8_t(in.U8());
    bar->id = in.I32();
    RaiseCounter(&ids.nextBarId, bar->id);
    int32_t staves = in.I32();
    // Bounds the index into bar->notes. Zero staves is accepted, and the bar then has no note
    // lists.
    if (!in.ok || staves < 0 || staves > kMaxTrackStaves) return false;
    bar->staffCount = staves;
    for (int32_t s = 0; s < staves; s++) {
        int32_t count = in.I32();
        // Even the smallest possible notes must fit in the bytes left. That caps the allocation
        // below before a single note is read.
        if (!in.ok || count < 0 || int64_t(count) * kSmallestTrackNoteBytes > int64_t(in.Left()))
            return false;
        if (count == 0) continue;
        InkBarNotes& staff = bar->notes[s];
        staff.notes = static_cast<TrackNote*>(calloc(size_t(count), sizeof(TrackNote)));
        if (!staff.notes) return false;
        for (int32_t i = 0; i < count; i++) {
            if (!ReadTrackNote(in, staff.notes[i], effective)) return false;
            // Raised only after a note has been read whole, so the freeing code does not visit
            // notes that were never filled.
            staff.count = i + 1;
        }
    }
    int32_t length = in.I32();
    // Once length is known to fit, the Bytes call in the copy below cannot run short.
    if (!in.ok || length < 0 || int64_t(length) > int64_t(in.Left())) return false;
    if (length > 0) {
        bar->extra.bytes = NewZeroed(size_t(length));
        if (!bar->extra.bytes) return false;
        memcpy(bar->extra.bytes, in.Bytes(size_t(length)), size_t(length));
        bar->extra.length = length;
    }
    for (int32_t& word : bar->extra.page) word = in.I32();
    if (!in.ok) return false;
    return ReadStrokes(in, bar, codedVersion, effective, options.forPart, ids);
}

// ---- The older predefined-ink format ----------------------------------------

// Old note records are dropped; their attachments' data blocks are skipped.
bool SkipLegacyNotes(ByteReader& in, int32_t count) {
    // The records of a staff lie together, and the attachment blocks of all of them follow. Two
    // notes therefore take 840 bytes before the first block.
    if (count < 0 || int64_t(count) * kLegacyNoteBytes > int64_t(in.Left())) return false;
    const uint8_t* records = in.Bytes(size_t(count) * kLegacyNoteBytes);
    if (!in.ok) return false;
    for (int32_t n = 0; n < count; n++) {
        const uint8_t* record = records + size_t(n) * kLegacyNoteBytes;
        // List A: entries from byte 60, count at 96 (room for one entry);
        // list B: entries from byte 100, count at 388 (-1 none, room for eight).
        struct List {
            int32_t count;
            int from, room;
        } lists[2] = {
            {Get32(record, 96),  60,  (96 - 60) / kLegacyAttachmentBytes  },
            {Get32(record, 388), 100, (388 - 100) / kLegacyAttachmentBytes},
        };
        // -1 is the stored form of an empty list B. Turned into 0, it passes the range check that
        // other negative counts fail.
        if (lists[1].count == -1) lists[1].count = 0;
        for (const List& list : lists) {
            if (list.count < 0 || list.count > list.room) return false;
            for (int32_t e = 0; e < list.count; e++) {
                const uint8_t* entry = record + list.from + e * kLegacyAttachmentBytes;
                int32_t length = Get32(entry, 32);
                // An entry whose word at 28 or length at 32 is zero has no block in the file.
                // Skipping bytes for it would put the reader out of step.
                if (Get32(entry, 28) == 0 || length == 0) continue;
                if (length < 0 || int64_t(length) > int64_t(in.Left())) return false;
                // Called only to move the reader on. Blocks come in note order, list A before list
                // B, so lengths 10, 0 and 20 move it by 30 bytes.
                in.Bytes(size_t(length));
            }
        }
    }
    return in.ok;
}

bool ReadLegacyLink(ByteReader& in, int version, InkStroke* stroke) {
    StrokeLink* link = static_cast<StrokeLink*>(calloc(1, sizeof(StrokeLink)));
    if (!link) return false;
    // Attached before it is filled, so a failed read leaves the link to be freed with its stroke.
    stroke->link = link;
    link->staff = in.I32();
    in.I32();  // the old symbol code; the records say what the link is
    link->header = uint8_t(in.U8() != 0);
    static const int32_t kKinds[] = {kClefLink, kTimeSignatureLink, kKeySignatureLink, kBarlineLink};
    // Version 9 stores three present bytes, without one for the barline; version 10 adds the
    // fourth.
    int records = version >= 10 ? 4 : 3;
    for (int k = 0; k < records; k++) {
        int present = in.U8();
        if (!in.ok || present > 1) return false;
        if (!present) continue;
        int32_t bytes = StrokeLinkPayloadSize(kKinds[k]);
        const uint8_t* raw = in.Bytes(size_t(bytes));
        if (!raw) return false;
        // Several records may be present. Each replaces the one before it, so the last decides
        // both payload and kind, and the two stay matched. With none present the kind stays 0 and
        // there is no payload.
        free(link->payload);
        link->payload = NewZeroed(size_t(bytes));
        if (!link->payload) return false;
        // The older format stores these records whole as they lie in memory, unlike the field by
        // field form that ReadLibraryPayload reads.
        memcpy(link->payload, raw, size_t(bytes));
        link->kind = kKinds[k];
    }
    return in.ok;
}

// Each version test below decides whether bytes are consumed, so their order is the file's field
// order. Moving one would shift everything read after it. Stroke ids are left at 0 for
// ReadLegacyBarBlock to assign.
bool ReadLegacyStrokes(ByteReader& in, int version, InkBar* bar) {
    for (;;) {
        int32_t points = in.I32();
        if (!in.ok || points < 0) return false;
        if (points == 0) return true;
        if (int64_t(points) * kStoredPointBytes > int64_t(in.Left())) return false;
        InkStroke* stroke = AppendStrokeRecord(bar, uint32_t(points));
        if (!stroke || !ReadPoints(in, stroke)) return false;
        stroke->penWidth = kDefaultPenWidth;
        // Versions 2 to 9 store the eraser mark as a byte of its own. The version tests must come
        // first in the condition, so that the byte is read only where it exists.
        if (version <= 9 && version >= 2 && in.U8() != 0) stroke->flags |= kStrokeEraser;
        if (version >= 2) stroke->penWidth = uint8_t(in.U8());
        // Versions before 6 store no stroke kind, so it is worked out from the points, which must
        // have been read by now.
        if (version >= 6)
            stroke->kind = uint8_t(in.U8());
        else
            ClassifyStrokeAsLine(stroke);
        // Version 10 replaces the eraser byte with a full 16-bit flags field, taken over without
        // the selection bit.
        if (version >= 10) stroke->flags = uint16_t(in.U16() & ~kStrokeSelected);
        stroke->inkAmount = points;
        if (version == 4) {
            int old = in.U8();
            // Version 4 items are passed over. The count is tested too because a request for no
            // bytes may also give null, which is no failure.
            if (!in.Bytes(size_t(old) * kLegacyOldItemBytes) && old > 0) return false;
        } else if (version >= 5) {
            int items = in.U8();
            // An item here is seven 32-bit words and two 16-bit ids, 32 bytes, with no staff,
            // packed pair or payload. Those fields stay zero from calloc.
            if (!in.ok || items > kMaxStrokeItems || int64_t(items) * kLegacyItemBytes > int64_t(in.Left()))
                return false;
            for (int i = 0; i < items; i++) {
                StrokeItem* item = static_cast<StrokeItem*>(calloc(1, sizeof(StrokeItem)));
                if (!item) return false;
                stroke->items[stroke->itemCount++] = item;
                item->type = in.I32();
                item->left = in.I32();
                item->top = in.I32();
                item->right = in.I32();
                item->bottom = in.I32();
                item->coverage = in.I32();
                item->packedPosition = in.I32();
                item->id = in.U16();
                item->linkId = in.U16();
            }
        }
        if (version >= 9) {
            int present = in.U8();
            if (!in.ok || present > 1) return false;
            if (present && !ReadLegacyLink(in, version, stroke)) return false;
        }
        if (!in.ok) return false;
    }
}

// Reads what follows a bar's width in versions 3 to 10. Each of these bars ends up marked for
// recognition, since its old notes are not kept.
bool ReadLegacyBar(ByteReader& in, int version, int32_t width, InkIdCounters& ids, InkBarChain* chain) {
    InkBar* bar = AppendBar(chain, 1, &ids.nextBarId);
    if (!bar) return false;
    bar->width = width;
    bar->flags = uint8_t(in.U8());
    // The stored flags byte is consumed in every version but discarded before version 7, where
    // this mark replaces it.
    if (version < 7) bar->flags = kBarNeedsRecognition;
    if (version >= 5) {
        bar->id = in.I32();
        RaiseCounter(&ids.nextBarId, bar->id);
    }
    int32_t staves = in.I32();
    if (!in.ok || staves < 0 || staves > kMaxTrackStaves) return false;
    // A stored 0 means two staves. The loop below uses the adjusted number, so such a bar still
    // has two note counts to read.
    bar->staffCount = staves == 0 ? 2 : staves;
    if (version < 7) {
        for (int32_t s = 0; s < bar->staffCount; s++)
            if (!SkipLegacyNotes(in, in.I32())) return false;
    } else {
        bar->flags |= kBarNeedsRecognition;
    }
    // Passes over data that is not kept: a counted run of 32-bit words before version 9, exactly
    // 100 bytes in version 9, nothing in version 10.
    if (version < 9) {
        int32_t n = in.I32();
        if (!in.ok || n < 0 || int64_t(n) * 4 > int64_t(in.Left())) return false;
        in.Bytes(size_t(n) * 4);
    } else if (version == 9) {
        if (!in.Bytes(100)) return false;
    }
    in.I32();
    int32_t length = in.I32();
    // The 24 bytes are the six page words that stand between the length and the data. With only 10
    // bytes left the right side is -14, so even a length of 0 is refused.
    if (!in.ok || length < 0 || int64_t(length) > int64_t(in.Left()) - 24) return false;
    // Page words come before the data bytes here, the reverse of the order in ReadBar.
    bar->extra.page[0] = in.I32();
    bar->extra.page[1] = in.I32();
    for (int i = 2; i < 6; i++) bar->extra.page[i] = in.I32();
    if (length > 0) {
        bar->extra.bytes = NewZeroed(size_t(length));
        if (!bar->extra.bytes) return false;
        memcpy(bar->extra.bytes, in.Bytes(size_t(length)), size_t(length));
        bar->extra.length = length;
    }
    return in.ok && ReadLegacyStrokes(in, version, bar);
}

}  // namespace

// Gives the version that decides the layout of items and notes. Coded 12 and 13 become 43 and 46,
// anything lower becomes 42 and 14 upwards stays as it is. The two exact cases must be tested
// before the range that contains them.
int EffectivePartBarsVersion(int codedVersion) {
    if (codedVersion == 12) return 43;
    if (codedVersion == 13) return 46;
    if (codedVersion < 14) return 42;
    return codedVersion;
}

// ---- Library records ----------------------------------------------------------

void WriteClefRecord(ByteWriter& out, const uint8_t* record) { WriteWords(out, record, 64, 8); }
// Eight words, bytes 64 to 95 of the record, take 32 bytes in the file. Whatever lies outside them
// is not stored and keeps the zeros of the new record.
bool ReadClefRecord(ByteReader& in, uint8_t* record) {
    ReadWords(in, record, 64, 8);
    return in.ok;
}

// Takes 4 + 8 + 20 + 4 = 36 bytes for record bytes 64 to 99. The four values at 68 to 74 are 16
// bits wide, so they cannot be joined to the word runs.
void WriteTimeSignatureRecord(ByteWriter& out, const uint8_t* record) {
    out.I32(Get32(record, 64));
    for (int at : {68, 70, 72, 74}) out.U16(Get16(record, at));
    WriteWords(out, record, 76, 5);
    out.I32(Get32(record, 96));
}
bool ReadTimeSignatureRecord(ByteReader& in, uint8_t* record) {
    Put32(record, 64, in.I32());
    for (int at : {68, 70, 72, 74}) Put16(record, at, in.U16());
    ReadWords(in, record, 76, 5);
    Put32(record, 96, in.I32());
    return in.ok;
}

void WriteKeySignatureRecord(ByteWriter& out, const uint8_t* record) {
    out.I32(Get32(record, 0));
    // The count byte sits behind the entries, at 708, but goes out before them. It is capped
    // first, so the count written matches the entries that follow.
    int count = std::min<int>(record[708], kMaxKeyAccidentals);
    out.U8(count);
    // Entries stand 88 bytes apart, but only 21 bytes of each are stored: a byte, a word and four
    // words. A record with three accidentals takes 25 + 3 * 21 = 88 bytes.
    for (int i = 0; i < count; i++) {
        out.U8(record[68 + 88 * i]);
        out.I32(Get32(record, 72 + 88 * i));
        WriteWords(out, record, 76 + 88 * i, 4);
    }
    WriteWords(out, record, 712, 4);
    out.I32(Get32(record, 728));
}
bool ReadKeySignatureRecord(ByteReader& in, uint8_t* record) {
    Put32(record, 0, in.I32());
    int count = in.U8();
    // An oversized count is refused, not capped: its extra entries would otherwise be read as the
    // fields behind them, and storing them could overrun the record.
    if (!in.ok || count > kMaxKeyAccidentals) return false;
    record[708] = uint8_t(count);
    for (int i = 0; i < count; i++) {
        record[68 + 88 * i] = uint8_t(in.U8());
        Put32(record, 72 + 88 * i, in.I32());
        ReadWords(in, record, 76 + 88 * i, 4);
    }
    ReadWords(in, record, 712, 4);
    Put32(record, 728, in.I32());
    return in.ok;
}

// Stores 33 bytes. The byte at 72 is followed by three bytes of padding that are left out, so the
// words resume at 76.
void WriteBarlineRecord(ByteWriter& out, const uint8_t* record) {
    out.I32(Get32(record, 64));
    out.I32(Get32(record, 68));
    out.U8(record[72]);
    WriteWords(out, record, 76, 5);
    out.I32(Get32(record, 96));
}
bool ReadBarlineRecord(ByteReader& in, uint8_t* record) {
    Put32(record, 64, in.I32());
    Put32(record, 68, in.I32());
    record[72] = uint8_t(in.U8());
    ReadWords(in, record, 76, 5);
    Put32(record, 96, in.I32());
    return in.ok;
}

// The six words after a text link's line, as the record keeps them: requested
// type, type, the box as two pairs of 16-bit values, baseline and style, flags.
void WriteTextLinkRecord(ByteWriter& out, const void* textItem) {
    const TextItem& item = *static_cast<const TextItem*>(textItem);
    // Stops at the terminator or after 255 units. The carriage return and line feed written next
    // mark the end, as no length is stored.
    for (int i = 0; i < kTextLinkChars - 1 && item.text[i]; i++) out.U16(int(item.text[i]) & 0xFFFF);
    out.U16(0x0D);
    out.U16(0x0A);
    out.I32(item.requestedType);
    out.I32(item.type);
    // Both halves pass through uint16_t so that a negative low half does not spread into the high
    // one: left -1 and top 2 pack to 0x0002FFFF.
    out.I32(int32_t(uint16_t(item.left) | uint32_t(uint16_t(item.top)) << 16));
    out.I32(int32_t(uint16_t(item.right) | uint32_t(uint16_t(item.bottom)) << 16));
    out.I32(int32_t(uint16_t(item.baseline) | uint32_t(uint16_t(item.style)) << 16));
    out.I32(item.flags);
}
bool ReadTextLinkRecord(ByteReader& in, void* textItem) {
    TextItem& item = *static_cast<TextItem*>(textItem);
    int kept = 0;
    for (;;) {
        int unit = in.U16();
        if (!in.ok) return false;
        if (unit == 0x0D) {
            in.U16();  // the LF
            break;
        }
        // Units beyond 255 are still read but dropped, which keeps the reader in step and leaves
        // the last place for the terminator.
        if (kept < kTextLinkChars - 1) item.text[kept++] = wchar_t(unit);
    }
    item.text[kept] = 0;
    item.requestedType = in.I32();
    item.type = in.I32();
    uint32_t words[4];
    for (uint32_t& w : words) w = uint32_t(in.I32());
    // Casting each half to int16_t brings the sign back: a low half of 0xFFFF is -1 again.
    item.left = int16_t(words[0] & 0xFFFF);
    item.top = int16_t(words[0] >> 16);
    item.right = int16_t(words[1] & 0xFFFF);
    item.bottom = int16_t(words[1] >> 16);
    item.baseline = int16_t(words[2] & 0xFFFF);
    item.style = int16_t(words[2] >> 16);
    item.flags = uint8_t(words[3]);
    return in.ok;
}

void WriteSmallItemPayload(ByteWriter& out, int32_t type, const uint8_t* record) {
    SmallPayloadLayout layout;
    // A type without a layout writes nothing at all. ReadStrokeItem makes the same test and
    // expects no bytes for it.
    if (!SmallPayloadLayoutOf(type, &layout)) return;
    for (int b = 0; b < layout.bytes; b++) {
        if (b == 0 && layout.widened)
            out.I32(record[layout.byteAt[0]]);
        else
            out.U8(record[layout.byteAt[b]]);
    }
    WriteWords(out, record, layout.wordsAt, layout.words);
}
bool ReadSmallItemPayload(ByteReader& in, int32_t type, uint8_t* record) {
    SmallPayloadLayout layout;
    if (!SmallPayloadLayoutOf(type, &layout)) return false;
    // A widened first byte takes four bytes from the file, but only its low 8 bits are kept.
    for (int b = 0; b < layout.bytes; b++)
        record[layout.byteAt[b]] = uint8_t(b == 0 && layout.widened ? in.I32() : in.U8());
    ReadWords(in, record, layout.wordsAt, layout.words);
    return in.ok;
}

// Link kind 6: three bytes, each stored as 32 bits, a word, a box and a word.
void WriteTextSymbolLinkRecord(ByteWriter& out, const uint8_t* record) {
    // Three widened bytes and six words make 36 bytes, the same size as the record, where the
    // bytes at 0, 4 and 8 each have a 4-byte slot.
    for (int at : {0, 4, 8}) out.I32(record[at]);
    WriteWords(out, record, 12, 6);
}
bool ReadTextSymbolLinkRecord(ByteReader& in, uint8_t* record) {
    for (int at : {0, 4, 8}) record[at] = uint8_t(in.I32());
    ReadWords(in, record, 12, 6);
    return in.ok;
}

// ---- Items and links --------------------------------------------------------

void WriteStrokeItem(ByteWriter& out, const StrokeItem& item, int effective) {
    // The current layout adds a staff byte and widens both ids to 32 bits, so an item without
    // payload grows from 37 to 42 bytes.
    bool current = effective >= kPartBarsCurrentItems;
    out.I32(item.type);
    for (int32_t v : {item.left, item.top, item.right, item.bottom}) out.I32(v);
    out.I32(item.coverage);
    if (current) out.U8(item.staff);
    out.I32(item.packedPosition);
    if (current) {
        out.I32(item.id);
        out.I32(item.linkId);
    } else {
        out.U16(item.id);
        out.U16(item.linkId);
    }
    out.I32(item.packedPair);
    const uint8_t* payload = static_cast<const uint8_t*>(item.payload);
    out.U8(payload ? 1 : 0);
    if (!payload) return;
    // Library records are written in both layouts, small payloads only in the current one. The
    // present byte above is 1 in either case, so in the older layout it can stand with nothing
    // behind it.
    if (IsLibraryItem(item.type))
        WriteLibraryPayload(out, item.type, payload);
    else if (current)
        WriteSmallItemPayload(out, item.type, payload);
}

// Returns an item the caller must free together with its payload, or null after freeing whatever
// was built. It reads with the effective version that WriteStrokeItem wrote with.
StrokeItem* ReadStrokeItem(ByteReader& in, int effective) {
    if (int64_t(in.Left()) < kStoredItemMinBytes) return nullptr;
    bool current = effective >= kPartBarsCurrentItems;
    StrokeItem* item = static_cast<StrokeItem*>(calloc(1, sizeof(StrokeItem)));
    if (!item) return nullptr;
    item->type = in.I32();
    item->left = in.I32();
    item->top = in.I32();
    item->right = in.I32();
    item->bottom = in.I32();
    item->coverage = in.I32();
    item->staff = current ? uint8_t(in.U8()) : 0;
    item->packedPosition = in.I32();
    item->id = current ? in.I32() : in.U16();
    item->linkId = current ? in.I32() : in.U16();
    item->packedPair = in.I32();
    int present = in.U8();
    bool good = in.ok && present <= 1;
    SmallPayloadLayout layout;
    // Mirrors the writer: a present byte of 1 is followed by a record only for these types. For
    // others the item is accepted without a payload and no bytes are consumed.
    bool stored = IsLibraryItem(item->type) || (current && SmallPayloadLayoutOf(item->type, &layout));
    if (good && present && stored) {
        // Sized by the item type and zeroed, since the file leaves out the padding and some
        // fields.
        uint8_t* record = NewZeroed(size_t(ItemPayloadSize(item->type)));
        item->payload = record;
        good = record && (IsLibraryItem(item->type) ? ReadLibraryPayload(in, item->type, record)
                                                    : ReadSmallItemPayload(in, item->type, record));
    }
    // Allocation failures, a bad present byte and short input all meet here, so there is one place
    // that cleans up.
    if (good) return item;
    free(item->payload);
    free(item);
    return nullptr;
}

void WriteStrokeLink(ByteWriter& out, const StrokeLink& link, int coded) {
    out.I32(link.staff);
    out.I32(link.alignment);
    out.U8(link.header ? 1 : 0);
    const int32_t bytes = StrokeLinkPayloadSize(link.kind);
    // A link may lack a payload, yet the reader expects a record after each kind that has one. A
    // zeroed record is written in its place to keep the file in step.
    uint8_t* blank = link.payload ? nullptr : NewZeroed(size_t(bytes));
    const uint8_t* payload = link.payload ? static_cast<const uint8_t*>(link.payload) : blank;
    // Tested against the coded version, not the effective one, just as ReadStrokeLink does.
    if (coded >= kPartBarsLinkKinds) {
        out.U8(link.kind);
        if (ItemTypeOfLinkKind(link.kind))
            WriteLibraryPayload(out, ItemTypeOfLinkKind(link.kind), payload);
        else if (link.kind == kTextSymbolLinkKind)
            WriteTextSymbolLinkRecord(out, payload);
        else if (IsTextLink(link.kind))
            WriteTextLinkRecord(out, payload);
    } else {
        // The older form has one present byte for each of the kinds 1 to 4. For kind 2 it writes
        // 0, 1, the record, 0, 0. Another kind leaves four zeros, so its kind and payload are not
        // stored.
        for (int32_t kind = kClefLink; kind <= kBarlineLink; kind++) {
            out.U8(link.kind == kind ? 1 : 0);
            if (link.kind == kind) WriteLibraryPayload(out, ItemTypeOfLinkKind(kind), payload);
        }
    }
    free(blank);
}

StrokeLink* ReadStrokeLink(ByteReader& in, int coded) {
    StrokeLink* link = static_cast<StrokeLink*>(calloc(1, sizeof(StrokeLink)));
    if (!link) return nullptr;
    link->staff = in.I32();
    link->alignment = in.I32();
    link->header = uint8_t(in.U8() != 0);
    bool good = in.ok;
    if (good && coded >= kPartBarsLinkKinds) {
        link->kind = in.U8();
        int32_t bytes = StrokeLinkPayloadSize(link->kind);
        // A kind with no payload size has no record in the file, and the link is kept with its
        // kind alone.
        if (in.ok && bytes > 0) {
            uint8_t* payload = NewZeroed(size_t(bytes));
            link->payload = payload;
            if (!payload)
                good = false;
            else if (ItemTypeOfLinkKind(link->kind))
                good = ReadLibraryPayload(in, ItemTypeOfLinkKind(link->kind), payload);
            else if (link->kind == kTextSymbolLinkKind)
                good = ReadTextSymbolLinkRecord(in, payload);
            else
                good = ReadTextLinkRecord(in, payload);
        }
        good = good && in.ok;
    } else if (good) {
        // Four present bytes, each followed by its record; the last one present
        // says what the link is.
        for (int32_t kind = kClefLink; good && kind <= kBarlineLink; kind++) {
            int present = in.U8();
            good = in.ok && present <= 1;
            if (!good || !present) continue;
            uint8_t* payload = NewZeroed(size_t(StrokeLinkPayloadSize(kind)));
            good = payload && ReadLibraryPayload(in, ItemTypeOfLinkKind(kind), payload);
            // The earlier payload is released only after the new record has been tried. The new
            // one is attached even if it failed, so the cleanup below frees it.
            free(link->payload);
            link->payload = payload;
            link->kind = kind;
        }
    }
    if (good) return link;
    free(link->payload);
    free(link);
    return nullptr;
}

// ---- Blocks -------------------------------------------------------------------

void WritePartBarBlock(ByteWriter& out, const InkBar* first, int coded) {
    // Items and notes use the effective version and links the coded one. ReadPartBarBlock has to
    // be given the same coded number.
    const int effective = EffectivePartBarsVersion(coded);
    for (const InkBar* bar = first; bar; bar = bar->next) {
        // A width of 0 would end the block and lose every bar after it.
        out.I32(bar->width == 0 ? 1 : bar->width);
        out.U8(bar->flags);
        out.I32(bar->id);
        // The clamped number is both written and used for the loop, so the count in the file
        // matches the note lists and the index stays inside bar->notes.
        int32_t staves = std::clamp(bar->staffCount, 0, kMaxTrackStaves);
        out.I32(staves);
        for (int32_t s = 0; s < staves; s++) {
            const InkBarNotes& staff = bar->notes[s];
            // A staff without an array is written as empty whatever its count says.
            int32_t count = staff.notes ? std::max(staff.count, 0) : 0;
            out.I32(count);
            for (int32_t i = 0; i < count; i++) WriteTrackNote(out, staff.notes[i], effective);
        }
        int32_t length = bar->extra.bytes ? std::max(bar->extra.length, 0) : 0;
        out.I32(length);
        if (length > 0) out.Bytes(bar->extra.bytes, size_t(length));
        for (int32_t word : bar->extra.page) out.I32(word);
        // Pending strokes (after the committed one) are not the bar's yet.
        for (const InkStroke* s = bar->committedStroke ? bar->firstStroke : nullptr; s;
             s = s == bar->committedStroke ? nullptr : s->next) {
            // A point count of 0 is the end mark of the list, so writing an empty stroke would
            // hide the strokes behind it.
            if (s->pointCount == 0 || !s->points) continue;
            out.I32(int32_t(s->pointCount));
            for (uint32_t i = 0; i < s->pointCount; i++) {
                out.I32(s->points[i].x);
                out.I32(s->points[i].y);
            }
            out.U8(s->penWidth);
            out.U8(s->kind);
            out.U16(s->flags);
            int items = std::min<int>(s->itemCount, kMaxStrokeItems);
            int written = 0;
            // Item slots may be empty. The filled ones are counted first because the count stands
            // ahead of the items and must match them.
            for (int i = 0; i < items; i++) written += s->items[i] ? 1 : 0;
            out.U8(written);
            for (int i = 0; i < items; i++)
                if (s->items[i]) WriteStrokeItem(out, *s->items[i], effective);
            if (effective >= kPartBarsCurrentItems) out.I32(s->inkAmount);
            out.U8(s->link ? 1 : 0);
            if (s->link) WriteStrokeLink(out, *s->link, coded);
        }
        // Ends the bar's strokes, and is written even when the bar has none. The 0 after the loop
        // ends the block in the same way, in the place of a width.
        out.I32(0);
    }
    out.I32(0);
}

// Builds a new chain that the caller frees with FreeInkBarChain. On failure the chain is empty and
// its bars are freed, but the id counters keep whatever advance they made.
bool ReadPartBarBlock(ByteReader& in, int coded, const PartBarsReadOptions& options, InkIdCounters& ids,
                      InkBarChain* chain) {
    *chain = InkBarChain{};
    const int effective = EffectivePartBarsVersion(coded);
    bool good = true;
    // Part files before this version do not store the leading bar, so an empty one is put in front
    // of those read. Its staff count comes from the options, held to at least 1.
    if (options.forPart && coded < kPartBarsHeaderStored)
        good = AppendBar(chain, std::clamp(options.leadingBarStaves, 1, kMaxTrackStaves), &ids.nextBarId) !=
               nullptr;
    while (good) {
        int32_t width = in.I32();
        if (!in.ok) {
            good = false;
        } else if (width == 0) {
            // Width 0 is the end mark and the only good way out of the loop. Running out of input
            // before it fails the whole block.
            break;
        } else {
            good = ReadBar(in, width, coded, effective, options, ids, chain);
        }
    }
    if (good) return true;
    FreeInkBarChain(chain->first);
    *chain = InkBarChain{};
    return false;
}

bool ReadLegacyBarBlock(ByteReader& in, int version, InkIdCounters& ids, InkBarChain* chain) {
    *chain = InkBarChain{};
    // An unknown version skips the reading loop below and goes straight to the cleanup, with an
    // empty chain.
    bool good = version >= 1 && version <= 10;
    // Versions 1 and 2 have no bars in the file, just one list of strokes. It goes into a single
    // one-staff bar with the default width, marked for recognition.
    if (good && version <= 2) {
        InkBar* bar = AppendBar(chain, 1, &ids.nextBarId);
        good = bar && ReadLegacyStrokes(in, version, bar);
        if (good) bar->flags = kBarNeedsRecognition;
    } else {
        while (good) {
            int32_t width = in.I32();
            if (!in.ok) {
                good = false;
            } else if (width == 0) {
                break;
            } else {
                good = ReadLegacyBar(in, version, width, ids, chain);
            }
        }
    }
    if (good) {
        // Strokes are numbered in bar order only after the whole block has been read, so a failed
        // read leaves nextStrokeId as it was. Bar ids may already have advanced.
        for (InkBar* bar = chain->first; bar; bar = bar->next)
            for (InkStroke* s = bar->firstStroke; s; s = s->next) {
                s->id = ids.nextStrokeId;
                RaiseCounter(&ids.nextStrokeId, s->id);
            }
        return true;
    }
    FreeInkBarChain(chain->first);
    *chain = InkBarChain{};
    return false;
}

// Frees the stroke and all it owns, at any stage of being read: unset pointers are null from
// calloc, and free accepts null. It does not unlink the stroke, so the caller must have dropped or
// saved its neighbours.
void FreeInkStrokeRecord(InkStroke* stroke) {
    if (!stroke) return;
    for (int i = 0; i < stroke->itemCount && i < kMaxStrokeItems; i++) {
        if (!stroke->items[i]) continue;
        free(stroke->items[i]->payload);
        free(stroke->items[i]);
    }
    // The payload goes first, because its pointer is stored in the link.
    if (stroke->link) {
        free(stroke->link->payload);
        free(stroke->link);
    }
    free(stroke->raster.bits);
    free(stroke->points);
    free(stroke);
}

// Takes the first bar and follows the next pointers, accepting null for an empty chain. Pointers
// to the chain held elsewhere are stale afterwards, which is why the block readers reset theirs.
void FreeInkBarChain(InkBar* first) {
    while (first) {
        InkBar* next = first->next;
        FreeBarRecord(first);
        first = next;
    }
}
