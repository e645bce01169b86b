// enginetesting.h: a private program folder holding a copy of the engine's
// shipped data, and hooks that record what the engine tells the program.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/arena.h"
#include "engine/pipeline/engine.h"
#include "engine/core/errors.h"
#include "engine/core/hooks.h"
#include "engine/core/paths.h"

namespace enginetesting {

namespace fs = std::filesystem;

// A fresh temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> serial{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = fs::temp_directory_path() /
                ("orvak-test-" + std::to_string(stamp) + "-" + std::to_string(serial++));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    // The folder as the engine takes folders: narrow, ending in a separator.
    std::string WithSeparator() const { return path_.string() + char(fs::path::preferred_separator); }

private:
    fs::path path_;
};

// A program folder whose "Resources\Orvak" is a copy of resources/Orvak, so a
// test may remove files from it.
class TestProgramFolder {
public:
    TestProgramFolder() {
        fs::create_directories(data().parent_path());
        fs::copy(fs::path(MERROWDALE_ORVAK_DATA), data(), fs::copy_options::recursive);
    }
    std::string ProgramFolder() const { return root_.WithSeparator(); }
    fs::path data() const { return root_.path() / "Resources" / "Orvak"; }

private:
    TempFolder root_;
};

inline std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// What the hooks saw, in call order.
struct HookLog {
    std::vector<std::string> events;     // "flags", "failure", "box", "post"
    std::vector<int32_t> reportedCodes;  // lParam of each error notification
    bool arenaAtFailure = true;          // whether the arena existed when the failure was posted
    std::thread::id failureThread;
    std::string boxText, boxCaption;
};
inline HookLog gHookLog;

inline void* const kNotifyWindow = reinterpret_cast<void*>(uintptr_t{0x1234});
inline constexpr uint32_t kNotifyMessage = 0x8123;

// Installs recording hooks and asks for error notifications, so that a test can
// see which error EngineInit reported.
inline void InstallRecordingHooks() {
    gHookLog = {};
    engine::EngineHooks hooks;
    hooks.clearReadingFlags = [] { gHookLog.events.push_back("flags"); };
    hooks.reportFailure = [] {
        gHookLog.events.push_back("failure");
        gHookLog.arenaAtFailure = engine::ArenaExists();
        gHookLog.failureThread = std::this_thread::get_id();
    };
    hooks.showErrorBox = [](const char* text, const char* caption) {
        gHookLog.events.push_back("box");
        gHookLog.boxText = text;
        gHookLog.boxCaption = caption;
        return 1;
    };
    hooks.postWindowMessage = [](void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
        gHookLog.events.push_back("post");
        EXPECT_EQ(kNotifyWindow, window);
        EXPECT_EQ(kNotifyMessage, message);
        EXPECT_EQ(2u, wParam);
        gHookLog.reportedCodes.push_back(static_cast<int32_t>(lParam));
    };
    engine::SetEngineHooks(hooks);
    engine::EngineErrorReporting reporting{};
    reporting.notify = 1;
    reporting.notifyWindow = kNotifyWindow;
    reporting.notifyMessage = kNotifyMessage;
    engine::SetEngineErrorReporting(reporting);
}

inline void RemoveHooks() {
    engine::SetEngineHooks({});
    engine::SetEngineErrorReporting({});
}

// Engine tests start from a released engine over a private copy of the data, and
// leave it released with no hooks.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::EngineRelease();
        heapBlocksBefore_ = engine::ArenaHeapBlocksInUse();
        engine::SetEngineProgramFolder(folder_.ProgramFolder().c_str());
        InstallRecordingHooks();
    }
    void TearDown() override {
        engine::EngineRelease();
        RemoveHooks();
        engine::SetEngineProgramFolder("");
    }
    // Heap blocks the engine handed out since SetUp and has not freed.
    int64_t HeapBlocksHeld() const { return engine::ArenaHeapBlocksInUse() - heapBlocksBefore_; }

    TestProgramFolder folder_;
    int64_t heapBlocksBefore_ = 0;
};

}  // namespace enginetesting
