// pagelistcodec.cpp: the file image of the page list "!Index", in every
// layout the program has used.
//
// Layout (integers little-endian): a marker 0x0FFFFFFE, a version byte (6), the
// record count, a kept 32-bit value, then per record: folder number (int32),
// name (256 UTF-16 units), resolution (int32), state (byte), flags, page id,
// spare 1, spare 2, removed time (8 bytes each), the path length in bytes
// (always 260), the first 130 units of the score path, the removed mark (int16).
//
// Older files: version 1 has no marker (the first int32 is the count) and a
// 40-byte ANSI name; version 2 starts 0x0FFFFFFF and has an 80-byte UTF-16 name;
// from the marker 0x0FFFFFFE on the version byte follows: below 4 the name is
// 80 bytes, from 3 the fields after the page id exist, from 5 the path length.
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "pages/pagelistrecords.h"
#include "foundation/bytes.h"
#include "foundation/textconv.h"

namespace {

const int32_t kMarkerVersion2 = 0x0FFFFFFF;
const int32_t kMarker = 0x0FFFFFFE;
const int kCurrentVersion = 6;
const int kStoredPathBytes = 260;
const int kAnsiNameBytes = 40;
const int kShortNameBytes = 80;
const int32_t kFlagsKeptFrom3 = static_cast<int32_t>(0xFFFF9FFAu);  // session-only bits cleared
const int32_t kFlagsKeptBefore3 = 0xFA;

// The fewest bytes a record of this layout takes (version 5 on, the path
// length may be 0).
size_t MinRecordBytes(int version) {
    size_t name = version == 1 ? kAnsiNameBytes : version < 4 ? kShortNameBytes : kPageNameChars * 2;
    size_t fixed = 4 + name + 4 + 1 + 4 + 4;  // folder, name, resolution, state, flags, page id
    if (version < 3) return fixed;
    return fixed + 3 * 8 + (version >= 5 ? 4 : kStoredPathBytes) + 2;
}

// UTF-16LE units into text (capacity units), always terminated.
void CopyUnits(const uint8_t* bytes, size_t units, wchar_t* text, size_t capacity) {
    size_t n = units < capacity - 1 ? units : capacity - 1;
    for (size_t i = 0; i < n; i++) text[i] = static_cast<wchar_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    text[n] = L'\0';
}

void ReadName(ByteReader& in, int version, PageRecord* page) {
    if (version == 1) {
        const uint8_t* ansi = in.Bytes(kAnsiNameBytes);
        if (!ansi) return;
        char text[kAnsiNameBytes + 1] = {};
        memcpy(text, ansi, kAnsiNameBytes);
        const wchar_t* wide = AnsiToWideTemp(text, 0);
        size_t units = wide ? std::min(wcslen(wide), size_t(kPageNameChars - 1)) : 0;
        if (units) wmemcpy(page->name, wide, units);
        page->name[units] = L'\0';
        return;
    }
    size_t bytes = version < 4 ? kShortNameBytes : kPageNameChars * 2;
    const uint8_t* name = in.Bytes(bytes);
    if (name) CopyUnits(name, bytes / 2, page->name, kPageNameChars);
}

// The score path: n bytes, taken as UTF-16 text; a text of 260 characters or
// more does not fit scorePath and is dropped.
void ReadScorePath(ByteReader& in, size_t n, PageRecord* page, bool* pathTooLong) {
    const uint8_t* bytes = in.Bytes(n);
    if (!bytes) return;
    size_t units = 0;
    while (units < (n + 1) / 2) {
        uint16_t unit =
            static_cast<uint16_t>(bytes[2 * units] | (2 * units + 1 < n ? bytes[2 * units + 1] << 8 : 0));
        if (unit == 0) break;
        units++;
    }
    if (units >= static_cast<size_t>(kScorePathChars)) {
        *pathTooLong = true;
        return;
    }
    for (size_t i = 0; i < units; i++)
        page->scorePath[i] = static_cast<wchar_t>(bytes[2 * i] | (2 * i + 1 < n ? bytes[2 * i + 1] << 8 : 0));
    page->scorePath[units] = L'\0';
}

bool ReadRecord(ByteReader& in, int version, PageRecord* page, bool* pathTooLong) {
    memset(page, 0, sizeof *page);
    page->folderNumber = static_cast<int16_t>(in.I32());
    ReadName(in, version, page);
    page->resolution = static_cast<int16_t>(in.I32());
    page->state = in.U8();
    int32_t flags = in.I32();
    page->flags = version >= 3 ? flags & kFlagsKeptFrom3 : flags & kFlagsKeptBefore3;
    page->pageId = in.I32();
    if (version >= 3) {
        page->spare1 = in.I64();
        page->spare2 = in.I64();
        page->removedTime = in.I64();
        int32_t pathBytes = version >= 5 ? in.I32() : kStoredPathBytes;
        if (pathBytes < 0) return false;
        ReadScorePath(in, static_cast<size_t>(pathBytes), page, pathTooLong);
        page->removedMark = in.I16();
    }
    if ((page->flags & kPageHandwritingMode) && page->state < kPageStateMerged)
        page->state = kPageStateMerged;
    return in.ok;
}

void WriteRecord(ByteWriter& out, const PageRecord& page) {
    out.Little(static_cast<uint32_t>(static_cast<int32_t>(page.folderNumber)), 4);
    out.Units(page.name, kPageNameChars);
    out.Little(static_cast<uint32_t>(static_cast<int32_t>(page.resolution)), 4);
    out.Little(page.state, 1);
    out.Little(static_cast<uint32_t>(page.flags), 4);
    out.Little(static_cast<uint32_t>(page.pageId), 4);
    out.Little(static_cast<uint64_t>(page.spare1), 8);
    out.Little(static_cast<uint64_t>(page.spare2), 8);
    out.Little(static_cast<uint64_t>(page.removedTime), 8);
    out.Little(kStoredPathBytes, 4);
    out.Units(page.scorePath, kStoredScorePathChars);
    out.Little(static_cast<uint16_t>(page.removedMark), 2);
}

}  // namespace

