// recentfiles.h: the recent-files list of the File menu, most recent first.
// The settings keep it between runs; saving and loading a score put their path
// at the top. UI thread only.
#pragma once

#include <windows.h>

#include <string>

const int kRecentFileCapacity = 5;
struct RecentFileTable {
    int count;
    wchar_t paths[kRecentFileCapacity][MAX_PATH];
};
extern RecentFileTable RecentFileList;

// Puts path first: an entry equal to it (ignoring case) leaves its place, the
// others move down and the oldest falls off when the list is full. A path that
// does not fit an entry is not listed.
void AddRecentFile(const wchar_t* path);

// "1 name.opt" for entry i (its number, file name and extension, no folder);
// empty when there is no such entry.
std::wstring RecentFileMenuText(int i);
