// engine_page.cpp: fuzzes the engine on arbitrary page bitmaps. Two bytes give
// the width and height in units of 16 pixels, a third the thickening, the rest
// the rows (repeated to fill the page); the staves are located and, when some
// are found, the page is recognised. A fatal error unwinds to the guard as in
// the program and is no finding; a crash, a leak or a hang is.
#include <cstdint>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/pagebitmap.h"
#include "engine/pipeline/engine.h"
#include "engine/pipeline/stagedrivers.h"
#include "fuzz/enginefolder.h"

namespace {

const int32_t kSideUnit = 16;
const int32_t kMaxSideUnits = 32;  // pages up to 512 pixels a side keep runs fast

std::vector<uint8_t> PageRows(const uint8_t* bits, size_t size, int32_t width, int32_t height) {
    size_t rowBytes = size_t((width + 31) / 32 * 4);
    std::vector<uint8_t> rows(rowBytes * size_t(height), 0);
    for (size_t i = 0; size > 0 && i < rows.size(); i++) rows[i] = bits[i % size];
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (enginefolder::DataFolder(), true);
    (void)ready;
    if (size < 3) return 0;
    int32_t width = (1 + data[0] % kMaxSideUnits) * kSideUnit;
    int32_t height = (1 + data[1] % kMaxSideUnits) * kSideUnit;
    int32_t thicken = 1 + data[2] % 3;
    std::vector<uint8_t> rows = PageRows(data + 3, size - 3, width, height);
    engine::RunEngineGuarded([&] {
        if (engine::EngineInit() != 0) return;
        if (engine::LoadPageBitmap(rows.data(), width, height, thicken)) return;
        if (engine::LocateStaves([](int32_t) {}) == engine::kStavesLocated) engine::RecognisePage(1.0f);
    });
    engine::EngineRelease();
    return 0;
}
