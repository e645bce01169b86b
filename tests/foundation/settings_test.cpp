/*
 * Checks the settings store against the real registry: values go in through the setters, or as raw
 * bytes, and are compared both through the getters and as stored. Getters write the default back
 * when a value is missing or unusable, so many tests look at the registry again after reading.
 * Fixtures delete their key before and after each test, so that nothing carries over, and a
 * recording handler takes the place of message boxes. The later tests cover machine-wide groups
 * and the recorded resource folder, including records that are missing, empty, stale, read-only or
 * malformed.
 */
#include "foundation/settings.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/messages.h"
#include "foundation/unicode.h"

// These tests write to the registry of the test run's private Wine prefix.
namespace {

const wchar_t kTestGroup[] = L"Settings store tests";

std::vector<std::wstring> gBoxes;
// Takes the place of the real message box, so an error report cannot stop the run waiting for a
// click. Only the text is kept.
int RecordBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
    gBoxes.push_back(text);
    return IDOK;
}

// The product key where the store keeps its groups, in the installer's view.
HKEY OpenProductKey(HKEY root) {
    // Creates the key when it is missing. KEY_WOW64_32KEY selects the 32-bit registry view
    // whatever the bitness of the test program. The result is null on failure, and the caller
    // closes the key.
    HKEY key = nullptr;
    RegCreateKeyExW(root, L"SOFTWARE\\Velkorant\\Merrowdale", 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                    nullptr, &key, nullptr);
    return key;
}

void DeleteProductSubkey(HKEY root, const wchar_t* name) {
    HKEY product = OpenProductKey(root);
    ASSERT_NE(nullptr, product);
    // The result is ignored on purpose: on a first run the subkey does not exist, and that is the
    // state wanted.
    RegDeleteTreeW(product, name);
    RegCloseKey(product);
}

struct RawValue {
    LONG result = ERROR_FILE_NOT_FOUND;
    DWORD type = 0;
    std::vector<BYTE> bytes;
};
// The stored bytes as they are. One read into an ample buffer: a buffer of
// exactly an unterminated text's size may be refused for want of room for a
// terminator.
RawValue ReadRaw(HKEY key, const wchar_t* name) {
    RawValue raw;
    raw.bytes.resize(4096);
    DWORD size = DWORD(raw.bytes.size());
    raw.result = RegQueryValueExW(key, name, nullptr, &raw.type, raw.bytes.data(), &size);
    // Cuts the buffer to the bytes actually stored. After a failed read it is empty, so comparing
    // bytes cannot pass on leftovers.
    raw.bytes.resize(raw.result == ERROR_SUCCESS ? size : 0);
    return raw;
}
// The bytes of a REG_SZ value including its two-byte terminator: "True" gives 10 bytes.
std::vector<BYTE> WideBytes(const wchar_t* text) {
    const BYTE* p = reinterpret_cast<const BYTE*>(text);
    return std::vector<BYTE>(p, p + (wcslen(text) + 1) * sizeof(wchar_t));
}

class SettingsStore : public testing::Test {
protected:
    void SetUp() override {
        previous_ = SetMessageBoxHandler(RecordBox);
        gBoxes.clear();
        DeleteProductSubkey(HKEY_CURRENT_USER, kTestGroup);
        // The second argument selects the root, 1 for the current user and 0 for the machine. The
        // handle stays with the store, so tests use key_ but do not close it.
        key_ = OpenSettingsKey(kTestGroup, 1);
        ASSERT_NE(nullptr, key_);
    }
    void TearDown() override {
        // A null group closes the open key. This comes before the deletion so that no handle to
        // the group is left open.
        OpenSettingsKey(nullptr, 0);
        DeleteProductSubkey(HKEY_CURRENT_USER, kTestGroup);
        SetMessageBoxHandler(previous_);
    }
    void StoreRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        // Goes round the setters, to store types and sizes that they would not write.
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size));
    }
    HKEY key_ = nullptr;
    MessageBoxHandler previous_ = nullptr;
};

