// classifierdata.cpp: the classifiers' tables and their two files.
#include "reading/symbols/classifierdata.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "foundation/bytes.h"

// Turns two data files into in-memory tables and back, and builds and checks the variable-length
// shape records. A load runs from LoadSymbolClassifierData through LoadOne and ReadWholeFile to a
// reader, which parses into a temporary and replaces the caller's tables only once parsing has
// succeeded. Shape entries refer to shapes by byte offset into a separate block, so
// CheckShapeBlocks must accept both blocks before ShapeEntryView walks them unchecked. In the
// other direction, the Add functions fill a draft's items, AppendShapeEntry packs the draft into
// the blocks, and the Write functions serialise tables to bytes.
XxXTables gSymbolClassifierTables;
ShapeClassifierTables gShapeTables;

const char kSymbolClassifierFileName[] = "Xxxdata";
const char kShapeClassifierFileName[] = "Notation";

// The writer keeps the two sets the passes use.
static const int kWrittenGrids[] = {kGrid8x8, kGrid8x16};

// Both sides must match exactly and orientation matters: 8 by 16 gives kGrid8x16, while 16 by 8
// gives -1.
int FindSampleGrid(int width, int height) {
    for (int g = 0; g < kGridCount; g++)
        if (kGridWidth[g] == width && kGridHeight[g] == height) return g;
    return -1;
}

static bool ReadNeighbourLists(ByteReader& in, NeighbourLists& lists) {
    int count = in.U8();
    // Each list takes 32 entries of 3 bytes, so two lists need 192 bytes left. The count comes
    // from a byte and could reach 255, so the limit of 128 also keeps the loops inside the fixed
    // arrays.
    if (count > kMaxNeighbourLists || in.Left() < size_t(count) * kNeighbourListEntries * 3) return false;
    // Zeroing first leaves type code 0, the list terminator, in the slots beyond the lists read.
    lists = {};
    lists.count = int16_t(count);
    for (int l = 0; l < count; l++)
        for (int e = 0; e < kNeighbourListEntries; e++) {
            lists.typeCode[l][e] = int16_t(in.U8());
            lists.distance[l][e] = int16_t(in.U8());
            lists.weight[l][e] = int16_t(in.U8());
        }
    return in.ok;
}

bool ReadSymbolClassifierFile(const std::vector<uint8_t>& file, XxXTables& tables) {
    ByteReader in{file.data(), file.data() + file.size()};
    // The neighbour arrays alone take about 48 KB, so the temporary lives on the heap. Working on
    // it also keeps the caller's tables unchanged on every failing return.
    auto read = std::make_unique<XxXTables>();
    int setCount = in.U8();
    for (int s = 0; s < setCount && in.ok; s++) {
        int width = in.U8(), height = in.U8();
        int count = in.U16();
        int grid = FindSampleGrid(width, height);
        if (grid < 0) return false;
        // An 8x8 record is 8 + 64 / 2 = 40 bytes and an 8x16 record 72, so the grid must be known
        // before the records can be measured or skipped.
        size_t bytes = size_t(count) * SampleRecordBytes(grid);
        const uint8_t* records = in.Bytes(bytes);
        if (!records) return false;
        // A later set of the same size replaces the earlier one.
        read->sets[grid].count = count;
        read->sets[grid].data.assign(records, records + bytes);
    }
    const uint8_t* partCounts = in.Bytes(256);
    const uint8_t* flags = in.Bytes(256);
    if (!partCounts || !flags) return false;
    for (int i = 0; i < 256; i++) {
        read->typePartCounts[i] = partCounts[i];
        // Any nonzero byte counts as set; the writer puts such a flag back as 1.
        read->typeFlags[i] = flags[i] != 0;
    }
    if (!ReadNeighbourLists(in, read->left) || !ReadNeighbourLists(in, read->right)) return false;
    // The sample vectors change hands without copying their records. Sets the file did not mention
    // end up empty, whatever the tables held before.
    tables = std::move(*read);
    return true;
}

static void WriteNeighbourLists(ByteWriter& out, const NeighbourLists& lists) {
    out.U8(lists.count);
    for (int l = 0; l < lists.count; l++)
        for (int e = 0; e < kNeighbourListEntries; e++) {
            out.U8(lists.typeCode[l][e]);
            out.U8(lists.distance[l][e]);
            out.U8(lists.weight[l][e]);
        }
}

