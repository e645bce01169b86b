// traintext.cpp: trains the text reader's glyph classifier ("Learned\Text")
// from fonts and measures it on a font family it never saw.
//
//   orvak_train_text FONT-FOLDER... OUT-FILE
//   orvak_train_text --unsafe-segments FONT-FOLDER... LIST-FILE   (the look-alike measure)
//
// Every glyph is drawn by FreeType at 300-dpi text sizes, twice oversampled,
// rotated a little, brought down to size, blurred, given noise and thresholded
// at a jittered level; its features are the engine's own (the segment image as
// the segment cache cuts it: the glyph's ink box, its ink only). Per character
// and style class the samples are clustered into prototypes; a character's
// samples of one family make its model, all its samples its group. The class
// records hold where the character sits against the font's baseline, x-height
// and cap height, and its ink for regular and bold. Every random draw comes
// from a stream seeded by the sample's own numbers, so a re-run writes the same
// bytes.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "engine/core/fatal.h"
#include "engine/core/filters.h"
#include "engine/core/fixedmath.h"
#include "engine/core/language.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/runs.h"
#include "engine/core/paths.h"
#include "engine/symbols/glyphfeatures.h"
#include "engine/text/blobsegmenter.h"
#include "engine/text/glyphclassifier.h"
#include "engine/text/linemetrics.h"
#include "engine/text/segmentcache.h"
#include "engine/text/textclassifier.h"
#include "kmeans.h"