// Four 32-bit numbers, 16 bytes without padding, so whole records can be compared with memcmp.
struct WindowRecord {
    int32_t left, top, right, bottom;
};
const WindowRecord kDefaultRecord = {10, 20, 630, 460};

TEST_F(SettingsStore, FirstRunGivesEveryDefaultAndWritesItBack) {
    EXPECT_STREQ(L"C:\\Scores", RegGetString(key_, L"Open folder", L"C:\\Scores"));
    EXPECT_TRUE(RegGetBool(key_, L"Read text", true));
    EXPECT_FALSE(RegGetBool(key_, L"One voice per MIDI track", false));
    EXPECT_EQ(200u, RegGetDword(key_, L"Detail width", 200));
    WindowRecord record{};
    DWORD size = sizeof record;
    EXPECT_EQ(kBinaryRead, RegGetBinary(key_, L"Scanning preview area", &record, &size, &kDefaultRecord,
                                        sizeof kDefaultRecord));
    EXPECT_EQ(sizeof record, size);
    EXPECT_EQ(0, memcmp(&kDefaultRecord, &record, sizeof record));

    RawValue text = ReadRaw(key_, L"Open folder");
    EXPECT_EQ(DWORD(REG_SZ), text.type);
    EXPECT_EQ(WideBytes(L"C:\\Scores"), text.bytes);
    EXPECT_EQ(WideBytes(L"True"), ReadRaw(key_, L"Read text").bytes);
    EXPECT_EQ(WideBytes(L"False"), ReadRaw(key_, L"One voice per MIDI track").bytes);
    RawValue number = ReadRaw(key_, L"Detail width");
    EXPECT_EQ(DWORD(REG_DWORD), number.type);
    // 200 fits in the lowest byte, which a REG_DWORD stores first.
    EXPECT_EQ(std::vector<BYTE>({200, 0, 0, 0}), number.bytes);
    RawValue binary = ReadRaw(key_, L"Scanning preview area");
    EXPECT_EQ(DWORD(REG_BINARY), binary.type);
    EXPECT_EQ(sizeof kDefaultRecord, binary.bytes.size());

    // From now on the stored values are read, whatever the defaults say.
    EXPECT_STREQ(L"C:\\Scores", RegGetString(key_, L"Open folder", L"D:\\"));
    EXPECT_TRUE(RegGetBool(key_, L"Read text", false));
    EXPECT_EQ(200u, RegGetDword(key_, L"Detail width", 7));
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(SettingsStore, SettersAndGettersRoundTrip) {
    RegSetString(key_, L"Last file", L"C:\\Scores\\\u00C4nnchen von Tharau.opt");
    EXPECT_STREQ(L"C:\\Scores\\\u00C4nnchen von Tharau.opt", RegGetString(key_, L"Last file", L""));
    // A stored empty text is a value of its own and must not be mistaken for a missing one, which
    // would give "default".
    RegSetString(key_, L"Empty", L"");
    EXPECT_STREQ(L"", RegGetString(key_, L"Empty", L"default"));
    RegSetBool(key_, L"Auto rotate", false);
    EXPECT_FALSE(RegGetBool(key_, L"Auto rotate", true));
    // A negative number must come back with all 32 bits intact, as 0xFFFFFFFD.
    RegSetDword(key_, L"Zoom", DWORD(-3));
    EXPECT_EQ(DWORD(-3), RegGetDword(key_, L"Zoom", 0));
    const WindowRecord stored = {-5, 0, 1280, 1024};
    RegSetBinary(key_, L"Main window position", &stored, sizeof stored);
    WindowRecord record{};
    DWORD size = sizeof record;
    EXPECT_EQ(kBinaryRead, RegGetBinary(key_, L"Main window position", &record, &size, &kDefaultRecord,
                                        sizeof kDefaultRecord));
    EXPECT_EQ(0, memcmp(&stored, &record, sizeof record));
}

struct BoolCase {
    const char* name;
    const wchar_t* stored;
    bool defaultValue, value;
};
// In each row the default is the opposite of the expected value, so a getter that fell back to the
// default would fail the case.
const BoolCase kBoolCases[] = {
    {"True",             L"True",  false, true },
    {"upper case",       L"TRUE",  false, true },
    {"lower case",       L"true",  false, true },
    {"False",            L"False", true,  false},
    {"another word",     L"yes",   true,  false},
    {"a trailing space", L"True ", true,  false},
    {"empty",            L"",      true,  false},
};

TEST_F(SettingsStore, BooleansAreOnOnlyForTrueInAnyCase) {
    for (const BoolCase& c : kBoolCases) {
        SCOPED_TRACE(c.name);
        RegSetString(key_, L"Flag", c.stored);
        EXPECT_EQ(c.value, RegGetBool(key_, L"Flag", c.defaultValue));
        EXPECT_EQ(WideBytes(c.stored), ReadRaw(key_, L"Flag").bytes) << "a stored text is not rewritten";
    }
}

TEST_F(SettingsStore, TextsUpTo511CharactersAreRead) {
    // 511 characters and the terminator fill 512 characters exactly, the longest text the getter
    // accepts.
    std::wstring longest(511, L'x');
    RegSetString(key_, L"Long", longest.c_str());
    EXPECT_EQ(longest, RegGetString(key_, L"Long", L"default"));
}

// A raw value that a getter cannot use; the tests store it and expect the default in its place.
struct UnreadableCase {
    const char* name;
    DWORD type;
    std::vector<BYTE> bytes;
};

TEST_F(SettingsStore, UnreadableTextsGiveTheDefaultAndAreReplaced) {
    // 512 characters are the first length that no longer fits, since the terminator would be the
    // 513th. 600 is clearly beyond the limit.
    std::wstring tooLong(600, L'x'), noRoomForEnd(512, L'y');
    const UnreadableCase cases[] = {
        {"600 characters", REG_SZ,       WideBytes(tooLong.c_str())     },
        {"512 characters", REG_SZ,       WideBytes(noRoomForEnd.c_str())},
        {"a number",       REG_DWORD,    {1, 0, 0, 0}                   },
        {"bytes",          REG_BINARY,   {'a', 0, 0, 0}                 },
        {"several texts",  REG_MULTI_SZ, {'a', 0, 0, 0, 0, 0}           },
    };
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRaw(L"Text", c.type, c.bytes.data(), DWORD(c.bytes.size()));
        EXPECT_STREQ(L"default", RegGetString(key_, L"Text", L"default"));
        // The replacement must also correct the type: a REG_DWORD or REG_BINARY value becomes
        // REG_SZ, so the next read succeeds.
        RawValue raw = ReadRaw(key_, L"Text");
        EXPECT_EQ(DWORD(REG_SZ), raw.type);
        EXPECT_EQ(WideBytes(L"default"), raw.bytes);
    }
}

