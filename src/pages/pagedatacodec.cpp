// pagedatacodec.cpp: page data files in memory, field by field. No files or
// Windows calls, so it builds natively, where it is fuzzed.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "pages/pagedata.h"
#include "foundation/bytes.h"

namespace {

// Turns a page layout and its index entries into the bytes of a data file and back. Encoder and
// decoder walk the same field order, and the version decides which fields exist, so a change to
// one side needs the same change on the other. Staves come first because the entry table has no
// offset of its own: it is found only by reading past each stave. Both sides take the sample count
// per line from the version, while the decoder fills a layout in place.
const int kFirstVersionWithKind = 1;
const int kFirstVersionWithSpacing = 3;
const int kFirstVersionWithProfiles = 4;
const int kFirstVersionWithFullProfiles = 5;
const int kFirstVersionWithFurther = 6;
const double kThousandths = 1000.0;

int ProfileSamples(int version) {
    return version >= kFirstVersionWithFullProfiles ? kProfileSamples : kOldProfileSamples;
}

void EncodeStave(ByteWriter& out, const PageStaveRecord& s, const StaveLineProfile& profile, int version) {
    // The order is left, right, top, bottom, unlike the struct's left, top, right, bottom.
    // DecodeStave lists its pointers in this same order; swapping two here would exchange
    // coordinates in files already written.
    for (int16_t v : {s.left, s.right, s.top, s.bottom, s.slope, s.system, s.lineCount, s.lineThickness,
                      s.curveMidX, s.curveMidY, s.curveRightY})
        out.I32(v);
    if (version >= kFirstVersionWithKind) out.I32(s.kind);
    if (version >= kFirstVersionWithSpacing) out.F64(s.storedSpacing);
    if (version >= kFirstVersionWithProfiles) {
        // A stave without valid samples costs one byte here: neither the second flag nor the
        // samples follow a 0.
        out.U8(profile.profileValid ? 1 : 0);
        if (profile.profileValid) {
            out.U8(profile.profileIrregular ? 1 : 0);
            // The sample table has six rows, so the clamp keeps the loop inside it. Five lines at
            // version 7 take 5 x 1024 x 2 = 10240 bytes.
            int lines = std::clamp(int(s.lineCount), 0, kProfileLines);
            for (int line = 0; line < lines; line++)
                for (int i = 0; i < ProfileSamples(version); i++) out.U16BE(profile.samples[line][i]);
        }
    }
    if (version >= kFirstVersionWithFurther) {
        out.I32(s.gapStartX);
        out.I32(s.gapEndX);
    }
}

// Reads one stave; a stave past the 64th is read into scratch and dropped.
void DecodeStave(ByteReader& in, PageStaveRecord* s, StaveLineProfile* profile, int version) {
    *s = PageStaveRecord();
    int16_t* fields[] = {&s->left,      &s->right,     &s->top,        &s->bottom,
                         &s->slope,     &s->system,    &s->lineCount,  &s->lineThickness,
                         &s->curveMidX, &s->curveMidY, &s->curveRightY};
    // The cast keeps the low 16 bits, which undoes the encoder's widening: -1 is stored as
    // 0xFFFFFFFF and comes back as -1.
    for (int16_t* f : fields) *f = int16_t(in.I32());
    if (version >= kFirstVersionWithKind) s->kind = int16_t(in.I32());
    if (version >= kFirstVersionWithSpacing) s->storedSpacing = in.F64();
    // The profile may still hold an earlier page, so both flags are cleared before the file
    // decides. Old samples stay in the array but no longer count as valid.
    profile->profileValid = profile->profileIrregular = 0;
    if (version >= kFirstVersionWithProfiles && in.U8() == 1) {
        profile->profileIrregular = uint8_t(in.U8());
        // A line count the profiles cannot have makes the rest of the file unreadable.
        if (s->lineCount < 0 || s->lineCount > kProfileLines) in.Need(SIZE_MAX);
        // The line count comes from the file; the check above keeps it within the six rows, and
        // in.ok ends the loop once the reader has failed.
        for (int line = 0; line < s->lineCount && in.ok; line++)
            for (int i = 0; i < ProfileSamples(version); i++) profile->samples[line][i] = in.I16BE();
        // Samples cut short by the end of the file are partly filled, so they are marked valid
        // only if the reader got through them.
        profile->profileValid = in.ok ? 1 : 0;
    }
    // For older versions the -1 values from the reset at the top stay, which means not joined.
    if (version >= kFirstVersionWithFurther) {
        s->gapStartX = int16_t(in.I32());
        s->gapEndX = int16_t(in.I32());
    }
}

}  // namespace