std::vector<uint8_t> EncodePageIndex(const PageListTable& list) {
    ByteWriter out;
    int count = list.count < 0 ? 0 : list.count > kMaxStoredPages ? kMaxStoredPages : list.count;
    out.bytes.reserve(13 + static_cast<size_t>(count) * 819);
    out.Little(static_cast<uint32_t>(kMarker), 4);
    out.Little(kCurrentVersion, 1);
    out.Little(static_cast<uint32_t>(count), 4);
    out.Little(static_cast<uint32_t>(list.keptValue), 4);
    for (int i = 0; i < count; i++) WriteRecord(out, list.records[i]);
    return out.bytes;
}

bool DecodePageIndex(const uint8_t* data, size_t size, PageListTable* list, bool* pathTooLong) {
    ByteReader in{data, data + size};
    int32_t first = in.I32();
    int version = 1;
    int32_t count = first;
    if (first == kMarkerVersion2) {
        version = 2;
        count = in.I32();
    } else if (first == kMarker) {
        version = in.U8();
        count = in.I32();
        if (version < 2 || version > kCurrentVersion) return false;
    }
    if (!in.ok || count < 0 || count > kMaxStoredPages) return false;

    int32_t kept = in.I32();
    // A damaged count is refused before room is made for its records.
    if (in.Left() / MinRecordBytes(version) < static_cast<size_t>(count)) return false;
    std::vector<PageRecord> records(static_cast<size_t>(count));
    bool tooLong = false;
    for (PageRecord& page : records)
        if (!ReadRecord(in, version, &page, &tooLong)) return false;
    if (!in.ok) return false;

    list->count = count;
    list->keptValue = kept;
    std::copy(records.begin(), records.end(), list->records);
    if (pathTooLong) *pathTooLong = tooLong;
    return true;
}
