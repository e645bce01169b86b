// runs_bench.cpp: how long listing the vertical black runs of an A4 page at
// 300 dpi (2480 x 3508) takes, single-threaded, against the plain column walk.
// The page is drawn in code: twelve staves with notes, stems, beams, bar lines,
// a line of text under each stave and a little speckle noise; a page of 50 %
// random noise shows the worst case.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/core/pagebitmap.h"
#include "engine/core/runs.h"

namespace {

const int32_t kWidth = 2480, kHeight = 3508;  // A4 at 300 dpi
const int32_t kSpace = 24;                    // staff space, pixels
const int32_t kLineThickness = 3;

struct Canvas {
    int32_t wordsPerRow = (kWidth + 31) / 32;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kHeight) * size_t(wordsPerRow) * 4);
    void Set(int32_t x, int32_t y) {
        if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
        bytes[size_t(y) * size_t(wordsPerRow) * 4 + size_t(x / 8)] |= uint8_t(1u << (x % 8));
    }
    void Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = x0; x < x1; x++) Set(x, y);
    }
    void Ellipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry) {
        for (int32_t y = -ry; y <= ry; y++)
            for (int32_t x = -rx; x <= rx; x++)
                if (x * x * ry * ry + y * y * rx * rx <= rx * rx * ry * ry) Set(cx + x, cy + y);
    }
};

std::vector<uint8_t> DrawMusicPage() {
    Canvas c;
    std::mt19937 rng(2024);
    const int32_t left = 150, right = kWidth - 150;
    for (int32_t stave = 0; stave < 12; stave++) {
        int32_t top = 250 + stave * 260;
        for (int32_t line = 0; line < 5; line++)
            c.Rect(left, top + line * kSpace, right, top + line * kSpace + kLineThickness);
        for (int32_t x = left; x <= right; x += 430) c.Rect(x, top, x + 4, top + 4 * kSpace + kLineThickness);
        int32_t beamStart = -1;
        for (int32_t n = 0, x = left + 60; x < right - 40; x += 62, n++) {
            int32_t step = int32_t(rng() % 13) - 2;  // half spaces from the top line
            int32_t cy = top + step * kSpace / 2 + 1;
            c.Ellipse(x, cy, 14, 10);
            bool up = step > 4;
            int32_t stemX = up ? x + 12 : x - 14;
            int32_t y0 = up ? cy - 84 : cy, y1 = up ? cy : cy + 84;
            c.Rect(stemX, y0, stemX + 3, y1);
            if (n % 4 == 0) beamStart = stemX;
            if (n % 4 == 3 && beamStart >= 0)
                c.Rect(beamStart, up ? y0 : y1 - 10, stemX + 3, up ? y0 + 10 : y1);
        }
        int32_t textTop = top + 4 * kSpace + 70;
        for (int32_t x = left; x < right - 20; x += 22)
            if (rng() % 5) c.Rect(x, textTop + int32_t(rng() % 4), x + 8 + int32_t(rng() % 8), textTop + 28);
    }
    for (int i = 0; i < kWidth * kHeight / 1000; i++)
        c.Set(int32_t(rng() % kWidth), int32_t(rng() % kHeight));
    return c.bytes;
}

std::vector<uint8_t> DrawNoisePage() {
    Canvas c;
    std::mt19937 rng(7);
    for (uint8_t& b : c.bytes) b = uint8_t(rng());
    return c.bytes;
}

void LoadPage(const std::vector<uint8_t>& bytes) {
    if (engine::LoadPageBitmap(bytes.data(), kWidth, kHeight, 0)) std::abort();
}

// The whole step as the engine runs it once per page: allocate the list, scan.
void BM_CountVerticalRuns(benchmark::State& state, std::vector<uint8_t> (*draw)()) {
    LoadPage(draw());
    for (auto _ : state) {
        engine::ReleaseVerticalRuns();
        if (engine::CountVerticalRuns(nullptr)) std::abort();
        benchmark::DoNotOptimize(engine::VerticalRunList());
    }
    state.counters["runs"] = engine::VerticalRunCount();
    state.SetItemsProcessed(state.iterations() * engine::VerticalRunCount());
    engine::ReleaseVerticalRuns();
    engine::ReleasePageBitmap();
}

// The obvious way: walk every column with the pixel queries.
void BM_ColumnWalk(benchmark::State& state, std::vector<uint8_t> (*draw)()) {
    LoadPage(draw());
    std::vector<engine::VerticalRun> runs(size_t(engine::VerticalRunCount()) + 1);
    for (auto _ : state) {
        size_t n = 0;
        for (int32_t x = 0; x < kWidth; x++) {
            for (int32_t y = 0;;) {
                int32_t top = engine::NextBlackDown(y, x, kHeight);
                if (top >= kHeight) break;
                int32_t end = engine::BlackRunEndDown(top, x, kHeight);
                if (end >= kHeight) break;
                if (n < runs.size()) runs[n] = {x, top, end, 0, 0, 0};
                n++;
                y = end;
            }
        }
        benchmark::DoNotOptimize(runs.data());
        if (n != size_t(engine::VerticalRunCount())) std::abort();
    }
    engine::ReleaseVerticalRuns();
    engine::ReleasePageBitmap();
}

// Handing the page over: copy, then list the runs.
void BM_LoadPageBitmap(benchmark::State& state) {
    std::vector<uint8_t> bytes = DrawMusicPage();
    for (auto _ : state) LoadPage(bytes);
    engine::ReleaseVerticalRuns();
    engine::ReleasePageBitmap();
}

BENCHMARK_CAPTURE(BM_CountVerticalRuns, music_page, DrawMusicPage)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CountVerticalRuns, noise_page, DrawNoisePage)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColumnWalk, music_page, DrawMusicPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPageBitmap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
