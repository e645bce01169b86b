// glyphrecording.h: a suite that engraves one staff on a canvas at zoom 1
// (score units equal pixels) and records every music glyph asked for.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engravertesting.h"
#include "render/barlines.h"
#include "render/musicglyph.h"
#include "rendertestsupport.h"
#include "testscores.h"
#include "foundation/viewwindows.h"

struct DrawnGlyph {
    std::string name;
    int codeOffset;
    double x, y;          // y down the page, as the engraver keeps it
    COLORREF colour = 0;  // the drawing colour it was asked in
};
inline std::vector<DrawnGlyph> gGlyphs;
inline void RecordGlyph(const char* name, int codeOffset, double x, double y) {
    gGlyphs.push_back({name, codeOffset, x, -y, CurrentDrawColour});
}

// Every styled text drawn, as SetStyledTextRecorderForTesting reports it.
struct DrawnText {
    std::wstring text;
    int style;
    double x, y;
};
inline std::vector<DrawnText> gTexts;
inline void RecordText(const wchar_t* text, int, int style, double x, double y) {
    gTexts.push_back({text, style, x, y});
}

inline double ZoomOne() { return 1; }

// Draws on a canvas at zoom 1 with page units equal to score units; every
// glyph asked for is recorded.
class GlyphRecordingTest : public ProgramFontsTest {
protected:
    void SetUp() override {
        ProgramFontsTest::SetUp();
        zoom_ = 1;
        SetDrawingZoomSource(ZoomOne);
        ScoreWindowMetrics = ScoreWindowMetricsRecord();
        ScoreWindowMetrics.scoreUnitScale = 0.5;
        ScoreWindowMetrics.pageWidthPixels = 400;
        ViewOrigin = {};
        ViewPixelOffset = {};
        ViewScoreBounds = {-1e6, 1e6, -1e6, 1e6};
        CurrentRow = -1;
        RowRecordCount = 0;
        ClearColumnPositionMemory();
        gGlyphs.clear();
        SetMusicGlyphRecorderForTesting(RecordGlyph);
    }
    void TearDown() override {
        SetMusicGlyphRecorderForTesting(nullptr);
        canvas_.reset();
        SetDrawingZoomSource(nullptr);
        ProgramFontsTest::TearDown();
    }
    // Renders one staff of the given tokens (a row at (60, 100)) and keeps the glyphs.
    void Render(const Tokens& tokens, void (*adjust)(EngraveOptions&) = nullptr, int lines = 5,
                bool tablature = false) {
        score_.Set(1, tokens.bytes, lines, tablature);
        score_.Finish();
        canvas_ = std::make_unique<DrawingCanvas>(400, 240);
        PrepareCanvas(*canvas_);
        gGlyphs.clear();
        EngraveRun run(EngraveFlags(), adjust);
        ASSERT_TRUE(run.ok);
        ASSERT_TRUE(HitBoxesNameDrawableTokens());
    }
    // Renders one staff of the tokens for the colour checks: an entry table of
    // four entries, all marked as played or none, and the current row given;
    // whether the render succeeded.
    bool RenderWithEntries(const Tokens& tokens, const EngraveFlags& flags, bool played, int currentRow) {
        score_.Set(1, tokens.bytes);
        score_.Finish();
        MainScore.entryCount = 4;
        ScoreWindowMetrics.imageScaleX = ScoreWindowMetrics.imageScaleY = 100;
        for (int i = 0; i < 4; i++) {
            MainScore.entries[i] = {200, 210, 100, 110};
            MainScore.entryMarks[i] = played ? kEntryPlayed : 0;
        }
        canvas_ = std::make_unique<DrawingCanvas>(400, 240);
        PrepareCanvas(*canvas_);
        gGlyphs.clear();
        CurrentRow = currentRow;
        return EngraveRun(flags).ok;
    }
    static std::vector<DrawnGlyph> Named(const char* name) {
        std::vector<DrawnGlyph> found;
        for (const DrawnGlyph& g : gGlyphs)
            if (g.name == name) found.push_back(g);
        return found;
    }
    TestScore score_;
    std::unique_ptr<DrawingCanvas> canvas_;  // the last render's drawing
};
