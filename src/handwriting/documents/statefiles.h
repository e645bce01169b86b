// statefiles.h: the byte layouts of the handwriting mode's two state files:
// the prefs file (options, defaults for new scores, hint flags; written at
// version 36) and the ui file (layout, scroll, current part and score, zoom,
// placement; written at version 5). Portable, for the fuzzer and the tests.
//
// Both readers take fields in order as far as the file's version has them and
// as far as the bytes go: a file that ends early leaves the later fields at
// their defaults (a torn field is not taken).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/bytes.h"

const int kPrefsFileVersion = 36;
const int kUiFileVersion = 5;
const int kHintFlagBytes = 256;
const int kHandwritingHints = 8;  // rows of the hint table before its end entry
const int kStoredScoreNameChars = 260;
const int kVersionStampChars = 255;
const char kPrefsVersionStamp[] = "4.1.1.0";
const wchar_t kDefaultComposerText[] = L"Tap here to edit composer";
const wchar_t kDefaultCopyrightText[] = L"Tap here to edit copyright";

struct HandwritingPrefs {
    int version = 0;  // as read; 0 when nothing was read
    int32_t nextScoreNumber = 1;
    int32_t startCount = 0;
    uint16_t tempo = 120;
    std::wstring composer = kDefaultComposerText;
    std::wstring copyright = kDefaultCopyrightText;
    uint8_t spareFlag = 0;  // written at six places, read back at the last
    int32_t spareWord1 = 0;
    uint8_t adaptationNoteShown = 0;
    uint8_t currentTool = 1;  // tool code minus 24
    int32_t spareWord2 = 0;
    uint8_t hintShown[kHandwritingHints] = {1, 1, 1, 1, 1, 1, 1, 1};  // 1 while still to show
    uint8_t spareFlag2 = 0, spareFlag3 = 0;
    uint8_t tupletNoteShown = 0;
    uint8_t spareFlag4 = 0;
    uint8_t paletteTool = 1;  // code minus 24
    uint8_t spareFlag5 = 0;
    int32_t toolsInToolbar = -1;  // -1 not decided, 0 under the palette button, 1 in the toolbar
    int32_t spareWord3 = 0;
    uint8_t overlayQuestionAsked = 0;
    uint8_t spareFlag6 = 0;
    uint8_t playbackScope = 0;
    uint8_t tipShown = 0;
    bool toolRead = false;  // the current tool came from the file
};

struct HandwritingUiState {
    int version = 0;     // as read
    int fieldsRead = 0;  // the last field taken (1 the version, 12 the placement)
    uint8_t formattedDisplay = 0;
    int32_t portraitPanelHeight = 0, landscapePanelHeight = 0;
    int32_t scrollX = 0, scrollY = 0;
    int32_t currentPart = 0;
    uint8_t compactLayout = 0;
    uint8_t currentStaff = 0;
    std::wstring scoreName;
    double zoom = 0;
    int32_t placement = 1;
};

std::vector<uint8_t> HandwritingPrefsBytes(const HandwritingPrefs& prefs);
// Fills prefs from the file's fields; false when not even the version is there.
bool ReadHandwritingPrefs(ByteReader& in, HandwritingPrefs* prefs);
std::vector<uint8_t> HandwritingUiBytes(const HandwritingUiState& ui);
bool ReadHandwritingUi(ByteReader& in, HandwritingUiState* ui);

// The values the ui file's zoom and placement are restored as: a zoom of 0 is
// 3, others lie in 0.5 .. 8; placement 4 is 3, anything outside 0 .. 4 is 1.
double RestoredHandwritingZoom(double zoom);
int32_t RestoredHandwritingPlacement(int32_t placement);
