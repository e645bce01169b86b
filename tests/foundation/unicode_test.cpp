/*
 * Checks the layer that sends text calls to the wide or the ANSI form of a Windows function.
 * DecideUnicodeMode is tested on its own with tables of versions and overrides; after that the
 * UnicodeLayer fixture forces each mode in turn and runs the same body, which must give the same
 * visible result. The mode is shared by the whole process, so the fixture saves it before a test
 * and restores it afterwards. Message boxes go to RecordBox, which leaves them in gShown. For the
 * text holders and the ANSI dialog record the test plays the system's part: it writes into their
 * buffers and then has the result copied back.
 */
#include "foundation/unicode.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "resources/resourceids.h"

namespace unicode_test {

// ---- The mode decision ----

OSVERSIONINFOW Version(DWORD platform, DWORD major, DWORD minor) {
    // Builds the record that the version query would fill. Members that are not set here stay
    // zero.
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwPlatformId = platform;
    version.dwMajorVersion = major;
    version.dwMinorVersion = minor;
    return version;
}

struct VersionCase {
    const char* name;
    DWORD platform, major, minor;
    bool wide;
    int osCode;
};
const VersionCase kVersionCases[] = {
    {"Windows 95",      VER_PLATFORM_WIN32_WINDOWS, 4,  0,  false, 400},
    {"minor version 1", VER_PLATFORM_WIN32_WINDOWS, 4,  1,  false, 410},
    {"Windows 98",      VER_PLATFORM_WIN32_WINDOWS, 4,  10, false, 490},
    {"Windows Me",      VER_PLATFORM_WIN32_WINDOWS, 4,  90, false, 490},
    {"NT 3.51",         VER_PLATFORM_WIN32_NT,      3,  51, true,  351},
    {"NT 4",            VER_PLATFORM_WIN32_NT,      4,  0,  true,  400},
    {"Windows 2000",    VER_PLATFORM_WIN32_NT,      5,  0,  true,  500},
    {"XP",              VER_PLATFORM_WIN32_NT,      5,  1,  true,  510},
    {"Windows 10",      VER_PLATFORM_WIN32_NT,      10, 0,  true,  510},
    {"Win32s",          VER_PLATFORM_WIN32s,        3,  10, false, 400},
};

TEST(DecideUnicodeMode, WithoutAnOverrideTheVersionDecides) {
    // A missing value, an empty one and the word Default all mean that there is no override, so
    // the whole version table must give the same answers for each.
    const wchar_t* const noOverride[] = {nullptr, L"", L"Default"};
    for (const wchar_t* value : noOverride) {
        SCOPED_TRACE(value ? value : L"(null)");
        for (const VersionCase& c : kVersionCases) {
            SCOPED_TRACE(c.name);
            OSVERSIONINFOW version = Version(c.platform, c.major, c.minor);
            UnicodeModeDecision decision = DecideUnicodeMode(value, &version);
            EXPECT_EQ(c.wide, decision.wide);
            EXPECT_EQ(c.osCode, decision.osCode);
            // The box belongs to the Win9X override. A system that really is Windows 95 shows
            // none.
            EXPECT_FALSE(decision.showWin9xMessage);
        }
        UnicodeModeDecision unknown = DecideUnicodeMode(value, nullptr);  // GetVersionEx failed
        // Without a version the decision falls to ANSI mode with the code of Windows 95.
        EXPECT_FALSE(unknown.wide);
        EXPECT_EQ(400, unknown.osCode);
    }
}

struct OverrideCase {
    const char* name;
    const wchar_t* value;
    bool wide;
    int osCode;
    bool message;
};
// Names are compared with their exact case. A value that is neither WinNT, Win9X nor Default still
// counts as an override: it gives ANSI mode with 400 and no box, so "default" on an NT system
// leads to ANSI mode where "Default" would not.
const OverrideCase kOverrideCases[] = {
    {"WinNT",              L"WinNT",   true,  500, false},
    {"Win9X",              L"Win9X",   false, 400, true },
    {"lower-case default", L"default", false, 400, false},
    {"upper-case WINNT",   L"WINNT",   false, 400, false},
    {"unknown text",       L"Vista",   false, 400, false},
};

TEST(DecideUnicodeMode, AnOverrideWinsOnEverySystem) {
    // The names below are matched to these versions by index, so both lists must keep the same
    // order.
    const OSVERSIONINFOW versions[] = {Version(VER_PLATFORM_WIN32_NT, 4, 0),
                                       Version(VER_PLATFORM_WIN32_NT, 5, 1),
                                       Version(VER_PLATFORM_WIN32_WINDOWS, 4, 0)};
    const char* versionNames[] = {"NT 4", "XP", "Windows 95"};
    for (const OverrideCase& c : kOverrideCases) {
        SCOPED_TRACE(c.name);
        for (int v = 0; v < 3; v++) {
            SCOPED_TRACE(versionNames[v]);
            // The version must have no influence: WinNT gives 500 on Windows 95 and also on XP,
            // which would get 510 without the override.
            UnicodeModeDecision decision = DecideUnicodeMode(c.value, &versions[v]);
            EXPECT_EQ(c.wide, decision.wide);
            EXPECT_EQ(c.osCode, decision.osCode);
            EXPECT_EQ(c.message, decision.showWin9xMessage);
        }
    }
}

// ---- A fixture that runs bodies in both modes and restores the decided one ----

struct ShownBox {
    // Lets a test tell that no box was shown from a box with empty texts, and one box from two.
    int count = 0;
    HWND owner = nullptr;
    std::wstring text, caption;
    UINT flags = 0;
};
ShownBox gShown;

int RecordBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
    gShown.count++;
    gShown.owner = owner;
    // The texts are copied, because the caller's buffers may be gone by the time the test looks at
    // them.
    gShown.text = text;
    gShown.caption = caption;
    gShown.flags = flags;
    return IDOK;
}

