// settingfields.h: the registry values of a settings group, described once.
// Each SettingField names one value, the member it fills, how it is stored and
// its default; loading and saving walk the same table, so that a value can
// never be written and not read. UI thread only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

enum SettingKind {
    kSettingBool,         // bool, stored as "True"/"False"
    kSettingDword,        // int32_t
    kSettingAtLeastOne,   // int32_t; below 1 reads and writes as the default
    kSettingLowByte,      // uint8_t, stored as a DWORD
    kSettingText,         // wchar_t[bytes / 2], cut to fit
    kSettingRecord,       // a fixed-size binary record; defaultData is its default
    kSettingRecentFiles,  // RecentFileList: the count, then "Recent file n"
    kSettingWriteOnly,    // a bool written at save (defaultValue when value is null), never read
};

struct SettingField {
    const wchar_t* name;
    SettingKind kind;
    void* value;
    size_t bytes;          // of the member
    int32_t defaultValue;  // booleans: 0 or 1
    const void* defaultData = nullptr;
};

template <class T>
SettingField Setting(const wchar_t* name, SettingKind kind, T& member, int32_t defaultValue = 0,
                     const void* defaultData = nullptr) {
    return {name, kind, &member, sizeof member, defaultValue, defaultData};
}
// A write-only value with a constant.
inline SettingField WriteOnlySetting(const wchar_t* name, bool value) {
    return {name, kSettingWriteOnly, nullptr, 0, value ? 1 : 0};
}

// A missing or malformed value reads as its default, which the store writes back.
void ReadSettingField(HKEY key, const SettingField& field);
void WriteSettingField(HKEY key, const SettingField& field);

// The two groups' tables, in the order of reading and writing. The machine
// defaults (a WIA scanner, the outside notation program) only matter to reading.
struct GeneralSettingDefaults {
    bool scannerWia, tamberly;
};
std::vector<SettingField> GeneralSettingFields(const GeneralSettingDefaults& defaults);
std::vector<SettingField> GlobalSettingFields();
