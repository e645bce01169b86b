// scorefileparse.cpp: a score file's bytes parsed, field by field, every count
// and length checked against what is left.
#include "score/scorefileparse.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "score/tokens.h"
#include "foundation/bytes.h"

namespace {

const int kMaxHeaderString = 256;  // magic and product are read up to this many bytes
const int kStreamHeadroom = 128;   // spare bytes of a loaded stream's block

// Names of files before wide text, in the system's ANSI code page; natively
// (the fuzzers' build) each byte is taken as its Latin-1 character.
void AnsiNameToWide(const std::string& ansi, wchar_t* name) {
#ifdef _WIN32
    // The length passed excludes a terminator, so none is written, and one element is kept back
    // for it. A failed conversion returns 0 and leaves an empty name.
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), name, kStaveNameChars - 1);
    name[std::max(n, 0)] = 0;
#else
    size_t n = std::min<size_t>(ansi.size(), kStaveNameChars - 1);
    for (size_t i = 0; i < n; i++) name[i] = wchar_t(uint8_t(ansi[i]));
    name[n] = 0;
#endif
}

// Leaves the reader just past the terminator even when the name is too long for its array: the
// excess is consumed but not stored, so the next field is still read from the right place.
void ReadName(ByteReader& in, int version, wchar_t* name) {
    if (version >= kFirstWideTextVersion) {
        size_t kept = 0;
        for (int c; in.ok && (c = in.U16()) != 0;)
            if (kept + 1 < size_t(kStaveNameChars)) name[kept++] = wchar_t(c);
        name[kept] = 0;
        return;
    }
    std::string ansi;
    const uint8_t* stop = in.p + in.Left();
    const uint8_t* zero = std::find(in.p, stop, uint8_t(0));
    if (zero == stop) {
        // No terminator is left, so asking for one byte more than remains makes the reader fail;
        // ReadSlot sees that in in.ok.
        in.Need(in.Left() + 1);
        return;
    }
    ansi.assign(reinterpret_cast<const char*>(in.p),
                std::min<size_t>(size_t(zero - in.p), kStaveNameChars - 1));
    in.p = zero + 1;
    if (!name) return;
    AnsiNameToWide(ansi, name);
}

// A stream is sound when its tokens end exactly at its length.
bool StreamIsWhole(const uint8_t* stream, int32_t used, int version) {
    return WholeTokenBytes(stream, used, version) == used;
}

ScoreLoadError ReadSlot(ByteReader& in, LoadedScore& score, int s) {
    score.attributes[s] = in.U24();
    ReadName(in, score.version, score.names[s]);
    // Read only to step over it to the stream length; the text is dropped.
    wchar_t shortName[kStaveNameChars];
    ReadName(in, score.version, shortName);
    int32_t n = in.I32();
    // Checked before the allocation, so a false length can never request more than the file's own
    // size plus the headroom.
    if (!in.ok || n < 0 || size_t(n) > in.Left()) return ScoreLoadError::kDamaged;
    const uint8_t* bytes = in.Bytes(size_t(n));
    if (!StreamIsWhole(bytes, n, score.version)) return ScoreLoadError::kDamaged;
    // The headroom keeps the request above zero for an empty stream, so null can only mean that
    // memory ran out.
    uint8_t* block = static_cast<uint8_t*>(malloc(size_t(n) + kStreamHeadroom));
    if (!block) {
        score.missingBytes = size_t(n) + kStreamHeadroom;
        return ScoreLoadError::kNoMemory;
    }
    memcpy(block, bytes, size_t(n));
    // From here the score owns the block and its destructor frees it, whatever fails later.
    score.streams.block[s] = block;
    score.streams.used[s] = n;
    return ScoreLoadError::kNone;
}

// Unused slots carry the bar skeleton of the reference stave.
ScoreLoadError ReadReferenceBars(ByteReader& in, LoadedScore& score) {
    int32_t n = in.I32();
    if (!in.ok || n < 0 || size_t(n) > in.Left()) return ScoreLoadError::kDamaged;
    const uint8_t* bars = in.Bytes(size_t(n));
    // Every byte is tested as a token start, so a single byte of another kind refuses the file.
    for (int32_t i = 0; i < n; i++)
        if (TokenKindOf(bars + i) != kControlToken) return ScoreLoadError::kDamaged;
    // Each unused slot gets a block of its own, even when there are no bars and its length is 0.
    for (int s = score.slotCount; s < kScoreSlotCount; s++) {
        uint8_t* block = static_cast<uint8_t*>(malloc(size_t(n) + kStreamHeadroom));
        if (!block) {
            score.missingBytes = size_t(n) + kStreamHeadroom;
            return ScoreLoadError::kNoMemory;
        }
        if (n > 0) memcpy(block, bars, size_t(n));
        score.streams.block[s] = block;
        score.streams.used[s] = n;
    }
    return ScoreLoadError::kNone;
}