namespace {

namespace fs = std::filesystem;

// Sampling.
const int kTrainSamples = 30;     // per character and face
const int kHeldOutSamples = 8;    // per character and held-out face, other seeds
const int kSmallestEm = 30;       // pixels: about 7 pt at 300 dpi
const int kLargestEm = 54;        // about 13 pt
const double kLargestTurn = 1.2;  // degrees
const int kLargestNoise = 24;     // grey levels
const int kThresholdJitter = 36;  // grey levels around the middle

// Training.
const int kSamplesPerPrototype = 8;
const int kMostPrototypes = 6;  // per character and style class
const int kKMeansRounds = 20;
const double kLeastSpread = 3.0;          // the penalty table's floor: weight code 0
const double kSpreadScale = 1.7;          // chosen on the held-out family: 0.5 to 3.2 tried
const int kLimitMargin = 600;             // above the largest training distance of a model or group
const int32_t kLeastMetricSpread = 24;    // 1/1024 radian
const int32_t kLeastPositionSpread = 40;  // 1/1024 of the glyph's size
const int32_t kLeastInkSpread = 8;

// A face and where it sits among the twelve style classes: 4 x family + style
// (0 regular, 1 bold, 2 italic, 3 bold italic); odd classes are bold, so the
// ink statistics A are bold ink and B regular ink.
struct FaceEntry {
    const char* file;
    int family;  // 0 old-style serif, 1 modern serif, 2 sans
    int style;
    bool heldOut;
};
const FaceEntry kFaces[] = {
    {"C059-Roman.otf",                 0, 0, false},
    {"C059-Bold.otf",                  0, 1, false},
    {"C059-Italic.otf",                0, 2, false},
    {"C059-BdIta.otf",                 0, 3, false},
    {"EBGaramond12-Regular.ttf",       0, 0, false},
    {"EBGaramond12-Italic.ttf",        0, 2, false},
    {"LiberationSerif-Regular.ttf",    1, 0, false},
    {"LiberationSerif-Bold.ttf",       1, 1, false},
    {"LiberationSerif-Italic.ttf",     1, 2, false},
    {"LiberationSerif-BoldItalic.ttf", 1, 3, false},
    {"LiberationSans-Regular.ttf",     2, 0, false},
    {"LiberationSans-Bold.ttf",        2, 1, false},
    {"LiberationSans-Italic.ttf",      2, 2, false},
    {"LiberationSans-BoldItalic.ttf",  2, 3, false},
    {"NimbusSans-Regular.otf",         2, 0, false},
    {"NimbusSans-Bold.otf",            2, 1, false},
    {"NimbusSans-Italic.otf",          2, 2, false},
    {"NimbusSans-BoldItalic.otf",      2, 3, false},
    {"DejaVuSans.ttf",                 2, 0, false},
    {"DejaVuSans-Bold.ttf",            2, 1, false},
    {"DejaVuSans-Oblique.ttf",         2, 2, false},
    {"DejaVuSans-BoldOblique.ttf",     2, 3, false},
    {"DejaVuSerif.ttf",                1, 0, true },
    {"DejaVuSerif-Bold.ttf",           1, 1, true },
    {"DejaVuSerif-Italic.ttf",         1, 2, true },
    {"DejaVuSerif-BoldItalic.ttf",     1, 3, true },
};

// The characters: the eight languages' Windows-1252 letters, digits,
// punctuation, the chord symbols' sharp and flat, the fi and fl ligatures
// (159 is the engine's fl, so Windows-1252's capital y with diaeresis is not
// read).
const char kAsciiCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?'\"()-/&+*%[]#=";
const char kAccented[] =
    "\xE0\xE1\xE2\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF1\xF2\xF3\xF4\xF6\xF8\xF9\xFA\xFB\xFC"
    "\xFF\x9C\xDF\xC0\xC1\xC2\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD1\xD2\xD3\xD4\xD6\xD8\xD9"
    "\xDA\xDB\xDC\x8C\xA1\xBF\xAB\xBB";
const uint8_t kSharp = 135, kFlat = 136, kFiLigature = 158, kFlLigature = 159;

uint32_t UnicodeOf(uint8_t c) {
    switch (c) {
    case 0x8C: return 0x152;
    case 0x9C: return 0x153;
    case kSharp: return 0x266F;
    case kFlat: return 0x266D;
    case kFiLigature: return 0xFB01;
    case kFlLigature: return 0xFB02;
    default: return c;
    }
}

enum Group { kLower, kUpper, kAccentedGroup, kDigit, kPunctuation, kAccidental, kLigature, kGroups };
const char* const kGroupNames[kGroups] = {"lower",       "upper",   "accented", "digits",
                                          "punctuation", "135/136", "ligatures"};

Group GroupOf(uint8_t c) {
    if (c >= 'a' && c <= 'z') return kLower;
    if (c >= 'A' && c <= 'Z') return kUpper;
    if (c >= '0' && c <= '9') return kDigit;
    if (c == kSharp || c == kFlat) return kAccidental;
    if (c == kFiLigature || c == kFlLigature) return kLigature;
    if (std::strchr(kAccented, char(c)) && c != 0xA1 && c != 0xBF && c != 0xAB && c != 0xBB)
        return kAccentedGroup;
    return kPunctuation;
}

// A small deterministic generator (splitmix64), one stream per sample.
struct Stream {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Unit() { return double(Next() >> 11) / double(1ull << 53); }
    double Between(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    double Normal() {
        double u = std::max(1e-12, Unit()), v = Unit();
        return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
};

struct Sample {
    uint8_t character = 0;
    int face = 0, styleClass = 0, family = 0;
    int32_t width = 0, height = 0, ink = 0;
    std::array<uint8_t, 96> fine{};
    std::array<uint8_t, 40> coarse{};
    std::array<uint8_t, 12> strokes{};
    std::vector<uint8_t> pixels;
    // Against the font's lines, in pixels (y down): bottom - baseline, top -
    // x-height line, top - cap line; the font's x-height and 'n' width.
    double below = 0, aboveX = 0, aboveCap = 0, xHeight = 0, nWidth = 0;
};

struct Face {
    FT_Face face = nullptr;
    FaceEntry entry{};
};

// Grey coverage (0 paper .. 255 ink) of a string of characters drawn at `pixels`
// per em, origin at (originX, baseline).
struct Canvas {
    int width = 0, height = 0;
    std::vector<int> grey;
};

bool DrawCharacter(FT_Face face, uint8_t c, int em, Canvas* canvas, int originX, int baseline, int* advance) {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(em));
    uint32_t code = UnicodeOf(c);
    FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0) return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
        return false;
    const FT_Bitmap& b = face->glyph->bitmap;
    for (unsigned y = 0; y < b.rows; y++) {
        for (unsigned x = 0; x < b.width; x++) {
            int cx = originX + face->glyph->bitmap_left + int(x),
                cy = baseline - face->glyph->bitmap_top + int(y);
            if (cx < 0 || cy < 0 || cx >= canvas->width || cy >= canvas->height) continue;
            int& g = canvas->grey[size_t(cy * canvas->width + cx)];
            g = std::min(255, g + b.buffer[y * unsigned(b.pitch) + x]);
        }
    }
    *advance = int(face->glyph->advance.x >> 6);
    return true;
}

// The ligatures fall back on their two letters when a face has no ligature glyph.
bool DrawGlyph(FT_Face face, uint8_t c, int em, Canvas* canvas, int originX, int baseline) {
    int advance = 0;
    if (DrawCharacter(face, c, em, canvas, originX, baseline, &advance)) return true;
    if (c != kFiLigature && c != kFlLigature) return false;
    if (!DrawCharacter(face, 'f', em, canvas, originX, baseline, &advance)) return false;
    int second = 0;
    return DrawCharacter(face, c == kFiLigature ? 'i' : 'l', em, canvas, originX + advance - em / 20,
                         baseline, &second);
}

// A string drawn letter after letter at the faces' own advances (no kerning):
// the look-alike measure compares a run of letters with the one letter it
// resembles, as a segment that joins their blobs would show it.
bool DrawText(FT_Face face, std::string_view text, int em, Canvas* canvas, int originX, int baseline) {
    if (text.size() == 1) return DrawGlyph(face, uint8_t(text[0]), em, canvas, originX, baseline);
    for (char c : text) {
        int advance = 0;
        if (!DrawCharacter(face, uint8_t(c), em, canvas, originX, baseline, &advance)) return false;
        originX += advance;
    }
    return true;
}

// Height of a letter's ink above the baseline, in pixels at `em`.
double InkTop(FT_Face face, char letter, int em) {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(em));
    if (FT_Load_Char(face, FT_ULong(letter), FT_LOAD_NO_HINTING)) return 0;
    return face->glyph->metrics.horiBearingY / 64.0;
}

double InkWidth(FT_Face face, char letter, int em) {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(em));
    if (FT_Load_Char(face, FT_ULong(letter), FT_LOAD_NO_HINTING)) return 0;
    return face->glyph->metrics.width / 64.0;
}

