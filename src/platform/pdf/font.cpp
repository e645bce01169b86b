// font.cpp: font dictionaries, encodings, CMaps and font programs through FreeType.
#include "platform/pdf/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "platform/pdf/lexer.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pdf {

namespace {

const size_t kMaxCMapRanges = 100000;    // ranges of an embedded CMap that are read
const size_t kMaxWidthEntries = 200000;  // CIDs given widths by /W
// Limits the CIDs taken from /W and the starting CIDs of CMap ranges, and caps a CIDToGIDMap at
// 65536 entries.
const uint32_t kMaxCid = 0xFFFF;
const size_t kMaxGlyphOutlinePoints = 100000;  // a glyph with more is damage

// Guards gFolder and gFolderSet, which all fonts share.
std::mutex gFolderLock;
std::string gFolder;
// Kept apart from the string so that a folder deliberately set to empty is not replaced by the
// default.
bool gFolderSet = false;

std::string DefaultFolder() {
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // GetModuleFileNameW returns the buffer's size when the path did not fit, so such a cut path
    // is refused.
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::wstring folder(path, n);
    // Drops the program's file name but keeps the separator: "C:\App\x.exe" becomes "C:\App\".
    folder.erase(folder.find_last_of(L"\\/") + 1);
    folder += L"Resources\\Fonts\\PDF";
    int size = WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, out.data(), size, nullptr, nullptr);
    // The converted size counts the terminating null, which must not stay inside the string
    // because a file name is appended to it later.
    out.resize(std::strlen(out.c_str()));
    return out;
#else
    return std::string();
#endif
}

