// render-score: engraves every page of a score file to PNG files, as the
// score view paints it, for looking at the engraver's work without the
// program. Under Wine: tools/wine-run.sh render-score.exe ...
//
//   render-score [--zoom Z] [--repeat N] [--fonts DIR] SCORE.opt OUT.png
//
// Page 1 goes to OUT.png, page n to OUT-n.png. With --repeat N every page is
// engraved N times and the median time of the measure pass and of the drawing
// pass is printed.
#include <windows.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/programfonts.h"
#include "reading/pipeline/symbolglyphs.h"
#include "render/fonts.h"
#include "render/pageimage.h"
#include "render/pngimage.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/messages.h"

namespace {

const double kDefaultZoom = 1.33;  // the score view's starting zoom

int Usage() {
    fwprintf(stderr, L"usage: render-score [--zoom Z] [--repeat N] [--fonts DIR] SCORE.opt OUT.png\n");
    return 2;
}

// Messages of the score file reader go to the console, never to a box.
int PrintMessage(HWND, const wchar_t* text, const wchar_t*, UINT) {
    fwprintf(stderr, L"%ls\n", text ? text : L"");
    return IDOK;
}

std::wstring PagePath(const std::wstring& out, int page) {
    if (page == 1) return out;
    size_t dot = out.rfind(L'.');
    std::wstring stem = dot == std::wstring::npos ? out : out.substr(0, dot);
    std::wstring extension = dot == std::wstring::npos ? L"" : out.substr(dot);
    return stem + L"-" + std::to_wstring(page) + extension;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    double zoom = kDefaultZoom;
    int repeat = 0;
    std::wstring fonts = L"" MERROWDALE_PROGRAM_FONTS;
    std::vector<std::wstring> names;
    for (int i = 1; i < argc; i++) {
        std::wstring a = argv[i];
        if (a == L"--zoom" && i + 1 < argc)
            zoom = _wtof(argv[++i]);
        else if (a == L"--repeat" && i + 1 < argc)
            repeat = _wtoi(argv[++i]);
        else if (a == L"--fonts" && i + 1 < argc)
            fonts = argv[++i];
        else
            names.push_back(a);
    }
    if (names.size() != 2 || zoom <= 0 || repeat < 0) return Usage();

    SetMessageBoxHandler(PrintMessage);
    ULONG_PTR gdiplus = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr);
    if (LoadProgramFonts(fonts.c_str()) <= 0) {
        fwprintf(stderr, L"no fonts in %ls\n", fonts.c_str());
        return 1;
    }
    BuildSymbolGlyphTable();
    ForgetMusicFaceCheck();
    UseClassicScoreColours();
    if (!ReadScoreFile(names[0].c_str(), false, false)) {
        fwprintf(stderr, L"cannot read %ls\n", names[0].c_str());
        return 1;
    }
    int failures = 0;
    for (int page = 1; page <= ScorePages.pageCount; page++) {
        RgbImage image;
        std::vector<double> measure, draw;
        for (int run = 0; run < std::max(1, repeat); run++) {
            PagePassTimes times;
            if (!RenderScorePageImage(page, zoom, &image, &times)) {
                fwprintf(stderr, L"page %d could not be engraved\n", page);
                failures++;
                break;
            }
            measure.push_back(times.measure);
            draw.push_back(times.draw);
        }
        if (repeat > 0)
            wprintf(L"page %d: measure pass %.3f ms, drawing pass %.3f ms (median of %d)\n", page,
                    Median(measure), Median(draw), repeat);
        std::wstring path = PagePath(names[1], page);
        if (!WritePngFile(path.c_str(), image)) {
            fwprintf(stderr, L"cannot write %ls\n", path.c_str());
            failures++;
        }
    }
    UnloadProgramFonts();
    Gdiplus::GdiplusShutdown(gdiplus);
    return failures ? 1 : 0;
}
