// The recognition result of pages LilyPond engraved (tests/fixtures/pages):
// every stave is read into bars that end with their bar line, the page holds
// chords, and its text form reads back to the same text. Built natively, with
// libtiff.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/pagebitmap.h"
#include "engine/core/result.h"
#include "engine/core/resulttext.h"
#include "engine/pipeline/engine.h"
#include "engine/pipeline/stagedrivers.h"
#include "enginetesting.h"
#include "pageimage.h"
#include "noprogress.h"

namespace {

class RenderedResultTest : public enginetesting::EngineTest {};

TEST_F(RenderedResultTest, APageReadsIntoBarsAndItsTextRoundTrips) {
    for (const char* name : {"chords", "beams-levels", "keysigs"}) {
        SCOPED_TRACE(name);
        BitPage page;
        std::string error;
        ASSERT_TRUE(ReadPageImage(std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name + ".tif", &page, &error))
            << error;
        // The four calls build on each other: the bitmap needs a started engine, the staves are
        // located on the loaded bitmap, and recognition works from those staves. Each result is
        // asserted, so a failed step ends the test there instead of feeding the next one.
        ASSERT_EQ(0, engine::EngineInit());
        ASSERT_EQ(nullptr, engine::LoadPageBitmap(page.bytes.data(), page.width, page.height, 0));
        ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
        ASSERT_EQ(0, engine::RecognisePage(1.0f));

        ASSERT_EQ(1, engine::RecognitionResult.pageCount);
        const engine::ResultPage& p = engine::RecognitionResult.pages[0];
        int32_t chords = 0;
        for (int32_t s = 0; s < p.systemCount; s++)
            for (int32_t t = 0; t < p.systems[s].staveCount; t++) {
                const engine::ResultStave& stave = p.systems[s].staves[t];
                ASSERT_GE(stave.barCount, 1);
                for (int32_t b = 0; b < stave.barCount; b++) {
                    const engine::ResultBar& bar = stave.bars[b];
                    // Asserted rather than expected, because the next line reads element
                    // eventCount - 1, which would be index -1 in an empty bar.
                    ASSERT_GE(bar.eventCount, 1);
                    EXPECT_EQ(engine::kEventBarline, bar.events[bar.eventCount - 1].kind);
                    for (int32_t e = 0; e < bar.eventCount; e++)
                        chords += bar.events[e].kind == engine::kEventChord;
                }
            }
        EXPECT_GT(chords, 0);

        const std::string text = engine::WriteResultText();
        // WriteResultText takes no argument and writes the shared result, so the second write
        // matches only if the read has put the same content back there.
        EXPECT_EQ(nullptr, engine::ReadResultText(text));
        EXPECT_EQ(text, engine::WriteResultText());
        // Engine state is global and each round starts with EngineInit, so the page is released
        // before the next one is loaded.
        engine::EngineRelease();
    }
}

}  // namespace
