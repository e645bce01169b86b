/*
 * Starts and releases the engine through good starts, failed starts and fatal errors, then checks
 * what is left behind. A start either returns 0, or returns 1 after reporting a code through the
 * hooks; a fatal error instead abandons the guarded work and posts its events. The hooks write
 * both into gHookLog, which the tests compare whole, so an extra or repeated report fails them
 * too. Language and program folder are settings that outlast a release, so tests that change the
 * language set English again at their end. The last table checks the conversion from percent of a
 * stave space to pixels by itself.
 */
#include "engine/pipeline/engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/language.h"
#include "engine/core/units.h"
#include "engine/text/userdictionary.h"
#include "engine/text/textclassifier.h"
#include "engine/text/textsetup.h"
#include "enginetesting.h"

namespace {

using enginetesting::EngineTest;
using enginetesting::gHookLog;

using StartTest = EngineTest;

TEST_F(StartTest, InitAndReleaseAHundredTimesLeaveNothingBehind) {
    for (int page = 0; page < 100; page++) {
        SCOPED_TRACE(page);
        ASSERT_EQ(0, engine::EngineInit());
        ASSERT_TRUE(engine::ArenaExists());
        ASSERT_TRUE(engine::UserDictionaryReady());
        ASSERT_EQ(400, engine::RereadPathPool.capacity);
        // Without a non-zero count here, the zero after the release would prove nothing.
        ASSERT_GT(HeapBlocksHeld(), 0) << "the work pools hold heap blocks";
        ASSERT_EQ(0, engine::EngineRelease());
        ASSERT_FALSE(engine::ArenaExists());
        ASSERT_EQ(0, engine::ArenaUsedBytes());
        ASSERT_EQ(0, HeapBlocksHeld());
        ASSERT_EQ(nullptr, engine::LineCutPool.entries);
        ASSERT_FALSE(engine::TextClassifierLoaded());
    }
    EXPECT_TRUE(gHookLog.reportedCodes.empty());
}

TEST_F(StartTest, ReleaseIsHarmlessWhenNeverStartedOrRepeated) {
    EXPECT_EQ(0, engine::EngineRelease());
    EXPECT_EQ(0, engine::EngineRelease());
    ASSERT_EQ(0, engine::EngineInit());
    EXPECT_EQ(0, engine::EngineRelease());
    EXPECT_EQ(0, engine::EngineRelease());
    EXPECT_EQ(0, HeapBlocksHeld());
    EXPECT_EQ(0, engine::EngineInit()) << "a released engine starts again";
}

// The second start of each round follows a release with no new SetEngineLanguage call, so it works
// from the name kept in EngineLanguage.
TEST_F(StartTest, ShippedDataLoadsInEveryLanguageAndTheLanguageOutlivesRelease) {
    for (const char* language : engine::kEngineLanguages) {
        SCOPED_TRACE(language);
        engine::SetEngineLanguage(language, "");
        EXPECT_EQ(0, engine::EngineInit());
        engine::EngineRelease();
        EXPECT_STREQ(language, engine::EngineLanguage);
        EXPECT_EQ(0, engine::EngineInit()) << "the next page reads the same language";
        engine::EngineRelease();
    }
    // An unknown name starts without any report, unlike a known language whose folder is gone,
    // which fails with 1331 in the table below.
    engine::SetEngineLanguage("Klingon", "");
    EXPECT_EQ(0, engine::EngineInit()) << "a language without data reads in English";
    engine::EngineRelease();
    engine::SetEngineLanguage("English", "");
    EXPECT_TRUE(gHookLog.reportedCodes.empty());
}

struct MissingFileCase {
    const char* name;
    const char* file;  // below the data folder
    const char* language;
    // Names the failing step rather than the file: both prototype files give 1321, and the three
    // language rows give 1331.
    int32_t reportedCode;
};
static const MissingFileCase kMissingFileCases[] = {
    {"symbol prototypes",   "Learned/fssOLD",             "English", 1321},
    {"notehead prototypes", "Learned/nhOLD",              "English", 1321},
    {"text classifier",     "Learned/Text",               "English", 1305},
    {"language data",       "Langs/English/langdata.txt", "English", 1331},
    {"letter n-grams",      "Langs/English/sylngram.bin", "English", 1331},
    {"the chosen language", "Langs/German",               "German",  1331},
    {"user dictionary",     "User/dict.txt",              "English", 1335},
};

TEST(StartWithMissingData, ReportsTheFailingStepsTokenAndReturnsOne) {
    for (const MissingFileCase& c : kMissingFileCases) {
        SCOPED_TRACE(c.name);
        enginetesting::TestProgramFolder folder;
        // remove_all takes files and whole folders alike and returns how many entries went, so a
        // row whose path does not exist stops here instead of looking like an engine that ignores
        // missing data.
        ASSERT_TRUE(enginetesting::fs::remove_all(folder.data() / c.file) > 0);
        engine::SetEngineProgramFolder(folder.ProgramFolder().c_str());
        engine::SetEngineLanguage(c.language, "");
        enginetesting::InstallRecordingHooks();
        // Taken before the start, so that the comparison after the release covers just this row's
        // blocks.
        int64_t heapBefore = engine::ArenaHeapBlocksInUse();

        EXPECT_EQ(1, engine::EngineInit());
        EXPECT_EQ(std::vector<int32_t>{c.reportedCode}, gHookLog.reportedCodes);
        EXPECT_EQ(0, engine::EngineRelease());
        EXPECT_EQ(heapBefore, engine::ArenaHeapBlocksInUse())
            << "what was loaded before the failure is freed";
    }
    // The last row's folder object has already gone out of scope, so the engine must not keep its
    // path.
    engine::SetEngineLanguage("English", "");
    engine::SetEngineProgramFolder("");
    enginetesting::RemoveHooks();
}

TEST_F(StartTest, DataPathsTooLongForTheirBuffersFailTheStart) {
    // The data folder itself fits (263 characters) but no file path under it does.
    engine::SetEngineProgramFolder(std::string(248, 'p').c_str());
    // One code only: the start ends at the prototypes, the step that reports 1321, and does not go
    // on to the text or language data.
    EXPECT_EQ(1, engine::EngineInit());
    EXPECT_EQ(std::vector<int32_t>{1321}, gHookLog.reportedCodes);
}

// Each row is an internal inconsistency met somewhere inside a page's work.
struct FatalCase {
    const char* name;
    // Runs on a started engine and must not return; a normal return would set reachedAfterFatal.
    std::function<void()> work;
};

TEST_F(StartTest, FatalErrorOnAWorkerThreadReleasesTheEnginePostsTheFailureAndLetsTheThreadGoOn) {
    const FatalCase cases[] = {
        {"resize of a null list",
         [] {
             int32_t* list = nullptr;
             engine::ArenaResizeArray(&list, 4, 0, 10);
         }                                                                                 },
        {"reserved extra letter",       [] { engine::SetEngineLanguage("German", "\x01"); }},
        {"pointer into an arena block",
         [] {
             uint8_t* block = nullptr;
             engine::ArenaAlloc(&block, 32);
             // Still inside the 32 bytes, but no longer the address that ArenaAlloc gave out.
             block += 8;
             engine::ArenaRealloc(&block, 64);
         }                                                                                 },
        {"data folder path too long",
         [] {
             // The guarded work has already started the engine, so it is released first to make
             // the next EngineInit a fresh start with the long folder.
             engine::EngineRelease();
             engine::SetEngineProgramFolder(std::string(300, 'p').c_str());
             engine::EngineInit();
         }                                                                                 },
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.name);
        enginetesting::InstallRecordingHooks();
        engine::SetEngineProgramFolder(folder_.ProgramFolder().c_str());
        // Each flag starts at the value opposite to the one expected, so a call that never ran
        // cannot pass. The reader thread writes them by reference, and they are read only after
        // the join.
        bool completed = true, reachedAfterFatal = false, threadWentOn = false;
        std::thread::id readerId;
        std::thread reader([&] {
            readerId = std::this_thread::get_id();
            completed = engine::RunEngineGuarded([&] {
                // A failed ASSERT leaves only this lambda; the guarded call then counts as
                // completed, and the checks after the join fail as well.
                ASSERT_EQ(0, engine::EngineInit());
                c.work();
                reachedAfterFatal = true;
            });
            threadWentOn = true;
        });
        reader.join();

        EXPECT_FALSE(completed);
        EXPECT_FALSE(reachedAfterFatal);
        EXPECT_TRUE(threadWentOn);
        EXPECT_EQ((std::vector<std::string>{"flags", "failure"}), gHookLog.events);
        EXPECT_FALSE(gHookLog.arenaAtFailure) << "released before the failure is posted";
        EXPECT_EQ(readerId, gHookLog.failureThread);
        EXPECT_FALSE(engine::ArenaExists());
        EXPECT_EQ(0, HeapBlocksHeld());
    }
    // The rows asked for German and left a 300-character folder behind, so both settings are
    // restored before the closing start.
    engine::SetEngineLanguage("English", "");
    engine::SetEngineProgramFolder(folder_.ProgramFolder().c_str());
    EXPECT_EQ(0, engine::EngineInit()) << "the engine starts again after a fatal error";
}

