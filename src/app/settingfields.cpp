// settingfields.cpp: reading and writing one registry value of a settings table.
#include "app/settingfields.h"

#include <cwchar>

#include "pages/recentfiles.h"
#include "foundation/settings.h"
#include "foundation/textconv.h"

namespace {

// Moves one value between the registry and the member a SettingField points to. Reading and
// writing each switch on the field's kind, so a new kind needs a case in both, and the kind must
// match the real type behind the untyped value pointer. Limits are applied on the way in, and
// partly on the way out, so that a damaged registry value cannot overrun a buffer. The recent file
// list is the only kind that spreads over several registry values.
const int kNumberNameChars = 32;

void CopyText(wchar_t* field, size_t capacity, const wchar_t* text) {
    // wcsncpy writes no terminator when the text fills the space, so the last element is set by
    // hand: with a capacity of 4, "abcdef" becomes "abc". The capacity must be at least 1.
    wcsncpy(field, text, capacity - 1);
    field[capacity - 1] = L'\0';
}

// The list holds five entries; a larger stored count must not overrun it.
void ReadRecentFiles(HKEY key, const SettingField& field) {
    auto* list = static_cast<RecentFileTable*>(field.value);
    DWORD stored = RegGetDword(key, field.name, DWORD(field.defaultValue));
    // A stored 9 becomes 5, and 0xFFFFFFFF, read as -1, becomes 0. An entry whose value is missing
    // still counts, as an empty path.
    int count = int(stored) < 0 ? 0 : int(stored) > kRecentFileCapacity ? kRecentFileCapacity : int(stored);
    list->count = count;
    for (int i = 0; i < count; i++) {
        wchar_t name[kNumberNameChars];
        FormatText(name, kNumberNameChars, L"Recent file %d", i);
        CopyText(list->paths[i], MAX_PATH, RegGetString(key, name, L""));
    }
}

void WriteRecentFiles(HKEY key, const SettingField& field) {
    const auto* list = static_cast<const RecentFileTable*>(field.value);
    RegSetDword(key, field.name, DWORD(list->count));
    // Entries left from a longer list are not deleted from the registry; the smaller count keeps
    // them from being read.
    for (int i = 0; i < list->count && i < kRecentFileCapacity; i++) {
        wchar_t name[kNumberNameChars];
        FormatText(name, kNumberNameChars, L"Recent file %d", i);
        RegSetString(key, name, list->paths[i]);
    }
}

}  // namespace

void ReadSettingField(HKEY key, const SettingField& f) {
    switch (f.kind) {
    case kSettingBool: *static_cast<bool*>(f.value) = RegGetBool(key, f.name, f.defaultValue != 0); break;
    case kSettingDword:
        *static_cast<int32_t*>(f.value) = int32_t(RegGetDword(key, f.name, DWORD(f.defaultValue)));
        break;
    case kSettingAtLeastOne: {
        int32_t v = int32_t(RegGetDword(key, f.name, DWORD(f.defaultValue)));
        *static_cast<int32_t*>(f.value) = v < 1 ? f.defaultValue : v;
        break;
    }
    // Keeps the low 8 bits only: a stored 300 reads as 44.
    case kSettingLowByte:
        *static_cast<uint8_t*>(f.value) = uint8_t(RegGetDword(key, f.name, DWORD(f.defaultValue)));
        break;
    case kSettingText:
        // The field's size is in bytes, the copy's capacity in characters. defaultValue plays no
        // part for text; a missing value reads as empty.
        CopyText(static_cast<wchar_t*>(f.value), f.bytes / sizeof(wchar_t), RegGetString(key, f.name, L""));
        break;
    case kSettingRecord: {
        DWORD size = DWORD(f.bytes);
        RegGetBinary(key, f.name, f.value, &size, f.defaultData, DWORD(f.bytes));
        break;
    }
    case kSettingRecentFiles: ReadRecentFiles(key, f); break;
    // Must not touch the member: value is null for a field made by WriteOnlySetting.
    case kSettingWriteOnly: break;
    }
}

void WriteSettingField(HKEY key, const SettingField& f) {
    switch (f.kind) {
    case kSettingBool: RegSetBool(key, f.name, *static_cast<const bool*>(f.value)); break;
    case kSettingDword: RegSetDword(key, f.name, DWORD(*static_cast<const int32_t*>(f.value))); break;
    // The same rule as in reading, so a member holding 0 with a default of 3 is stored as 3.
    case kSettingAtLeastOne: {
        int32_t v = *static_cast<const int32_t*>(f.value);
        RegSetDword(key, f.name, DWORD(v < 1 ? f.defaultValue : v));
        break;
    }
    case kSettingLowByte: RegSetDword(key, f.name, *static_cast<const uint8_t*>(f.value)); break;
    case kSettingText: RegSetString(key, f.name, static_cast<const wchar_t*>(f.value)); break;
    case kSettingRecord: RegSetBinary(key, f.name, f.value, DWORD(f.bytes)); break;
    case kSettingRecentFiles: WriteRecentFiles(key, f); break;
    case kSettingWriteOnly:
        RegSetBool(key, f.name, f.value ? *static_cast<const bool*>(f.value) : f.defaultValue != 0);
        break;
    }
}
