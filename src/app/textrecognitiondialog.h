// textrecognitiondialog.h: the text recognition preferences (244): which
// kinds of text page reading interprets, and the recognition language, which
// is also the language of instrument names. Opened from the Reading page of
// the preferences dialog. UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "text/ocrlanguages.h"  // OcrLanguageInstalled, DetectOCRLanguages

struct AvailableLanguage {
    std::wstring name;
    int code;
};
// The installed languages named from the string table, sorted by name with the
// locale's collation.
std::vector<AvailableLanguage> ListAvailableLanguages();

INT_PTR CALLBACK TextRecognitionPrefsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Modal, owned by the window.
void OpenTextRecognitionPrefs(HWND owner);
