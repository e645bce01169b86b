// render.cpp: the content-stream interpreter and the raster it paints.
#include "platform/pdf/render.h"

#include <algorithm>
#include <cmath>

#include "platform/pdf/imagedecode.h"
#include "platform/pdf/lexer.h"

namespace pdf {

const char* const kVectorContentMessage =
    "This PDF page holds vector graphics or text, which this version cannot draw. Only pages of scanned "
    "images "
    "can be imported.";

namespace {

const int kMaxFormDepth = 12;       // forms drawing forms
const size_t kMaxStateDepth = 256;  // nested q
const size_t kMaxOperands = 64;     // more before an operator is damage
const int kMaxSupersample = 4;      // samples per device pixel and direction when an image shrinks

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // This transform followed by m.
    Matrix Then(const Matrix& m) const {
        return {a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
                c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
    }
    // False for a transform that cannot be undone, or one that overflowed: a
    // NaN or infinite corner must never reach an integer conversion.
    bool Invert(Matrix* out) const {
        for (double v : {a, b, c, d, e, f})
            if (!std::isfinite(v)) return false;
        double det = a * d - b * c;
        if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
        *out = {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
        return true;
    }
};

// Default user space to device pixels, with the page's rotation.
Matrix PageMatrix(const PageInfo& page, double dpi) {
    double s = dpi / 72.0 * page.userUnit;
    const PageBox& b = page.box;
    switch (page.rotate) {
    case 90: return {0, s, s, 0, -b.y0 * s, -b.x0 * s};
    case 180: return {-s, 0, 0, s, b.x1 * s, -b.y0 * s};
    case 270: return {0, -s, -s, 0, b.y1 * s, b.x1 * s};
    default: return {s, 0, 0, -s, -b.x0 * s, b.y1 * s};
    }
}

double Num(const Object& o) { return o.IsNumber() && std::isfinite(o.Number()) ? o.Number() : 0; }

class Painter {
public:
    Painter(Document& doc, Raster* raster) : doc_(doc), raster_(raster) {}
    void Run(const std::string& content, const Object& resources, const Matrix& base, int depth);

private:
    struct State {
        Matrix ctm;
        uint8_t fillGrey = 0;
        int64_t textRender = 0;
    };
    void Operator(const std::string& op, Lexer* lex, const Object& resources, int depth);
    void SetFill(size_t count);
    void Fill();
    void DrawXObject(const std::string& name, const Object& resources, int depth);
    void InlineImage(Lexer* lex, const Object& resources);
    void DrawImage(const GreyImage& img, const Matrix& m);
    void FillUnitSquare(const Matrix& m, uint8_t grey);

    Document& doc_;
    Raster* raster_;
    State gs_;
    std::vector<State> stack_;
    size_t stackFloor_ = 0;
    std::vector<Object> operands_;
    std::vector<Matrix> rects_;  // the path's rectangles, each as the unit square's transform
    bool pathHasLines_ = false;
};

void Painter::Run(const std::string& content, const Object& resources, const Matrix& base, int depth) {
    if (depth > kMaxFormDepth) throw PdfException("PDF forms nested too deeply");
    State saved = gs_;
    size_t savedDepth = stack_.size();
    size_t savedFloor = stackFloor_;
    stackFloor_ = savedDepth;  // a form cannot pop its caller's states
    std::vector<Object> callerOperands;
    callerOperands.swap(operands_);  // a form starts with no operands of its caller
    gs_.ctm = base;
    Lexer lex(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    for (;;) {
        Token t = lex.Next();
        if (t.type == TokenType::kEnd) break;
        if (t.type == TokenType::kKeyword && t.text != "true" && t.text != "false" && t.text != "null") {
            Operator(t.text, &lex, resources, depth);
            operands_.clear();
            continue;
        }
        if (operands_.size() >= kMaxOperands) throw PdfException("Damaged PDF page content");
        operands_.push_back(lex.ParseObjectFrom(std::move(t), 0));
    }
    stack_.resize(savedDepth);
    stackFloor_ = savedFloor;
    gs_ = saved;
    operands_.swap(callerOperands);
}

void Painter::Operator(const std::string& op, Lexer* lex, const Object& resources, int depth) {
    const size_t n = operands_.size();
    if (op == "q") {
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
        gs_.ctm = m.Then(gs_.ctm);
    } else if (op == "g" || op == "rg" || op == "k" || op == "sc" || op == "scn") {
        SetFill(n);
    } else if (op == "re" && n == 4) {
        Matrix unit{Num(operands_[2]), 0, 0, Num(operands_[3]), Num(operands_[0]), Num(operands_[1])};
        rects_.push_back(unit.Then(gs_.ctm));
    } else if (op == "m" || op == "l" || op == "c" || op == "v" || op == "y") {
        pathHasLines_ = true;
    } else if (op == "f" || op == "F" || op == "f*") {
        Fill();
    } else if (op == "n") {
        rects_.clear();
        pathHasLines_ = false;
    } else if (op == "S" || op == "s" || op == "B" || op == "B*" || op == "b" || op == "b*" || op == "sh") {
        throw PdfException(kVectorContentMessage);
    } else if (op == "Tr" && n == 1 && operands_[0].type == ObjectType::kInt) {
        gs_.textRender = operands_[0].integer;
    } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
        if (gs_.textRender != 3) throw PdfException(kVectorContentMessage);  // 3: invisible text
    } else if (op == "Do" && n == 1 && operands_[0].type == ObjectType::kName) {
        DrawXObject(operands_[0].text, resources, depth);
    } else if (op == "BI") {
        InlineImage(lex, resources);
    }
    // Everything else (text state, marked content, clipping, line styles,
    // colour space choices, extended states) changes nothing a scan shows.
}

void Painter::SetFill(size_t count) {
    double v[4] = {0, 0, 0, 0};
    size_t numbers = 0;
    for (size_t i = 0; i < count && numbers < 4; i++)
        if (operands_[i].IsNumber()) v[numbers++] = std::clamp(Num(operands_[i]), 0.0, 1.0);
    double grey = 0;
    if (numbers == 1)
        grey = v[0];
    else if (numbers == 3)
        grey = 0.299 * v[0] + 0.587 * v[1] + 0.114 * v[2];
    else if (numbers == 4)
        grey = 1 - std::min(1.0, 0.3 * v[0] + 0.59 * v[1] + 0.11 * v[2] + v[3]);
    else
        return;  // a pattern or an unknown space: keep the colour
    gs_.fillGrey = uint8_t(std::lround(grey * 255));
}

void Painter::Fill() {
    if (pathHasLines_) throw PdfException(kVectorContentMessage);
    for (const Matrix& m : rects_) FillUnitSquare(m, gs_.fillGrey);
    rects_.clear();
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
        Object keep = own && own->IsDict() ? *own : resources;
        Run(content, keep, m.Then(gs_.ctm), depth + 1);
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
    dict.type = ObjectType::kStream;
    for (;;) {
        Token key = lex->Next();
        if (key.type == TokenType::kKeyword && key.text == "ID") break;
        if (key.type != TokenType::kName) throw PdfException("Damaged PDF inline image");
        for (const auto& names : kLongNames)
            if (key.text == names[0]) key.text = names[1];
        dict.entries.emplace_back(key.text, lex->ParseObject());
    }
    // A named colour space of an inline image is a resource.
    if (Object* cs = dict.Find("ColorSpace"); cs && cs->type == ObjectType::kName) {
        const Object* spaces = doc_.Lookup(resources, "ColorSpace");
        const Object* named = spaces && spaces->IsDict() ? doc_.Lookup(*spaces, cs->text.c_str()) : nullptr;
        if (named && !named->IsNull()) *cs = *named;
    }
    const uint8_t* d = lex->Data();
    size_t start = lex->Pos() + 1;  // one white-space byte follows ID
    size_t end = start;
    for (;;) {
        end = FindBytes(d, lex->Size(), end, "EI");
        if (end == std::string::npos) throw PdfException("Damaged PDF inline image");
        bool before = end > start && IsPdfWhite(d[end - 1]);
        bool after = end + 2 >= lex->Size() || IsPdfWhite(d[end + 2]);
        if (before && after) break;
        end += 2;
    }
    size_t dataEnd = end > start ? end - 1 : start;
    dict.streamData.assign(reinterpret_cast<const char*>(d) + std::min(start, dataEnd),
                           dataEnd - std::min(start, dataEnd));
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
    if (img.width <= 0 || img.height <= 0 || !m.Invert(&inv)) return;
    double xs[4] = {m.e, m.e + m.a, m.e + m.c, m.e + m.a + m.c};
    double ys[4] = {m.f, m.f + m.b, m.f + m.d, m.f + m.b + m.d};
    // Corners far off the page are clamped before they become integers.
    auto pixel = [](double v) {
        return int64_t(std::clamp(v, -double(kMaxRasterSide), 2.0 * kMaxRasterSide));
    };
    int64_t x0 = std::max<int64_t>(0, pixel(std::floor(*std::min_element(xs, xs + 4))));
    int64_t x1 = std::min<int64_t>(raster_->width, pixel(std::ceil(*std::max_element(xs, xs + 4))));
    int64_t y0 = std::max<int64_t>(0, pixel(std::floor(*std::min_element(ys, ys + 4))));
    int64_t y1 = std::min<int64_t>(raster_->height, pixel(std::ceil(*std::max_element(ys, ys + 4))));
    double across = img.width / std::max(1e-9, std::hypot(m.a, m.b));
    double down = img.height / std::max(1e-9, std::hypot(m.c, m.d));
    int k = int(std::clamp(std::ceil(std::max(across, down)), 1.0, double(kMaxSupersample)));
    const bool masked = !img.stencil && img.alpha.size() == img.grey.size();
    for (int64_t py = y0; py < y1; py++) {
        uint8_t* row = raster_->pixels.data() + py * raster_->width;
        for (int64_t px = x0; px < x1; px++) {
            int inside = 0, painted = 0, sum = 0, opacity = 0, shown = 0;
            for (int sy = 0; sy < k; sy++)
                for (int sx = 0; sx < k; sx++) {
                    double dx = px + (sx + 0.5) / k, dy = py + (sy + 0.5) / k;
                    double u = inv.a * dx + inv.c * dy + inv.e;
                    double v = inv.b * dx + inv.d * dy + inv.f;
                    if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) continue;
                    int64_t col = std::min<int64_t>(img.width - 1, int64_t(u * img.width));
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
            if (masked) {
                // Each sample covers what lies beneath by its opacity.
                int whole = total * 255;
                row[px] = uint8_t((row[px] * (whole - opacity) + shown + whole / 2) / whole);
            } else if (img.stencil) {
                row[px] = uint8_t((row[px] * (total - painted) + gs_.fillGrey * painted + total / 2) / total);
            } else {
                int grey = (sum + inside / 2) / inside;
                row[px] = uint8_t((row[px] * (total - inside) + grey * inside + total / 2) / total);
            }
        }
    }
}

void Painter::FillUnitSquare(const Matrix& m, uint8_t grey) {
    GreyImage flat;
    flat.width = flat.height = 1;
    flat.grey.assign(1, grey);
    DrawImage(flat, m);
}

void AppendContent(std::string* content, const std::string& more) {
    if (!content->empty()) content->push_back('\n');
    *content += more;
}

}  // namespace

double PageWidthPoints(const PageInfo& page) {
    return page.rotate % 180 ? page.box.Height() : page.box.Width();
}

double PageHeightPoints(const PageInfo& page) {
    return page.rotate % 180 ? page.box.Width() : page.box.Height();
}

void PagePixelSize(const PageInfo& page, double dpi, int64_t* width, int64_t* height) {
    double scale = dpi / 72.0 * page.userUnit;
    *width = int64_t(std::lround(std::min(1e12, PageWidthPoints(page) * scale)));
    *height = int64_t(std::lround(std::min(1e12, PageHeightPoints(page) * scale)));
}

Raster RenderPage(Document& doc, int index, double dpi) {
    const PageInfo& page = doc.Page(index);
    if (!(dpi > 0) || !std::isfinite(dpi)) throw PdfException("Bad PDF rendering resolution");
    int64_t w = 0, h = 0;
    PagePixelSize(page, dpi, &w, &h);
    if (w < 1 || h < 1 || w > kMaxRasterSide || h > kMaxRasterSide || w * h > kMaxRasterPixels)
        throw PdfException("PDF page too large to render at this resolution");
    Raster raster;
    raster.width = int32_t(w);
    raster.height = int32_t(h);
    raster.dpi = dpi;
    raster.pixels.assign(size_t(w * h), 255);
    std::string content;
    const Object* contents = doc.Lookup(page.dict, "Contents");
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
    Painter painter(doc, &raster);
    painter.Run(content, resources && resources->IsDict() ? *resources : none, PageMatrix(page, dpi), 0);
    return raster;
}

}  // namespace pdf
