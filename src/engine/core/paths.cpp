// paths.cpp: data folder, path building, file opening and the token reader.
#include "engine/core/paths.h"

#include <cstring>

#include "engine/core/fatal.h"

namespace engine {

// Turns the program folder into the data folder and then into file paths, joining the parts in
// static buffers. The program folder must be set before BuildEngineResourceFolder runs, and the
// path functions read EngineResourceFolder when called, so a path built earlier does not follow a
// later rebuild. A missing or over-long part gives an empty path, which OpenEngineFile answers
// with null, so the failure shows at the open. The token reader works on an open FILE and uses
// none of this state.
char EngineResourceFolder[kEnginePathSize];

static char gProgramFolder[kEnginePathSize];
static bool gProgramFolderTooLong;  // remembered so that EngineInit can refuse it

// One buffer per file kind, so that a loader holding one path is not disturbed
// by another being built.
static char gNgramPath[kEnginePathSize];
static char gLanguageDataPath[kEnginePathSize];
static char gSymbolPrototypePath[kEnginePathSize];
static char gNoteheadPrototypePath[kEnginePathSize];
static char gTextClassifierPath[kEnginePathSize];
static char gUserDictionaryPath[kEnginePathSize];

void SetEngineProgramFolder(const char* folder) {
    if (!folder) folder = "";
    // The NUL needs a place too, so 263 characters are the most that fit. A longer folder is
    // stored as empty, and only this flag tells it from a folder given as empty.
    gProgramFolderTooLong = std::strlen(folder) >= sizeof gProgramFolder;
    if (gProgramFolderTooLong) folder = "";
    std::strcpy(gProgramFolder, folder);
}

void BuildEngineResourceFolder() {
    // The subfolder takes 15 characters, so the program folder may have at most 248: 248 + 15 =
    // 263, plus the NUL.
    if (gProgramFolderTooLong ||
        std::strlen(gProgramFolder) + std::strlen(kEngineDataSubfolder) >= sizeof EngineResourceFolder)
        RaiseEngineFatal("the engine's data folder path is too long");
    std::strcpy(EngineResourceFolder, gProgramFolder);
    std::strcat(EngineResourceFolder, kEngineDataSubfolder);
}

char* JoinEnginePath(const char* folder, const char* name, char* out) {
    if (!out) RaiseEngineFatal("JoinEnginePath without a buffer");
    if (!folder) folder = "";
    // The 2 stands for the separator and the NUL, so folder and name may total at most 261
    // characters.
    if (!name || std::strlen(folder) + std::strlen(name) + 2 >= static_cast<size_t>(kEnginePathSize)) {
        out[0] = '\0';
        return out;
    }
    char joined[kEnginePathSize];  // folder may be out itself
    std::strcpy(joined, folder);
    std::strcat(joined, "\\");
    std::strcat(joined, name);
    std::strcpy(out, joined);
    return out;
}

// folder\first\second: an empty first part leaves the whole path empty.
static const char* JoinTwice(const char* folder, const char* first, const char* second, char* out) {
    JoinEnginePath(folder, first, out);
    // Joining onto an empty folder would give "\second", a path from the root, instead of a
    // failure.
    if (out[0] == '\0') return out;
    return JoinEnginePath(out, second, out);
}

static const char* LanguageFilePath(const char* language, const char* file, char* out) {
    char languageFolder[kEnginePathSize];
    JoinTwice(EngineResourceFolder, "Langs", language, languageFolder);
    // The same guard as in JoinTwice; a null language ends here as an empty path.
    if (languageFolder[0] == '\0') {
        out[0] = '\0';
        return out;
    }
    return JoinEnginePath(languageFolder, file, out);
}

const char* LanguageNgramPath(const char* language) {
    return LanguageFilePath(language, "sylngram.bin", gNgramPath);
}
const char* LanguageDataPath(const char* language) {
    return LanguageFilePath(language, "langdata.txt", gLanguageDataPath);
}
const char* SymbolPrototypePath() {
    return JoinTwice(EngineResourceFolder, "Learned", "fssOLD", gSymbolPrototypePath);
}
const char* NoteheadPrototypePath() {
    return JoinTwice(EngineResourceFolder, "Learned", "nhOLD", gNoteheadPrototypePath);
}
const char* TextClassifierPath() {
    return JoinTwice(EngineResourceFolder, "Learned", "Text", gTextClassifierPath);
}
const char* UserDictionaryPath() {
    return JoinTwice(EngineResourceFolder, "User", "dict.txt", gUserDictionaryPath);
}

FILE* OpenEngineFile(const char* path, const char* mode) {
    if (!path || path[0] == '\0') return nullptr;
#ifdef _WIN32
    return std::fopen(path, mode);
#else
    char native[kEnginePathSize];
    if (std::strlen(path) >= sizeof native) return nullptr;
    std::strcpy(native, path);
    for (char* c = native; *c; c++)
        if (*c == '\\') *c = '/';
    return std::fopen(native, mode);
#endif
}

// A fixed set, so that token boundaries do not depend on the C locale as isspace does.
static bool IsTokenSpace(int c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

int ReadEngineToken(FILE* file, char* buffer, int length) {
    // With length 1 no character could be stored, and the 0 returned would read as the end of the
    // file.
    if (!file || !buffer || length < 2) RaiseEngineFatal("ReadEngineToken without room for a character");
    int c = std::getc(file);
    while (c != EOF && IsTokenSpace(c)) c = std::getc(file);
    int stored = 0;
    while (c != EOF && !IsTokenSpace(c) && stored < length - 1) {
        buffer[stored++] = static_cast<char>(c);
        c = std::getc(file);
    }
    // With length 4, "abcdef" gives "abc", puts 'd' back and gives "def" on the next call. One
    // pushed-back character is all that ungetc guarantees.
    if (c != EOF) std::ungetc(c, file);
    buffer[stored] = '\0';
    return stored;
}

}  // namespace engine