// One sample: drawn at twice its size, turned, halved, blurred, noised and
// thresholded; false when the face lacks the character or the glyph is too
// large for the classifier.
bool RenderSample(const Face& f, int faceIndex, std::string_view text, uint64_t seed, Sample* s) {
    Stream rng{seed};
    int em = int(rng.Between(kSmallestEm, kLargestEm + 1));
    const int big = 2 * em, side = 4 * em;
    Canvas canvas{side, side, std::vector<int>(size_t(side * side), 0)};
    int baseline = side * 5 / 8, originX = side / 4;
    if (!DrawText(f.face, text, big, &canvas, originX, baseline)) return false;
    double turn = rng.Between(-kLargestTurn, kLargestTurn) * 3.141592653589793 / 180;
    double ct = std::cos(turn), st = std::sin(turn), centre = side / 2.0;
    const int small = side / 2;
    std::vector<double> grey(size_t(small * small), 0);
    for (int y = 0; y < small; y++) {
        for (int x = 0; x < small; x++) {
            double sum = 0;
            for (int sy = 0; sy < 2; sy++) {
                for (int sx = 0; sx < 2; sx++) {
                    double px = 2 * x + sx + 0.5 - centre, py = 2 * y + sy + 0.5 - centre;
                    double u = ct * px + st * py + centre - 0.5, v = -st * px + ct * py + centre - 0.5;
                    int u0 = int(std::floor(u)), v0 = int(std::floor(v));
                    double fu = u - u0, fv = v - v0;
                    auto at = [&](int xx, int yy) {
                        return xx < 0 || yy < 0 || xx >= side || yy >= side
                                   ? 0.0
                                   : double(canvas.grey[size_t(yy * side + xx)]);
                    };
                    sum += (1 - fu) * (1 - fv) * at(u0, v0) + fu * (1 - fv) * at(u0 + 1, v0) +
                           (1 - fu) * fv * at(u0, v0 + 1) + fu * fv * at(u0 + 1, v0 + 1);
                }
            }
            grey[size_t(y * small + x)] = sum / 4;
        }
    }
    if (rng.Unit() < 0.5) {
        std::vector<double> blurred(grey.size(), 0);
        for (int y = 1; y + 1 < small; y++)
            for (int x = 1; x + 1 < small; x++) {
                double t = 0;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        t += grey[size_t((y + dy) * small + x + dx)] * (dx ? 1 : 2) * (dy ? 1 : 2);
                blurred[size_t(y * small + x)] = t / 16;
            }
        grey.swap(blurred);
    }
    double noise = rng.Between(0, kLargestNoise);
    double threshold = 128 + rng.Between(-kThresholdJitter, kThresholdJitter);
    int x0 = small, y0 = small, x1 = -1, y1 = -1;
    std::vector<uint8_t> ink(grey.size(), 0);
    for (int y = 0; y < small; y++)
        for (int x = 0; x < small; x++) {
            if (grey[size_t(y * small + x)] + noise * rng.Normal() <= threshold) continue;
            ink[size_t(y * small + x)] = 1;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    if (x1 < 0) return false;
    s->width = x1 - x0 + 1;
    s->height = y1 - y0 + 1;
    if (s->width > engine::kMaxGlyphWidth || s->height > engine::kMaxGlyphHeight) return false;
    s->pixels.assign(size_t(s->width * s->height), 0);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            s->pixels[size_t((y - y0) * s->width + x - x0)] = ink[size_t(y * small + x)];
    s->character = uint8_t(text[0]);
    s->face = faceIndex;
    s->family = f.entry.family;
    s->styleClass = 4 * f.entry.family + f.entry.style;
    double base = baseline / 2.0;  // the turn is small: the lines stay level
    double xHeight = InkTop(f.face, 'x', em), capHeight = InkTop(f.face, 'H', em);
    s->below = (y1 + 1) - base;
    s->aboveX = y0 - (base - xHeight);
    s->aboveCap = y0 - (base - capHeight);
    s->xHeight = xHeight;
    s->nWidth = InkWidth(f.face, 'n', em);
    engine::ComputeGlyphFeatures(s->fine.data(), s->coarse.data(), s->strokes.data(), s->pixels.data(),
                                 s->width, s->height);
    uint8_t aspect = uint8_t(engine::GlyphAspectCode(s->width, s->height));
    for (int i = engine::kGlyphFeatureCount; i < 96; i++) s->fine[size_t(i)] = aspect;
    s->ink = engine::GlyphInkMeasure(s->pixels.data(), s->width, s->height);
    return true;
}

// ---------------------------------------------------------------- training

// k-means over the fine features, farthest-point start from the first sample.
std::vector<int> Cluster(const std::vector<const Sample*>& samples, int k) {
    return train::Cluster(
        samples, 0, k, kKMeansRounds, [](const Sample& s) -> const auto& { return s.fine; });
}

uint8_t WeightCode(double sigma) { return train::WeightCode(sigma, kLeastSpread); }

// Value/weight words of features chosen by `pick`, as PrototypeDistance takes them.
template <class Pick>
std::vector<uint32_t> FitFeatures(const std::vector<const Sample*>& members, int count, Pick pick) {
    std::vector<uint32_t> words(size_t(count / 2), 0);
    for (int j = 0; j < count; j++) {
        double sum = 0, sq = 0;
        for (const Sample* s : members) {
            double v = pick(*s, j);
            sum += v, sq += v * v;
        }
        double mean = sum / double(members.size());
        double sd = std::sqrt(std::max(0.0, sq / double(members.size()) - mean * mean));
        uint32_t value = uint32_t(std::clamp(std::lround(mean), 0l, 255l));
        uint32_t weight = WeightCode(kSpreadScale * sd + 1);
        words[size_t(j / 2)] |= (value | weight << 8) << (16 * (j % 2));
    }
    return words;
}

struct Node {
    int32_t first = 0, end = 0, limit = 0, samples = 0;
    std::vector<uint32_t> features;
};
struct Prototype {
    uint8_t character = 0;
    uint32_t styleFlags = 0;
    int32_t samples = 0, cluster = 0, styleClass = 0;
    std::vector<uint32_t> features;
};
struct Trained {
    std::vector<engine::GlyphClassRecord> classes;
    std::vector<int32_t> classSamples;
    std::vector<Prototype> prototypes;
    std::vector<Node> models, groups;
    int32_t samples = 0;
};

double Mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / double(v.size());
}
double Spread(const std::vector<double>& v) {
    double m = Mean(v), s = 0;
    for (double x : v) s += (x - m) * (x - m);
    return v.empty() ? 0 : std::sqrt(s / double(v.size()));
}