// Texts outside ASCII only where the ANSI code page can hold them.
bool Western() { return GetACP() == 1252; }

struct Mode {
    const char* name;
    bool wide;
    int osCode;
};
// The codes fit the modes: 510 is what XP and later get, 400 what Windows 95 gets.
const Mode kModes[] = {
    {"wide mode", true,  510},
    {"ANSI mode", false, 400},
};

class UnicodeLayer : public testing::Test {
protected:
    void SetUp() override {
        // Asking makes the layer decide if it has not done so yet, so the saved values are those
        // of the running system and not of a forced mode.
        wide_ = IsUnicodeOS();
        osCode_ = UnicodeLayerOSCode();
        gShown = {};
        previous_ = SetMessageBoxHandler(RecordBox);
    }
    void TearDown() override {
        // Without this the ANSI mode, which the loops over kModes use last, would stay in force
        // for whatever test runs next.
        SetUnicodeLayerModeForTesting(wide_, osCode_);
        SetMessageBoxHandler(previous_);
    }
    static void Use(const Mode& mode) { SetUnicodeLayerModeForTesting(mode.wide, mode.osCode); }

    bool wide_ = true;
    int osCode_ = 0;
    MessageBoxHandler previous_ = nullptr;
};

TEST_F(UnicodeLayer, TheFirstCallReadsTheOverrideFromTheRegistry) {
    const wchar_t* kVendorKey = L"Software\\Tamberly Software";
    HKEY key;
    // The test ends by deleting this key with everything below it. If the key already exists, its
    // contents belong to an installed program, so the test must not go on.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVendorKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        GTEST_SKIP() << "the maker's key exists on this machine; not touching it";
    }
    // Creates the missing keys on the way as well. Writing below HKEY_LOCAL_MACHINE normally needs
    // administrator rights, so a refusal skips the test and does not fail it.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        L"Software\\Tamberly Software\\TamberlyDiagnostics\\Unicode\\Version", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        GTEST_SKIP() << "no right to write HKEY_LOCAL_MACHINE";

    struct Case {
        const char* name;
        DWORD type;
        const wchar_t* value;
        bool wide;
        int osCode;
        int boxes;
    };
    // The test systems (Wine, Windows 10) report NT 6 or later: wide, 510.
    const Case cases[] = {
        {"Win9X",      REG_SZ,    L"Win9X",   false, 400, 1},
        {"WinNT",      REG_SZ,    L"WinNT",   true,  500, 0},
        {"Default",    REG_SZ,    L"Default", true,  510, 0},
        {"not a text", REG_DWORD, nullptr,    true,  510, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for the row whose type is not a text. Such a value must count as no override, so
        // the system version decides.
        DWORD number = 1;
        // The override is the unnamed default value of the key. The size is in bytes and includes
        // the terminator: L"Win9X" is 6 characters, 12 bytes.
        if (c.type == REG_SZ)
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(c.value),
                           DWORD((wcslen(c.value) + 1) * sizeof(wchar_t)));
        else
            RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                           sizeof(number));
        // Cleared before the reset, since the box appears while the decision is being made.
        gShown = {};
        // The decision is made once and then kept. Without the reset the later rows would see the
        // answer of the first.
        ResetUnicodeLayerForTesting();
        // This first question after the reset is what reads the registry and shows the box, so it
        // has to come before the box count is checked.
        EXPECT_EQ(c.wide, IsUnicodeOS());
        EXPECT_EQ(c.osCode, UnicodeLayerOSCode());
        EXPECT_EQ(c.boxes, gShown.count);
        if (c.boxes) {
            EXPECT_EQ(L"Running as a Windows 95 (Win9x) Application", gShown.text);
            EXPECT_EQ(L"Message", gShown.caption);
            EXPECT_EQ(nullptr, gShown.owner);
            EXPECT_EQ(UINT(MB_TASKMODAL | MB_ICONINFORMATION), gShown.flags);
        }
        // The raw text comes back without interpretation, so Default is returned as such, while a
        // value that is not a text reads as empty.
        EXPECT_EQ(c.type == REG_SZ ? SharedWideString(c.value) : SharedWideString(), ReadUnicodeOverride());
    }
    RegCloseKey(key);
    // Removes the key together with the subkeys made above, so that the next run does not find it
    // and skip.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kVendorKey);
    EXPECT_STREQ(L"", ReadUnicodeOverride().Text()) << "a missing key is no override";
}

