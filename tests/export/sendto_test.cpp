// Send to: the score goes to a stand-in outside program (tests/export/receiver,
// copied as "Q5.exe" or "Tamberly.exe"), a real DDE server in a process of
// its own that records every execute it receives. The guitar program is found
// through the registry of the test prefix.
#include "export/sendto.h"

#include <gtest/gtest.h>

#include <ddeml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/exporttesting.h"
#include "resources/resourceids.h"
#include "score/scorefile.h"
#include "score/streams.h"
#include "foundation/folders.h"
#include "foundation/messages.h"

namespace sendto_test {

namespace fs = std::filesystem;

const wchar_t kGuitarKey[] = L"SOFTWARE\\Tamberly Software\\ApplicationPath";

// Attempts after a launch sleep in short slices: enough for the stand-in's
// process to start, bounded by the attempts' count.
void ShortSleep(DWORD) { Sleep(10); }

// Widens character by character, which is right for plain ASCII paths only.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A DDE conversation of the test's own, to see whether a service answers and
// to end a stand-in.
class TestClient {
public:
    // A client-only instance, so the test can't be taken for a server itself. Its callback has
    // nothing to answer and returns null.
    TestClient() { DdeInitializeW(&instance_, Callback, APPCMD_CLIENTONLY, 0); }
    ~TestClient() { DdeUninitialize(instance_); }
    bool Answers(const wchar_t* service) { return Execute(service, nullptr); }
    // With a null command it just connects and disconnects, which is how Answers asks whether a
    // service is there. The result says that a conversation was opened, not that the command was
    // carried out.
    bool Execute(const wchar_t* service, const wchar_t* command) {
        HSZ name = DdeCreateStringHandleW(instance_, service, CP_WINUNICODE);
        HSZ topic = DdeCreateStringHandleW(instance_, L"System", CP_WINUNICODE);
        HCONV conversation = DdeConnect(instance_, name, topic, nullptr);
        if (conversation && command) {
            DWORD result = 0;
            // The size is in bytes and includes the terminator. The call waits up to 5 seconds for
            // the server's answer.
            DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<wchar_t*>(command)),
                                 DWORD((wcslen(command) + 1) * sizeof(wchar_t)), conversation, nullptr,
                                 CF_TEXT, XTYP_EXECUTE, 5000, &result);
        }
        if (conversation) DdeDisconnect(conversation);
        DdeFreeStringHandle(instance_, name);
        DdeFreeStringHandle(instance_, topic);
        return conversation != nullptr;
    }

private:
    static HDDEDATA CALLBACK Callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
        return nullptr;
    }
    DWORD instance_ = 0;
};