std::vector<uint8_t> WriteSymbolClassifierFile(const XxXTables& tables) {
    ByteWriter out;
    // The reader takes this byte as its number of sets, so it has to agree with the loop below.
    out.U8(int(std::size(kWrittenGrids)));
    for (int grid : kWrittenGrids) {
        const ClassifierSampleSet& set = tables.sets[grid];
        // The count field is 16 bits; the records written match it.
        int count = set.count & 0xffff;
        out.U8(kGridWidth[grid]);
        out.U8(kGridHeight[grid]);
        out.U16(count);
        out.Bytes(set.data.data(), size_t(count) * SampleRecordBytes(grid));
    }
    for (int i = 0; i < 256; i++) out.U8(tables.typePartCounts[i]);
    for (int i = 0; i < 256; i++) out.U8(tables.typeFlags[i] ? 1 : 0);
    WriteNeighbourLists(out, tables.left);
    WriteNeighbourLists(out, tables.right);
    return out.bytes;
}

// The second byte of an item is its full length, including the kind and length bytes, so adding it
// lands on the next item. The walk relies on nonzero lengths and a closing end item. Asking for
// kItemEnd itself gives nullptr, because the loop stops there before comparing.
const uint8_t* ShapeEntryView::FindItem(int kind) const {
    for (const uint8_t* item = Items(); item[0] != kItemEnd; item += item[1])
        if (item[0] == kind) return item;
    return nullptr;
}

int ShapeEntryView::ShapeCountOffset() const {
    const uint8_t* item = Items();
    while (item[0] != kItemEnd) item += item[1];
    // With a single 12-byte header item, the end item starts at 16 and the shape count at 16 + 4 =
    // 20.
    return int(item - entry) + kEndItemBytes;
}

void AddHeaderItem(std::vector<uint8_t>& items, const uint8_t header[kSampleHeaderBytes]) {
    items.push_back(kItemHeader);
    items.push_back(kHeaderItemBytes);
    items.insert(items.end(), header, header + kSampleHeaderBytes);
    // Two zero bytes bring 2 + 8 up to the 12 bytes declared in the length byte.
    items.push_back(0);
    items.push_back(0);
}

void AddThresholdItem(std::vector<uint8_t>& items, uint32_t safe, uint32_t maybe) {
    // The initialiser zeroes the rest, so bytes 6 and 7 are padding after the two 16-bit
    // thresholds.
    uint8_t item[kThresholdItemBytes] = {kItemThresholds, kThresholdItemBytes};
    WriteLe16(item + 2, int(safe));
    WriteLe16(item + 4, int(maybe));
    items.insert(items.end(), item, item + kThresholdItemBytes);
}

void AddLineBlockItem(std::vector<uint8_t>& items, int orientation, int shortest, int longest, int first,
                      int last, int id) {
    uint8_t item[kLineBlockItemBytes] = {kItemLineBlock,    kLineBlockItemBytes, uint8_t(orientation),
                                         uint8_t(shortest), uint8_t(longest),    uint8_t(first),
                                         uint8_t(last),     uint8_t(id)};
    items.insert(items.end(), item, item + kLineBlockItemBytes);
}

void AddAmbiguousItem(std::vector<uint8_t>& items, const std::vector<std::pair<int, int>>& pairs) {
    // Pairs beyond the limit are dropped from the end. The limit keeps the length in one byte: 124
    // pairs give 252, whereas 125 would give 256.
    int count = int(pairs.size() < size_t(kMaxAmbiguousPairs) ? pairs.size() : size_t(kMaxAmbiguousPairs));
    // Rounds the 3 fixed bytes plus 2 per pair up to a multiple of four: no pairs give 4, one or
    // two give 8, three give 12.
    int length = ((2 * count + 2) & ~3) + 4;
    size_t at = items.size();
    items.resize(at + size_t(length), 0);
    items[at] = kItemAmbiguous;
    items[at + 1] = uint8_t(length);
    items[at + 2] = uint8_t(count);
    for (int i = 0; i < count; i++) {
        items[at + 3 + 2 * size_t(i)] = uint8_t(pairs[size_t(i)].first);
        items[at + 4 + 2 * size_t(i)] = uint8_t(pairs[size_t(i)].second);
    }
}