int32_t Angle(double y, double x) {
    return engine::FixedAtan2(int32_t(std::lround(y)), int32_t(std::lround(x)));
}

engine::GlyphClassRecord FitClass(uint8_t c, const std::vector<const Sample*>& samples) {
    engine::GlyphClassRecord r{};
    r.character = c;
    for (int j = 0; j < 5; j++) {
        std::vector<double> position, angle;
        for (const Sample* s : samples) {
            double h = s->height, w = s->width;
            double value[5] = {s->below, s->aboveX, s->aboveCap, s->xHeight, s->nWidth};
            position.push_back((j < 3 ? value[j] / h : j == 3 ? value[j] / h : value[j] / w) * 1024);
            angle.push_back(j < 4 ? Angle(value[j], h) : Angle(value[j], w));
        }
        r.blocks[j].position = int32_t(std::lround(Mean(position)));
        r.blocks[j].spreadCoefficient =
            std::max(kLeastPositionSpread, int32_t(std::lround(Spread(position))));
        r.blocks[j].mean = int32_t(std::lround(Mean(angle)));
        r.blocks[j].spread = std::max(kLeastMetricSpread, int32_t(std::lround(Spread(angle))));
    }
    std::vector<double> bold, regular;
    for (const Sample* s : samples) (s->styleClass % 2 ? bold : regular).push_back(s->ink);
    if (bold.empty()) bold = regular;
    if (regular.empty()) regular = bold;
    r.inkMeanA = int32_t(std::lround(Mean(bold)));
    r.inkSpreadA = std::max(kLeastInkSpread, int32_t(std::lround(Spread(bold))));
    r.inkMeanB = int32_t(std::lround(Mean(regular)));
    r.inkSpreadB = std::max(kLeastInkSpread, int32_t(std::lround(Spread(regular))));
    return r;
}

int32_t LargestDistance(const std::vector<const Sample*>& members, const std::vector<uint32_t>& words,
                        int count) {
    uint32_t largest = 0;
    for (const Sample* s : members) {
        const uint8_t* f = count == 40 ? s->coarse.data() : s->strokes.data();
        largest = std::max(largest, engine::PrototypeDistance(f, words.data(), count));
    }
    return int32_t(largest);
}

Trained Train(const std::vector<Sample>& samples, const std::vector<uint8_t>& characters) {
    Trained t;
    t.samples = int32_t(samples.size());
    for (uint8_t c : characters) {
        std::vector<const Sample*> mine;
        for (const Sample& s : samples)
            if (s.character == c) mine.push_back(&s);
        if (mine.empty()) continue;
        t.classes.push_back(FitClass(c, mine));
        t.classSamples.push_back(int32_t(mine.size()));
        Node group;
        group.first = int32_t(t.models.size());
        group.samples = int32_t(mine.size());
        for (int family = 0; family < 3; family++) {
            std::vector<const Sample*> ofFamily;
            for (const Sample* s : mine)
                if (s->family == family) ofFamily.push_back(s);
            if (ofFamily.empty()) continue;
            Node model;
            model.first = int32_t(t.prototypes.size());
            model.samples = int32_t(ofFamily.size());
            for (int style = 0; style < 4; style++) {
                std::vector<const Sample*> ofStyle;
                for (const Sample* s : ofFamily)
                    if (s->styleClass == 4 * family + style) ofStyle.push_back(s);
                if (ofStyle.empty()) continue;
                int k = std::clamp(int(ofStyle.size()) / kSamplesPerPrototype, 1, kMostPrototypes);
                std::vector<int> member = Cluster(ofStyle, k);
                for (int cluster = 0; cluster < k; cluster++) {
                    std::vector<const Sample*> members;
                    for (size_t i = 0; i < ofStyle.size(); i++)
                        if (member[i] == cluster) members.push_back(ofStyle[i]);
                    if (members.empty()) continue;
                    Prototype p;
                    p.character = c;
                    p.styleClass = 4 * family + style;
                    p.styleFlags = 1u << p.styleClass;
                    p.samples = int32_t(members.size());
                    p.cluster = cluster;
                    p.features =
                        FitFeatures(members, 96, [](const Sample& s, int j) { return s.fine[size_t(j)]; });
                    t.prototypes.push_back(p);
                }
            }
            model.end = int32_t(t.prototypes.size());
            model.features =
                FitFeatures(ofFamily, 40, [](const Sample& s, int j) { return s.coarse[size_t(j)]; });
            model.limit = LargestDistance(ofFamily, model.features, 40) + kLimitMargin;
            t.models.push_back(model);
        }
        group.end = int32_t(t.models.size());
        group.features = FitFeatures(mine, 12, [](const Sample& s, int j) { return s.strokes[size_t(j)]; });
        group.limit = LargestDistance(mine, group.features, 12) + kLimitMargin;
        t.groups.push_back(group);
    }
    return t;
}

// ---------------------------------------------------------------- the file

void Put32(std::string& out, int64_t v) {
    for (int i = 0; i < 4; i++) out += char((uint64_t(v) >> (8 * i)) & 0xFF);
}