ScoreLoadError ReadPageSection(ByteReader& in, LoadedScore& score) {
    // Done before the version test, so a version 1 file also ends up with pageCount entries, all
    // with unset ids.
    score.pages.assign(size_t(score.pageCount) + 1, LoadedScorePage());
    if (score.version < 2) return ScoreLoadError::kNone;
    for (int p = 1; p <= score.pageCount; p++) score.pages[size_t(p)].pageId = in.I32();
    for (int p = 1; p <= score.pageCount; p++) score.pages[size_t(p)].layoutId = in.I32();
    int32_t stored = in.I32();
    if (!in.ok) return ScoreLoadError::kDamaged;
    // Only the sign counts: any positive value is followed by one record for each of the pageCount
    // pages.
    if (stored <= 0) return ScoreLoadError::kNone;
    for (int p = 1; p <= score.pageCount; p++) {
        LoadedScorePage& page = score.pages[size_t(p)];
        // The size of the fields up to the data length, not counting itself: 2 + 2 + 4 = 8 are
        // known, so a header of 12 makes the reader skip 4 more bytes.
        int header = in.U16();
        // The cast restores the sign: 0xFFFF becomes -1, the unset mark.
        page.folderNumber = int16_t(in.U16());
        page.resolution = int16_t(in.U16());
        page.pageId = in.I32();
        if (header > kScorePageRecordHeaderBytes) in.Bytes(size_t(header - kScorePageRecordHeaderBytes));
        int32_t length = in.I32();
        if (!in.ok || length < 0 || size_t(length) > in.Left()) return ScoreLoadError::kDamaged;
        // Points into the caller's file bytes, which must outlive any use of the page data.
        page.data = in.Bytes(size_t(length));
        page.dataLength = length;
        page.inRecord = true;
    }
    return ScoreLoadError::kNone;
}

}  // namespace

// Expects a fresh score, since pageCount only grows and stream blocks are overwritten without
// being freed. The order is fixed by the format: the page section has no page count of its own, so
// all streams must be read and counted first.
ScoreLoadError ParseScoreFile(const uint8_t* bytes, size_t size, bool acceptBackup, LoadedScore& score) {
    ByteReader in{bytes, bytes + size};
    std::string magic, product;
    if (!in.Text(&magic, kMaxHeaderString) ||
        magic != (acceptBackup ? kScoreFileBackupMagic : kScoreFileUserMagic))
        return ScoreLoadError::kWrongMagic;
    score.backupMagic = acceptBackup;
    if (!in.Text(&product, kMaxHeaderString)) return ScoreLoadError::kDamaged;
    score.version = in.U8();
    // Must precede the slots, because name encoding and token lengths depend on the version.
    if (score.version < 1 || score.version > kScoreFileLatestVersion) return ScoreLoadError::kDamaged;
    if (score.backupMagic) in.Bytes(kScoreFileFillerBytes);
    // Sizes are stored halved, so a stored 1050 loads as 2100 and loaded values are even.
    score.pageWidth = in.U16() * 2;
    score.pageHeight = in.U16() * 2;
    score.staveSize = in.U8() * 2;
    score.staveLength = in.U16() * 2;
    score.slotCount = in.U8();
    if (!in.ok) return ScoreLoadError::kDamaged;
    // The byte can hold up to 255, and the slot number indexes fixed arrays in ReadSlot.
    if (score.slotCount > kScoreSlotCount) return ScoreLoadError::kTooManySlots;
    for (int s = 0; s < score.slotCount; s++)
        if (ScoreLoadError e = ReadSlot(in, score, s); e != ScoreLoadError::kNone) return e;
    if (ScoreLoadError e = ReadReferenceBars(in, score); e != ScoreLoadError::kNone) return e;
    // The longest stream decides: slots with 3 and 5 pages give 5.
    for (int s = 0; s < kScoreSlotCount; s++) {
        int32_t pages =
            CountStreamPages(score.streams.block[s], score.streams.used[s], score.version, nullptr);
        if (pages > kMaxScorePages) return ScoreLoadError::kTooManyPages;
        score.pageCount = std::max(score.pageCount, pages);
    }
    return ReadPageSection(in, score);
}

// Goes token by token, so a page start value inside a longer token is not counted. An empty stream
// has one page.
int32_t CountStreamPages(const uint8_t* stream, int32_t used, int version, int32_t* starts) {
    int32_t count = 1;
    if (starts) starts[1] = 0;
    for (int32_t at = 0, n; (n = TokenLengthWithin(stream, at, used, version)) > 0; at += n) {
        if (stream[at] != kPageStartByte) continue;
        // A page start directly before the end of the stream opens no page; one that is the very
        // last byte still counts.
        if (at + 1 < used && stream[at + 1] == kEndOfStreamByte) continue;
        count++;
        // Counting goes on past the limit so that the caller can refuse the score, but storing
        // stops at the array's end. The offset is that of the byte after the page start.
        if (starts && count <= kMaxScorePages) starts[count] = at + 1;
    }
    return count;
}

// Stops at the first token that does not fit: with 10 bytes used and a 3-byte token at offset 8,
// the result is 8, and StreamIsWhole refuses the stream.
int32_t WholeTokenBytes(const uint8_t* stream, int32_t used, int version) {
    int32_t at = 0;
    for (int32_t n; (n = TokenLengthWithin(stream, at, used, version)) > 0;) at += n;
    return at;
}
