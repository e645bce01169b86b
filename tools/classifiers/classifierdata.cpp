// classifier_data: builds the zone-sample classifier's "Xxxdata" and trains
// the shape classifier's "Notation" from a sample folder, writes both into an
// output folder, and measures both on a held-out sample folder of the same
// layout. The training log goes to the console.
//
//   classifier_data SAMPLES OUT-FOLDER [HELD-OUT-SAMPLES]
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "reading/symbols/classifierbuild.h"
#include "reading/symbols/classifierdata.h"
#include "reading/symbols/classifierfeatures.h"
#include "reading/symbols/shapes.h"
#include "reading/symbols/shapetrain.h"

namespace {

bool gQuiet = false;

void PrintMessage(const char* text) { std::fprintf(stderr, "%s\n", text); }
// The text goes out as it comes, with no newline added, whereas PrintMessage ends each message
// with one.
void PrintDebug(const char* text) {
    if (!gQuiet) std::fputs(text, stdout);
}

// main adds one to total for each sample and at most one to right, so right never exceeds total.
struct Tally {
    int right = 0, total = 0;
};
// Per class and source (the bitmap name's prefix up to "-").
using Tallies = std::map<std::pair<int, std::string>, Tally>;

// Rows come out in map order, by class and then by source. The closing lines divide summed counts
// rather than averaging percentages: 9 of 10 and 10 of 40 for one source give 19 of 50, 38.0 %,
// not 57.5 %.
void PrintTallies(const char* title, const Tallies& tallies) {
    std::printf("%s\n", title);
    std::map<std::string, Tally> bySource;
    for (const auto& [key, t] : tallies) {
        std::printf("  class %3d %-10s %5.1f %% of %d\n", key.first, key.second.c_str(),
                    t.total ? 100.0 * t.right / t.total : 0.0, t.total);
        bySource[key.second].right += t.right;
        bySource[key.second].total += t.total;
    }
    for (const auto& [source, t] : bySource)
        std::printf("  all     %-10s %5.1f %% of %d\n", source.c_str(),
                    t.total ? 100.0 * t.right / t.total : 0.0, t.total);
}

// "abc-012" gives "abc"; a name without "-" makes find return npos, and substr then keeps the
// whole name.
std::string SourceOf(const std::string& bitmapName) { return bitmapName.substr(0, bitmapName.find('-')); }

// One held-out line: its bitmap, its class and the keywords that matter here.
struct HeldOut {
    std::string size, name;
    // code is what the type is compared by; family and part come from the line's keywords and are
    // used for the shape samples only.
    int code, family, part;
    SampleBitmap bitmap;
};

// Appends to out line by line and gives up at the first bitmap that can't be read or decoded, so
// after false out may hold the samples before it.
bool ReadHeldOut(const std::string& folder, const char* file, const TypeNameList& names8,
                 const TypeNameList& names16, std::vector<HeldOut>* out) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(JoinPath(folder, file), &bytes)) return false;
    std::string text(bytes.begin(), bytes.end()), size;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline ends at the text's end; at then passes the size and the
        // loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Only the first character is tested, so a sample whose bitmap name begins with one of
        // these is skipped too.
        if (line.empty() || line[0] == '|' || line[0] == '-' || line[0] == 'X' || line[0] == '<') continue;
        if (line[0] == '>') {
            // The size holds for the sample lines below until the next ">" line. A heading that
            // names neither size clears it, and its samples are then passed over.
            size = line.find("8x16") != std::string::npos  ? "8x16"
                   : line.find("8x8") != std::string::npos ? "8x8"
                                                           : "";
            continue;
        }
        std::vector<std::string> tokens = SplitSampleLine(line);
        if (size.empty() || tokens.size() < 2) continue;
        HeldOut h;
        h.size = size;
        h.name = tokens[0];
        h.code = (size == "8x8" ? names8 : names16).Find(tokens[1]);
        // The keywords are applied for what they leave in the context; the header is scratch and
        // dropped. Both start afresh on each line, so no keyword carries over to the next sample.
        uint8_t header[kSampleHeaderBytes] = {};
        SampleKeywordContext context;
        context.names8x16 = &names16;
        context.shapeSamples = true;
        for (size_t t = 2; t < tokens.size(); t++) ApplySampleKeyword(tokens[t], header, &context);
        h.family = context.family;
        h.part = context.partIndex;
        std::vector<uint8_t> bmp;
        // A sample "abc-1" under an 8x8 heading is read from abc-1.bmp in the folder Symb8x8.
        std::string path = JoinPath(JoinPath(folder, "Symb" + size), h.name + ".bmp");
        if (!ReadWholeFile(path, &bmp) || !DecodeBmp(bmp, &h.bitmap)) {
            std::fprintf(stderr, "Cannot open %s\n", path.c_str());
            return false;
        }
        out->push_back(std::move(h));
    }
    return true;
}

