// pageplanes.h: page images as the preparation and stave passes see them, and
// the hooks through which those portable passes report progress.
//
// A BitPlane is a 1-bit image: bit x % 8 of byte x / 8 of a row is pixel x, a
// set bit is black, rows are rowBytes apart (a multiple of 4). A GreyPlane is
// one byte per pixel, 0 black and 255 white, rows stride bytes apart. Neither
// owns its pixels: they point into a SpriteArea or a caller's buffer.
//
// These passes include no Windows header; the program fills PagePrepHooks so
// that they can show the progress window (string-table text numbers) and write
// to the debugger output. Unset hooks do nothing.
#pragma once

#include <cstdint>

#include "resources/resourceids.h"

struct BitPlane {
    uint8_t* bits = nullptr;
    int32_t width = 0, height = 0;
    int32_t rowBytes = 0;

    uint8_t* Row(int32_t y) const { return bits + int64_t(y) * rowBytes; }
    bool Black(int32_t x, int32_t y) const { return (Row(y)[x >> 3] >> (x & 7)) & 1; }
    void SetBlack(int32_t x, int32_t y) const { Row(y)[x >> 3] |= uint8_t(1u << (x & 7)); }
    void SetWhite(int32_t x, int32_t y) const { Row(y)[x >> 3] &= uint8_t(~(1u << (x & 7))); }
};

struct GreyPlane {
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    int32_t stride = 0;

    uint8_t* Row(int32_t y) const { return pixels + int64_t(y) * stride; }
};

// Bytes of one row of a 1-bit image of this width, padded to whole 32-bit words.
inline int32_t BitRowBytes(int32_t width) { return ((width + 31) / 32) * 4; }

struct PagePrepHooks {
    void (*showProgress)(unsigned textId) = nullptr;  // opens the window with that text
    void (*setProgress)(int percent) = nullptr;
    void (*debugOutput)(const char* text) = nullptr;
};
void SetPagePrepHooks(const PagePrepHooks& hooks);
const PagePrepHooks& GetPagePrepHooks();
void PrepShowProgress(unsigned textId);
void PrepSetProgress(int percent);
void PrepDebugOutput(const char* text);

// Progress texts of the preparation passes.
const unsigned kTextInvertingColour = IDS_INVERTING_COLOUR;
const unsigned kTextTurningUpsideDown = IDS_TURNING_UPSIDE_DOWN;
const unsigned kTextConvertingToBw = IDS_CONVERTING_TO_BW;
const unsigned kTextOnSideTest = IDS_TESTING_ON_SIDE;
const unsigned kTextCalculatingAngle = IDS_CALCULATING_ANGLE;
const unsigned kTextMakingLevel = IDS_MAKING_LEVEL;
const unsigned kTextTurningOnSide = IDS_TURNING_ON_SIDE;
const unsigned kTextFindingBoundary = IDS_FINDING_BOUNDARY;
const unsigned kTextCleaningUp = IDS_CLEANING_UP;
const unsigned kTextCropping = IDS_CROPPING;
