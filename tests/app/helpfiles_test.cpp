// The user guides and scanning tips: every Help command and the advice
// dialogs' tips button hand the shell the file of their language, that file is
// where the built program looks for it and is a whole PDF or HTML page, and a
// missing file or a refusing shell is told to the user.
#include "app/helpfiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/advicedialogs.h"
#include "app/framecommands.h"
#include "app/globalsettings.h"
#include "apptesting.h"
#include "dialogdriver.h"
#include "resources/resourceids.h"
#include "foundation/folders.h"

namespace helpfiles_test {

using namespace apptesting;

// The built program's folder, as Wine sees it.
const wchar_t kProgramFolder[] = L"" MERROWDALE_PROGRAM_FOLDER;

struct ShellCall {
    std::wstring operation, file;
};
std::vector<ShellCall> gShellCalls;
intptr_t gShellAnswer = 42;  // above 32: a program was started
// The command line of the program the shell starts for the file; none when empty.
std::wstring gHandlerCommand;
DWORD gHandlerFlags = 0;
HANDLE gHandler = nullptr;  // the last one started, still open for the test

intptr_t RecordShell(const wchar_t* operation, const wchar_t* file, HANDLE* handler) {
    gShellCalls.push_back({operation ? operation : L"", file ? file : L""});
    if (!gHandlerCommand.empty()) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        std::wstring command = gHandlerCommand;
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, gHandlerFlags | CREATE_NO_WINDOW,
                           nullptr, nullptr, &startup, &started)) {
            CloseHandle(started.hThread);
            DuplicateHandle(GetCurrentProcess(), started.hProcess, GetCurrentProcess(), &gHandler, 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
            *handler = started.hProcess;
        }
    }
    return gShellAnswer;
}