// Returns an empty string when the file cannot be opened; Face::Open refuses empty data, so
// callers need no separate check.
std::string ReadWholeFile(const std::string& path) {
#ifdef _WIN32
    // The path is UTF-8, which Windows would not assume for a narrow file name, so it is opened by
    // its wide form.
    int size = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(size_t(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), size);
    std::ifstream in(wide.c_str(), std::ios::binary);
#else
    std::ifstream in(path, std::ios::binary);
#endif
    if (!in) return std::string();
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Anything that is not a finite number counts as 0. This keeps NaN and infinity out of the clamps
// and integer conversions that follow.
double FontNum(const Object& o) { return o.IsNumber() && std::isfinite(o.Number()) ? o.Number() : 0; }

// Takes a null pointer too, so the result of a Lookup can be passed in directly.
std::string NameOf(const Object* o) { return o && o->type == ObjectType::kName ? o->text : std::string(); }

// The standard 14 and the names writers give the common system faces,
// mapped to a face of the font folder.
struct Substitute {
    // Points to a string literal or to the static table in ChooseSubstitute, so it stays valid
    // after that function returns.
    const char* file;
    bool builtInEncoding;  // the symbol faces: codes go through the face's own encoding
};

// A left-out font's stand-in: a family from the name, or from the
// descriptor's flags when the name says nothing, and the style from both.
Substitute ChooseSubstitute(const std::string& baseFont, int flags) {
    std::string name;
    // std::tolower needs a value in the unsigned char range; a plain char above 127 could be
    // negative.
    for (char c : baseFont) name.push_back(char(std::tolower(uint8_t(c))));
    if (size_t plus = name.find('+'); plus == 6) name.erase(0, 7);  // a subset tag
    if (name.find("zapf") != std::string::npos || name.find("dingbat") != std::string::npos)
        return {"D050000L.otf", true};
    if (name.find("symbol") != std::string::npos) return {"StandardSymbolsPS.otf", true};
    // Either the name or the descriptor's ForceBold flag is enough to choose a bold face; italic
    // works the same way with its own flag.
    bool bold = name.find("bold") != std::string::npos || name.find("black") != std::string::npos ||
                name.find("heavy") != std::string::npos || (flags & (1 << 18));
    bool italic =
        name.find("italic") != std::string::npos || name.find("oblique") != std::string::npos || (flags & 64);
    // The name is tried before the flags: a Courier font marked as serif still gets Mono. Sans
    // remains when neither says anything.
    const char* family = "Sans";
    if (name.find("courier") != std::string::npos || name.find("mono") != std::string::npos ||
        name.find("typewriter") != std::string::npos)
        family = "Mono";
    else if (name.find("times") != std::string::npos || name.find("roman") != std::string::npos ||
             name.find("serif") != std::string::npos || name.find("georgia") != std::string::npos ||
             name.find("garamond") != std::string::npos || name.find("century") != std::string::npos ||
             name.find("palatino") != std::string::npos || name.find("book") != std::string::npos)
        family = "Serif";
    else if (name.find("helvetica") != std::string::npos || name.find("arial") != std::string::npos ||
             name.find("sans") != std::string::npos)
        family = "Sans";
    else if (flags & 1)
        family = "Mono";
    else if (flags & 2)
        family = "Serif";
    static const char* const kStyles[] = {"Regular", "Italic", "Bold", "BoldItalic"};
    static std::string files[3][4];
    // Fonts may be loaded on several threads, so the file names are built exactly once. They are
    // static because the returned pointer refers into them.
    static std::once_flag once;
    std::call_once(once, [] {
        const char* fam[] = {"Sans", "Serif", "Mono"};
        for (int f = 0; f < 3; f++)
            for (int s = 0; s < 4; s++)
                files[f][s] = std::string("Liberation") + fam[f] + "-" + kStyles[s] + ".ttf";
    });
    int f = std::strcmp(family, "Sans") == 0 ? 0 : std::strcmp(family, "Serif") == 0 ? 1 : 2;
    // The style index adds 2 for bold and 1 for italic: "Times-BoldItalic" gives row 1, column 3,
    // which is LiberationSerif-BoldItalic.ttf.
    return {files[f][(bold ? 2 : 0) + (italic ? 1 : 0)].c_str(), false};
}

// FreeType's outline as moves, lines and cubics; its quadratic pieces
// raised to cubics.
struct Decomposer {
    GlyphOutline* out;
    // The current end point of the path. FreeType passes a curve only its control and end points,
    // so Conic needs the start from here.
    Point last;
    // Converts font units to units of the font size.
    double scale;
    Point P(const FT_Vector* v) const { return {double(v->x) * scale, double(v->y) * scale}; }
    static int Move(const FT_Vector* to, void* user) {
        auto* d = static_cast<Decomposer*>(user);
        d->last = d->P(to);
        d->out->kinds.push_back(GlyphOutline::kMove);
        d->out->points.push_back(d->last);
        // A nonzero result makes FT_Outline_Decompose stop, and Outline then discards the whole
        // glyph. The other callbacks use the same limit.
        return d->out->points.size() > kMaxGlyphOutlinePoints;
    }
    static int Line(const FT_Vector* to, void* user) {
        auto* d = static_cast<Decomposer*>(user);
        d->last = d->P(to);
        d->out->kinds.push_back(GlyphOutline::kLine);
        d->out->points.push_back(d->last);
        return d->out->points.size() > kMaxGlyphOutlinePoints;
    }
    static int Conic(const FT_Vector* control, const FT_Vector* to, void* user) {
        auto* d = static_cast<Decomposer*>(user);
        Point c = d->P(control), p = d->P(to), a = d->last;
        d->out->kinds.push_back(GlyphOutline::kCubic);
        // The cubic's controls lie two thirds of the way from each end to the quadratic's control.
        // From (0,0) through (3,3) to (6,0) they are (2,2) and (4,2), and the curve is unchanged.
        d->out->points.push_back({a.x + 2.0 / 3 * (c.x - a.x), a.y + 2.0 / 3 * (c.y - a.y)});
        d->out->points.push_back({p.x + 2.0 / 3 * (c.x - p.x), p.y + 2.0 / 3 * (c.y - p.y)});
        d->out->points.push_back(p);
        d->last = p;
        return d->out->points.size() > kMaxGlyphOutlinePoints;
    }
    static int Cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        auto* d = static_cast<Decomposer*>(user);
        d->out->kinds.push_back(GlyphOutline::kCubic);
        d->out->points.push_back(d->P(c1));
        d->out->points.push_back(d->P(c2));
        d->last = d->P(to);
        d->out->points.push_back(d->last);
        return d->out->points.size() > kMaxGlyphOutlinePoints;
    }
};

// Reads up to four bytes, high byte first: 01 02 gives 258. The length is lost, since 41 and 00 41
// both give 65, so callers keep the byte count beside the value.
uint32_t BytesValue(const std::string& s) {
    uint32_t v = 0;
    for (size_t i = 0; i < s.size() && i < 4; i++) v = v << 8 | uint8_t(s[i]);
    return v;
}

}  // namespace

void SetSubstituteFontFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(gFolderLock);
    gFolder = folder;
    gFolderSet = true;
}

std::string SubstituteFontFolder() {
    std::lock_guard<std::mutex> hold(gFolderLock);
    // The default is worked out on the first request only, and never replaces a folder that was
    // set before.
    if (!gFolderSet) {
        gFolder = DefaultFolder();
        gFolderSet = true;
    }
    return gFolder;
}

