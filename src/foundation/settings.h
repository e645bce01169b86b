// settings.h: the program's settings in the registry.
//
// Settings live under ROOT\SOFTWARE\Velkorant\Merrowdale\<group>, the maker's key
// in the 32-bit registry view where the installer put it. The shell reads and
// writes its groups ("Global settings", "General settings") under the current
// user; the installation records the resource folder under the machine key.
//
// Value forms: texts are REG_SZ, in wide mode UTF-16 with the terminator, in
// ANSI mode the ANSI bytes with a zero byte (value names are always wide);
// booleans are the texts "True" and "False", read as on when the text is "True"
// in any case; numbers are REG_DWORD; records fixed-size REG_BINARY.
//
// Getters never fail: a value that is missing or cannot be read (wrong type or
// size, too long) gives the default, which is written back at once, so every
// setting exists in the registry after the first run. Write failures are
// ignored. UI thread only: the open key chain and the text result are single
// process-wide objects.
#pragma once

#include <windows.h>

// Opens or creates the chain SOFTWARE, maker, product, group under
// HKEY_CURRENT_USER (currentUser 1) or HKEY_LOCAL_MACHINE (0) and returns the
// group's key, read-only when it cannot be had for writing; null after telling
// the user why. A chain that is still open is closed first.
// OpenSettingsKey(nullptr, 0) closes every key of the chain and returns null.
HKEY OpenSettingsKey(const wchar_t* group, int currentUser);

const int kSettingsTextChars = 512;  // 1024 bytes: 511 characters and the terminator

// The stored text, in a store-owned buffer that the next call overwrites.
const wchar_t* RegGetString(HKEY key, const wchar_t* name, const wchar_t* defaultText);
void RegSetString(HKEY key, const wchar_t* name, const wchar_t* text);

bool RegGetBool(HKEY key, const wchar_t* name, bool defaultValue);
void RegSetBool(HKEY key, const wchar_t* name, bool value);

DWORD RegGetDword(HKEY key, const wchar_t* name, DWORD defaultValue);
void RegSetDword(HKEY key, const wchar_t* name, DWORD value);

// Results of RegGetBinary.
const int kBinaryRead = 0;        // read, or missing and the default taken
const int kBinaryUnreadable = 1;  // any other error; the default taken when there is one
const int kBinaryTooLarge = 2;    // larger than the buffer, or no buffer: *size is the size needed

// Reads the value into buffer, *size bytes (in: the buffer's size, out: the
// value's). With a default (defaultSize not 0) the value is a fixed-size record:
// one of any other size or type reads as missing, and a missing or unreadable
// value is replaced by the default, in the buffer (at most its size) and in the
// registry, with *size = defaultSize. Without a default, a shorter value is read
// as it is.
int RegGetBinary(HKEY key, const wchar_t* name, void* buffer, DWORD* size, const void* defaultData,
                 DWORD defaultSize);
void RegSetBinary(HKEY key, const wchar_t* name, const void* data, DWORD size);

// Run once at start-up, right after the program folder has been set to the
// current folder: agrees with the installation on the resource folder. Under
// HKEY_LOCAL_MACHINE's product key, an existing "DataPath" key's "ResourcePath"
// becomes the program folder when it holds a "Resources" folder (an empty one is
// replaced by the current folder; one without the resources is left alone and
// the current folder kept);
// a "DataPath" created now records the current folder. Failures are shown and
// leave the folder as it was.
void SyncResourcePath();
