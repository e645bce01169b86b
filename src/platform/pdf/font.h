// font.h: the fonts of a page's text: character codes of shown strings to
// glyphs, their advances, and their outlines.
//
// Simple fonts (Type 1, TrueType, Type 3) take one byte a code through their
// encoding (a base encoding, /Differences, or the font program's own);
// composite fonts (Type 0) read codes through Identity-H/V or an embedded
// CMap into CIDs, and CIDs into glyphs (CIDToGIDMap). Embedded Type 1,
// TrueType and CFF or OpenType programs are read by FreeType as unhinted
// outlines. A font the file leaves out is drawn with a metric-compatible face
// from the font folder, each glyph scaled to the file's /Widths. A font whose
// program FreeType refuses keeps its advances and draws nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/document.h"
#include "platform/pdf/geometry.h"

namespace pdf {

// Where the faces that stand in for left-out fonts are found. On Windows the
// default is "Resources\Fonts\PDF" beside the executable; natively there is
// none until one is set.
void SetSubstituteFontFolder(const std::string& folder);
std::string SubstituteFontFolder();

// One glyph's outline in text space units (1 = the font size), y upwards:
// moves, lines and cubic curves, as FreeType gives them.
struct GlyphOutline {
    enum Kind : uint8_t { kMove, kLine, kCubic };
    std::vector<Kind> kinds;
    std::vector<Point> points;  // one for a move or line, three for a curve
    bool evenOdd = false;
};

// One code of a shown string.
struct ShownCode {
    uint32_t code = 0;
    uint32_t glyph = 0;        // the glyph id in the font program (or the code of a Type 3 font)
    double advance = 0;        // in text space units, before the font size
    double scaleX = 1;         // a stand-in face's glyph widened or narrowed to the file's width
    double verticalShift = 0;  // vertical writing: half the glyph's width, left of the origin
    bool space = false;        // the single-byte code 32, which word spacing widens
    bool hasGlyph = false;
};

class Font {
public:
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Reads the font dictionary; never throws for a damaged font, which
    // draws nothing but still advances.
    static std::shared_ptr<Font> Load(Document& doc, const Object& dict);

    // The codes of a string with their glyphs and advances.
    void Decode(const std::string& bytes, std::vector<ShownCode>* out) const;
    bool Vertical() const { return vertical_; }

    // The glyph's outline in text space units, or null when it has none.
    const GlyphOutline* Outline(uint32_t glyph);

    // Type 3: the glyph procedures run by the interpreter.
    bool IsType3() const { return type3_; }
    const Matrix& FontMatrix() const { return fontMatrix_; }
    const Object* CharProc(uint32_t code) const;
    const Object& Type3Resources() const { return type3Resources_; }

    struct Face;  // the FreeType side

private:
    Font();
    void LoadSimple(Document& doc, const Object& dict, const std::string& subtype);
    void LoadComposite(Document& doc, const Object& dict);
    void LoadProgram(Document& doc, const Object* descriptor, const std::string& baseFont, bool composite);
    uint32_t SimpleGlyph(uint32_t code) const;
    void ReadCMap(const std::string& data);
    double ProgramAdvance(uint32_t glyph) const;

    bool vertical_ = false;
    bool composite_ = false;
    bool type3_ = false;
    bool substituted_ = false;
    bool substituteBuiltIn_ = false;  // a symbol stand-in: codes through the face's own encoding
    bool explicitNames_ = false;      // the file named a base encoding
    // Simple fonts: a name and a width for each code.
    std::vector<std::string> names_;  // 256
    std::vector<double> widths_;      // 256, text space units; negative when the file gives none
    std::vector<uint32_t> glyphOfCode_;
    std::vector<double> scaleOfCode_ = std::vector<double>(256, 1.0);
    std::vector<bool> differs_ = std::vector<bool>(256, false);
    double missingWidth_ = 0;
    // Composite fonts: code space ranges by byte count, CMap ranges, CID widths, CID to glyph.
    struct CodeRange {
        uint32_t lo, hi;
        int bytes;
    };
    struct CidRange {
        uint32_t lo, hi, cid;
        int bytes;
    };
    std::vector<CodeRange> codeSpace_;
    std::vector<CidRange> cidRanges_;
    bool identity_ = true;
    std::map<uint32_t, double> cidWidths_;
    double defaultWidth_ = 1;
    std::vector<uint16_t> cidToGid_;  // empty: identity
    bool cidKeyedProgram_ = false;
    // Type 3
    Matrix fontMatrix_{0.001, 0, 0, 0.001, 0, 0};
    Object charProcs_;
    Object type3Resources_;
    std::unique_ptr<Face> face_;
    std::map<uint32_t, std::unique_ptr<GlyphOutline>> outlines_;
    mutable std::map<uint32_t, double> advances_;
};

// The names of the base encodings for codes 0 to 255 (null: none).
enum class BaseEncoding { kStandard, kWinAnsi, kMacRoman };
const char* EncodingName(BaseEncoding encoding, int code);
// The Unicode value of a glyph name of the Latin sets, "uniXXXX" or
// "uXXXX[XX]"; 0 when unknown.
uint32_t GlyphNameUnicode(const std::string& name);

}  // namespace pdf
