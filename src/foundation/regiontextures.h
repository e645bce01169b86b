// regiontextures.h: the two paper textures behind page images and score
// regions, loaded once at start-up and tiled every 128 pixels.
#pragma once

#include <windows.h>

const int kRegionTexturePeriod = 128;  // pixels, in x and y

// 24-bit bitmaps made by CreateDib24 (pagedraw.h), or null when not loaded.
extern BITMAPINFO* InputRegionTexture;
extern BITMAPINFO* ScoreRegionTexture;

// Loads "InputRegionTexture.bmp" then "ScoreRegionTexture.bmp" from the program's
// "Resources" folder. A texture whose file is missing is taken from the bitmap of
// the same name compiled into the program, so a damaged installation still draws.
// When neither can be read the user is told "Cannot open <path>" and the answer
// is false. Loading again first releases what was loaded.
bool LoadRegionTextures();

// Frees both textures; harmless when nothing is loaded.
void ReleaseRegionTextures();

// One texture from a BMP file of 1 to 32 bits per pixel, or from the program's
// bitmap resource `resourceName` when the file cannot be read; null when neither
// exists. Both may be null.
BITMAPINFO* LoadRegionTexture(const wchar_t* path, const wchar_t* resourceName);
