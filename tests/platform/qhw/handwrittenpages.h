// handwrittenpages.h: generated handwritten pages (tools/handwriting-ink/
// make-handwriting-pages.py) read through the library's page calls as page
// reading makes them, and scored against their truth: the page's 1-bit TIFF
// (uncompressed, as the generator writes it), its staves as 48-byte entries,
// the flag word and set-up page reading gives, notes matched bar by bar.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/qhw/qhw.h"
#include "platform/qhw/qhwrecords.h"

namespace handwrittenpages {

// A page as page reading holds it: bit x % 8 of byte x / 8 of a row, rows padded to 4 bytes.
struct Page {
    // Left at zero until ReadTiff gets past its header checks; bits then holds rowBytes * height
    // bytes.
    int32_t width = 0, height = 0, rowBytes = 0;
    std::vector<uint8_t> bits;
};

// An uncompressed 1-bit TIFF (either photometric); false for anything else.
inline bool ReadTiff(const std::string& file, Page& page) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 8) return false;
    // TIFF opens with "II" for little-endian and "MM" for big-endian, so the first byte settles
    // the order for each later number.
    const bool le = b[0] == 'I';
    auto u16 = [&](size_t at) -> uint32_t {
        // A read past the end gives 0 rather than failing, so a truncated directory yields zero
        // tags and sizes, which the check after the loop turns down when width, height or strips
        // are missing.
        if (at + 2 > b.size()) return 0;
        return le ? uint32_t(b[at] | b[at + 1] << 8) : uint32_t(b[at] << 8 | b[at + 1]);
    };
    auto u32 = [&](size_t at) -> uint32_t {
        if (at + 4 > b.size()) return 0;
        return le ? uint32_t(u16(at) | u16(at + 2) << 16) : uint32_t(u16(at) << 16 | u16(at + 2));
    };
    const size_t ifd = u32(4);
    uint32_t width = 0, height = 0, bitsPerSample = 1, compression = 1, photometric = 0, rowsPerStrip = 0;
    std::vector<uint32_t> offsets;
    for (uint32_t e = 0, n = u16(ifd); e < n; e++) {
        // A directory is a 2-byte entry count followed by 12-byte entries: tag, type, count, then
        // the value or its offset.
        const size_t at = ifd + 2 + 12 * e;
        const uint32_t tag = u16(at), type = u16(at + 2), count = u32(at + 4);
        auto value = [&](uint32_t i) {
            const size_t size = type == 3 ? 2 : 4;
            // Values that fit in 4 bytes sit in the entry itself, longer lists at the offset
            // stored there. Two 16-bit strip offsets are read in place; three take 6 bytes and are
            // followed through the offset.
            const size_t where = count * size <= 4 ? at + 8 + i * size : u32(at + 8) + i * size;
            return type == 3 ? u16(where) : u32(where);
        };
        switch (tag) {
        case 256: width = value(0); break;
        case 257: height = value(0); break;
        case 258: bitsPerSample = value(0); break;
        case 259: compression = value(0); break;
        case 262: photometric = value(0); break;
        case 273:
            for (uint32_t i = 0; i < count && i < 100000; i++) offsets.push_back(value(i));
            break;
        case 278: rowsPerStrip = value(0); break;
        default: break;
        }
    }
    // The size limits also bound the allocation below: 20000 by 20000 pixels come to 50,000,000
    // bytes. From here on the page is being filled, so a false returned later leaves it partly
    // written.
    if (width == 0 || height == 0 || width > 20000 || height > 20000 || bitsPerSample != 1 ||
        compression != 1 || offsets.empty())
        return false;
    // With no rows-per-strip tag, or one larger than the page, the whole image is a single strip;
    // this also keeps the division below from being by zero.
    if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
    // File rows are padded to whole bytes, page rows to 4: a width of 33 takes 5 bytes in the file
    // and 8 in the page, so the two strides must be kept apart.
    const uint32_t inRow = (width + 7) / 8;
    page.width = int32_t(width);
    page.height = int32_t(height);
    page.rowBytes = int32_t((width + 31) / 32 * 4);
    page.bits.assign(size_t(page.rowBytes) * height, 0);
    for (uint32_t y = 0; y < height; y++) {
        const uint32_t strip = y / rowsPerStrip;
        if (strip >= offsets.size()) return false;
        // With 64 rows a strip, row 70 is row 6 of strip 1.
        const size_t from = size_t(offsets[strip]) + size_t(y % rowsPerStrip) * inRow;
        if (from + inRow > b.size()) return false;
        for (uint32_t x = 0; x < width; x++) {
            // The file's leftmost pixel is the byte's high bit, the page's is its low bit, so the
            // bits are moved one by one instead of copying bytes.
            const bool set = (b[from + x / 8] >> (7 - x % 8)) & 1;
            // Photometric 0 means a set bit is black, 1 that a clear bit is. Either way ink ends
            // up as 1 in the page; without the tag, 0 is assumed.
            if (set == (photometric == 0))
                page.bits[size_t(y) * size_t(page.rowBytes) + x / 8] |= uint8_t(1u << (x % 8));
        }
    }
    return true;
}