TEST_F(UnicodeLayer, InfoMessagesAreTaskModalWithoutOwnerAndTruncated) {
    // Both the number and the wide text go through the format, so the call takes its arguments as
    // FormatText does.
    ShowInfoMessage(L"Page %d of %s", 3, L"Bach");
    EXPECT_EQ(1, gShown.count);
    EXPECT_EQ(L"Page 3 of Bach", gShown.text);
    EXPECT_EQ(L"Message", gShown.caption);
    EXPECT_EQ(nullptr, gShown.owner);
    EXPECT_EQ(UINT(MB_TASKMODAL | MB_ICONINFORMATION), gShown.flags);

    std::wstring longText(600, L'x');
    ShowInfoMessage(L"%s", longText.c_str());
    // A message longer than 500 characters is cut and still shown, not dropped.
    EXPECT_EQ(longText.substr(0, 500), gShown.text);
}

// ---- Text holders ----

TEST(AnsiArg, ResourceNumbersPassAndTextsBecomeOwnedCopies) {
    // A resource number travels as a pointer whose upper part is zero. It is no address, so the
    // holder must hand it on unchanged; reading it as a text would crash.
    AnsiArg resource(MAKEINTRESOURCEW(130));
    EXPECT_EQ(reinterpret_cast<const char*>(130), resource.Get());
    EXPECT_FALSE(resource.Owns());
    AnsiArg none(nullptr);
    EXPECT_EQ(nullptr, none.Get());
    EXPECT_FALSE(none.Owns());
    AnsiArg text(L"Score");
    EXPECT_STREQ("Score", text.Get());
    EXPECT_TRUE(text.Owns());
    // Set replaces the converted text, and the holder then owns nothing. 0xFFFF is the largest
    // resource number; a higher value is a real pointer.
    text.Set(MAKEINTRESOURCEW(0xFFFF));
    EXPECT_EQ(reinterpret_cast<const char*>(0xFFFF), text.Get());
    EXPECT_FALSE(text.Owns());
}

TEST(AnsiOutBuffer, CarriesTheInitialTextThereAndTheResultBack) {
    wchar_t file[16] = L"init.opt";
    {
        // The holder offers a narrow buffer of the same capacity, filled with the current text.
        // The code below writes to it as an ANSI function would, and CopyBack converts the result
        // into the caller's array.
        AnsiOutBuffer out(file, 16);
        EXPECT_STREQ("init.opt", out.Data());
        EXPECT_EQ(16, out.Bytes());
        strcpy(out.Data(), "new.opt");
        out.CopyBack();
    }
    EXPECT_STREQ(L"new.opt", file);

    wchar_t cut[8] = L"abcdefg";
    // The stated capacity of 4 counts, not the real array size of 8: three characters and the
    // terminator go into the buffer.
    AnsiOutBuffer shorter(cut, 4);
    EXPECT_STREQ("abc", shorter.Data()) << "the initial text is cut to the capacity";

    wchar_t sized[] = L"abc";
    // With capacity 0 the buffer is sized for the text that is there, three letters and the
    // terminator. A function that needs an initial text can still read it, but CopyBack has no
    // known room to write to.
    AnsiOutBuffer noCapacity(sized, 0);
    EXPECT_EQ(4, noCapacity.Bytes()) << "the current text and its terminator";
    noCapacity.Data()[0] = 'X';
    noCapacity.CopyBack();
    EXPECT_STREQ(L"abc", sized) << "nothing is written back without capacity";

    // A null target gives a null buffer whatever the capacity, and CopyBack then has nothing to
    // do.
    AnsiOutBuffer absent(nullptr, 10);
    EXPECT_EQ(nullptr, absent.Data());
    absent.CopyBack();
}

TEST_F(UnicodeLayer, ApiTextsTakeTheRunningSystemsForm) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        Use(mode);
        const wchar_t* text = L"Gigue";
        ApiText api(text);
        ApiText none(nullptr);
        EXPECT_EQ(!mode.wide, api.IsAnsi());
        if (mode.wide) {
            // Compares addresses: in wide mode the caller's text is passed on without a copy, so
            // it has to stay valid as long as the ApiText is in use.
            EXPECT_EQ(text, api.Data());
            EXPECT_STREQ(L"", static_cast<const wchar_t*>(none.Data()));
        } else {
            EXPECT_STREQ("Gigue", static_cast<const char*>(api.Data()));
            // A null text turns into an empty one in both modes, so the function that is called
            // never gets a null pointer.
            EXPECT_STREQ("", static_cast<const char*>(none.Data()));
        }
        // Stands for a pointer returned by a system function. Its real type depends on the mode,
        // which is why it is untyped here and why ApiResultText must be used in the same mode that
        // made the call.
        const void* returned = mode.wide ? static_cast<const void*>(L"Gavotte") : "Gavotte";
        EXPECT_STREQ(L"Gavotte", ApiResultText(returned).ToString().Text());
        // A null result shares the block of the default empty string, so the two have the same
        // address.
        EXPECT_EQ(SharedWideString().GetBlock(), ApiResultText(nullptr).ToString().GetBlock());
    }
}

// ---- Wrappers in both modes ----

