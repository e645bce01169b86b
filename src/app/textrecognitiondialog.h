// textrecognitiondialog.h: the text recognition preferences (244): which
// kinds of text page reading interprets, and the recognition language, which
// is also the language of instrument names. Opened from the Reading page of
// the preferences dialog. UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

const int kOCRLanguageCount = 137;
// Set for each OCR language code whose engine data is installed.
extern bool OCRLanguagePresent[kOCRLanguageCount];

// Marks the OCR languages whose "Langs\<name>\langdata.txt" is present in the
// engine's data folder (the program folder's "Resources\Orvak").
void DetectOCRLanguages();

struct AvailableLanguage {
    std::wstring name;
    int code;
};
// The present languages named from the string table, sorted by name with the
// locale's collation.
std::vector<AvailableLanguage> ListAvailableLanguages();

INT_PTR CALLBACK TextRecognitionPrefsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Modal, owned by the window.
void OpenTextRecognitionPrefs(HWND owner);
