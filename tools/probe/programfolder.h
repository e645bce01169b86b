// programfolder.h: the program folder the native tools give the engine. The
// engine finds its data below a program folder, in Resources/Orvak: a
// temporary one pointing at the data folder (on Windows: holding a copy of it)
// stands in for the program's.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class ProgramFolder {
public:
    // prefix names the temporary folder after the tool that makes it.
    ProgramFolder(const std::string& data, const std::string& prefix) {
        namespace fs = std::filesystem;
        root_ = fs::temp_directory_path() / (prefix + "-" + std::to_string(getpid()));
        // A tool that was killed leaves its folder behind; a later process given
        // the same id owns the name now.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        fs::create_directories(root_ / "Resources");
#ifdef _WIN32
        // Windows makes directory links only with a privilege: the data is copied.
        fs::copy(fs::absolute(data), root_ / "Resources" / "Orvak", fs::copy_options::recursive);
#else
        fs::create_directory_symlink(fs::absolute(data), root_ / "Resources" / "Orvak");
#endif
    }
    ~ProgramFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;
    std::string WithSeparator() const { return root_.string() + "/"; }

private:
    std::filesystem::path root_;
};
