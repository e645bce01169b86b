// render.cpp: the content-stream interpreter and the raster it paints.
#include "platform/pdf/render.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "platform/pdf/font.h"
#include "platform/pdf/imagedecode.h"
#include "platform/pdf/lexer.h"
#include "platform/pdf/scan.h"
#include "platform/pdf/stroke.h"

namespace pdf {

namespace {

// Turns a page's content into an 8-bit grey raster. RenderPage makes a white raster and gives the
// joined content to a Painter, whose Run gathers operands until a keyword comes and passes both to
// Operator. Paths stay in user space until painted, then become device outlines scanned into a
// sink that blends grey into pixels or fills a clip mask; images are sampled straight into the
// pixels. Forms, Type 3 glyphs and pattern cells go through Run again, one level deeper, on the
// same PageBudget. Colours become grey when set, so a pattern or shading paints as one mean value.
const int kMaxFormDepth = 12;       // forms and patterns drawing forms
const size_t kMaxStateDepth = 256;  // nested q
const size_t kMaxOperands = 64;     // more before an operator is damage
const int kMaxSupersample = 4;      // samples per device pixel and direction when an image shrinks
const size_t kMaxDashes = 64;       // entries of a dash array that are read
// Curves are flattened, and round parts of strokes cut, to within this many
// device pixels of the true shape.
const double kFlatness = 0.2;
// A pattern cell is drawn this many pixels square to take its mean colour.
const int kPatternCellPixels = 16;
// Samples along a shading's function for its mean colour.
const int kShadingSamples = 16;
const uint8_t kUnknownShadingGrey = 128;  // a shading whose colours cannot be evaluated
// Fonts a page may load; past them a font not yet loaded draws nothing, so
// that a page cannot make every text operator read a font program again.
const size_t kMaxFontLoads = 1000;
// Vertical writing: the glyph's origin lies this far (in ems) below its top.
const double kVerticalOriginDrop = 0.88;

// Appends the loops of more to out.
void AppendLoops(Outline* out, const Outline& more) {
    // Taken before the insert, because the new loop ends are shifted by it: with 4 points already
    // in out, an end of 3 in more becomes 7.
    size_t base = out->points.size();
    out->points.insert(out->points.end(), more.points.begin(), more.points.end());
    for (size_t end : more.loopEnds) out->loopEnds.push_back(base + end);
}

// A glyph outline under m as a path: moves, lines and curves flattened
// within tolerance of m's space.
PathBuilder GlyphPath(const GlyphOutline& glyph, const Matrix& m, double tolerance) {
    // Points are consumed in step with the kinds, one for a move or a line and three for a curve,
    // so the glyph must hold that many. They are transformed before flattening, which is why
    // tolerance belongs to the target space: ShowText passes kFlatness when that is device pixels,
    // and kFlatness divided by the scale when it is user space.
    PathBuilder path;
    size_t at = 0;
    for (GlyphOutline::Kind kind : glyph.kinds) {
        if (kind == GlyphOutline::kMove) {
            // A contour is closed when the next one starts, and the last one after the loop, so a
            // stroked glyph has no gap in its outline.
            if (path.HasCurrentPoint()) path.Close();
            path.MoveTo(m.Apply(glyph.points[at++]));
        } else if (kind == GlyphOutline::kLine) {
            path.LineTo(m.Apply(glyph.points[at++]));
        } else {
            path.CurveTo(m.Apply(glyph.points[at]), m.Apply(glyph.points[at + 1]),
                         m.Apply(glyph.points[at + 2]), tolerance);
            at += 3;
        }
    }
    if (path.HasCurrentPoint()) path.Close();
    return path;
}

// Default user space to device pixels, with the page's rotation.
Matrix PageMatrix(const PageInfo& page, double dpi) {
    // Pixels per user-space unit: 144 dpi with a userUnit of 1 gives 2. PDF's y axis points up and
    // the raster's down, so the default case negates y and puts the top edge b.y1 on row 0. The
    // offsets of the turned cases likewise bring a corner of the box to (0, 0): at 90 the column
    // is (y - b.y0) * s and the row (x - b.x0) * s.
    double s = dpi / 72.0 * page.userUnit;
    const PageBox& b = page.box;
    switch (page.rotate) {
    case 90: return {0, s, s, 0, -b.y0 * s, -b.x0 * s};
    case 180: return {-s, 0, 0, s, b.x1 * s, -b.y0 * s};
    case 270: return {0, -s, -s, 0, b.y1 * s, b.x1 * s};
    default: return {s, 0, 0, -s, -b.x0 * s, b.y1 * s};
    }
}

// Anything but a finite number reads as 0. SmallInt relies on this, since std::clamp would let a
// NaN through to the integer cast.
double Num(const Object& o) { return o.IsNumber() && std::isfinite(o.Number()) ? o.Number() : 0; }

// A small whole number from the file, clamped before it becomes an int.
int SmallInt(double v, int lo, int hi) { return int(std::clamp(v, double(lo), double(hi))); }

const int kMaxFunctionDepth = 4;        // stitching functions inside stitching functions
const size_t kMaxFunctionOutputs = 32;  // colour components

// Bad members become 0 instead of being dropped, so positions still match. A missing key or a
// value that is not an array gives an empty list, which the callers treat as absent.
std::vector<double> Numbers(Document& doc, const Object* array) {
    std::vector<double> v;
    if (array && array->type == ObjectType::kArray)
        for (const Object& o : array->items) v.push_back(Num(*doc.Resolve(&o)));
    return v;
}

// A one-input function at t: exponential (type 2), stitching (3) and sampled
// (0, nearest sample), or an array of such functions each giving one output.
// False for what it cannot evaluate (PostScript calculator functions).
bool EvaluateFunction(Document& doc, const Object& fn, double t, std::vector<double>* out, int depth) {
    // Arrays and stitching functions both go one level down, and the limit also ends a function
    // that refers back to itself. Depth starts at 0, so five levels are evaluated.
    if (depth > kMaxFunctionDepth) return false;
    if (fn.type == ObjectType::kArray) {
        out->clear();
        for (size_t i = 0; i < fn.items.size() && i < kMaxFunctionOutputs; i++) {
            std::vector<double> one;
            // Only the first output of a member counts. One member that fails makes the whole
            // array fail, so the caller does not get a colour with a gap in it.
            if (!EvaluateFunction(doc, *doc.Resolve(&fn.items[i]), t, &one, depth + 1) || one.empty())
                return false;
            out->push_back(one[0]);
        }
        return !out->empty();
    }
    if (!fn.IsDict()) return false;
    const Object* type = doc.Lookup(fn, "FunctionType");
    // A missing type becomes -1. That, and a type without a branch below such as 4, ends in the
    // final false.
    int kind = type && type->IsNumber() ? SmallInt(Num(*type), -1, 8) : -1;
    std::vector<double> domain = Numbers(doc, doc.Lookup(fn, "Domain"));
    // The two limits may come in either order. From here on t lies inside the domain, so the
    // sampled branch computes a position within its table.
    if (domain.size() >= 2) t = std::clamp(t, std::min(domain[0], domain[1]), std::max(domain[0], domain[1]));
    if (kind == 2) {
        std::vector<double> c0 = Numbers(doc, doc.Lookup(fn, "C0")), c1 = Numbers(doc, doc.Lookup(fn, "C1"));
        if (c0.empty()) c0 = {0};
        if (c1.empty()) c1 = {1};
        const Object* ne = doc.Lookup(fn, "N");
        double e = ne ? Num(*ne) : 1;
        // A negative t would give NaN under a fractional exponent, so it is raised to 0; 0 under a
        // negative exponent gives infinity, which is replaced by 0. With C0 {1, 0, 0}, C1 {0, 0,
        // 1}, N 1 and t 0.25 the output is {0.75, 0, 0.25}.
        double x = std::pow(std::max(t, 0.0), e);
        if (!std::isfinite(x)) x = 0;
        out->clear();
        for (size_t i = 0; i < std::min({c0.size(), c1.size(), kMaxFunctionOutputs}); i++)
            out->push_back(c0[i] + x * (c1[i] - c0[i]));
        return true;
    }
    if (kind == 3) {
        const Object* fns = doc.Lookup(fn, "Functions");
        std::vector<double> bounds = Numbers(doc, doc.Lookup(fn, "Bounds"));
        std::vector<double> encode = Numbers(doc, doc.Lookup(fn, "Encode"));
        if (!fns || fns->type != ObjectType::kArray || fns->items.empty() || domain.size() < 2) return false;
        // Finds the interval that holds t. A t equal to a bound belongs to the interval above it,
        // and the k + 1 test stops at the last function when Bounds is too long. With domain 0 to
        // 1, Bounds {0.5} and t 0.6, k is 1 and the interval runs from 0.5 to 1.
        size_t k = 0;
        while (k < bounds.size() && k + 1 < fns->items.size() && t >= bounds[k]) k++;
        double lo = k == 0 ? domain[0] : bounds[k - 1];
        double hi = k < bounds.size() ? bounds[k] : domain[1];
        // Encode maps the interval onto the subfunction's input, 0 to 1 if the pair is missing. In
        // the same example a pair of 1 and 0 runs the piece backwards: 1 + 0.1 * -1 / 0.5 = 0.8.
        // An interval without width takes e0, which avoids a division by zero.
        double e0 = 2 * k + 1 < encode.size() ? encode[2 * k] : 0,
               e1 = 2 * k + 1 < encode.size() ? encode[2 * k + 1] : 1;
        double u = hi > lo ? e0 + (t - lo) * (e1 - e0) / (hi - lo) : e0;
        return EvaluateFunction(doc, *doc.Resolve(&fns->items[k]), u, out, depth + 1);
    }
    if (kind == 0 && fn.type == ObjectType::kStream) {
        std::vector<double> size = Numbers(doc, doc.Lookup(fn, "Size"));
        std::vector<double> range = Numbers(doc, doc.Lookup(fn, "Range"));
        std::vector<double> decode = Numbers(doc, doc.Lookup(fn, "Decode"));
        const Object* bpsObject = doc.Lookup(fn, "BitsPerSample");
        int bps = bpsObject ? SmallInt(Num(*bpsObject), 0, 64) : 0;
        size_t outputs = range.size() / 2;
        // Only samples of whole bytes are read, and each pair in Range stands for one output. The
        // domain must be present because the sample index is computed from it.
        if (size.empty() || !(size[0] >= 1) || outputs == 0 || outputs > kMaxFunctionOutputs ||
            (bps != 8 && bps != 16) || domain.size() < 2)
            return false;
        double count = std::min(size[0], 65536.0);
        double span = domain[1] - domain[0];
        // Spreads the domain over positions 0 to count - 1, and the next line rounds to the
        // nearest: with 256 samples over 0 to 1, t 0.5 falls at 127.5 and takes sample 128.
        double at = span != 0 ? (t - domain[0]) / span * (count - 1) : 0;
        size_t index = size_t(std::clamp(std::lround(at), 0L, long(count - 1)));
        std::string data = doc.DecodeStream(fn);
        size_t bytes = size_t(bps / 8);
        out->clear();
        for (size_t o = 0; o < outputs; o++) {
            // The outputs of one sample lie side by side, so with three 8-bit outputs sample 128
            // starts at byte 384. Sixteen-bit values have their high byte first. A stream too
            // short for the sample fails the function instead of being read past its end.
            size_t pos = (index * outputs + o) * bytes;
            if (pos + bytes > data.size()) return false;
            double v = uint8_t(data[pos]);
            if (bytes == 2) v = v * 256 + uint8_t(data[pos + 1]);
            double max = bytes == 2 ? 65535 : 255;
            // Decode gives the output values that 0 and the largest sample stand for; where its
            // pair is missing, the output's Range serves.
            double d0 = 2 * o + 1 < decode.size() ? decode[2 * o] : range[2 * o];
            double d1 = 2 * o + 1 < decode.size() ? decode[2 * o + 1] : range[2 * o + 1];
            out->push_back(d0 + v / max * (d1 - d0));
        }
        return true;
    }
    return false;
}

// Blends a flat grey into the raster by each pixel's coverage, within a clip.
class BlendSink : public CoverageSink {
public:
    // The clip is kept by reference, so the sink must not outlive it; FillOutline builds one for a
    // single scan.
    BlendSink(Raster* raster, const Clip& clip, uint8_t grey) : raster_(raster), clip_(clip), grey_(grey) {}
    void Row(int32_t y, int32_t x0, const float* cover, int32_t n) override {
        // Coordinates are not checked here. FillOutline hands ScanOutline the clip box as its
        // limit, and the rows are expected to stay inside it.
        uint8_t* row = raster_->pixels.data() + size_t(y) * size_t(raster_->width);
        const CoverageMask* mask = clip_.mask.get();
        for (int32_t i = 0; i < n; i++) {
            float c = cover[i];
            if (mask) c *= mask->At(x0 + i, y) * (1.0f / 255);
            if (c <= 0) continue;
            uint8_t& px = row[x0 + i];
            // Moves the pixel toward the grey by the coverage: white under black at 0.25 becomes
            // 191.25, stored as 191. Capping c at 1 keeps the result between the two greys, so the
            // cast cannot wrap.
            px = uint8_t(std::lround(px + (grey_ - px) * std::min(c, 1.0f)));
        }
    }

private:
    Raster* raster_;
    const Clip& clip_;
    uint8_t grey_;
};

// Writes coverage into a new clip mask, limited by the clip it narrows.
class MaskSink : public CoverageSink {
public:
    MaskSink(CoverageMask* out, const Clip& old) : out_(out), old_(old) {}
    void Row(int32_t y, int32_t x0, const float* cover, int32_t n) override {
        const PixelBox& b = out_->box;
        // The mask covers only its own box, so page coordinates are made relative to the box's
        // corner, here for the row and below for the column.
        uint8_t* row = out_->cover.data() + size_t(y - b.y0) * size_t(b.x1 - b.x0);
        for (int32_t i = 0; i < n; i++) {
            int32_t x = x0 + i;
            float c = std::min(cover[i], 1.0f) * 255;
            // Multiplying by the old mask makes the clips intersect: half coverage, 127.5, over an
            // old value of 128 leaves 64.
            if (old_.mask) c = c * old_.mask->At(x, y) / 255;
            row[x - b.x0] = uint8_t(std::lround(c));
        }
    }

private:
    CoverageMask* out_;
    const Clip& old_;
};

// Runs a content stream, and those nested in it, against one raster. What q and Q save is in
// State; the path, the operands and the text object are not, so Run and DrawType3Glyph set those
// aside by hand. A pattern cell gets a Painter of its own that shares the document and the budget
// but no drawing state.
class Painter {
public:
    Painter(Document& doc, Raster* raster, PageBudget* budget) : doc_(doc), raster_(raster), budget_(budget) {
        // The clip starts as the whole raster, and ClipTo narrows it by intersection. Pixel writes
        // depend on that, since they use the box as their only limit.
        gs_.clip.box = {0, 0, raster->width, raster->height};
    }
    void Run(const std::string& content, const Object& resources, const Matrix& base, int depth);

private:
    // A current colour already reduced to grey, with the space in which the next operands are
    // read. For a pattern, space is the underlying one, used for the numbers given with an
    // uncoloured pattern.
    struct Paint {
        ColourSpace space;
        bool pattern = false;  // the Pattern space: colours are pattern names
        bool known = true;     // a space the decoder refused: colours guessed by their count
        uint8_t grey = 0;
    };
    // Copied whole by q and by Run. The font and the clip mask are held by shared pointers, so
    // copies share them, and a mask is released when the last state using it goes.
    struct State {
        Matrix ctm;
        Paint fill, stroke;
        StrokeStyle line;
        Clip clip;
        // The text state.
        std::shared_ptr<Font> font;
        double fontSize = 0, charSpacing = 0, wordSpacing = 0, horizontalScale = 1, leading = 0, rise = 0;
        int textRender = 0;
    };
    void Operator(const std::string& op, Lexer* lex, const Object& resources, int depth);
    void SetSpace(Paint* paint, const Object& name, const Object& resources);
    void SetDeviceColour(Paint* paint, Space space, int components);
    void SetColour(Paint* paint, const Object& resources, int depth);
    void SetDash();
    void ApplyExtGState(const std::string& name, const Object& resources);
    void PaintPath(bool fill, FillRule rule, bool stroke);
    Outline DeviceFillOutline() const;
    Outline DeviceStrokeOutline();
    void FillOutline(const Outline& outline, FillRule rule, uint8_t grey);
    void ClipTo(const Outline& outline, FillRule rule);
    void Shade(const std::string& name, const Object& resources);
    uint8_t ShadingGrey(const Object& shading);
    uint8_t PatternGrey(const std::string& name, const Object& resources, int depth, uint8_t uncoloured);
    void DrawXObject(const std::string& name, const Object& resources, int depth);
    void InlineImage(Lexer* lex, const Object& resources);
    void DrawImage(const GreyImage& img, const Matrix& m);
    std::shared_ptr<Font> FontNamed(const std::string& name, const Object& resources);
    void TextMove(double tx, double ty);
    void ShowText(const std::string& bytes, const Object& resources, int depth);
    void ShowArray(const Object& array, const Object& resources, int depth);
    void DrawType3Glyph(const std::shared_ptr<Font>& font, uint32_t code, const Matrix& toUser,
                        const Object& resources, int depth);

