// Braces on pages that LilyPond engraved (tests/fixtures/pages): with the
// shipped prototypes, the brace test finds every brace the score has and none
// where a system is joined only by a bar line or a bracket. Built natively,
// with libtiff.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "engine/pipeline/engine.h"
#include "engine/core/pagebitmap.h"
#include "engine/pipeline/stagedrivers.h"
#include "engine/symbols/stavemodel.h"
#include "enginetesting.h"
#include "pageimage.h"
#include "noprogress.h"

namespace {

// The upper staves of the "brace UPPER-LOWER" rows of a page's .truth file.
std::set<int32_t> BracedStaves(const std::string& path) {
    std::set<int32_t> upper;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        int u = 0, l = 0;
        if (std::sscanf(text.c_str(), "brace %d-%d", &u, &l) == 2 && l == u + 1) upper.insert(u);
    }
    return upper;
}

class RenderedBracesTest : public enginetesting::EngineTest {};

TEST_F(RenderedBracesTest, EveryBraceIsFoundAndNoOther) {
    for (const char* name : {"melody", "piano", "quartet"}) {
        SCOPED_TRACE(name);
        const std::string stem = std::string(MERROWDALE_PAGE_FIXTURES) + "/" + name;
        const std::set<int32_t> braced = BracedStaves(stem + ".truth");
        BitPage page;
        std::string error;
        ASSERT_TRUE(ReadPageImage(stem + ".tif", &page, &error)) << error;
        ASSERT_EQ(0, engine::EngineInit());
        ASSERT_EQ(nullptr, engine::LoadPageBitmap(page.bytes.data(), page.width, page.height, 0));
        ASSERT_EQ(engine::kStavesLocated, engine::LocateStaves(NoProgress));
        for (int32_t s = 0; s < engine::StaveCount; s++)
            EXPECT_EQ(braced.count(s) ? 1 : 0, engine::StaveModel[s].bracedToNext) << "stave " << s;
        engine::EngineRelease();
    }
}

}  // namespace