LPARAM gSetTextArgument = 0;
// While this is set, the window procedure keeps the argument of WM_SETTEXT and does not treat it
// as a text.
bool gCatchSetText = false;

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Has to return before the default procedure is reached, because that one would read the
    // resource number as the address of a text.
    if (message == WM_SETTEXT && gCatchSetText) {
        gSetTextArgument = lparam;
        return TRUE;
    }
    // The default procedure must be of the same form as the window. With the wrong one, texts in
    // messages would be read in the wrong character size.
    return IsWindowUnicode(window) ? DefWindowProcW(window, message, wparam, lparam)
                                   : DefWindowProcA(window, message, wparam, lparam);
}

// A top-level window of a class registered through the layer in the mode in
// use, so that its window procedure is of that mode's form.
HWND MakeTestWindow(const Mode& mode) {
    // A class keeps the form it was registered with, so each mode needs its own name. With a
    // shared one, the ANSI round would get windows of the wide class.
    const wchar_t* className = mode.wide ? L"UniLayerTestW" : L"UniLayerTestA";
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = TestWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    // Several tests make such a window, and from the second on the class is already there. That
    // failure is expected, any other gives null.
    if (!UniRegisterClassEx(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    return UniCreateWindowEx(0, className, L"Start", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
}

TEST_F(UnicodeLayer, WindowTextsRoundTrip) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        Use(mode);
        HWND window = MakeTestWindow(mode);
        ASSERT_NE(nullptr, window);
        // Confirms that the layer really registered the class in the form of the mode; otherwise
        // both rounds would test the same path.
        EXPECT_EQ(mode.wide, IsWindowUnicode(window) != FALSE);
        // Both texts have five characters, and in code page 1252 also five bytes, so the lengths
        // checked below hold either way.
        const wchar_t* text = Western() ? L"Gr\u00FC\u00DFe" : L"Hello";

        EXPECT_TRUE(UniSetWindowText(window, text));
        wchar_t stored[32];
        // Read back with the wide system call, so that setting the text is proved without relying
        // on the layer's own reading.
        GetWindowTextW(window, stored, 32);
        EXPECT_STREQ(text, stored);
        wchar_t read[32];
        EXPECT_EQ(5, UniGetWindowText(window, read, 32));
        EXPECT_STREQ(text, read);
        EXPECT_EQ(5, UniSendMessage(window, WM_GETTEXTLENGTH, 0, 0));
        wchar_t small[4];
        UniGetWindowText(window, small, 4);
        // A buffer of four takes three characters and the terminator.
        EXPECT_EQ(std::wstring(text).substr(0, 3), small);

        // Makes a child with control id 7 and no text. The dialog item calls below find a child by
        // its id in any parent window, so no dialog is needed.
        HWND status = UniCreateStatusWindow(WS_CHILD, window, 7);
        ASSERT_NE(nullptr, status);
        EXPECT_EQ(7, GetDlgCtrlID(status));
        EXPECT_EQ(0, GetWindowTextLengthW(status));
        EXPECT_TRUE(UniSetDlgItemText(window, 7, L"Ready"));
        EXPECT_EQ(5u, UniGetDlgItemText(window, 7, read, 32));
        EXPECT_STREQ(L"Ready", read);
        EXPECT_EQ(5, UniSendDlgItemMessage(window, 7, WM_GETTEXTLENGTH, 0, 0));

        HWND child = UniCreateWindow(L"STATIC", L"Label", WS_CHILD, 0, 0, 50, 20, window, nullptr, nullptr);
        ASSERT_NE(nullptr, child);
        GetWindowTextW(child, stored, 32);
        EXPECT_STREQ(L"Label", stored);
        // Destroying the parent also destroys the status window and the label.
        DestroyWindow(window);
    }
}

TEST_F(UnicodeLayer, ResourceNumbersPassThroughTextArguments) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        Use(mode);
        HWND window = MakeTestWindow(mode);
        ASSERT_NE(nullptr, window);
        // Set around this one call, so that other text messages still reach the default procedure.
        gCatchSetText = true;
        gSetTextArgument = 0;
        UniSetWindowText(window, MAKEINTRESOURCEW(5));
        gCatchSetText = false;
        // The number must arrive as it was given. In ANSI mode a conversion would have replaced it
        // by the address of a copy.
        EXPECT_EQ(5, gSetTextArgument);
        DestroyWindow(window);
        // A null instance asks for a cursor of the system itself, and its name is again a number
        // and not a text.
        EXPECT_NE(nullptr, UniLoadCursor(nullptr, MAKEINTRESOURCEW(IDCUR_SYSTEM_ARROW)));
    }
}

TEST_F(UnicodeLayer, PostedMessagesCarryNoLParam) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        Use(mode);
        HWND window = MakeTestWindow(mode);
        ASSERT_NE(nullptr, window);
        // The layer's call takes wParam and leaves out lParam, which must then arrive as zero and
        // not as leftover data.
        EXPECT_TRUE(UniPostMessage(window, WM_APP + 5, 42));
        MSG message{};
        // The filter picks out just this message. It waits in this thread's queue because the
        // window was made on this thread.
        ASSERT_TRUE(PeekMessageW(&message, window, WM_APP + 5, WM_APP + 5, PM_REMOVE));
        EXPECT_EQ(WPARAM(42), message.wParam);
        EXPECT_EQ(LPARAM(0), message.lParam);
        DestroyWindow(window);
    }
}