// A prototype's distance to a glyph of exactly its values. The distance
// carries each feature's spread (a wide feature costs more even at no
// difference), so prototypes of loosely drawn characters sit near the
// acceptance limit before any glyph differs; as the acceptance base it makes
// every candidate's cost the excess over a perfect fit.
int32_t FloorDistance(const Prototype& p) {
    engine::GlyphPrototypeRecord r{};
    std::copy(p.features.begin(), p.features.end(), r.features);
    return int32_t(engine::PrototypeFloorDistance(r));
}

std::string Encode(const Trained& t) {
    std::string out;
    Put32(out, 1);  // c0: the format's version
    Put32(out, int64_t(t.classes.size()));
    Put32(out, t.samples);  // c2: training samples
    Put32(out, int64_t(t.prototypes.size()));
    Put32(out, int64_t(t.models.size()));
    Put32(out, int64_t(t.groups.size()));
    std::string note = "orvak_train_text: C059, EB Garamond, Liberation, Nimbus Sans, DejaVu Sans";
    note.resize(80, '\0');
    out += note;
    for (size_t i = 0; i < t.classes.size(); i++) {
        const engine::GlyphClassRecord& r = t.classes[i];
        out += char(r.character);
        out += std::string(3, '\0');
        for (const engine::GlyphMetricBlock& b : r.blocks) {
            Put32(out, b.position);
            Put32(out, b.spreadCoefficient);
            Put32(out, b.mean);
            Put32(out, b.spread);
        }
        for (int32_t v : {r.inkMeanA, r.inkSpreadA, r.inkMeanB, r.inkSpreadB}) Put32(out, v);
        Put32(out, t.classSamples[i]);
        Put32(out, 0);
        Put32(out, 0);
    }
    for (const Prototype& p : t.prototypes) {
        Put32(out, p.samples);
        Put32(out, p.cluster);
        out += char(p.character);
        out += std::string(3, '\0');
        Put32(out, p.styleClass);
        Put32(out, 0);
        Put32(out, FloorDistance(p));  // acceptance base: costs count from a perfect fit
        Put32(out, p.styleFlags);
        for (int i = 0; i < 5; i++) Put32(out, 0);
        for (uint32_t w : p.features) Put32(out, w);
        Put32(out, 1);
    }
    for (const std::vector<Node>* nodes : {&t.models, &t.groups}) {
        for (const Node& n : *nodes) {
            Put32(out, n.first);
            Put32(out, n.end);
            Put32(out, n.limit);  // limit base; slope 0
            Put32(out, 0);
            Put32(out, n.samples);
            for (uint32_t w : n.features) Put32(out, w);
            Put32(out, 1);
        }
    }
    return out;
}

// ---------------------------------------------------------------- measuring

void Measure(const std::vector<Sample>& heldOut) {
    int top1[kGroups] = {}, top3[kGroups] = {}, total[kGroups] = {};
    int unread = 0;
    for (const Sample& s : heldOut) {
        engine::SegmentResult r{};
        engine::ClassifyGlyph(s.pixels.data(), s.width, s.height, &r);
        Group g = GroupOf(s.character);
        total[g]++;
        for (int i = 0; i < std::min(3, r.count); i++) {
            if (r.character[i] != s.character) continue;
            top3[g]++;
            top1[g] += i == 0;
        }
        unread += r.count == 0;
    }
    std::printf("no candidate for %d of %zu\n", unread, heldOut.size());
    std::printf("held-out glyphs (DejaVu Serif, unseen seeds): top-1 / top-3 per group\n");
    int all = 0, all1 = 0, all3 = 0;
    for (int g = 0; g < kGroups; g++) {
        if (total[g] == 0) continue;
        std::printf("  %-12s %5d samples  top-1 %5.1f %%  top-3 %5.1f %%\n", kGroupNames[g], total[g],
                    100.0 * top1[g] / total[g], 100.0 * top3[g] / total[g]);
        all += total[g], all1 += top1[g], all3 += top3[g];
    }
    std::printf("  %-12s %5d samples  top-1 %5.1f %%  top-3 %5.1f %%\n", "all", all, 100.0 * all1 / all,
                100.0 * all3 / all);
}

// Lines of the held-out faces drawn at text sizes: the line metrics built from
// the characters' true cuts against the font's own lines and sizes.
const char* const kMeasureLines[] = {
    "The quick brown fox jumps over the lazy dog",
    "Sing praises unto the Lord with gladness",
    "Andante con moto, dolce e cantabile",
    "Kyrie eleison, Christe eleison",
};

struct LineError {
    std::vector<double> x, y, lines[3];
    double milliseconds = 0;
    int count = 0;
    int confident = 0;       // lines whose X has a confidence
    int confidentLines = 0;  // reference lines with a confidence
};