// A note as the truth and the read give it: staff, bar, position, duration code, dots.
using Note = std::tuple<int, int, int, int, int>;
// A tie, slur or hairpin as the truth and the read give it: staff, bar, kind.
enum MarkKind { kSlurOrTie, kCrescendo, kDiminuendo };
using Mark = std::tuple<int, int, int>;

struct TruthStaff {
    int32_t top = 0, space = 0, left = 0, right = 0;
    std::vector<int32_t> barRights;  // each bar's bar line column
    int tuplets = 0;                 // tuplet numbers written over or under its beamed groups
    int slursAndTies = 0, hairpins = 0;
};
struct TruthPage {
    std::string file;
    std::vector<TruthStaff> staves;
    std::vector<Note> notes;
    std::vector<Mark> marks;
};

// Each line is filed under the latest page, staff and bar above it, so order in the file matters.
// Lines that come before their page or staff are skipped, and an unreadable file gives an empty
// list.
inline std::vector<TruthPage> ReadTruth(const std::string& file) {
    std::vector<TruthPage> pages;
    std::ifstream in(file);
    std::string line;
    // Kept across lines for the truth lines that follow. It is compared with the index barAt
    // counts on the read side, so a match needs numbering from 0 on each staff.
    int bar = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "page") {
            pages.emplace_back();
            std::string n, key;
            words >> n >> key >> pages.back().file;
        } else if (word == "staff" && !pages.empty()) {
            TruthStaff s;
            std::string n, key;
            double space = 0;
            // Values come as label and number pairs; key just swallows the labels, so their order
            // is fixed.
            words >> n >> key >> s.top >> key >> space >> key >> s.left >> key >> s.right;
            s.space = int32_t(space + 0.5);
            pages.back().staves.push_back(s);
        } else if (word == "bar" && !pages.empty() && !pages.back().staves.empty()) {
            std::string key;
            int32_t left = 0, right = 0;
            words >> bar >> key >> left >> key >> right;
            pages.back().staves.back().barRights.push_back(right);
        } else if (word == "truth" && !pages.empty() && !pages.back().staves.empty()) {
            std::string kind;
            words >> kind;
            if (kind == "line") {
                std::string mark;
                words >> mark;
                TruthStaff& staff = pages.back().staves.back();
                const bool curve = mark == "tie" || mark == "slur";
                (curve ? staff.slursAndTies : staff.hairpins)++;
                // The staff index is its place on the page, the same index the library is asked
                // for later.
                pages.back().marks.emplace_back(int(pages.back().staves.size()) - 1, bar,
                                                curve                 ? kSlurOrTie
                                                : mark == "crescendo" ? kCrescendo
                                                                      : kDiminuendo);
                continue;
            }
            int code = 0, dots = 0;
            words >> code >> dots;
            // Tuplets are counted per staff but add no note; rests and other kinds are dropped on
            // the next line.
            if (kind == "tuplet") pages.back().staves.back().tuplets++;
            if (kind != "chord") continue;
            std::string position;
            while (words >> position)
                pages.back().notes.emplace_back(int(pages.back().staves.size()) - 1, bar, std::stoi(position),
                                                code, dots);
        }
    }
    return pages;
}

struct PageRead {
    // Turns false at the first library call that fails, which also ends the loops; the lists are
    // then incomplete.
    bool ok = false;
    std::vector<Note> notes;
    std::vector<Mark> marks;
    std::vector<int> barlines;  // per staff
};

// The staff entries page reading hands over: left, right, top, bottom and line count as int16.
inline std::vector<uint8_t> StaffEntries(const std::vector<TruthStaff>& staves) {
    std::vector<uint8_t> entries(staves.size() * kQHWStaffEntryBytes, 0);
    for (size_t s = 0; s < staves.size(); s++) {
        // Five lines enclose four gaps: top 300 with space 20 puts the bottom at 380. The rest of
        // each entry stays zero.
        const int16_t values[] = {int16_t(staves[s].left), int16_t(staves[s].right), int16_t(staves[s].top),
                                  int16_t(staves[s].top + 4 * staves[s].space), 5};
        std::memcpy(&entries[s * kQHWStaffEntryBytes], values, sizeof values);
    }
    return entries;
}

