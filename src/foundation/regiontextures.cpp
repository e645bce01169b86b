// regiontextures.cpp: loading the region textures (see regiontextures.h).
#include "foundation/regiontextures.h"

#include <string>

#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/pagedraw.h"
#include "resources/resourceids.h"

// Fills two global slots with 24-bit DIBs that stay owned here until released. Each texture is
// loaded as a GDI bitmap, from its file or else from a resource, copied into a DIB, and the GDI
// bitmap is then deleted. Loading frees the old pair first, so pointers taken earlier must not be
// used afterwards.
BITMAPINFO* InputRegionTexture = nullptr;
BITMAPINFO* ScoreRegionTexture = nullptr;

namespace {

HBITMAP LoadTextureBitmap(const wchar_t* path, const wchar_t* resourceName) {
    HANDLE image = nullptr;
    if (path && path[0])
        image = LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    if (!image && resourceName) {
        // Without an AppInstance the resource is looked up in the module of the running
        // executable.
        HINSTANCE module = AppInstance ? AppInstance : GetModuleHandleW(nullptr);
        image = LoadImageW(module, resourceName, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    }
    return static_cast<HBITMAP>(image);
}

// Converts any bitmap to a bottom-up 24-bit copy.
BITMAPINFO* CopyAs24Bit(HBITMAP bitmap) {
    BITMAP shape{};
    if (!GetObjectW(bitmap, sizeof shape, &shape)) return nullptr;
    BITMAPINFO* dib = CreateDib24(shape.bmWidth, shape.bmHeight);
    if (!dib) return nullptr;
    HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, bitmap, 0, UINT(shape.bmHeight), DibPixels(dib), dib, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // GetDIBits returns the number of rows copied; a partial copy is freed rather than returned.
    if (rows != shape.bmHeight) {
        FreeDib(dib);
        return nullptr;
    }
    return dib;
}

bool LoadOne(const wchar_t* fileName, const wchar_t* resourceName, BITMAPINFO** slot) {
    wchar_t path[MAX_PATH] = L"";
    BuildResourcesPath(path, MAX_PATH, fileName);
    *slot = LoadRegionTexture(path, resourceName);
    if (*slot) return true;
    // The message names the file path even though the resource was tried as well.
    ShowErrorMessage((ResourceString(IDS_CANNOT_OPEN) + path).c_str());
    return false;
}

}  // namespace

BITMAPINFO* LoadRegionTexture(const wchar_t* path, const wchar_t* resourceName) {
    HBITMAP bitmap = LoadTextureBitmap(path, resourceName);
    if (!bitmap) return nullptr;
    BITMAPINFO* dib = CopyAs24Bit(bitmap);
    // The DIB holds its own pixels, so the bitmap goes whether or not the copy succeeded.
    DeleteObject(bitmap);
    return dib;
}

bool LoadRegionTextures() {
    ReleaseRegionTextures();
    // A failure on the first texture skips the second, leaving both slots null; a failure on the
    // second keeps the first loaded.
    return LoadOne(L"InputRegionTexture.bmp", L"InputRegionTexture", &InputRegionTexture) &&
           LoadOne(L"ScoreRegionTexture.bmp", L"ScoreRegionTexture", &ScoreRegionTexture);
}

void ReleaseRegionTextures() {
    FreeDib(InputRegionTexture);
    FreeDib(ScoreRegionTexture);
    // Clearing the slots keeps a repeated release from freeing the same DIBs twice.
    InputRegionTexture = ScoreRegionTexture = nullptr;
}
