// readingqueueconnect.h: connects the views' reading queue and page list
// upkeep to page reading, the page store and the score file, and names a
// newly read score after its page.
#pragma once

#include <string>

// Installs the queue's, the page store's and the stave location's hooks.
// Start-up calls it after the page store and page reading are installed.
void ConnectReadingQueue();

// The title a score read from this page gets (the page name's last
// component): "Score " and its number for a default page name, else the
// cleaned name, else the component itself.
std::wstring ScoreNameFromPageName(const std::wstring& pageName);

// The reading thread leaves a new score's title here; the UI thread takes it
// when the page is merged. Empty when there is none.
void SetPendingScoreTitle(const std::wstring& title);
std::wstring TakePendingScoreTitle();
