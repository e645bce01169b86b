// settings.cpp: the registry settings store.
#include "foundation/settings.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/textconv.h"
#include "foundation/unicode.h"
#include "resources/resourceids.h"

namespace {

const wchar_t kSoftwareKey[] = L"SOFTWARE";
const wchar_t kMakerKey[] = L"Velkorant";
const wchar_t kProductKey[] = L"Merrowdale";
const wchar_t kDataPathKey[] = L"DataPath";
const wchar_t kResourcePathValue[] = L"ResourcePath";
const wchar_t kTrueText[] = L"True";
const wchar_t kFalseText[] = L"False";

const int kErrorTextChars = 256;

const DWORD kTextBytes = kSettingsTextChars * sizeof(wchar_t);
const DWORD kResourcePathBytes = 512;

// The installer is a 32-bit program: its keys are in the 32-bit view.
const REGSAM kMakerView = KEY_WOW64_32KEY;
const REGSAM kWritableGroup = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

struct KeyChain {
    HKEY software, maker, product, group;
};
KeyChain gChain;

wchar_t gText[kSettingsTextChars];

void CloseKey(HKEY& key) {
    if (key) RegCloseKey(key);
    key = nullptr;
}

void CloseChain(KeyChain& chain) {
    CloseKey(chain.group);
    CloseKey(chain.product);
    CloseKey(chain.maker);
    CloseKey(chain.software);
}

// "Can't open registry - Err 5"
void ShowRegistryError(UINT textId, LONG code) {
    wchar_t text[kErrorTextChars];
    LoadResourceText(textId, text, kErrorTextChars);
    wchar_t message[kErrorTextChars];
    if (FormatText(message, kErrorTextChars, L"%s - Err %d", text, int(code)) >= 0) ShowErrorMessage(message);
}

// A failed call leaves *key null, so that closing the chain never closes a stray handle.
LONG CreateKey(HKEY parent, const wchar_t* name, REGSAM access, HKEY* key, DWORD* disposition = nullptr) {
    LONG result =
        RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key, disposition);
    if (result != ERROR_SUCCESS) *key = nullptr;
    return result;
}

// Opens maker and product under an open SOFTWARE key. On failure shows 25001
// (for the maker's key with its error code when formatMakerError is set),
// closes what it opened and returns false.
bool OpenMakerAndProduct(KeyChain& chain, bool formatMakerError) {
    LONG result = CreateKey(chain.software, kMakerKey, KEY_QUERY_VALUE | kMakerView, &chain.maker);
    if (result != ERROR_SUCCESS) {
        if (formatMakerError)
            ShowRegistryError(IDS_SETTINGS_CANNOT_ACCESS, result);
        else
            MessageBoxById(IDS_SETTINGS_CANNOT_ACCESS);
        CloseChain(chain);
        return false;
    }
    if (CreateKey(chain.maker, kProductKey, KEY_QUERY_VALUE | kMakerView, &chain.product) != ERROR_SUCCESS) {
        MessageBoxById(IDS_SETTINGS_CANNOT_ACCESS);
        CloseChain(chain);
        return false;
    }
    return true;
}

// A group or "DataPath": for writing when allowed, else read-only.
bool OpenLeafKey(KeyChain& chain, const wchar_t* name, DWORD* disposition) {
    if (CreateKey(chain.product, name, kWritableGroup | kMakerView, &chain.group, disposition) ==
        ERROR_SUCCESS)
        return true;
    if (CreateKey(chain.product, name, KEY_READ | kMakerView, &chain.group, disposition) == ERROR_SUCCESS)
        return true;
    MessageBoxById(IDS_SETTINGS_CANNOT_ACCESS);
    CloseChain(chain);
    return false;
}

// Writes a text in the form of the running mode.
void WriteText(HKEY key, const wchar_t* name, const wchar_t* text) {
    if (!text) text = L"";
    if (IsUnicodeOS()) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       DWORD((wcslen(text) + 1) * sizeof(wchar_t)));
    } else {
        // The wide call takes REG_SZ data whose next wide character is zero for
        // a text that forgot its terminator, and stores two bytes more. A
        // non-zero byte after the ANSI terminator keeps the value at exactly
        // the text and its zero byte.
        std::string ansi = WideToAnsiTemp(text);
        DWORD size = DWORD(ansi.size() + 1);
        ansi += std::string("\0\x01\0", 3);
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(ansi.data()), size);
    }
}

// Reads a REG_SZ value of at most `bytes` bytes, its terminator included, and
// converts it to wide into text (capacity characters). False when the value is
// missing, of another type, longer, or does not fit after conversion.
bool ReadText(HKEY key, const wchar_t* name, DWORD bytes, wchar_t* text, size_t capacity) {
    // Room for a terminator after any value that fills the buffer exactly.
    alignas(wchar_t) BYTE raw[kTextBytes + sizeof(wchar_t)];
    if (bytes > kTextBytes) bytes = kTextBytes;
    DWORD type = 0, got = bytes;
    if (RegQueryValueExW(key, name, nullptr, &type, raw, &got) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    memset(raw + got, 0, sizeof raw - got);
    // The stored text must end within the buffer, its terminator included.
    size_t units = IsUnicodeOS() ? wcsnlen(reinterpret_cast<const wchar_t*>(raw), bytes / sizeof(wchar_t))
                                 : strnlen(reinterpret_cast<const char*>(raw), bytes);
    size_t unitBytes = IsUnicodeOS() ? sizeof(wchar_t) : 1;
    if ((units + 1) * unitBytes > bytes) return false;
    SharedWideString wide = ApiResultText(raw).ToString();
    if (wide.Length() + 1 > capacity) return false;
    wmemcpy(text, wide.Text(), wide.Length() + 1);
    return true;
}

}  // namespace