// One page run as page reading makes it: flag word 0x7fe, 4/4, clef 1 on each staff.
inline PageRead ReadPageThroughLibrary(const Page& page, const std::vector<TruthStaff>& staves) {
    PageRead read;
    QHWSetupParams params{};
    params.flags = 0x7fe;
    params.timeNumerator = 4;
    params.timeDenominator = 4;
    // The set-up record has a fixed number of staff slots, so staves beyond it get no clef here,
    // though their entries are still handed over.
    for (size_t s = 0; s < staves.size() && s < size_t(kQHWSetupStaffSlots); s++)
        params.staves[s].clefCode = 1;
    if (!QHWSucceeded(
            QHW_SetupBitmap(page.bits.data(), page.bits.data(), 0, page.width, page.height, 300, params)))
        return read;
    const std::vector<uint8_t> entries = StaffEntries(staves);
    const uint16_t* labels = nullptr;
    // The && keeps the order: the bitmap is read once the staves have been accepted.
    read.ok = QHWSucceeded(QHW_SetupStaves(entries.data(), nullptr, int32_t(staves.size()))) &&
              QHWSucceeded(QHW_ReadBitmap(&labels, nullptr, nullptr, nullptr));
    std::vector<uint8_t> chord(kQHWChordBytes), slur(kQHWSlurTieBytes), hairpin(kQHWHairpinBytes);
    for (size_t s = 0; read.ok && s < staves.size(); s++) {
        int32_t counts[kQHWCountSlots] = {};
        read.ok = QHWSucceeded(QHW_GetCounts(-1, int32_t(s), counts));
        read.barlines.push_back(counts[kQHWCountBarlines]);
        const std::vector<int32_t>& rights = staves[s].barRights;
        // Counts the bar lines at or left of x, so barRights must ascend. With lines at 400 and
        // 800, x = 399 is bar 0, 400 is bar 1 and 900 is bar 2.
        auto barAt = [&](int32_t x) {
            return int(std::upper_bound(rights.begin(), rights.end(), x) - rights.begin());
        };
        for (int32_t i = 0; read.ok && i < counts[kQHWCountSlurs]; i++) {
            read.ok = QHWSucceeded(QHW_GetSlurTie(-1, int32_t(s), i, slur.data()));
            // A curve crossing a bar line goes to the bar holding its middle: from 380 to 460 with
            // a line at 400, the middle 420 gives bar 1.
            const int32_t middle =
                (QHWInt32(slur.data(), kQHWSlurLeft) + QHWInt32(slur.data(), kQHWSlurRight)) / 2;
            read.marks.emplace_back(int(s), barAt(middle), kSlurOrTie);
        }
        for (int32_t i = 0; read.ok && i < counts[kQHWCountHairpins]; i++) {
            read.ok = QHWSucceeded(QHW_GetHairpin(-1, int32_t(s), i, hairpin.data()));
            const int32_t middle = (QHWInt32(hairpin.data(), kQHWHairpinStrokes) +
                                    QHWInt32(hairpin.data(), kQHWHairpinStrokes + 8)) /
                                   2;
            read.marks.emplace_back(
                int(s), barAt(middle),
                QHWInt32(hairpin.data(), kQHWHairpinKind) == 0 ? kCrescendo : kDiminuendo);
        }
        for (int32_t i = 0; read.ok && i < counts[kQHWCountChords]; i++) {
            read.ok = QHWSucceeded(QHW_GetChord(-1, int32_t(s), i, chord.data()));
            // Page reading leaves small (grace and cue) notes out unless told to read them.
            const int32_t kind = QHWInt32(chord.data(), kQHWChordKind);
            // The zero count is tested first because the code below takes head 0 for the chord's
            // place.
            if (chord[kQHWChordNoteCount] == 0 || kind == kQHWHeadKindSmall ||
                kind == kQHWHeadKindSmallHollow)
                continue;
            const int32_t x = QHWInt32(QHWChordHead(chord.data(), 0), kQHWHeadBox);
            // The first head decides the bar for the whole chord, so its notes cannot be split
            // between two bars.
            const int bar = barAt(x);
            for (int k = 0; k < chord[kQHWChordNoteCount]; k++)
                read.notes.emplace_back(int(s), bar, QHWChordHead(chord.data(), k)[kQHWHeadStaffPosition],
                                        QHWInt32(chord.data(), kQHWChordDuration), chord[kQHWChordDots]);
        }
    }
    // Reached after a failed read too, so each successful set-up is paired with one release.
    QHW_ReleaseBitmap();
    return read;
}

// Notes (or marks) found in both, each matched once.
template <typename T>
inline int NotesInCommon(std::vector<T> truth, std::vector<T> read) {
    // set_intersection needs both lists sorted; they are taken by value, so the caller's order is
    // untouched. Duplicates pair off one to one: a note written twice and read three times counts
    // 2.
    std::sort(truth.begin(), truth.end());
    std::sort(read.begin(), read.end());
    std::vector<T> both;
    std::set_intersection(truth.begin(), truth.end(), read.begin(), read.end(), std::back_inserter(both));
    return int(both.size());
}

}  // namespace handwrittenpages