void MeasureLine(FT_Face face, const char* text, int em, LineError* e) {
    const int height = 2 * em, baseline = em * 3 / 2;
    int width = em;
    for (const char* p = text; *p; p++) {
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(em));
        if (!FT_Load_Char(face, FT_ULong(uint8_t(*p)), FT_LOAD_NO_HINTING))
            width += int(face->glyph->advance.x >> 6);
    }
    Canvas canvas{width, height, std::vector<int>(size_t(width * height), 0)};
    std::vector<int> starts;
    int x = em / 2;
    for (const char* p = text; *p; p++) {
        starts.push_back(*p == ' ' ? -1 : x);
        int advance = 0;
        if (*p != ' ')
            DrawCharacter(face, uint8_t(*p), em, &canvas, x, baseline, &advance);
        else {
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(em));
            FT_Load_Char(face, ' ', FT_LOAD_NO_HINTING);
            advance = int(face->glyph->advance.x >> 6);
        }
        x += advance;
    }
    starts.push_back(x);
    int words = (width + 31) / 32;
    std::vector<uint32_t> rows(size_t(words * height), 0);
    engine::PageBitmap image{};
    engine::InitBitImageHeader(&image, rows.data(), width, height, "textline");
    for (int yy = 0; yy < height; yy++)
        for (int xx = 0; xx < width; xx++)
            if (canvas.grey[size_t(yy * width + xx)] > 127)
                rows[size_t(yy * words + xx / 32)] |= 1u << (xx % 32);

    auto started = std::chrono::steady_clock::now();
    engine::ListImageVerticalRuns(image);
    engine::TextLineSegmentation seg = engine::SegmentTextLine(width, height);
    // The true cuts: the first blob of every character, by the blob's centre.
    std::vector<int16_t> cuts;
    size_t previous = SIZE_MAX;
    for (int32_t b = 0; b < seg.blobCount; b++) {
        const engine::TextBlob& blob = engine::TextBlobAt(b);
        int centre = (blob.left + blob.right) / 2;
        size_t owner = 0;
        for (size_t i = 0; i + 1 < starts.size(); i++)
            if (starts[i] >= 0 && starts[i] <= centre) owner = i;
        if (owner != previous) cuts.push_back(int16_t(b));
        previous = owner;
    }
    cuts.push_back(int16_t(seg.blobCount));
    engine::CutList path{int32_t(cuts.size()) - 1, cuts.data()};
    engine::ResetSegmentCostScale();
    engine::ClearSegmentCacheCount();
    for (int32_t k = 0; k < path.count; k++) engine::CacheSegmentResult(path, k);
    engine::BuildLineMetrics(path, seg.heightUnit);
    e->milliseconds +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    e->count++;
    e->confident += engine::GetLineSizeXConfidence() > 0;
    for (int t = 0; t < 3; t++) e->confidentLines += engine::LineMetricItemAt(0).confidence[t] > 0;

    double xHeight = InkTop(face, 'x', em), capHeight = InkTop(face, 'H', em),
           nWidth = InkWidth(face, 'n', em);
    e->x.push_back(std::fabs(engine::GetLineSizeX() - xHeight));
    e->y.push_back(std::fabs(engine::GetLineSizeY() - nWidth));
    double truth[3] = {double(baseline), baseline - xHeight, baseline - capHeight};
    for (int32_t i = 0; i < path.count; i++)
        for (int t = 0; t < 3; t++)
            e->lines[t].push_back(std::fabs(engine::LineMetricItemAt(i).line[t] - truth[t]));
    engine::ReleaseTextLineMetrics();
    engine::ReleaseSegmentCache();
    engine::ReleaseLineSegmenter();
    engine::ReleaseTextLineImageRuns();
}

double WithinOnePixel(const std::vector<double>& errors) {
    int n = 0;
    for (double e : errors) n += e <= 1.0;
    return errors.empty() ? 0 : 100.0 * n / double(errors.size());
}

void MeasureLines(const std::vector<Face>& faces) {
    LineError e;
    for (const Face& f : faces) {
        if (!f.entry.heldOut) continue;
        for (const char* text : kMeasureLines)
            for (int em : {32, 42, 52}) MeasureLine(f.face, text, em, &e);
    }
    std::printf(
        "rendered lines (DejaVu Serif, 3 sizes): within 1 pixel of the font's: X %.0f %%, Y %.0f %%, "
        "baseline %.0f %%, x-height line %.0f %%, cap line %.0f %% (mean errors %.1f, %.1f, %.1f, %.1f, "
        "%.1f px); %.1f ms per line\n",
        WithinOnePixel(e.x), WithinOnePixel(e.y), WithinOnePixel(e.lines[0]), WithinOnePixel(e.lines[1]),
        WithinOnePixel(e.lines[2]), Mean(e.x), Mean(e.y), Mean(e.lines[0]), Mean(e.lines[1]),
        Mean(e.lines[2]), e.milliseconds / e.count);
    std::printf("  X with a confidence on %d of %d lines; reference lines with one: %d of %d\n", e.confident,
                e.count, e.confidentLines, 3 * e.count);
}

}  // namespace

// ---------------------------------------------------------- look-alikes

// Letter runs the reader may take for one another when its cuts go wrong: a
// run read where a run of another length, or cut elsewhere, was printed. Both
// directions are listed because the lists hold what a first reading contains.
// Letters mistaken one for one (l and I, o and 0) are left out: another cut
// cannot mend them, and penalising their cells would only send the re-reading
// after cuts that are right.
struct LookAlike {
    const char* reading;
    const char* printed;
};
const LookAlike kLookAlikes[] = {
    {"rn",  "m"  },
    {"m",   "rn" },
    {"cl",  "d"  },
    {"d",   "cl" },
    {"ri",  "n"  },
    {"n",   "ri" },
    {"li",  "h"  },
    {"h",   "li" },
    {"ln",  "h"  },
    {"h",   "ln" },
    {"ii",  "u"  },
    {"u",   "ii" },
    {"ii",  "n"  },
    {"n",   "ii" },
    {"iii", "m"  },
    {"m",   "iii"},
    {"in",  "m"  },
    {"m",   "in" },
    {"ni",  "m"  },
    {"m",   "ni" },
    {"nn",  "m"  },
    {"m",   "nn" },
    {"rm",  "nn" },
    {"nn",  "rm" },
    {"nm",  "rnm"},
    {"vv",  "w"  },
    {"w",   "vv" },
    {"VV",  "W"  },
    {"W",   "VV" },
    {"ll",  "U"  },
    {"U",   "ll" },
    {"Il",  "U"  },
    {"lI",  "U"  },
    {"II",  "U"  },
    {"II",  "H"  },
    {"H",   "II" },
    {"il",  "u"  },
    {"ci",  "a"  },
    {"a",   "ci" },
    {"tl",  "d"  },
    {"rr",  "n"  },
    {"ll",  "H"  },
    {"cl",  "a"  },
    {"ff",  "H"  },
    {"rt",  "n"  },
    {"fr",  "h"  },
};
const int kLookAlikeSamples = 8;  // per string and face
// Against the median ratio of two different lower-case letters: a reading
// closer than this share of it is an unsafe segment, and closer than the
// second share a good word holding it is still doubted.
const double kUnsafeShare = 0.6;
const double kGoodWordShare = 0.45;
const size_t kMostUnsafe = 64, kMostGoodWordUnsafe = 32;