    Document& doc_;
    Raster* raster_;
    PageBudget* budget_;
    State gs_;
    std::vector<State> stack_;
    // Size of stack_ when the current Run began; at that depth Q does nothing.
    size_t stackFloor_ = 0;
    std::vector<Object> operands_;
    // Held in user space; the transform is applied when the path is painted or clipped to.
    PathBuilder path_;
    // W and W* only set this. The clip takes effect at the next painting operator, which itself
    // still paints under the old clip.
    bool clipPending_ = false;
    FillRule clipRule_ = FillRule::kNonZero;
    // The text object: its matrices, and the glyphs it clips to at its end.
    Matrix textMatrix_, lineMatrix_;
    // Device-space outlines gathered by ShowText until ET. They are outside State, so q and Q do
    // not touch them.
    Outline textClip_;
    bool textClipPending_ = false;
    std::map<int64_t, std::shared_ptr<Font>> fonts_;  // by the font dictionary's object number
    size_t fontLoads_ = 0;
};

void Painter::Run(const std::string& content, const Object& resources, const Matrix& base, int depth) {
    if (depth > kMaxFormDepth) throw PdfException("PDF forms nested too deeply");
    // A nested stream inherits the graphics state, colours, clip and font included, except for the
    // transform, which base replaces. Putting this copy back at the end undoes whatever the stream
    // changed.
    State saved = gs_;
    size_t savedDepth = stack_.size();
    size_t savedFloor = stackFloor_;
    stackFloor_ = savedDepth;  // a form cannot pop its caller's states
    std::vector<Object> callerOperands;
    // Swapping vectors moves no elements, so the array that ShowArray is walking in the caller's
    // operands stays valid while a Type 3 glyph runs.
    callerOperands.swap(operands_);  // a form starts with no operands of its caller
    PathBuilder callerPath;
    std::swap(callerPath, path_);  // nor with its caller's path
    gs_.ctm = base;
    Lexer lex(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    for (;;) {
        Token t = lex.Next();
        if (t.type == TokenType::kEnd) break;
        // The lexer returns true, false and null as keywords, but they are operands and go on to
        // be parsed as values.
        if (t.type == TokenType::kKeyword && t.text != "true" && t.text != "false" && t.text != "null") {
            budget_->SpendOperator();
            // Operator may clear the path, or run a nested stream that gives the caller's path
            // back afterwards. Only growth is charged, so neither case costs segments here.
            size_t segments = path_.SegmentCount();
            Operator(t.text, &lex, resources, depth);
            // A path costs as it grows, before it is painted.
            if (path_.SegmentCount() > segments) budget_->SpendSegments(path_.SegmentCount() - segments);
            operands_.clear();
            continue;
        }
        // An array or dictionary is parsed whole and counts as one operand. The 65th operand
        // without an operator raises the error.
        if (operands_.size() >= kMaxOperands) throw PdfException("Damaged PDF page content");
        operands_.push_back(lex.ParseObjectFrom(std::move(t), 0));
    }
    // Drops the states the stream pushed and did not pop. Since Q stops at the floor, the stack is
    // not shorter than savedDepth here and resize can only shrink it.
    stack_.resize(savedDepth);
    stackFloor_ = savedFloor;
    gs_ = saved;
    operands_.swap(callerOperands);
    std::swap(callerPath, path_);
}

// Carries out one operator on operands_. Where a branch tests the count or type of its operands
// and they do not fit, the operator is ignored and the rest of the content still draws. The colour
// operators sc, g, rg, k and their like take whatever operands there are and leave the judgement
// to SetColour.
void Painter::Operator(const std::string& op, Lexer* lex, const Object& resources, int depth) {
    const size_t n = operands_.size();
    auto point = [&](size_t i) { return Point{Num(operands_[i]), Num(operands_[i + 1])}; };
    // Curves are flattened as they join the path, in user space, so the pixel tolerance is divided
    // by the scale: at 2 pixels per unit, 0.2 becomes 0.1. The lower limit avoids a division by
    // zero under a collapsed transform.
    const double tolerance = kFlatness / std::max(1e-12, gs_.ctm.MaxScale());
    if (op == "q") {
        // Nested forms push onto the same stack, so the limit counts their states together with
        // their callers'.
        if (stack_.size() >= kMaxStateDepth) throw PdfException("PDF graphics states nested too deeply");
        stack_.push_back(gs_);
    } else if (op == "Q") {
        if (stack_.size() > stackFloor_) {
            gs_ = stack_.back();
            stack_.pop_back();
        }
    } else if (op == "cm" && n == 6) {
        Matrix m{Num(operands_[0]), Num(operands_[1]), Num(operands_[2]),
                 Num(operands_[3]), Num(operands_[4]), Num(operands_[5])};
        // The new matrix acts first and the existing transform after it. The other way round, a
        // translation would be measured in pixels instead of user units.
        gs_.ctm = m.Then(gs_.ctm);
    } else if (op == "m" && n == 2) {
        path_.MoveTo(point(0));
    } else if (op == "l" && n == 2) {
        path_.LineTo(point(0));
    } else if (op == "c" && n == 6) {
        path_.CurveTo(point(0), point(2), point(4), tolerance);
    } else if (op == "v" && n == 4) {
        // v leaves out the first control point, which is then the current point; y below leaves
        // out the second, which is then the end point.
        path_.CurveTo(path_.CurrentPoint(), point(0), point(2), tolerance);
    } else if (op == "y" && n == 4) {
        path_.CurveTo(point(0), point(2), point(2), tolerance);
    } else if (op == "h") {
        path_.Close();
    } else if (op == "re" && n == 4) {
        path_.Rectangle(Num(operands_[0]), Num(operands_[1]), Num(operands_[2]), Num(operands_[3]));
    } else if (op == "f" || op == "F") {
        PaintPath(true, FillRule::kNonZero, false);
    } else if (op == "f*") {
        PaintPath(true, FillRule::kEvenOdd, false);
    } else if (op == "S") {
        PaintPath(false, FillRule::kNonZero, true);
    } else if (op == "s") {
        path_.Close();
        PaintPath(false, FillRule::kNonZero, true);
    } else if (op == "B" || op == "B*") {
        PaintPath(true, op == "B" ? FillRule::kNonZero : FillRule::kEvenOdd, true);
    } else if (op == "b" || op == "b*") {
        path_.Close();
        PaintPath(true, op == "b" ? FillRule::kNonZero : FillRule::kEvenOdd, true);
    } else if (op == "n") {
        PaintPath(false, FillRule::kNonZero, false);
    } else if (op == "W" || op == "W*") {
        clipPending_ = true;
        clipRule_ = op == "W" ? FillRule::kNonZero : FillRule::kEvenOdd;
    } else if (op == "w" && n == 1) {
        gs_.line.width = std::fabs(Num(operands_[0]));
    } else if (op == "J" && n == 1) {
        // Clamped so that the cast yields 0, 1 or 2; a value outside that range takes the nearest.
        gs_.line.cap = LineCap(SmallInt(Num(operands_[0]), 0, 2));
    } else if (op == "j" && n == 1) {
        gs_.line.join = LineJoin(SmallInt(Num(operands_[0]), 0, 2));
    } else if (op == "M" && n == 1) {
        gs_.line.miterLimit = std::max(1.0, Num(operands_[0]));
    } else if (op == "d" && n == 2) {
        SetDash();
    } else if (op == "gs" && n == 1 && operands_[0].type == ObjectType::kName) {
        ApplyExtGState(operands_[0].text, resources);
    } else if (op == "cs" && n == 1) {
        SetSpace(&gs_.fill, operands_[0], resources);
    } else if (op == "CS" && n == 1) {
        SetSpace(&gs_.stroke, operands_[0], resources);
    } else if (op == "sc" || op == "scn") {
        SetColour(&gs_.fill, resources, depth);
    } else if (op == "SC" || op == "SCN") {
        SetColour(&gs_.stroke, resources, depth);
    } else if (op == "g" || op == "G") {
        SetDeviceColour(op == "g" ? &gs_.fill : &gs_.stroke, Space::kGray, 1);
    } else if (op == "rg" || op == "RG") {
        SetDeviceColour(op == "rg" ? &gs_.fill : &gs_.stroke, Space::kRgb, 3);
    } else if (op == "k" || op == "K") {
        SetDeviceColour(op == "k" ? &gs_.fill : &gs_.stroke, Space::kCmyk, 4);
    } else if (op == "sh" && n == 1 && operands_[0].type == ObjectType::kName) {
        Shade(operands_[0].text, resources);
    } else if (op == "BT") {
        textMatrix_ = lineMatrix_ = Matrix();
        textClip_ = Outline();
        textClipPending_ = false;
    } else if (op == "ET") {
        // Glyphs shown in a clipping mode clip together, once the text object ends.
        if (textClipPending_) ClipTo(textClip_, FillRule::kNonZero);
        textClip_ = Outline();
        textClipPending_ = false;
    } else if (op == "Tc" && n == 1) {
        gs_.charSpacing = Num(operands_[0]);
    } else if (op == "Tw" && n == 1) {
        gs_.wordSpacing = Num(operands_[0]);
    } else if (op == "Tz" && n == 1) {
        gs_.horizontalScale = Num(operands_[0]) / 100;
    } else if (op == "TL" && n == 1) {
        gs_.leading = Num(operands_[0]);
    } else if (op == "Ts" && n == 1) {
        gs_.rise = Num(operands_[0]);
    } else if (op == "Tf" && n == 2 && operands_[0].type == ObjectType::kName) {
        // A font that cannot be had leaves a null here. ShowText then draws nothing and does not
        // advance.
        gs_.font = FontNamed(operands_[0].text, resources);
        gs_.fontSize = Num(operands_[1]);
    } else if (op == "Tr" && n == 1) {
        gs_.textRender = SmallInt(Num(operands_[0]), 0, 7);
    } else if (op == "Td" && n == 2) {
        TextMove(Num(operands_[0]), Num(operands_[1]));
    } else if (op == "TD" && n == 2) {
        // TD also sets the leading, from the negated y, so that a later T* repeats the downward
        // step: 0 -14 TD gives a leading of 14.
        gs_.leading = -Num(operands_[1]);
        TextMove(Num(operands_[0]), Num(operands_[1]));
    } else if (op == "Tm" && n == 6) {
        textMatrix_ = lineMatrix_ = {Num(operands_[0]), Num(operands_[1]), Num(operands_[2]),
                                     Num(operands_[3]), Num(operands_[4]), Num(operands_[5])};
    } else if (op == "T*") {
        TextMove(0, -gs_.leading);
    } else if (op == "Tj" && n == 1 && operands_[0].type == ObjectType::kString) {
        ShowText(operands_[0].text, resources, depth);
    } else if (op == "'" && n == 1 && operands_[0].type == ObjectType::kString) {
        TextMove(0, -gs_.leading);
        ShowText(operands_[0].text, resources, depth);
    } else if (op == "\"" && n == 3 && operands_[2].type == ObjectType::kString) {
        // Word spacing comes first, then character spacing, and both stay in force after this
        // string.
        gs_.wordSpacing = Num(operands_[0]);
        gs_.charSpacing = Num(operands_[1]);
        TextMove(0, -gs_.leading);
        ShowText(operands_[2].text, resources, depth);
    } else if (op == "TJ" && n == 1 && operands_[0].type == ObjectType::kArray) {
        ShowArray(operands_[0], resources, depth);
    } else if (op == "Do" && n == 1 && operands_[0].type == ObjectType::kName) {
        DrawXObject(operands_[0].text, resources, depth);
    } else if (op == "BI") {
        // The image's bytes follow in the same content, so InlineImage gets the lexer itself and
        // moves it past them.
        InlineImage(lex, resources);
    }
    // Everything else (marked content, rendering intents, flatness, Type 3
    // metrics) changes nothing the grey page shows.
}

std::shared_ptr<Font> Painter::FontNamed(const std::string& name, const Object& resources) {
    const Object* fonts = doc_.Lookup(resources, "Font");
    // Find, unlike Lookup, leaves the reference unresolved, and its object number is the key of
    // the font cache. A font written directly in the resources has no such key and is loaded again
    // at each Tf.
    const Object* raw = fonts && fonts->IsDict() ? fonts->Find(name.c_str()) : nullptr;
    if (!raw) return nullptr;
    if (raw->type == ObjectType::kRef)
        if (auto found = fonts_.find(raw->integer); found != fonts_.end()) return found->second;
    const Object* dict = doc_.Resolve(raw);
    // Tested after the cache, so fonts already loaded there keep working once the limit is
    // reached.
    if (!dict->IsDict() || fontLoads_ >= kMaxFontLoads) return nullptr;
    fontLoads_++;
    std::shared_ptr<Font> font = Font::Load(doc_, *dict);
    if (raw->type == ObjectType::kRef) fonts_[raw->integer] = font;
    return font;
}

void Painter::TextMove(double tx, double ty) {
    // Moves from the start of the current line, not from where the last glyph ended, so
    // lineMatrix_ is the base and both matrices take the result.
    lineMatrix_ = Matrix{1, 0, 0, 1, tx, ty}.Then(lineMatrix_);
    textMatrix_ = lineMatrix_;
}

void Painter::ShowArray(const Object& array, const Object& resources, int depth) {
    for (const Object& item : array.items) {
        if (item.type == ObjectType::kString) {
            ShowText(item.text, resources, depth);
        } else if (item.IsNumber() && gs_.font) {
            // A number moves the next glyph back by thousandths of the font size.
            double shift = -Num(item) / 1000 * gs_.fontSize;
            // At font size 10 the number 120 gives a shift of -1.2, and -120 gives 1.2. Vertical
            // text shifts along y, where horizontal scaling plays no part.
            if (gs_.font->Vertical())
                textMatrix_ = Matrix{1, 0, 0, 1, 0, shift}.Then(textMatrix_);
            else
                textMatrix_ = Matrix{1, 0, 0, 1, shift * gs_.horizontalScale, 0}.Then(textMatrix_);
        }
    }
}

// Shows a string glyph by glyph by the text render mode: 0 fill, 1 stroke,
// 2 both, 3 neither, 4 to 6 the same as 0 to 2 and then clip, 7 only clip.
void Painter::ShowText(const std::string& bytes, const Object& resources, int depth) {
    std::shared_ptr<Font> font = gs_.font;
    if (!font) return;
    std::vector<ShownCode> codes;
    font->Decode(bytes, &codes);
    const int mode = gs_.textRender;
    const bool fill = mode == 0 || mode == 2 || mode == 4 || mode == 6;
    const bool stroke = mode == 1 || mode == 2 || mode == 5 || mode == 6;
    const bool clip = mode >= 4;
    if (clip) textClipPending_ = true;
    Outline fills, strokes;
    // Glyph coordinates are in ems, so the font size scales them. Horizontal scaling touches x
    // alone, and the rise lifts the glyph without moving the text position.
    const Matrix textSpace{gs_.fontSize * gs_.horizontalScale, 0, 0, gs_.fontSize, 0, gs_.rise};
    for (const ShownCode& shown : codes) {
        budget_->SpendGlyph();
        // Worked out anew for each glyph, because textMatrix_ advances at the foot of the loop.
        const Matrix toUser = textSpace.Then(textMatrix_);
        // Codes without a glyph and text in mode 3 draw nothing but still take their advance
        // below.
        if (shown.hasGlyph && mode != 3) {
            if (font->IsType3()) {
                // Type 3 glyphs are drawn at once and add no outline to the text clip, so the
                // clip-only mode 7 passes them by.
                if (fill || stroke) DrawType3Glyph(font, shown.code, toUser, resources, depth);
            } else if (const GlyphOutline* glyph = font->Outline(shown.glyph)) {
                Matrix place{shown.scaleX, 0, 0, 1, 0, 0};
                // A vertical glyph is moved left by verticalShift and down by the origin drop,
                // both in ems, so that the text position lies at its top instead of on its
                // baseline.
                if (font->Vertical())
                    place = {shown.scaleX, 0, 0, 1, -shown.verticalShift, -kVerticalOriginDrop};
                const Matrix glyphToUser = place.Then(toUser);
                if (fill || clip) {
                    PathBuilder path = GlyphPath(*glyph, glyphToUser.Then(gs_.ctm), kFlatness);
                    budget_->SpendSegments(path.SegmentCount());
                    Outline device;
                    for (const SubPath& sub : path.Subpaths()) device.AddLoop(sub.points);
                    // An even-odd glyph needs its own rule and is filled alone. The others are
                    // gathered and filled in one go after the loop, so a pixel that two glyphs
                    // share is blended once.
                    if (fill && glyph->evenOdd)
                        FillOutline(device, FillRule::kEvenOdd, gs_.fill.grey);
                    else if (fill)
                        AppendLoops(&fills, device);
                    if (clip) AppendLoops(&textClip_, device);
                }
                if (stroke) {
                    // Stroked in user space, so the pen takes the transform's shape.
                    PathBuilder path =
                        GlyphPath(*glyph, glyphToUser, kFlatness / std::max(1e-12, gs_.ctm.MaxScale()));
                    budget_->SpendSegments(path.SegmentCount());
                    // DeviceStrokeOutline works on path_, so the glyph is swapped in for the call
                    // and the content's own path put back after it.
                    std::swap(path, path_);
                    AppendLoops(&strokes, DeviceStrokeOutline());
                    std::swap(path, path_);
                }
            }
        }
        // Spacing is added to the advance after the font size has scaled it. An advance of 0.5 at
        // size 12 with spacing 1 and horizontal scale 0.5 moves (6 + 1) * 0.5 = 3.5. Vertical text
        // steps down, so negative spacing widens the step: an advance of 1 at size 10 with spacing
        // -2 moves by -12.
        const double spacing = gs_.charSpacing + (shown.space ? gs_.wordSpacing : 0);
        if (font->Vertical())
            textMatrix_ = Matrix{1, 0, 0, 1, 0, -shown.advance * gs_.fontSize + spacing}.Then(textMatrix_);
        else
            textMatrix_ =
                Matrix{1, 0, 0, 1, (shown.advance * gs_.fontSize + spacing) * gs_.horizontalScale, 0}.Then(
                    textMatrix_);
    }
    // The gathered strokes go on after the fills of the whole string, so a neighbour's fill does
    // not cover them.
    if (!fills.Empty()) FillOutline(fills, FillRule::kNonZero, gs_.fill.grey);
    if (!strokes.Empty()) FillOutline(strokes, FillRule::kNonZero, gs_.stroke.grey);
}

// A Type 3 glyph is a content stream of its own, drawn through the font
// matrix at the glyph's place; the text object around it is kept.
void Painter::DrawType3Glyph(const std::shared_ptr<Font>& font, uint32_t code, const Matrix& toUser,
                             const Object& resources, int depth) {
    const Object* proc = font->CharProc(code);
    if (!proc) return;
    proc = doc_.Resolve(proc);
    if (proc->type != ObjectType::kStream) return;
    const Object& own = font->Type3Resources();
    // The text matrices and the pending clip are outside State, so Run does not restore them.
    // Without these copies a BT inside the glyph would reset the matrices in mid-string and wipe
    // the clip outlines gathered so far.
    Matrix text = textMatrix_, line = lineMatrix_;
    Outline clip = std::move(textClip_);
    bool pending = textClipPending_;
    // Run replaces only the transform, so the glyph starts with the current colour and clip. The
    // extra level of depth ends a glyph that shows itself.
    Run(doc_.DecodeStream(*proc), own.IsDict() ? own : resources,
        font->FontMatrix().Then(toUser).Then(gs_.ctm), depth + 1);
    textMatrix_ = text;
    lineMatrix_ = line;
    textClip_ = std::move(clip);
    textClipPending_ = pending;
}

void Painter::SetSpace(Paint* paint, const Object& name, const Object& resources) {
    Paint p;
    const Object* cs = &name;
    if (name.type == ObjectType::kName && name.text != "DeviceGray" && name.text != "DeviceRGB" &&
        name.text != "DeviceCMYK" && name.text != "Pattern") {
        // Device names and Pattern are taken as they stand. Other names are looked up in the
        // resources, and one not found there goes on unchanged to ReadColourSpace.
        const Object* spaces = doc_.Lookup(resources, "ColorSpace");
        const Object* named = spaces && spaces->IsDict() ? doc_.Lookup(*spaces, name.text.c_str()) : nullptr;
        if (named) cs = named;
    }
    cs = doc_.Resolve(cs);
    // The family is either the name itself or the first member of an array, as in [/Pattern
    // /DeviceRGB].
    const Object* family =
        cs->type == ObjectType::kArray && !cs->items.empty() ? doc_.Resolve(&cs->items[0]) : cs;
    if (family->IsName("Pattern")) {
        p.pattern = true;
        // An uncoloured pattern's colour is given in the underlying space.
        if (cs->type == ObjectType::kArray && cs->items.size() >= 2) {
            try {
                p.space = ReadColourSpace(doc_, &cs->items[1]);
            } catch (const PdfException&) {
                p.known = false;
            }
        }
    } else {
        try {
            p.space = ReadColourSpace(doc_, cs);
        } catch (const PdfException&) {
            p.known = false;  // Lab and the like: drawn, in a colour guessed from the components
        }
    }
    // Choosing a space also resets the colour, so painting before the next colour operator uses
    // the initial colour of the new space.
    std::vector<double> start = InitialColour(p.space);
    p.grey = ColourGrey(p.space, start.data(), start.size());
    *paint = p;
}

void Painter::SetDeviceColour(Paint* paint, Space space, int components) {
    Paint p;
    p.space.space = space;
    p.space.components = components;
    *paint = p;
    // The space just set is not a pattern, so SetColour uses neither the resources nor the depth,
    // and an empty object is enough.
    SetColour(paint, Object(), 0);
}

void Painter::SetColour(Paint* paint, const Object& resources, int depth) {
    std::vector<double> v;
    for (const Object& o : operands_)
        if (o.IsNumber()) v.push_back(Num(o));
    if (paint->pattern) {
        // The pattern's name comes last, after any numbers that colour an uncoloured pattern.
        // Without a name the grey stays as it was.
        if (operands_.empty() || operands_.back().type != ObjectType::kName) return;
        uint8_t uncoloured = ColourGrey(paint->space, v.data(), v.size());
        paint->grey = PatternGrey(operands_.back().text, resources, depth, uncoloured);
        return;
    }
    if (!paint->known || paint->space.components != int(v.size())) {
        // A space we could not read, or operands that do not fit it: the count
        // of components says what they are, as for the device spaces.
        ColourSpace guess;
        // One number is read as grey, three as RGB and four as CMYK; with another count the
        // present grey stays. It also stays when the count is wrong for an indexed space, whose
        // numbers are places in a palette and not colour components.
        guess.space = v.size() == 3 ? Space::kRgb : v.size() == 4 ? Space::kCmyk : Space::kGray;
        if (v.size() != 1 && v.size() != 3 && v.size() != 4) return;
        if (paint->known && paint->space.space == Space::kIndexed) return;
        paint->grey = ColourGrey(guess, v.data(), v.size());
        return;
    }
    paint->grey = ColourGrey(paint->space, v.data(), v.size());
}

void Painter::SetDash() {
    // Operands of a content stream hold no references, so the entries are read directly, while
    // ApplyExtGState has to resolve its own.
    const Object& array = operands_[0];
    if (array.type != ObjectType::kArray) return;
    gs_.line.dash.clear();
    for (size_t i = 0; i < array.items.size() && i < kMaxDashes; i++)
        gs_.line.dash.push_back(Num(array.items[i]));
    gs_.line.dashPhase = Num(operands_[1]);
}

void Painter::ApplyExtGState(const std::string& name, const Object& resources) {
    const Object* states = doc_.Lookup(resources, "ExtGState");
    const Object* st = states && states->IsDict() ? doc_.Lookup(*states, name.c_str()) : nullptr;
    if (!st || !st->IsDict()) return;
    auto number = [&](const char* key, double* out) {
        const Object* v = doc_.Lookup(*st, key);
        if (v && v->IsNumber()) *out = Num(*v);
    };
    // Starting from the present values keeps the settings the dictionary lacks. All four then pass
    // the same limits as the w, J, j and M operators.
    double lw = gs_.line.width, lc = double(gs_.line.cap), lj = double(gs_.line.join),
           ml = gs_.line.miterLimit;
    number("LW", &lw);
    number("LC", &lc);
    number("LJ", &lj);
    number("ML", &ml);
    gs_.line.width = std::fabs(lw);
    gs_.line.cap = LineCap(SmallInt(lc, 0, 2));
    gs_.line.join = LineJoin(SmallInt(lj, 0, 2));
    gs_.line.miterLimit = std::max(1.0, ml);
    const Object* d = doc_.Lookup(*st, "D");
    if (d && d->type == ObjectType::kArray && d->items.size() == 2) {
        const Object* array = doc_.Resolve(&d->items[0]);
        if (array->type == ObjectType::kArray) {
            gs_.line.dash.clear();
            for (size_t i = 0; i < array->items.size() && i < kMaxDashes; i++)
                gs_.line.dash.push_back(Num(*doc_.Resolve(&array->items[i])));
            gs_.line.dashPhase = Num(*doc_.Resolve(&d->items[1]));
        }
    }
}

Outline Painter::DeviceFillOutline() const {
    Outline out;
    std::vector<Point> loop;
    for (const SubPath& s : path_.Subpaths()) {
        loop.clear();
        for (const Point& p : s.points) loop.push_back(gs_.ctm.Apply(p));
        out.AddLoop(loop);
    }
    return out;
}

Outline Painter::DeviceStrokeOutline() {
    Outline out;
    StrokeStyle style = gs_.line;
    // Dash lengths are user-space lengths, so the path is cut before any transform. The style is a
    // copy, and clearing its dashes leaves the graphics state as it was.
    std::vector<SubPath> dashed = DashPath(path_.Subpaths(), style, budget_);
    style.dash.clear();
    const double scale = gs_.ctm.MaxScale();
    if (!std::isfinite(scale)) return out;
    // A width of 0.25 at 2 pixels per unit is half a pixel and comes here. So does a scale of 0,
    // which means the division by scale further down cannot be by zero.
    if (style.width * scale < 1) {
        // The thinnest line the page can show (and width 0 asks for): one
        // device pixel wide, drawn in device space whatever the transform.
        for (SubPath& s : dashed)
            for (Point& p : s.points) p = gs_.ctm.Apply(p);
        style.width = 1;
        for (const std::vector<Point>& outline : StrokeOutline(dashed, style, kFlatness, budget_))
            out.AddLoop(outline);
        return out;
    }
    std::vector<Point> loop;
    for (const std::vector<Point>& outline : StrokeOutline(dashed, style, kFlatness / scale, budget_)) {
        loop.clear();
        for (const Point& p : outline) loop.push_back(gs_.ctm.Apply(p));
        out.AddLoop(loop);
    }
    return out;
}

// Ends the current path: the fill first, the stroke over its edge, then a pending clip. All three
// steps read path_, so it is cleared last. The n operator comes here with nothing to paint, for
// the clip and the clearing alone.
void Painter::PaintPath(bool fill, FillRule rule, bool stroke) {
    if (fill) FillOutline(DeviceFillOutline(), rule, gs_.fill.grey);
    if (stroke) FillOutline(DeviceStrokeOutline(), FillRule::kNonZero, gs_.stroke.grey);
    if (clipPending_) ClipTo(DeviceFillOutline(), clipRule_);
    clipPending_ = false;
    path_.Clear();
}

void Painter::FillOutline(const Outline& outline, FillRule rule, uint8_t grey) {
    if (outline.Empty() || gs_.clip.box.Empty()) return;
    BlendSink sink(raster_, gs_.clip, grey);
    ScanOutline(outline, rule, gs_.clip.box, budget_, &sink);
}

void Painter::ClipTo(const Outline& outline, FillRule rule) {
    PixelBox rect;
    // An upright rectangle only narrows the box. A mask already in force stays and still applies
    // to the pixels that remain, since it is read by page coordinates.
    if (AxisAlignedRectangle(outline, &rect)) {
        gs_.clip.box = gs_.clip.box.Intersect(rect);  // the common case needs no mask
        return;
    }
    PixelBox box = OutlineBounds(outline).Intersect(gs_.clip.box);
    // No pixel lies inside both the outline and the old clip, so no mask is built and the old one
    // is let go.
    if (box.Empty()) {
        gs_.clip = Clip();
        return;
    }
    const uint64_t pixels = uint64_t(box.x1 - box.x0) * uint64_t(box.y1 - box.y0);
    // Both charges come before the memory is taken. The deleter below gives back the same count
    // that HoldMask took, once the last state sharing the mask is gone.
    budget_->SpendPaint(pixels);
    budget_->HoldMask(pixels);
    // The budget outlives every state that holds the mask.
    PageBudget* budget = budget_;
    std::shared_ptr<CoverageMask> mask(new CoverageMask, [budget, pixels](CoverageMask* m) {
        budget->DropMask(pixels);
        delete m;
    });
    mask->box = box;
    // Zero means clipped away, so pixels that the scan does not report stay hidden.
    mask->cover.assign(size_t(pixels), 0);
    // The sink reads gs_.clip as the old clip, so the box and mask there are replaced only after
    // the scan has finished.
    MaskSink sink(mask.get(), gs_.clip);
    ScanOutline(outline, rule, box, budget_, &sink);
    gs_.clip.box = box;
    gs_.clip.mask = std::move(mask);
}

// A shading fills the whole clip in its mean colour.
void Painter::Shade(const std::string& name, const Object& resources) {
    const Object* shadings = doc_.Lookup(resources, "Shading");
    const Object* sh = shadings && shadings->IsDict() ? doc_.Lookup(*shadings, name.c_str()) : nullptr;
    if (!sh || !sh->IsDict() || gs_.clip.box.Empty()) return;
    const PixelBox& b = gs_.clip.box;
    // The clip box is painted as an ordinary outline, so a clip mask still shapes the result in
    // BlendSink.
    Outline all;
    all.AddLoop({
        {double(b.x0), double(b.y0)},
        {double(b.x1), double(b.y0)},
        {double(b.x1), double(b.y1)},
        {double(b.x0), double(b.y1)}
    });
    FillOutline(all, FillRule::kNonZero, ShadingGrey(*sh));
}

// The mean of the shading's colours: its function sampled over its domain,
// or its background when the colours come from a mesh.
uint8_t Painter::ShadingGrey(const Object& shading) {
    ColourSpace cs;
    try {
        cs = ReadColourSpace(doc_, doc_.Lookup(shading, "ColorSpace"));
    } catch (const PdfException&) {
        return kUnknownShadingGrey;
    }
    const Object* fn = doc_.Lookup(shading, "Function");
    std::vector<std::vector<double>> samples;
    if (fn && !fn->IsNull()) {
        double t0 = 0, t1 = 1;
        const Object* domain = doc_.Lookup(shading, "Domain");
        if (domain && domain->type == ObjectType::kArray && domain->items.size() >= 2) {
            t0 = Num(*doc_.Resolve(&domain->items[0]));
            t1 = Num(*doc_.Resolve(&domain->items[1]));
        }
        for (int i = 0; i < kShadingSamples; i++) {
            // Samples lie in the middle of their intervals: over 0 to 1 they run from 0.03125 to
            // 0.96875, which weights all parts of the domain alike.
            double t = t0 + (t1 - t0) * (i + 0.5) / kShadingSamples;
            std::vector<double> out;
            // One failure discards the samples already taken, so the mean does not rest on part of
            // the domain; the background is tried instead.
            if (!EvaluateFunction(doc_, *fn, t, &out, 0)) {
                samples.clear();
                break;
            }
            samples.push_back(std::move(out));
        }
    }
    if (samples.empty()) {
        const Object* bg = doc_.Lookup(shading, "Background");
        if (!bg || bg->type != ObjectType::kArray) return kUnknownShadingGrey;
        std::vector<double> v;
        for (const Object& o : bg->items) v.push_back(Num(*doc_.Resolve(&o)));
        return ColourGrey(cs, v.data(), v.size());
    }
    int sum = 0;
    for (const std::vector<double>& v : samples) sum += ColourGrey(cs, v.data(), v.size());
    // Adding half the count rounds the mean to the nearest value instead of down.
    return uint8_t((sum + int(samples.size()) / 2) / int(samples.size()));
}

// A pattern paints in its mean colour: a shading pattern its shading's, a
// coloured tiling pattern the mean of its cell drawn small, an uncoloured
// one the colour given with it.
uint8_t Painter::PatternGrey(const std::string& name, const Object& resources, int depth,
                             uint8_t uncoloured) {
    const Object* patterns = doc_.Lookup(resources, "Pattern");
    const Object* pat = patterns && patterns->IsDict() ? doc_.Lookup(*patterns, name.c_str()) : nullptr;
    // The fallback here and below is the grey SetColour worked out from the numbers given with the
    // pattern's name.
    if (!pat || !pat->IsDict()) return uncoloured;
    const Object* type = doc_.Lookup(*pat, "PatternType");
    if (type && type->IsNumber() && Num(*type) == 2) {
        const Object* sh = doc_.Lookup(*pat, "Shading");
        return sh && sh->IsDict() ? ShadingGrey(*sh) : kUnknownShadingGrey;
    }
    const Object* paintType = doc_.Lookup(*pat, "PaintType");
    if (paintType && paintType->IsNumber() && Num(*paintType) == 2) return uncoloured;
    // At the depth limit the pattern takes the fallback, because Run one level deeper would throw
    // and end the whole page.
    if (pat->type != ObjectType::kStream || depth >= kMaxFormDepth) return uncoloured;
    const Object* bbox = doc_.Lookup(*pat, "BBox");
    if (!bbox || bbox->type != ObjectType::kArray || bbox->items.size() != 4) return uncoloured;
    double x0 = Num(*doc_.Resolve(&bbox->items[0])), y0 = Num(*doc_.Resolve(&bbox->items[1]));
    double x1 = Num(*doc_.Resolve(&bbox->items[2])), y1 = Num(*doc_.Resolve(&bbox->items[3]));
    // Both sides are divisors below, so a box without width or height is turned away here.
    if (!(std::fabs(x1 - x0) > 1e-9 && std::fabs(y1 - y0) > 1e-9)) return uncoloured;
    Raster cell;
    cell.width = cell.height = kPatternCellPixels;
    // The cell starts white like the page, so bare parts lighten the mean: a cell half covered in
    // black gives 127. Its bounding box is stretched over all 16 by 16 pixels with the top edge on
    // row 0; for a box 8 units wide sx is 2.
    cell.pixels.assign(size_t(kPatternCellPixels * kPatternCellPixels), 255);
    double sx = kPatternCellPixels / (x1 - x0), sy = kPatternCellPixels / (y1 - y0);
    Matrix toCell{sx, 0, 0, -sy, -x0 * sx, y1 * sy};
    const Object* own = doc_.Lookup(*pat, "Resources");
    // A separate Painter starts from a fresh state, so the caller's colours, clip and path have no
    // effect on the cell. The shared budget still counts its work.
    Painter cellPainter(doc_, &cell, budget_);
    cellPainter.Run(doc_.DecodeStream(*pat), own && own->IsDict() ? *own : resources, toCell, depth + 1);
    int sum = 0;
    for (uint8_t v : cell.pixels) sum += v;
    return uint8_t(sum / int(cell.pixels.size()));
}

void Painter::DrawXObject(const std::string& name, const Object& resources, int depth) {
    const Object* xobjects = doc_.Lookup(resources, "XObject");
    const Object* x = xobjects && xobjects->IsDict() ? doc_.Lookup(*xobjects, name.c_str()) : nullptr;
    if (!x || x->type != ObjectType::kStream) return;  // a missing resource draws nothing
    const Object* subtype = doc_.Lookup(*x, "Subtype");
    if (subtype && subtype->IsName("Image")) {
        std::string codec;
        Object parms;
        std::string data = doc_.DecodeStream(*x, &codec, &parms);
        DrawImage(DecodeImage(doc_, *x, data, codec, parms), gs_.ctm);
    } else if (subtype && subtype->IsName("Form")) {
        Matrix m;
        if (const Object* mo = doc_.Lookup(*x, "Matrix");
            mo && mo->type == ObjectType::kArray && mo->items.size() == 6)
            m = {Num(*doc_.Resolve(&mo->items[0])), Num(*doc_.Resolve(&mo->items[1])),
                 Num(*doc_.Resolve(&mo->items[2])), Num(*doc_.Resolve(&mo->items[3])),
                 Num(*doc_.Resolve(&mo->items[4])), Num(*doc_.Resolve(&mo->items[5]))};
        const Object* own = doc_.Lookup(*x, "Resources");
        std::string content = doc_.DecodeStream(*x);
        // A form without resources of its own uses those of the stream that draws it.
        Object keep = own && own->IsDict() ? *own : resources;
        Matrix formMatrix = m.Then(gs_.ctm);
        // Run puts gs_ back as it found it, and by then that includes the clip to the bounding
        // box. The caller's clip is therefore kept here and restored after Run.
        Clip callerClip = gs_.clip;
        // A form draws only inside its bounding box.
        std::vector<double> bbox = Numbers(doc_, doc_.Lookup(*x, "BBox"));
        if (bbox.size() == 4) {
            // All four corners are transformed, because under a rotation the box is no longer
            // upright and two corners would not give its shape.
            Outline box;
            box.AddLoop({formMatrix.Apply({bbox[0], bbox[1]}), formMatrix.Apply({bbox[2], bbox[1]}),
                         formMatrix.Apply({bbox[2], bbox[3]}), formMatrix.Apply({bbox[0], bbox[3]})});
            ClipTo(box, FillRule::kNonZero);
        }
        Run(content, keep, formMatrix, depth + 1);
        gs_.clip = callerClip;
    }
}
void Painter::InlineImage(Lexer* lex, const Object& resources) {
    static const char* const kLongNames[][2] = {
        {"BPC", "BitsPerComponent"},
        {"CS",  "ColorSpace"      },
        {"D",   "Decode"          },
        {"DP",  "DecodeParms"     },
        {"F",   "Filter"          },
        {"H",   "Height"          },
        {"W",   "Width"           },
        {"IM",  "ImageMask"       },
        {"I",   "Interpolate"     }
    };
    Object dict;
    // Typed as a stream, with its bytes filled in below, so that it can go through the same
    // decoding calls as an image XObject.
    dict.type = ObjectType::kStream;
    for (;;) {
        Token key = lex->Next();
        if (key.type == TokenType::kKeyword && key.text == "ID") break;
        if (key.type != TokenType::kName) throw PdfException("Damaged PDF inline image");
        // Short keys are replaced by their full names; keys already written in full match no short
        // one and pass unchanged.
        for (const auto& names : kLongNames)
            if (key.text == names[0]) key.text = names[1];
        dict.entries.emplace_back(key.text, lex->ParseObject());
    }
    // A named colour space of an inline image is a resource.
    if (Object* cs = dict.Find("ColorSpace"); cs && cs->type == ObjectType::kName) {
        // A name that the resources do not define, such as DeviceGray, is left in place.
        const Object* spaces = doc_.Lookup(resources, "ColorSpace");
        const Object* named = spaces && spaces->IsDict() ? doc_.Lookup(*spaces, cs->text.c_str()) : nullptr;
        if (named && !named->IsNull()) *cs = *named;
    }
    const uint8_t* d = lex->Data();
    size_t start = lex->Pos() + 1;  // one white-space byte follows ID
    size_t end = start;
    // The end of the data has to be searched for. EI counts only with white space before it and
    // white space or the end of the content after it, because the same two letters can occur
    // inside binary data; such a hit is stepped over.
    for (;;) {
        end = FindBytes(d, lex->Size(), end, "EI");
        if (end == std::string::npos) throw PdfException("Damaged PDF inline image");
        bool before = end > start && IsPdfWhite(d[end - 1]);
        bool after = end + 2 >= lex->Size() || IsPdfWhite(d[end + 2]);
        if (before && after) break;
        end += 2;
    }
    // The white-space byte before EI is not image data: with a start of 10 and EI found at 25,
    // bytes 10 to 23 are kept.
    size_t dataEnd = end > start ? end - 1 : start;
    dict.streamData.assign(reinterpret_cast<const char*>(d) + std::min(start, dataEnd),
                           dataEnd - std::min(start, dataEnd));
    // Reading resumes after EI; otherwise the lexer would take the image's bytes for operands and
    // operators.
    lex->Seek(end + 2);
    std::string codec;
    Object parms;
    std::string data = doc_.DecodeStream(dict, &codec, &parms);
    DrawImage(DecodeImage(doc_, dict, data, codec, parms), gs_.ctm);
}

// Paints the unit square under m: every device pixel samples the image at up
// to kMaxSupersample^2 points, so that a shrunk scan keeps its thin lines.
void Painter::DrawImage(const GreyImage& img, const Matrix& m) {
    Matrix inv;
    // Each device pixel is traced back into the image through the inverse, so a matrix without
    // one, which flattens the image to no area, draws nothing.
    if (img.width <= 0 || img.height <= 0 || !m.Invert(&inv)) return;
    double xs[4] = {m.e, m.e + m.a, m.e + m.c, m.e + m.a + m.c};
    double ys[4] = {m.f, m.f + m.b, m.f + m.d, m.f + m.b + m.d};
    // Corners far off the page are clamped before they become integers.
    auto pixel = [](double v) {
        return int64_t(std::clamp(v, -double(kMaxRasterSide), 2.0 * kMaxRasterSide));
    };
    const Clip& clip = gs_.clip;
    // The box around the four transformed corners, cut to the clip box. This limit keeps the row
    // writes below inside the raster.
    int64_t x0 = std::max<int64_t>(clip.box.x0, pixel(std::floor(*std::min_element(xs, xs + 4))));
    int64_t x1 = std::min<int64_t>(clip.box.x1, pixel(std::ceil(*std::max_element(xs, xs + 4))));
    int64_t y0 = std::max<int64_t>(clip.box.y0, pixel(std::floor(*std::min_element(ys, ys + 4))));
    int64_t y1 = std::min<int64_t>(clip.box.y1, pixel(std::ceil(*std::max_element(ys, ys + 4))));
    if (x1 <= x0 || y1 <= y0) return;
    // Charged for the whole area before the loop starts, not pixel by pixel.
    budget_->SpendPaint(uint64_t((x1 - x0) * (y1 - y0)));
    // Image pixels per device pixel along each side; the larger ratio sets k. 3000 columns over
    // 1000 pixels give 3, so 3 by 3 samples; 10000 columns would give 10, cut to 4; an enlarged
    // image takes a single sample.
    double across = img.width / std::max(1e-9, std::hypot(m.a, m.b));
    double down = img.height / std::max(1e-9, std::hypot(m.c, m.d));
    int k = int(std::clamp(std::ceil(std::max(across, down)), 1.0, double(kMaxSupersample)));
    // Alpha counts only when it has as many entries as the grey, since both are read at the same
    // index.
    const bool masked = !img.stencil && img.alpha.size() == img.grey.size();
    for (int64_t py = y0; py < y1; py++) {
        uint8_t* row = raster_->pixels.data() + py * raster_->width;
        for (int64_t px = x0; px < x1; px++) {
            int inside = 0, painted = 0, sum = 0, opacity = 0, shown = 0;
            for (int sy = 0; sy < k; sy++)
                for (int sx = 0; sx < k; sx++) {
                    // Samples sit at the centres of equal sub-squares: with k 2 they lie 0.25 and
                    // 0.75 into the pixel.
                    double dx = px + (sx + 0.5) / k, dy = py + (sy + 0.5) / k;
                    double u = inv.a * dx + inv.c * dy + inv.e;
                    double v = inv.b * dx + inv.d * dy + inv.f;
                    // The range is half-open, so a sample exactly on the edge shared by two
                    // adjoining images falls to one of them.
                    if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) continue;
                    int64_t col = std::min<int64_t>(img.width - 1, int64_t(u * img.width));
                    // Image rows count from the top but v from the bottom, hence 1 - v. A v of 0
                    // gives the full height, which the min brings back to the last row.
                    int64_t line = std::min<int64_t>(img.height - 1, int64_t((1 - v) * img.height));
                    size_t at = size_t(line * img.width + col);
                    inside++;
                    if (img.stencil) {
                        painted += img.paint[at];
                    } else if (masked) {
                        opacity += img.alpha[at];
                        shown += img.grey[at] * img.alpha[at];
                    } else {
                        sum += img.grey[at];
                    }
                }
            if (inside == 0) continue;
            int total = k * k;
            const int before = row[px];
            if (masked) {
                // Each sample covers what lies beneath by its opacity.
                int whole = total * 255;
                // Black at alpha 128 over white with k 1 gives (255 * 127 + 0 + 127) / 255 = 127.
                // Samples outside the image add no opacity, so the old pixel keeps their share.
                row[px] = uint8_t((row[px] * (whole - opacity) + shown + whole / 2) / whole);
            } else if (img.stencil) {
                // A stencil has no colours of its own: the share of painted samples takes the
                // current fill grey, and the rest keeps what was there.
                row[px] =
                    uint8_t((row[px] * (total - painted) + gs_.fill.grey * painted + total / 2) / total);
            } else {
                // First the mean of the samples that hit the image, then that mean weighted by how
                // many did. With k 2 and two black hits on white the pixel becomes (255 * 2 + 0 *
                // 2 + 2) / 4 = 128.
                int grey = (sum + inside / 2) / inside;
                row[px] = uint8_t((row[px] * (total - inside) + grey * inside + total / 2) / total);
            }
            if (clip.mask) {  // a pixel partly outside the clip keeps that share of what it was
                // Old 255, painted 0 and a mask of 128 give 255 + (-32640 - 127) / 255 = 127. The
                // 127 takes the sign of the change because integer division cuts toward zero; this
                // way darkening and lightening round alike.
                int keep = clip.mask->At(int32_t(px), int32_t(py));
                row[px] =
                    uint8_t(before + ((row[px] - before) * keep + (row[px] >= before ? 127 : -127)) / 255);
            }
        }
    }
}

void AppendContent(std::string* content, const std::string& more) {
    // The line break keeps the last token of one part and the first of the next from running
    // together, as 1 and 0 would into 10.
    if (!content->empty()) content->push_back('\n');
    *content += more;
}

}  // namespace

double PageWidthPoints(const PageInfo& page) {
    // At 90 and 270 degrees the remainder is not 0 and the sides change places. The page's
    // userUnit is not included; PagePixelSize applies it.
    return page.rotate % 180 ? page.box.Height() : page.box.Width();
}

double PageHeightPoints(const PageInfo& page) {
    return page.rotate % 180 ? page.box.Width() : page.box.Height();
}

void PagePixelSize(const PageInfo& page, double dpi, int64_t* width, int64_t* height) {
    // The same scale as in PageMatrix, so the page box fills the raster to within rounding. At 300
    // dpi and a userUnit of 1, 595 by 842 points become 2479 by 3508 pixels.
    double scale = dpi / 72.0 * page.userUnit;
    *width = int64_t(std::lround(std::min(1e12, PageWidthPoints(page) * scale)));
    *height = int64_t(std::lround(std::min(1e12, PageHeightPoints(page) * scale)));
}

Raster RenderPage(Document& doc, int index, double dpi) {
    const PageInfo& page = doc.Page(index);
    // The negated comparison also turns away a NaN, which a test for dpi <= 0 would let through.
    if (!(dpi > 0) || !std::isfinite(dpi)) throw PdfException("Bad PDF rendering resolution");
    int64_t w = 0, h = 0;
    PagePixelSize(page, dpi, &w, &h);
    // The sides are tested before the area, so the product is formed only from values already
    // within the side limit.
    if (w < 1 || h < 1 || w > kMaxRasterSide || h > kMaxRasterSide || w * h > kMaxRasterPixels)
        throw PdfException("PDF page too large to render at this resolution");
    Raster raster;
    raster.width = int32_t(w);
    raster.height = int32_t(h);
    raster.dpi = dpi;
    raster.pixels.assign(size_t(w * h), 255);
    std::string content;
    const Object* contents = doc.Lookup(page.dict, "Contents");
    // The parts of an array are joined and run as one stream, because the graphics state and even
    // the operands of an operator may carry over from one part to the next. Without any content
    // the page stays white.
    if (contents && contents->type == ObjectType::kStream) {
        content = doc.DecodeStream(*contents);
    } else if (contents && contents->type == ObjectType::kArray) {
        for (const Object& part : contents->items) {
            const Object* s = doc.Resolve(&part);
            if (s->type == ObjectType::kStream) AppendContent(&content, doc.DecodeStream(*s));
        }
    }
    const Object* resources = doc.Lookup(page.dict, "Resources");
    Object none;
    none.type = ObjectType::kDict;
    // Declared before the painter and so destroyed after it: clip masks that the painter's states
    // still hold call DropMask on the budget as they are released.
    PageBudget budget(uint64_t(w * h));
    Painter painter(doc, &raster, &budget);
    painter.Run(content, resources && resources->IsDict() ? *resources : none, PageMatrix(page, dpi), 0);
    return raster;
}

}  // namespace pdf
