// inkfixtures.h: handwritten bars built by hand for the file tests and the
// fuzzer's seeds: every item type that carries a payload, every link kind,
// two staves, pen lifts, recognised notes and extra score data. The records
// are made with calloc, as the reader makes them, so FreeInkBarChain frees them.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "handwriting/documents/partbars.h"
#include "text/textrecords.h"

namespace inkfixtures {

// Builds bars, strokes, items and links in memory, and raw byte blocks, as input for tests of the
// part bar format. NewBar and NewStroke append to doubly linked lists, so a bar must exist before
// its strokes and a stroke before its items and its link. The payload builders derive values from
// a seed and the byte offset, so a field stored at the wrong place shows up in a comparison.
// FullScore joins these pieces into one chain, BlockBytes passes a chain through
// WritePartBarBlock, and LegacyBlock puts the older layouts together field by field without making
// any records.
inline void Put32(void* record, int at, int32_t v) { memcpy(static_cast<uint8_t*>(record) + at, &v, 4); }

// Appends to the chain's tail. An empty chain has a null last, so the first bar goes into
// chain.first; a later one goes into the old tail's next. The chain then owns the bar.
inline InkBar* NewBar(InkBarChain& chain, int32_t id, int32_t staves, int32_t width) {
    InkBar* bar = static_cast<InkBar*>(calloc(1, sizeof(InkBar)));
    bar->id = id;
    bar->staffCount = staves;
    bar->width = width;
    bar->previous = chain.last;
    (chain.last ? chain.last->next : chain.first) = bar;
    // The tail may move only after the link above is made, because that line still needs the old
    // tail.
    chain.last = bar;
    return bar;
}

// The points are copied into a block of the stroke's own, so the caller may pass a temporary list.
// inkAmount starts as the number of points; a caller that wants another value sets it afterwards,
// as FullScore does with 77.
inline InkStroke* NewStroke(InkBar* bar, const std::vector<InkPoint>& points) {
    InkStroke* s = static_cast<InkStroke*>(calloc(1, sizeof(InkStroke)));
    s->points = static_cast<InkPoint*>(calloc(points.size(), sizeof(InkPoint)));
    memcpy(s->points, points.data(), points.size() * sizeof(InkPoint));
    s->pointCount = uint32_t(points.size());
    s->penWidth = kDefaultPenWidth;
    s->inkAmount = int32_t(points.size());
    s->previous = bar->lastStroke;
    (bar->lastStroke ? bar->lastStroke->next : bar->firstStroke) = s;
    // committedStroke moves along with the tail, so no stroke of a built bar lies behind the
    // committed one.
    bar->lastStroke = bar->committedStroke = s;
    return s;
}

// A payload whose stored fields all hold distinct values (the fields the file
// leaves out stay zero, so a read record compares equal byte for byte).
inline void* LibraryPayload(int32_t type, int32_t seed) {
    int32_t bytes = ItemPayloadSize(type);
    uint8_t* p = static_cast<uint8_t*>(calloc(1, size_t(bytes)));
    // Writes 32-bit words from the first offset up to, but not including, the second. With seed 1,
    // fill(64, 96) stores 1064 at offset 64 and ends with 1092 at offset 92.
    auto fill = [&](int from, int to) {
        for (int at = from; at < to; at += 4) Put32(p, at, seed * 1000 + at);
    };
    switch (type) {
    case 14: fill(64, 96); break;
    case 15:
    case 17:
        fill(64, 100);
        // For type 17 the word at 72 shrinks to one byte: the seed replaces the low byte, and the
        // three bytes that fill left behind it go back to zero.
        if (type == 17) {
            p[72] = uint8_t(seed);
            memset(p + 73, 0, 3);
        }
        break;
    case 16:
        Put32(p, 0, seed);
        // Byte 708 holds the number of entries filled below. Entries are 88 bytes apart: entry 0
        // has its byte at 68 and its five words at 72 to 88, entry 1 has them at 156 and at 160 to
        // 176.
        p[708] = kMaxKeyAccidentals;
        for (int i = 0; i < kMaxKeyAccidentals; i++) {
            p[68 + 88 * i] = uint8_t(i + 1);
            fill(72 + 88 * i, 92 + 88 * i);
        }
        fill(712, 732);
        break;
    }
    return p;
}

// A small payload with its byte and word fields set as the file keeps them.
inline void* SmallPayload(int32_t type, int32_t seed) {
    int32_t bytes = ItemPayloadSize(type);
    uint8_t* p = static_cast<uint8_t*>(calloc(1, size_t(bytes)));
    ByteWriter w;
    std::vector<uint8_t> fields;
    // Write a record of distinct values, read it back: the stored fields only.
    for (int i = 0; i < bytes; i++) p[i] = uint8_t(seed + i * 7);
    WriteSmallItemPayload(w, type, p);
    // Without this clearing, bytes that the file format leaves out would keep their values from
    // the loop above, and the payload would differ from one loaded from a file.
    memset(p, 0, size_t(bytes));
    ByteReader r{w.bytes.data(), w.bytes.data() + w.bytes.size()};
    ReadSmallItemPayload(r, type, p);
    return p;
}

// Appends to the stroke's fixed item array, so itemCount must be below kMaxStrokeItems on entry;
// FullScore starts a new stroke when the array is full. Seed 10 gives the box -10 to 90 in height
// and the id 70010.
inline StrokeItem* NewItem(InkStroke* s, int32_t type, int32_t seed, bool withPayload) {
    StrokeItem* item = static_cast<StrokeItem*>(calloc(1, sizeof(StrokeItem)));
    item->type = type;
    item->left = seed;
    item->top = -seed;
    item->right = seed + 40;
    item->bottom = seed + 80;
    item->packedPosition = 0x10000 + seed;
    item->id = 70000 + seed;  // beyond 16 bits
    item->linkId = seed * 3;
    item->coverage = seed % 50;
    item->staff = uint8_t(seed & 1);
    item->packedPair = type == kKeySignatureItem ? (2 << 8 | 3) : 0;
    // Types whose payload size is not positive keep a null payload even when one is asked for.
    if (withPayload && ItemPayloadSize(type) > 0)
        item->payload = type >= 14 && type <= 17 ? LibraryPayload(type, seed) : SmallPayload(type, seed);
    s->items[s->itemCount++] = item;
    return item;
}

// Kinds 1 to 4 get the library payloads, kind 6 a record of its own and the rest of 5 to 11 a
// TextItem; other kinds keep a null payload. The new link replaces the stroke's pointer without
// freeing an older one, so call this once per stroke.
inline StrokeLink* NewLink(InkStroke* s, int32_t kind, int32_t seed) {
    StrokeLink* link = static_cast<StrokeLink*>(calloc(1, sizeof(StrokeLink)));
    link->kind = kind;
    link->staff = seed & 1;
    link->header = uint8_t(kind <= 3);
    link->alignment = kind == kClefLink ? -12 : 0;
    // The leading 0 lets the kind serve directly as index: kind 1 gives type 14, kind 4 type 17.
    static const int32_t kTypes[] = {0, 14, 15, 16, 17};
    if (kind >= 1 && kind <= 4) {
        link->payload = LibraryPayload(kTypes[kind], seed);
    } else if (kind == 6) {
        uint8_t* p = static_cast<uint8_t*>(calloc(1, size_t(StrokeLinkPayloadSize(kind))));
        // Only the first byte of each of the first three words is set. With seed 6 those bytes are
        // 6, 10 and 14, and the words from offset 12 on run from 612 to 632.
        for (int at : {0, 4, 8}) p[at] = uint8_t(seed + at);
        for (int at = 12; at < 36; at += 4) Put32(p, at, seed * 100 + at);
        link->payload = p;
    } else if (kind >= 5 && kind <= 11) {
        TextItem* t = static_cast<TextItem*>(calloc(1, sizeof(TextItem)));
        const wchar_t* word = kind == 10 ? L"CODA" : L"p\u00e9dale";
        wcscpy(t->text, word);
        t->requestedType = kind;
        t->type = 40 + kind;
        t->left = -3;
        t->top = 4;
        t->right = 300;
        t->bottom = 20;
        t->baseline = 16;
        t->style = 2;
        t->flags = 1;
        link->payload = t;
    }
    s->link = link;
    return link;
}

// The counts match what is filled in: one head, one event, no rests. In FullScore the seeds 0, 1,
// 10 and 11 give the pitch bytes 60, 61, 70 and 71, so no two notes are alike.
inline TrackNote SampleNote(uint8_t staff, uint8_t voice, int32_t seed) {
    TrackNote n{};
    n.keptFloats[0] = float(seed);
    n.headCount = 1;
    n.head.headValue = 1.5f;
    n.head.pitchByte = uint8_t(60 + seed);
    n.eventCount = 1;
    n.eventItem.durationCode = 3;
    n.restCount = 0;
    n.chordLink = -1;
    n.noteFlags = seed;
    n.staff = staff;
    n.voice = voice;
    return n;
}

// Every item type that has a stored payload, a type without one, a pen lift,
// every link kind, two staves with notes and extra score data.
inline InkBarChain FullScore() {
    InkBarChain chain;
    // The ids 4, 9 and 12 used in this chain have gaps, so an id cannot be confused with a bar's
    // position.
    InkBar* header = NewBar(chain, 4, 2, 380);
    InkStroke* clef = NewStroke(header, {
                                            {10, 40 },
                                            {12, 80 },
                                            {14, 120}
    });
    NewItem(clef, kClefItem, 1, true);
    NewLink(clef, kClefLink, 1);
    for (int32_t kind = 2; kind <= 4; kind++)
        NewLink(NewStroke(header,
                          {
                              {20 * kind, 60},
                              {20 * kind, 90}
        }),
                kind, kind);

    InkBar* bar = NewBar(chain, 9, 2, 612);
    bar->flags = kBarNeedsRecognition | kBarTypesetNow;
    for (int s = 0; s < 2; s++) {
        bar->notes[s].count = 2;
        bar->notes[s].notes = static_cast<TrackNote*>(calloc(2, sizeof(TrackNote)));
        for (int i = 0; i < 2; i++) bar->notes[s].notes[i] = SampleNote(uint8_t(s), uint8_t(i), s * 10 + i);
    }
    bar->extra.length = 5;
    // The length, the allocation and the copy must agree on 5 bytes; malloc is enough because the
    // copy fills the whole block.
    bar->extra.bytes = static_cast<uint8_t*>(malloc(5));
    memcpy(bar->extra.bytes, "\x80\x88\x12\x34\x90", 5);
    for (int i = 0; i < 6; i++) bar->extra.page[i] = 2100 + i;
    static const int32_t kTypes[] = {1,  2,  3,  5,  6,  7,  8,  9,  10, 11, 12,
                                     13, 15, 16, 17, 22, 23, 27, 28, 51, 58};
    int32_t seed = 10;
    InkStroke* stroke = nullptr;
    for (int32_t type : kTypes) {
        // A stroke is opened for the first item and again whenever the current one is full, so the
        // list above may grow without overrunning the item array. The 21 types take the seeds 10
        // to 30.
        if (!stroke || stroke->itemCount == kMaxStrokeItems) {
            stroke = NewStroke(bar, {
                                        {seed,      500},
                                        {seed + 5,  520},
                                        {kPenLiftX, 0  },
                                        {seed + 9,  530}
            });
            stroke->flags = kStrokeRecognised | kStrokeGroupConfirmed;
            stroke->kind = 2;
            // Differs from the four points, so a reader that recomputed the amount from the points
            // would be noticed.
            stroke->inkAmount = 77;
        }
        NewItem(stroke, type, seed++, true);
    }
    for (int32_t kind = 5; kind <= 11; kind++)
        NewLink(NewStroke(bar,
                          {
                              {kind, 1},
                              {kind, 2}
        }),
                kind, kind);
    NewBar(chain, 12, 1, 450);  // an empty bar
    return chain;
}

inline std::vector<uint8_t> BlockBytes(const InkBar* first, int coded = kCurrentPartBarsVersion) {
    ByteWriter w;
    WritePartBarBlock(w, first, coded);
    return w.bytes;
}

// The predefined-ink format, written here as its readers expect it.
inline std::vector<uint8_t> LegacyBlock(int version) {
    ByteWriter w;
    // Writes a stroke list in the layout of the chosen version: a point count of 2, two x and y
    // pairs, then the fields that version has. The second stroke lies at x 11 instead of 10.
    auto strokes = [&](int count) {
        for (int i = 0; i < count; i++) {
            w.I32(2);
            for (int32_t v : {10 + i, 20, 10 + i, 400}) w.I32(v);
            if (version >= 2 && version <= 9) w.U8(i == 1);  // eraser
            if (version >= 2) w.U8(9);                       // pen width
            // In versions 1 and 2 a stroke ends here; the later fields start with version 3.
            if (version <= 2) continue;
            if (version >= 6) w.U8(2);
            if (version >= 10) w.U16(kStrokeRecognised | kStrokeSelected);
            // Version 4 puts 24 bytes after the byte 1, versions from 5 on seven words and two
            // 16-bit values, 32 bytes in all. Version 3 has neither.
            if (version == 4) {
                w.U8(1);
                w.bytes.insert(w.bytes.end(), 24, 0xEE);
            } else if (version >= 5) {
                w.U8(1);
                for (int32_t v : {14, 1, 2, 3, 4, 50, 6}) w.I32(v);
                w.U16(7);
                w.U16(8);
            }
            if (version >= 9) {
                w.U8(i == 0);
                if (i == 0) {
                    w.I32(1);
                    w.I32(123);
                    w.U8(1);
                    w.U8(1);
                    w.bytes.insert(w.bytes.end(), kClefRecordBytes, 0x11);
                    // Two zero bytes follow the clef record in version 9 and three from version 10
                    // on.
                    for (int k = 1; k < (version >= 10 ? 4 : 3); k++) w.U8(0);
                }
            }
        }
        // A zero where the next stroke's point count would be ends the list.
        w.I32(0);
    };
    // The two oldest versions consist of the stroke list alone, with none of the bar fields below.
    if (version <= 2) {
        strokes(2);
        return w.bytes;
    }
    w.I32(450);
    w.U8(0x40);
    if (version >= 5) w.I32(33);
    w.I32(version < 7 ? 1 : 0);
    if (version < 7) {
        // One old note whose list A entry carries a 6-byte block.
        w.I32(1);
        std::vector<uint8_t> record(420, 0);
        Put32(record.data(), 96, 1);
        Put32(record.data(), 60 + 28, 1);
        Put32(record.data(), 60 + 32, 6);
        Put32(record.data(), 388, -1);
        w.Bytes(record.data(), record.size());
        w.bytes.insert(w.bytes.end(), 6, 0xAB);
    }
    // Below version 9 this place holds three words, in version 9 it holds 100 zero bytes, and from
    // version 10 on nothing.
    if (version < 9) {
        w.I32(2);
        w.I32(0);
        w.I32(0);
    } else if (version == 9) {
        w.bytes.insert(w.bytes.end(), 100, 0);
    }
    // The 3 is the length of the bytes written on the next line; the six words 1 to 6 come between
    // the length and those bytes.
    for (int32_t v : {0, 3, 1, 2, 3, 4, 5, 6}) w.I32(v);
    w.Bytes("\x80\x90\x88", 3);
    strokes(2);
    w.I32(0);
    return w.bytes;
}

}  // namespace inkfixtures