TEST_F(SettingsStore, UnreadableNumbersGiveTheDefaultAndAreReplaced) {
    // Size and type are both checked: the four bytes of REG_BINARY have the right length and are
    // refused all the same.
    const UnreadableCase cases[] = {
        {"a text",                     REG_SZ,     WideBytes(L"12")         },
        {"two bytes",                  REG_BINARY, {12, 0}                  },
        {"four bytes of another type", REG_BINARY, {12, 0, 0, 0}            },
        {"eight bytes",                REG_QWORD,  {12, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRaw(L"Number", c.type, c.bytes.data(), DWORD(c.bytes.size()));
        EXPECT_EQ(300u, RegGetDword(key_, L"Number", 300));
        RawValue raw = ReadRaw(key_, L"Number");
        EXPECT_EQ(DWORD(REG_DWORD), raw.type);
        // 300 is 0x12C, stored lowest byte first as 2C 01 00 00.
        EXPECT_EQ(std::vector<BYTE>({0x2C, 1, 0, 0}), raw.bytes);
    }
}

TEST_F(SettingsStore, RecordsOfAnotherSizeOrTypeGiveTheDefaultAndAreReplaced) {
    // The record has 16 bytes. Lengths 8 and 44 fail on size, and the text has the right 16 bytes
    // but the wrong type.
    const UnreadableCase cases[] = {
        {"shorter", REG_BINARY, std::vector<BYTE>(8,  0xAA)},
        {"longer",  REG_BINARY, std::vector<BYTE>(44, 0xAA)},
        {"a text",  REG_SZ,     std::vector<BYTE>(16, 0xAA)},
    };
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRaw(L"Record", c.type, c.bytes.data(), DWORD(c.bytes.size()));
        WindowRecord record{};
        DWORD size = sizeof record;
        EXPECT_EQ(kBinaryRead,
                  RegGetBinary(key_, L"Record", &record, &size, &kDefaultRecord, sizeof kDefaultRecord));
        EXPECT_EQ(sizeof record, size);
        EXPECT_EQ(0, memcmp(&kDefaultRecord, &record, sizeof record));
        RawValue raw = ReadRaw(key_, L"Record");
        EXPECT_EQ(DWORD(REG_BINARY), raw.type);
        EXPECT_EQ(sizeof kDefaultRecord, raw.bytes.size());
    }
}

TEST_F(SettingsStore, BinaryValuesWithoutADefaultReportTheirSize) {
    const BYTE stored[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    RegSetBinary(key_, L"Blob", stored, sizeof stored);

    BYTE small[8] = {};
    DWORD size = sizeof small;
    // Without a default, a value that does not fit is reported and not replaced. size then holds
    // the 12 bytes needed, so a caller can allocate and ask again.
    EXPECT_EQ(kBinaryTooLarge, RegGetBinary(key_, L"Blob", small, &size, nullptr, 0));
    EXPECT_EQ(12u, size);
    // A null buffer with size 0 asks only for the length. Even with a default given, this must not
    // count as a record of the wrong size and overwrite the value.
    size = 0;
    EXPECT_EQ(kBinaryTooLarge,
              RegGetBinary(key_, L"Blob", nullptr, &size, &kDefaultRecord, sizeof kDefaultRecord));
    EXPECT_EQ(12u, size) << "a size query with a default leaves the value alone";
    EXPECT_EQ(12u, ReadRaw(key_, L"Blob").bytes.size());

    BYTE large[32] = {};
    size = sizeof large;
    EXPECT_EQ(kBinaryRead, RegGetBinary(key_, L"Blob", large, &size, nullptr, 0));
    EXPECT_EQ(12u, size);
    EXPECT_EQ(0, memcmp(stored, large, sizeof stored));

    size = sizeof large;
    // A marker byte that shows whether the buffer was written. A missing value without a default
    // returns kBinaryRead, leaves the buffer as it was and creates nothing in the registry.
    large[0] = 0x77;
    EXPECT_EQ(kBinaryRead, RegGetBinary(key_, L"Missing", large, &size, nullptr, 0));
    EXPECT_EQ(0x77, large[0]) << "nothing to copy without a default";
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadRaw(key_, L"Missing").result);
}

// The compatibility layer's mode, put back after a test that changes it.
class AnsiMode : public SettingsStore {
protected:
    void SetUp() override {
        // The mode is read before the base class opens the key, so that TearDown can put back
        // exactly what was in force.
        wide_ = IsUnicodeOS();
        osCode_ = UnicodeLayerOSCode();
        SettingsStore::SetUp();
    }
    void TearDown() override {
        // Restored first, so that the base class closes and deletes the key in the original mode,
        // whatever the test had set.
        SetUnicodeLayerModeForTesting(wide_, osCode_);
        SettingsStore::TearDown();
    }
    bool wide_ = true;
    int osCode_ = 0;
};

TEST_F(AnsiMode, TextsAreStoredInTheModesForm) {
    // Switches the layer to its ANSI form, in which texts are stored with one byte per character
    // here: "True" takes 5 bytes with its terminator.
    SetUnicodeLayerModeForTesting(false, 400);
    RegSetBool(key_, L"Ansi flag", true);
    RawValue ansi = ReadRaw(key_, L"Ansi flag");
    EXPECT_EQ(DWORD(REG_SZ), ansi.type);
    EXPECT_EQ(std::vector<BYTE>({'T', 'r', 'u', 'e', 0}), ansi.bytes);
    EXPECT_TRUE(RegGetBool(key_, L"Ansi flag", false));
    EXPECT_STREQ(L"True", RegGetString(key_, L"Ansi flag", L""));
    EXPECT_STREQ(L"Chorale", RegGetString(key_, L"Ansi missing", L"Chorale"));
    // The default written back for a missing value follows the mode too, not just texts stored by
    // a setter.
    EXPECT_EQ(std::vector<BYTE>({'C', 'h', 'o', 'r', 'a', 'l', 'e', 0}),
              ReadRaw(key_, L"Ansi missing").bytes);

    SetUnicodeLayerModeForTesting(true, 510);
    RegSetBool(key_, L"Wide flag", true);
    // Five wide characters, counting the terminator, of 2 bytes each.
    EXPECT_EQ(10u, ReadRaw(key_, L"Wide flag").bytes.size());
}

TEST(SettingsKeys, MachineGroupsLieInTheInstallersView) {
    DeleteProductSubkey(HKEY_LOCAL_MACHINE, kTestGroup);
    HKEY key = OpenSettingsKey(kTestGroup, 0);
    ASSERT_NE(nullptr, key);
    RegSetDword(key, L"Marker", 5);
    // Closes the store's key first; the marker is then read through a separate handle.
    OpenSettingsKey(nullptr, 0);
    OpenSettingsKey(nullptr, 0);  // closing twice is harmless

    HKEY seen = nullptr;
    // Seen from the 64-bit view, the 32-bit branch of SOFTWARE lies under WOW6432Node. Finding the
    // marker there proves which view the store wrote to.
    std::wstring path = std::wstring(L"SOFTWARE\\WOW6432Node\\Velkorant\\Merrowdale\\") + kTestGroup;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &seen));
    EXPECT_EQ(std::vector<BYTE>({5, 0, 0, 0}), ReadRaw(seen, L"Marker").bytes);
    RegCloseKey(seen);
    DeleteProductSubkey(HKEY_LOCAL_MACHINE, kTestGroup);
}

