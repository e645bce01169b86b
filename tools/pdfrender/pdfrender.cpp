// pdfrender.cpp: one PDF page drawn by our PDF layer into a PGM file, with
// the median time of the drawing in milliseconds as one JSON line; with
// --against, also how many pixels differ from another renderer's page.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pdf/font.h"
#include "platform/pdf/render.h"

namespace {

// Draws one page of a PDF as often as asked, writes the raster of the last pass as a binary PGM
// and prints its size with the median drawing time. When another PGM is named, it is loaded into
// grey rows and compared with the raster pixel by pixel over the area the two share, which prints
// a second JSON line. The comparison only reports: the exit code stays 0 however much the pages
// differ, while 1 stands for a failed step and 2 for a wrong command line.
struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// A binary PGM (P5, maxval 255) as ghostscript's pgmraw device writes it.
bool ReadPgm(const char* path, Grey* out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic;
    // Steps over white space and '#' comment lines, which may stand before each of the three
    // header numbers.
    auto skip = [&] {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
    };
    skip();
    in >> out->width;
    skip();
    in >> out->height;
    skip();
    in >> maxval;
    // A single white-space byte parts the header from the pixels. Calling skip here would also
    // swallow first pixels whose value happens to be that of a space, a newline or '#'.
    in.get();
    if (magic != "P5" || maxval != 255 || out->width <= 0 || out->height <= 0) return false;
    out->pixels.resize(size_t(out->width) * size_t(out->height));
    in.read(reinterpret_cast<char*>(out->pixels.data()), std::streamsize(out->pixels.size()));
    // A file with fewer than width x height pixel bytes sets the stream's fail bit, so a short
    // page is refused.
    return bool(in);
}

// Ink is darker than mid grey. With a tolerance of one pixel, a pixel of
// one page agrees when the same ink or paper lies within its 3 x 3
// neighbourhood on the other page; counted both ways.
void Compare(const pdf::Raster& ours, const Grey& theirs) {
    // Pages of different sizes are compared over their common top-left area; sizeMatches in the
    // output tells that the rest was left out.
    int w = std::min(ours.width, theirs.width), h = std::min(ours.height, theirs.height);
    auto ink = [](const std::vector<uint8_t>& px, int width, int x, int y) {
        return px[size_t(y) * size_t(width) + size_t(x)] < 128;
    };
    // Whether ink (or paper) lies within one pixel of (x, y).
    auto near = [&](const std::vector<uint8_t>& px, int width, int x, int y, bool wanted) {
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                int qx = x + dx, qy = y + dy;
                // Bounded by the shared w and h, not by the page's own size, so ink just outside
                // the shared area cannot excuse a pixel on its edge.
                if (qx >= 0 && qy >= 0 && qx < w && qy < h && ink(px, width, qx, qy) == wanted) return true;
            }
        return false;
    };
    uint64_t differ = 0, inkPixels = 0, exact = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            bool a = ink(ours.pixels, ours.width, x, y), b = ink(theirs.pixels, theirs.width, x, y);
            inkPixels += a || b;
            exact += a != b;
            // Where both pages agree at (x, y), both searches succeed at the centre, so differ
            // cannot exceed exact. A straight edge shifted by one column counts in exact only; a
            // lone ink pixel facing blank paper counts once in each.
            if (!near(theirs.pixels, theirs.width, x, y, a) || !near(ours.pixels, ours.width, x, y, b))
                differ++;
        }
    printf(
        "{\"pixels\": %llu, \"inkPixels\": %llu, \"differExact\": %llu, \"differ\": %llu, "
        "\"differShare\": %.5f, \"differShareOfInk\": %.5f, \"sizeMatches\": %s}\n",
        (unsigned long long)(uint64_t(w) * uint64_t(h)), (unsigned long long)inkPixels,
        (unsigned long long)exact, (unsigned long long)differ, double(differ) / std::max(1.0, double(w) * h),
        double(differ) / std::max<double>(1, double(inkPixels)),
        ours.width == theirs.width && ours.height == theirs.height ? "true" : "false");
}

}  // namespace

int main(int argc, char** argv) {
    double dpi = 300;
    int page = 0, repeat = 1;
    std::vector<const char*> files;
    const char* against = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--dpi") && i + 1 < argc)
            dpi = atof(argv[++i]);
        else if (!strcmp(argv[i], "--page") && i + 1 < argc)
            page = atoi(argv[++i]) - 1;
        else if (!strcmp(argv[i], "--against") && i + 1 < argc)
            against = argv[++i];
        else if (!strcmp(argv[i], "--fonts") && i + 1 < argc)
            pdf::SetSubstituteFontFolder(argv[++i]);
        else if (!strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::max(1, atoi(argv[++i]));
        else
            files.push_back(argv[i]);
    }
    if (files.size() != 2) {
        fprintf(stderr,
                "usage: pdfrender [--dpi N] [--page N] [--repeat N] [--fonts FOLDER] [--against OTHER.pgm] "
                "IN.pdf OUT.pgm\n");
        return 2;
    }
    std::ifstream in(files[0], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    try {
        pdf::Document doc;
        doc.LoadBytes(bytes.str());
        pdf::Raster raster;
        std::vector<double> times;
        // Only the drawing is timed, not the loading or the writing. repeat is at least 1, so
        // times cannot be empty below.
        for (int i = 0; i < repeat; i++) {
            auto start = std::chrono::steady_clock::now();
            raster = pdf::RenderPage(doc, page, dpi);
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        // Sorted so that the middle entry is the median; with an even count it is the upper of the
        // two, index 2 of 4.
        std::sort(times.begin(), times.end());
        FILE* out = fopen(files[1], "wb");
        if (!out) return 1;
        fprintf(out, "P5\n%d %d\n255\n", raster.width, raster.height);
        fwrite(raster.pixels.data(), 1, raster.pixels.size(), out);
        fclose(out);
        printf("{\"width\": %d, \"height\": %d, \"ms\": %.1f}\n", raster.width, raster.height,
               times[times.size() / 2]);
        if (against) {
            Grey other;
            if (!ReadPgm(against, &other)) {
                fprintf(stderr, "cannot read %s\n", against);
                return 1;
            }
            Compare(raster, other);
        }
    } catch (const pdf::PdfException& e) {
        printf("{\"error\": \"%s\"}\n", e.what());
        return 1;
    }
    return 0;
}