// Owns one font program with a FreeType library of its own, so no FreeType object is shared
// between fonts. Its lookups return glyph 0 for "not found", which lets callers try one source
// after another.
struct Font::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string bytes;  // FreeType reads the program from here while the face lives
    std::string format;
    ~Face() {
        // The face must go first: FT_Done_FreeType also destroys the faces still open in the
        // library.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    // Opens the program; false (and no face) when FreeType refuses it.
    bool Open(std::string program) {
        // The bytes are moved into the member before FreeType sees them and must not change
        // afterwards, since the face keeps reading from that memory.
        bytes = std::move(program);
        if (bytes.empty() || FT_Init_FreeType(&library) != 0) return false;
        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()),
                               0, &face) != 0) {
            face = nullptr;
            return false;
        }
        const char* f = FT_Get_Font_Format(face);
        format = f ? f : "";
        return true;
    }
    // An OpenType file with CFF outlines reports "CFF" here and so takes the by-name path in
    // SimpleGlyph.
    bool TrueType() const { return format == "TrueType"; }
    // Finds a cmap by its platform and encoding ids: 3,1 is Windows Unicode, 3,0 Windows symbol
    // and 1,0 Macintosh Roman. Returns null when the face has none.
    FT_CharMap Charmap(int platform, int encoding) const {
        for (int i = 0; i < face->num_charmaps; i++)
            if (face->charmaps[i]->platform_id == platform && face->charmaps[i]->encoding_id == encoding)
                return face->charmaps[i];
        return nullptr;
    }
    FT_CharMap CharmapOf(FT_Encoding encoding) const {
        for (int i = 0; i < face->num_charmaps; i++)
            if (face->charmaps[i]->encoding == encoding) return face->charmaps[i];
        return nullptr;
    }
    uint32_t Lookup(FT_CharMap map, uint32_t code) const {
        // The face has one current charmap, which other lookups change, so it is selected again
        // each time. A null map gives glyph 0.
        if (!map || FT_Set_Charmap(face, map) != 0) return 0;
        return FT_Get_Char_Index(face, code);
    }
    uint32_t ByName(const std::string& name) const {
        if (name.empty() || !FT_HAS_GLYPH_NAMES(face)) return 0;
        return FT_Get_Name_Index(face, name.c_str());
    }
    // The advance of the glyph in text space units (1 = the font size).
    double Advance(uint32_t glyph) const {
        // Unscaled loading gives the advance in font units: 1024 in a face of 2048 units per em
        // becomes 0.5. A glyph that cannot be loaded has advance 0.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            return 0;
        double em = face->units_per_EM > 0 ? face->units_per_EM : 1000;
        return double(face->glyph->advance.x) / em;
    }
};

// Defined after Font::Face, because destroying the face that a Font owns needs the complete type.
Font::Font() = default;
Font::~Font() = default;

// Returns a font even when its dictionary is damaged. The tables get their 256 entries before
// anything is parsed, so Decode can index them with any byte however early loading stopped.
std::shared_ptr<Font> Font::Load(Document& doc, const Object& dict) {
    std::shared_ptr<Font> font(new Font);
    font->names_.assign(256, std::string());
    // -1 marks a width that was not given, as distinct from a real width of 0; Decode then looks
    // elsewhere.
    font->widths_.assign(256, -1);
    font->glyphOfCode_.assign(256, 0);
    try {
        std::string subtype = NameOf(doc.Lookup(dict, "Subtype"));
        // Any other subtype, even a missing one, is read as a simple font with one-byte codes.
        if (subtype == "Type0")
            font->LoadComposite(doc, dict);
        else
            font->LoadSimple(doc, dict, subtype);
    } catch (const PdfException&) {
        // A damaged font keeps what was read: its glyphs may be missing, the
        // page still draws.
    }
    return font;
}

