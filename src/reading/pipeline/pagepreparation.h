// pagepreparation.h: every opened or scanned image becomes a clean, level
// 1-bit page here, and the page commands turn it.
//
// PreparePageImage consumes the page store's ScanImage (1, 4 or 8 bits per
// pixel) and leaves the 1-bit page image in PageImageAreas: a two-level image
// is inverted when negative, levelled and turned upright when it lies on its
// side; a grey image is thresholded through the local map (and turned a
// quarter when its lines run down the page); then the page is cropped when
// asked, cleaned and given a white frame. A page that comes with a companion
// stave file (image path + ".stv") keeps its geometry. UI thread only.
#pragma once

#include <cstddef>

#include "reading/pipeline/pageclean.h"
#include "resources/resourceids.h"

// Set by scanning while the preview of the scan-region choice is prepared:
// then only cleaning runs and the content box goes to the preview area.
extern bool PreviewScanActive;

// What preparation needs of the shell and scanning; unset entries read as the
// settings' defaults (advice shown, auto rotate on, printed music) and do
// nothing.
struct PagePreparationHooks {
    bool (*showBwWarning)() = nullptr;  // "Show BWWarning dialog"
    void (*showBwAdvice)() = nullptr;   // dialog 315, modal over the frame
    bool (*autoRotate)() = nullptr;     // "Auto rotate"
    bool (*readHandwrittenMusic)() = nullptr;
    bool (*pageHandwrittenMusic)() = nullptr;                   // the page last read carried the flag
    void (*storePreviewArea)(const ContentBox& box) = nullptr;  // "Scanning preview area"
    void (*makeDefaultPageName)(wchar_t* name, size_t capacity) = nullptr;
};
void SetPagePreparationHooks(const PagePreparationHooks& hooks);
const PagePreparationHooks& GetPagePreparationHooks();

const unsigned kTextOnlyGreyScansAccepted = IDS_ONLY_GREY_SCANS;
const unsigned kTextNoMemoryToProcess = IDS_NO_MEMORY_FOR_PAGE;
const unsigned kTextNoMemoryToReadPage = IDS_NO_MEMORY_TO_READ_PAGE;

// levels: 2 to 256; crop: find the page content and crop to it. False on any
// failure (the user has been told).
bool PreparePageImage(int levels, bool crop);

// The frame's page commands: a quarter turn (kTurnAnticlockwise or
// kTurnClockwise) and a half turn of the page image and its grey copy.
void TurnPageOnSide(int direction);
void TurnPageUpsideDown();

// Clears the page image's 2-pixel frame (every stored page loaded again).
void WhitenCurrentPageBorder();

// Fills the page store's hooks: preparation of opened images and the frame
// of loaded pages; and names the file being prepared (SourceFilePath) in the
// progress window's caption.
void InstallPagePreparation();