std::string ReadWhole(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WholePdf(const std::string& bytes) {
    std::string tail = bytes.substr(bytes.size() > 32 ? bytes.size() - 32 : 0);
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
    return bytes.rfind("%PDF-", 0) == 0 && tail.size() >= 5 && tail.compare(tail.size() - 5, 5, "%%EOF") == 0;
}

bool WholeHtml(const std::string& bytes) {
    return bytes.rfind("<!DOCTYPE html>", 0) == 0 &&
           bytes.find("<meta charset=\"utf-8\">") != std::string::npos &&
           bytes.find("</html>") != std::string::npos;
}

class HelpFiles : public testing::Test {
protected:
    void SetUp() override {
        AppInstance = GetModuleHandleW(nullptr);
        std::memcpy(savedFolder_, ResourceFolderPath, sizeof savedFolder_);
        UseResourceFolder(std::wstring(kProgramFolder) + L"\\");
        gShellCalls.clear();
        gShellAnswer = 42;
        gHandlerCommand.clear();
        gHandlerFlags = 0;
        SetHelpShellExecuteForTesting(RecordShell);
    }
    void TearDown() override {
        if (gHandler) {
            TerminateProcess(gHandler, 0);
            CloseHandle(gHandler);
            gHandler = nullptr;
        }
        SetHelpShellExecuteForTesting(nullptr);
        std::memcpy(ResourceFolderPath, savedFolder_, sizeof savedFolder_);
        GlobalSettings = {};
    }
    static void UseResourceFolder(const std::wstring& folder) {
        wcsncpy_s(ResourceFolderPath, kResourceFolderChars, folder.c_str(), _TRUNCATE);
    }
    static std::wstring ResourcesPath(const wchar_t* name) {
        return std::wstring(ResourceFolderPath) + L"Resources\\" + name;
    }
    BoxRecorder boxes_;
    wchar_t savedFolder_[kResourceFolderChars] = {};
};

TEST_F(HelpFiles, EachCommandOpensTheWholeFileOfItsLanguage) {
    struct Case {
        const char* name;
        int command;
        const wchar_t* file;
        bool pdf;
        const char* language;  // the PDF's title string, or the page's language
    };
    const Case cases[] = {
        {"guide, F1",          IDM_HELP,          L"VMD Help.pdf",   true,  "(Velkorant Merrowdale User Guide)"},
        {"German guide, F3",   IDM_HELP_GERMAN,   L"VMD Help_D.pdf", true,
         "(Velkorant Merrowdale Benutzerhandbuch)"                                                             },
        {"French guide, F5",   IDM_HELP_FRENCH,   L"VMD Help_F.pdf", true,
         "(Velkorant Merrowdale Guide de l'utilisateur)"                                                       },
        {"Scrivlet guide, F2", IDM_SCRIVLET_HELP, L"SV Help.pdf",    true,  "(Scrivlet User Guide)"            },
        {"scanning tips",      IDM_SCANNING_TIPS, L"ScanTips.htm",   false, "<html lang=\"en\">"               },
        {"German tips",        IDM_TIPS_GERMAN,   L"ScanTips_D.htm", false, "<html lang=\"de\">"               },
        {"French tips",        IDM_TIPS_FRENCH,   L"ScanTips_F.htm", false, "<html lang=\"fr\">"               },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gShellCalls.clear();
        RunFrameCommand(MainFrameWindow, c.command, 0);
        ASSERT_EQ(1u, gShellCalls.size());
        EXPECT_EQ(L"open", gShellCalls[0].operation);
        EXPECT_EQ(ResourcesPath(c.file), gShellCalls[0].file);
        std::string bytes = ReadWhole(gShellCalls[0].file);
        EXPECT_TRUE(c.pdf ? WholePdf(bytes) : WholeHtml(bytes)) << bytes.size() << " bytes";
        EXPECT_NE(std::string::npos, bytes.find(c.language));
    }
    EXPECT_TRUE(gBoxes.empty());
    EXPECT_EQ(nullptr, HelpFileOfCommand(IDM_ABOUT));
}

TEST_F(HelpFiles, AdviceTipsButtonsOpenTheEnglishTips) {
    const int kDialogs[][2] = {
        {IDD_STAVES_ADVICE,   IDC_STAVES_TIPS  },
        {IDD_ACCURACY_ADVICE, IDC_ACCURACY_TIPS},
    };
    GlobalSettings.showBadStavesWarning = GlobalSettings.showAccuracyWarning = true;
    for (const auto& [dialogId, tips] : kDialogs) {
        SCOPED_TRACE(dialogId);
        gShellCalls.clear();
        INT_PTR result =
            dialogdriver::RunDialog([id = dialogId] { return RunAdviceDialog(id); },
                                    [button = tips](HWND dialog) { dialogdriver::Click(dialog, button); });
        EXPECT_EQ(1, result);
        ASSERT_EQ(1u, gShellCalls.size());
        EXPECT_EQ(ResourcesPath(L"ScanTips.htm"), gShellCalls[0].file);
    }
}

TEST_F(HelpFiles, MissingFileOrRefusingShellIsToldNotOpened) {
    // A program folder without its Resources: the box names the file, the shell is not asked.
    std::filesystem::path empty = std::filesystem::temp_directory_path() / "merrowdale-no-help";
    std::filesystem::create_directories(empty);
    UseResourceFolder(empty.wstring() + L"\\");
    RunFrameCommand(MainFrameWindow, IDM_HELP_FRENCH, 0);
    EXPECT_TRUE(gShellCalls.empty());
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_NE(std::wstring::npos, gBoxes[0].find(L"Resources\\VMD Help_F.pdf could not be found"))
        << gBoxes[0];
    std::filesystem::remove_all(empty);

    // No program opens the file: the shell's answer is told.
    UseResourceFolder(std::wstring(kProgramFolder) + L"\\");
    gBoxes.clear();
    gShellAnswer = SE_ERR_NOASSOC;
    EXPECT_FALSE(OpenHelpFile(L"SV Help.pdf"));
    ASSERT_EQ(1u, gShellCalls.size());
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_NE(std::wstring::npos, gBoxes[0].find(L"SV Help.pdf could not be opened (error 31)")) << gBoxes[0];
}

// The shell hands the guide to a program that ends at once with a failure
// (a launcher that found no viewer): said as clearly as a missing handler.
// One that ends well or keeps running has shown it.
TEST_F(HelpFiles, AHandlerThatFailsAtOnceIsToldNotOpened) {
    struct Case {
        const char* name;
        const wchar_t* command;
        DWORD flags;
        bool opened;
        const wchar_t* told;
    };
    const Case cases[] = {
        {"ends failing",  L"cmd.exe /c exit 3", 0,                false, L"VMD Help.pdf could not be opened (error 3)"},
        {"ends well",     L"cmd.exe /c exit 0", 0,                true,  nullptr                                      },
        {"keeps running", L"cmd.exe /c exit 5", CREATE_SUSPENDED, true,  nullptr                                      },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gBoxes.clear();
        gHandlerCommand = c.command;
        gHandlerFlags = c.flags;
        EXPECT_EQ(c.opened, OpenHelpFile(L"VMD Help.pdf"));
        ASSERT_NE(nullptr, gHandler) << "the handler started";
        if (c.told) {
            ASSERT_EQ(1u, gBoxes.size());
            EXPECT_NE(std::wstring::npos, gBoxes[0].find(c.told)) << gBoxes[0];
        } else {
            EXPECT_TRUE(gBoxes.empty());
        }
        TerminateProcess(gHandler, 0);
        CloseHandle(gHandler);
        gHandler = nullptr;
    }
}

}  // namespace helpfiles_test