TEST_F(UnicodeLayer, StringComparisonsAreCaseSensitiveInBothModes) {
    struct Case {
        const char* name;
        const wchar_t* a;
        const wchar_t* b;
        int result;
    };
    // The results are the CompareString constants, not negative, zero and positive as from wcscmp.
    // The last row depends on the language rules: lower-case f sorts before F, although its
    // character code is the larger one.
    const Case cases[] = {
        {"less",    L"a",    L"b",    CSTR_LESS_THAN   },
        {"greater", L"b",    L"a",    CSTR_GREATER_THAN},
        {"equal",   L"Fine", L"Fine", CSTR_EQUAL       },
        {"case",    L"fine", L"Fine", CSTR_LESS_THAN   },
    };
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        Use(mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.result, UniCompareString(c.a, c.b));
        }
    }
}

std::wstring TempFolder() {
    wchar_t path[MAX_PATH];
    // The path comes back with a closing backslash, so callers can append a name directly.
    GetTempPathW(MAX_PATH, path);
    return path;
}

std::string ReadAll(const std::wstring& path) {
    FILE* file = UniFOpen(path.c_str(), L"rb");
    // The text in brackets lets a failed comparison tell a missing file from an empty one.
    if (!file) return "(missing)";
    // Larger than any content the test writes; the longest is 15 bytes. A longer file would be cut
    // without notice.
    char bytes[64];
    size_t n = fread(bytes, 1, sizeof(bytes), file);
    fclose(file);
    return std::string(bytes, n);
}

void WriteAll(const std::wstring& path, const char* bytes) {
    FILE* file = UniFOpen(path.c_str(), L"wb");
    // A fatal check returns from this helper but not from its caller, so the test goes on and
    // fails again where it reads the file.
    ASSERT_NE(nullptr, file);
    fputs(bytes, file);
    fclose(file);
}

TEST_F(UnicodeLayer, FileCallsRoundTrip) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        Use(mode);
        // The mode is part of the folder name, so the two rounds cannot meet each other's
        // leftovers. The accented letter sends a character outside ASCII through the conversion
        // when the code page has one.
        std::wstring folder =
            TempFolder() + L"layer test " + (mode.wide ? L"W" : L"A") + (Western() ? L" \u00E9" : L"");
        std::wstring name = Western() ? L"Pr\u00E9lude.dat" : L"Prelude.dat";
        std::wstring original = folder + L"\\" + name, copy = folder + L"\\copy.dat";
        ASSERT_EQ(0, UniMkdir(folder.c_str()));
        WriteAll(original, "abc");
        // Longer than the new content on purpose: if the copy only overwrote the beginning,
        // "abcger old text" would remain and the comparison would fail.
        WriteAll(copy, "longer old text");
        EXPECT_TRUE(UniCopyFile(original.c_str(), copy.c_str())) << "an existing target is overwritten";
        EXPECT_EQ("abc", ReadAll(copy));
        EXPECT_FALSE(UniCopyFile((folder + L"\\missing.dat").c_str(), copy.c_str()));

        std::vector<std::wstring> found;
        _wfinddata_t data{};
        intptr_t search = UniFindFirst((folder + L"\\*.dat").c_str(), &data);
        ASSERT_NE(intptr_t(-1), search);
        // The first match is already in data when the search starts, so the body must run before
        // the next one is fetched.
        do {
            found.push_back(data.name);
            // Both files hold "abc" by now. This also shows that the failed copy from a missing
            // source left the target alone.
            EXPECT_EQ(3u, data.size);
            EXPECT_FALSE(data.attrib & _A_SUBDIR);
        } while (UniFindNext(search, &data) == 0);
        // Closed before the folder is removed, since an open search can keep the folder in use.
        _findclose(search);
        // The order of matches depends on the file system, so both lists are sorted before they
        // are compared.
        std::sort(found.begin(), found.end());
        std::vector<std::wstring> expected = {name, L"copy.dat"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, found);

        EXPECT_EQ(0, UniRemove(original.c_str()));
        EXPECT_EQ(0, UniRemove(copy.c_str()));
        EXPECT_EQ(nullptr, UniFOpen(original.c_str(), L"rb"));
        // Removing a file that is already gone must report failure and not pass as done.
        EXPECT_NE(0, UniRemove(original.c_str()));
        // Works only on an empty folder, so both files have to be removed first.
        EXPECT_TRUE(UniRemoveDirectory(folder.c_str()));
    }
}