TEST(SettingsKeys, AGroupThatCannotBeOpenedIsReported) {
    MessageBoxHandler previous = SetMessageBoxHandler(RecordBox);
    gBoxes.clear();
    // Registry key names are limited to 255 characters, so opening this group must fail without
    // any special access rights.
    std::wstring badName(300, L'g');  // longer than a key name may be
    EXPECT_EQ(nullptr, OpenSettingsKey(badName.c_str(), 1));
    // Exactly one box: the failure is reported once, and the null result tells the caller.
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ(L"Can't access registry properly", gBoxes[0]);
    SetMessageBoxHandler(previous);
}

// A folder under the temp folder that looks like an installation when it holds
// "Resources"; removed again at the end of the test.
struct InstallFolder {
    InstallFolder(const wchar_t* name, bool withResources) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps the folders of two test runs going at the same time apart.
        path = std::wstring(temp) + L"resourcepath-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name +
               L"\\";
        CreateDirectoryW(path.c_str(), nullptr);
        if (withResources) CreateDirectoryW((path + L"Resources").c_str(), nullptr);
    }
    ~InstallFolder() {
        // RemoveDirectoryW removes only empty folders, so the inner one has to go first. When it
        // was never created, the call just fails.
        RemoveDirectoryW((path + L"Resources").c_str());
        RemoveDirectoryW(path.c_str());
    }
    std::wstring path;
};

