// Tests of the TWAIN session, the capability calls and the scan log against
// an in-process fake of the source manager and one data source.
#include "scan/twainsession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakesource.h"
#include "foundation/messages.h"
#include "scan/capabilities.h"
#include "scan/scanlog.h"
#include "scanprofile.h"

namespace twainsession_test {

using scanprofile::Boxes;

namespace fs = std::filesystem;
using namespace fakesource;

// What reached the frame: PM_XFERDONE with or without an image, sent or posted.
struct Delivery {
    // sent is true when the message arrived outside Pump, that is by a direct call of the window
    // procedure. connectionOpen is read from TwainSession at that moment, so a test can tell
    // whether the frame got the image before or after the source was closed.
    bool image, sent, connectionOpen;
};
std::vector<Delivery> Deliveries;
bool Pumping = false;  // posted messages arrive through the test's own pump
// The image travels as a global memory handle in wParam and the receiver has to free it, so the
// procedure first notes whether there was one and then releases it. A null handle stands for a
// transfer that gave no image.
LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PM_XFERDONE) {
        Deliveries.push_back({wParam != 0, !Pumping, TwainSession.sourceOpen != 0});
        if (wParam) GlobalFree(reinterpret_cast<HGLOBAL>(wParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A temporary profile for the log, a frame window, the fake installed.
class Twain : public testing::Test {
protected:
    // The profile comes first, and a failure there ends SetUp before a window exists. From the
    // second test in one process on, RegisterClassW fails because the class is still registered;
    // the result is not looked at and the window is made from the earlier registration.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(profile_.Open(L"twain"));
        Deliveries.clear();
        WNDCLASSW frameClass{};
        frameClass.lpfnWndProc = FrameProc;
        frameClass.hInstance = GetModuleHandleW(nullptr);
        frameClass.lpszClassName = L"TwainTestFrame";
        RegisterClassW(&frameClass);
        MainFrameWindow = CreateWindowW(L"TwainTestFrame", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
        Install();
    }
    // The two overrides and the session are global to the process, so they go back to their empty
    // values here. Otherwise a test that ends with a source open would hand that state to the next
    // one, whose first open would then not answer 1.
    void TearDown() override {
        SetDsmEntryForTesting(nullptr);
        SetSourceManagerFolderForTesting(nullptr);
        TwainSession = TwainSessionState{};
        DestroyWindow(MainFrameWindow);
        MainFrameWindow = nullptr;
        profile_.Close();
    }
    // Reads the file anew on each call, so a test can compare the log between two writes. A file
    // that cannot be opened gives an empty string.
    std::string Log() const {
        std::ifstream file(profile_.Store() / L"ScanLog.txt");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // A failed ASSERT returns from this helper only, and the calling test goes on. 1 is the answer
    // for a fresh open; TWOpenDS answers 2 when a source is already open.
    static void OpenSource() {
        ASSERT_EQ(1, TWOpenDSM());
        ASSERT_EQ(1, TWOpenDS());
    }
    static void Pump() {
        MSG msg;
        // Raised only around the dispatch loop: FrameProc takes what it sees meanwhile as posted,
        // and what it sees at other times as sent.
        Pumping = true;
        while (PeekMessageW(&msg, MainFrameWindow, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Pumping = false;
    }
    scanprofile::ScanProfile profile_;
};

TEST_F(Twain, ScanLogLinesAndSessions) {
    // The temporary stream is closed at the end of the statement, so the old line is on disk
    // before the log is opened. The write at level 0 then has to replace it, not append to it.
    std::ofstream(profile_.Store() / L"ScanLog.txt") << "an older run\n";
    WriteScanLog(0, "twainacquire", nullptr);
    EXPECT_EQ("twainacquire() -> Last operation successful\n", Log());
    // Level 5 indents the line by ten spaces, two for each level. A null function name repeats the
    // last one given, and -1 writes the line that starts a new session.
    WriteScanLog(5, "TWTransferImage", "Entered");
    WriteScanLog(5, nullptr, "Do %s", "native transfer");
    WriteScanLog(-1, nullptr, nullptr);
    EXPECT_EQ(
        "twainacquire() -> Last operation successful\n"
        "          TWTransferImage() -> Entered\n"
        "          TWTransferImage() -> Do native transfer\n"
        "\n*** START OF NEW LOG SESSION ***\n",
        Log());
}

TEST_F(Twain, SourceManagerOnlyByFullPathAndForThisMachine) {
    SetDsmEntryForTesting(nullptr);
    const fs::path folder = profile_.Root() / L"system";
    fs::create_directories(folder);
    SetSourceManagerFolderForTesting(folder.c_str());
    // Writes the least that passes for a Windows program file: MZ at the start, the offset of the
    // PE header (64) at byte 60, the PE signature there and the machine number right behind it,
    // low byte first. 0x8664 becomes 0x64 at byte 68 and 0x86 at byte 69.
    const auto library = [&](const wchar_t* name, uint16_t machine) {
        std::string bytes(128, '\0');
        bytes[0] = 'M', bytes[1] = 'Z', bytes[60] = 64;
        bytes.replace(64, 4, std::string("PE\0\0", 4));
        bytes[68] = char(machine & 0xFF), bytes[69] = char(machine >> 8);
        std::ofstream(folder / name, std::ios::binary) << bytes;
    };
    EXPECT_EQ(L"", FindSourceManager());
    library(L"TWAIN_32.DLL", 0x014C);
    EXPECT_EQ(L"", FindSourceManager()) << "a 32-bit manager";
    // Nothing loadable: no manager, and the log says why.
    EXPECT_EQ(0, TWOpenDSM());
    EXPECT_NE(std::string::npos, Log().find("TWOpenDSM() -> Can't find TWAIN_32.DLL"));
    // The same name with the 64-bit machine number is now accepted, so it was the machine that
    // ruled it out before. Once TWAINDSM.DLL lies beside it, that one is preferred.
    library(L"TWAIN_32.DLL", 0x8664);
    EXPECT_EQ((folder / L"TWAIN_32.DLL").wstring(), FindSourceManager());
    library(L"TWAINDSM.DLL", 0x8664);
    EXPECT_EQ((folder / L"TWAINDSM.DLL").wstring(), FindSourceManager());
}

TEST_F(Twain, StatesRefuseOutOfOrder) {
    EXPECT_FALSE(TWCloseDSM());
    EXPECT_EQ(0, TWOpenDS());
    MSG msg{MainFrameWindow, WM_MOUSEMOVE, 0, 0, 0, {}};
    // The fake has an event waiting, but with no source open the message must not reach it: the
    // empty call list shows that the session refused by its own state, without asking the manager.
    Fake().events = {MSG_XFERREADY};
    EXPECT_FALSE(ProcessTWMessage(&msg)) << "no source open";
    EXPECT_TRUE(Fake().calls.empty());
    OpenSource();
    EXPECT_EQ(2, TWOpenDS());
    EXPECT_FALSE(TWCloseDSM()) << "a source is open";
    EXPECT_TRUE(TWEnableDS(false));
    EXPECT_FALSE(TWCloseDS()) << "the source is enabled";
    CloseConnection();
    EXPECT_EQ(0, TwainSession.managerOpen);
    EXPECT_EQ(0, TwainSession.sourceOpen);
    EXPECT_EQ(0, TwainSession.sourceEnabled);
    // A failed enable closes source and manager.
    OpenSource();
    Fake().enableAnswer = TWRC_FAILURE;
    EXPECT_FALSE(TWEnableDS(false));
    EXPECT_EQ(0, TwainSession.sourceOpen);
    EXPECT_EQ(0, TwainSession.managerOpen);
}

TEST_F(Twain, ScannerInfoFromCapabilities) {
    // The lowest resolution becomes the preview and is left out of the list when it is below 100:
    // 75 and 50 are missing, while 200 is in both. Values per centimetre are turned into dpi,
    // 78.74 * 2.54 = 200 and 118.11 * 2.54 = 300. Grey needs a depth of 8, so a source that offers
    // only 16 has canGrey false and gets no depth set.
    struct Case {
        const char* name;
        uint16_t xType;
        Bytes x;
        Bytes depth;
        uint16_t units;
        std::vector<int> list;
        int preview;
        bool canGrey;
        int depthSet;  // 0: none set
    } cases[] = {
        {"enumerated 75 to 600",
         TWON_ENUMERATION,     Enumeration(TWTY_UINT16, {75, 150, 200, 300, 600}),
         Enumeration(TWTY_UINT16,                                              {1, 8, 16}),
         TWUN_INCHES,                                                                                                               {150, 200, 300, 600},
         75,                             true,
         8},
        {"range 50 to 1200",
         TWON_RANGE, Range(TWTY_UINT16,                                    50,                                            1200, 1),
         Enumeration(TWTY_UINT16, {16}),
         TWUN_INCHES, {100, 150, 200, 250, 300, 350, 400, 450, 500, 550, 600},
         50, false,
         0},
        {"centimetres",
         TWON_ENUMERATION,            Enumeration(TWTY_FIX32,                                             {Fix(78.74f), Fix(118.11f)}),
         OneValue16(8),
         TWUN_CENTIMETERS,                                                                                                      {200, 300},
         200,                   true,
         8                    },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install();
        Fake().capabilities = {
            {ICAP_UNITS,          {TWON_ONEVALUE, OneValue16(c.units)}                                          },
            {ICAP_PIXELTYPE,      {TWON_ENUMERATION, Enumeration(TWTY_UINT16, {TWPT_BW, TWPT_GRAY})}            },
            {ICAP_BITDEPTH,       {c.depth.size() == kOneValueBytes ? TWON_ONEVALUE : TWON_ENUMERATION, c.depth}},
            {ICAP_XRESOLUTION,    {c.xType, c.x}                                                                },
            {ICAP_YRESOLUTION,    {c.xType, c.x}                                                                },
            {ICAP_PHYSICALHEIGHT, {TWON_ONEVALUE, OneValue16(0)}                                                },
        };
        OpenSource();
        ScannerInfo info;
        GetScannerInfo(&info);
        EXPECT_EQ(c.list, std::vector<int>(info.resolutions, info.resolutions + info.nReses));
        EXPECT_EQ(c.preview, info.previewDpi);
        EXPECT_TRUE(info.canBW);
        EXPECT_EQ(c.canGrey, info.canGrey);
        EXPECT_EQ(c.units, info.units);
        EXPECT_TRUE(info.autoDocumentFeeder) << "physical height 0";
        EXPECT_EQ(0.0f, info.pageHeight);
        const auto depthSets = SetsOf(ICAP_BITDEPTH);
        // Asserted, because the next lines index the vector. The sent bytes begin with the
        // two-byte item type, so the low byte of the value is at index 2.
        ASSERT_EQ(c.depthSet ? 1u : 0u, depthSets.size());
        if (c.depthSet) {
            EXPECT_EQ(c.depthSet, depthSets[0]->sent[2]);
        }
        CloseConnection();
        TWCloseDS();
        TWCloseDSM();
    }
}

TEST_F(Twain, ContainerLargerThanItsBlockIsRefused) {
    Bytes lying = Enumeration(TWTY_UINT16, {300});
    // Byte 2 is the low byte of the item count, which follows the two-byte item type. Trusting it
    // would read 200 items from a block that holds one.
    lying[2] = 200;  // 200 items in a block of one
    Fake().capabilities = {
        {ICAP_XRESOLUTION, {TWON_ENUMERATION, lying}},
        {ICAP_YRESOLUTION, {TWON_ENUMERATION, lying}}
    };
    OpenSource();
    CapabilityContainer c;
    EXPECT_EQ(TWRC_FAILURE, GetCapability(ICAP_XRESOLUTION, &c));
    EXPECT_FALSE(c.checked);
    ScannerInfo info;
    GetScannerInfo(&info);
    EXPECT_EQ(0, info.nReses);
    EXPECT_EQ(300, info.previewDpi);
}

TEST_F(Twain, OwnDialogScanSetsResolutionAndFrameInTheSourcesUnits) {
    // 300 dpi is 300 / 2.54 = 118.1102 per centimetre, sent as a whole part of 118 and a fraction
    // of about 7225 / 65536. The frame comes in thousandths of an inch: 8500 is 8.5 inches or
    // 21.59 cm, 11000 is 11 inches or 27.94 cm.
    struct Case {
        const char* name;
        uint16_t units;
        uint16_t framesAnswer;
        int whole, frac;
        float right, bottom;
    } cases[] = {
        {"centimetres",            TWUN_CENTIMETERS, TWRC_SUCCESS, 118, 7225, 21.59f, 27.94f},
        {"inches, frames refused", TWUN_INCHES,      TWRC_FAILURE, 300, 0,    8.5f,   11.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install();
        Fake().setAnswers[ICAP_FRAMES] = c.framesAnswer;
        OpenSource();
        EXPECT_TRUE(ScanWithTwain(true, 300, ScanFrame{0, 0, 8500, 11000}, c.units));
        for (uint16_t cap : {ICAP_XRESOLUTION, ICAP_YRESOLUTION}) {
            const auto sets = SetsOf(cap);
            ASSERT_EQ(1u, sets.size());
            EXPECT_EQ(TWTY_FIX32, sets[0]->sent[0]);
            EXPECT_EQ(c.whole, sets[0]->sent[2] | sets[0]->sent[3] << 8);
            EXPECT_EQ(c.frac, sets[0]->sent[4] | sets[0]->sent[5] << 8);
        }
        EXPECT_EQ(TWPT_GRAY, SetsOf(ICAP_PIXELTYPE).at(0)->sent[2]);
        TwainFrame sent{};
        const Call* layout = nullptr;
        // The frame goes out as ICAP_FRAMES first, and as an image layout only when the source
        // refuses that. So a layout call must be missing in the first case and present in the
        // second.
        for (const Call& call : Fake().calls)
            if (call.argumentType == DAT_IMAGELAYOUT) layout = &call;
        if (c.framesAnswer == TWRC_SUCCESS) {
            EXPECT_EQ(nullptr, layout);
            std::memcpy(&sent, SetsOf(ICAP_FRAMES).at(0)->sent.data() + 2, sizeof sent);
        } else {
            ASSERT_NE(nullptr, layout);
            std::memcpy(&sent, layout->sent.data(), sizeof sent);
        }
        EXPECT_FLOAT_EQ(0.0f, FromTwainFix32(sent.left));
        EXPECT_NEAR(c.right, FromTwainFix32(sent.right), 1e-4);
        EXPECT_NEAR(c.bottom, FromTwainFix32(sent.bottom), 1e-4);
        EXPECT_EQ(1, TwainSession.sourceEnabled);
        EXPECT_EQ(1, TwainSession.acqFlag);
        EXPECT_TRUE(Boxes.empty());
        // In this order, since TWCloseDS refuses while the source is enabled and TWCloseDSM while
        // one is open.
        TWDisableDS();
        TWCloseDS();
        TWCloseDSM();
    }
    // A source that refuses both ways to set the frame: message 10049.
    Install();
    Fake().setAnswers[ICAP_FRAMES] = TWRC_FAILURE;
    Fake().layoutAnswer = TWRC_FAILURE;
    OpenSource();
    EXPECT_FALSE(ScanWithTwain(false, 300, ScanFrame{0, 0, 8500, 11000}, TWUN_INCHES));
    ASSERT_EQ(1u, Boxes.size());
    EXPECT_EQ(ResourceString(10049), Boxes[0]);
    EXPECT_EQ(0, TwainSession.sourceEnabled);
}

// A bitmap of 8 by 1 pixels at 1 bit: the 40-byte header, two palette entries with white first and
// black second, and one row padded to four bytes. The row value 0x01 makes the rightmost pixel
// black.
Bytes SmallDib() {
    Bytes b;
    Put32(&b, 40);
    Put32(&b, 8);
    Put32(&b, 1);
    Put16(&b, 1);
    Put16(&b, 1);
    for (int i = 0; i < 6; i++) Put32(&b, 0);
    Put32(&b, 0xFFFFFF);
    Put32(&b, 0);
    Put32(&b, 0x01);
    return b;
}

TEST_F(Twain, TransfersReachTheFrame) {
    struct Case {
        const char* name;
        std::vector<uint16_t> codes;
        std::vector<Delivery> expected;
    } cases[] = {
  // Sent while more are pending, so each is handled before the next
  // transfer; the last is posted after the connection was closed.
        {"three pending",
         {TWRC_XFERDONE, TWRC_XFERDONE, TWRC_XFERDONE},
         {{true, true, true}, {true, true, true}, {true, false, false}}        },
        {"cancelled",     {TWRC_CANCEL},                {{false, false, false}}},
        {"failed",        {TWRC_FAILURE},               {{false, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install();
        Deliveries.clear();
        for (uint16_t code : c.codes) Fake().transfers.push_back(Transfer{code, SmallDib(), {}});
        Fake().events = {MSG_XFERREADY};
        ASSERT_TRUE(TWAcquire(false, 1));
        // The timer message is only a carrier. ProcessTWMessage offers it to the source, and the
        // fake answers with the queued MSG_XFERREADY, which sets off the transfers.
        MSG msg{MainFrameWindow, WM_TIMER, 0, 0, 0, {}};
        EXPECT_TRUE(ProcessTWMessage(&msg));
        // The last delivery was posted and still lies in the queue; without this loop the count
        // below would be one short.
        Pump();
        ASSERT_EQ(c.expected.size(), Deliveries.size());
        for (size_t i = 0; i < Deliveries.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.expected[i].image, Deliveries[i].image);
            EXPECT_EQ(c.expected[i].sent, Deliveries[i].sent);
            EXPECT_EQ(c.expected[i].connectionOpen, Deliveries[i].connectionOpen);
        }
        EXPECT_EQ(0, TwainSession.managerOpen);
        EXPECT_EQ(0, TwainSession.acqFlag);
    }
}

TEST_F(Twain, SourceAskingToCloseClosesAndTellsTheFrame) {
    Fake().events = {MSG_CLOSEDSREQ};
    ASSERT_TRUE(TWAcquire(true, 3));
    MSG msg{MainFrameWindow, WM_TIMER, 0, 0, 0, {}};
    EXPECT_TRUE(ProcessTWMessage(&msg));
    EXPECT_EQ(0, TwainSession.managerOpen);
    // The notice is posted, so it is looked for in the queue; the filter takes PM_CLOSEDACQ and
    // leaves other messages alone.
    MSG posted;
    EXPECT_TRUE(PeekMessageW(&posted, MainFrameWindow, PM_CLOSEDACQ, PM_CLOSEDACQ, PM_REMOVE));
}

}  // namespace twainsession_test