HKEY OpenSettingsKey(const wchar_t* group, int currentUser) {
    CloseChain(gChain);
    if (!group) return nullptr;
    HKEY root = currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    LONG result = RegOpenKeyExW(root, kSoftwareKey, 0, KEY_QUERY_VALUE | kMakerView, &gChain.software);
    if (result != ERROR_SUCCESS) {
        gChain.software = nullptr;
        ShowRegistryError(IDS_SETTINGS_CANNOT_OPEN, result);
        return nullptr;
    }
    if (!OpenMakerAndProduct(gChain, true)) return nullptr;
    if (!OpenLeafKey(gChain, group, nullptr)) return nullptr;
    return gChain.group;
}

const wchar_t* RegGetString(HKEY key, const wchar_t* name, const wchar_t* defaultText) {
    if (!ReadText(key, name, kTextBytes, gText, kSettingsTextChars)) {
        wcsncpy(gText, defaultText ? defaultText : L"", kSettingsTextChars - 1);
        gText[kSettingsTextChars - 1] = L'\0';
        WriteText(key, name, gText);
    }
    return gText;
}

void RegSetString(HKEY key, const wchar_t* name, const wchar_t* text) { WriteText(key, name, text); }

bool RegGetBool(HKEY key, const wchar_t* name, bool defaultValue) {
    return _wcsicmp(RegGetString(key, name, defaultValue ? kTrueText : kFalseText), kTrueText) == 0;
}

void RegSetBool(HKEY key, const wchar_t* name, bool value) {
    WriteText(key, name, value ? kTrueText : kFalseText);
}

DWORD RegGetDword(HKEY key, const wchar_t* name, DWORD defaultValue) {
    DWORD type = 0, value = 0, size = sizeof value;
    LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value) return value;
    RegSetDword(key, name, defaultValue);
    return defaultValue;
}

void RegSetDword(HKEY key, const wchar_t* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

int RegGetBinary(HKEY key, const wchar_t* name, void* buffer, DWORD* size, const void* defaultData,
                 DWORD defaultSize) {
    if (!size) return kBinaryUnreadable;
    const bool fixedSize = defaultData && defaultSize != 0;
    DWORD capacity = buffer ? *size : 0;
    DWORD type = 0, got = capacity;
    LONG result = RegQueryValueExW(key, name, nullptr, &type, static_cast<BYTE*>(buffer), &got);
    if (!buffer && result == ERROR_SUCCESS && type == REG_BINARY) {  // the size was asked for
        *size = got;
        return kBinaryTooLarge;
    }
    if (fixedSize && (result == ERROR_MORE_DATA || (result == ERROR_SUCCESS && got != capacity)))
        result = ERROR_FILE_NOT_FOUND;  // a record of another size is no record
    if ((result == ERROR_SUCCESS || result == ERROR_MORE_DATA) && type != REG_BINARY)
        result = ERROR_FILE_NOT_FOUND;
    if (result == ERROR_SUCCESS) {
        *size = got;
        return kBinaryRead;
    }
    if (result == ERROR_MORE_DATA) {
        *size = got;
        return kBinaryTooLarge;
    }
    if (fixedSize) {
        if (buffer) memcpy(buffer, defaultData, defaultSize < capacity ? defaultSize : capacity);
        *size = defaultSize;
        RegSetBinary(key, name, defaultData, defaultSize);
    }
    return result == ERROR_FILE_NOT_FOUND ? kBinaryRead : kBinaryUnreadable;
}

void RegSetBinary(HKEY key, const wchar_t* name, const void* data, DWORD size) {
    RegSetValueExW(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

// A recorded folder is taken only when it holds the program's "Resources"
// folder: a record left by another copy of the program (or an uninstalled one)
// would otherwise send every data-file lookup to a folder without the data.
static bool HoldsProgramResources(const wchar_t* folder) {
    std::wstring resources(folder);
    if (!resources.empty() && resources.back() != L'\\') resources += L'\\';
    resources += L"Resources";
    DWORD attributes = GetFileAttributesW(resources.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void SyncResourcePath() {
    KeyChain chain{};
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSoftwareKey, 0, KEY_QUERY_VALUE | kMakerView, &chain.software) !=
        ERROR_SUCCESS) {
        MessageBoxById(IDS_SETTINGS_CANNOT_OPEN);
        return;
    }
    DWORD disposition = 0;
    if (!OpenMakerAndProduct(chain, false) || !OpenLeafKey(chain, kDataPathKey, &disposition)) return;

    if (disposition == REG_CREATED_NEW_KEY) {
        WriteText(chain.group, kResourcePathValue, ResourceFolderPath);
    } else {
        wchar_t folder[kResourceFolderChars];
        if (!ReadText(chain.group, kResourcePathValue, kResourcePathBytes, folder, kResourceFolderChars))
            MessageBoxById(IDS_SETTINGS_CANNOT_READ);
        else if (folder[0] == L'\0')
            WriteText(chain.group, kResourcePathValue, ResourceFolderPath);
        else if (HoldsProgramResources(folder))
            SetProgramFolder(folder);
    }
    CloseChain(chain);
}