// The order matters: widths and names are read before the program, and glyphs are chosen last,
// because SimpleGlyph needs both the finished names and the open face. If the program cannot be
// decoded, the names and widths are already in place.
void Font::LoadSimple(Document& doc, const Object& dict, const std::string& subtype) {
    type3_ = subtype == "Type3";
    const Object* descriptor = doc.Lookup(dict, "FontDescriptor");
    if (descriptor && !descriptor->IsDict()) descriptor = nullptr;
    std::string baseFont = NameOf(doc.Lookup(dict, "BaseFont"));
    int flags = 0;
    if (descriptor) {
        if (const Object* f = doc.Lookup(*descriptor, "Flags"))
            flags = int(std::clamp(FontNum(*f), 0.0, 1e9));
        if (const Object* mw = doc.Lookup(*descriptor, "MissingWidth")) missingWidth_ = FontNum(*mw) / 1000;
    }
    if (type3_) {
        std::vector<double> m;
        if (const Object* fm = doc.Lookup(dict, "FontMatrix"); fm && fm->type == ObjectType::kArray)
            for (const Object& o : fm->items) m.push_back(FontNum(*doc.Resolve(&o)));
        // Only a matrix of exactly six entries replaces the default one.
        if (m.size() == 6) fontMatrix_ = {m[0], m[1], m[2], m[3], m[4], m[5]};
        // Copied by value, so the font does not hold pointers into the document's object cache.
        if (const Object* cp = doc.Lookup(dict, "CharProcs"); cp && cp->IsDict()) charProcs_ = *cp;
        if (const Object* r = doc.Lookup(dict, "Resources"); r && r->IsDict()) type3Resources_ = *r;
    }
    // Widths, in text space units (a Type 3 font's through its matrix).
    const double widthScale = type3_ ? fontMatrix_.a : 0.001;
    const Object* firstObject = doc.Lookup(dict, "FirstChar");
    int first = firstObject ? int(std::clamp(FontNum(*firstObject), 0.0, 255.0)) : 0;
    // Widths that would fall beyond code 255 are ignored.
    if (const Object* w = doc.Lookup(dict, "Widths"); w && w->type == ObjectType::kArray)
        for (size_t i = 0; i < w->items.size() && first + i < 256; i++)
            widths_[first + i] = FontNum(*doc.Resolve(&w->items[i])) * widthScale;
    // The value was divided by 1000 above, as for other fonts; this undoes that and applies the
    // matrix. 500 was stored as 0.5 and, at a scale of 0.01, becomes 5.
    if (type3_) missingWidth_ *= widthScale * 1000;

    // The encoding's names: a base encoding, then the differences.
    const Object* enc = doc.Lookup(dict, "Encoding");
    std::string baseName = NameOf(enc);
    if (enc && enc->IsDict()) baseName = NameOf(doc.Lookup(*enc, "BaseEncoding"));
    // A font flagged both symbolic and nonsymbolic counts as nonsymbolic.
    const bool symbolic = (flags & 4) && !(flags & 32);
    bool hasBase = true;
    BaseEncoding base = BaseEncoding::kStandard;
    if (baseName == "WinAnsiEncoding")
        base = BaseEncoding::kWinAnsi;
    else if (baseName == "MacRomanEncoding")
        base = BaseEncoding::kMacRoman;
    else if (baseName != "StandardEncoding")
        hasBase = false;  // the program's own encoding, or Standard for a nonsymbolic left-out font
    // Tells SimpleGlyph that the names come from a base encoding the file states, so they may also
    // be looked up through Unicode.
    explicitNames_ = hasBase;
    if (hasBase)
        for (int c = 0; c < 256; c++)
            if (const char* n = EncodingName(base, c)) names_[size_t(c)] = n;
    if (enc && enc->IsDict()) {
        // A number sets the code and each name after it takes the next one: [65 /A /B 97 /a] names
        // codes 65, 66 and 97.
        if (const Object* diff = doc.Lookup(*enc, "Differences"); diff && diff->type == ObjectType::kArray) {
            int64_t code = 0;
            for (const Object& item : diff->items) {
                const Object* o = doc.Resolve(&item);
                if (o->IsNumber()) {
                    // A number that is too large, such as 300, becomes 256, so the names after it
                    // fail the range check below and are dropped.
                    code = int64_t(std::clamp(FontNum(*o), -1.0, 256.0));
                } else if (o->type == ObjectType::kName) {
                    if (code >= 0 && code < 256) {
                        names_[size_t(code)] = o->text;
                        differs_[size_t(code)] = true;
                    }
                    code++;
                }
            }
        }
    }
    if (type3_) {
        // A Type 3 font has no font program. Its glyph number is the code itself, and CharProc
        // finds the drawing by the code's name.
        for (int c = 0; c < 256; c++) glyphOfCode_[size_t(c)] = uint32_t(c);
        return;
    }
    LoadProgram(doc, descriptor, baseFont, false);
    // Without a face the glyphs stay 0, but Decode can still use the widths already read.
    if (!face_) return;
    if (!hasBase && !symbolic && (substituted_ ? !substituteBuiltIn_ : !face_->TrueType())) {
        // No base encoding: a left-out text font reads the standard one; an
        // embedded Type 1 or CFF program its own, below.
        if (substituted_)
            for (int c = 0; c < 256; c++)
                if (names_[size_t(c)].empty())
                    if (const char* n = EncodingName(BaseEncoding::kStandard, c)) names_[size_t(c)] = n;
    }
    if (!hasBase && !symbolic && face_->TrueType())
        for (int c = 0; c < 256; c++)
            if (names_[size_t(c)].empty())
                if (const char* n = EncodingName(BaseEncoding::kWinAnsi, c)) names_[size_t(c)] = n;
    for (int c = 0; c < 256; c++) glyphOfCode_[size_t(c)] = SimpleGlyph(uint32_t(c));
    if (substituted_) {
        // The stand-in face is scaled, glyph by glyph, to the widths of the
        // font it replaces.
        for (int c = 0; c < 256; c++) {
            double own = glyphOfCode_[size_t(c)] ? face_->Advance(glyphOfCode_[size_t(c)]) : 0;
            double want = widths_[size_t(c)];
            if (own > 0 && want > 0) scaleOfCode_[size_t(c)] = std::clamp(want / own, 0.25, 4.0);
        }
    }
}