bool AppendShapeEntry(ShapeClassifierTables& tables, const ShapeEntryDraft& draft) {
    // Head, items, end item, shape count, then one offset per shape. A 12-byte header item and two
    // shapes make 4 + 12 + 4 + 4 + 8 = 32.
    size_t length = 4 + draft.items.size() + kEndItemBytes + 4 + 4 * draft.shapes.size();
    // This test comes before either block is touched, so a refused draft leaves the tables as they
    // were.
    if (length > 0xffff) return false;
    std::vector<uint8_t> entry(length, 0);
    WriteLe16(entry.data(), int(length));
    entry[2] = uint8_t(draft.family);
    entry[3] = uint8_t(draft.typeCode);
    std::copy(draft.items.begin(), draft.items.end(), entry.begin() + 4);
    size_t at = 4 + draft.items.size();
    entry[at] = kItemEnd;
    entry[at + 1] = kEndItemBytes;
    at += kEndItemBytes;
    WriteLe32(entry.data() + at, int32_t(draft.shapes.size()));
    at += 4;
    for (const std::vector<uint8_t>& shape : draft.shapes) {
        // The offset is the block's size before this shape is added, so it must be written ahead
        // of the insert. Identical shapes are stored again, not shared.
        WriteLe32(entry.data() + at, int32_t(tables.shapes.size()));
        at += 4;
        tables.shapes.insert(tables.shapes.end(), shape.begin(), shape.end());
        tables.shapeCount++;
    }
    tables.entries.insert(tables.entries.end(), entry.begin(), entry.end());
    tables.entryCount++;
    return true;
}

// The least length an item of each kind needs for the payload the code reads.
static int LeastItemBytes(int kind) {
    switch (kind) {
    case kItemEnd: return kEndItemBytes;
    case kItemHeader: return 2 + kSampleHeaderBytes;
    case kItemLineBlock: return kLineBlockItemBytes;
    // Kind, length and two 16-bit values; the two padding bytes AddThresholdItem writes are not
    // required.
    case kItemThresholds: return 6;
    case kItemAmbiguous: return 3;
    case kItemPartFlags: return 4;
    // Unknown kinds are accepted if they cover their own kind and length bytes, which also
    // guarantees that a walk moves forward.
    default: return 2;
    }
}

// Marks the start of every description; false when the block does not hold
// exactly `count` sound descriptions.
static bool CheckShapeBlock(const std::vector<uint8_t>& block, int32_t count, std::vector<bool>* starts) {
    starts->assign(block.size(), false);
    size_t at = 0;
    int32_t seen = 0;
    while (at < block.size()) {
        if (block.size() - at < size_t(kShapeHeaderBytes)) return false;
        const uint8_t* shape = block.data() + at;
        int32_t size = ReadLe32(shape);
        // The minimum size makes every pass advance, and comparing with the remaining bytes avoids
        // adding an unchecked size to the position.
        if (size < kShapeHeaderBytes || size_t(size) > block.size() - at) return false;
        int lists = shape[4] + shape[5];
        int listAt = kShapeHeaderBytes;
        for (int l = 0; l < lists; l++) {
            if (size - listAt < kShapeListHeaderBytes) return false;
            int length = shape[listAt];
            // A list is a 4-byte header plus whole 4-byte runs, so 4, 8 and 12 are valid lengths
            // and 10 is not.
            if (length < kShapeListHeaderBytes || (length - kShapeListHeaderBytes) % kShapeRunBytes != 0 ||
                length > size - listAt)
                return false;
            listAt += length;
        }
        (*starts)[at] = true;
        at += size_t(size);
        seen++;
    }
    return seen == count;
}

static bool CheckEntry(const uint8_t* entry, int length, const std::vector<bool>& shapeStarts) {
    // Head, end item and shape count at least.
    if (length < 4 + kEndItemBytes + 4) return false;
    int at = 4;
    for (;;) {
        if (length - at < 2) return false;
        int kind = entry[at], itemLength = entry[at + 1];
        if (itemLength < LeastItemBytes(kind) || itemLength > length - at) return false;
        // The declared pairs must fit their item: three pairs need 3 + 6 = 9 bytes, so an item
        // length of 8 is refused.
        if (kind == kItemAmbiguous && 3 + 2 * entry[at + 2] > itemLength) return false;
        at += itemLength;
        if (kind == kItemEnd) break;
    }
    if (length - at < 4) return false;
    int32_t shapes = ReadLe32(entry + at);
    at += 4;
    // Dividing the space left avoids overflow from multiplying a huge count by 4. With 10 bytes
    // left, two shapes pass and three do not.
    if (shapes < 0 || shapes > (length - at) / 4) return false;
    for (int i = 0; i < shapes; i++) {
        int32_t offset = ReadLe32(entry + at + 4 * i);
        // Lying inside the block is not enough: an offset must hit the first byte of a
        // description, or a walk would read its fields from the middle of one.
        if (offset < 0 || size_t(offset) >= shapeStarts.size() || !shapeStarts[size_t(offset)]) return false;
    }
    return true;
}

