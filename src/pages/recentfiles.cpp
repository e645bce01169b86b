// recentfiles.cpp: the recent-files list of the File menu.
#include "pages/recentfiles.h"

#include <cwchar>

#include "foundation/textconv.h"

// Keeps the list as an array with the newest path at index 0: AddRecentFile shifts the entries in
// place and RecentFileMenuText formats one of them.
RecentFileTable RecentFileList;

void AddRecentFile(const wchar_t* path) {
    if (!path || !*path || wcslen(path) >= MAX_PATH) return;
    RecentFileTable& list = RecentFileList;
    // The count bounds the loops below, so a value outside 0 to 5 empties the list first.
    if (list.count < 0 || list.count > kRecentFileCapacity) list.count = 0;
    for (int i = 0; i < list.count; i++) {
        if (_wcsicmp(list.paths[i], path) != 0) continue;
        for (int j = i; j + 1 < list.count; j++) wcscpy(list.paths[j], list.paths[j + 1]);
        list.count--;
        break;
    }
    // Lowering the count from 5 to 4 lets the shift overwrite the last, oldest path.
    if (list.count == kRecentFileCapacity) list.count--;
    for (int j = list.count; j > 0; j--) wcscpy(list.paths[j], list.paths[j - 1]);
    wcscpy(list.paths[0], path);
    list.count++;
}

std::wstring RecentFileMenuText(int i) {
    if (i < 0 || i >= RecentFileList.count || i >= kRecentFileCapacity) return L"";
    const wchar_t* path = RecentFileList.paths[i];
    const wchar_t* name = wcsrchr(path, L'\\');
    name = name ? name + 1 : path;
    wchar_t text[MAX_PATH + 16];
    if (FormatText(text, MAX_PATH + 16, L"%d %s", i + 1, name) < 0) return L"";
    return text;
}