TEST_F(UnicodeLayer, MenuItemsAreInsertedBeforeExit) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        Use(mode);
        HMENU menu = CreateMenu();
        AppendMenuW(menu, MF_STRING, 1, L"&Open");
        // The item with this id marks the place: the layer's insert call takes no position and
        // puts new items before it.
        AppendMenuW(menu, MF_STRING, kUniInsertMenuBefore, L"E&xit\tAlt+F4");
        EXPECT_TRUE(UniInsertMenu(menu, MF_STRING, 500, L"Recent"));
        // The position flag does not move the insertion point: the separator also lands before
        // Exit. It shows up with id 0 in the expected order.
        EXPECT_TRUE(UniInsertMenu(menu, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
        // For an owner-drawn item the last argument is data of the program, not a text. Converting
        // it in ANSI mode would read from address 0x1234.
        EXPECT_TRUE(UniInsertMenu(menu, MF_OWNERDRAW, 700, reinterpret_cast<const wchar_t*>(0x1234)));
        // Appending differs from inserting: this item goes to the very end, behind Exit.
        EXPECT_TRUE(UniAppendMenu(menu, MF_STRING, 600, L"Last"));
        const UINT expectedIds[] = {1, 500, 0, 700, kUniInsertMenuBefore, 600};
        ASSERT_EQ(6, GetMenuItemCount(menu));
        for (int i = 0; i < 6; i++) EXPECT_EQ(expectedIds[i], GetMenuItemID(menu, i)) << "item " << i;
        wchar_t text[32];
        GetMenuStringW(menu, 500, text, 32, MF_BYCOMMAND);
        EXPECT_STREQ(L"Recent", text);
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_DATA;
        GetMenuItemInfoW(menu, 700, FALSE, &info);
        EXPECT_EQ(ULONG_PTR(0x1234), info.dwItemData) << "owner-drawn item data is not a text";

        HMENU popup = CreatePopupMenu();
        // UniModifyMenuPopup takes no menu argument and works on the one in this global. It is set
        // back to null after the call, because the menu is destroyed at the end of the round.
        PopupHostMenu = menu;
        EXPECT_TRUE(UniModifyMenuPopup(0, popup, L"&Tools"));
        PopupHostMenu = nullptr;
        // Position 0 held the Open item; it has now become the popup.
        EXPECT_EQ(popup, GetSubMenu(menu, 0));
        GetMenuStringW(menu, 0, text, 32, MF_BYPOSITION);
        EXPECT_STREQ(L"&Tools", text);
        // Destroys the popup as well, since it is now part of this menu.
        DestroyMenu(menu);
    }
}

TEST_F(UnicodeLayer, FontsAndTextMetricsMatchTheWideCalls) {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW wanted{};
    wanted.lfHeight = -24;
    wanted.lfWeight = FW_BOLD;
    wcscpy(wanted.lfFaceName, L"Arial");
    // Made and measured with the wide system calls, so it gives expected values that do not depend
    // on the layer.
    HFONT reference = CreateFontIndirectW(&wanted);
    HGDIOBJ old = SelectObject(dc, reference);
    TEXTMETRICW expected{};
    GetTextMetricsW(dc, &expected);
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        Use(mode);
        HFONT font = UniCreateFontIndirect(&wanted);
        ASSERT_NE(nullptr, font);
        LOGFONTW made{};
        GetObjectW(font, sizeof(made), &made);
        // The face name is the text in the record and must survive the conversion; the numbers
        // next to it are to be carried over as they are.
        EXPECT_STREQ(L"Arial", made.lfFaceName);
        EXPECT_EQ(-24, made.lfHeight);
        EXPECT_EQ(FW_BOLD, made.lfWeight);
        // Metrics describe the font selected in the device context, so the new font has to be
        // selected before they are read.
        SelectObject(dc, font);
        TEXTMETRICW metrics{};
        EXPECT_TRUE(UniGetTextMetrics(dc, &metrics));
        EXPECT_EQ(expected.tmHeight, metrics.tmHeight);
        EXPECT_EQ(expected.tmAscent, metrics.tmAscent);
        EXPECT_EQ(expected.tmAveCharWidth, metrics.tmAveCharWidth);
        EXPECT_EQ(expected.tmWeight, metrics.tmWeight);
        // The break character has one byte in the ANSI record and must be widened. The first and
        // last characters are not compared, as the ANSI record can hold only one-byte values for
        // them.
        EXPECT_EQ(expected.tmBreakChar, metrics.tmBreakChar);
        // A font must not be deleted while it is selected, so the reference font takes its place
        // first. The same order is kept at the end with the original font.
        SelectObject(dc, reference);
        DeleteObject(font);
    }
    SelectObject(dc, old);
    DeleteObject(reference);
    DeleteDC(dc);
}

// A drop handle as the shell makes it: a DROPFILES header, then wide names
// each closed by a zero and the list closed by an empty name.
HDROP MakeDrop(const wchar_t* names, size_t chars) {
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    // The offset from the start of the block to the names, which follow directly behind the
    // header.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    // The count must include the zero of the closing empty name, for otherwise the list would
    // depend on the zeroed memory for its end.
    memcpy(header + 1, names, chars * sizeof(wchar_t));
    GlobalUnlock(memory);
    // The caller owns the block and has to free it with GlobalFree.
    return static_cast<HDROP>(memory);
}

TEST_F(UnicodeLayer, DroppedFileNamesAreReadInBothModes) {
    // The literal's own terminator serves as the closing empty name, and the sizeof below counts
    // it.
    const wchar_t names[] = L"C:\\a.opt\0C:\\Scores\\b.tif\0";
    HDROP drop = MakeDrop(names, sizeof(names) / sizeof(wchar_t));
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        Use(mode);
        // The index 0xFFFFFFFF asks for the number of files and not for a name.
        EXPECT_EQ(2u, UniDragQueryFile(drop, 0xFFFFFFFF, nullptr, 0));
        // Without a buffer the length is returned, terminator not counted: "C:\Scores\b.tif" has
        // 15 characters. A caller needs one more for its buffer.
        EXPECT_EQ(15u, UniDragQueryFile(drop, 1, nullptr, 0));
        wchar_t name[64];
        EXPECT_EQ(15u, UniDragQueryFile(drop, 1, name, 64));
        EXPECT_STREQ(L"C:\\Scores\\b.tif", name);
        // Room for six gives five characters and the terminator.
        UniDragQueryFile(drop, 1, name, 6);
        EXPECT_STREQ(L"C:\\Sc", name);
    }
    GlobalFree(drop);
}