// Tries sources in order of preference and returns the first glyph that is not 0. Needs face_ to
// be set and code below 256.
uint32_t Font::SimpleGlyph(uint32_t code) const {
    const Face& f = *face_;
    const std::string& name = names_[code];
    if (f.TrueType()) {
        FT_CharMap unicode = f.Charmap(3, 1), symbol = f.Charmap(3, 0), mac = f.Charmap(1, 0);
        // In a TrueType program the name comes first: it is turned into a Unicode value and looked
        // up in the Unicode cmap.
        if (unicode && !name.empty())
            if (uint32_t u = GlyphNameUnicode(name))
                if (uint32_t g = f.Lookup(unicode, u)) return g;
        // Symbol cmaps often keep their codes in a private range, so code 0x41 is also tried as
        // 0xF041, 0xF141 and 0xF241.
        if (symbol)
            for (uint32_t offset : {0u, 0xF000u, 0xF100u, 0xF200u})
                if (uint32_t g = f.Lookup(symbol, code + offset)) return g;
        if (uint32_t g = f.ByName(name)) return g;
        if (mac)
            if (uint32_t g = f.Lookup(mac, code)) return g;
        // A code without a name is taken as a Unicode value itself.
        if (unicode && name.empty())
            if (uint32_t g = f.Lookup(unicode, code)) return g;
        // A symbolic program without a usable cmap: the code is the glyph.
        if (!unicode && !symbol && !mac && code < uint32_t(f.face->num_glyphs)) return code;
        return 0;
    }
    // Type 1 and CFF: glyphs by name, else through the program's own encoding.
    if (uint32_t g = f.ByName(name)) return g;
    // Unicode is used only when a base encoding was stated. Otherwise the program's own encoding,
    // tried next, is the better guide to what the code means.
    if (!name.empty() && explicitNames_ && !substituteBuiltIn_) {
        if (FT_CharMap unicode = f.CharmapOf(FT_ENCODING_UNICODE))
            if (uint32_t u = GlyphNameUnicode(name))
                if (uint32_t g = f.Lookup(unicode, u)) return g;
    }
    // The custom encoding comes first because it is the one the program itself defines; the
    // standard sets are tried after it.
    for (FT_Encoding e : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD, FT_ENCODING_ADOBE_EXPERT,
                          FT_ENCODING_ADOBE_LATIN_1})
        if (FT_CharMap map = f.CharmapOf(e))
            if (uint32_t g = f.Lookup(map, code)) return g;
    if (FT_CharMap symbol = f.Charmap(3, 0))
        for (uint32_t offset : {0u, 0xF000u, 0xF100u, 0xF200u})
            if (uint32_t g = f.Lookup(symbol, code + offset)) return g;
    if (FT_CharMap mac = f.Charmap(1, 0))
        if (uint32_t g = f.Lookup(mac, code)) return g;
    // The symbol faces list their own encoding's codes in the Unicode cmap.
    if (name.empty() || substituteBuiltIn_)
        if (uint32_t g = f.Lookup(f.Charmap(3, 1), code)) return g;
    return 0;
}

