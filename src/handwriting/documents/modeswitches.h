// modeswitches.h: moving scores between the main score and the handwriting
// document, and tying each handwritten score to its page in the page store:
// the export as a score file, the handwritten score shown as the main score
// or sent to the outside notation program, the main score written as
// handwriting, a handwriting page's own score file opened, a new score's
// page, the window title, and the import of the program's own page files.
// UI thread.
#pragma once

#include <string>

// What the switches need of the shell, the views and the exports. Unset: no
// page is being read, nothing is sent, no window is fitted, the main score's
// instruments cannot be written as ink (the new score stays empty).
struct ModeSwitchHooks {
    bool (*readingBusy)() = nullptr;
    // The main score handed to the outside notation program.
    void (*sendScoreToNotation)() = nullptr;
    // The score window fitted to its page (zoom within 0.1 .. 8), laid out
    // and repainted.
    void (*fitScoreWindow)() = nullptr;
    // The handwriting view's zoom set back to what it was before a conversion.
    void (*restoreHandwritingZoom)(double zoom) = nullptr;
    // The handwriting window (or the frame's child) active again.
    void (*activateHandwritingWindow)() = nullptr;
    // Writing notation: the steps around the ink writer.
    void (*leaveFormattedDisplay)() = nullptr;
    void (*showProgress)(const wchar_t* text) = nullptr;
    void (*closeProgress)() = nullptr;
    void (*clearUndoHistory)() = nullptr;
    void (*clearScoreTexts)() = nullptr;  // the new score's title, composer and copyright
    // Writes the main score's instruments as ink into the new score; false
    // when there is no ink writer.
    bool (*writeScoreAsInk)() = nullptr;
    void (*repaintPageList)() = nullptr;
};
void SetModeSwitchHooks(const ModeSwitchHooks& hooks);
const ModeSwitchHooks& GetModeSwitchHooks();

const wchar_t kOverlayQuestion[] =
    L"Merrowdaled music is easier to edit with the Handwriting Area set to Overlaid.\n\n"
    L"Would you like to switch to this? (also available from the menu)";
const wchar_t kDamagedPageFile[] = L"This page file is damaged, or its page name is not allowed: ";

// The handwritten score converted and written as "<name>.opt" in the pages
// folder under the current stored score's name; the path, or empty when the
// conversion or the write failed. The handwriting view gets its saved zoom
// back after a good write unless the formatted display is on.
std::wstring ExportHandwritingAsOpt();

// File > Send to > Tamberly from the handwriting window: the export read as
// the main score (after the user lets the old one go) and sent. True when sent.
bool SendHandwritingToTamberly();
// "Create Formatted Score": the export read as the main score and shown in
// the score window fitted to its page. Refused while a page is read.
bool ShowHandwritingAsScore();
// "Create Scrivlet Score": a new handwritten score named after the main
// score's file, its instruments written as ink, the overlay offered once.
void WriteMainScoreAsHandwriting();

// The page score file of page `page`: pages folder + "Dir" + hex(folder / 32)
// + "\SCVT" + hex(folder), a folder number outside 0 .. 0xffff written as
// "ffff"; empty for an index outside the list. With displayName, also the
// page's name + ".svl".
std::wstring GetPageScoreFilePath(int page, std::wstring* displayName = nullptr);
// The page of stored-score entry `entry` (the entry-th handwriting page); -1
// when none.
int HandwritingPageOfEntry(int entry);
// Rebuilds the stored-score list and makes the entry of page `page` current
// when it is a handwriting page.
void SelectStoredScoreOfPage(int page);
// Opens the handwritten score kept with CurrentStoredPage: the main score
// closed (the user may keep it), the document reset and the page's score file
// read. False when the recogniser stays busy, the user keeps the main score,
// or the file is missing or unreadable.
bool OpenScoreOfSelectedPage();
// Makes the page of a new handwritten score named after source (a path or
// name; empty: a default name); false when no name is free or the page
// cannot be stored.
bool CreateHandwritingPage(const wchar_t* source);
// "Scrivlet" or "Scrivlet - <name>" on the handwriting window; the name goes
// into the current handwriting page's record too.
void UpdateHandwritingTitle();
// Adds the page of an own page file (".mri"); false, after telling the user,
// when the store is full or the file cannot be opened or is damaged (nothing
// is added then).
bool ImportPageFile(const wchar_t* path);
