// qhw-train: trains the handwriting recogniser's prototypes from generated
// ink, and measures the recogniser on held-out ink.
//
//   qhw-train TRAINING.ink PROTOTYPES            writes the prototype file
//   qhw-train --evaluate PROTOTYPES HELD.ink OUT [--as-mouse]
//                                                 per-class figures and timing
//                                                 on stdout, the recognised bars
//                                                 in OUT (read by score-held-out.py);
//                                                 --as-mouse: each stroke's pieces
//                                                 committed as the mouse commits them
//   qhw-train --pages PROTOTYPES DIR              generated handwritten pages (DIR/pages.truth)
//                                                 read through the library's page calls:
//                                                 note recall, precision and ms a page
//
// Training cuts every bar into candidates exactly as recognition does, names
// each candidate by the truth of its strokes, and clusters each class's
// feature vectors (k-means from evenly spread seeds, a fixed number of
// rounds), so the same ink gives the same bytes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/qhw/qhwrecords.h"
#include "platform/qhw/recogniserdata.h"
#include "handwrittenpages.h"
#include "inkbars.h"

namespace {

// Whether a stroke's truth is a small (grace or cue) note's: "small-filled", ...
bool SmallTruth(const std::string& truth) { return truth.rfind("small-", 0) == 0; }

// The class a stroke's truth names for its head part ("hollow" of
// "hollow+stem"; a small head's class is its normal size's); -1 when it names none.
int ClassOfTruth(const std::string& truth) {
    const std::string head =
        truth.substr(SmallTruth(truth) ? 6 : 0, truth.find('+') - (SmallTruth(truth) ? 6 : 0));
    static const std::pair<const char*, int> kNames[] = {
        {"filled",       kClassFilledHead      },
        {"filled-fill",  kClassFilledHead      },
        {"hollow",       kClassHollowHead      },
        {"stem",         kClassStem            },
        {"beam",         kClassBeam            },
        {"flag",         kClassFlag            },
        {"dot",          kClassDot             },
        {"staccato",     kClassDot             },
        {"quarter-rest", kClassQuarterRest     },
        {"eighth-rest",  kClassEighthRest      },
        {"half-rest",    kClassBlockRest       },
        {"whole-rest",   kClassBlockRest       },
        {"ledger",       kClassLedger          },
        {"natural",      kClassNatural         },
        {"sharp",        kClassSharp           },
        {"flat",         kClassFlat            },
        {"double-sharp", kClassDoubleSharp     },
        {"treble-clef",  kClassTrebleClef      },
        {"bass-clef",    kClassBassClef        },
        {"c-clef",       kClassCClef           },
        {"digit-1",      kClassDigit1          },
        {"digit-2",      kClassDigit1 + 1      },
        {"digit-3",      kClassDigit1 + 2      },
        {"digit-4",      kClassDigit1 + 3      },
        {"digit-5",      kClassDigit1 + 4      },
        {"digit-6",      kClassDigit1 + 5      },
        {"digit-7",      kClassDigit1 + 6      },
        {"digit-8",      kClassDigit1 + 7      },
        {"digit-9",      kClassDigit9          },
        {"16th-rest",    kClassSixteenthRest   },
        {"32nd-rest",    kClassThirtySecondRest},
        {"64th-rest",    kClassSixtyFourthRest },
        {"accent",       kClassAccent          },
        {"common-time",  kClassCommonTime      },
        {"cut-time",     kClassCommonTime      },
        {"cross",        kClassCrossHead       },
    };
    for (const auto& [name, cls] : kNames)
        if (head == name) return cls;
    return -1;
}

// The class of the symbol a stroke belongs to: a C clef's upright and a bass
// clef's dots belong to their clefs, cut time's bar to its C, though no
// candidate is learnt from them alone; -1 when the truth names no symbol.
int SymbolOfTruth(const std::string& truth) {
    if (truth == "c-clef-bar") return kClassCClef;
    if (truth == "cut-time-bar") return kClassCommonTime;
    if (truth == "bass-clef-dot") return kClassBassClef;
    return ClassOfTruth(truth);
}

// The class a candidate's strokes say it is; -1 when they disagree or name no class.
int TruthClass(const inkbars::Bar& bar, const RecogniserCandidate& c) {
    int cls = -1;
    for (const CandidatePart& part : c.parts) {
        // The input holds the newest stroke first.
        const std::string& t = bar.strokes[bar.strokes.size() - 1 - size_t(part.stroke)].truth;
        bool joined = t.find("+stem") != std::string::npos;
        // A stroke of one symbol is learnt whole, one of head and stem in its pieces.
        if (!joined && c.piece >= 1 && c.piece <= 3) return -1;
        if (joined && (c.piece == 0 || c.piece == kWholeOfSplitStroke)) return -1;
        int k = joined && c.piece == 1 ? int(kClassStem) : ClassOfTruth(t);
        if (k < 0 || (cls >= 0 && cls != k)) return -1;
        cls = k;
    }
    // A sharp is learnt only as the four strokes found together, a double
    // sharp as its two.
    if (cls == kClassSharp && !c.grouped) return -1;
    if ((cls == kClassDoubleSharp || cls == kClassCrossHead) && c.parts.size() != 2) return -1;
    return cls;
}

// The class a candidate holding a C clef's upright or a bass clef's dots is
// measured as: its clef's, when nothing else is in it; else TruthClass's.
// `alone` says whether it holds nothing but such strokes.
int ClefPartClass(const inkbars::Bar& bar, const RecogniserCandidate& c, bool& alone) {
    int cls = -1;
    bool part = false;
    alone = true;
    for (const CandidatePart& p : c.parts) {
        const std::string& t = bar.strokes[bar.strokes.size() - 1 - size_t(p.stroke)].truth;
        const int k = SymbolOfTruth(t);
        const bool clefPart = k >= 0 && ClassOfTruth(t) < 0;
        part |= clefPart;
        alone &= clefPart;
        if (k < 0 || (cls >= 0 && cls != k)) return part ? -1 : TruthClass(bar, c);
        cls = k;
    }
    return part ? cls : TruthClass(bar, c);
}

// Whether a stroke (input index, newest first) is the first-written of the
// `strokes` strokes of its symbol (written one after another, truth `truth`):
// as many strokes of that truth stand before it as make whole symbols.
bool FirstStrokeOf(const inkbars::Bar& bar, int stroke, const char* truth, size_t strokes) {
    size_t at = bar.strokes.size() - 1 - size_t(stroke), run = 0;
    while (at > 0 && bar.strokes[at - 1].truth == truth) {
        at--;
        run++;
    }
    return run % strokes == 0;
}

struct Sample {
    RecogniserFeatureVector f;
    int cls;
};

std::vector<Sample> Collect(const std::vector<inkbars::Bar>& bars) {
    std::vector<Sample> samples;
    for (const inkbars::Bar& bar : bars) {
        auto episode = inkbars::MakeEpisode(bar);
        if (!RecogniserInputValid(episode->input)) continue;
        for (const RecogniserCandidate& c : FindRecogniserCandidates(episode->input)) {
            int cls = TruthClass(bar, c);
            // Digits are learnt with their slant taken out, as they are matched.
            const bool digit = cls >= kClassDigit1 && cls <= kClassDigit9;
            if (cls >= 0 && c.usable) samples.push_back({digit ? c.uprightFeatures : c.features, cls});
        }
    }
    return samples;
}

// A clef or a rest of two flags or more written with the mouse arrives cut
// at its corners, one stroke a piece, and recognition reads the pieces
// written one after another together: each bar holding such a symbol is
// committed as the mouse commits it, and the candidates of each symbol's
// pieces are measured together (a clef's run of strokes of its truth; a
// rest's pieces of its one pen stroke, as rests of one value stand side by
// side).
bool MouseJoinedClass(int cls) {
    return (cls >= kClassTrebleClef && cls <= kClassCClef) ||
           (cls >= kClassSixteenthRest && cls <= kClassSixtyFourthRest);
}

std::vector<Sample> CollectMouseWritten(const std::vector<inkbars::Bar>& bars) {
    std::vector<Sample> samples;
    for (const inkbars::Bar& pen : bars) {
        bool any = false;
        for (const inkbars::InkStrokeData& s : pen.strokes)
            any = any || MouseJoinedClass(ClassOfTruth(s.truth));
        if (!any) continue;
        // The mouse's bar, and where each pen stroke's pieces start in it.
        inkbars::Bar bar = pen;
        bar.strokes.clear();
        std::vector<size_t> penStrokeOf;
        for (size_t k = 0; k < pen.strokes.size(); k++)
            for (const inkbars::Committed& c :
                 inkbars::CommittedStrokes(pen.strokes[k], pen.penWidth, true)) {
                inkbars::InkStrokeData s;
                s.id = int32_t(bar.strokes.size()) + 1;
                s.truth = pen.strokes[k].truth;
                for (const InkPoint& p : c.points) s.points.push_back({double(p.x), double(p.y), false});
                bar.strokes.push_back(s);
                penStrokeOf.push_back(k);
            }
        auto episode = inkbars::MakeEpisode(bar);
        if (!RecogniserInputValid(episode->input)) continue;
        const std::vector<RecogniserCandidate> cands = FindRecogniserCandidates(episode->input);
        const size_t n = bar.strokes.size();
        for (size_t from = 0; from < n;) {
            const int cls = ClassOfTruth(bar.strokes[from].truth);
            const bool rest = cls >= kClassSixteenthRest && cls <= kClassSixtyFourthRest;
            size_t to = from + 1;
            while (to < n && bar.strokes[to].truth == bar.strokes[from].truth &&
                   (!rest || penStrokeOf[to] == penStrokeOf[from]))
                to++;
            const size_t first = from;
            from = to;
            if (!MouseJoinedClass(cls) || to - first < 2) continue;
            RecogniserCandidate whole;
            bool found = false;
            for (const RecogniserCandidate& c : cands) {
                if (c.grouped || (c.piece != 0 && c.piece != kWholeOfSplitStroke)) continue;
                bool inside = true;
                for (const CandidatePart& part : c.parts) {
                    const size_t written = n - 1 - size_t(part.stroke);
                    inside = inside && written >= first && written < to;
                }
                if (!inside) continue;
                if (!found) {
                    whole = c;
                    whole.piece = 0;
                    found = true;
                    continue;
                }
                whole.parts.insert(whole.parts.end(), c.parts.begin(), c.parts.end());
                whole.left = std::min(whole.left, c.left);
                whole.top = std::min(whole.top, c.top);
                whole.right = std::max(whole.right, c.right);
                whole.bottom = std::max(whole.bottom, c.bottom);
            }
            if (!found || whole.parts.size() < 2) continue;
            MeasureRecogniserCandidate(episode->input, whole);
            if (whole.usable) samples.push_back({whole.features, cls});
        }
    }
    return samples;
}

double Distance(const RecogniserFeatureVector& a, const RecogniserFeatureVector& b,
                const RecogniserFeatureVector& w) {
    double d = 0;
    for (int i = 0; i < kRecogniserFeatures; i++) {
        double x = (a[size_t(i)] - b[size_t(i)]) * w[size_t(i)];
        d += x * x;
    }
    return d;
}

// Each class's prototypes: k-means from evenly spread seeds, a fixed number of rounds.
std::vector<RecogniserFeatureVector> Cluster(const std::vector<const Sample*>& mine,
                                             const RecogniserFeatureVector& weights) {
    size_t k = std::clamp<size_t>(mine.size() / 12, 1, 40);
    std::vector<RecogniserFeatureVector> centres;
    for (size_t j = 0; j < k; j++) centres.push_back(mine[j * mine.size() / k]->f);
    std::vector<size_t> owner(mine.size(), 0);
    for (int round = 0; round < 20; round++) {
        for (size_t s = 0; s < mine.size(); s++) {
            double best = 1e300;
            for (size_t j = 0; j < k; j++) {
                double d = Distance(mine[s]->f, centres[j], weights);
                if (d < best) {
                    best = d;
                    owner[s] = j;
                }
            }
        }
        for (size_t j = 0; j < k; j++) {
            RecogniserFeatureVector sum{};
            size_t n = 0;
            for (size_t s = 0; s < mine.size(); s++)
                if (owner[s] == j) {
                    for (int i = 0; i < kRecogniserFeatures; i++) sum[size_t(i)] += mine[s]->f[size_t(i)];
                    n++;
                }
            if (n == 0) continue;
            for (int i = 0; i < kRecogniserFeatures; i++) centres[j][size_t(i)] = sum[size_t(i)] / float(n);
        }
    }
    return centres;
}

int Train(const char* inkPath, const char* outPath) {
    std::vector<inkbars::Bar> bars = inkbars::ReadInkFile(inkPath);
    std::vector<Sample> samples = Collect(bars);
    const std::vector<Sample> mouseWritten = CollectMouseWritten(bars);
    if (samples.empty()) {
        std::fprintf(stderr, "qhw-train: no samples in %s\n", inkPath);
        return 1;
    }
    RecogniserPrototypes p;
    // Each feature weighs as its spread over the notes' own symbols (heads,
    // stems, beams, flags, dots, rests, ledger lines, accidentals): the
    // clefs, several times larger, would stretch the size features' spread
    // and blur the small symbols apart, and every family of symbols joining
    // would move the scale the notes are told apart on.
    for (int i = 0; i < kRecogniserFeatures; i++) {
        double s = 0, s2 = 0, n = 0;
        for (const Sample& x : samples) {
            if (x.cls >= kClassTrebleClef) continue;
            s += x.f[size_t(i)];
            s2 += double(x.f[size_t(i)]) * x.f[size_t(i)];
            n++;
        }
        double mean = s / std::max(1.0, n);
        double sd = std::sqrt(std::max(1e-8, s2 / std::max(1.0, n) - mean * mean));
        p.weights[size_t(i)] = float(1.0 / sd);
    }
    for (int cls = 0; cls < kRecogniserClasses; cls++) {
        std::vector<const Sample*> mine;
        for (const Sample& x : samples)
            if (x.cls == cls) mine.push_back(&x);
        std::printf("%-13s %6zu samples", RecogniserClassName(cls), mine.size());
        if (mine.empty()) {
            std::printf("\n");
            continue;
        }
        const std::vector<RecogniserFeatureVector> centres = Cluster(mine, p.weights);
        const size_t k = centres.size();
        for (const RecogniserFeatureVector& c : centres) p.prototypes.push_back({uint8_t(cls), c});
        std::printf(", %zu prototypes\n", k);
    }
    // The mouse-written clefs' and rests' prototypes stand beside the
    // pen-written ones, clustered apart so the pen's stay as they were.
    for (int cls = 0; cls < kRecogniserClasses; cls++) {
        if (!MouseJoinedClass(cls)) continue;
        std::vector<const Sample*> mine;
        for (const Sample& x : mouseWritten)
            if (x.cls == cls) mine.push_back(&x);
        std::printf("%-13s %6zu mouse-written samples", RecogniserClassName(cls), mine.size());
        if (mine.empty()) {
            std::printf("\n");
            continue;
        }
        const std::vector<RecogniserFeatureVector> centres = Cluster(mine, p.weights);
        for (const RecogniserFeatureVector& c : centres) p.prototypes.push_back({uint8_t(cls), c});
        std::printf(", %zu prototypes\n", centres.size());
    }
    std::vector<uint8_t> bytes = WriteRecogniserPrototypes(p);
    RecogniserPrototypes check;
    if (!LoadRecogniserPrototypes(bytes.data(), bytes.size(), check)) {
        std::fprintf(stderr, "qhw-train: the written prototypes do not load (a class without samples?)\n");
        return 1;
    }
    std::ofstream(outPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("%zu prototypes, %zu bytes -> %s\n", p.prototypes.size(), bytes.size(), outPath);
    return 0;
}

int Evaluate(const char* protoPath, const char* inkPath, const char* outPath, bool asMouse) {
    std::ifstream file(protoPath, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    RecogniserPrototypes prototypes;
    if (!LoadRecogniserPrototypes(bytes.data(), bytes.size(), prototypes)) {
        std::fprintf(stderr, "qhw-train: %s does not load\n", protoPath);
        return 1;
    }
    std::vector<inkbars::Bar> bars = inkbars::ReadInkFile(inkPath);
    if (asMouse)
        for (inkbars::Bar& bar : bars) bar = inkbars::AsMouseWritten(bar);
    int right[kRecogniserClasses] = {}, total[kRecogniserClasses] = {};
    int confusion[kRecogniserClasses][kRecogniserClasses] = {};
    int keysRight = 0, keysTotal = 0;    // bars with a key signature written or read
    int clefsRight = 0, clefsTotal = 0;  // bars with a clef written or read
    int timesRight = 0, timesTotal = 0;  // bars with a time signature written or read
    // Ties, slurs, crescendos and diminuendos: right when a record of their kind holds their strokes.
    const char* const markNames[4] = {"tie", "slur", "crescendo", "diminuendo"};
    int marksRight[4] = {}, marksTotal[4] = {};
    int staccatosRight = 0, staccatosTotal = 0;  // right when a chord's staccato mark holds the dot
    int accentsRight = 0, accentsTotal = 0;      // right when a chord's accent holds the wedge
    // Common and cut time: right when a time record of its kind holds the C (and cut time's bar).
    int commonRight[2] = {}, commonTotal[2] = {};
    // Cross heads: right when a head of a chord of the cross kind holds both diagonals.
    int crossRight = 0, crossTotal = 0;
    // Small heads, filled and hollow: right when a head of a chord of the small kind of their fill holds
    // them.
    int smallRight[2] = {}, smallTotal[2] = {};
    int normalReadSmall = 0, normalHeads = 0;  // normal heads' strokes a chord of a small kind holds
    std::vector<double> times;                 // seconds, one a bar in reading order
    std::FILE* out = std::fopen(outPath, "w");
    if (!out) return 1;
    RecogniserOutput result;  // one for all bars, as the library reads bar after bar
    for (const inkbars::Bar& bar : bars) {
        auto episode = inkbars::MakeEpisode(bar);
        std::vector<RecogniserCandidate> candidates;
        auto start = std::chrono::steady_clock::now();
        bool ok = RecogniseCandidates(episode->input, prototypes, candidates, result);
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const RecogniserCandidate& c : candidates) {
            const std::string& written =
                bar.strokes[bar.strokes.size() - 1 - size_t(c.parts[0].stroke)].truth;
            const bool joined = written.find("+stem") != std::string::npos;
            if (c.active && c.piece == kWholeOfSplitStroke && joined) {
                // A head and stem written together but read as one symbol: both missed.
                total[ClassOfTruth(written)]++;
                total[kClassStem]++;
                if (std::getenv("QHW_TRAIN_DUMP"))
                    std::printf("miss %s read whole as %s: box %dx%d at %d,%d (%s)\n", written.c_str(),
                                RecogniserClassName(c.cls), c.right - c.left, c.bottom - c.top, c.left, c.top,
                                bar.writer.c_str());
                continue;
            }
            const bool sharpApart = ClassOfTruth(written) == kClassSharp && !c.grouped;
            const int writtenClass = ClassOfTruth(written);
            const bool doubleApart =
                (writtenClass == kClassDoubleSharp || writtenClass == kClassCrossHead) && c.parts.size() != 2;
            if (sharpApart || doubleApart) {
                // A stroke of a sharp, a double sharp or a cross head not found
                // with the others: the symbol is missed once (at its first-written stroke).
                const int cls = sharpApart ? kClassSharp : writtenClass;
                if (c.active && c.piece != 2 && c.piece != 3 &&
                    FirstStrokeOf(bar, c.parts[0].stroke, written.c_str(), sharpApart ? 4 : 2)) {
                    total[cls]++;
                    if (std::getenv("QHW_TRAIN_DUMP"))
                        std::printf("miss %s: its strokes not found together, first stroke %d (%s)\n",
                                    RecogniserClassName(cls),
                                    bar.strokes[bar.strokes.size() - 1 - size_t(c.parts[0].stroke)].id,
                                    bar.writer.c_str());
                }
                continue;
            }
            if (c.active && c.piece == 1 && !joined && ClassOfTruth(written) >= 0) {
                // A stroke of one symbol read in pieces (a rest cut at a
                // straight stretch): missed.
                total[ClassOfTruth(written)]++;
                continue;
            }
            if (c.active && c.piece == 0) {
                // Strokes of two symbols or more read as one: each symbol is
                // missed, else its miss would go uncounted.
                unsigned classes = 0;
                for (const CandidatePart& part : c.parts) {
                    const std::string& t = bar.strokes[bar.strokes.size() - 1 - size_t(part.stroke)].truth;
                    const int k = SymbolOfTruth(t);
                    if (k >= 0 && t.find("+stem") == std::string::npos) classes |= 1u << k;
                }
                if (classes & (classes - 1)) {
                    for (int k = 0; k < kRecogniserClasses; k++)
                        if ((classes >> k) & 1) total[k]++;
                    if (std::getenv("QHW_TRAIN_DUMP")) {
                        std::string truths;
                        for (const CandidatePart& part : c.parts)
                            truths += ' ' + bar.strokes[bar.strokes.size() - 1 - size_t(part.stroke)].truth;
                        std::printf("miss%s read together as %s: box %dx%d at %d,%d (%s)\n", truths.c_str(),
                                    RecogniserClassName(c.cls), c.right - c.left, c.bottom - c.top, c.left,
                                    c.top, bar.writer.c_str());
                    }
                    continue;
                }
            }
            // A C clef's upright or a bass clef's dot read as nothing was taken
            // by its clef, which is measured on its own candidate; read as
            // anything, the clef lost it: a miss of the clef.
            bool clefPartAlone = false;
            int truth = ClefPartClass(bar, c, clefPartAlone);
            if (truth < 0 || !c.active || (clefPartAlone && (c.cls < 0 || c.cls >= kRecogniserClasses)))
                continue;
            int got = c.cls;
            total[truth]++;
            if (got == truth) right[truth]++;
            if (got >= 0 && got < kRecogniserClasses) confusion[truth][got]++;
            if (got != truth && std::getenv("QHW_TRAIN_DUMP")) {
                const std::string& t = bar.strokes[bar.strokes.size() - 1 - size_t(c.parts[0].stroke)].truth;
                std::printf("miss %s as %s: %s piece %d parts %zu box %dx%d at %d,%d (%s)\n",
                            RecogniserClassName(truth), RecogniserClassName(got), t.c_str(), c.piece,
                            c.parts.size(), c.right - c.left, c.bottom - c.top, c.left, c.top,
                            bar.writer.c_str());
            }
        }
        times.push_back(t);
        std::map<int32_t, std::pair<int, int32_t>>
            markOf;  // stroke id: record kind (0 slur, 1 tie, 2, 3), record
        for (size_t staff = 0; staff < 2; staff++) {
            for (size_t r = 0; r < result.slurs[staff].size(); r++) {
                const uint8_t* rec = result.slurs[staff][r].data();
                for (int k = 0; k < kQHWStrokeIdSlots; k++)
                    if (QHWInt32(rec, 4 * k) != kQHWNoStroke)
                        markOf[QHWInt32(rec, 4 * k)] = {QHWInt32(rec, kQHWSlurKind), int32_t(r)};
            }
            for (size_t r = 0; r < result.hairpins[staff].size(); r++) {
                const uint8_t* rec = result.hairpins[staff][r].data();
                for (int k = 0; k < 2; k++)
                    markOf[QHWInt32(rec, 4 * k)] = {2 + QHWInt32(rec, kQHWHairpinKind), int32_t(100 + r)};
            }
        }
        std::set<int32_t> hairpinsSeen;
        for (const inkbars::InkStrokeData& s : bar.strokes) {
            const auto found = markOf.find(s.id);
            int mark = -1;
            for (int m = 0; m < 4; m++)
                if (s.truth == markNames[m]) mark = m;
            if (mark < 0) {
                if (found == markOf.end()) continue;
                // A note's stroke read as a tie, slur or hairpin: its symbol is missed.
                const bool joined = s.truth.find("+stem") != std::string::npos;
                if (joined) total[kClassStem]++;
                const int cls = ClassOfTruth(s.truth);
                if (cls >= 0) total[cls]++;
                if (std::getenv("QHW_TRAIN_DUMP"))
                    std::printf("miss %s read as a tie, slur or hairpin (%s)\n", s.truth.c_str(),
                                bar.writer.c_str());
                continue;
            }
            if (mark >= 2 && !hairpinsSeen.insert(mark).second) continue;  // one hairpin, two strokes
            marksTotal[mark]++;
            const int want = mark == 0 ? 1 : mark == 1 ? 0 : mark;
            if (found != markOf.end() && found->second.first == want)
                marksRight[mark]++;
            else if (std::getenv("QHW_TRAIN_DUMP"))
                std::printf("miss %s, stroke %d (%s)\n", s.truth.c_str(), s.id, bar.writer.c_str());
        }
        // A mark is right when a chord's record holds its stroke as that kind.
        auto countMarks = [&](const char* truth, int idsAt, int kindAt, int32_t kind, int& total,
                              int& right) {
            for (const inkbars::InkStrokeData& s : bar.strokes) {
                if (s.truth != truth) continue;
                total++;
                bool held = false;
                for (const std::vector<uint8_t>& r : result.chords[0])
                    for (int k = 0; k < kQHWStrokeIdSlots; k++)
                        held = held || (QHWInt32(r.data(), idsAt + 4 * k) == s.id &&
                                        QHWInt32(r.data(), kindAt) == kind);
                if (held)
                    right++;
                else if (std::getenv("QHW_TRAIN_DUMP"))
                    std::printf("miss %s, stroke %d (%s)\n", truth, s.id, bar.writer.c_str());
            }
        };
        countMarks("staccato", kQHWChordMarkIds, kQHWChordMark, kQHWMarkStaccato, staccatosTotal,
                   staccatosRight);
        countMarks("accent", kQHWChordArticulationIds, kQHWChordArticulations, kQHWArticulationAccent,
                   accentsTotal, accentsRight);
        // The bar's events along the staff: chords by their stem (or head), rests by their box.
        std::vector<std::pair<int32_t, std::string>> events;
        for (const std::vector<uint8_t>& r : result.chords[0]) {
            const uint8_t* rec = r.data();
            int n = rec[kQHWChordNoteCount];
            int32_t x = QHWInt32(rec, kQHWChordStemPosition) >= 0
                            ? QHWInt32(rec, kQHWChordStemBox)
                            : QHWInt32(rec + kQHWChordNotes, kQHWNoteHeadBox);
            std::string e = "chord " + std::to_string(QHWInt32(rec, kQHWChordDuration)) + " " +
                            std::to_string(int(rec[kQHWChordDots]));
            for (int k = 0; k < n; k++) {
                e += ' ';
                e += std::to_string(int(rec[kQHWChordNotes + kQHWNoteBytes * k + kQHWNotePosition]));
                const int32_t accidental = QHWInt32(QHWChordHead(rec, k), kQHWHeadAccidental);
                if (accidental) {
                    e += '/';
                    e += std::to_string(accidental);
                }
            }
            events.push_back({x, e});
        }
        for (const std::vector<uint8_t>& r : result.rests[0]) {
            const uint8_t* rec = r.data();
            events.push_back(
                {QHWInt32(rec, kQHWRestBox), "rest " + std::to_string(QHWInt32(rec, kQHWRestDuration)) + " " +
                                                 std::to_string(QHWInt32(rec, kQHWRestDots))});
        }
        for (const std::vector<uint8_t>& r : result.clefs[0])
            events.push_back({QHWInt32(r.data(), kQHWClefBox),
                              "clef " + std::to_string(QHWInt32(r.data(), kQHWClefType))});
        for (const std::vector<uint8_t>& r : result.times[0])
            events.push_back({QHWInt32(r.data(), kQHWTimeBox),
                              "time " + std::to_string(QHWInt16(r.data(), kQHWTimeNumerator)) + " " +
                                  std::to_string(QHWInt16(r.data(), kQHWTimeDenominator))});
        // Time signatures: right when the bar's are, numerator and denominator.
        std::vector<std::pair<int, int>> writtenTimes, readTimes;
        for (const inkbars::TruthEvent& e : bar.truth)
            if (e.time) writtenTimes.push_back({e.duration, e.dots});
        for (const inkbars::TruthEvent& e : inkbars::EventsOf({}, {}, {}, {}, result.times[0]))
            readTimes.push_back({e.duration, e.dots});
        if (!writtenTimes.empty() || !readTimes.empty()) {
            timesTotal++;
            timesRight += writtenTimes == readTimes ? 1 : 0;
        }
        // Each cross's two diagonals, written one after the other.
        for (size_t k = 0; k + 1 < bar.strokes.size(); k++) {
            const inkbars::InkStrokeData& s = bar.strokes[k];
            if (s.truth != "cross" || bar.strokes[k + 1].truth != "cross") continue;
            crossTotal++;
            bool held = false;
            for (const std::vector<uint8_t>& r : result.chords[0]) {
                if (QHWInt32(r.data(), kQHWChordKind) != kQHWHeadKindCross) continue;
                for (int h = 0; h < std::min<int>(r[kQHWChordNoteCount], kQHWMaxChordHeads); h++) {
                    int holds = 0;
                    for (int slot = 0; slot < kQHWStrokeIdSlots; slot++) {
                        const int32_t id = QHWInt32(QHWChordHead(r.data(), h), 4 * slot);
                        holds += id == s.id || id == bar.strokes[k + 1].id ? 1 : 0;
                    }
                    held = held || holds == 2;
                }
            }
            if (held)
                crossRight++;
            else if (std::getenv("QHW_TRAIN_DUMP"))
                std::printf("miss cross head, stroke %d (%s)\n", s.id, bar.writer.c_str());
            k++;
        }
        // Each small head's stroke (as the mouse commits it, its pieces), right when any is a small head's.
        std::map<int32_t, std::pair<int, bool>> smallHeads;  // written stroke: hollow, held
        std::map<int32_t, bool> normalHeld;                  // written stroke: held by a small chord
        for (const inkbars::InkStrokeData& s : bar.strokes) {
            const int cls = ClassOfTruth(s.truth);
            if (!SmallTruth(s.truth) && (cls == kClassFilledHead || cls == kClassHollowHead) &&
                s.truth != "filled-fill") {
                bool held = false;
                for (const std::vector<uint8_t>& r : result.chords[0]) {
                    const int32_t kind = QHWInt32(r.data(), kQHWChordKind);
                    if (kind != kQHWHeadKindSmall && kind != kQHWHeadKindSmallHollow) continue;
                    for (int h = 0; h < std::min<int>(r[kQHWChordNoteCount], kQHWMaxChordHeads); h++)
                        for (int slot = 0; slot < kQHWStrokeIdSlots; slot++)
                            held = held || QHWInt32(QHWChordHead(r.data(), h), 4 * slot) == s.id;
                }
                normalHeld[s.from ? s.from : s.id] |= held;
            }
            // A filling drawn apart from its outline is measured with its outline.
            if (!SmallTruth(s.truth) || s.truth == "small-filled-fill") continue;
            const int hollow = ClassOfTruth(s.truth) == kClassHollowHead ? 1 : 0;
            bool held = false;
            for (const std::vector<uint8_t>& r : result.chords[0]) {
                if (QHWInt32(r.data(), kQHWChordKind) !=
                    (hollow ? kQHWHeadKindSmallHollow : kQHWHeadKindSmall))
                    continue;
                for (int h = 0; h < std::min<int>(r[kQHWChordNoteCount], kQHWMaxChordHeads); h++)
                    for (int slot = 0; slot < kQHWStrokeIdSlots; slot++)
                        held = held || QHWInt32(QHWChordHead(r.data(), h), 4 * slot) == s.id;
            }
            auto& head = smallHeads[s.from ? s.from : s.id];
            head.first = hollow;
            head.second = head.second || held;
        }
        for (const auto& [id, held] : normalHeld) {
            normalHeads++;
            normalReadSmall += held ? 1 : 0;
        }
        for (const auto& [id, head] : smallHeads) {
            smallTotal[head.first]++;
            if (head.second)
                smallRight[head.first]++;
            else if (std::getenv("QHW_TRAIN_DUMP"))
                std::printf("miss small %s head, stroke %d (%s)\n", head.first ? "hollow" : "filled", id,
                            bar.writer.c_str());
        }
        for (int cut = 0; cut < 2; cut++) {
            std::vector<int32_t> ids;
            for (const inkbars::InkStrokeData& s : bar.strokes)
                if (s.truth == (cut ? "cut-time" : "common-time") || (cut && s.truth == "cut-time-bar"))
                    ids.push_back(s.id);
            if (ids.empty()) continue;
            commonTotal[cut]++;
            bool held = false;
            for (const std::vector<uint8_t>& r : result.times[0]) {
                if (QHWInt32(r.data(), kQHWTimeKind) != 1 + cut) continue;
                size_t holds = 0;
                for (int32_t id : ids)
                    for (int k = 0; k < kQHWStrokeIdSlots; k++)
                        holds += QHWInt32(r.data(), 4 * k) == id ? 1 : 0;
                held = held || holds == ids.size();
            }
            if (held)
                commonRight[cut]++;
            else if (std::getenv("QHW_TRAIN_DUMP"))
                std::printf("miss %s time (%s)\n", cut ? "cut" : "common", bar.writer.c_str());
        }
        // Clefs: right when the bar's clefs are, in order.
        std::vector<int> writtenClefs, readClefs;
        for (const inkbars::TruthEvent& e : bar.truth)
            if (e.clef) writtenClefs.push_back(e.duration);
        for (const inkbars::TruthEvent& e : inkbars::EventsOf({}, {}, {}, result.clefs[0]))
            readClefs.push_back(e.duration);
        if (!writtenClefs.empty() || !readClefs.empty()) {
            clefsTotal++;
            clefsRight += writtenClefs == readClefs ? 1 : 0;
        }
        for (const std::vector<uint8_t>& r : result.keys[0]) {
            std::string e = "key ";
            e += std::to_string(QHWInt32(r.data(), kQHWKeyKind));
            e += ' ';
            e += std::to_string(int(r[kQHWKeyCount]));
            events.push_back({QHWInt32(r.data(), kQHWKeyBox), e});
        }
        // Key signatures: right when their kind and count are.
        int truthKind = 0, truthCount = 0;
        for (const inkbars::TruthEvent& e : bar.truth)
            if (e.key) {
                truthKind = e.duration;
                truthCount = e.dots;
            }
        int readKind = 0, readCount = 0;
        if (!result.keys[0].empty()) {
            readKind = QHWInt32(result.keys[0][0].data(), kQHWKeyKind);
            readCount = result.keys[0][0][kQHWKeyCount];
        }
        if (truthCount || readCount) {
            keysTotal++;
            keysRight += truthKind == readKind && truthCount == readCount ? 1 : 0;
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::fprintf(out, "bar%s\n", ok ? "" : " failed");
        for (const auto& e : events) std::fprintf(out, "%s\n", e.second.c_str());
    }
    std::fclose(out);
    int allRight = 0, all = 0;
    std::printf("class          right / total\n");
    for (int cls = 0; cls < kRecogniserClasses; cls++) {
        allRight += right[cls];
        all += total[cls];
        std::printf("%-13s %6d / %-6d %6.2f %%   confused with:", RecogniserClassName(cls), right[cls],
                    total[cls], total[cls] ? 100.0 * right[cls] / total[cls] : 0.0);
        for (int k = 0; k < kRecogniserClasses; k++)
            if (k != cls && confusion[cls][k])
                std::printf(" %s %d", RecogniserClassName(k), confusion[cls][k]);
        std::printf("\n");
    }
    std::printf("all           %6d / %-6d %6.2f %%\n", allRight, all, all ? 100.0 * allRight / all : 0.0);
    std::printf("key signature %6d / %-6d %6.2f %%   (kind and count, bars with one written or read)\n",
                keysRight, keysTotal, keysTotal ? 100.0 * keysRight / keysTotal : 0.0);
    std::printf("clefs         %6d / %-6d %6.2f %%   (type and order, bars with one written or read)\n",
                clefsRight, clefsTotal, clefsTotal ? 100.0 * clefsRight / clefsTotal : 0.0);
    std::printf(
        "time signature %5d / %-6d %6.2f %%   (numerator and denominator, bars with one written or read)\n",
        timesRight, timesTotal, timesTotal ? 100.0 * timesRight / timesTotal : 0.0);
    if (crossTotal > 0)
        std::printf("cross chord   %6d / %-6d %6.2f %%   (a head of a chord of the cross kind holding it)\n",
                    crossRight, crossTotal, 100.0 * crossRight / crossTotal);
    if (normalHeads > 0) std::printf("normal heads read small %d / %d\n", normalReadSmall, normalHeads);
    for (int hollow = 0; hollow < 2; hollow++)
        if (smallTotal[hollow] > 0)
            std::printf("small %-7s %6d / %-6d %6.2f %%   (a head of a chord of the small kind holding it)\n",
                        hollow ? "hollow" : "filled", smallRight[hollow], smallTotal[hollow],
                        100.0 * smallRight[hollow] / smallTotal[hollow]);
    for (int cut = 0; cut < 2; cut++)
        if (commonTotal[cut] > 0)
            std::printf("%-13s %6d / %-6d %6.2f %%   (a time record of its kind holding its strokes)\n",
                        cut ? "cut time" : "common time", commonRight[cut], commonTotal[cut],
                        100.0 * commonRight[cut] / commonTotal[cut]);
    for (int m = 0; m < 4; m++)
        std::printf("%-13s %6d / %-6d %6.2f %%\n", markNames[m], marksRight[m], marksTotal[m],
                    marksTotal[m] ? 100.0 * marksRight[m] / marksTotal[m] : 0.0);
    if (staccatosTotal > 0)
        std::printf("staccato      %6d / %-6d %6.2f %%   (its chord's mark)\n", staccatosRight,
                    staccatosTotal, 100.0 * staccatosRight / staccatosTotal);
    if (accentsTotal > 0)
        std::printf("accent mark   %6d / %-6d %6.2f %%   (its chord's articulation)\n", accentsRight,
                    accentsTotal, 100.0 * accentsRight / accentsTotal);
    // The first bar apart: it pays for memory the later bars reuse.
    double seconds = 0;
    for (double t : times) seconds += t;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("bars %zu, %.2f ms a bar, median %.2f ms, slowest %.2f ms, first %.2f ms\n", bars.size(),
                times.empty() ? 0.0 : 1000 * seconds / double(times.size()),
                sorted.empty() ? 0.0 : 1000 * sorted[sorted.size() / 2],
                sorted.empty() ? 0.0 : 1000 * sorted.back(), times.empty() ? 0.0 : 1000 * times.front());
    return 0;
}

// Each page read as page reading reads it; a note is right where its staff,
// bar, position, duration and dots are the written note's.
int MeasurePages(const char* prototypeFile, const std::string& dir) {
    SetQHWPrototypeFile(prototypeFile);
    if (!QHWSucceeded(QHW_Initialise(nullptr))) {
        std::fprintf(stderr, "cannot load %s\n", prototypeFile);
        return 1;
    }
    const std::vector<handwrittenpages::TruthPage> pages = handwrittenpages::ReadTruth(dir + "/pages.truth");
    int right = 0, written = 0, read = 0;
    std::vector<handwrittenpages::Mark> marksWritten, marksRead;
    double seconds = 0;
    for (const handwrittenpages::TruthPage& page : pages) {
        handwrittenpages::Page image;
        if (!handwrittenpages::ReadTiff(dir + "/" + page.file, image)) {
            std::fprintf(stderr, "cannot read %s\n", page.file.c_str());
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const handwrittenpages::PageRead result =
            handwrittenpages::ReadPageThroughLibrary(image, page.staves);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.ok) {
            std::fprintf(stderr, "%s: the library's page calls failed\n", page.file.c_str());
            return 1;
        }
        const int here = handwrittenpages::NotesInCommon(page.notes, result.notes);
        std::printf("%s: %d of %zu written notes read, %zu read\n", page.file.c_str(), here,
                    page.notes.size(), result.notes.size());
        right += here;
        written += int(page.notes.size());
        read += int(result.notes.size());
        // Pages apart: a staff and bar of one page is not another's.
        for (handwrittenpages::Mark m : page.marks)
            marksWritten.emplace_back(std::get<0>(m) + 1000 * int(&page - pages.data()), std::get<1>(m),
                                      std::get<2>(m));
        for (handwrittenpages::Mark m : result.marks)
            marksRead.emplace_back(std::get<0>(m) + 1000 * int(&page - pages.data()), std::get<1>(m),
                                   std::get<2>(m));
    }
    QHW_Deinitialise();
    // Ties, slurs and hairpins (make-handwriting-pages.py --lines): right where
    // one of the written kind is read in its staff's bar.
    const char* const kMarkNames[] = {"ties and slurs", "crescendos", "diminuendos"};
    for (int kind = 0; kind < 3; kind++) {
        std::vector<handwrittenpages::Mark> w, r;
        for (const handwrittenpages::Mark& m : marksWritten)
            if (std::get<2>(m) == kind) w.push_back(m);
        for (const handwrittenpages::Mark& m : marksRead)
            if (std::get<2>(m) == kind) r.push_back(m);
        if (w.empty() && r.empty()) continue;
        const int both = handwrittenpages::NotesInCommon(w, r);
        std::printf("%-15s recall %d / %zu (%.1f %%)  precision %d / %zu (%.1f %%)\n", kMarkNames[kind], both,
                    w.size(), w.empty() ? 0.0 : 100.0 * both / double(w.size()), both, r.size(),
                    r.empty() ? 0.0 : 100.0 * both / double(r.size()));
    }
    std::printf("pages %zu  recall %d / %d (%.1f %%)  precision %d / %d (%.1f %%)  %.0f ms a page\n",
                pages.size(), right, written, written ? 100.0 * right / written : 0.0, right, read,
                read ? 100.0 * right / read : 0.0,
                pages.empty() ? 0.0 : 1000 * seconds / double(pages.size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--pages") == 0) return MeasurePages(argv[2], argv[3]);
    if ((argc == 5 || (argc == 6 && std::strcmp(argv[5], "--as-mouse") == 0)) &&
        std::strcmp(argv[1], "--evaluate") == 0)
        return Evaluate(argv[2], argv[3], argv[4], argc == 6);
    if (argc == 3) return Train(argv[1], argv[2]);
    std::fprintf(stderr,
                 "usage: qhw-train TRAINING.ink PROTOTYPES | qhw-train --evaluate PROTOTYPES HELD.ink OUT "
                 "[--as-mouse] | qhw-train --pages PROTOTYPES DIR\n");
    return 2;
}
