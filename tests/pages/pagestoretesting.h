// pagestoretesting.h: what the page-store tests share: the message boxes the
// code under test showed, and the score's pages as score building would
// report them through the page store's hooks.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "pages/pagelist.h"

namespace {

std::vector<std::wstring> gBoxes;

// A message-box handler that records the text and answers OK.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxes.push_back(text ? text : L"");
    return IDOK;
}

std::vector<ScorePageEntry> gScorePages;
int CopyScorePages(ScorePageEntry* pages, int capacity) {
    for (int i = 0; i < capacity && i < int(gScorePages.size()); i++) pages[i] = gScorePages[size_t(i)];
    return int(gScorePages.size());
}
// Hooks whose score holds exactly these pages.
[[maybe_unused]] PageStoreHooks WithScorePages(std::vector<ScorePageEntry> pages) {
    gScorePages = std::move(pages);
    PageStoreHooks hooks;
    hooks.scorePages = CopyScorePages;
    return hooks;
}

}  // namespace
