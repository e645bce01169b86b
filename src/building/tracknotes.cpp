// tracknotes.cpp: the stored form of a note record and its items.
#include "building/tracknotes.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

// The first versions that have the newer forms.
const int kNotesItemTokens = ')';  // item tokens, boxes, overflow
// Versions are character codes, so plain comparisons put them in order: ')' is 41, '+' is 43, '3'
// is 51 and '4' is 52.
const int kNotesLongBoxes = '+';   // boxes of four int32 instead of int16
const int kNotesFullBoxes = '3';   // seven int32
const int kNotesNoteFlags = '4';
// One stored head: 4 bytes of value, the pitch byte and 3 filler bytes, two 32-bit integers and 64
// zeros, 4 + 1 + 3 + 8 + 64 = 80.
const int32_t kStoredHeadBytes = 80;

// Thrown by NoteReader::Check and caught in ReadTrackNote, so it does not leave this file.
struct BadNote {};

// Wraps the byte reader so that a failed read becomes an exception; the reading functions can then
// run straight through, and the cleanup sits in one place, ReadTrackNote.
struct NoteReader {
    ByteReader& in;
    int version;

    void Check(bool good) {
        if (!good || !in.ok) throw BadNote{};
    }
    int U8() { return Ok(in.U8()); }
    int U16() { return Ok(in.U16()); }
    int32_t I32() { return Ok(in.I32()); }
    float F32() { return std::bit_cast<float>(uint32_t(I32())); }
    void Skip(size_t n) { Check(n == 0 || in.Bytes(n) != nullptr); }
    // Tests a stored count against the bytes left before anything is allocated for it. The product
    // is taken in 64 bits, because a large count times 28 would overflow 32.
    int32_t Count(int32_t count, int64_t itemBytes) {
        Check(count >= 0 && int64_t(count) * itemBytes <= int64_t(in.Left()));
        return count;
    }
    // The argument is read before the call, so Check sees in.ok as that read left it.
    template <typename T>
    T Ok(T v) {
        Check(true);
        return v;
    }
};

void WriteNoteF32(ByteWriter& w, float v) { w.Little(std::bit_cast<uint32_t>(v), 4); }
void WriteNoteZeros(ByteWriter& w, size_t n) { w.bytes.insert(w.bytes.end(), n, 0); }

void WriteBox(ByteWriter& w, const TokenBox& box, int version) {
    if (version < kNotesLongBoxes) {
        // Keeps the low 16 bits only: -5 is stored as FFFB, which ReadBox sign-extends back to -5.
        for (int32_t v : {box.left, box.right, box.top, box.bottom}) w.U16(int16_t(v));
    } else if (version < kNotesFullBoxes) {
        for (int32_t v : {box.left, box.right, box.top, box.bottom}) w.I32(v);
    } else {
        for (int32_t v : {box.left, box.right, box.top, box.bottom, box.tag, box.left2, box.zero}) w.I32(v);
    }
}

// The fixed part takes 28 bytes and is the whole item before ')'. ReadItem takes the same fields
// in the same order, so the two must change together.
void WriteItem(ByteWriter& w, const TrackItem& item, int version) {
    w.U8(item.durationCode);
    w.U8(item.dots);
    WriteNoteZeros(w, 2);
    w.I32(item.bar);
    w.I32(item.barCount);
    w.I32(item.restKind);
    w.U8(item.tupletNumerator);
    w.U8(item.tupletDenominator);
    WriteNoteZeros(w, 2);
    w.I32(item.tupletPlace);
    w.U8(item.tupletUnit);
    WriteNoteZeros(w, 3);
    if (version < kNotesItemTokens) return;
    // The length is written as 0 when there is no block, so the stored count matches the bytes
    // that follow it. The boxes below are handled alike.
    int32_t length = item.tokens ? std::max(item.tokenLength, 0) : 0;
    w.I32(length);
    if (length > 0) w.Bytes(item.tokens, size_t(length));
    int32_t boxes = item.boxes ? std::max(item.boxCount, 0) : 0;
    w.I32(boxes);
    for (int32_t b = 0; b < boxes; b++) WriteBox(w, item.boxes[b], version);
    w.U8(item.overflow);
}