// SetUp and TearDown go through Reset and Clean, which the table test also calls between its
// cases, so both have to work more than once in a test.
class SendTo : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Clean(); }

    void Reset() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / L"merrowdale-sendto";
        std::error_code ignored;
        // The folder may not exist yet, so the error is ignored. Leftovers of a broken run would
        // otherwise add their recorded executes to this one.
        fs::remove_all(root_, ignored);
        fs::create_directories(root_ / L"data" / L"VazadIvoza_v5");
        fs::create_directories(root_ / L"programs");
        // Has to come before BuildPagesPath, whose result is meant to lie in this test's own
        // folder.
        wcsncpy(DataFolderPath, (root_ / L"data").wstring().c_str(), MAX_PATH - 1);
        wchar_t transfer[MAX_PATH];
        ASSERT_TRUE(BuildPagesPath(transfer, L"Transfer.opt"));
        transfer_ = transfer;
        // Without this a key left by an earlier case would let the "no registry key" case find a
        // folder.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kGuitarKey);
        SetSendToSleepForTesting(ShortSleep);
        score_.Set(1, Tokens().Time(2, 5).Note(5).Note(5).BarEnd().SystemEnd().End().bytes, 5, false,
                   L"Guitar");
        score_.Finish();
    }
    // Ends the stand-ins (those the send started too) and waits until their
    // services are gone.
    void Clean() {
        EXPECT_TRUE(WaitForSendWorkersForTesting(30000));
        TestClient client;
        for (const wchar_t* service : {L"Q5", L"Tamberly"}) {
            if (client.Answers(service)) client.Execute(service, L"[quit]");
            for (int attempt = 0; attempt < 500 && client.Answers(service); attempt++) Sleep(10);
        }
        for (HANDLE process : started_) {
            // The service ends a little before its process. Waiting for the process releases the
            // program file, which is then deleted with the folder.
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
        started_.clear();
        SetSendToSleepForTesting(nullptr);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kGuitarKey);
        DataFolderPath[0] = L'\0';
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // The stand-in program as `name` (without ".exe") in the programs folder.
    fs::path Install(const wchar_t* name) {
        fs::path program = root_ / L"programs" / (std::wstring(name) + L".exe");
        // Overwrites a copy that is already there.
        EXPECT_TRUE(CopyFileW(Widen(MERROWDALE_DDE_RECEIVER).c_str(), program.c_str(), FALSE));
        return program;
    }
    // Starts it and waits until its service answers.
    void StartServer(const wchar_t* name) {
        fs::path program = Install(name);
        // CreateProcessW may write into its command line, so it gets a modifiable string. The
        // quotes keep a path with spaces in one piece.
        std::wstring command = L"\"" + program.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   program.parent_path().c_str(), &startup, &process))
            << GetLastError();
        // The thread handle isn't needed; the process handle is kept until Clean has waited for it
        // and closes it.
        CloseHandle(process.hThread);
        started_.push_back(process.hProcess);
        TestClient client;
        // The process needs time to register its service. The loop gives it about 10 seconds, and
        // the ASSERT after it asks once more.
        for (int attempt = 0; attempt < 1000 && !client.Answers(name); attempt++) Sleep(10);
        ASSERT_TRUE(client.Answers(name)) << "the stand-in does not answer";
    }
    void SetGuitarFolder(const std::wstring& value) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kGuitarKey, 0, nullptr, 0, KEY_SET_VALUE,
                                                 nullptr, &key, nullptr));
        // The null name writes the key's default value. The size counts bytes and includes the
        // terminator.
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    // The executes the stand-ins recorded, one a line.
    std::vector<std::string> Executes() {
        std::vector<std::string> lines;
        std::ifstream in(root_ / L"programs" / L"executes.txt");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string OpenCommand() const {
        // Narrows character by character, so the comparison with the recorded line holds as long
        // as the temp path is ASCII.
        std::string path(transfer_.begin(), transfer_.end());
        return "[open(\"" + path + "\")]";
    }
    std::string TransferStart() const {
        std::vector<uint8_t> bytes = ReadBytes(transfer_);
        // Six characters are the length of "Backup". A shorter or empty file gives what it has,
        // without reading past the end.
        return std::string(bytes.begin(), bytes.begin() + long(std::min<size_t>(bytes.size(), 6)));
    }
    fs::path Programs() const { return root_ / L"programs"; }

    ExportScore score_;
    fs::path root_;
    std::wstring transfer_;
    std::vector<HANDLE> started_;
};

