// paths.h: the engine's data folder, its file paths and file access.
//
// Paths inside the engine are narrow strings with "\" separators, as on Windows.
// The data folder is the program folder followed by "Resources\Orvak":
//   User\dict.txt                     the user dictionary
//   Langs\<language>\sylngram.bin     the language's letter n-grams
//   Langs\<language>\langdata.txt     the language's data
//   Learned\Text                      the text glyph classifier
//   Learned\nhOLD, Learned\fssOLD     notehead and symbol prototypes
// Every path lives in a buffer of kEnginePathSize characters; a path that does
// not fit comes back empty, and the loader that opens it fails with its token.
#pragma once

#include <cstdio>

namespace engine {

inline constexpr int kEnginePathSize = 264;
inline constexpr const char* kEngineDataSubfolder = "Resources\\Orvak";

// The program folder (ending in "\"), which the application sets at start-up.
// Kept as given; EngineInit builds the data folder from it.
void SetEngineProgramFolder(const char* folder);

// The program folder + "Resources\Orvak"; rebuilt by every EngineInit.
extern char EngineResourceFolder[kEnginePathSize];
// Fatal when the result would not fit its buffer.
void BuildEngineResourceFolder();

// out (kEnginePathSize characters) = folder + "\" + name; empty when name is
// null or the result would not fit. Returns out.
char* JoinEnginePath(const char* folder, const char* name, char* out);

// Paths of the data files, each in a buffer of its own, overwritten when the same
// path is built again.
const char* LanguageNgramPath(const char* language);
const char* LanguageDataPath(const char* language);
const char* SymbolPrototypePath();
const char* NoteheadPrototypePath();
const char* TextClassifierPath();
const char* UserDictionaryPath();

// fopen for an engine path. Off Windows the "\" separators become "/", so the
// same data folder layout works in the native build.
FILE* OpenEngineFile(const char* path, const char* mode);

// Reads one white-space-delimited token of at most length - 1 characters into
// buffer and returns its length, 0 at the end of the file. The character that
// ends the token (white space, or the first one that did not fit) stays in the
// file, so an over-long run comes back as the next token.
int ReadEngineToken(FILE* file, char* buffer, int length);

}  // namespace engine
