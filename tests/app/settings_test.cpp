/*
 * Checks how the two settings groups are defaulted, repaired, loaded and saved. The fixture's
 * tests begin with both groups deleted and the in-memory records cleared, then store raw registry
 * values, run the loaders, and compare the records with what the registry holds afterwards. The
 * default tables drive the first-start test through ExpectStored. The field-by-field test goes
 * round the loaders and works on the field lists directly, with SetOwnValue supplying the values.
 * The last test stands outside the fixture, so it puts back the global state it changes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/frame.h"
#include "app/generalsettings.h"
#include "app/globalsettings.h"
#include "app/scanadvice.h"
#include "app/settingfields.h"
#include "building/staveassembly.h"
#include "pages/recentfiles.h"
#include "apptesting.h"
#include "foundation/outsideprograms.h"
#include "foundation/settings.h"
#include "foundation/viewwindows.h"

// These tests write the two settings groups of the test run's private Wine prefix.
namespace {

using namespace apptesting;

const wchar_t kGlobal[] = L"Global settings";
const wchar_t kGeneral[] = L"General settings";

enum Kind { kText, kNumber };
// One expected registry value. A kText row must have a text, because ExpectStored builds a
// std::wstring from it and a null pointer there is undefined; a kNumber row leaves it null and
// uses only the number.
struct DefaultCase {
    const wchar_t* name;
    Kind kind;
    const wchar_t* text;
    // Registry numbers are unsigned 32-bit, so a negative default is given by its bit pattern:
    // DWORD(-2) is 4294967294.
    DWORD number;
};

// Defaults on a machine without the outside notation program or a WIA scanner.
const DefaultCase kGlobalDefaults[] = {
    {L"Detail width",                           kNumber, nullptr,  200      },
    {L"Detail height",                          kNumber, nullptr,  300      },
    {L"Rhythm errors width",                    kNumber, nullptr,  200      },
    {L"Rhythm errors height",                   kNumber, nullptr,  300      },
    {L"Show bad timing",                        kText,   L"True",  0        },
    {L"Show attachment",                        kText,   L"True",  0        },
    {L"Show voice numbers",                     kText,   L"True",  0        },
    {L"Shade unhighlighted music",              kText,   L"True",  0        },
    {L"Translucent Windows",                    kText,   L"True",  0        },
    {L"Open Filter",                            kNumber, nullptr,  0        },
    {L"Save Filter",                            kNumber, nullptr,  0        },
    {L"Open Directory",                         kText,   L"",      0        },
    {L"Save Directory",                         kText,   L"",      0        },
    {L"Print guitar tab rhythm",                kText,   L"True",  0        },
    {L"Show BPPWarning dialog",                 kText,   L"True",  0        },
    {L"Preview resolution",                     kNumber, nullptr,  50       },
    {L"View palette",                           kText,   L"True",  0        },
    {L"View full detail",                       kText,   L"True",  0        },
    {L"View rhythm errors",                     kText,   L"True",  0        },
    {L"Detail x-offset",                        kNumber, nullptr,  DWORD(-2)},
    {L"Detail y-offset",                        kNumber, nullptr,  2        },
    {L"Palette x-offset",                       kNumber, nullptr,  DWORD(-2)},
    {L"Palette y-offset",                       kNumber, nullptr,  DWORD(-2)},
    {L"Rhythm errors x-offset",                 kNumber, nullptr,  2        },
    {L"Rhythm errors y-offset",                 kNumber, nullptr,  DWORD(-2)},
    {L"Detail anchor",                          kNumber, nullptr,  1        },
    {L"Palette anchor",                         kNumber, nullptr,  3        },
    {L"Rhythm errors anchor",                   kNumber, nullptr,  2        },
    {L"Scan resolution",                        kNumber, nullptr,  300      },
    {L"Show BWWarning dialog",                  kText,   L"True",  0        },
    {L"Show Win2000 256 Colour Warning dialog", kText,   L"True",  0        },
    {L"Optimise MIDI for playback",             kText,   L"True",  0        },
    {L"One voice per MIDI track",               kText,   L"False", 0        },
    {L"Show BTWarning dialog",                  kText,   L"True",  0        },
    {L"Show AccuracyWarning dialog",            kText,   L"True",  0        },
    {L"Show HandwrittenWarning dialog",         kText,   L"True",  0        },
    {L"Show DottedStavesWarning dialog",        kText,   L"True",  0        },
    {L"Show BadStavesWarning dialog",           kText,   L"True",  0        },
    {L"Bracket tuplets",                        kText,   L"True",  0        },
    {L"Number of recent files",                 kNumber, nullptr,  0        },
    {L"View Pages Pane Size X",                 kNumber, nullptr,  260      },
    {L"Product run",                            kNumber, nullptr,  0        },
};

// Only four of the numbered text types are listed, two that start on and two that start off. A
// changed default for another number would not show here.
const DefaultCase kGeneralDefaults[] = {
    {L"Read slurs, hairpins and ties", kText,   L"True",  0  },
    {L"Read text",                     kText,   L"True",  0  },
    {L"Read text type 0",              kText,   L"True",  0  },
    {L"Read text type 4",              kText,   L"False", 0  },
    {L"Read text type 14",             kText,   L"False", 0  },
    {L"Read text type 31",             kText,   L"True",  0  },
    {L"Read articulation",             kText,   L"True",  0  },
    {L"Read small notes",              kText,   L"True",  0  },
    {L"Read guitar frames",            kText,   L"True",  0  },
    {L"Read handwritten music",        kText,   L"False", 0  },
    {L"Transposing staves",            kText,   L"False", 0  },
    {L"QHW Narrow strokes",            kText,   L"False", 0  },
    {L"QHW Bidirectional beams",       kText,   L"False", 0  },
    {L"QHW Current Style",             kNumber, nullptr,  0  },
    {L"Advanced Correction",           kText,   L"True",  0  },
    {L"Auto Read Always",              kText,   L"True",  0  },
    {L"Read in one voice only",        kText,   L"False", 0  },
    {L"Auto rotate",                   kText,   L"True",  0  },
    {L"Move output scan",              kText,   L"False", 0  },
    {L"Instrument language",           kNumber, nullptr,  0  },
    {L"Scanning interface",            kNumber, nullptr,  2  },
    {L"Selected scanner",              kText,   L"",      0  },
    {L"Scanner resolution",            kNumber, nullptr,  300},
    {L"Scanner pixel type",            kNumber, nullptr,  1  },
    {L"Faster automatic scan 2",       kText,   L"False", 0  },
    {L"Output Drag Mode",              kNumber, nullptr,  1  },
    {L"Quick Prefs",                   kText,   L"True",  0  },
    {L"Splash screen",                 kText,   L"True",  0  },
    {L"Playback Ignores repeats",      kText,   L"False", 0  },
    {L"Playback systems",              kText,   L"True",  0  },
    {L"Use Merrowdale Keypad",         kText,   L"True",  0  },
    {L"Automatic page margins",        kText,   L"True",  0  },
    {L"Auto save period",              kNumber, nullptr,  5  },
    {L"BLW MIDI Playback Device",      kNumber, nullptr,  0  },
};

// The ASSERT leaves only this function, so a missing value is reported and the caller's loop still
// goes on to the next row. The registry type is checked as well as the content, since the loaders
// treat a value of the wrong type as malformed.
void ExpectStored(const wchar_t* group, const DefaultCase& c) {
    StoredValue v = ReadStored(group, c.name);
    ASSERT_TRUE(v.present);
    if (c.kind == kText) {
        EXPECT_EQ(DWORD(REG_SZ), v.type);
        EXPECT_EQ(std::wstring(c.text), v.Text());
    } else {
        EXPECT_EQ(DWORD(REG_DWORD), v.type);
        EXPECT_EQ(c.number, v.Dword());
    }
}

// Cuts each wide character to a char, which keeps the text right only for plain ASCII such as the
// names and groups used here.
std::string Narrow(const wchar_t* text) { return std::string(text, text + wcslen(text)); }

class SettingsGroups : public testing::Test {
protected:
    // The records are globals that outlive a test in the same process, so they are cleared along
    // with the registry. Without that, values loaded by an earlier test could pass for values
    // loaded by this one.
    void SetUp() override {
        DeleteGroup(kGlobal);
        DeleteGroup(kGeneral);
        ForgetTamberlyDetection();
        ExitRequested = false;
        GlobalSettings = {};
        GeneralSettings = {};
        RecentFileList = {};
        MainWindowPlacement = {};
    }
    // Removes what the test stored. The in-memory records keep their last values until the next
    // SetUp clears them.
    void TearDown() override {
        DeleteGroup(kGlobal);
        DeleteGroup(kGeneral);
        ExitRequested = false;
    }
    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans the
    // whole test.
    BoxRecorder boxes_;
};

// Loading alone must write the defaults: no save is called before the registry is read back.
TEST_F(SettingsGroups, FirstStartWritesEveryDefault) {
    LoadGlobalSettings();
    LoadGeneralSettings();
    EXPECT_FALSE(ExitRequested);
    EXPECT_TRUE(gBoxes.empty());
    for (const DefaultCase& c : kGlobalDefaults) {
        SCOPED_TRACE(Narrow(c.name));
        ExpectStored(kGlobal, c);
    }
    for (const DefaultCase& c : kGeneralDefaults) {
        SCOPED_TRACE(Narrow(c.name));
        ExpectStored(kGeneral, c);
    }
    // The binary values are checked apart because DefaultCase can describe only texts and numbers.
    // An all-zero placement has a length of 0, which counts as unset.
    StoredValue placement = ReadStored(kGlobal, L"Main window position");
    EXPECT_EQ(DWORD(REG_BINARY), placement.type);
    EXPECT_EQ(std::vector<BYTE>(44, 0), placement.bytes);
    // Sixteen 0xFF bytes are four 32-bit integers of -1.
    StoredValue preview = ReadStored(kGlobal, L"Scanning preview area");
    EXPECT_EQ(std::vector<BYTE>(16, 0xFF), preview.bytes);
    // The dialog folders were both empty: both start in the documents' "Scanned Music".
    EXPECT_NE(nullptr, wcsstr(GlobalSettings.openDirectory, L"\\Scanned Music"));
    EXPECT_STREQ(GlobalSettings.openDirectory, GlobalSettings.saveDirectory);
    // The table expects 0 in the registry for "Product run", while the record already counts this
    // start. The raised number is stored only by a save, as the save-and-reload test shows by
    // reaching 2.
    EXPECT_EQ(1, GlobalSettings.productRun);
    EXPECT_EQ(260, PageListPaneWidth);
}

struct BooleanCase {
    const char* name;
    const wchar_t* stored;
    bool on;
};

// The default of this flag is True, so "yes" and the empty text reading as off show that a text
// which is present is judged by its content and does not fall back to the default. The group is
// kept between cases; each store overwrites the last.
TEST_F(SettingsGroups, BooleanIsOnOnlyForTrueInAnyCase) {
    const BooleanCase cases[] = {
        {"True",  L"True",  true },
        {"TRUE",  L"TRUE",  true },
        {"true",  L"true",  true },
        {"yes",   L"yes",   false},
        {"False", L"False", false},
        {"empty", L"",      false},
    };
    for (const BooleanCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreText(kGlobal, L"Show bad timing", c.stored);
        LoadGlobalSettings();
        EXPECT_EQ(c.on, GlobalSettings.showBadTiming);
    }
}

// Covers the two ways a value can be malformed, a wrong type and a wrong size. Each one is checked
// twice, in memory for the default and in the registry for the rewritten value.
TEST_F(SettingsGroups, MalformedValuesReadAsDefaultsAndAreRewritten) {
    StoreText(kGlobal, L"Detail width", L"wide");                             // a number stored as text
    // The 7s make a partial copy visible: even the first few of these 40 bytes would leave the
    // length non-zero, where 0 is expected below.
    StoreBinary(kGlobal, L"Main window position", std::vector<BYTE>(40, 7));  // a short record
    // Twelve bytes cover only elements 0 to 2 of the area, so the -1 expected in element 3 has to
    // come from the default.
    StoreBinary(kGlobal, L"Scanning preview area", std::vector<BYTE>(12, 0));
    StoreDword(kGlobal, L"Show attachment", 1);  // a flag stored as a number
    LoadGlobalSettings();
    EXPECT_EQ(200, GlobalSettings.detailWidth);
    EXPECT_EQ(DWORD(200), ReadStored(kGlobal, L"Detail width").Dword());
    EXPECT_EQ(0u, MainWindowPlacement.length);  // unset: the frame opens maximized
    EXPECT_EQ(std::vector<BYTE>(44, 0), ReadStored(kGlobal, L"Main window position").bytes);
    EXPECT_EQ(-1, GlobalSettings.scanPreviewArea[3]);
    EXPECT_EQ(std::vector<BYTE>(16, 0xFF), ReadStored(kGlobal, L"Scanning preview area").bytes);
    // Both the stored 1 and the default would give true here; the text read back on the next line
    // is what shows the rewrite.
    EXPECT_TRUE(GlobalSettings.showAttachment);
    EXPECT_EQ(L"True", ReadStored(kGlobal, L"Show attachment").Text());
}

// The stored count is limited to 0 to 5 before entries are read. A stored 9 becomes 5, and
// DWORD(-4), which is 4294967292 unsigned, is taken as a negative number and becomes 0 rather than
// 5.
TEST_F(SettingsGroups, RecentFilesAreReadUpToTheListSize) {
    struct Case {
        const char* name;
        DWORD stored;
        int expected;
    };
    const Case cases[] = {
        {"three",                    3,         3},
        {"more than the list holds", 9,         5},
        {"negative",                 DWORD(-4), 0}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading writes the missing "Recent file 1" back as empty, so the group is deleted to
        // give each case the same gap at entry 1.
        DeleteGroup(kGlobal);
        StoreDword(kGlobal, L"Number of recent files", c.stored);
        StoreText(kGlobal, L"Recent file 0", L"C:\\a.opt");
        StoreText(kGlobal, L"Recent file 2", L"C:\\c.opt");
        // The list has entries 0 to 4, so entry 6 stays outside it even when the stored count of 9
        // would include it.
        StoreText(kGlobal, L"Recent file 6", L"C:\\g.opt");
        LoadGlobalSettings();
        EXPECT_EQ(c.expected, RecentFileList.count);
        EXPECT_FALSE(ReadStored(kGlobal, L"Recent file 6").Text().empty())
            << "entries past the list are not touched";
        if (c.expected >= 3) {
            EXPECT_STREQ(L"C:\\a.opt", RecentFileList.paths[0]);
            EXPECT_STREQ(L"", RecentFileList.paths[1]);  // missing: empty, and written back empty
            EXPECT_TRUE(ReadStored(kGlobal, L"Recent file 1").present);
            EXPECT_STREQ(L"C:\\c.opt", RecentFileList.paths[2]);
        }
    }
}

// A usable save folder is given up when the open folder is empty: the two are reset as a pair, so
// "C:\\Mine" does not survive the load.
TEST_F(SettingsGroups, OneEmptyDialogFolderResetsBoth) {
    StoreText(kGlobal, L"Open Directory", L"");
    StoreText(kGlobal, L"Save Directory", L"C:\\Mine");
    LoadGlobalSettings();
    EXPECT_NE(nullptr, wcsstr(GlobalSettings.saveDirectory, L"\\Scanned Music"));
    EXPECT_STREQ(GlobalSettings.openDirectory, GlobalSettings.saveDirectory);
    // The folder must exist on disk after loading, not just be named in the record. The comparison
    // with INVALID_FILE_ATTRIBUTES comes first because that value has all bits set, the directory
    // bit included.
    DWORD attributes = GetFileAttributesW(GlobalSettings.openDirectory);
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}

// Loading first fills the records with defaults, so the save writes a complete set and not the
// zeros left by SetUp. The values then changed differ from their defaults; the detail anchor, for
// example, goes from 1 to 2.
TEST_F(SettingsGroups, SavedValuesComeBackAtTheNextStart) {
    LoadGlobalSettings();
    LoadGeneralSettings();
    GlobalSettings.printGuitarTabRhythm = false;
    GlobalSettings.detailAnchor = 2;
    // A length of 0 means an unset placement, so it has to be filled in for the record to count as
    // a real one.
    MainWindowPlacement.length = sizeof MainWindowPlacement;
    MainWindowPlacement.showCmd = SW_SHOWNORMAL;
    MainWindowPlacement.rcNormalPosition = {10, 20, 630, 470};
    RecentFileList.count = 1;
    wcscpy(RecentFileList.paths[0], L"C:\\Scores\\one.opt");
    GeneralSettings.readTextType[7] = false;
    wcscpy(GeneralSettings.selectedScanner, L"Flatbed");
    ASSERT_TRUE(SaveGlobalSettings());
    ASSERT_TRUE(SaveGeneralSettings(false));
    // These five names are in neither default table; the texts checked are those a save leaves in
    // the registry.
    EXPECT_EQ(L"True", ReadStored(kGlobal, L"Scan in grey shades").Text());
    EXPECT_EQ(L"False", ReadStored(kGlobal, L"Show startup dialog").Text());
    EXPECT_EQ(L"False", ReadStored(kGlobal, L"Show Scanned Page Warning dialog").Text());
    EXPECT_EQ(L"True", ReadStored(kGeneral, L"Anti aliase image").Text());
    EXPECT_EQ(L"True", ReadStored(kGeneral, L"Wait for user before scanning").Text());

    // Clearing the records stands in for a new process: whatever the second load shows must have
    // come from the registry.
    GlobalSettings = {};
    GeneralSettings = {};
    RecentFileList = {};
    MainWindowPlacement = {};
    LoadGlobalSettings();
    LoadGeneralSettings();
    EXPECT_FALSE(GlobalSettings.printGuitarTabRhythm);
    EXPECT_EQ(2, GlobalSettings.detailAnchor);
    EXPECT_EQ(2, GlobalSettings.productRun);  // one more start
    EXPECT_EQ(UINT(SW_SHOWNORMAL), MainWindowPlacement.showCmd);
    EXPECT_EQ(630, MainWindowPlacement.rcNormalPosition.right);
    ASSERT_EQ(1, RecentFileList.count);
    EXPECT_STREQ(L"C:\\Scores\\one.opt", RecentFileList.paths[0]);
    EXPECT_FALSE(GeneralSettings.readTextType[7]);
    EXPECT_STREQ(L"Flatbed", GeneralSettings.selectedScanner);
}

// Unlike a malformed value, a number of the right type but out of range is not rewritten by
// loading. With 0 stored, the record reads 5, the registry still holds 0, and only the save
// replaces it with 5.
TEST_F(SettingsGroups, AutoSavePeriodBelowOneReadsAsFiveAndIsFixedAtTheNextSave) {
    for (DWORD stored : {DWORD(0), DWORD(-3)}) {
        SCOPED_TRACE(int(stored));
        StoreDword(kGeneral, L"Auto save period", stored);
        LoadGeneralSettings();
        EXPECT_EQ(5, GeneralSettings.autoSavePeriod);
        EXPECT_EQ(stored, ReadStored(kGeneral, L"Auto save period").Dword());
        SaveGeneralSettings(false);
        EXPECT_EQ(DWORD(5), ReadStored(kGeneral, L"Auto save period").Dword());
    }
}

// An overlong text is shortened, not rejected: of 300 characters the first 255 are kept, where a
// rejected value would give the empty default.
TEST_F(SettingsGroups, SelectedScannerIsCutTo255Characters) {
    StoreText(kGeneral, L"Selected scanner", std::wstring(300, L's'));
    LoadGeneralSettings();
    EXPECT_EQ(255u, wcslen(GeneralSettings.selectedScanner));
}

// One stored number feeds two members. SetUp zeroes both and the default is 0, so a 3 in each can
// only come from the stored value.
TEST_F(SettingsGroups, InstrumentLanguageFillsBothCopies) {
    StoreDword(kGeneral, L"Instrument language", 3);
    LoadGeneralSettings();
    EXPECT_EQ(3, GeneralSettings.instrumentLanguage);
    EXPECT_EQ(3, GeneralSettings.textLanguage);
}

// Gives the member of a field a value that is not its default (n makes it
// differ from its neighbours').
void SetOwnValue(const SettingField& f, int n) {
    switch (f.kind) {
    // The opposite of the default: a default of 0 gives true, any other gives false.
    case kSettingBool: *static_cast<bool*>(f.value) = f.defaultValue == 0; break;
    case kSettingDword:
    // Always at least 7 above the default, as n is a list index and not negative. A
    // kSettingAtLeastOne field with default 5 at index 3 gets 15, well clear of the low values
    // that would be replaced on reading.
    case kSettingAtLeastOne: *static_cast<int32_t*>(f.value) = f.defaultValue + 7 + n; break;
    // The added amount stays between 1 and 100, so the byte cannot equal the default's low byte
    // even when the sum wraps at 256.
    case kSettingLowByte: *static_cast<uint8_t*>(f.value) = uint8_t(f.defaultValue + 1 + n % 100); break;
    case kSettingText: {
        // The caller compares the whole buffer, and wcscpy leaves the bytes after the terminator
        // alone, so they must already be zero, as they are in a record cleared by SetUp.
        std::wstring text = L"C:\\Folder " + std::to_wstring(n);
        wcscpy(static_cast<wchar_t*>(f.value), text.c_str());
        break;
    }
    case kSettingRecord:
        // Neighbouring bytes differ, so a shifted or shortened copy shows. With n = 3 the record
        // starts 3, 10, 17.
        for (size_t i = 0; i < f.bytes; i++) static_cast<uint8_t*>(f.value)[i] = uint8_t(i * 7 + n);
        break;
    case kSettingRecentFiles: {
        auto* list = static_cast<RecentFileTable*>(f.value);
        *list = {};
        // The table was cleared first because all its bytes are compared, including the unused
        // entries.
        list->count = 2;
        wcscpy(list->paths[0], L"C:\\one.opt");
        wcscpy(list->paths[1], L"C:\\two.opt");
        break;
    }
    case kSettingWriteOnly: break;
    }
}

// Every value each group reads is one it writes, under the same name, and
// comes back as it was written.
TEST_F(SettingsGroups, EveryFieldOfEveryGroupIsWrittenAndReadBack) {
    const struct {
        const wchar_t* group;
        std::vector<SettingField> fields;
    } kGroups[] = {
        {kGlobal,  GlobalSettingFields()   },
        {kGeneral, GeneralSettingFields({})},
    };
    for (const auto& g : kGroups) {
        SCOPED_TRACE(Narrow(g.group));
        std::set<std::wstring> names;
        HKEY key = OpenSettingsKey(g.group, 1);
        ASSERT_NE(nullptr, key);
        for (size_t i = 0; i < g.fields.size(); i++) {
            const SettingField& f = g.fields[i];
            SCOPED_TRACE(Narrow(f.name));
            // Two fields under one name would overwrite each other's stored value, so insert must
            // report each name as new.
            EXPECT_TRUE(names.insert(f.name).second) << "listed twice";
            // There is no member to compare for these, so only the presence of the value after
            // writing is checked.
            if (f.kind == kSettingWriteOnly) {
                WriteSettingField(key, f);
                EXPECT_TRUE(ReadStored(g.group, f.name).present);
                continue;
            }
            SetOwnValue(f, int(i));
            const std::vector<uint8_t> written(static_cast<uint8_t*>(f.value),
                                               static_cast<uint8_t*>(f.value) + f.bytes);
            WriteSettingField(key, f);
            // Wipes the member so that the comparison sees what the read puts there. A value that
            // was not found would come back as its default, which SetOwnValue avoided.
            std::memset(f.value, 0, f.bytes);
            ReadSettingField(key, f);
            EXPECT_EQ(written, std::vector<uint8_t>(static_cast<uint8_t*>(f.value),
                                                    static_cast<uint8_t*>(f.value) + f.bytes));
        }
        OpenSettingsKey(nullptr, 0);
    }
}

// A read takes "Advanced Correction" at its start, so the stave-group
// assembly follows the preference as it stands then (it was left off).
TEST(ReadingSettingsAtReadStart, AssemblyFollowsAdvancedCorrection) {
    // No fixture resets the record here, so a copy is kept and put back at the end. The checks in
    // the loop are EXPECTs, which do not return early, so the restoring lines are reached after a
    // failed check too.
    const GeneralSettingsRecord saved = GeneralSettings;
    // On, off and on again covers a change in both directions, so a setting that was taken once
    // and then stuck would fail.
    for (bool on : {true, false, true}) {
        GeneralSettings.advancedCorrection = on;
        ReadingSettings settings{};
        ReadReadingSettings(&settings);
        EXPECT_EQ(on, StaveAssemblyAdvancedCorrection());
    }
    GeneralSettings = saved;
    SetStaveAssemblySettings({});
}

}  // namespace
