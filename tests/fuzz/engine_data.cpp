// engine_data.cpp: fuzzes the loaders of the engine's data files. The first
// byte picks the file, the rest replaces it in a private copy of the shipped
// data; the loader that reads it runs, then the engine is released and the
// shipped file put back.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "engine/core/arena.h"
#include "engine/core/fatal.h"
#include "engine/core/paths.h"
#include "engine/pipeline/engine.h"
#include "engine/symbols/prototypes.h"
#include "engine/text/textclassifier.h"
#include "engine/text/textreset.h"
#include "engine/text/textsetup.h"
#include "engine/text/userdictionary.h"
#include "fuzz/enginefolder.h"

namespace {

enum class Loader { kPrototypes, kTextClassifier, kLanguage };
struct DataFile {
    const char* path;  // within the data folder
    Loader loader;
};
const DataFile kDataFiles[] = {
    {"Learned/nhOLD",              Loader::kPrototypes    },
    {"Learned/fssOLD",             Loader::kPrototypes    },
    {"Learned/Text",               Loader::kTextClassifier},
    {"Langs/English/langdata.txt", Loader::kLanguage      },
    {"Langs/English/sylngram.bin", Loader::kLanguage      },
    {"User/dict.txt",              Loader::kLanguage      },
};

void RunLoader(Loader loader) {
    engine::RunEngineGuarded([&] {
        if (!engine::ArenaExists()) engine::ArenaCreate();
        engine::BuildEngineResourceFolder();
        switch (loader) {
        case Loader::kPrototypes: engine::LoadSymbolPrototypes(); break;
        case Loader::kTextClassifier: engine::LoadTextClassifierData(); break;
        case Loader::kLanguage: engine::InitTextRecognition("English"); break;
        }
    });
    // The arena stays: making its 32 MB afresh for every input would take most
    // of the run.
    engine::ReleaseSymbolPrototypes();
    engine::ReleaseTextClassifierData();
    engine::ReleaseTextReading();
    engine::ReleaseUserDictionary();
}

// The shipped file's bytes, read once.
const std::string& ShippedBytes(const char* path) {
    static std::map<std::string, std::string> files;
    auto [at, added] = files.emplace(path, std::string());
    if (added) {
        std::ifstream in(std::filesystem::path(MERROWDALE_ORVAK_DATA) / path, std::ios::binary);
        at->second.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return at->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    if (size < 1) return 0;
    const DataFile& file = kDataFiles[data[0] % std::size(kDataFiles)];
    fs::path path = enginefolder::DataFolder() / file.path;
    const std::string& shipped = ShippedBytes(file.path);
    enginefolder::WriteFile(path, data + 1, size - 1);
    RunLoader(file.loader);
    // Written back from memory: a file copy can fail on the fuzzer's own timer
    // signal (EINTR), which is no finding.
    enginefolder::WriteFile(path, reinterpret_cast<const uint8_t*>(shipped.data()), shipped.size());
    return 0;
}