TEST_F(UnicodeLayer, ModulesMutexesAndTheCommonControlsVersion) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        Use(mode);
        EXPECT_NE(nullptr, UniGetComctlModule());
        HMODULE dialogs = UniLoadLibrary(L"comdlg32.dll");
        EXPECT_NE(nullptr, dialogs);
        FreeLibrary(dialogs);
        // The major version is in the high word, so this asks for version 5 or later.
        EXPECT_GE(HIWORD(CheckCommonControlsVersion()), 5);
        HANDLE mutex = UniCreateMutex();
        ASSERT_NE(nullptr, mutex);
        // A wait of zero does not block: it either takes the mutex at once or fails. Taking it
        // makes this thread the owner, so it is released before the handle is closed.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0)) << "made without an owner";
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        UniOutputDebugString(L"layer test");
    }
}

// ---- File dialog records ----

// A filter of one long text, closed by the double zero.
std::wstring LongFilter(size_t letters) { return std::wstring(letters, L'a') + L'\0' + L'\0'; }

TEST(FileDialogFilterLength, NeedsTheDoubleZeroWithin5000Characters) {
    struct Case {
        const char* name;
        std::wstring filter;
        int length;
    };
    // Lengths include both closing zeros: 6 + 1 + 5 + 1 + 1 = 14 for the first row, and 4998 + 2 =
    // 5000 for the one that just fits. One letter more ends at 5001 and gives 0. The first text
    // needs an explicit length because the string constructor would otherwise stop at the first
    // zero.
    const Case cases[] = {
        {"two entries", std::wstring(L"Scores\0*.opt\0\0", 14),    14},
        {"end at the limit",             LongFilter(4998),                             5000      },
        {"end one past the limit",             LongFilter(4999),                       0},
        {"far too long",             LongFilter(6000),                                 0                },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.length, FileDialogFilterLength(c.filter.c_str()));
    }
    // Null gives 0, the same answer as for a filter without its end.
    EXPECT_EQ(0, FileDialogFilterLength(nullptr));
}

class FileDialogRecord : public testing::Test {
protected:
    void SetUp() override {
        wcscpy(file_, L"C:\\initial\\long name.opt");
        record_.lStructSize = sizeof(record_);
        // A made-up handle that is just compared, never used as a window.
        record_.hwndOwner = reinterpret_cast<HWND>(0x10);
        record_.lpstrFilter = kFilter;
        record_.nFilterIndex = 2;
        // Supplied so that the test can show that the ANSI record leaves the custom filter out.
        record_.lpstrCustomFilter = custom_;
        record_.nMaxCustFilter = 40;
        record_.lpstrFile = file_;
        // Counted in characters with the terminator. It must match the array, because the results
        // are written back up to this size.
        record_.nMaxFile = 64;
        record_.lpstrFileTitle = title_;
        record_.nMaxFileTitle = 32;
        record_.lpstrInitialDir = L"C:\\Scores";
        record_.lpstrTitle = L"Open score";
        record_.lpstrDefExt = L"opt";
        // A template given by number, which has to pass through without being read as a text.
        record_.lpTemplateName = MAKEINTRESOURCEW(1536);
        record_.Flags = OFN_FILEMUSTEXIST | OFN_ENABLETEMPLATE;
        record_.lCustData = 77;
    }
    // The literal's own terminator is the second closing zero, so the filter is 28 characters long
    // in all: 13 for the first pair, 14 for the second and 1 for the end.
    static constexpr wchar_t kFilter[] = L"Scores\0*.opt\0All files\0*.*\0";
    wchar_t file_[64] = {};
    wchar_t title_[32] = {};
    wchar_t custom_[40] = {};
    OPENFILENAMEW record_{};
};

TEST_F(FileDialogRecord, TheAnsiRecordHoldsTheConvertedTexts) {
    AnsiFileDialog dialog(record_);
    const OPENFILENAMEA& a = *dialog.Record();
    // The size of the record as older systems know it, not of the current structure and not what
    // the caller's wide record says.
    EXPECT_EQ(DWORD(OPENFILENAME_SIZE_VERSION_400A), a.lStructSize);
    EXPECT_EQ(record_.hwndOwner, a.hwndOwner);
    // Compares all 28 characters, because a text comparison would stop after "Scores" and miss a
    // filter that was cut at its first zero.
    EXPECT_EQ(0, memcmp("Scores\0*.opt\0All files\0*.*\0", a.lpstrFilter, 28));
    EXPECT_EQ(2u, a.nFilterIndex);
    // Pointer and size are both cleared, although the caller's record has a buffer of 40 here.
    EXPECT_EQ(nullptr, a.lpstrCustomFilter);
    EXPECT_EQ(0u, a.nMaxCustFilter);
    EXPECT_STREQ("C:\\initial\\long name.opt", a.lpstrFile) << "the initial name reaches the dialog";
    EXPECT_EQ(64u, a.nMaxFile);
    EXPECT_STREQ("", a.lpstrFileTitle);
    EXPECT_EQ(32u, a.nMaxFileTitle);
    EXPECT_STREQ("C:\\Scores", a.lpstrInitialDir);
    EXPECT_STREQ("Open score", a.lpstrTitle);
    EXPECT_STREQ("opt", a.lpstrDefExt);
    EXPECT_EQ(reinterpret_cast<const char*>(1536), a.lpTemplateName);
    EXPECT_EQ(record_.Flags, a.Flags);
    EXPECT_EQ(LPARAM(77), a.lCustData);
}