// The best class of the zone-sample set for a whole bitmap, -1 when none.
int ClassifyZones(const XxXTables& t, const HeldOut& h) {
    int grid = h.size == "8x8" ? kGrid8x8 : kGrid8x16;
    // The packed zones, 32 bytes for 8x8 or 64 for 8x16, follow a lead that is filled in anew for
    // each group of records below.
    std::vector<uint8_t> candidate(size_t(kCandidateLead + (grid == kGrid8x8 ? 32 : 64)), 0);
    if (grid == kGrid8x8 ? !PackZones8x8(h.bitmap.View(), 0, 0, h.bitmap.width, h.bitmap.height,
                                         candidate.data() + kCandidateLead)
                         : !PackZones8x16(h.bitmap.View(), 0, 0, h.bitmap.width, h.bitmap.height,
                                          candidate.data() + kCandidateLead))
        return -1;
    int best = 0, bestCode = -1;
    const ClassifierSampleSet& set = t.sets[grid];
    // Records are taken in groups of kSampleVariants, and an incomplete group at the end is left
    // out.
    for (int r = 0; r + kSampleVariants <= set.count; r += kSampleVariants) {
        const uint8_t* first = t.Record(grid, r);
        // The header's list byte stands where the candidate has its lead.
        candidate[0] = first[kSampleLeftList];
        candidate[1] = first[kSampleRightList];
        int score = grid == kGrid8x8 ? BestSampleScore8x8(candidate.data(), first, set.count - r, 92)
                                     : BestSampleScore8x16(candidate.data(), first, set.count - r);
        // A score must be above 0 to count, and on a tie the earlier group stays. The code is read
        // from the group's first record.
        if (score > best) best = score, bestCode = first[kSampleTypeCode];
    }
    return bestCode;
}