TEST_F(StartTest, GuardedWorkThatDoesNotFailReportsNothing) {
    bool completed = engine::RunEngineGuarded([] {
        engine::EngineInit();
        engine::EngineRelease();
    });
    EXPECT_TRUE(completed);
    EXPECT_TRUE(gHookLog.events.empty());
}

struct PixelCase {
    const char* name;
    int32_t percent, spaceX1024, pixels;
};
// The result is percent * spaceX1024 / 102400, so 25 percent of 10240 is 2.5 and gives 3. From
// some point above 20479 percent, whole spaces are taken first: 20549 percent of a 10-pixel space
// gives 205 * 10 = 2050, not 2055. The product 20000 * 204800 already exceeds 32 bits although its
// result, 40000, fits. The lower clamp is -INT32_MAX, not INT32_MIN.
static const PixelCase kPixelCases[] = {
    {"nothing",                                   0,          20480,     0         },
    {"half of a 20-pixel space",                  50,         20480,     10        },
    {"2.5 pixels round up",                       25,         10240,     3         },
    {"2.4 pixels round down",                     24,         10240,     2         },
    {"-2.5 pixels round away from zero",          -25,        10240,     -3        },
    {"a negative space",                          25,         -10240,    -3        },
    {"just below the whole-space form",           20479,      1024,      205       },
    {"large percentages take whole spaces first", 20549,      10240,     2050      },
    {"a large space does not overflow",           20000,      204800,    40000     },
    {"beyond 32 bits clamps",                     INT32_MAX,  INT32_MAX, INT32_MAX },
    {"and below",                                 -INT32_MAX, INT32_MAX, -INT32_MAX},
};

TEST(SpacePercentToPixels, RoundsHalfAwayFromZero) {
    for (const PixelCase& c : kPixelCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pixels, engine::SpacePercentToPixels(c.percent, c.spaceX1024));
    }
}

}  // namespace
