// pageupkeep.h: keeping the page list in step with the score and the disk:
// the places and score path of the current score's pages, read pages whose
// score file vanished, the natural order of the read pages, and putting a
// never-saved score away under "Working Documents". UI thread only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "pages/pagelist.h"

// The current score's pages from ScorePagePlaces, in the form of the page
// store's scorePages hook (the shell installs it there).
int CopyScorePagePlaces(ScorePageEntry* pages, int capacity);

// The page id is one of the current score's pages (ScorePagePlaces).
bool PageIdInScore(int32_t pageId);
// The record is listed: kept (place not negative) or a page of the score.
bool RecordShownInList(int record);

// Gives every shown read record of a score page its place (k + 1 for score
// page k counted from 0); a negative place (not kept) keeps its sign.
void RenumberScorePages();
// Every shown read record of a score page takes path as its score path and
// its place as a kept page; with showPages it is no longer hidden.
void SetScorePagesName(const wchar_t* path, bool showPages);
// The score path of the first score page whose shown read record has a score
// path and a place; false with out empty when there is none.
bool ScorePagesFilePath(wchar_t* out, size_t capacity);

// path's folder, once the path is made absolute and canonical, is exactly
// "Working Documents" of the pages folder (a sibling such as "Working
// Documents2" is not). With null: the score's own pages decide (see the
// source).
bool IsWorkingDocument(const wchar_t* path);
// The file a never-saved score of this title is filed under: the title's part
// after its last backslash, reduced to letters, digits, spaces and ". _ -"
// (others become "_", no leading dot, never empty), as "<name>.opt" in
// "Working Documents", with " (2)", " (3)" ... when the name is taken by
// another score's pages or by a file. False, with out empty, when no such path
// lies inside the folder.
bool WorkingDocumentPath(const wchar_t* title, wchar_t* out, size_t capacity);
// Files a never-saved score under "Working Documents", hides (or with
// deletePages deletes) its pages in the list and, with closeScore, closes it
// (which saves it there).
void PutAwayScorePages(bool closeScore, bool deletePages);
// The shell's save of a working document: writes the score to its file once
// that file lies in "Working Documents"; false otherwise.
bool SaveWorkingDocument();

// Read pages whose score file is gone (and that are not in the current score)
// become scans again; pages of the current score are shown, those of other
// scores hidden with hideOtherScores; the read pages are sorted by score
// path (natural order) and place. follow is a record to keep in view (-1
// none); returns where it moved.
int RecheckPageFiles(bool hideOtherScores, int follow);

// The user edited the score's current page: its first shown read record loses
// the new mark ("* "), and the page list is repainted when it had one.
void ClearPageNewMark();

// Swaps two records, moving CurrentStoredPage, ReadingPageIndex, the warning
// list and *follow (when given) with the records they name.
void SwapPageRecords(int a, int b, int* follow);