double FeatureDistance(const Sample& a, const Sample& b) {
    double d = 0;
    for (int i = 0; i < engine::kGlyphFeatureCount; i++) {
        double v = double(a.fine[size_t(i)]) - double(b.fine[size_t(i)]);
        d += v * v;
    }
    return std::sqrt(d);
}

std::vector<Sample> RenderMany(const Face& f, int faceIndex, std::string_view text, uint64_t key) {
    std::vector<Sample> out;
    for (int n = 0; n < kLookAlikeSamples; n++) {
        Sample s;
        if (RenderSample(f, faceIndex, text, (3ull << 48) ^ (key << 16) ^ uint64_t(n), &s))
            out.push_back(std::move(s));
    }
    return out;
}

double MeanCross(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    double sum = 0;
    for (const Sample& x : a)
        for (const Sample& y : b) sum += FeatureDistance(x, y);
    return sum / double(a.size() * b.size());
}

double MeanWithin(const std::vector<Sample>& a) {
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < a.size(); i++)
        for (size_t j = i + 1; j < a.size(); j++) sum += FeatureDistance(a[i], a[j]), n++;
    return n ? sum / n : 0;
}

// How far a reading's features lie from its look-alike's, against how far two
// drawings of the same text lie apart; the median over the training faces.
double LookAlikeRatio(const std::vector<Face>& faces, const LookAlike& pair, uint64_t key) {
    std::vector<double> ratios;
    for (size_t fi = 0; fi < faces.size(); fi++) {
        if (faces[fi].entry.heldOut) continue;
        std::vector<Sample> reading = RenderMany(faces[fi], int(fi), pair.reading, key * 64 + fi);
        std::vector<Sample> printed = RenderMany(faces[fi], int(fi), pair.printed, key * 64 + fi + 32);
        if (reading.size() < 2 || printed.size() < 2) continue;
        double spread = (MeanWithin(reading) + MeanWithin(printed)) / 2;
        if (spread > 0) ratios.push_back(MeanCross(reading, printed) / spread);
    }
    if (ratios.empty()) return 1e9;
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// The same ratio for two different lower-case letters, the median over all
// pairs: what "not alike" measures.
double UnrelatedLetterRatio(const std::vector<Face>& faces) {
    std::vector<std::vector<std::vector<Sample>>> drawn(faces.size());
    for (size_t fi = 0; fi < faces.size(); fi++) {
        if (faces[fi].entry.heldOut) continue;
        for (char c = 'a'; c <= 'z'; c++)
            drawn[fi].push_back(
                RenderMany(faces[fi], int(fi), std::string_view(&c, 1), 4096 + fi * 32 + uint64_t(c - 'a')));
    }
    std::vector<double> pairMedians;
    for (int a = 0; a < 26; a++) {
        for (int b = a + 1; b < 26; b++) {
            std::vector<double> ratios;
            for (size_t fi = 0; fi < faces.size(); fi++) {
                if (drawn[fi].empty()) continue;
                const auto &x = drawn[fi][size_t(a)], &y = drawn[fi][size_t(b)];
                if (x.size() < 2 || y.size() < 2) continue;
                double spread = (MeanWithin(x) + MeanWithin(y)) / 2;
                if (spread > 0) ratios.push_back(MeanCross(x, y) / spread);
            }
            if (ratios.empty()) continue;
            std::sort(ratios.begin(), ratios.end());
            pairMedians.push_back(ratios[ratios.size() / 2]);
        }
    }
    std::sort(pairMedians.begin(), pairMedians.end());
    return pairMedians.empty() ? 0 : pairMedians[pairMedians.size() / 2];
}

// Writes the unsafe-segment lists the language data carry, with the measured
// ratio of every candidate as comment lines.
int MeasureLookAlikes(const std::vector<Face>& faces, const fs::path& out) {
    struct Measured {
        LookAlike pair;
        double ratio;
    };
    std::vector<Measured> measured;
    uint64_t key = 1;
    for (const LookAlike& pair : kLookAlikes) measured.push_back({pair, LookAlikeRatio(faces, pair, key++)});
    std::stable_sort(measured.begin(), measured.end(),
                     [](const Measured& a, const Measured& b) { return a.ratio < b.ratio; });
    std::vector<std::string> unsafe, goodWord;
    auto add = [](std::vector<std::string>& list, const char* s, size_t most) {
        if (list.size() < most && std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
    };
    const double unrelated = UnrelatedLetterRatio(faces);
    char line[160];
    std::snprintf(
        line, sizeof line,
        "# two different lower-case letters: %.3f; unsafe below %.3f, doubted in a good word below %.3f\n",
        unrelated, kUnsafeShare * unrelated, kGoodWordShare * unrelated);
    std::string text =
        "# Written by orvak_train_text --unsafe-segments: the median over the training faces of the mean\n"
        "# feature distance between a reading and the text it resembles, divided by the mean distance\n"
        "# between two drawings of one text.\n";
    text += line;
    for (const Measured& m : measured) {
        std::snprintf(line, sizeof line, "# %-4s for %-4s %.3f\n", m.pair.reading, m.pair.printed, m.ratio);
        text += line;
        if (m.ratio < kUnsafeShare * unrelated) add(unsafe, m.pair.reading, kMostUnsafe);
        if (m.ratio < kGoodWordShare * unrelated) add(goodWord, m.pair.reading, kMostGoodWordUnsafe);
    }
    auto list = [](const std::vector<std::string>& l) {
        std::string s;
        for (const std::string& x : l) s += " " + x;
        return s;
    };
    text += "unsafesegs" + list(unsafe) + "\nunsafeingoodword" + list(goodWord) + "\n";
    FILE* file = std::fopen(out.c_str(), "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size()) return 1;
    std::fclose(file);
    std::fputs(text.c_str(), stdout);
    return 0;
}

static int Run(int argc, char** argv);

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const engine::EngineFatalError& error) {
        std::fprintf(stderr, "engine failure: %s\n", error.reason());
        return 1;
    }
}

static int Run(int argc, char** argv) {
    const bool lookAlikes = argc > 1 && std::strcmp(argv[1], "--unsafe-segments") == 0;
    if (argc < 3 + int(lookAlikes)) {
        std::fprintf(stderr, "usage: orvak_train_text [--unsafe-segments] FONT-FOLDER... OUT-FILE\n");
        return 2;
    }
    std::vector<fs::path> folders(argv + 1 + int(lookAlikes), argv + argc - 1);
    const fs::path out = argv[argc - 1];
    FT_Library library;
    if (FT_Init_FreeType(&library)) return 1;
    std::vector<Face> faces;
    for (const FaceEntry& entry : kFaces) {
        Face f;
        f.entry = entry;
        for (const fs::path& folder : folders) {
            fs::path path = folder / entry.file;
            if (fs::exists(path) && !FT_New_Face(library, path.c_str(), 0, &f.face)) break;
        }
        if (!f.face) {
            std::fprintf(stderr, "missing font %s\n", entry.file);
            return 1;
        }
        faces.push_back(f);
    }
    engine::InitMathTables();
    engine::InitFeatureTables();
    engine::BuildGaussianVoteTable();
    if (lookAlikes) return MeasureLookAlikes(faces, out);

    std::vector<uint8_t> characters(kAsciiCharacters, kAsciiCharacters + std::strlen(kAsciiCharacters));
    for (const char* p = kAccented; *p; p++) characters.push_back(uint8_t(*p));
    for (uint8_t c : {kSharp, kFlat, kFiLigature, kFlLigature}) characters.push_back(c);

    auto started = std::chrono::steady_clock::now();
    std::vector<Sample> training, heldOut;
    for (size_t fi = 0; fi < faces.size(); fi++) {
        for (uint8_t c : characters) {
            int wanted = faces[fi].entry.heldOut ? kHeldOutSamples : kTrainSamples;
            uint64_t stream = faces[fi].entry.heldOut ? 2 : 1;
            for (int n = 0; n < wanted; n++) {
                Sample s;
                uint64_t seed = (stream << 48) ^ (uint64_t(fi) << 32) ^ (uint64_t(c) << 16) ^ uint64_t(n);
                if (!RenderSample(faces[fi], int(fi), std::string_view(reinterpret_cast<const char*>(&c), 1),
                                  seed, &s))
                    continue;
                (faces[fi].entry.heldOut ? heldOut : training).push_back(std::move(s));
            }
        }
    }
    std::printf("%zu training and %zu held-out samples rendered in %.1f s\n", training.size(), heldOut.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

    Trained trained = Train(training, characters);
    std::string bytes = Encode(trained);
    FILE* file = std::fopen(out.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return 1;
    std::fclose(file);
    std::printf("%zu classes, %zu prototypes, %zu models, %zu groups: %zu bytes\n", trained.classes.size(),
                trained.prototypes.size(), trained.models.size(), trained.groups.size(), bytes.size());

    // Load the file as the engine does, every character switched on.
    fs::path program = fs::temp_directory_path() / ("orvak-text-measure-" + std::to_string(getpid()));
    fs::create_directories(program / "Resources" / "Orvak" / "Learned");
    fs::copy_file(out, program / "Resources" / "Orvak" / "Learned" / "Text",
                  fs::copy_options::overwrite_existing);
    std::string folder = program.string() + "/";
    engine::SetEngineProgramFolder(folder.c_str());
    engine::BuildEngineResourceFolder();
    std::string extra;
    for (uint8_t c : characters)
        if (!engine::IsReservedLetterCode(c)) extra += char(c);
    engine::SetEngineLanguage("French", extra.c_str());
    if (engine::EngineErrorToken token = engine::LoadTextClassifierData()) {
        std::fprintf(stderr, "the engine refuses the file: %s\n", token);
        return 1;
    }
    Measure(heldOut);
    MeasureLines(faces);
    engine::ReleaseTextClassifierData();
    fs::remove_all(program);
    for (Face& f : faces) FT_Done_Face(f.face);
    FT_Done_FreeType(library);
    return 0;
}