// The installation's record of the resource folder, and the program folder.
class ResourcePath : public testing::Test {
protected:
    void SetUp() override {
        // A copy and not the pointer, because SetProgramFolder changes the text that
        // ResourceFolderPath refers to.
        saved_ = ResourceFolderPath;
        previous_ = SetMessageBoxHandler(RecordBox);
        gBoxes.clear();
        DeleteProductSubkey(HKEY_LOCAL_MACHINE, L"DataPath");
        // Gives each test a known current folder. It need not exist, as the tests only compare the
        // text.
        ASSERT_TRUE(SetProgramFolder(L"C:\\Current\\"));
    }
    void TearDown() override {
        DeleteProductSubkey(HKEY_LOCAL_MACHINE, L"DataPath");
        SetProgramFolder(saved_.c_str());
        SetMessageBoxHandler(previous_);
    }
    // Creates "DataPath", with a "ResourcePath" of these bytes unless null.
    static void Record(const void* bytes, DWORD size, DWORD type = REG_SZ) {
        HKEY product = OpenProductKey(HKEY_LOCAL_MACHINE);
        HKEY dataPath = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(product, L"DataPath", 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                  nullptr, &dataPath, nullptr));
        // With null bytes the key exists but has no value, a state the program treats differently
        // from a missing key.
        if (bytes) RegSetValueExW(dataPath, L"ResourcePath", 0, type, static_cast<const BYTE*>(bytes), size);
        RegCloseKey(dataPath);
        RegCloseKey(product);
    }
    static RawValue Recorded() {
        HKEY product = OpenProductKey(HKEY_LOCAL_MACHINE);
        HKEY dataPath = nullptr;
        RawValue raw;
        // Opens without creating, so that looking does not change what is being checked. If the
        // key is missing, the result keeps its default of not found and no bytes.
        if (RegOpenKeyExW(product, L"DataPath", 0, KEY_READ | KEY_WOW64_32KEY, &dataPath) == ERROR_SUCCESS) {
            raw = ReadRaw(dataPath, L"ResourcePath");
            RegCloseKey(dataPath);
        }
        RegCloseKey(product);
        return raw;
    }
    std::wstring saved_;
    MessageBoxHandler previous_ = nullptr;
};