void Font::LoadProgram(Document& doc, const Object* descriptor, const std::string& baseFont, bool composite) {
    std::string program;
    // The first of the three entries that is a stream is used. The key does not matter afterwards,
    // since FreeType recognises the format from the data.
    if (descriptor)
        for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
            if (const Object* s = doc.Lookup(*descriptor, key); s && s->type == ObjectType::kStream) {
                program = doc.DecodeStream(*s);
                break;
            }
    // Opened in a local and moved to face_ only on success, so a face_ that is not null is an open
    // face.
    auto face = std::make_unique<Face>();
    if (!program.empty()) {
        // A program FreeType refuses leaves the font without glyphs.
        if (face->Open(std::move(program))) face_ = std::move(face);
        return;
    }
    if (composite) return;  // no stand-in for a left-out CID font's glyph collection
    int flags = 0;
    if (descriptor)
        if (const Object* f = doc.Lookup(*descriptor, "Flags"))
            flags = int(std::clamp(FontNum(*f), 0.0, 1e9));
    Substitute sub = ChooseSubstitute(baseFont, flags);
    std::string folder = SubstituteFontFolder();
    if (folder.empty()) return;
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    if (face->Open(ReadWholeFile(folder + sub.file))) {
        face_ = std::move(face);
        substituted_ = true;
        substituteBuiltIn_ = sub.builtInEncoding;
    }
}

void Font::LoadComposite(Document& doc, const Object& dict) {
    composite_ = true;
    const Object* enc = doc.Lookup(dict, "Encoding");
    if (enc && enc->type == ObjectType::kStream) {
        // An embedded CMap states its writing mode as 1 for vertical; a predefined one shows it in
        // its name, as in Identity-V.
        if (const Object* wm = doc.Lookup(*enc, "WMode")) vertical_ = FontNum(*wm) == 1;
        ReadCMap(doc.DecodeStream(*enc));
    } else {
        std::string name = NameOf(enc);
        vertical_ = name.size() >= 2 && name.compare(name.size() - 2, 2, "-V") == 0;
    }
    // With no code space read, strings are split into two-byte codes.
    if (codeSpace_.empty()) codeSpace_.push_back({0, 0xFFFF, 2});
    const Object* descendants = doc.Lookup(dict, "DescendantFonts");
    if (!descendants || descendants->type != ObjectType::kArray || descendants->items.empty()) return;
    const Object* cidFont = doc.Resolve(&descendants->items[0]);
    if (!cidFont->IsDict()) return;
    if (const Object* dw = doc.Lookup(*cidFont, "DW")) defaultWidth_ = FontNum(*dw) / 1000;
    // /W mixes two forms: a first CID with an array of widths, or a first and last CID with one
    // width. [10 [500 600] 20 22 700] gives CID 10 the width 0.5, CID 11 0.6 and CIDs 20 to 22
    // 0.7.
    if (const Object* w = doc.Lookup(*cidFont, "W"); w && w->type == ObjectType::kArray) {
        std::vector<const Object*> items;
        for (const Object& o : w->items) items.push_back(doc.Resolve(&o));
        for (size_t i = 0; i + 1 < items.size() && cidWidths_.size() < kMaxWidthEntries;) {
            double first = FontNum(*items[i]);
            if (items[i + 1]->type == ObjectType::kArray) {
                uint32_t cid = uint32_t(std::clamp(first, 0.0, double(kMaxCid)));
                for (const Object& o : items[i + 1]->items) {
                    if (cid > kMaxCid || cidWidths_.size() >= kMaxWidthEntries) break;
                    cidWidths_[cid++] = FontNum(*doc.Resolve(&o)) / 1000;
                }
                i += 2;
            } else if (i + 2 < items.size()) {
                double last = FontNum(*items[i + 1]), width = FontNum(*items[i + 2]) / 1000;
                // Both ends are limited to the CID range while still doubles, so a huge last value
                // neither overflows nor makes the loop run on.
                for (double c = std::max(0.0, first); c <= std::min(last, double(kMaxCid)); c++) {
                    if (cidWidths_.size() >= kMaxWidthEntries) break;
                    cidWidths_[uint32_t(c)] = width;
                }
                i += 3;
            } else {
                // A first and last CID without a width after them end the list.
                break;
            }
        }
    }
    const std::string subtype = NameOf(doc.Lookup(*cidFont, "Subtype"));
    // The map holds two bytes per CID, high byte first. When it is a name or absent, cidToGid_
    // stays empty and Decode uses the CID as the glyph number.
    if (const Object* map = doc.Lookup(*cidFont, "CIDToGIDMap"); map && map->type == ObjectType::kStream) {
        std::string data = doc.DecodeStream(*map);
        for (size_t i = 0; i + 1 < data.size() && cidToGid_.size() <= kMaxCid; i += 2)
            cidToGid_.push_back(uint16_t(uint8_t(data[i]) << 8 | uint8_t(data[i + 1])));
    }
    const Object* descriptor = doc.Lookup(*cidFont, "FontDescriptor");
    LoadProgram(doc, descriptor && descriptor->IsDict() ? descriptor : nullptr,
                NameOf(doc.Lookup(*cidFont, "BaseFont")), true);
    cidKeyedProgram_ = subtype == "CIDFontType0";
}