TEST_F(SendTo, TheProgramIsAskedToOpenTheTransferFile) {
    struct Case {
        const char* name;
        bool guitar;
        const wchar_t* running;  // a stand-in already serving, or null
        int registry;            // 0 no key, 1 the folder, 2 quoted as a whole, 3 a quote inside
        bool installed;          // Q5.exe is in the folder
        bool delivered;
        UINT message;  // shown, 0 none
    };
    // clang-format off
    const Case cases[] = {
        {"guitar program running: no launch",      true,  L"Q5",       0, false, true,  0},
        {"notation program running: no launch",    false, L"Tamberly", 0, false, true,  0},
        {"guitar program down: the registry's Q5.exe starts", true, nullptr, 1, true, true, 0},
        {"a folder quoted as a whole",             true,  nullptr,     2, true,  true,  0},
        {"a quote inside the folder is refused",   true,  nullptr,     3, true,  false, IDS_Q5_NOT_INSTALLED},
        {"no registry key",                        true,  nullptr,     0, false, false, IDS_Q5_NOT_INSTALLED},
        {"no Q5.exe in the folder",                true,  nullptr,     1, false, false, IDS_Q5_NOT_INSTALLED},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first pass repeats what SetUp has done; later passes need it, so that no server, key
        // or record is carried over.
        Clean();
        Reset();
        // The cases with a running server have no registry key and, for the sender, no program to
        // look up, so a delivered command shows that none was launched.
        if (c.running) StartServer(c.running);
        if (c.installed) Install(L"Q5");
        std::wstring folder = Programs().wstring();
        // This case ends the folder with a backslash and the quoted one doesn't; both must lead to
        // the same Q5.exe.
        if (c.registry == 1) SetGuitarFolder(folder + L"\\");
        if (c.registry == 2) SetGuitarFolder(L"\"" + folder + L"\"");
        if (c.registry == 3) SetGuitarFolder(folder + L"\"x");
        // score_ lives through all cases, so the count of boxes has to be cleared by hand.
        ExportScore::boxes = 0;
        if (c.guitar)
            SendScoreToQ5();
        else
            SendScoreToTamberly();
        // The result is known only after the worker is done; the file, the record and the box are
        // read after that.
        ASSERT_TRUE(WaitForSendWorkersForTesting(30000));
        // The transfer file is expected in the refused cases too: the score is written whether or
        // not a program is found.
        EXPECT_EQ("Backup", TransferStart());
        EXPECT_EQ(c.delivered ? std::vector<std::string>{OpenCommand()} : std::vector<std::string>{},
                  Executes());
        EXPECT_EQ(c.message ? 1 : 0, ExportScore::boxes);
        if (c.message) {
            EXPECT_EQ(ResourceString(c.message), ExportScore::lastBox);
        }
    }
}

TEST_F(SendTo, SecondSendRewritesTheTransferFile) {
    StartServer(L"Q5");
    // "stale" is written before each send, so finding "Backup" shows that this send wrote the file
    // and not an earlier one.
    std::ofstream(fs::path(transfer_), std::ios::binary) << "stale";
    SendScoreToQ5();
    ASSERT_TRUE(WaitForSendWorkersForTesting(30000));
    EXPECT_EQ("Backup", TransferStart());
    std::ofstream(fs::path(transfer_), std::ios::binary) << "stale";
    SendScoreToQ5();
    ASSERT_TRUE(WaitForSendWorkersForTesting(30000));
    EXPECT_EQ("Backup", TransferStart());
    // Two equal commands: the program is asked to open the file again although its path hasn't
    // changed.
    EXPECT_EQ((std::vector<std::string>{OpenCommand(), OpenCommand()}), Executes());
}

TEST_F(SendTo, NothingIsSentWhenTheScoreIsNotWritten) {
    StartServer(L"Q5");
    std::ofstream(fs::path(transfer_), std::ios::binary) << "stale";
    ScoreFileHooks saved = GetScoreFileHooks();
    ScoreFileHooks declining = saved;
    // Makes the score's bar check say no, which stops the writing. The saved hooks are put back
    // right after the send, before any check, so a failure can't leave them changed.
    declining.checkBarTimings = [] { return false; };
    SetScoreFileHooks(declining);
    SendScoreToQ5();
    SetScoreFileHooks(saved);
    EXPECT_TRUE(WaitForSendWorkersForTesting(30000));
    EXPECT_TRUE(Executes().empty());
    EXPECT_FALSE(fs::exists(transfer_)) << "the old transfer file is gone, no new one written";

    // The stale file is already gone at this point, so the last check shows that a score without
    // pages creates none.
    ScorePages.pageCount = 0;  // a score without pages
    SendScoreToQ5();
    EXPECT_TRUE(WaitForSendWorkersForTesting(30000));
    EXPECT_TRUE(Executes().empty());
    EXPECT_FALSE(fs::exists(transfer_));
}

}  // namespace sendto_test
