// classifierbuild.h: building the classifiers' data from a sample folder
// (a developer's job: the program ships the files the tools write).
//
// The sample folder holds the type-name lists "8x8Types.txt" and
// "8x16Types.txt", the description files "XxX.txt" (zone samples) and
// "NotesXxX.txt" (shapes), one sub-folder of ".bmp" sample bitmaps per grid
// size ("Symb8x8", "Symb8x16", ...) and the neighbour lists "LRSymLists.txt".
// Syntax errors in sample lines go to ClassifierMessage and the line goes on;
// what ends a build (a missing file or bitmap, input beyond the tables'
// limits) comes back as false with the reason in *error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reading/symbols/classifierdata.h"
#include "reading/symbols/classifierfeatures.h"

struct TypeName {
    std::string name;  // up to 31 characters, compared without case
    int code = 0;
};
struct TypeNameList {
    std::vector<TypeName> names;  // file order, at most 256
    // The code of a name, -1 when it is not listed.
    int Find(const std::string& name) const;
};
// Lines "HH name" (two hexadecimal digits, a separator, the name), up to the
// first line that begins with "<".
TypeNameList ParseTypeNames(const std::string& text);

// Splits KEY, KEY:A or KEY:A-B (or KEY:A/B); returns the number of values.
int SplitSampleKeyword(const std::string& token, std::string* key, std::string* first, std::string* second);

// What a description line's keywords may use besides the header.
struct SampleKeywordContext {
    const TypeNameList* names8x16 = nullptr;  // BLSM and BRSM look names up here
    bool shapeSamples = false;                // TYPF, BLCK, SEMB; PART sets the part index
    int family = kUnknownTypeCode;            // TYPF, 255 when not given
    int targetIntensity = -1;                 // BLCK
    int partIndex = 0;                        // PART A-B: A - 1
};
// Adds one keyword's contribution to the header; false for a syntax error.
bool ApplySampleKeyword(const std::string& token, uint8_t header[kSampleHeaderBytes],
                        SampleKeywordContext* context);
// Tokens of a line: runs of characters between blanks and tabs.
std::vector<std::string> SplitSampleLine(const std::string& line);

// The sampling constants of a grid in units of the 64-entry table half.
struct ZoneSampling {
    int zoneWidth, zoneHeight, stepX, stepY;
};
ZoneSampling ZoneSamplingOf(int grid);
// Fills the eight records of one sample bitmap: five displacements, the last
// counting paper. The bitmap must be smaller than 256 pixels both ways.
void BuildSampleVariants(const InkImage& bitmap, int grid, const uint8_t header[kSampleHeaderBytes],
                         uint8_t* records);

// "LRSymLists.txt": left lists, then right lists, each group after a line
// beginning with ">". More than 128 lists a side or 31 entries a list is
// refused, naming the line.
bool ParseNeighbourLists(const std::string& text, XxXTables& tables, std::string* error);

// A sample bitmap loaded from a ".bmp" file (1, 4, 8, 24 or 32 bits): dark
// pixels are ink.
struct SampleBitmap {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bits;  // rows padded to 32-bit words, LSB leftmost
    InkImage View() const { return InkImage{bits.data(), (width + 31) / 32 - 1, width, height}; }
};
bool DecodeBmp(const std::vector<uint8_t>& file, SampleBitmap* bitmap);

// Builds the zone-sample tables: both type-name lists, the five sets of
// "XxX.txt" and the neighbour lists.
bool BuildSymbolClassifier(const std::string& sampleFolder, XxXTables& tables, std::string* error);

// Builds the shape entries of "NotesXxX.txt" (sixteen distorted shapes a
// sample bitmap, one entry per class and part) and reads the neighbour lists
// into `symbols`; TrainShapeClassifier then trains them.
bool BuildShapeEntries(const std::string& sampleFolder, ShapeClassifierTables& shapes, XxXTables& symbols,
                       std::string* error);
