/*
 * Checks how shell commands sent over DDE are sorted into open, print, activate or refused, and
 * what the running server does with them. The table tests call the classifier directly. The server
 * tests hold a real conversation: a client thread sends one command while the test's thread pumps
 * messages, since the server answers from there. Accepted names go into the global OpenQueue, and
 * a recording opener copies them to gOpened when the queue is opened. StartupComplete decides
 * whether a name waits in the queue or is opened at once, so each test begins with it false.
 */
#include "app/dde.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/appstate.h"
#include "pages/openfiles.h"
#include "apptesting.h"

namespace {

using namespace apptesting;

struct CommandCase {
    const char* name;
    const wchar_t* topic;
    const wchar_t* command;
    DdeRequest expected;
    // Null means that the case does not look at the path.
    const wchar_t* path;  // for kOpen
};

// The near misses differ from a good command in one detail each. The extension must belong to the
// last part of the path, so a folder named dir.tif does not help a file without one. Case matters
// for the topic and for Activate, but not for open, Application or the file type.
const CommandCase kCommands[] = {
    {"open",                   L"System",   L"[open(\"C:\\Scores\\page1.tif\")]", DdeRequest::kOpen,     L"C:\\Scores\\page1.tif"},
    {"open in capitals",       L"System",   L"[OPEN(\"C:\\s.PDF\")]",             DdeRequest::kOpen,     L"C:\\s.PDF"            },
    {"every openable type",    L"System",   L"[open(\"a.jpeg\")]",                DdeRequest::kOpen,     L"a.jpeg"               },
    {"score file",             L"System",   L"[open(\"D:\\x y\\Song.opt\")]",     DdeRequest::kOpen,     L"D:\\x y\\Song.opt"    },
    {"no quotation marks",     L"System",   L"[open(C:\\a.tif)]",                 DdeRequest::kRefused,  nullptr                 },
    {"no closing bracket",     L"System",   L"[open(\"C:\\a.tif\")",              DdeRequest::kRefused,  nullptr                 },
    {"trailing text",          L"System",   L"[open(\"C:\\a.tif\")]x",            DdeRequest::kRefused,  nullptr                 },
    {"too short",              L"System",   L"[open(\")]",                        DdeRequest::kRefused,  nullptr                 },
    {"empty name",             L"System",   L"[open(\"\")]",                      DdeRequest::kRefused,  nullptr                 },
    {"quote inside",           L"System",   L"[open(\"a\"b.tif\")]",              DdeRequest::kRefused,  nullptr                 },
    {"type not opened",        L"System",   L"[open(\"C:\\evil.exe\")]",          DdeRequest::kRefused,  nullptr                 },
    {"no extension",           L"System",   L"[open(\"C:\\dir.tif\\scan\")]",     DdeRequest::kRefused,  nullptr                 },
    {"print",                  L"System",   L"[print(\"C:\\a.opt\")]",            DdeRequest::kPrint,    nullptr                 },
    {"other command",          L"System",   L"[close()]",                         DdeRequest::kRefused,  nullptr                 },
    {"open under Activate",    L"Activate", L"[open(\"C:\\a.tif\")]",             DdeRequest::kRefused,  nullptr                 },
    {"Application",            L"Activate", L"Application",                       DdeRequest::kActivate, nullptr                 },
    {"application any case",   L"Activate", L"aPPLICATION",                       DdeRequest::kActivate, nullptr                 },
    {"Activate",               L"Activate", L"Activate",                          DdeRequest::kActivate, nullptr                 },
    {"activate in lower case", L"Activate", L"activate",                          DdeRequest::kRefused,  nullptr                 },
    {"topic in lower case",    L"system",   L"[open(\"C:\\a.tif\")]",             DdeRequest::kRefused,  nullptr                 },
};

TEST(DdeCommands, AreParsedStrictly) {
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.name);
        // Passed in with text already in it; what the buffer holds after a refusal is not checked.
        wchar_t path[kOpenQueuePathChars] = L"untouched";
        EXPECT_EQ(c.expected, ClassifyDdeCommand(c.topic, c.command, path, kOpenQueuePathChars));
        if (c.path) {
            EXPECT_STREQ(c.path, path);
        }
    }
}

TEST(DdeCommands, RefuseANameThatDoesNotFitTheQueue) {
    // With the drive and the extension the name is seven characters longer than the whole buffer.
    // Its type is a good one, so only the length can cause the refusal.
    std::wstring name = L"C:\\" + std::wstring(kOpenQueuePathChars, L'n') + L".tif";
    std::wstring command = L"[open(\"" + name + L"\")]";
    wchar_t path[kOpenQueuePathChars];
    EXPECT_EQ(DdeRequest::kRefused,
              ClassifyDdeCommand(L"System", command.c_str(), path, kOpenQueuePathChars));
}

// A DDE client on a thread of its own, as the shell would be.
struct ClientResult {
    // Kept apart because an unknown topic already fails to connect, while a refused command
    // connects and then gets no acknowledgement.
    bool connected = false;
    bool acknowledged = false;
};

