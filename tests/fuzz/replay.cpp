// replay.cpp: runs a fuzzer's input function over committed inputs, as
// libFuzzer would run one of them, so the ordinary native build (g++, the
// sanitizers) checks that no input that once showed a fault shows it again.
//   fuzz_<reader> PATH...   every file under each PATH (a folder or a file)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsUnder(const fs::path& root) {
    std::vector<fs::path> files;
    if (fs::is_regular_file(root)) files.push_back(root);
    if (fs::is_directory(root))
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    size_t runs = 0;
    for (int i = 1; i < argc; i++) {
        std::vector<fs::path> files = InputsUnder(argv[i]);
        if (files.empty()) {
            std::fprintf(stderr, "no inputs under %s\n", argv[i]);
            return 1;
        }
        for (const fs::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            std::fprintf(stderr, "%s\n", file.c_str());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            runs++;
        }
    }
    std::printf("%zu inputs replayed\n", runs);
    return 0;
}
