// enginefolder.h: a private program folder holding a copy of the engine's
// shipped data, made once per fuzzing process, and quiet engine hooks.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/hooks.h"
#include "engine/core/paths.h"

namespace enginefolder {

namespace fs = std::filesystem;

// A program folder whose data folder ("Resources/Orvak") is a copy of the
// shipped one; removed at exit.
class ProgramFolder {
public:
    ProgramFolder() {
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        root_ = fs::temp_directory_path() / ("orvak-fuzz-" + std::to_string(stamp));
        fs::create_directories(data().parent_path());
        fs::copy(fs::path(MERROWDALE_ORVAK_DATA), data(), fs::copy_options::recursive);
        engine::SetEngineProgramFolder((root_.string() + "/").c_str());
        engine::SetEngineHooks({});
    }
    ~ProgramFolder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path data() const { return root_ / "Resources" / "Orvak"; }

private:
    fs::path root_;
};

// The data folder of the program folder set in the engine, made on first use.
inline fs::path DataFolder() {
    static const ProgramFolder folder;
    return folder.data();
}

inline void WriteFile(const fs::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace enginefolder
