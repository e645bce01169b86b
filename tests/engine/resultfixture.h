// resultfixture.h: a blank page with staves of a 10-pixel space, on which the
// recognition result is built; the result, the symbol list and the stave model
// are released after every test.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/result.h"
#include "engine/assembly/resultbuild.h"
#include "engine/core/symbollist.h"
#include "engine/symbols/stavemodel.h"
#include "testpage.h"

namespace resulttest {

inline constexpr int32_t kPageWidth = 400;
inline constexpr int32_t kPageHeight = 300;
inline constexpr int32_t kSpace = 10;   // pixels: 16 result units
inline constexpr int32_t kFirstX = 20;  // every stave's first column
inline constexpr int32_t kEndX = 380;

class ResultFixture : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        page_.Load();
        engine::DominantSpace = kSpace * 1024;
        engine::PageSkew = 0;
    }
    void TearDown() override {
        engine::ReleaseRecognitionResult();
        engine::ReleaseSymbolList();
        engine::ReleaseStaveModel();
        engine::DominantSpace = 0;
        engine::PageSkew = 0;
        EngineCoreTest::TearDown();
    }
    // A level five-line stave whose top line lies on row `top`.
    static int32_t AddStave(int32_t top, int32_t system, int32_t braced = 0) {
        int32_t s = engine::StaveCount;
        engine::StaveModelRecord* r = engine::PrepareStaveRecord(s, 5, kPageWidth);
        r->space = kSpace * 1024;
        r->firstColumn = kFirstX;
        r->endColumn = kEndX;
        r->system = system;
        r->bracedToNext = braced;
        for (int32_t k = 0; k < 5; k++)
            for (int32_t x = kFirstX; x < kEndX; x++) r->lineRows[k][x] = (top + k * kSpace) * 1024;
        engine::StaveCount++;
        return s;
    }
    // Two systems: staves 0 (top line 50) and 1 (110), then stave 2 (200).
    static void BuildTwoSystemPage() {
        AddStave(50, 0);
        AddStave(110, 0);
        AddStave(200, 1);
        engine::InitResultHeader();
        engine::AddResultPage("page.tif");
    }
    // A one-note chord whose pixel box is (top, left) .. (bottom, right).
    static engine::ChordRecord Chord(int32_t p, int32_t left, int32_t right, int32_t stemup = 1) {
        engine::ChordRecord c = engine::DefaultChordRecord();
        c.notes[0].p = p;
        c.stemup = stemup;
        c.stemtopy = 60;
        c.stembottomy = 90;
        c.stemtopx = left;
        c.stembottomx = right;
        return c;
    }
    static engine::ResultEvent KeyEvent(int32_t key, int32_t x) {
        engine::ResultEvent e{};
        e.kind = engine::kEventKeySignature;
        e.key.key = key;
        e.key.centre = {16, x};
        return e;
    }
    static engine::ResultEvent ClefEvent(int32_t x) {
        engine::ResultEvent e{};
        e.kind = engine::kEventClef;
        e.clef = engine::DefaultResultClef();
        e.clef.centre = {48, x};
        return e;
    }
    static engine::ResultEvent TimeEvent(int32_t top, int32_t bottom, int32_t x) {
        engine::ResultEvent e{};
        e.kind = engine::kEventTimeSignature;
        e.time.top = top;
        e.time.bottom = bottom;
        e.time.centre = {32, x};
        return e;
    }
    // Closes stave (0, t)'s last bar with a bar line at page x.
    static void CloseBar(int32_t t, int32_t x, int32_t type = engine::kBarSingle) {
        engine::BarlineColumn column{type, x, x - kFirstX, x - kFirstX, 0};
        engine::AddResultBarline(0, t, column, x - 1, x + 1);
        engine::ReorderLastBarEvents(0, t);
    }

    enginetest::TestPage page_{kPageWidth, kPageHeight};
};

}  // namespace resulttest