TEST_F(FileDialogRecord, AFilterWithoutItsEndIsDropped) {
    // This text has its one terminator and no second zero. The search for the end gives up at 5000
    // characters, so the filter is left out and the reading does not run on past the text.
    std::wstring endless(6000, L'a');
    record_.lpstrFilter = endless.c_str();
    AnsiFileDialog dialog(record_);
    EXPECT_EQ(nullptr, dialog.Record()->lpstrFilter);
}

TEST_F(FileDialogRecord, ResultsComeBackAfterASuccessfulCall) {
    // The u with diaeresis is the byte 0xFC in code page 1252. Both spellings are equally long, so
    // the offsets below fit either: the name starts at 9, behind "C:\Musik\", and the extension at
    // 14.
    const char* chosen = Western() ? "C:\\M\xFCsik\\Bach.opt" : "C:\\Musik\\Bach.opt";
    AnsiFileDialog dialog(record_);
    OPENFILENAMEA* a = dialog.Record();
    // From here to CopyBack the test does what the system dialog would do to the record after the
    // user picks a file.
    strcpy(a->lpstrFile, chosen);
    strcpy(a->lpstrFileTitle, "Bach.opt");
    a->nFileOffset = 9;
    a->nFileExtension = 14;
    a->nFilterIndex = 1;
    a->Flags |= OFN_READONLY;
    // The second argument says that the dialog succeeded, and then the offsets, the filter index
    // and the flags come back along with the names.
    dialog.CopyBack(&record_, true);
    EXPECT_STREQ(Western() ? L"C:\\M\u00FCsik\\Bach.opt" : L"C:\\Musik\\Bach.opt", file_);
    EXPECT_STREQ(L"Bach.opt", title_);
    EXPECT_EQ(9, record_.nFileOffset);
    EXPECT_EQ(14, record_.nFileExtension);
    EXPECT_EQ(1u, record_.nFilterIndex);
    EXPECT_TRUE(record_.Flags & OFN_READONLY);
    EXPECT_EQ(DWORD(sizeof(OPENFILENAMEW)), record_.lStructSize) << "the caller's record keeps its size";
}

TEST_F(FileDialogRecord, AFailedCallReturnsOnlyTheNames) {
    AnsiFileDialog dialog(record_);
    OPENFILENAMEA* a = dialog.Record();
    a->lpstrFile[0] = '\0';  // a cancelled dialog leaves an empty name
    a->nFilterIndex = 5;
    // After a failure the name is still copied, so the caller sees the emptied one. The filter
    // index 5 is not taken over, and the caller keeps its 2.
    dialog.CopyBack(&record_, false);
    EXPECT_STREQ(L"", file_);
    EXPECT_EQ(2u, record_.nFilterIndex);
}

TEST_F(FileDialogRecord, AMultipleSelectionComesBackWhole) {
    record_.Flags |= OFN_ALLOWMULTISELECT | OFN_EXPLORER;
    AnsiFileDialog dialog(record_);
    const char chosen[] = "C:\\dir\0a.opt\0b.opt\0";  // closed by the literal's zero
    // The selection is a folder and names with zeros between them, so it is copied with its full
    // size. A string copy would stop after the folder.
    memcpy(dialog.Record()->lpstrFile, chosen, sizeof(chosen));
    dialog.CopyBack(&record_, true);
    const wchar_t expected[] = L"C:\\dir\0a.opt\0b.opt\0";
    // Compares every character up to the double zero. A conversion that ended at the first zero
    // would leave the file names behind.
    EXPECT_EQ(0, memcmp(expected, file_, sizeof(expected)));
}

TEST_F(UnicodeLayer, WideDialogsBeforeWindows2000GetTheShortRecord) {
    struct Case {
        const char* name;
        int osCode;
        DWORD size;
    };
    // The same code 400 stands for NT 4 in wide mode and for Windows 95 in ANSI mode, so the mode
    // has to be set together with it. NT 4 rejects a record of the longer size, while 500 and
    // above keep the full one.
    const Case cases[] = {
        {"NT 4",         400, DWORD(OPENFILENAME_SIZE_VERSION_400W)},
        {"Windows 2000", 500, DWORD(sizeof(OPENFILENAMEW))         },
        {"XP and later", 510, DWORD(sizeof(OPENFILENAMEW))         },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUnicodeLayerModeForTesting(true, c.osCode);
        OPENFILENAMEW record{};
        // Starts out with the full size, so the first row shows that the call really shortens it
        // and the others that it leaves it alone.
        record.lStructSize = sizeof(record);
        PrepareWideFileDialog(&record);
        EXPECT_EQ(c.size, record.lStructSize);
    }
}

}  // namespace unicode_test
