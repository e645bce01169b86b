/*
 * Checks how error tokens become numbers and where a reported error goes: a window message, a
 * message box and a log file. The token tests only read the engine's table. The reporting tests
 * set the options and hooks first, then report an error, and read the outcome from the shared hook
 * log or the disk.
 */
#include "engine/core/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "enginetesting.h"

namespace {

using enginetesting::gHookLog;

struct TokenCase {
    const char* name;
    const char* token;
    int32_t code;
};
// Near misses in both directions, one letter short and one letter long, fail if the lookup
// compares only a common prefix.
static const TokenCase kTokenCases[] = {
    {"first entry",                "Xftlinterr",     1101},
    {"no staves",                  "Xnostaves",      1604},
    {"engine start",               "Xorvkinit",      1341},
    {"longest token",              "Xloadbmpplanes", 1416},
    {"last real entry",            "Xputcmidi",      1744},
    {"dictionary file, numbered",  "Xudicfile",      1336},
    {"not in the table",           "Xnosuch",        1999},
    {"case matters",               "XNOSTAVES",      1999},
    {"a prefix of a token",        "Xnostave",       1999},
    {"a token with more after it", "Xnostavesx",     1999},
    {"empty token",                "",               1999},
    {"no token",                   nullptr,          1999},
};

TEST(ErrorTokenToCode, MapsTableTokensAndEverythingElseToUnknown) {
    for (const TokenCase& c : kTokenCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, engine::ErrorTokenToCode(c.token));
    }
}

// A duplicated token would hide its second number; an unordered code would break
// the number groups that reports rely on.
TEST(EngineErrorCode, TokensAreUniqueAndCodesAscendToTheUnknownEntry) {
    std::set<std::string> tokens;
    // The loop stops one entry early because it reads entry i + 1, and because the closing entry
    // has an empty token that would fail the 'X' check.
    for (int i = 0; i < engine::kEngineErrorEntries - 1; i++) {
        const engine::EngineErrorEntry& e = engine::EngineErrorCode[i];
        SCOPED_TRACE(e.token);
        EXPECT_EQ('X', e.token[0]);
        EXPECT_TRUE(tokens.insert(e.token).second) << "duplicate";
        // Strictly less, so two tokens sharing a number fail as well as two out of order.
        EXPECT_LT(e.code, engine::EngineErrorCode[i + 1].code);
        EXPECT_GE(e.code, 1101);
        EXPECT_LE(e.code, 1744);
    }
    const engine::EngineErrorEntry& last = engine::EngineErrorCode[engine::kEngineErrorEntries - 1];
    EXPECT_EQ(1999, last.code);
    EXPECT_STREQ("", last.token);
}

class ReportEngineErrorTest : public ::testing::Test {
protected:
    // Installing the hooks also empties gHookLog, so a test sees only its own events.
    void SetUp() override { enginetesting::InstallRecordingHooks(); }
    void TearDown() override { enginetesting::RemoveHooks(); }
    enginetesting::TempFolder temp_;
};

TEST_F(ReportEngineErrorTest, IsSilentWithEveryOptionOff) {
    // The recording hooks stay installed here and only the options are cleared, so a stray call
    // would still show up in the log.
    engine::SetEngineErrorReporting({});
    engine::ReportEngineError("Xnostaves");
    EXPECT_TRUE(gHookLog.events.empty());
}

TEST_F(ReportEngineErrorTest, NotifiesShowsTheBoxAndAppendsToTheLog) {
    std::string log = (temp_.path() / "orvak.log").string();
    engine::EngineErrorReporting options{};
    options.notify = 1;
    options.notifyWindow = enginetesting::kNotifyWindow;
    options.notifyMessage = enginetesting::kNotifyMessage;
    options.messageBox = 1;
    std::strcpy(options.logFilePath, log.c_str());
    engine::SetEngineErrorReporting(options);

    engine::ReportEngineError("Xnostaves");
    engine::ReportEngineError("Xunheard");

    // For one error the window message goes out before the box is shown.
    EXPECT_EQ((std::vector<std::string>{"post", "box", "post", "box"}), gHookLog.events);
    EXPECT_EQ((std::vector<int32_t>{1604, 1999}), gHookLog.reportedCodes);
    // The hook overwrites the text on each call, so this is the second error; its token is not in
    // the table and gives 1999.
    EXPECT_EQ("error number 1999\n\n", gHookLog.boxText);
    EXPECT_EQ("Error from Orvak", gHookLog.boxCaption);
    std::string logged = enginetesting::ReadWholeFile(log);
    logged.erase(std::remove(logged.begin(), logged.end(), '\r'), logged.end());  // text mode on Windows
    EXPECT_EQ("error number 1604\n\nerror number 1999\n\n", logged);
}

TEST_F(ReportEngineErrorTest, SkipsWhatItCannotDo) {
    engine::EngineErrorReporting options{};
    options.notify = 1;  // but no window
    options.messageBox = 1;
    std::string missing = (temp_.path() / "no such folder" / "orvak.log").string();
    std::strcpy(options.logFilePath, missing.c_str());
    engine::SetEngineErrorReporting(options);
    engine::SetEngineHooks({});  // and no box hook

    engine::ReportEngineError("Xnostaves");
    EXPECT_FALSE(enginetesting::fs::exists(missing));
    // With no box hook the result is 0, whereas the recording hook would have returned 1.
    EXPECT_EQ(0, engine::ShowEngineErrorBox("text"));
}

}  // namespace