std::vector<uint8_t> EncodePageData(const PageLayout& layout, const ScoreIndexEntry* entries, int entryCount,
                                    int32_t layoutId, int version, bool withOffsets) {
    ByteWriter out;
    int count = std::clamp(int(layout.staveCount), 0, kMaxPageStaves);
    // Three staves at version 7 give 3 | 7 << 8 = 0x703.
    out.I32(count | version << 8);
    for (int s = 0; s < count; s++) EncodeStave(out, layout.staves[s], layout.profiles[s], version);
    int n = std::clamp(entryCount, 0, kMaxScoreIndexEntries);
    out.I32(n);
    for (int i = 0; i < n; i++)
        for (int32_t v : {entries[i].left, entries[i].right, entries[i].top, entries[i].bottom}) out.I32(v);
    out.I32(layoutId);
    if (version >= kFirstPageDataVersionWithValues) {
        // The same n as for the entries is used, since the decoder expects one value per entry.
        // Version 7 keeps the exact float bits; older versions round, so 1.25 is stored as 1250.
        for (int i = 0; i < n; i++)
            out.I32(version >= kWorkingPageDataVersion
                        ? int32_t(std::bit_cast<uint32_t>(layout.entryValues[i]))
                        : int32_t(std::lround(layout.entryValues[i] * kThousandths)));
        // Version 6 keeps the four slots but fills them with zeros, so the file has the same
        // shape. Without offsets, version 7 still writes the two score values and zeros only dx
        // and dy.
        bool tail = version >= kWorkingPageDataVersion;
        out.I32(tail ? layout.tail[0] : 0);
        out.I32(tail ? layout.tail[1] : 0);
        out.I32(tail && withOffsets ? layout.dx : 0);
        out.I32(tail && withOffsets ? layout.dy : 0);
    }
    return std::move(out.bytes);
}

bool DecodePageData(const uint8_t* bytes, size_t size, PageLayout* layout, DecodedPageData* data) {
    ByteReader in{bytes, bytes + size};
    int32_t header = in.I32();
    if (!in.ok) return false;
    int count = header & 0xFF;
    data->version = (header >> 8) & 0xFF;
    // The header can announce up to 255 staves, and those beyond the table must still be read to
    // reach the entries. Being static, the scratch pair keeps some 12 KB off the stack but is
    // shared by all calls, so two decodes must not overlap.
    static PageStaveRecord scratchStave;
    static StaveLineProfile scratchProfile;
    for (int s = 0; s < count; s++) {
        bool kept = s < kMaxPageStaves;
        DecodeStave(in, kept ? &layout->staves[s] : &scratchStave,
                    kept ? &layout->profiles[s] : &scratchProfile, data->version);
    }
    layout->staveCount = std::min(count, kMaxPageStaves);
    // Cutting to 16 bits first means the count can't be negative: 70000 becomes 4464 and is then
    // capped at 4096.
    int n = std::min(int(uint16_t(in.I32())), kMaxScoreIndexEntries);
    data->entries.assign(size_t(n), ScoreIndexEntry());
    for (ScoreIndexEntry& e : data->entries) {
        e.left = in.I32();
        e.right = in.I32();
        e.top = in.I32();
        e.bottom = in.I32();
    }
    data->entryCount = n;
    data->layoutId = in.I32();
    if (data->version >= kFirstPageDataVersionWithValues) {
        for (int i = 0; i < n; i++) {
            int32_t v = in.I32();
            layout->entryValues[i] = data->version >= kWorkingPageDataVersion
                                         ? std::bit_cast<float>(uint32_t(v))
                                         : float(v / kThousandths);
        }
        layout->tail[0] = in.I32();
        layout->tail[1] = in.I32();
        layout->dx = in.I32();
        layout->dy = in.I32();
    } else {
        // A reused layout would otherwise keep the offsets of the page it held before.
        layout->dx = layout->dy = 0;
    }
    return true;
}
