// twaindata.h: reading what a TWAIN data source hands over — capability
// containers and native-transfer DIBs — and the arithmetic of resolutions,
// fixed-point values and frames. Every reader checks the bytes against the
// size of the block they came in before it reads one of them: a source is
// outside code, and a count or a size it gets wrong must not make the program
// read past its block. Portable: no <windows.h>, so it is fuzzed natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/twaintypes.h"

// TW_FIX32 from a value: rounded to the nearest 1/65536.
TwainFix32 ToTwainFix32(float value);
float FromTwainFix32(TwainFix32 value);

// The bytes one item of the type takes in a container list (1, 2 or 4), or 0
// for a type that is not read as a number (it reads as 0 and takes no room).
int TwainItemBytes(uint16_t itemType);
// One item as a number; item holds at least TwainItemBytes(itemType) bytes.
float TwainItemValue(uint16_t itemType, const uint8_t* item);

// A capability container checked against its block.
struct TwainContainer {
    uint16_t conType = 0;
    uint16_t itemType = 0;
    // One-value, enumeration and array: the items (count of them, each
    // TwainItemBytes long), inside the block; none for an item type that is
    // not read as a number.
    uint32_t count = 0;
    uint32_t currentIndex = 0;  // enumeration
    const uint8_t* items = nullptr;
    // Range: converted with the item type.
    float minValue = 0, maxValue = 0, stepSize = 0, defaultValue = 0, currentValue = 0;

    float Item(uint32_t index) const;  // 0 past the end
    // The value in force: a one-value's item, an enumeration's current item,
    // a range's current value; 0 for an array.
    float Current() const;
};
// False when the block is too short for the container's fields or its items,
// or the container type is not one of one-value, enumeration, array, range.
bool ReadTwainContainer(uint16_t conType, const uint8_t* block, size_t blockBytes, TwainContainer* out);

// A resolution read from a source, in dots per inch: a centimetre source's
// dots per centimetre are converted and rounded to the nearest whole dpi, so
// that 118.11 dots/cm reads as 300 dpi, not 299.
int DpiFromSourceResolution(float value, uint16_t units);
// What is sent for a dpi resolution or an inch length in the source's units.
float SourceResolutionFromDpi(int dpi, uint16_t units);
float SourceLengthFromInches(float inches, uint16_t units);

// The resolutions a source offers, from its x and y resolution containers.
struct OfferedResolutions {
    std::vector<int> list;  // multiples of 50 from 100 to 600 offered for x and y, at most 16
    int previewDpi = 300;   // the smallest x value of at least 50 below 300, else 300
};
const int kMaxListedResolutions = 16;
// Either container may be null (capability not got).
OfferedResolutions ResolutionsOffered(const TwainContainer* x, const TwainContainer* y, uint16_t units);

// The grey depth to set from ICAP_BITDEPTH: the largest enumerated value not
// above 8 (0 when none), a one-value's item, else 0.
int GreyDepthOffered(const TwainContainer& depths);

// The largest positive value in list not above wanted; 0 when none.
int BestResolutionAtMost(int wanted, const int* list, int count);

// A native-transfer DIB, checked.
const int kDibReadable = 0;
const int kDibUnreadable = 1;  // damaged or short: "cannot access image"
const int kDibUnsuitable = 2;  // readable, but not 1, 4 or 8 bits uncompressed
struct DibLayout {
    int32_t width = 0, height = 0;  // height as a row count
    bool bottomUp = true;
    int bits = 0;
    uint32_t colours = 0;      // colour table entries
    uint32_t colourBytes = 0;  // 4 per entry, 3 for a 12-byte core header
    size_t colourOffset = 0;
    size_t pixelOffset = 0;
    int64_t rowBytes = 0;
};
int CheckDib(const uint8_t* block, size_t blockBytes, DibLayout* out);
// Row length of a DIB: whole 32-bit words; 0 for a depth other than 1, 4, 8, 24.
int64_t DibRowBytes(int64_t width, int bits);

// Copies a checked DIB (1, 4 or 8 bits) into top-down rows of rowBytes each
// (at least the DIB's row length): 8-bit pixels become the grey of their
// colour table entry, 1-bit bytes have their bit order reversed so that the
// leftmost pixel lies in the lowest bit, 4-bit bytes are copied as they are.
void CopyDibRows(const uint8_t* block, const DibLayout& dib, uint8_t* rows, int64_t rowBytes);

// The machine a Windows executable or library is built for (IMAGE_FILE_HEADER
// Machine) from its first bytes; 0 when they are not a PE file's headers.
uint16_t PortableExecutableMachine(const uint8_t* bytes, size_t size);

// The default name of a new page: the base followed by the next free number
// among the stored names that begin with it (at most 1000, with as many
// spaces before it as the highest one had), within 255 characters.
std::wstring NextPageName(const std::wstring& base, const std::vector<std::wstring>& storedNames);
// 1 + the largest number that directly follows prefix at the start of a
// stored name (at most 8 digits); 1 when there is none.
int NextScoreNumber(const std::wstring& prefix, const std::vector<std::wstring>& storedNames);