// The code space and CID mappings of an embedded CMap; other CMaps it uses
// by name are not read.
void Font::ReadCMap(const std::string& data) {
    Lexer lex(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    // Collects the tokens of one entry; each section handles them as soon as its two or three
    // operands are there.
    std::vector<Token> operands;
    enum { kNone, kSpace, kRange, kChar } section = kNone;
    for (;;) {
        Token t = lex.Next();
        if (t.type == TokenType::kEnd) break;
        if (t.type != TokenType::kKeyword) {
            // Outside a section only a keyword empties the list, so its size is capped.
            if (operands.size() < 16) operands.push_back(std::move(t));
            if (section == kSpace && operands.size() == 2 && codeSpace_.size() < kMaxCMapRanges) {
                // Both ends must be strings of the same length, one to four bytes, because Decode
                // matches a code by its length as well as its value.
                if (operands[0].type == TokenType::kString && operands[1].type == TokenType::kString &&
                    !operands[0].text.empty() && operands[0].text.size() <= 4 &&
                    operands[0].text.size() == operands[1].text.size())
                    codeSpace_.push_back({BytesValue(operands[0].text), BytesValue(operands[1].text),
                                          int(operands[0].text.size())});
                // Cleared even when the entry was refused, so that the next one starts at its own
                // first operand.
                operands.clear();
            } else if (section == kRange && operands.size() == 3) {
                if (operands[0].type == TokenType::kString && operands[1].type == TokenType::kString &&
                    operands[2].type == TokenType::kInt && !operands[0].text.empty() &&
                    operands[0].text.size() <= 4 && cidRanges_.size() < kMaxCMapRanges)
                    cidRanges_.push_back({BytesValue(operands[0].text), BytesValue(operands[1].text),
                                          uint32_t(std::clamp<int64_t>(operands[2].integer, 0, kMaxCid)),
                                          int(operands[0].text.size())});
                operands.clear();
            } else if (section == kChar && operands.size() == 2) {
                if (operands[0].type == TokenType::kString && operands[1].type == TokenType::kInt &&
                    !operands[0].text.empty() && operands[0].text.size() <= 4 &&
                    cidRanges_.size() < kMaxCMapRanges) {
                    uint32_t code = BytesValue(operands[0].text);
                    // A single code is kept as a range of one and counts towards the same limit.
                    cidRanges_.push_back({code, code,
                                          uint32_t(std::clamp<int64_t>(operands[1].integer, 0, kMaxCid)),
                                          int(operands[0].text.size())});
                }
                operands.clear();
            }
            continue;
        }
        // This also drops the entry count written before a keyword, as in "2 begincidrange", which
        // would otherwise be taken for the first operand.
        operands.clear();
        if (t.text == "begincodespacerange") {
            section = kSpace;
        } else if (t.text == "begincidrange") {
            section = kRange;
        } else if (t.text == "begincidchar") {
            section = kChar;
        } else if (t.text.compare(0, 3, "end") == 0) {
            // Matches every keyword that begins with "end", so each section closes without a case
            // of its own.
            section = kNone;
        }
    }
    // Without any CID mapping the code itself serves as the CID.
    identity_ = cidRanges_.empty();
}

// Replaces what *out held. A simple font gives one entry per byte; a composite font takes one to
// four bytes per code, as its code space says.
void Font::Decode(const std::string& bytes, std::vector<ShownCode>* out) const {
    out->clear();
    if (!composite_) {
        for (char ch : bytes) {
            ShownCode s;
            s.code = uint8_t(ch);
            s.glyph = glyphOfCode_[s.code];
            // A Type 3 code has a glyph when it has a name. In other fonts glyph 0 is the
            // missing-glyph shape and counts as none.
            s.hasGlyph = type3_ ? !names_[s.code].empty() : (face_ && s.glyph != 0);
            double w = widths_[s.code];
            // A width missing from /Widths comes from the font program when there is a glyph, and
            // from MissingWidth otherwise.
            if (w < 0) w = face_ && s.glyph ? ProgramAdvance(s.glyph) : missingWidth_;
            s.advance = w;
            s.scaleX = scaleOfCode_[s.code];
            s.space = s.code == 32;
            out->push_back(s);
        }
        return;
    }
    size_t i = 0;
    while (i < bytes.size()) {
        // The shortest code the code space holds; a byte that starts none is
        // read as a code of the shortest length.
        int length = 0;
        uint32_t code = 0;
        // With one-byte codes 00 to 7F and two-byte codes 8140 to FEFE, the byte 41 is taken alone
        // while 81 40 are read together.
        for (int n = 1; n <= 4 && length == 0 && i + size_t(n) <= bytes.size(); n++) {
            uint32_t v = BytesValue(bytes.substr(i, size_t(n)));
            for (const CodeRange& r : codeSpace_)
                if (r.bytes == n && v >= r.lo && v <= r.hi) {
                    length = n;
                    code = v;
                    break;
                }
        }
        if (length == 0) {
            int shortest = 4;
            for (const CodeRange& r : codeSpace_) shortest = std::min(shortest, r.bytes);
            // Limited to the bytes left but at least 1, so the loop always moves forward, even at
            // a cut-off last code.
            length = int(std::min(size_t(shortest), bytes.size() - i));
            code = BytesValue(bytes.substr(i, size_t(length)));
        }
        i += size_t(length);
        // When the CMap has mappings, a code that none of them covers becomes CID 0.
        uint32_t cid = identity_ ? code : 0;
        for (const CidRange& r : cidRanges_)
            if (r.bytes == length && code >= r.lo && code <= r.hi) {
                // The offset within the range carries over: code 0x25 in a range from 0x20 that
                // starts at CID 100 gives 105. The first matching range wins.
                cid = r.cid + (code - r.lo);
                break;
            }
        ShownCode s;
        s.code = code;
        // Only a one-byte code 32 counts as a space; the two-byte code 00 20 does not.
        s.space = length == 1 && code == 32;
        auto w = cidWidths_.find(cid);
        // Vertical text advances by a full font size per glyph. The horizontal width then serves
        // only for the shift of half a width that centres the glyph.
        s.advance = vertical_ ? 1.0 : w != cidWidths_.end() ? w->second : defaultWidth_;
        s.verticalShift = w != cidWidths_.end() ? w->second / 2 : defaultWidth_ / 2;
        if (!cidToGid_.empty())
            s.glyph = cid < cidToGid_.size() ? cidToGid_[cid] : 0;
        else
            s.glyph = cid;
        // Glyph 0 counts as missing, except in a CIDFontType0 font, where the CID decides and only
        // CID 0 is missing.
        s.hasGlyph = face_ != nullptr && (s.glyph != 0 || cidKeyedProgram_);
        if (cidKeyedProgram_ && cid == 0) s.hasGlyph = false;
        out->push_back(s);
    }
}

// Each glyph is loaded once for its advance: a damaged program can make
// loading a glyph slow, and a string may show it many times.
double Font::ProgramAdvance(uint32_t glyph) const {
    auto found = advances_.find(glyph);
    if (found != advances_.end()) return found->second;
    double advance = face_->Advance(glyph);
    // A failed load is stored as 0 too, so a damaged glyph is not tried again.
    advances_[glyph] = advance;
    return advance;
}

// Gives null when there is no face, or when the glyph cannot be loaded, is not an outline or is
// damaged. The font owns the result, and the pointer stays valid as more glyphs are cached.
const GlyphOutline* Font::Outline(uint32_t glyph) {
    if (!face_) return nullptr;
    auto found = outlines_.find(glyph);
    if (found != outlines_.end()) return found->second.get();
    std::unique_ptr<GlyphOutline> outline;
    FT_Face face = face_->face;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        outline = std::make_unique<GlyphOutline>();
        // Points are scaled to a font size of 1, so 1024 units in a face of 2048 per em become
        // 0.5.
        Decomposer d{outline.get(), {}, 1.0 / (face->units_per_EM > 0 ? face->units_per_EM : 1000)};
        // The two zeros are FreeType's shift and delta, which leave the coordinates as they are.
        FT_Outline_Funcs funcs = {
            &Decomposer::Move, &Decomposer::Line, &Decomposer::Conic, &Decomposer::Cubic, 0, 0};
        if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &d) != 0) {
            outline.reset();  // damaged: drawn as nothing
        } else {
            // The font program chooses its fill rule; without this flag the nonzero winding rule
            // applies.
            outline->evenOdd = (face->glyph->outline.flags & FT_OUTLINE_EVEN_ODD_FILL) != 0;
        }
    }
    // Taken before the move, which leaves outline empty.
    const GlyphOutline* result = outline.get();
    // Null results are stored as well, so a glyph that failed is not loaded on every use.
    outlines_[glyph] = std::move(outline);
    return result;
}

// Goes from the code to its name and from the name to the CharProcs entry. A code above 255 or
// without a name gives null, as does any font that is not Type 3.
const Object* Font::CharProc(uint32_t code) const {
    if (!type3_ || code > 255 || names_[code].empty()) return nullptr;
    const Object* proc = charProcs_.Find(names_[code].c_str());
    return proc;
}

}  // namespace pdf