// The best entry of the shape's family: its type code and part, -1 when none.
std::pair<int, int> ClassifyShape(const ShapeClassifierTables& t, const HeldOut& h) {
    uint8_t counts[64];
    if (!ComputeZoneCounts(h.bitmap.View(), 0, 0, h.bitmap.width, h.bitmap.height, counts)) return {-1, -1};
    std::vector<uint8_t> description(kMaxShapeDescriptionBytes);
    // Only noteheads are described against a target intensity; the other families pass -1.
    int target = h.family == kShapeFamilyNoteheads ? t.targetIntensity[kShapeTypeNotehead] : -1;
    DescribeZoneShape(counts, target, description.data());
    RunListBuffer a, b;
    int best = 0;
    std::pair<int, int> chosen{-1, -1};
    size_t at = 0;
    for (int32_t e = 0; e < t.entryCount; e++) {
        ShapeEntryView v{t.entries.data() + at};
        // The family comes from the sample's own line and is not guessed, so the result measures
        // the choice within a family only.
        if (v.Family() == h.family) {
            uint8_t category;
            int score = ScoreShapeEntry(t, int32_t(at), description.data(), &category, &a, &b);
            if (score > best) best = score, chosen = {v.TypeCode(), ShapeEntryPart(v)};
        }
        // Entries vary in length and lie end to end, so the step is needed for skipped families as
        // well: lengths 40 and 60 put the third entry at 100.
        at += size_t(v.Length());
    }
    return chosen;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SAMPLES OUT-FOLDER [HELD-OUT-SAMPLES]\n", argv[0]);
        return 2;
    }
    const std::string samples = argv[1], out = argv[2];
    // The hooks are set before the first build step, so that whatever is reported through them
    // reaches the console from the start.
    ClassifierHooks hooks;
    hooks.showMessage = PrintMessage;
    hooks.debugOutput = PrintDebug;
    SetClassifierHooks(hooks);

    // Static storage keeps the tables off the stack.
    static XxXTables symbols;
    static ShapeClassifierTables shapes;
    std::string error;
    if (!BuildSymbolClassifier(samples, symbols, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Takes the symbol tables as input, so BuildSymbolClassifier must have succeeded first.
    if (!BuildShapeEntries(samples, shapes, symbols, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    ShapeTrainingReport report;
    if (!TrainShapeClassifier(shapes, &report)) {
        std::fprintf(stderr, "training failed: an entry outgrew its 16-bit length\n");
        return 1;
    }
    for (const char* name : {kSymbolClassifierFileName, kShapeClassifierFileName}) {
        // This compares pointers, not text, which works because the loop's list holds these very
        // constants.
        std::vector<uint8_t> bytes = name == kSymbolClassifierFileName ? WriteSymbolClassifierFile(symbols)
                                                                       : WriteShapeClassifierFile(shapes);
        if (!WriteWholeFile(JoinPath(out, name), bytes)) {
            std::fprintf(stderr, "Cannot write %s\n", JoinPath(out, name).c_str());
            return 1;
        }
        std::printf("wrote %s: %zu bytes\n", JoinPath(out, name).c_str(), bytes.size());
    }
    std::printf("zone samples: %d (8x8), %d (8x16) records; shapes: %d entries, %d shapes\n",
                symbols.sets[kGrid8x8].count, symbols.sets[kGrid8x16].count, shapes.entryCount,
                shapes.shapeCount);
    if (argc < 4) return 0;

    std::vector<uint8_t> bytes;
    std::vector<HeldOut> zoneSamples, shapeSamples;
    // The type names come from the training folder, not the held-out one, so that held-out codes
    // are numbered as in the tables just built.
    if (!ReadWholeFile(JoinPath(samples, "8x8Types.txt"), &bytes)) return 1;
    TypeNameList names8 = ParseTypeNames(std::string(bytes.begin(), bytes.end()));
    if (!ReadWholeFile(JoinPath(samples, "8x16Types.txt"), &bytes)) return 1;
    TypeNameList names16 = ParseTypeNames(std::string(bytes.begin(), bytes.end()));
    if (!ReadHeldOut(argv[3], "XxX.txt", names8, names16, &zoneSamples) ||
        !ReadHeldOut(argv[3], "NotesXxX.txt", names8, names16, &shapeSamples))
        return 1;
    Tallies zoneTallies, shapeTallies;
    for (const HeldOut& h : zoneSamples) {
        Tally& t = zoneTallies[{h.code, SourceOf(h.name)}];
        // Counted whatever the classifier answers, so a bitmap that yields no class lowers the
        // percentage.
        t.total++;
        t.right += SameShapeClass(ClassifyZones(symbols, h), h.code) ? 1 : 0;
    }
    for (const HeldOut& h : shapeSamples) {
        Tally& t = shapeTallies[{h.code, SourceOf(h.name)}];
        std::pair<int, int> chosen = ClassifyShape(shapes, h);
        t.total++;
        // Stricter than for zone samples, where SameShapeClass decides: here both the type code
        // and the part must be equal.
        t.right += chosen.first == h.code && chosen.second == h.part ? 1 : 0;
        // Codes are printed in hexadecimal here but in decimal by PrintTallies, so class 26 shows
        // as 1a; no choice, -1, shows as ffffffff.
        if (std::getenv("CLASSIFIER_VERBOSE"))
            std::printf("%s: class %x part %d chose %x part %d\n", h.name.c_str(), h.code, h.part,
                        chosen.first, chosen.second);
    }
    PrintTallies("Held-out zone samples (\"Xxxdata\"), named right by class and source:", zoneTallies);
    PrintTallies("Held-out shapes (\"Notation\"), named right by class and source:", shapeTallies);
    // The exit code tells only that the run finished; low percentages don't change it.
    return 0;
}
