// classifierdata.h: the in-memory tables of the program's two small-symbol
// classifiers and their data files.
//
// The zone-sample classifier keeps ClassifierSample records (an 8-byte header
// and 4-bit zone counts) per zone grid size, the per-class part counts and
// flags, and the left and right neighbour lists; its file is "Xxxdata". The
// shape classifier keeps an entry block of ShapeEntry records and a shape
// block of ShapeDescriptions, byte for byte as in its file "Notation", and a
// target intensity per type code.
//
// Both readers take the whole file as bytes and refuse a file whose counts,
// lengths or offsets do not fit inside it, so that the passes, which walk the
// blocks without checks, never read past them. Nothing here includes a
// Windows header.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Codes the classifiers treat specially. The symbol and note records define
// the full code sets; these few are what the classifiers themselves compare.
const int kSymbolCodeFlatKey = 16;      // key signature of flats
const int kSymbolCodeSharpKey = 17;     // key signature of sharps
const int kItemCodeSharp = 129;         // sharp attached to a note
const int kItemCodeFlat = 130;          // flat attached to a note
const int kUnknownTypeCode = 255;       // a sample whose type name is not listed
const int kShapeFamilyNoteheads = 255;  // family of the notehead shapes (type 1)
const int kShapeFamilyMarks = 253;      // family of the articulation marks
const int kShapeTypeNotehead = 1;

// ClassifierSample header bytes.
const int kSampleTypeCode = 0;
const int kSamplePlacement = 1;  // bits 0-3 YPOS, 4-5 part index, 6-7 part count - 1
const int kSampleBoxTrim = 2;
const int kSampleFlags = 3;     // bit 1 MSTN, bit 3 NDST, bits 6-7 ERBN
const int kSampleRows = 4;      // low nibble top row, high nibble bottom row
const int kSampleWeights = 5;   // bit 0 DBLW, 1-3 weight, 4-6 part weight, 7 SEMB
const int kSampleLeftList = 6;  // also: high nibble score reduction, 8x16 column mask
const int kSampleRightList = 7;
const int kSampleHeaderBytes = 8;
const int kSampleFlagNoDistortion = 8;  // NDST: compare the undistorted variant only
const int kSampleVariants = 8;          // records per sample bitmap

// The five grid sizes, width x height in zones, in the reader's order.
enum SampleGrid { kGrid8x8, kGrid8x16, kGrid16x16, kGrid8x32, kGrid16x32, kGridCount };
const int kGridWidth[kGridCount] = {8, 8, 16, 8, 16};
const int kGridHeight[kGridCount] = {8, 16, 16, 32, 32};
inline int SampleRecordBytes(int grid) {
    return kSampleHeaderBytes + kGridWidth[grid] * kGridHeight[grid] / 2;
}
// The grid of a width and height in zones, -1 when none of the five.
int FindSampleGrid(int width, int height);

struct ClassifierSampleSet {
    int32_t count = 0;          // records, eight per sample bitmap
    std::vector<uint8_t> data;  // count x SampleRecordBytes(grid)
};

const int kMaxNeighbourLists = 128;
const int kNeighbourListEntries = 32;  // the list ends at type code 0 or here

struct NeighbourLists {
    int16_t count = 0;
    int16_t typeCode[kMaxNeighbourLists][kNeighbourListEntries] = {};
    int16_t distance[kMaxNeighbourLists][kNeighbourListEntries] = {};
    int16_t weight[kMaxNeighbourLists][kNeighbourListEntries] = {};
};

struct XxXTables {
    ClassifierSampleSet sets[kGridCount];
    int16_t typePartCounts[256] = {};
    bool typeFlags[256] = {};
    NeighbourLists left, right;

    const uint8_t* Record(int grid, int index) const {
        return sets[grid].data.data() + size_t(index) * SampleRecordBytes(grid);
    }
};

// ShapeEntry item kinds.
const int kItemEnd = 0;
const int kItemHeader = 3;       // the entry's 8-byte sample header
const int kItemLineBlock = 4;    // a line block found by training
const int kItemThresholds = 10;  // safe and maybe thresholds
const int kItemAmbiguous = 11;   // classes confused with this one
const int kItemPartFlags = 12;   // older part encoding, read by training only
const int kEndItemBytes = 4;
const int kHeaderItemBytes = 12;
const int kThresholdItemBytes = 8;
const int kLineBlockItemBytes = 8;
const int kMaxAmbiguousPairs = 124;

// ShapeDescription layout.
const int kShapeHeaderBytes = 8;
const int kShapeRunBytes = 4;
const int kShapeListHeaderBytes = 4;
// The largest description DescribeZoneShape makes (16 lists of at most 7 runs)
// with room to spare; the builder keeps this much free in the shape block.
const int kMaxShapeDescriptionBytes = 528;