// Sends one execute command from a new thread and returns once that thread has ended. Waiting for
// it with a bare join would block both sides, as the client needs this thread to dispatch the
// server's messages.
ClientResult SendCommand(const wchar_t* topic, const std::wstring& command) {
    ClientResult result;
    // Atomic because both threads use it while running; result needs no such care, being read only
    // after the join.
    std::atomic<bool> done{false};
    std::thread client([&] {
        DWORD instance = 0;
        if (DdeInitializeW(
                &instance,
                [](UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) -> HDDEDATA {
                    return nullptr;
                },
                APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) {
            // This early way out must set the flag too, or the loop below would never end.
            done = true;
            return;
        }
        HSZ service = DdeCreateStringHandleW(instance, L"Merrowdale", CP_WINUNICODE);
        HSZ topicName = DdeCreateStringHandleW(instance, topic, CP_WINUNICODE);
        HCONV conversation = DdeConnect(instance, service, topicName, nullptr);
        result.connected = conversation != nullptr;
        if (conversation) {
            DWORD status = 0;
            HDDEDATA answer =
                DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<wchar_t*>(command.c_str())),
                                     DWORD((command.size() + 1) * sizeof(wchar_t)), conversation, nullptr,
                                     CF_UNICODETEXT, XTYP_EXECUTE, 5000, &status);
            // For an execute transaction a null answer means that the server refused the command
            // or did not reply within the five seconds.
            result.acknowledged = answer != nullptr;
            DdeDisconnect(conversation);
        }
        // The string handles belong to this DDE instance, so they are freed before it is shut
        // down.
        DdeFreeStringHandle(instance, service);
        DdeFreeStringHandle(instance, topicName);
        DdeUninitialize(instance);
        done = true;
    });
    // The server's callbacks arrive through this thread's message dispatch.
    while (!done) {
        PumpMessages();
        // Sleeps until a message arrives, but for 10 ms at most, so that done is noticed even when
        // no further message comes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    client.join();
    return result;
}

std::vector<std::wstring> gOpened;
void RecordOpened(const OpenQueueTable& queue) {
    // Keeps its own copies of the names, as the queue is emptied after opening.
    for (int i = 0; i < queue.count; i++) gOpened.push_back(queue.entries[i].path);
}

class DdeServer : public testing::Test {
protected:
    void SetUp() override {
        OpenQueue.count = 0;
        gOpened.clear();
        SetQueuedFilesOpener(RecordOpened);
        // Set before the server starts, so that the first command meets a program still starting
        // up.
        StartupComplete = false;
        StartDdeServer();
        ASSERT_NE(0u, DdeInstance);
    }
    void TearDown() override {
        // The server stops first; after that no command can arrive while the opener and the queue
        // are being reset.
        EndDdeServer();
        SetQueuedFilesOpener(nullptr);
        StartupComplete = false;
        OpenQueue.count = 0;
    }
    BoxRecorder boxes_;
};

TEST_F(DdeServer, QueuesDuringStartUpAndOpensAfterwards) {
    // Set to true beforehand so that the check below proves the arriving command clears it.
    SeveralFilesQueued = true;
    ClientResult early = SendCommand(L"System", L"[open(\"C:\\Scores\\page1.tif\")]");
    EXPECT_TRUE(early.connected);
    EXPECT_TRUE(early.acknowledged);
    ASSERT_EQ(1, OpenQueue.count);
    EXPECT_STREQ(L"C:\\Scores\\page1.tif", OpenQueue.entries[0].path);
    EXPECT_STREQ(L".tif", OpenQueue.entries[0].typeHint);
    EXPECT_FALSE(SeveralFilesQueued);
    // During start-up the name is only queued; the opener must not have run yet.
    EXPECT_TRUE(gOpened.empty());

    StartupComplete = true;  // the end of start-up opens the queue
    OpenQueuedFiles();
    ASSERT_EQ(1u, gOpened.size());

    ClientResult late = SendCommand(L"System", L"[open(\"C:\\Scores\\page2.jpg\")]");
    EXPECT_TRUE(late.acknowledged);
    // The test does not open the queue itself this time: with start-up complete, the command alone
    // has to bring the second name to the opener and leave the queue empty.
    ASSERT_EQ(2u, gOpened.size());
    EXPECT_EQ(L"C:\\Scores\\page2.jpg", gOpened[1]);
    EXPECT_EQ(0, OpenQueue.count);
}

TEST_F(DdeServer, RefusesMalformedCommandsAndUnknownTopics) {
    EXPECT_FALSE(SendCommand(L"System", L"[open(C:\\a.tif)]").acknowledged);
    EXPECT_FALSE(SendCommand(L"System", L"[open(\"C:\\a.bat\")]").acknowledged);
    EXPECT_FALSE(
        SendCommand(L"System", L"[open(\"C:\\" + std::wstring(600, L'x') + L".tif\")]").acknowledged);
    // Application is a good command under the topic Activate, so only the topic can be at fault,
    // and the refusal comes when connecting.
    EXPECT_FALSE(SendCommand(L"Other", L"Application").connected);
    EXPECT_EQ(0, OpenQueue.count);
}

// Print counts as a handled command, hence the acknowledgement, but all it brings is one message
// box telling the user to choose Print; no file is queued.
TEST_F(DdeServer, PrintIsAnsweredWithAMessageOnly) {
    ClientResult print = SendCommand(L"System", L"[print(\"C:\\a.opt\")]");
    EXPECT_TRUE(print.acknowledged);
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_NE(std::wstring::npos, gBoxes[0].find(L"choose Print"));
    EXPECT_EQ(0, OpenQueue.count);
}

TEST_F(DdeServer, AFullQueueDropsTheNameButAcknowledges) {
    // Only the count is raised, the entries stay as they were. With StartupComplete false the
    // queue is not opened, so it is still full when the command arrives.
    OpenQueue.count = kOpenQueueCapacity;
    EXPECT_TRUE(SendCommand(L"System", L"[open(\"C:\\a.tif\")]").acknowledged);
    EXPECT_EQ(kOpenQueueCapacity, OpenQueue.count);
}

}  // namespace
