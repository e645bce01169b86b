// Writing a file whole in the native build keeps the promises of the Windows
// build's: a read-only file is refused, a failed write keeps the old file, no
// temporary file is left and no other file of the folder is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/datafile.h"

namespace replacefile_test {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

// Googletest makes a new fixture object for each test, so every test has an empty folder of its
// own and Files() lists only what that test caused.
class NativeReplace : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "replacefile-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
        // afterwards.
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Widens byte by byte, which is exact for ASCII paths.
    std::wstring Path(const char* name) const {
        std::string p = (folder_ / name).string();
        return std::wstring(p.begin(), p.end());
    }
    void Make(const char* name, const Bytes& bytes) const {
        std::ofstream(folder_ / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    Bytes Contents(const char* name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        // directory_iterator promises no order, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
};

// The error code tells the causes apart: 25016 when the writer reports failure, 25017 when the
// target is read-only. In both cases the old bytes must still be there.
TEST_F(NativeReplace, ReplacesWholeOrKeepsTheOldFile) {
    const Bytes old = {'o', 'l', 'd'}, fresh = {'f', 'r', 'e', 's', 'h'};
    const struct {
        const char* name;
        bool oldFile, readOnly, writerFails;
        int code;  // 0: replaced
    } cases[] = {
        {"replaces an old file",     true,  false, false, 0    },
        {"makes a missing file",     false, false, false, 0    },
        {"the writer fails",         true,  false, true,  25016},
        {"a read-only file is kept", true,  true,  false, 25017},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one folder. Removing a file that is not there is no error, so the first
        // row needs no special case.
        fs::remove(folder_ / "target.bin");
        // A file that a fixed temporary name would overwrite.
        Make("target.bin.new", {'k', 'e', 'e', 'p'});
        if (c.oldFile) Make("target.bin", old);
        // On POSIX a rename needs write permission for the folder, not for the file it replaces,
        // so a rename alone would not spare this file.
        if (c.readOnly) chmod((folder_ / "target.bin").c_str(), S_IRUSR | S_IRGRP);
        const std::wstring path = Path("target.bin");
        FileErrorRecord* error = ReplaceFileWithWriter(path.c_str(), [&](FILE* file) {
            // The failing writer has already written all its bytes, so a complete temporary file
            // has to be thrown away, not just an empty one.
            if (WriteDataBytes(file, fresh.data(), fresh.size()) != nullptr) return false;
            return !c.writerFails;
        });
        chmod((folder_ / "target.bin").c_str(), S_IRUSR | S_IWUSR);
        if (c.code == 0) {
            EXPECT_EQ(nullptr, error);
            EXPECT_EQ(fresh, Contents("target.bin"));
        } else {
            ASSERT_NE(nullptr, error);
            EXPECT_EQ(c.code, error->code);
            EXPECT_EQ(old, Contents("target.bin"));
        }
        EXPECT_EQ(Bytes({'k', 'e', 'e', 'p'}), Contents("target.bin.new"));
        EXPECT_EQ((std::vector<std::string>{"target.bin", "target.bin.new"}), Files())
            << "a temporary file was left";
    }
}

// The writer succeeds here and the failure comes afterwards, because a file cannot be renamed onto
// a folder. That step has its own code, 25022.
TEST_F(NativeReplace, ATargetThatCannotBeRenamedOntoKeepsNothingBehind) {
    fs::create_directory(folder_ / "a folder");
    std::wstring written;
    const std::wstring path = Path("a folder");
    FileErrorRecord* error = ReplaceFileFromTemp(path.c_str(), [&](const wchar_t* temp) {
        written = temp;
        return true;
    });
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(25022, error->code);
    // Path("") ends in a separator, and rfind with position 0 matches only at the start, so this
    // asks whether the temporary path begins with the test's folder.
    EXPECT_EQ(0u, written.rfind(Path(""), 0)) << "the temporary file is made beside its target";
    EXPECT_EQ(std::vector<std::string>{"a folder"}, Files()) << "a temporary file was left";
}

}  // namespace replacefile_test