TokenBox ReadBox(NoteReader& r) {
    TokenBox box;
    if (r.version >= kNotesFullBoxes) {
        box.left = r.I32();
        box.right = r.I32();
        box.top = r.I32();
        box.bottom = r.I32();
        box.tag = r.I32();
        box.left2 = r.I32();
        box.zero = r.I32();
        return box;
    }
    // The older four-value forms: 32-bit from '+' on, 16-bit (sign-extended) before.
    bool wide = r.version >= kNotesLongBoxes;
    box.left = wide ? r.I32() : int16_t(r.U16());
    box.right = wide ? r.I32() : int16_t(r.U16());
    box.top = wide ? r.I32() : int16_t(r.U16());
    box.bottom = wide ? r.I32() : int16_t(r.U16());
    // The older forms carry no tag, so it gets -1, the mark for no time, and left2 repeats left.
    box.tag = -1;
    box.left2 = box.left;
    box.zero = 0;
    return box;
}

// Fills a zeroed item. Each block's pointer is in the item before a later read can throw, so
// FreeTrackItem finds whatever was allocated.
void ReadItem(NoteReader& r, TrackItem& item) {
    memset(&item, 0, sizeof item);
    item.durationCode = uint8_t(r.U8());
    item.dots = uint8_t(r.U8());
    r.Skip(2);
    item.bar = r.I32();
    item.barCount = r.I32();
    item.restKind = r.I32();
    item.tupletNumerator = uint8_t(r.U8());
    item.tupletDenominator = uint8_t(r.U8());
    r.Skip(2);
    item.tupletPlace = r.I32();
    item.tupletUnit = uint8_t(r.U8());
    r.Skip(3);
    if (r.version < kNotesItemTokens) return;

    int32_t length = r.Count(r.I32(), 1);
    if (length > 0) {
        item.tokens = static_cast<uint8_t*>(malloc(size_t(length)));
        r.Check(item.tokens != nullptr);
        memcpy(item.tokens, r.in.Bytes(size_t(length)), size_t(length));
        // Set only once the block exists, since FreeTrackItem frees by length as well as by
        // pointer.
        item.tokenLength = length;
    }
    // Stored bytes per box: 7 x 4 = 28, 4 x 4 = 16 or 4 x 2 = 8. The block in memory is sized by
    // TokenBox instead, whatever the version.
    int64_t boxBytes = r.version >= kNotesFullBoxes ? 28 : (r.version >= kNotesLongBoxes ? 16 : 8);
    int32_t boxes = r.Count(r.I32(), boxBytes);
    if (boxes > 0) {
        item.boxes = static_cast<TokenBox*>(malloc(size_t(boxes) * sizeof(TokenBox)));
        r.Check(item.boxes != nullptr);
        // Set before the boxes are read, so that a failure partway still frees the array.
        item.boxCount = boxes;
        for (int32_t b = 0; b < boxes; b++) item.boxes[b] = ReadBox(r);
    }
    item.overflow = uint8_t(r.U8());
}

}  // namespace

// Clears pointers and counts after freeing, so a second call on the same item does nothing.
void FreeTrackItem(TrackItem& item) {
    if (item.tokens && item.tokenLength > 0) free(item.tokens);
    if (item.boxes && item.boxCount > 0) free(item.boxes);
    item.tokens = nullptr;
    item.tokenLength = 0;
    item.boxes = nullptr;
    item.boxCount = 0;
}

// Visits every item whatever the counts say, so the note must have been zeroed or filled first; an
// unused item has null pointers and is passed over.
void FreeTrackNoteItems(TrackNote& note) {
    FreeTrackItem(note.eventItem);
    for (TrackItem& item : note.restItems) FreeTrackItem(item);
}