TEST_F(ResourcePath, AFirstRunRecordsTheCurrentFolder) {
    // SetUp has deleted the DataPath key, which is what a first run looks like: the current folder
    // is recorded and nothing is reported.
    SyncResourcePath();
    EXPECT_STREQ(L"C:\\Current\\", ResourceFolderPath);
    RawValue raw = Recorded();
    EXPECT_EQ(DWORD(REG_SZ), raw.type);
    EXPECT_EQ(WideBytes(L"C:\\Current\\"), raw.bytes);
    EXPECT_TRUE(gBoxes.empty());
}

// A recorded folder is taken only when it holds the program's resources: a
// record left by another copy (a test run, an old installation) must not send
// the program's data lookups to a folder without its data.
TEST_F(ResourcePath, ARecordedFolderIsTakenOnlyWhenItHoldsTheResources) {
    InstallFolder installed(L"installed", true);
    InstallFolder bare(L"bare", false);
    struct Case {
        const char* name;
        std::wstring recorded;
        std::wstring expected;
    };
    const Case cases[] = {
        {"holds Resources",       installed.path,             installed.path  },
        {"no Resources folder",   bare.path,                  L"C:\\Current\\"},
        {"a folder that is gone", installed.path + L"gone\\", L"C:\\Current\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gBoxes.clear();
        // A case that accepts its record changes the resource folder, so each case has to start
        // again from the current one.
        ASSERT_TRUE(SetProgramFolder(L"C:\\Current\\"));
        std::vector<BYTE> bytes = WideBytes(c.recorded.c_str());
        Record(bytes.data(), DWORD(bytes.size()));
        SyncResourcePath();
        EXPECT_EQ(c.expected, std::wstring(ResourceFolderPath));
        EXPECT_EQ(bytes, Recorded().bytes);  // another copy's record is left as it was
        EXPECT_TRUE(gBoxes.empty());
    }
}

TEST_F(ResourcePath, AnEmptyRecordIsReplacedByTheCurrentFolder) {
    const wchar_t empty[] = L"";
    // Just the terminator, 2 bytes. The value exists and is readable, so it is replaced without a
    // message, unlike a record with no value at all.
    Record(empty, sizeof empty);
    SyncResourcePath();
    EXPECT_STREQ(L"C:\\Current\\", ResourceFolderPath);
    EXPECT_EQ(WideBytes(L"C:\\Current\\"), Recorded().bytes);
}

// Gives the key a DACL from an SDDL text, through a handle opened beforehand
// with the right to change it.
bool SetKeyDacl(HKEY key, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    LONG result = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
    // The conversion allocates the descriptor, and the caller must release it with LocalFree.
    LocalFree(descriptor);
    return result == ERROR_SUCCESS;
}

TEST_F(ResourcePath, ARecordThatMayOnlyBeReadIsStillRead) {
    InstallFolder folder(L"readonly", true);
    std::vector<BYTE> installed = WideBytes(folder.path.c_str());
    Record(installed.data(), DWORD(installed.size()));
    HKEY product = OpenProductKey(HKEY_LOCAL_MACHINE);
    HKEY guard = nullptr;
    // The right to change the DACL is taken while the key is still open to everyone. Access is
    // checked when a handle is opened, so this one can lift the restriction later.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(product, L"DataPath", 0, WRITE_DAC | KEY_WOW64_32KEY, &guard));
    ASSERT_TRUE(SetKeyDacl(guard, L"D:P(A;;KR;;;WD)"));  // everyone may read, nobody write

    HKEY writable = nullptr;
    // Tries to open the key for writing to learn whether the restriction takes effect here. If it
    // does not, the test would prove nothing and is skipped below.
    bool enforced =
        RegOpenKeyExW(product, L"DataPath", 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &writable) != ERROR_SUCCESS;
    if (writable) RegCloseKey(writable);
    if (enforced) SyncResourcePath();

    // Full access returns before the results are checked, because a failed ASSERT or the skip
    // leaves the test at once and TearDown must still be able to delete the key.
    ASSERT_TRUE(SetKeyDacl(guard, L"D:P(A;;KA;;;WD)"));
    RegCloseKey(guard);
    RegCloseKey(product);
    if (!enforced) GTEST_SKIP() << "the registry here does not enforce key access rights";
    EXPECT_EQ(folder.path, std::wstring(ResourceFolderPath));
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(ResourcePath, AnUnreadableRecordIsReportedAndChangesNothing) {
    // 300 characters and the terminator are 602 bytes, over the limit of 512.
    std::wstring tooLong(300, L'p');
    std::vector<BYTE> tooLongBytes = WideBytes(tooLong.c_str());
    const DWORD number = 7;
    struct Case {
        const char* name;
        const void* bytes;
        DWORD size, type;
    };
    const Case cases[] = {
        {"no value",              nullptr,             0,                          REG_SZ   },
        {"longer than 512 bytes", tooLongBytes.data(), DWORD(tooLongBytes.size()), REG_SZ   },
        {"a number",              &number,             sizeof number,              REG_DWORD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gBoxes.clear();
        // Removes the key left by the case before, so each case sees only its own record.
        DeleteProductSubkey(HKEY_LOCAL_MACHINE, L"DataPath");
        Record(c.bytes, c.size, c.type);
        SyncResourcePath();
        EXPECT_STREQ(L"C:\\Current\\", ResourceFolderPath);
        // Each unusable record gives one message and leaves the current folder in force. A missing
        // key, by contrast, counts as a first run and stays silent.
        ASSERT_EQ(1u, gBoxes.size());
        EXPECT_EQ(L"Can't read registry", gBoxes[0]);
    }
}

}  // namespace
