// pdfdialogs.h: the questions the PDF import asks: the resolution of the
// document's contents (dialog 131), its password (dialog 1142) and the pages
// to open (dialog 1299). The procedures read and answer through
// PdfImportState; InstallPdfImportDialogs hands them to the page store.
// UI thread only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

const int kPdfPageFlagCount = 400;
const int kPdfPasswordChars = 256;

struct PdfImportStateRecord {
    int32_t pageCount;                     // pages of the open document, at most 400
    uint8_t pageFlags[kPdfPageFlagCount];  // flag k - 1 set: page k is opened
    const wchar_t* path;                   // the document; its file name is the caption
    wchar_t password[kPdfPasswordChars];
    int32_t resolution;  // dots per inch of the rendered pages
};
extern PdfImportStateRecord PdfImportState;

// Clears the flags, then sets those the entry names: items split at "," and
// ";"; "a-b", "a-" (to the last page), "-b" (from the first), or one page.
// Out-of-range items and items whose start lies after their end set nothing.
void MarkPdfPageRange(const wchar_t* entry, int pageCount, uint8_t* flags);

// The resolution the dialog checks for a score resolution r (at least 200):
// High within 4 of 400, Medium within 4 of 300, else Low.
int PdfResolutionButton(int32_t resolution);

INT_PTR CALLBACK PdfPageRangeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PdfPasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PdfResolutionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The hooks the import calls (see PdfImportDialogs), each running its dialog
// owned by the main frame (the resolution question by the main toolbar). The
// password is wiped from PdfImportState as soon as it has been handed over,
// confirmed or not.
bool AskPdfResolution(int32_t* dpi);
bool AskPdfPassword(char* password, size_t capacity);
bool AskPdfPageRange(int pageCount, bool* selected);

// Gives the page store's PDF import these three dialogs.
void InstallPdfImportDialogs();
