// orvak_wordmeasure: for each word of a list (Windows-1252, one a line) and
// each of its look-alike corruptions (rn/m, cl/d, e/c, l/I/1, u/n, accents
// dropped), whether WordCost in modes 0 and 1 scores the word strictly lower.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/language.h"
#include "engine/core/paths.h"
#include "engine/text/languagemodel.h"
#include "engine/text/wordcost.h"

namespace fs = std::filesystem;

namespace {

// The engine finds its data below a program folder, in Resources/Orvak.
class ProgramFolder {
public:
    // The link target is made absolute because a relative one would be resolved against the
    // Resources folder holding the link, not the caller's working directory. The process id in the
    // name keeps runs going on at the same time apart.
    explicit ProgramFolder(const std::string& data) {
        root_ = fs::temp_directory_path() / ("orvak-wordmeasure-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "Resources");
        fs::create_directory_symlink(fs::absolute(data), root_ / "Resources" / "Orvak");
    }
    ~ProgramFolder() {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        // remove_all deletes the symlink itself and does not follow it, so the caller's data
        // folder stays intact.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string WithSeparator() const { return root_.string() + "/"; }

private:
    fs::path root_;
};

// Works byte by byte, which fits Windows-1252, where each character is one byte. Only the
// lower-case letters listed are mapped; other bytes pass through.
std::string DropAccents(const std::string& word) {
    static const std::string from =
        "\xE0\xE1\xE2\xE3\xE4\xE5\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF2\xF3\xF4\xF5\xF6"
        "\xF9\xFA\xFB\xFC\xFD\xFF\xF1\xE7";
    // Parallel to the table above: the byte at index i becomes to[i], so both strings must keep
    // the same length and order. For example \xE8, at index 6, becomes 'e'.
    static const std::string to = "aaaaaaeeeeiiiiooooouuuuyync";
    std::string out = word;
    for (char& c : out) {
        size_t at = from.find(c);
        if (at != std::string::npos) c = to[at];
    }
    return out;
}

// Each pair is {text in the word, text put in its place}. Direction matters, so a confusion that
// is tested both ways needs two entries.
const std::pair<const char*, const char*> kLookAlikes[] = {
    {"m",  "rn"},
    {"rn", "m" },
    {"d",  "cl"},
    {"cl", "d" },
    {"e",  "c" },
    {"c",  "e" },
    {"l",  "I" },
    {"l",  "1" },
    {"I",  "l" },
    {"u",  "n" },
    {"n",  "u" },
};

struct Tally {
    // wins and ties are indexed by the WordCost mode.
    long wins[2] = {}, ties[2] = {}, total = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: orvak_wordmeasure ORVAK_DATA_FOLDER LANGUAGE WORDS.txt\n");
        return 2;
    }
    ProgramFolder folder(argv[1]);
    engine::SetEngineProgramFolder(folder.WithSeparator().c_str());
    engine::BuildEngineResourceFolder();
    // A non-null token means failure and is printed as the reason. The program folder has to be
    // set before this point.
    if (engine::EngineErrorToken token = engine::LoadLanguageModel(argv[2])) {
        std::fprintf(stderr, "the language model did not load: %s\n", token);
        return 1;
    }
    std::map<std::string, Tally> tallies;
    std::ifstream in(argv[3], std::ios::binary);
    std::string word;
    auto count = [&](const std::string& kind, const std::string& good, const std::string& bad) {
        // Each pair is counted under its own kind and again under "all". Holding both pointers is
        // sound because inserting into a std::map does not move existing entries.
        for (Tally* t : {&tallies[kind], &tallies["all"]}) {
            t->total++;
            for (int mode = 0; mode < 2; mode++) {
                int32_t a = engine::WordCost(good.c_str(), mode), b = engine::WordCost(bad.c_str(), mode);
                // Lower cost is better, and equal costs count as a tie, not a win.
                t->wins[mode] += a < b;
                t->ties[mode] += a == b;
            }
        }
    };
    while (std::getline(in, word)) {
        if (word.empty() || word.size() > 30) continue;
        for (const auto& [from, to] : kLookAlikes) {
            // Only the first occurrence is replaced, so a word gives at most one pair per entry:
            // "modern" becomes "modem" through rn/m and "rnodern" through m/rn.
            size_t at = word.find(from);
            if (at != std::string::npos)
                count(std::string(from) + "/" + to, word,
                      word.substr(0, at) + to + word.substr(at + std::strlen(from)));
        }
        std::string plain = DropAccents(word);
        if (plain != word) count("accents", word, plain);
    }
    // An entry exists only once count has added to it, so total is at least 1 and the divisions
    // are defined; an empty word list prints nothing.
    for (const auto& [kind, t] : tallies)
        std::printf(
            "%s %-8s pairs %7ld  mode0 prefers %5.1f%% (ties %4.1f%%)  mode1 prefers %5.1f%% (ties "
            "%4.1f%%)\n",
            argv[2], kind.c_str(), t.total, 100.0 * t.wins[0] / t.total, 100.0 * t.ties[0] / t.total,
            100.0 * t.wins[1] / t.total, 100.0 * t.ties[1] / t.total);
    return 0;
}
