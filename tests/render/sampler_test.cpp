// Reference images of the engraver's tools at the score view's zoom 1.33:
// every glyph of the symbol table, every text style, and a brace.
#include <gtest/gtest.h>

#include <string>

#include "reading/pipeline/symbolglyphs.h"
#include "render/musicglyph.h"
#include "render/scoreunits.h"
#include "render/staffrows.h"
#include "render/textstyles.h"
#include "rendertestsupport.h"
#include "foundation/viewwindows.h"

namespace {

class SamplerTest : public ProgramFontsTest {};

// Twelve glyphs a row, each with a faint cross at its origin.
TEST_F(SamplerTest, EveryGlyph) {
    const int kColumns = 12;
    const double kCell = 36;  // score units
    const int rows = (SymbolGlyphTable.count + kColumns - 1) / kColumns;
    DrawingCanvas canvas(int(kColumns * kCell * zoom_), int(rows * kCell * zoom_));
    PrepareCanvas(canvas);
    for (int32_t i = 0; i < SymbolGlyphTable.count; i++) {
        double x = (i % kColumns) * kCell + 10, y = -((i / kColumns) * kCell + 22);
        SetDrawColour(3);
        FillScoreRect(x - 3, y, 6, 0.1);
        FillScoreRect(x, y - 3, 0.1, 6);
        SetDrawColour(7);
        DrawMusicGlyph(SymbolGlyphTable.entries[i].name, 0, 0, x, y);
    }
    EXPECT_TRUE(MatchesReferenceImage(canvas.Image(), "glyphs"));
}

// Each style's number and a sample line, two columns of twenty.
TEST_F(SamplerTest, EveryTextStyle) {
    const double kLine = 24, kColumn = 240;
    DrawingCanvas canvas(int(2 * kColumn * zoom_), int(20 * kLine * zoom_ + 8));
    PrepareCanvas(canvas);
    for (int style = 0; style < kTextStyleCount; style++) {
        double x = (style / 20) * kColumn + 6, y = -((style % 20) * kLine + 20);
        std::wstring text = std::to_wstring(style) + L" Sonata in Eb";
        DrawStyledText(text.c_str(), 7, style, true, false, true, -1, x, y);
    }
    EXPECT_TRUE(MatchesReferenceImage(canvas.Image(), "textstyles"));
}

// A brace for a part whose rows span 60 units, as the labels draw it.
TEST_F(SamplerTest, ABrace) {
    DrawingCanvas canvas(120, 160);
    PrepareCanvas(canvas);
    const double top = 20, bottom = 80, h = bottom - top;
    SetDrawColour(3);
    FillScoreRect(30, -top, 50, 0.1);
    FillScoreRect(30, -bottom, 50, 0.1);
    SetDrawColour(7);
    DrawBrace(20, -bottom + h / 2 + 0.5, 2.21 * h);
    EXPECT_TRUE(MatchesReferenceImage(canvas.Image(), "brace"));
}

}  // namespace