bool CheckShapeBlocks(const ShapeClassifierTables& tables) {
    std::vector<bool> shapeStarts;
    // The shape block goes first because it fills the start marks that every entry's offsets are
    // tested against.
    if (!CheckShapeBlock(tables.shapes, tables.shapeCount, &shapeStarts)) return false;
    size_t at = 0;
    int32_t seen = 0;
    while (at < tables.entries.size()) {
        if (tables.entries.size() - at < 2) return false;
        int length = ReadLe16(tables.entries.data() + at);
        if (size_t(length) > tables.entries.size() - at) return false;
        // CheckEntry also refuses a length of 0, which would otherwise keep this loop in place
        // forever.
        if (!CheckEntry(tables.entries.data() + at, length, shapeStarts)) return false;
        at += size_t(length);
        seen++;
    }
    return seen == tables.entryCount;
}

bool ReadShapeClassifierFile(const std::vector<uint8_t>& file, ShapeClassifierTables& tables) {
    ByteReader in{file.data(), file.data() + file.size()};
    ShapeClassifierTables read;
    read.entryCount = in.I32();
    int32_t entryBytes = in.I32();
    // The sign tests precede the cast, since a negative size would turn into a huge size_t.
    if (!in.ok || read.entryCount < 0 || entryBytes < 0 || size_t(entryBytes) > in.Left()) return false;
    const uint8_t* entries = in.Bytes(size_t(entryBytes));
    read.entries.assign(entries, entries + entryBytes);
    read.shapeCount = in.I32();
    int32_t shapeBytes = in.I32();
    if (!in.ok || read.shapeCount < 0 || shapeBytes < 0 || size_t(shapeBytes) > in.Left()) return false;
    const uint8_t* shapes = in.Bytes(size_t(shapeBytes));
    read.shapes.assign(shapes, shapes + shapeBytes);
    for (int32_t& t : read.targetIntensity) t = in.I32();
    // The blocks are checked while still local, so gShapeTables never receives entries that
    // ShapeEntryView could not walk.
    if (!in.ok || !CheckShapeBlocks(read)) return false;
    tables = std::move(read);
    return true;
}

std::vector<uint8_t> WriteShapeClassifierFile(const ShapeClassifierTables& tables) {
    ByteWriter out;
    out.I32(tables.entryCount);
    out.I32(int32_t(tables.entries.size()));
    out.Bytes(tables.entries.data(), tables.entries.size());
    out.I32(tables.shapeCount);
    out.I32(int32_t(tables.shapes.size()));
    out.Bytes(tables.shapes.data(), tables.shapes.size());
    for (int32_t t : tables.targetIntensity) out.I32(t);
    return out.bytes;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // An empty folder must not gain a slash, which would turn a relative name into a path from the
    // root.
    if (folder.empty()) return name;
    char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error; ferror tells them apart. After an error the
    // vector keeps the part already read.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may only reach the disk, and fail, at this point.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

template <typename Tables, typename Reader>
static bool LoadOne(const std::string& folder, const char* name, Tables& tables, Reader reader,
                    std::string* message) {
    std::string path = JoinPath(folder, name);
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) {
        *message = "Cannot open " + path;
        return false;
    }
    if (!reader(bytes, tables)) {
        *message = "File was not loaded properly " + path;
        return false;
    }
    return true;
}

bool LoadSymbolClassifierData(const std::string& resourcesFolder, std::string* message) {
    message->clear();
    // The second file is tried only if the first loads, so the message describes the first
    // failure. If the second fails, the symbol tables stay loaded.
    return LoadOne(resourcesFolder, kSymbolClassifierFileName, gSymbolClassifierTables,
                   ReadSymbolClassifierFile, message) &&
           LoadOne(resourcesFolder, kShapeClassifierFileName, gShapeTables, ReadShapeClassifierFile, message);
}
