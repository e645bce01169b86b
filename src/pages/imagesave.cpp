// imagesave.cpp: the user's commands that save the page image as a TIFF or BMP
// file, and the names the save dialogs propose.
#include <cwchar>

#include "pages/imagefiles.h"

SavedImageNameSet SavedImageNames;

namespace {

void Remember(SavedImageNamePair* names, const wchar_t* path) {
    std::wcsncpy(names->lastSaved, path, kSavedImageNameChars - 1);
    names->lastSaved[kSavedImageNameChars - 1] = L'\0';
    std::wcscpy(names->proposed, names->lastSaved);
}

}  // namespace

bool SavePageImageAsTiff(const wchar_t* path) {
    // The second image, when held, is the unprocessed original of the page.
    const SpriteArea* area =
        PageImageAreas.secondImage ? PageImageAreas.secondImage : PageImageAreas.pageImage;
    if (WriteSpriteAsTiff(area, path)) return false;
    Remember(&SavedImageNames.tiff, path);
    return true;
}

bool SavePageImageAsBmp(const wchar_t* path) {
    if (WriteSpriteAsBmp(PageImageAreas.pageImage, path)) return false;
    Remember(&SavedImageNames.bmp, path);
    return true;
}
