// classifierbuild.cpp: type names, sample lines and keywords, the eight
// variants of a zone sample, the neighbour lists, sample bitmaps and the
// zone-sample build.
#include "reading/symbols/classifierbuild.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "reading/symbols/shapes.h"
#include "reading/symbols/shapetrain.h"
#include "foundation/bytes.h"

// The sizes are compared first, so a prefix does not match. The casts to uint8_t matter because
// tolower is undefined for negative values, which a plain char above 127 can have.
static bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

// Lines without their line ends.
static std::vector<std::string> SplitLines(const std::string& text) {
    // Blank lines are kept as empty strings, so index + 1 is the line number in the file; the
    // error messages rely on this. A line end at the very end of the text adds no further line.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Takes both letter cases; -1 marks anything that is not a hexadecimal digit.
static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(uint8_t(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Two hexadecimal digits at `at`, -1 when there are none.
static int HexByte(const std::string& line, size_t at) {
    // Text that ends before the second digit also gives -1, so callers need no length check of
    // their own. "1F" gives 1 * 16 + 15 = 31.
    if (at + 2 > line.size()) return -1;
    int hi = HexDigit(line[at]), lo = HexDigit(line[at + 1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

const size_t kMaxTypeNames = 256;
const size_t kMaxTypeNameLength = 31;

// A linear search in file order: with duplicate names the first one listed wins.
int TypeNameList::Find(const std::string& name) const {
    for (const TypeName& n : names)
        if (SameText(n.name, name)) return n.code;
    return -1;
}

TypeNameList ParseTypeNames(const std::string& text) {
    TypeNameList list;
    for (const std::string& line : SplitLines(text)) {
        if (!line.empty() && line[0] == '<') break;
        int code = HexByte(line, 0);
        // A name needs at least one character at index 3, hence the minimum of 4. Lines without a
        // code, lines too short and lines after the 256th name are passed over without a message.
        if (code < 0 || line.size() < 4 || list.names.size() >= kMaxTypeNames) continue;
        // Longer names are cut to 31 characters. Find compares whole lengths, so the uncut name is
        // then not found.
        list.names.push_back({line.substr(3, kMaxTypeNameLength), code});
    }
    return list;
}

// "PART:1-3" gives key "PART", first "1", second "3" and returns 2; "WHAB" gives the key alone and
// returns 0. The first "-" or "/" after the colon always splits, so a type name containing one of
// them counts as two values and fails the value count of BLSM and BRSM.
int SplitSampleKeyword(const std::string& token, std::string* key, std::string* first, std::string* second) {
    first->clear();
    second->clear();
    size_t colon = token.find(':');
    *key = token.substr(0, colon);
    if (colon == std::string::npos) return 0;
    size_t dash = token.find_first_of("-/", colon + 1);
    *first = token.substr(colon + 1, dash == std::string::npos ? std::string::npos : dash - colon - 1);
    if (dash != std::string::npos) *second = token.substr(dash + 1);
    return (first->empty() ? 0 : 1) + (second->empty() ? 0 : 1);
}

std::vector<std::string> SplitSampleLine(const std::string& line) {
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) at++;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') end++;
        // Blanks at the end of a line leave end equal to at, which must not add an empty token.
        if (end > at) tokens.push_back(line.substr(at, end - at));
        at = end;
    }
    return tokens;
}

static bool ParseNumber(const std::string& text, int* value) {
    // At most six digits keeps the value at 999999 or below, so neither the sum here nor the
    // products in ApplySampleKeyword overflow an int. Signs are refused too, as they are not
    // digits.
    if (text.empty() || text.size() > 6) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

namespace {
// What a keyword adds: to which header byte, how many values, and how.
enum class KeyKind { Add, Part, Rows, List, Family, Intensity, Semibreve };
// One row of the keyword table. The value count must match exactly; byte is the index into the
// sample header, and the kinds Family and Intensity write to the context instead and leave the
// header alone.
struct SampleKey {
    const char* name;
    int values;
    int byte;
    int multiplier;  // Add: the header byte grows by multiplier x A (or by it alone without values)
    KeyKind kind;
    bool shapesOnly;
};
// Several keywords share a header byte, and their contributions are added, not set. WHAB given
// twice on a line therefore adds 2, which is the contribution of MSTN. Keep values small enough
// not to carry into the neighbouring bits when adding rows or samples.
const SampleKey kSampleKeys[] = {
    {"YPOS", 1, kSamplePlacement, 1,    KeyKind::Add,       false},
    {"PART", 2, kSamplePlacement, 0,    KeyKind::Part,      false},
    {"LBNA", 1, kSampleBoxTrim,   1,    KeyKind::Add,       false},
    {"RBNA", 1, kSampleBoxTrim,   4,    KeyKind::Add,       false},
    {"LBNB", 1, kSampleBoxTrim,   8,    KeyKind::Add,       false},
    {"RBNB", 1, kSampleBoxTrim,   1,    KeyKind::Add,       false},
    {"PCRM", 1, kSampleBoxTrim,   16,   KeyKind::Add,       false},
    {"WHAB", 0, kSampleFlags,     1,    KeyKind::Add,       false},
    {"MSTN", 0, kSampleFlags,     2,    KeyKind::Add,       false},
    {"XINC", 0, kSampleFlags,     4,    KeyKind::Add,       false},
    {"NDST", 0, kSampleFlags,     8,    KeyKind::Add,       false},
    {"RMOV", 0, kSampleFlags,     16,   KeyKind::Add,       false},
    {"OVDC", 0, kSampleFlags,     32,   KeyKind::Add,       false},
    {"ERBN", 1, kSampleFlags,     64,   KeyKind::Add,       false},
    {"YDSP", 2, kSampleRows,      0,    KeyKind::Rows,      false},
    {"DBLW", 0, kSampleWeights,   1,    KeyKind::Add,       false},
    {"OVPR", 1, kSampleWeights,   2,    KeyKind::Add,       false},
    {"CONF", 1, kSampleWeights,   16,   KeyKind::Add,       false},
    {"BLSM", 1, kSampleLeftList,  0,    KeyKind::List,      false},
    {"BRSM", 1, kSampleRightList, 0,    KeyKind::List,      false},
    {"TYPF", 1, 0,                0,    KeyKind::Family,    true },
    {"BLCK", 1, 0,                0,    KeyKind::Intensity, true },
    {"SEMB", 0, kSampleWeights,   -128, KeyKind::Semibreve, true },
};
}  // namespace

// Looks the key up in the table, checks the form of its values and only then changes the header or
// the context. On a false return both are as they were, so the caller can report the token and go
// on with the next one.
bool ApplySampleKeyword(const std::string& token, uint8_t header[kSampleHeaderBytes],
                        SampleKeywordContext* context) {
    std::string key, first, second;
    int values = SplitSampleKeyword(token, &key, &first, &second);
    for (const SampleKey& k : kSampleKeys) {
        if (!SameText(key, k.name)) continue;
        // TYPF, BLCK and SEMB in a zone sample are syntax errors, not silently ignored.
        if (k.shapesOnly && !context->shapeSamples) return false;
        if (values != k.values) return false;
        int a = 0, b = 0;
        // List keywords carry a type name, so their value must not go through the number parser.
        if (k.kind != KeyKind::List &&
            ((values >= 1 && !ParseNumber(first, &a)) || (values == 2 && !ParseNumber(second, &b))))
            return false;
        uint8_t& byte = header[k.byte];
        switch (k.kind) {
        // Without a value the multiplier itself is added: WHAB adds 1, while CONF:3 adds 16 * 3 =
        // 48. The sum wraps at 256.
        case KeyKind::Add: byte = uint8_t(byte + (values ? k.multiplier * a : k.multiplier)); break;
        // Adding -128 modulo 256 flips the top bit and leaves the lower seven alone: 16 becomes
        // 144.
        case KeyKind::Semibreve: byte = uint8_t(byte + k.multiplier); break;
        case KeyKind::Part:
            // Equals 16 * (4 * (B - 1) + (A - 1)): for A and B from 1 to 4, A - 1 lands in bits
            // 4..5 and B - 1 in bits 6..7. PART:1-3 adds 16 * (12 + 1 - 5) = 128. YPOS shares this
            // byte and has the low four bits.
            byte = uint8_t(byte + 16 * (4 * b + a - 5));
            if (context->shapeSamples) context->partIndex = a - 1;
            break;
        // The second value goes to the high four bits, the first to the low four: YDSP:3-2 adds 16
        // * 2 + 3 = 35.
        case KeyKind::Rows: byte = uint8_t(byte + 16 * b + a); break;
        case KeyKind::List: {
            // Without a name list every name counts as not found.
            int code = context->names8x16 ? context->names8x16->Find(first) : -1;
            // In shape samples an unknown name is an error, not "no list".
            if (context->shapeSamples && k.byte == kSampleLeftList && (code < 0 || code == kUnknownTypeCode))
                return false;
            // Assigned, not added: a repeated list keyword replaces the earlier one.
            byte = uint8_t(code < 0 ? kUnknownTypeCode : code);
            break;
        }
        case KeyKind::Family: context->family = a & 0xff; break;
        case KeyKind::Intensity: context->targetIntensity = a; break;
        }
        return true;
    }
    return false;
}

// The rows are in the order of the grid indices, and grid is not checked, so it must be a valid
// index. Zone size divided by step gives the sample points per zone: 8 / 2 * 8 / 2 = 16 in the
// first row, 16 in the next three and 4 * 2 = 8 in the last.
ZoneSampling ZoneSamplingOf(int grid) {
    static const ZoneSampling kSampling[kGridCount] = {
        {8, 8, 2, 2},
        {8, 4, 2, 1},
        {4, 4, 1, 1},
        {8, 2, 1, 1},
        {4, 2, 1, 1}
    };
    return kSampling[grid];
}

// Each zone becomes a four-bit count of the sample points that hit ink, or paper in the last
// record. The tables from ZoneT64 turn the 64 steps across and down into pixel positions, so
// bitmaps of different sizes give the same number of points. The caller must provide
// kSampleVariants * SampleRecordBytes(grid) bytes at records.
void BuildSampleVariants(const InkImage& bitmap, int grid, const uint8_t header[kSampleHeaderBytes],
                         uint8_t* records) {
    const int w = kGridWidth[grid], h = kGridHeight[grid];
    const ZoneSampling s = ZoneSamplingOf(grid);
    const int32_t W = bitmap.width, H = bitmap.height;
    const uint8_t* tx = ZoneT64(W);
    const uint8_t* ty = ZoneT64(H);
    // Record v: displacement of every sample point; the last counts paper.
    const int32_t shifts[kSampleVariants][2] = {
        {0,       0      },
        {-W / 16, H / 16 },
        {-W / 16, -H / 16},
        {0,       H / 8  },
        {0,       -H / 8 },
        {0,       -H / 8 },
        {0,       -H / 8 },
        {0,       -H / 8 }
    };
    // The shifts are integer divisions that round towards zero, so a bitmap narrower than 16
    // pixels is not moved sideways: W = 40 gives -2, W = 12 gives 0. Records 4 to 6 share one
    // displacement and come out identical; record 7 has it too but counts paper.
    const int recordBytes = SampleRecordBytes(grid);
    for (int v = 0; v < kSampleVariants; v++) {
        uint8_t* record = records + v * recordBytes;
        std::memcpy(record, header, kSampleHeaderBytes);
        // The counts are merged in with |= below, so the bytes after the header must start at
        // zero.
        std::memset(record + kSampleHeaderBytes, 0, size_t(recordBytes - kSampleHeaderBytes));
        bool countPaper = v == kSampleVariants - 1;
        for (int i = 0; i < w * h; i++) {
            // Zones run row by row: with w = 8, zone 10 is row 1, column 2.
            int r = i / w, c = i % w;
            int count = 0;
            for (int row = r * s.zoneHeight; row < (r + 1) * s.zoneHeight; row += s.stepY) {
                int32_t y = ty[row] + shifts[v][1];
                for (int col = c * s.zoneWidth; col < (c + 1) * s.zoneWidth; col += s.stepX) {
                    int32_t x = tx[col] + shifts[v][0];
                    // A point moved off the bitmap counts neither as ink nor as paper, so zones at
                    // the edge get lower counts in the moved records, the paper record included.
                    if (x < 0 || x >= W || y < 0 || y >= H) continue;
                    if (bitmap.Ink(x, y) != countPaper) count++;
                }
            }
            // A zone with 16 points can reach 16, which does not fit four bits; a full zone is
            // therefore stored as 15.
            if (count > 15) count = 15;
            // Two zones share a byte, the even one in the low half. Zone 5 with count 15 puts 0xF0
            // into the third byte after the header.
            record[kSampleHeaderBytes + i / 2] |= uint8_t(i % 2 ? count << 4 : count);
        }
    }
}

// One list line: four label characters, then nine-character entries
// "HH DD WW " up to a "<".
static bool ParseListLine(const std::string& line, int lineNumber, NeighbourLists& lists,
                          std::string* error) {
    if (lists.count >= kMaxNeighbourLists) {
        *error = "LRSymLists.txt line " + std::to_string(lineNumber) + ": more than 128 lists on one side";
        return false;
    }
    // Every line of a group takes a slot, a blank one too, as a list without entries. The index of
    // a list is thus its position among the lines of its group.
    int list = lists.count++;
    int entries = 0;
    // Entries start at columns 4, 13, 22 and so on. The separators are not examined, but any
    // character left at such a column other than "<" is read as a further entry.
    for (size_t at = 4; at < line.size() && line[at] != '<'; at += 9) {
        // HexByte gives -1 past the end of the line, so an entry cut short is refused along with
        // one that has wrong digits.
        int type = HexByte(line, at), distance = HexByte(line, at + 3), weight = HexByte(line, at + 6);
        if (type < 0 || distance < 0 || weight < 0) {
            *error =
                "LRSymLists.txt line " + std::to_string(lineNumber) + ": an entry is not three hex numbers";
            return false;
        }
        // The entry after the last one must stay in the list as its end.
        if (entries == kNeighbourListEntries - 1) {
            *error =
                "LRSymLists.txt line " + std::to_string(lineNumber) + ": more than 31 entries in one list";
            return false;
        }
        lists.typeCode[list][entries] = int16_t(type);
        lists.distance[list][entries] = int16_t(distance);
        lists.weight[list][entries] = int16_t(weight);
        entries++;
    }
    // Type code 0 marks the end of the list.
    lists.typeCode[list][entries] = 0;
    return true;
}

// Three ">" lines frame the two groups: the first opens the left lists, the second closes them and
// opens the right ones, the third closes those. Anything before the first is skipped. On failure
// the tables may hold part of the lists.
bool ParseNeighbourLists(const std::string& text, XxXTables& tables, std::string* error) {
    std::vector<std::string> lines = SplitLines(text);
    size_t at = 0;
    while (at < lines.size() && (lines[at].empty() || lines[at][0] != '>')) at++;
    NeighbourLists* sides[2] = {&tables.left, &tables.right};
    for (NeighbourLists* side : sides) {
        *side = {};
        if (at >= lines.size()) {
            *error = "LRSymLists.txt ends before its two groups of lists";
            return false;
        }
        // The first at++ steps over the ">" line that opened the group; the loop stops on the next
        // one without consuming it, as the following group starts there.
        for (at++; at < lines.size() && (lines[at].empty() || lines[at][0] != '>'); at++)
            if (!ParseListLine(lines[at], int(at) + 1, *side, error)) return false;
    }
    if (at >= lines.size()) {
        *error = "LRSymLists.txt: the right lists have no closing \">\" line";
        return false;
    }
    return true;
}

// Reads the 14-byte file header and the start of the info header in one go, turns each pixel into
// ink or paper, and writes rows from the top down whatever their order in the file. The bitmap is
// not touched until the format and the size of the pixel data have been checked.
bool DecodeBmp(const std::vector<uint8_t>& file, SampleBitmap* bitmap) {
    ByteReader in{file.data(), file.data() + file.size()};
    if (in.U8() != 'B' || in.U8() != 'M') return false;
    in.I32();
    in.I32();
    uint32_t pixelsAt = uint32_t(in.I32());
    uint32_t infoSize = uint32_t(in.I32());
    int32_t width = in.I32(), height = in.I32();
    int planes = in.U16(), bits = in.U16();
    int compression = in.I32();
    in.I32();
    in.I32();
    in.I32();
    uint32_t colours = uint32_t(in.I32());
    // The reads above are not checked one by one; in.ok is looked at here, once for all of them.
    // Compressed images are refused. The limit of 4096 both ways keeps the size computations small
    // and makes the negation of a negative height well defined.
    if (!in.ok || planes != 1 || compression != 0 || width <= 0 || height == 0 || width > 4096 ||
        height > 4096 || height < -4096 || infoSize < 40)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    // In the BMP format a positive height means that the bottom row is stored first, a negative
    // one that the top row is.
    bool bottomUp = height > 0;
    int32_t rows = bottomUp ? height : -height;
    // Palette entries count as ink when darker than mid grey.
    std::vector<bool> darkEntry;
    if (bits <= 8) {
        // A colour count of 0 stands for the full palette of the depth, such as 16 entries at 4
        // bits.
        size_t entries = colours ? colours : size_t(1) << bits;
        if (entries > 256 || 14 + infoSize + 4 * entries > file.size()) return false;
        const uint8_t* palette = file.data() + 14 + infoSize;
        for (size_t i = 0; i < entries; i++) {
            const uint8_t* e = palette + 4 * i;
            // The three colour bytes must average below 128. Their order does not matter to a sum,
            // and the fourth byte is left out.
            darkEntry.push_back(e[0] + e[1] + e[2] < 3 * 128);
        }
    }
    // BMP rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4
    // = 16 bytes.
    size_t rowBytes = (size_t(width) * size_t(bits) + 31) / 32 * 4;
    // The offset is tested first so that the subtraction cannot wrap below zero.
    if (pixelsAt > file.size() || file.size() - pixelsAt < rowBytes * size_t(rows)) return false;
    bitmap->width = width;
    bitmap->height = rows;
    // Output rows are padded to 32-bit words as well, which is the row length SampleBitmap::View
    // announces.
    size_t outRow = size_t((width + 31) / 32) * 4;
    bitmap->bits.assign(outRow * size_t(rows), 0);
    for (int32_t y = 0; y < rows; y++) {
        const uint8_t* src = file.data() + pixelsAt + rowBytes * size_t(bottomUp ? rows - 1 - y : y);
        uint8_t* dst = bitmap->bits.data() + outRow * size_t(y);
        for (int32_t x = 0; x < width; x++) {
            bool ink;
            if (bits <= 8) {
                size_t bitAt = size_t(x) * size_t(bits);
                // Packed pixels start at the high end of each byte. At 4 bits, pixel 3 begins at
                // bit 12: byte 1, shifted by 8 - 4 - 4 = 0, so the low half.
                int index = (src[bitAt / 8] >> (8 - bits - int(bitAt % 8))) & ((1 << bits) - 1);
                // An index beyond the stored palette entries counts as paper.
                ink = size_t(index) < darkEntry.size() && darkEntry[size_t(index)];
            } else {
                const uint8_t* p = src + size_t(x) * size_t(bits / 8);
                ink = p[0] + p[1] + p[2] < 3 * 128;
            }
            // The output order is the reverse of the file's: the leftmost pixel is the lowest bit.
            // Pixel 10 is bit 2 of byte 1.
            if (ink) dst[x / 8] |= uint8_t(1 << (x % 8));
        }
    }
    return true;
}

static bool ReadText(const std::string& path, std::string* text, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) {
        *error = "Cannot open " + path;
        return false;
    }
    text->assign(bytes.begin(), bytes.end());
    return true;
}

// A set block of a description file: the ">" line names the grid.
struct SampleSetBlock {
    std::string size;                                // "8x16" etc.
    std::vector<std::pair<int, std::string>> lines;  // line number, text
};

// The five set blocks; every line up to "|" is a sample line, except "-"
// lines where `skipDashLines` says so.
static bool ReadSampleSets(const std::string& text, const char* fileName, bool skipDashLines,
                           std::vector<SampleSetBlock>* sets, std::string* error) {
    // Searched for anywhere in the ">" line. The grid comes from that line, so the sets may stand
    // in any order.
    static const char* kSizes[] = {"16x32", "8x32", "16x16", "8x16", "8x8"};
    std::vector<std::string> lines = SplitLines(text);
    size_t at = 0;
    // Reads five blocks and ignores what follows them. Lines between a block's end and the next
    // ">" are skipped.
    for (int s = 0; s < 5; s++) {
        while (at < lines.size() && (lines[at].empty() || lines[at][0] != '>')) at++;
        if (at >= lines.size()) {
            *error = std::string(fileName) + " ends before its five sample sets";
            return false;
        }
        SampleSetBlock block;
        for (const char* size : kSizes)
            if (lines[at].find(size) != std::string::npos) {
                block.size = size;
                break;
            }
        if (block.size.empty()) {
            *error = std::string(fileName) + " line " + std::to_string(at + 1) + ": no grid size";
            return false;
        }
        at++;
        // An "X" right after the ">" line marks a set without samples. It needs no closing "|",
        // and the block is still added, with no lines, to keep the count at five.
        if (at < lines.size() && !lines[at].empty() && lines[at][0] == 'X') {
            sets->push_back(block);
            continue;
        }
        for (; at < lines.size() && (lines[at].empty() || lines[at][0] != '|'); at++) {
            if (skipDashLines && !lines[at].empty() && lines[at][0] == '-') continue;
            // The line number is stored because skipped lines make the position in the block
            // differ from the one in the file. Blank lines are kept here, and ReadSampleLine then
            // refuses them for lack of a bitmap and a type.
            block.lines.push_back({int(at) + 1, lines[at]});
        }
        if (at >= lines.size()) {
            *error = std::string(fileName) + ": a sample set has no closing \"|\" line";
            return false;
        }
        sets->push_back(block);
    }
    return true;
}

// Splits the token again just for the message; the build itself goes on.
static void ReportSyntaxError(const std::string& token, const std::string& line) {
    std::string key, first, second;
    SplitSampleKeyword(token, &key, &first, &second);
    std::string text =
        "Syntax error in XxX - " + key + ";" + first + ";" + second + " -> " + token + " -> " + line;
    ClassifierMessage(text.c_str());
}

static bool LoadSampleBitmap(const std::string& folder, const std::string& size, const std::string& name,
                             SampleBitmap* bitmap, std::string* error) {
    // For size "8x16" and name "a" this is "Symb8x16/a.bmp" inside the sample folder.
    std::string path = JoinPath(JoinPath(folder, "Symb" + size), name + ".bmp");
    std::vector<uint8_t> bytes;
    // A file that opens but is not a supported bitmap gives the same message as a missing one.
    if (!ReadWholeFile(path, &bytes) || !DecodeBmp(bytes, bitmap)) {
        *error = "Cannot open " + path;
        return false;
    }
    // BuildSampleVariants looks up its position tables by width and height, and those positions
    // are single bytes.
    if (bitmap->width >= kZoneTableLimit || bitmap->height >= kZoneTableLimit) {
        *error = path + ": a sample bitmap must be smaller than 256 pixels";
        return false;
    }
    return true;
}

// The four files a classifier is built from: the two type-name lists, the
// description file of the samples and the neighbour lists.
struct SampleFiles {
    TypeNameList names8, names16;
    std::vector<SampleSetBlock> sets;
    std::string lists;  // "LRSymLists.txt", parsed by the caller
};

// Reads all four files before parsing, so a missing one ends the build at once. The neighbour
// lists are handed over as raw text because the callers parse them last, into their own tables.
static bool ReadSampleFiles(const std::string& folder, const char* descriptionName, bool skipDashLines,
                            SampleFiles* files, std::string* error) {
    std::string text8, text16, description;
    if (!ReadText(JoinPath(folder, "8x8Types.txt"), &text8, error) ||
        !ReadText(JoinPath(folder, "8x16Types.txt"), &text16, error) ||
        !ReadText(JoinPath(folder, descriptionName), &description, error) ||
        !ReadText(JoinPath(folder, "LRSymLists.txt"), &files->lists, error))
        return false;
    files->names8 = ParseTypeNames(text8);
    files->names16 = ParseTypeNames(text16);
    return ReadSampleSets(description, descriptionName, skipDashLines, &files->sets, error);
}

// The size is one of the fixed strings of ReadSampleSets, so both numbers always parse: "8x16"
// becomes 8 and 16.
static int SetGrid(const SampleSetBlock& set) {
    return FindSampleGrid(std::stoi(set.size.substr(0, set.size.find('x'))),
                          std::stoi(set.size.substr(set.size.find('x') + 1)));
}

// One sample line: its bitmap, and its header with the type and the keywords
// applied (a keyword that does not parse is reported and skipped).
struct SampleLine {
    SampleBitmap bitmap;
    // The initialiser sets the first byte to the unknown type and the rest to zero, the start
    // value that the adding keywords count on.
    uint8_t header[kSampleHeaderBytes] = {kUnknownTypeCode};
    SampleKeywordContext context;
};

static bool ReadSampleLine(const std::string& folder, const SampleFiles& files, const SampleSetBlock& set,
                           int grid, int lineNumber, const std::string& line, const char* descriptionName,
                           SampleLine* sample, std::string* error) {
    std::vector<std::string> tokens = SplitSampleLine(line);
    if (tokens.size() < 2) {
        *error = std::string(descriptionName) + " line " + std::to_string(lineNumber) +
                 ": a sample line needs a bitmap and a type";
        return false;
    }
    if (!LoadSampleBitmap(folder, set.size, tokens[0], &sample->bitmap, error)) return false;
    const TypeNameList* names = grid == kGrid8x8    ? &files.names8
                                : grid == kGrid8x16 ? &files.names16
                                                    : nullptr;
    // Type names are looked up for the 8x8 and 8x16 grids. In the other grids, or with an unlisted
    // name, the header keeps the unknown type and the sample is still used.
    int code = names ? names->Find(tokens[1]) : -1;
    if (code >= 0) sample->header[kSampleTypeCode] = uint8_t(code);
    // Points into files, which must therefore outlive the sample's context.
    sample->context.names8x16 = &files.names16;
    for (size_t t = 2; t < tokens.size(); t++)
        if (!ApplySampleKeyword(tokens[t], sample->header, &sample->context))
            ReportSyntaxError(tokens[t], line);
    return true;
}

// Turns each sample line into kSampleVariants consecutive records in the set of its grid, then
// parses the neighbour lists. The tables are reset once the input files have been read, so an
// earlier failure leaves them as they were and a later one leaves them partly filled.
bool BuildSymbolClassifier(const std::string& folder, XxXTables& tables, std::string* error) {
    const char* kDescription = "XxX.txt";
    SampleFiles files;
    if (!ReadSampleFiles(folder, kDescription, true, &files, error)) return false;
    tables = XxXTables();
    for (const SampleSetBlock& set : files.sets) {
        int grid = SetGrid(set);
        ClassifierSampleSet& out = tables.sets[grid];
        out = {};
        // Sized for all lines up front; each line then writes its records in place at out.count,
        // which must grow by the number of records written.
        out.data.assign(set.lines.size() * kSampleVariants * size_t(SampleRecordBytes(grid)), 0);
        for (const auto& [lineNumber, line] : set.lines) {
            SampleLine sample;
            if (!ReadSampleLine(folder, files, set, grid, lineNumber, line, kDescription, &sample, error))
                return false;
            const uint8_t* header = sample.header;
            if (grid == kGrid8x16 && header[kSampleTypeCode] < 128) {
                // Takes B - 1 of the PART keyword from bits 6..7: PART:1-3 gives 128 >> 6 = 2.
                // With several samples of a type the last one decides, for this and for the flag
                // below, which is the DBLW bit.
                tables.typePartCounts[header[kSampleTypeCode]] = int16_t(header[kSamplePlacement] >> 6);
                tables.typeFlags[header[kSampleTypeCode]] = header[kSampleWeights] & 1;
            }
            BuildSampleVariants(sample.bitmap.View(), grid, header,
                                out.data.data() + size_t(out.count) * size_t(SampleRecordBytes(grid)));
            out.count += kSampleVariants;
        }
    }
    return ParseNeighbourLists(files.lists, tables, error);
}

// An entry holds at most this many shapes: four sample lines of sixteen.
const size_t kMaxEntryShapes = 64;

// Gathers the shapes of neighbouring sample lines into drafts first and appends them as entries
// once all lines are read, since a draft may still grow with the next line. Of symbols, just the
// two sides of neighbour lists are replaced.
bool BuildShapeEntries(const std::string& folder, ShapeClassifierTables& shapes, XxXTables& symbols,
                       std::string* error) {
    const char* kDescription = "NotesXxX.txt";
    SampleFiles files;
    if (!ReadSampleFiles(folder, kDescription, false, &files, error)) return false;
    shapes = ShapeClassifierTables();
    std::vector<ShapeEntryDraft> drafts;
    int lastType = -1, lastPart = -1;
    for (const SampleSetBlock& set : files.sets) {
        int grid = SetGrid(set);
        for (const auto& [lineNumber, line] : set.lines) {
            SampleLine sample;
            sample.context.shapeSamples = true;
            if (!ReadSampleLine(folder, files, set, grid, lineNumber, line, kDescription, &sample, error))
                return false;
            const uint8_t* header = sample.header;
            const SampleKeywordContext& context = sample.context;
            int type = header[kSampleTypeCode];
            // A new entry starts when the type or part differs from the line before, so the lines
            // of one class and part must stand together; a class that returns later gets a second
            // entry. The comparison carries on across set blocks. Family and header items come
            // from the first line of an entry.
            if (drafts.empty() || type != lastType || context.partIndex != lastPart) {
                drafts.emplace_back();
                drafts.back().family = context.family;
                drafts.back().typeCode = type;
                AddHeaderItem(drafts.back().items, header);
            }
            lastType = type;
            lastPart = context.partIndex;
            ShapeEntryDraft& draft = drafts.back();
            // The 16 is the number of shapes one bitmap yields and must follow
            // DescribeSampleShapes. A fourth line makes 48 + 16 = 64 and fits; a fifth would make
            // 80 and ends the build.
            if (draft.shapes.size() + 16 > kMaxEntryShapes) {
                *error = "NotesXxX.txt line " + std::to_string(lineNumber) +
                         ": more than 64 shapes (four sample lines) for one class and part";
                return false;
            }
            // The last sample of a class decides its target.
            shapes.targetIntensity[type] = context.targetIntensity;
            for (std::vector<uint8_t>& shape :
                 DescribeSampleShapes(sample.bitmap.View(), context.targetIntensity))
                draft.shapes.push_back(std::move(shape));
        }
    }
    for (const ShapeEntryDraft& draft : drafts)
        if (!AppendShapeEntry(shapes, draft)) {
            *error = "NotesXxX.txt: an entry does not fit its 16-bit length";
            return false;
        }
    return ParseNeighbourLists(files.lists, symbols, error);
}
