// textclassifier.cpp: loading and checking "Learned\Text" (see
// textclassifier.h).
#include "engine/text/textclassifier.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/core/fatal.h"
#include "engine/core/language.h"
#include "engine/core/paths.h"
#include "engine/symbols/glyphfeatures.h"

namespace engine {

int32_t GlyphClassIndex[256];

struct TextClassifierState {
    TextClassifierHeader header;
    GlyphClassRecord* classes;
    GlyphPrototypeRecord* prototypes;
    GlyphModelRecord* models;
    GlyphGroupRecord* groups;
    int32_t classCount, prototypeCount, modelCount, groupCount;
    bool lent;  // the arrays are lent by the kept records (see ClassifierRecords)
};
static TextClassifierState gData;

// ---------------------------------------------------------------- reading

// Reads little-endian fields from bytes in memory; past the end every byte
// is 255 and `ok` turns false, so a caller checks once after a record.
struct TextFileReader {
    const uint8_t* at;
    const uint8_t* end;
    bool ok = true;

    uint8_t Byte() {
        if (at == end) {
            ok = false;
            return 0xFF;
        }
        return *at++;
    }
    uint32_t U32() {
        uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) value |= uint32_t{Byte()} << shift;
        return value;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    void Skip(int n) {
        for (int i = 0; i < n; i++) Byte();
    }
};

static void ReadHeader(TextFileReader& in, TextClassifierHeader* header) {
    for (int32_t& count : header->counts) count = in.I32();
    for (uint8_t& byte : header->extra) byte = in.Byte();
}

// The header's bytes as far as the file holds them.
static size_t ReadHeaderBytes(FILE* file, uint8_t (&bytes)[kTextHeaderBytes]) {
    return std::fread(bytes, 1, sizeof bytes, file);
}

EngineErrorToken ReadTextClassifierHeaderAt(const char* path, TextClassifierHeader* header) {
    FILE* file = OpenEngineFile(path, "rb");
    if (!file) return "Xreaddat";
    uint8_t bytes[kTextHeaderBytes];
    size_t got = ReadHeaderBytes(file, bytes);
    std::fclose(file);
    TextFileReader in{bytes, bytes + got};
    ReadHeader(in, header);
    return nullptr;
}

EngineErrorToken ReadTextClassifierHeader(TextClassifierHeader* header) {
    return ReadTextClassifierHeaderAt(TextClassifierPath(), header);
}

static void ReadClass(TextFileReader& in, GlyphClassRecord* r) {
    r->character = in.Byte();
    in.Skip(3);
    for (GlyphMetricBlock& b : r->blocks) {
        b.position = in.I32();
        b.spreadCoefficient = in.I32();
        b.mean = in.I32();
        b.spread = in.I32();
    }
    r->inkMeanA = in.I32();
    r->inkSpreadA = in.I32();
    r->inkMeanB = in.I32();
    r->inkSpreadB = in.I32();
    in.Skip(12);
}

static void ReadPrototype(TextFileReader& in, GlyphPrototypeRecord* r) {
    in.Skip(8);
    r->character = in.Byte();
    in.Skip(3 + 8);
    r->acceptanceBase = in.I32();
    r->styleFlags = in.U32();
    in.Skip(20);
    for (uint32_t& word : r->features) word = in.U32();
    in.Skip(4);  // the active flag is decided at load
    r->active = 0;
}

template <class Record>
static void ReadTreeNode(TextFileReader& in, Record* r) {
    r->first = in.I32();
    r->end = in.I32();
    r->limitBase = in.I32();
    r->limitSlope = in.I32();
    in.Skip(4);
    for (uint32_t& word : r->features) word = in.U32();
    in.Skip(4);
    r->active = 0;
}

static int64_t FileLength(FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    long length = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
    return length;
}

// The length the header's counts promise, or -1 for a negative count.
static int64_t ExpectedLength(const TextClassifierHeader& h) {
    const int32_t* c = h.counts;
    if (c[1] < 0 || c[3] < 0 || c[4] < 0 || c[5] < 0) return -1;
    return kTextHeaderBytes + int64_t{c[1]} * kGlyphClassBytes + int64_t{c[3]} * kGlyphPrototypeBytes +
           int64_t{c[4]} * kGlyphModelBytes + int64_t{c[5]} * kGlyphGroupBytes;
}

static bool RangeInside(int32_t first, int32_t end, int32_t count) {
    return first >= 0 && first <= end && end <= count;
}

// The distance of a glyph whose features equal the prototype's values: no
// glyph comes nearer. The acceptance base is subtracted from every distance
// as the candidate's cost, so a base above this floor would make a cost
// negative.
int64_t PrototypeFloorDistance(const GlyphPrototypeRecord& r) {
    if (!FeatureTablesBuilt()) InitFeatureTables();
    return PrototypeFloor(r.features, kPrototypeFeatures);
}

// Every value a later stage divides by, indexes with or subtracts as a cost.
static bool RecordsAreSound() {
    for (int32_t i = 0; i < gData.classCount; i++) {
        const GlyphClassRecord& r = gData.classes[i];
        for (const GlyphMetricBlock& b : r.blocks)
            if (b.spread <= 0) return false;
        if (r.inkSpreadA <= 0 || r.inkSpreadB <= 0) return false;
    }
    for (int32_t i = 0; i < gData.prototypeCount; i++)
        if (gData.prototypes[i].acceptanceBase > PrototypeFloorDistance(gData.prototypes[i])) return false;
    int32_t previousEnd = 0;
    for (int32_t i = 0; i < gData.modelCount; i++) {
        const GlyphModelRecord& r = gData.models[i];
        if (!RangeInside(r.first, r.end, gData.prototypeCount) || r.first < previousEnd) return false;
        previousEnd = r.end;
    }
    previousEnd = 0;
    for (int32_t i = 0; i < gData.groupCount; i++) {
        const GlyphGroupRecord& r = gData.groups[i];
        if (!RangeInside(r.first, r.end, gData.modelCount) || r.first < previousEnd) return false;
        previousEnd = r.end;
    }
    return true;
}

// Reads the records from the file's bytes into the arrays already allocated;
// "Xrdocrdat" when the bytes are not exactly as long as their header says, or
// unsound.
static EngineErrorToken ReadTextClassifierRecords(const uint8_t* bytes, int64_t length) {
    TextFileReader in{bytes, bytes + length};
    TextClassifierHeader header{};
    ReadHeader(in, &header);
    bool sound = in.ok && length == ExpectedLength(header) && header.counts[1] == gData.classCount &&
                 header.counts[3] == gData.prototypeCount && header.counts[4] == gData.modelCount &&
                 header.counts[5] == gData.groupCount;
    if (sound) {
        for (int32_t i = 0; i < gData.classCount; i++) ReadClass(in, &gData.classes[i]);
        for (int32_t i = 0; i < gData.prototypeCount; i++) ReadPrototype(in, &gData.prototypes[i]);
        for (int32_t i = 0; i < gData.modelCount; i++) ReadTreeNode(in, &gData.models[i]);
        for (int32_t i = 0; i < gData.groupCount; i++) ReadTreeNode(in, &gData.groups[i]);
        sound = in.ok && RecordsAreSound();
    }
    return sound ? nullptr : "Xrdocrdat";
}

// ---------------------------------------------------------------- kept records

// The records of the last file loaded, kept for the life of the process: the
// engine starts twice a page (stave search, then recognition) and again for
// every page of a book, and parsing and checking the file's 2 MB each time
// cost more than reading them. The file is still read at every load; when
// its path and bytes are the ones kept, the kept records are taken as they
// are. Each load marks the prototypes afresh, so a change of language
// still tells. The arrays are left uninitialised: every record is read whole.
struct ClassifierRecords {
    std::unique_ptr<uint8_t[]> bytes;  // the file they came from
    int64_t byteCount = 0;
    TextClassifierHeader header{};
    std::unique_ptr<GlyphClassRecord[]> classes;
    std::unique_ptr<GlyphPrototypeRecord[]> prototypes;
    std::unique_ptr<GlyphModelRecord[]> models;
    std::unique_ptr<GlyphGroupRecord[]> groups;
    int32_t classCount = 0, prototypeCount = 0, modelCount = 0, groupCount = 0;
};
static std::string gKeptPath;
static ClassifierRecords gKept;

// The whole file; false when it cannot be opened. A file whose length cannot
// be found reads as empty.
static bool ReadWholeFile(const char* path, ClassifierRecords* into) {
    FILE* file = OpenEngineFile(path, "rb");
    if (!file) return false;
    int64_t length = FileLength(file);
    if (length < 0) length = 0;
    into->bytes.reset(new (std::nothrow) uint8_t[size_t(length) + 1]);
    if (!into->bytes) length = 0;
    into->byteCount = length > 0 ? int64_t(std::fread(into->bytes.get(), 1, size_t(length), file)) : 0;
    std::fclose(file);
    return true;
}

// Whether the file at `path` holds the kept bytes, compared a piece at a time
// as it is read (no copy of the whole is made).
static bool FileIsKept(const char* path) {
    if (!gKept.bytes || gKeptPath != path) return false;
    FILE* file = OpenEngineFile(path, "rb");
    if (!file) return false;
    const size_t size = size_t(gKept.byteCount);
    bool same = FileLength(file) == gKept.byteCount;
    static uint8_t piece[65536];
    for (size_t at = 0; same && at < size;) {
        size_t want = std::min(sizeof piece, size - at);
        same =
            std::fread(piece, 1, want, file) == want && std::memcmp(piece, gKept.bytes.get() + at, want) == 0;
        at += want;
    }
    std::fclose(file);
    return same;
}

// The engine's arrays point into the given records from here on.
// Bumped whenever the records in use or their enabled flags change; outlives
// every release, so a value once seen never comes back.
static uint32_t gGeneration;

uint32_t TextClassifierGeneration() { return gGeneration; }

static void LendRecords(const ClassifierRecords& r) {
    gGeneration++;
    gData.header = r.header;
    gData.classes = r.classes.get();
    gData.prototypes = r.prototypes.get();
    gData.models = r.models.get();
    gData.groups = r.groups.get();
    gData.classCount = r.classCount;
    gData.prototypeCount = r.prototypeCount;
    gData.modelCount = r.modelCount;
    gData.groupCount = r.groupCount;
    gData.lent = true;
}

// ---------------------------------------------------------------- loading

static void BuildClassIndex() {
    // Later classes win; code 0 ends on the last number below 256 that no
    // class holds, as the classifier's users expect.
    for (int32_t i = 0; i < 256; i++) {
        uint8_t character = i < gData.classCount ? gData.classes[i].character : 0;
        GlyphClassIndex[character] = i;
    }
}

// A prototype whose character no class holds would send the metrics and the
// style scores to a class past the array.
static bool EveryPrototypeHasItsClass() {
    for (int32_t i = 0; i < gData.prototypeCount; i++)
        if (GlyphClassOfCharacter(gData.prototypes[i].character) < 0) return false;
    return true;
}

void MarkEnabledPrototypes() {
    gGeneration++;
    for (int32_t i = 0; i < gData.groupCount; i++) gData.groups[i].active = 0;
    for (int32_t i = 0; i < gData.modelCount; i++) gData.models[i].active = 0;
    for (int32_t i = 0; i < gData.prototypeCount; i++) gData.prototypes[i].active = 0;
    for (int32_t g = 0; g < gData.groupCount; g++) {
        GlyphGroupRecord& group = gData.groups[g];
        for (int32_t m = group.first; m < group.end; m++) {
            GlyphModelRecord& model = gData.models[m];
            for (int32_t p = model.first; p < model.end; p++) {
                GlyphPrototypeRecord& prototype = gData.prototypes[p];
                if (LetterClassTable[prototype.character] != kLetterAccepted) continue;
                prototype.active = model.active = group.active = 1;
            }
        }
    }
}

// Parses and checks the file's bytes into fresh records; "Xrdocrdat" when
// they are broken (the engine then holds none).
static EngineErrorToken ParseTextClassifierFile(ClassifierRecords* r) {
    TextClassifierHeader header{};
    TextFileReader in{r->bytes.get(), r->bytes.get() + std::min<int64_t>(r->byteCount, kTextHeaderBytes)};
    ReadHeader(in, &header);
    // Counts are checked against the file's length before they size anything.
    if (!in.ok || r->byteCount != ExpectedLength(header)) return "Xrdocrdat";
    r->header = header;
    r->classCount = header.counts[1];
    r->prototypeCount = header.counts[3];
    r->modelCount = header.counts[4];
    r->groupCount = header.counts[5];
    r->classes.reset(new (std::nothrow) GlyphClassRecord[size_t(r->classCount) + 1]);
    r->prototypes.reset(new (std::nothrow) GlyphPrototypeRecord[size_t(r->prototypeCount) + 1]);
    r->models.reset(new (std::nothrow) GlyphModelRecord[size_t(r->modelCount) + 1]);
    r->groups.reset(new (std::nothrow) GlyphGroupRecord[size_t(r->groupCount) + 1]);
    if (!r->classes || !r->prototypes || !r->models || !r->groups) return "Xrdocrdat";
    LendRecords(*r);
    EngineErrorToken token = ReadTextClassifierRecords(r->bytes.get(), r->byteCount);
    if (!token) {
        BuildClassIndex();
        if (!EveryPrototypeHasItsClass()) token = "Xrdocrdat";
    }
    if (token) ReleaseTextClassifierData();
    return token;
}

EngineErrorToken LoadTextClassifierData() {
    if (TextClassifierLoaded()) return "Xnewldocr";
    const char* path = TextClassifierPath();
    if (!FileIsKept(path)) {
        ClassifierRecords fresh;
        if (!ReadWholeFile(path, &fresh)) return "Xreaddat";
        if (EngineErrorToken token = ParseTextClassifierFile(&fresh)) return token;
        gKept = std::move(fresh);
        gKeptPath = path;
    }
    LendRecords(gKept);
    BuildClassIndex();
    MarkEnabledPrototypes();
    return nullptr;
}

void ReleaseTextClassifierData() {
    gGeneration++;
    gData = {};
}

bool TextClassifierLoaded() { return gData.lent; }

// ---------------------------------------------------------------- queries

int32_t GlyphClassCount() { return gData.classCount; }
int32_t GlyphPrototypeCount() { return gData.prototypeCount; }
int32_t GlyphModelCount() { return gData.modelCount; }
int32_t GlyphGroupCount() { return gData.groupCount; }

static void CheckIndex(int32_t index, int32_t count, const char* what) {
    if (index < 0 || index >= count) RaiseEngineFatal(what);
}

const GlyphClassRecord& GlyphClassAt(int32_t index) {
    CheckIndex(index, gData.classCount, "a glyph class outside the classifier data");
    return gData.classes[index];
}
const GlyphPrototypeRecord& GlyphPrototypeAt(int32_t index) {
    CheckIndex(index, gData.prototypeCount, "a glyph prototype outside the classifier data");
    return gData.prototypes[index];
}
const GlyphModelRecord& GlyphModelAt(int32_t index) {
    CheckIndex(index, gData.modelCount, "a glyph model outside the classifier data");
    return gData.models[index];
}
const GlyphGroupRecord& GlyphGroupAt(int32_t index) {
    CheckIndex(index, gData.groupCount, "a glyph group outside the classifier data");
    return gData.groups[index];
}

uint8_t GetGlyphClassCharacter(int32_t glyphClass) {
    if (glyphClass < 0) RaiseEngineFatal("a negative glyph class");
    return glyphClass < gData.classCount ? gData.classes[glyphClass].character : 0;
}

int32_t GlyphClassOfCharacter(uint8_t character) {
    int32_t glyphClass = GlyphClassIndex[character];
    if (glyphClass < 0 || glyphClass >= gData.classCount || gData.classes[glyphClass].character != character)
        return -1;
    return glyphClass;
}

int32_t GlyphTreeLimit(int32_t limitBase, int32_t limitSlope) {
    int64_t limit = (int64_t{limitSlope} * 14000 + int64_t{limitBase} * 1024) / 1024;
    if (limit > INT32_MAX) return INT32_MAX;
    if (limit < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(limit);
}

int32_t GlyphMetricDistance(int32_t glyphClass, const GlyphMetrics& metrics) {
    const GlyphClassRecord& record = GlyphClassAt(glyphClass);
    int64_t sum = 0;
    for (int32_t j = 0; j < kMetricBlocks; j++) {
        const GlyphMetricBlock& block = record.blocks[j];
        int64_t z = std::llabs(int64_t{metrics.value[j]} - block.mean) * 1024 / block.spread;
        if (z > kMetricZCap) z = kMetricZCap;
        sum += (z * z / 1024) * metrics.weight[j];
    }
    return static_cast<int32_t>((sum / 1024) * 40 / 1024);
}

// (|ink - mean| x 1024 / spread)^2 / 1024, in 64 bits: a far-off ink value must
// not wrap into a small deviation.
static int32_t InkDeviation(int32_t ink, int32_t mean, int32_t spread) {
    int64_t z = std::llabs(int64_t{ink} - mean) * 1024 / spread;
    int64_t d = z * z / 1024;
    return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

void GlyphInkDeviations(int32_t glyphClass, int32_t ink, int32_t* a, int32_t* b) {
    const GlyphClassRecord& record = GlyphClassAt(glyphClass);
    *a = InkDeviation(ink, record.inkMeanA, record.inkSpreadA);
    *b = InkDeviation(ink, record.inkMeanB, record.inkSpreadB);
}

}  // namespace engine