struct ShapeClassifierTables {
    std::vector<uint8_t> entries;  // ShapeEntry records end to end
    int32_t entryCount = 0;
    std::vector<uint8_t> shapes;  // ShapeDescriptions end to end
    int32_t shapeCount = 0;
    int32_t targetIntensity[256];  // percent, -1 where a class has none

    ShapeClassifierTables() { ClearTargets(); }
    void ClearTargets() {
        for (int32_t& t : targetIntensity) t = -1;
    }
};

// The tables the passes read, filled once at start-up: the symbol classifier's
// zone samples, class tables and neighbour lists ("Xxxdata"), and the shape
// classifier's entries and shapes ("Notation").
extern XxXTables gSymbolClassifierTables;
extern ShapeClassifierTables gShapeTables;

// Little-endian fields of the entry and shape blocks.
inline int ReadLe16(const uint8_t* p) { return p[0] | p[1] << 8; }
inline int32_t ReadLe32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline void WriteLe16(uint8_t* p, int v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void WriteLe32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

// An entry's fields. The entry must have passed CheckShapeBlocks (or have been
// made by the builder): these walk its items without bounds checks.
struct ShapeEntryView {
    const uint8_t* entry = nullptr;

    int Length() const { return ReadLe16(entry); }
    int Family() const { return entry[2]; }
    int TypeCode() const { return entry[3]; }
    const uint8_t* Items() const { return entry + 4; }
    // The first item of this kind, nullptr when there is none.
    const uint8_t* FindItem(int kind) const;
    // Bytes from the entry's start to its shape count.
    int ShapeCountOffset() const;
    int32_t ShapeCount() const { return ReadLe32(entry + ShapeCountOffset()); }
    int32_t ShapeOffset(int i) const { return ReadLe32(entry + ShapeCountOffset() + 4 + 4 * i); }
};

// An entry as the builder and the trainer put it together: its items without
// the end item, and its shapes, which AppendShapeEntry appends to the shape
// block.
struct ShapeEntryDraft {
    int family = kUnknownTypeCode;
    int typeCode = kUnknownTypeCode;
    std::vector<uint8_t> items;
    std::vector<std::vector<uint8_t>> shapes;
};
void AddHeaderItem(std::vector<uint8_t>& items, const uint8_t header[kSampleHeaderBytes]);
void AddThresholdItem(std::vector<uint8_t>& items, uint32_t safe, uint32_t maybe);
void AddLineBlockItem(std::vector<uint8_t>& items, int orientation, int shortest, int longest, int first,
                      int last, int id);
// Up to 124 pairs {type code, part index}.
void AddAmbiguousItem(std::vector<uint8_t>& items, const std::vector<std::pair<int, int>>& pairs);
// False (and nothing appended) when the entry would not fit its 16-bit length.
bool AppendShapeEntry(ShapeClassifierTables& tables, const ShapeEntryDraft& draft);

// "Xxxdata": the whole file in memory. The reader replaces the tables only
// when the whole file is sound: the five grid sizes, record counts inside the
// file, at most 128 lists a side, and nothing missing at the end.
bool ReadSymbolClassifierFile(const std::vector<uint8_t>& file, XxXTables& tables);
// The 8x8 and 8x16 sets, the class tables and every list, as the passes need.
std::vector<uint8_t> WriteSymbolClassifierFile(const XxXTables& tables);

// "Notation": entry count and block, shape count and block, 256 target
// intensities. The reader checks every entry, item, shape offset and
// description against the blocks and refuses the file whole otherwise.
bool ReadShapeClassifierFile(const std::vector<uint8_t>& file, ShapeClassifierTables& tables);
std::vector<uint8_t> WriteShapeClassifierFile(const ShapeClassifierTables& tables);
// True when the blocks hold exactly the counted entries and shapes and every
// entry's items and shape offsets lie inside them.
bool CheckShapeBlocks(const ShapeClassifierTables& tables);

// The file names in the resources folder.
extern const char kSymbolClassifierFileName[];  // "Xxxdata"
extern const char kShapeClassifierFileName[];   // "Notation"

// Start-up: reads both files from the resources folder into the global tables.
// The files ship with the program; a missing or damaged file fails the load
// with the text to show ("Cannot open " or "File was not loaded properly", and
// the path) in *message, and the caller ends start-up.
bool LoadSymbolClassifierData(const std::string& resourcesFolder, std::string* message);

// Whole-file helpers shared with the developer tools.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string JoinPath(const std::string& folder, const std::string& name);
