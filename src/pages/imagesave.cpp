// imagesave.cpp: the user's commands that save the page image as a TIFF or BMP
// file, and the names the save dialogs propose.
#include <cwchar>

#include "pages/imagefiles.h"

#include "foundation/datafile.h"
#include "foundation/messages.h"

SavedImageNameSet SavedImageNames;

namespace {

void Remember(SavedImageNamePair* names, const wchar_t* path) {
    std::wcsncpy(names->lastSaved, path, kSavedImageNameChars - 1);
    names->lastSaved[kSavedImageNameChars - 1] = L'\0';
    std::wcscpy(names->proposed, names->lastSaved);
}

// The disk's failure names the file and the system's reason; a failure before
// anything was written (no image) has only the image's own text.
void TellImageWriteFailure(const ImageErrorRecord* error, const wchar_t* path) {
    if (FileErrorText.code != 0)
        ShowWriteFailure(path);
    else
        ShowErrorMessage(error->text);
}

}  // namespace

bool SavePageImageAsTiff(const wchar_t* path) {
    // The second image, when held, is the unprocessed original of the page.
    const SpriteArea* area =
        PageImageAreas.secondImage ? PageImageAreas.secondImage : PageImageAreas.pageImage;
    FileErrorText = {};
    if (ImageErrorRecord* error = WriteSpriteAsTiff(area, path)) {
        TellImageWriteFailure(error, path);
        return false;
    }
    Remember(&SavedImageNames.tiff, path);
    return true;
}

bool SavePageImageAsBmp(const wchar_t* path) {
    FileErrorText = {};
    if (ImageErrorRecord* error = WriteSpriteAsBmp(PageImageAreas.pageImage, path)) {
        TellImageWriteFailure(error, path);
        return false;
    }
    Remember(&SavedImageNames.bmp, path);
    return true;
}
