// The shipped character definitions against real engraving: the digits, "x"
// and "I" rendered with FreeType in the faces LilyPond and MuseScore 3 print
// tablature and chord-frame fret numbers in (their Debian fonts), at their
// sizes on 200- to 400-dpi pages, read right with 90 or more; stems, bar
// lines and blots are not read as characters. Each face and size prints how
// many it read right. Every rendering must be read right but the few listed
// in kUnreadable, whose pixels no longer carry the character.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reading/pipeline/textchars.h"

namespace textcharfonts_test {

struct Face {
    const char* name;
    const char* path;
    const char* characters;
    std::vector<double> points;
};

// Tablature numbers: LilyPond's bold serif (C059) and MuseScore's serif tab
// face (FreeSerif); chord-frame fret labels: LilyPond's sans (Nimbus Sans)
// and MuseScore's (FreeSans), whose roman numerals bring the "I".
const Face kFaces[] = {
    {"C059 Bold",   "/usr/share/fonts/opentype/urw-base35/C059-Bold.otf",          "0123456789x", {7, 9, 11}},
    {"FreeSerif",   "/usr/share/fonts/truetype/freefont/FreeSerif.ttf",            "0123456789x", {7, 9, 11}},
    {"Nimbus Sans", "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "0123456789I", {6, 8}    },
    {"FreeSans",    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",             "0123456789I", {6, 8}    },
};
const int kResolutions[] = {200, 300, 400};

// FreeSerif at 7 pt on a 200-dpi page is 13 pixels tall with strokes of one
// pixel, and half-covered pixels lose its hairlines: the diagonal of the "2"
// vanishes (four blank rows between bowl and foot), and the "1" is 3 pixels
// wide, whose one-pixel gutters no trace follows (it reads as "I", which
// tablature takes as 1). Even these must never be read as another digit with
// the score a fret number is taken at: a 9 whose bowl opened into the white
// beside its tail was once read as a 7 with 100.
struct Unreadable {
    const char* face;
    double points;
    int dpi;
    char character;
};
const Unreadable kUnreadable[] = {
    {"FreeSerif", 7, 200, '1'},
    {"FreeSerif", 7, 200, '2'},
};

bool IsUnreadable(const Face& face, double points, int dpi, char c) {
    for (const Unreadable& u : kUnreadable)
        if (std::string(u.face) == face.name && u.points == points && u.dpi == dpi && u.character == c)
            return true;
    return false;
}

// A 1-bit page with the mark's box, rows of whole 32-bit words.
struct Mark {
    int width = 0, height = 0, rowWords = 0;
    std::vector<uint8_t> bits;
    int left = 0, top = 0, right = 0, bottom = 0;

    Mark(int w, int h) : width(w), height(h), rowWords((w + 31) / 32), bits(size_t(rowWords) * 4 * h, 0) {}
    void Set(int x, int y) { bits[size_t(y) * rowWords * 4 + x / 8] |= uint8_t(1u << (x % 8)); }
    bool Black(int x, int y) const { return (bits[size_t(y) * rowWords * 4 + x / 8] >> (x % 8)) & 1; }
    void FindBox() {
        left = width, top = height, right = 0, bottom = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (Black(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
    }
    int Read(char* out) const {
        return ReadTextChar(bits.data(), rowWords - 1, height, left, top, right, bottom, out, true, false);
    }
    std::string Picture() const {
        std::string s;
        for (int y = top; y < bottom; y++) {
            for (int x = left; x < right; x++) s += Black(x, y) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
};

class RenderedCharacters : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ifstream in(MERROWDALE_TEXTCHRS, std::ios::binary);
        file_ = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void SetUp() override {
        ASSERT_FALSE(file_.empty()) << MERROWDALE_TEXTCHRS;
        ASSERT_EQ(TextCharLoad::kLoaded, LoadTextCharTemplates(file_.data(), file_.size()));
        ASSERT_EQ(0, FT_Init_FreeType(&library_));
    }
    void TearDown() override {
        FT_Done_FreeType(library_);
        ClearTextCharTemplates();
    }
    // The character as a scanner would give it: anti-aliased, then black
    // where at least half covered, on a white margin.
    bool Render(const Face& face, char c, double points, int dpi, Mark* mark) {
        FT_Face ft;
        if (FT_New_Face(library_, face.path, 0, &ft)) return false;
        FT_Set_Char_Size(ft, 0, FT_F26Dot6(points * 64), FT_UInt(dpi), FT_UInt(dpi));
        bool ok = FT_Load_Char(ft, FT_ULong(c), FT_LOAD_RENDER) == 0;
        if (ok) {
            const FT_Bitmap& b = ft->glyph->bitmap;
            const int margin = 8;
            *mark = Mark(int(b.width) + 2 * margin, int(b.rows) + 2 * margin);
            for (unsigned y = 0; y < b.rows; y++)
                for (unsigned x = 0; x < b.width; x++)
                    if (b.buffer[y * unsigned(b.pitch) + x] >= 128)
                        mark->Set(int(x) + margin, int(y) + margin);
            mark->FindBox();
        }
        FT_Done_Face(ft);
        return ok;
    }

    static std::vector<uint8_t> file_;
    FT_Library library_ = nullptr;
};
std::vector<uint8_t> RenderedCharacters::file_;

TEST_F(RenderedCharacters, EveryCharacterIsReadRightInEveryFaceAndSize) {
    const bool show = std::getenv("SHOW_TEXTCHARS") != nullptr;
    int total = 0, right = 0;
    for (const Face& face : kFaces) {
        std::FILE* probe = std::fopen(face.path, "rb");
        if (!probe) {
            ADD_FAILURE() << face.name << " is not installed (tools/setup.sh installs it)";
            continue;
        }
        std::fclose(probe);
        for (double points : face.points)
            for (int dpi : kResolutions) {
                int faceRight = 0, faceTotal = 0;
                std::string wrong;
                for (const char* c = face.characters; *c; c++) {
                    Mark mark(1, 1);
                    ASSERT_TRUE(Render(face, *c, points, dpi, &mark));
                    char out[2] = {0, 0};
                    int score = mark.Read(out);
                    faceTotal++;
                    const bool readRight = out[0] == *c && score >= 90;
                    if (readRight) {
                        faceRight++;
                    } else {
                        wrong += std::string(1, *c) + " as '" + out + "' " + std::to_string(score) + "; ";
                        if (show)
                            std::printf("%s %g pt %d dpi '%c':\n%s", face.name, points, dpi, *c,
                                        mark.Picture().c_str());
                    }
                    if (!IsUnreadable(face, points, dpi, *c)) {
                        EXPECT_TRUE(readRight) << face.name << " " << points << " pt " << dpi << " dpi '"
                                               << *c << "' read as '" << out << "' " << score;
                    } else {
                        const bool sameMeaning = out[0] == *c || (*c == '1' && out[0] == 'I');
                        EXPECT_TRUE(sameMeaning || score < 90)
                            << face.name << " " << points << " pt " << dpi << " dpi '" << *c << "' taken as '"
                            << out << "' " << score;
                    }
                }
                total += faceTotal;
                right += faceRight;
                std::printf("%-12s %4.1f pt %3d dpi: %2d of %2d read right %s\n", face.name, points, dpi,
                            faceRight, faceTotal, wrong.c_str());
            }
    }
    std::printf("all faces: %d of %d read right\n", right, total);
}

TEST_F(RenderedCharacters, StemsBarLinesAndBlotsAreNotCharacters) {
    struct Case {
        const char* name;
        int width, height;
        bool round;
    };
    const Case cases[] = {
        {"stem",           3,  70,  false},
        {"thick stem",     4,  60,  false},
        {"bar line",       4,  120, false},
        {"short bar line", 3,  50,  false},
        {"square blot",    20, 20,  false},
        {"round blot",     22, 22,  true },
        {"wide blot",      30, 18,  true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mark mark(c.width + 16, c.height + 16);
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++) {
                double u = (x + 0.5) / c.width * 2 - 1, v = (y + 0.5) / c.height * 2 - 1;
                if (!c.round || u * u + v * v <= 1) mark.Set(x + 8, y + 8);
            }
        mark.FindBox();
        char out[2] = {0, 0};
        int score = mark.Read(out);
        EXPECT_TRUE(out[0] == 0 || score < 90) << "read as '" << out << "' " << score;
    }
}

}  // namespace textcharfonts_test