// Without heads or items a note takes 76 bytes before '4', the value of kSmallestTrackNoteBytes,
// and 79 from '4' on, where the flags take four bytes instead of one.
void WriteTrackNote(ByteWriter& w, const TrackNote& note, int version) {
    // Eight floats are stored for six values: 4 and 5 appear twice, at places 2 and 3 and again at
    // 6 and 7.
    static const int kStoredFloatOrder[8] = {0, 1, 4, 5, 2, 3, 4, 5};
    for (int i : kStoredFloatOrder) WriteNoteF32(w, note.keptFloats[i]);
    int heads = std::min<int>(note.headCount, 1);
    w.U8(heads);
    WriteNoteZeros(w, 3);
    if (heads) {
        WriteNoteF32(w, note.head.headValue);
        w.U8(note.head.pitchByte);
        WriteNoteZeros(w, 3);
        w.I32(note.head.headData);
        w.I32(0);
        WriteNoteZeros(w, 64);
    }
    w.I32(note.auxInt);
    w.U8(note.auxByte);
    WriteNoteZeros(w, 3);
    // The -1 that eventCount may hold is stored as 0, because the reader accepts only 0 and 1.
    int32_t events = std::clamp(note.eventCount, 0, 1);
    w.I32(events);
    if (events) WriteItem(w, note.eventItem, version);
    // A count of -1, a further head of a chord, is stored as it is and no items follow.
    int32_t rests = std::min(note.restCount, kMaxRestItems);
    w.I32(rests);
    for (int32_t r = 0; r < rests; r++) WriteItem(w, note.restItems[r], version);
    for (float f : note.keptTail) WriteNoteF32(w, f);
    WriteNoteF32(w, note.chordLink);
    w.Bytes(note.keptBytes, 4);
    if (version >= kNotesNoteFlags)
        w.I32(note.noteFlags);
    else
        w.U8(0);
    w.U8(note.staff);
    w.U8(note.voice);
    w.U8(0);
}

bool ReadTrackNote(ByteReader& in, TrackNote& note, int version) {
    memset(&note, 0, sizeof note);
    NoteReader r{in, version};
    try {
        float stored[8];
        for (float& f : stored) f = r.F32();
        // Undoes the writer's order: float 2 comes from place 4 and float 4 from place 2. Places 6
        // and 7 are read but not used.
        static const int kStoredFloatPlace[6] = {0, 1, 4, 5, 2, 3};  // note float i sits at place k
        for (int i = 0; i < 6; i++) note.keptFloats[i] = stored[kStoredFloatPlace[i]];
        int heads = r.Count(r.U8(), kStoredHeadBytes);
        r.Skip(3);
        note.headCount = uint8_t(std::min(heads, 1));
        // All stored heads are read to keep the position right, but they share one record, so the
        // last one stays.
        for (int h = 0; h < heads; h++) {
            note.head.headValue = r.F32();
            note.head.pitchByte = uint8_t(r.U8());
            r.Skip(3);
            note.head.headData = r.I32();
            r.Check(r.I32() == 0);
            note.head.reserved = 0;
            r.Skip(64);
        }
        note.auxInt = r.I32();
        note.auxByte = uint8_t(r.U8());
        r.Skip(3);
        note.eventCount = r.I32();
        r.Check(note.eventCount == 0 || note.eventCount == 1);
        if (note.eventCount == 1) ReadItem(r, note.eventItem);
        int32_t rests = r.I32();
        r.Check(rests == -1 || (rests >= 0 && rests <= kMaxRestItems));
        // Set before the items are read, so that a failure frees those read.
        note.restCount = rests;
        for (int32_t i = 0; i < rests; i++) ReadItem(r, note.restItems[i]);
        for (float& f : note.keptTail) f = r.F32();
        note.chordLink = r.F32();
        for (uint8_t& b : note.keptBytes) b = uint8_t(r.U8());
        // Before '4' a single byte stands here; it is read to move past it, and the flags become
        // 0.
        note.noteFlags = r.version >= kNotesNoteFlags ? r.I32() : (r.U8(), 0);
        note.staff = uint8_t(r.U8());
        note.voice = uint8_t(r.U8());
        r.Skip(1);
        // The layout indexes its tables by these.
        r.Check(note.staff < kMaxTrackStaves && note.voice < kMaxTrackVoices);
    } catch (const BadNote&) {
        // The memset at the top makes this valid at whatever point the read stopped.
        FreeTrackNoteItems(note);
        return false;
    }
    return true;
}
