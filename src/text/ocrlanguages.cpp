// ocrlanguages.cpp: the OCR languages and the library's set-up (see
// ocrlanguages.h).
#include "text/ocrlanguages.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ocr/ocrfiles.h"
#include "reading/core/readingjob.h"
#include "text/textpass.h"

// Works out which OCR languages can be used on this machine and prepares the OCR library for a
// page. DetectOCRLanguages walks the language table, tests each language's files on disk and
// leaves the result in OcrLanguageInstalled; SetUpOcrLibrary reads that array together with
// TextLanguage to choose the languages its context is created with. Detection therefore has to run
// before set-up: the array starts out all false, and set-up then falls back to no language.
// LanguageCharacterSet depends on TextLanguage alone, whether or not that language is installed.
// Every path is built from the folder the text pass's seam supplies.
bool OcrLanguageInstalled[kOCRLanguageCount];
// An index into the same table as OcrLanguageInstalled. 0 is English, which is also the language
// SetUpOcrLibrary tries to add beside another one. The value comes from outside, so it is
// range-checked before it is used as a subscript.
int32_t TextLanguage = 0;

namespace {

// One language's letters beyond the common set that LanguageCharacterSet builds. A language
// without a row, such as index 5 or 38, gets the common set and nothing more. Rows are found by
// comparing the index, not by position, so gaps are harmless, but an index listed twice would have
// both rows appended.
struct LanguageLetters {
    // Language table index, compared directly with TextLanguage.
    int index;
    // Zero-terminated, one wchar_t per letter. A \x escape takes in every hex digit that follows
    // it, so a plain digit or a letter from a to f must not be typed straight after one; here the
    // next backslash or the closing quote ends each escape.
    const wchar_t* letters;
};
// clang-format off
const LanguageLetters kLanguageLetters[] = {
    {1, L"\x00C4\x00D6\x00DC\x00DF\x00E4\x00F6\x00FC\x00C6\x00E6\x0152\x0153"},  // German
    {2, L"\x00C0\x00C2\x00C7\x00C8\x00C9\x00CA\x00CB\x00CE\x00CF\x00D4\x00D9\x00DB\x00DC\x00E0\x00E2\x00E7\x00E8\x00E9\x00EA\x00EB\x00EE\x00EF\x00F4\x00F9\x00FB\x00FC\x0152\x0153"},  // French
    {3, L"\x00A1\x00BF\x00C1\x00C9\x00CD\x00D1\x00D3\x00DA\x00E1\x00E9\x00ED\x00F1\x00F3\x00FA"},  // Spanish
    {4, L"\x00C0\x00C8\x00C9\x00CC\x00D2\x00D9\x00E0\x00E7\x00E8\x00E9\x00EC\x00F2\x00F9"},  // Italian
    {6, L"\x00C4\x00C5\x00D6\x00E4\x00E5\x00F6"},  // Swedish
    {7, L"\x00C5\x00C6\x00D8\x00E5\x00E6\x00F8"},  // Danish
    {8, L"\x00C5\x00C6\x00D8\x00E5\x00E6\x00F8"},  // Norwegian
    {9, L"\x00C0\x00C1\x00C4\x00C7\x00C8\x00C9\x00CA\x00CB\x00CE\x00CF\x00D3\x00D6\x00DB\x00DC\x00E0\x00E1\x00E4\x00E7\x00E8\x00E9\x00EA\x00EB\x00EF\x00EE\x00F3\x00F6\x00FB\x00FC"},  // Dutch
    {10, L"\x00C0\x00C1\x00C2\x00C3\x00C7\x00C9\x00CA\x00CD\x00D3\x00D4\x00D5\x00DA\x00DC\x00E0\x00E1\x00E2\x00E3\x00E7\x00E9\x00EA\x00ED\x00F3\x00F4\x00F5\x00FA\x00FC"},  // Portuguese
    {11, L"\x00C0\x00C1\x00C2\x00C3\x00C7\x00C9\x00CA\x00CD\x00D3\x00D4\x00D5\x00DA\x00DC\x00E0\x00E1\x00E2\x00E3\x00E7\x00E9\x00EA\x00ED\x00F3\x00F4\x00F5\x00FA\x00FC"},  // Brazilian
    {12, L"\x00A1\x00BF\x00C0\x00C1\x00C2\x00C3\x00C7\x00C9\x00CA\x00CD\x00D1\x00D3\x00D4\x00D5\x00DA\x00E0\x00E1\x00E2\x00E3\x00E7\x00E9\x00EA\x00ED\x00F1\x00F3\x00F4\x00F5\x00FA"},  // Galician
    {13, L"\x00C1\x00C6\x00C9\x00CD\x00D0\x00D3\x00D6\x00DA\x00DD\x00DE\x00E1\x00E6\x00E9\x00ED\x00F0\x00F3\x00F6\x00FA\x00FD\x00FE"},  // Icelandic
    {14, L"\x0386\x0388\x0389\x038A\x038C\x038E\x038F\x0391\x0392\x0393\x0394\x0395\x0396\x0397\x0398\x0399\x039A\x039B\x039C\x039D\x039E\x039F\x03A0\x03A1\x03A3\x03A4\x03A5\x03A6\x03A7\x03A8\x03A9\x03AA\x03AB\x03AC\x03AD\x03AE\x03AF\x03B1\x03B2\x03B3\x03B4\x03B5\x03B6\x03B7\x03B8\x03B9\x03BA\x03BB\x03BC\x03BD\x03BE\x03BF\x03C0\x03C1\x03C2\x03C3\x03C4\x03C5\x03C6\x03C7\x03C8\x03C9\x03CA\x03CB\x03CC\x03CD\x03CE"},  // Greek
    {15, L"\x00C1\x00C9\x00CD\x00D3\x00DA\x00DD\x00E1\x00E9\x00ED\x00F3\x00FA\x00FD\x010C\x010D\x010E\x010F\x011A\x011B\x0147\x0148\x0158\x0159\x0160\x0161\x0164\x0165\x016E\x016F\x017D\x017E"},  // Czech
    {16, L"\x00C1\x00C9\x00CD\x00D3\x00D6\x00DA\x00DC\x00E1\x00E9\x00ED\x00F3\x00F6\x00FA\x00FC\x0150\x0151\x0170\x0171"},  // Hungarian
    {17, L"\x00D3\x00F3\x0104\x0105\x0106\x0107\x0118\x0119\x0141\x0142\x0143\x0144\x015A\x015B\x0179\x017A\x017B\x017C"},  // Polish
    {18, L"\x00C2\x00CE\x00E2\x00EE\x0102\x0103\x015E\x015F\x0162\x0163"},  // Romanian
    {19, L"\x00C1\x00C4\x00C9\x00CD\x00D3\x00D4\x00DA\x00DD\x00E1\x00E4\x00E9\x00ED\x00F3\x00F4\x00FA\x00FD\x010C\x010D\x010E\x010F\x013D\x013E\x0147\x0148\x0154\x0155\x0160\x0161\x0164\x0165\x017D\x017E"},  // Slovak
    {20, L"\x0106\x0107\x010C\x010D\x0110\x0111\x0160\x0161\x017D\x017E"},  // Croatian
    {21, L"\x042F\x0430\x0431\x0432\x0433\x0434\x0435\x0436\x0437\x0438\x0439\x043A\x043B\x043C\x043D\x043E\x043F\x0440\x0441\x0442\x0443\x0444\x0445\x0446\x0447\x0448\x0449\x044A\x044B\x044C\x044D\x044E\x044F\x0451\x0452\x0458\x0459\x045A\x045B\x045F\x0401\x0404\x0406\x0407\x0410\x0411\x0412\x0413\x0414\x0415\x0416\x0417\x0418\x0419\x041A\x041B\x041C\x041D\x041E\x041F\x0420\x0421\x0422\x0423\x0424\x0425\x0426\x0427\x0428\x0429\x042C\x042E"},  // Serbian
    {22, L"\x010C\x010D\x0160\x0161\x017D\x017E"},  // Slovenian
    {23, L"\x00C0\x00C2\x00C4\x00C7\x00C8\x00C9\x00CA\x00CB\x00CC\x00CD\x00CE\x00CF\x00D4\x00D6\x00D9\x00DB\x00DC\x00E0\x00E2\x00E4\x00E7\x00E8\x00E9\x00EA\x00EB\x00EE\x00EF\x00F4\x00F6\x00F9\x00FB\x00FC"},  // Luxemburgh
    {24, L"\x00C1\x00C5\x00D6\x00E1\x00E5\x00F6"},  // Finnish
    {25, L"\x00C7\x00D4\x00D6\x00DC\x00E7\x00F4\x00F6\x00FC\x011E\x011F\x0130\x0131\x015E\x015F"},  // Turkish
    {26, L"\x0402\x0408\x0409\x040A\x040B\x040F\x0401\x0410\x0411\x0412\x0413\x0414\x0415\x0416\x0417\x0418\x0419\x041A\x041B\x041C\x041D\x041E\x041F\x0420\x0421\x0422\x0423\x0424\x0425\x0426\x0427\x0428\x0429\x042A\x042B\x042C\x042D\x042E\x042F\x0430\x0431\x0432\x0433\x0434\x0435\x0436\x0437\x0438\x0439\x043A\x043B\x043C\x043D\x043E\x043F\x0440\x0441\x0442\x0443\x0444\x0445\x0446\x0447\x0448\x0449\x044A\x044B\x044C\x044D\x044E\x044F\x0451"},  // Russian
    {27, L"\x0401\x0406\x040E\x0410\x0411\x0412\x0413\x0414\x0415\x0416\x0417\x0418\x0419\x041A\x041B\x041C\x041D\x041E\x041F\x0420\x0421\x0422\x0423\x0424\x0425\x0426\x0427\x0428\x0429\x042A\x042B\x042C\x042D\x042E\x042F\x0430\x0431\x0432\x0433\x0434\x0435\x0436\x0437\x0438\x0439\x043A\x043B\x043C\x043D\x043E\x043F\x0440\x0441\x0442\x0443\x0444\x0445\x0446\x0447\x0448\x0449\x044A\x044B\x044C\x044D\x044E\x044F\x0451\x0456\x045E"},  // Byelorussian
    {28, L"\x0401\x0404\x0406\x0407\x0410\x0411\x0412\x0413\x0414\x0415\x0416\x0417\x0418\x0419\x041A\x041B\x041C\x041D\x041E\x041F\x0420\x0421\x0422\x0423\x0424\x0425\x0426\x0427\x0428\x0429\x042C\x042E\x042F\x0430\x0431\x0432\x0433\x0434\x0435\x0436\x0437\x0438\x0439\x043A\x043B\x043C\x043D\x043E\x043F\x0440\x0441\x0442\x0443\x0444\x0445\x0446\x0447\x0448\x0449\x044C\x044E\x044F\x0451\x0454\x0456\x0457"},  // Ukrainian
    {29, L"\x0403\x0405\x0408\x0409\x040A\x040C\x040F\x0410\x0411\x0412\x0413\x0414\x0415\x0416\x0417\x0418\x0419\x041A\x041B\x041C\x041D\x041E\x041F\x0420\x0421\x0422\x0423\x0424\x0425\x0426\x0427\x0428\x0430\x0431\x0432\x0433\x0434\x0435\x0436\x0437\x0438\x043A\x043B\x043C\x043D\x043E\x043F\x0440\x0441\x0442\x0443\x0444\x0445\x0446\x0447\x0448\x0453\x0455\x0458\x0459\x045A\x045C\x045F"},  // Macedonian
    {30, L"\x0401\x0410\x0411\x0412\x0413\x0414\x0415\x0416\x0417\x0418\x0419\x041A\x041B\x041C\x041D\x041E\x041F\x0420\x0421\x0422\x0423\x0424\x0425\x0426\x0427\x0428\x0429\x042A\x042B\x042C\x042D\x042E\x042F\x0430\x0431\x0432\x0433\x0434\x0435\x0436\x0437\x0438\x0439\x043A\x043B\x043C\x043D\x043E\x043F\x0440\x0441\x0442\x0443\x0444\x0445\x0446\x0447\x0448\x0449\x044A\x044B\x044C\x044D\x044E\x044F\x0451"},  // Bulgarian
    {31, L"\x00C4\x00D5\x00D6\x00DC\x00E4\x00F5\x00F6\x00FC"},  // Estonian
    {32, L"\x0104\x0105\x010C\x010D\x0116\x0117\x0118\x0119\x012E\x012F\x0160\x0161\x016A\x016B\x0172\x0173\x017D\x017E"},  // Lithuanian
    {33, L"\x00C1\x00C9\x00CA\x00CB\x00CF\x00D3\x00E1\x00E9\x00EA\x00EB\x00EF\x00F3"},  // Afrikaans
    {34, L"\x00C7\x00CB\x00E7\x00EB"},  // Albanian
    {35, L"\x00A1\x00BF\x00C0\x00C7\x00C8\x00C9\x00CC\x00CF\x00D1\x00D2\x00D3\x00DA\x00DC\x00E0\x00E7\x00E8\x00E9\x00EA\x00EC\x00EF\x00F1\x00F2\x00F3\x00FA\x00FC"},  // Catalan
    {36, L"\x00C1\x00C9\x00CD\x00D3\x00DA\x00E1\x00E9\x00ED\x00F3\x00FA"},  // Gaelic (Irish)
    {37, L"\x00C0\x00C1\x00C8\x00CC\x00D2\x00D3\x00D9\x00E0\x00E1\x00E8\x00EC\x00F2\x00F3\x00F9"},  // Gaelic (Scottish)
    {39, L"\x00CA\x00D1\x00DA\x00EA\x00F1\x00FA"},  // Breton
    {40, L"\x00C0\x00C8\x00CC\x00D2\x00D9\x00E0\x00E8\x00EC\x00F2\x00F9"},  // Corsican
    {41, L"\x00C2\x00CA\x00CB\x00D4\x00DA\x00DB\x00E2\x00EA\x00EB\x00F4\x00FA\x00FB"},  // Frisian
    {42, L"\x00C5\x00C6\x00D8\x00E5\x00E6\x00F8"},  // Nynorsk
    {46, L"\x00C0\x00C1\x00C2\x00C9\x00CA\x00CD\x00CE\x00D2\x00D3\x00D4\x00DA\x00DB\x00E0\x00E1\x00E2\x00E9\x00EA\x00ED\x00EE\x00F2\x00F3\x00F4\x00FA\x00FB"},  // Tagalog
    {51, L"\x00D1\x00F1"},  // Quechua
    {52, L"\x00A1\x00BF\x00C1\x00C4\x00C9\x00CD\x00CF\x00D1\x00D3\x00DA\x00E1\x00E4\x00E9\x00ED\x00EF\x00F1\x00F3\x00FA"},  // Aymara
    {53, L"\x00C1\x00C6\x00D0\x00CD\x00D3\x00D8\x00DA\x00DD\x00E1\x00E6\x00F0\x00ED\x00F3\x00F8\x00FA\x00FD"},  // Faroese
    {54, L"\x00C0\x00C2\x00C8\x00CA\x00CC\x00CE\x00D2\x00D4\x00E0\x00E2\x00E8\x00EA\x00EC\x00EE\x00F2\x00F4"},  // Friulan
    {56, L"\x00C8\x00C9\x00D2\x00E8\x00E9\x00F2"},  // Haitian Creole
    {57, L"\x00C0\x00C2\x00C8\x00CA\x00D2\x00D6\x00DC\x00E0\x00E2\x00E8\x00EA\x00F2\x00F6\x00FC"},  // Rhaeto-Roman
    {58, L"\x00C0\x00C8\x00CC\x00D2\x00D9\x00E0\x00E8\x00EC\x00F2\x00F9"},  // Sardinian
    {59, L"\x00C7\x00CA\x00CE\x00DB\x00E7\x00EA\x00EE\x00FB\x015E\x015F"},  // Kurdish
    {62, L"\x00E4\x00E5\x00F1\x00C4\x00C5\x00D1"},  // Chamorro
    {72, L"\x00C1\x00C2\x00C9\x00CD\x00CE\x00D4\x00DB\x00E1\x00E2\x00E9\x00ED\x00EE\x00F4\x00FB"},  // Mayan
    {73, L"\x0112\x0113"},  // Minangkabau
    {77, L"\x0100\x012A\x014C\x016A\x0101\x012B\x014D\x016B"},  // Samoan
    {78, L"\x00C0\x00C1\x00C8\x00C9\x00CC\x00CD\x00D2\x00D3\x00D9\x00DA\x00E0\x00E1\x00E8\x00E9\x00EC\x00ED\x00F2\x00F3\x00F9\x00FA"},  // Shona
    {80, L"\x0160\x0161"},  // Sotho
    {81, L"\x011A\x011B"},  // Sundanese
    {82, L"\x00C2\x00CA\x00CF\x00D4\x00E2\x00EA\x00EF\x00F4"},  // Tahitian
    {84, L"\x0160\x0161"},  // Tswana
    {85, L"\x00C0\x00C2\x00C8\x00C9\x00CA\x00CB\x00D1\x00D3\x00D4\x00DB\x00E0\x00E2\x00E8\x00E9\x00EA\x00EB\x00F1\x00F3\x00F4\x00FB"},  // Wolof
    {86, L"\x00C4\x00CB\x00CF\x00D6\x00DC\x00E4\x00EB\x00EF\x00F6\x00FC"},  // Xhosa
    {87, L"\x00A1\x00BF\x00C1\x00C9\x00CD\x00D1\x00D3\x00DA\x00E1\x00E9\x00ED\x00F1\x00F3\x00FA"},  // Zapotec
    {90, L"\x00C0\x00C1\x00C7\x00C8\x00C9\x00CD\x00D2\x00D3\x00DA\x00E0\x00E1\x00E7\x00E8\x00E9\x00ED\x00F2\x00F3\x00FA"},  // Occitan
    {91, L"\x00C7\x00E7"},  // Manx
    {98, L"\x00C1\x00CD\x00DA\x00E1\x00ED\x00FA"},  // Ilocano
    {102, L"\x0106\x010C\x0110\x0160\x017D\x0107\x010D\x0111\x0161\x017E"},  // Serbian Latin
    {103, L"\x00C6\x00E6\x0152\x0153"},  // Latin
    {104, L"\x0100\x0101\x010C\x010D\x0112\x0113\x0122\x0123\x012A\x012B\x0136\x0137\x013B\x013C\x0145\x0146\x0156\x0157\x0160\x0161\x00DC\x00FC\x016A\x016B\x017D\x017E"},  // Latvian
};
// clang-format on

#ifdef _WIN32
const char kSeparator = '\\';
#else
// A single char, so it may only be added to a std::string. In the paths below the leftmost operand
// is always a string; adding it to a bare literal would move the pointer instead of joining text.
const char kSeparator = '/';
#endif

// The folder must come with its trailing separator, because callers append "Resources" directly.
// With no hook, or a null from it, the result is empty and the paths become relative to the
// current directory.
std::string ProgramFolder() {
    const char* folder = GetTextPassSeam().programFolder ? GetTextPassSeam().programFolder() : nullptr;
    return folder ? folder : "";
}

// Tests by opening for reading, so a file that is there but cannot be opened counts as absent,
// which suits callers that need to read it.
bool FileExists(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

// The engine language a language file names, or empty when the file cannot
// be read.
std::string EngineLanguageOf(const std::string& path) {
    // An empty result covers both a file that cannot be opened and one that does not parse;
    // DetectOCRLanguages treats the two alike.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    // One byte more than the limit, so that a file over the limit reaches the parser with a size
    // above it instead of looking like one of exactly the permitted size.
    std::vector<uint8_t> bytes(ocrfiles::kMaxFileBytes + 1);
    // Cut down to the bytes really read, so the parser sees the true length and not the zero
    // padding. The old size is passed to fread before the resize takes effect.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    ocrfiles::LanguageFile language;
    if (!ocrfiles::ParseLanguageFile(bytes.data(), bytes.size(), &language)) return {};
    return language.engine;
}

// Without a debug hook the text is dropped, so callers need not test for one.
void DebugLine(const char* text) {
    if (GetReadingServiceHooks().debugOutput) GetReadingServiceHooks().debugOutput(text);
}

// Sends the error as separate lines through one reused buffer; snprintf cuts a long source path to
// fit it. A null file name is replaced by an empty one, since %s must not be given a null pointer.
void ReportLibraryError(const IDRS::IDRSException& e) {
    char text[400];
    DebugLine("An error occured in the iDRS.\n");
    std::snprintf(text, sizeof text, "Code %d\n", e.GetCode());
    DebugLine(text);
    std::snprintf(text, sizeof text, "File %s\n", e.GetSrcFile() ? e.GetSrcFile() : "");
    DebugLine(text);
    std::snprintf(text, sizeof text, "Line %d\n", e.GetSrcLine());
    DebugLine(text);
    if (e.GetCode() == IDRS::kIdrsErrorFileNotLoaded)
        DebugLine("Unable to load the specified file. Please check its path.\n");
}

// Unloading can itself throw; the set-up has failed either way.
void UnloadQuietly() {
    // Called from inside SetUpOcrLibrary's catch blocks: an exception leaving here would skip
    // their "return false" and reach the caller. Only the library's own exception type is stopped.
    try {
        IDRS::CIDRS::Unload();
    } catch (const IDRS::IDRSException&) {
    }
}

}  // namespace

// Ends with a separator, so a file name can be appended as it is.
std::string OcrResourceFolder() { return ProgramFolder() + "Resources" + kSeparator + "iDRS" + kSeparator; }

// Builds the two paths without looking at the disk; DetectOCRLanguages does that. `code` and
// `script` point at the table's own text, while the paths are new strings. For an index without an
// entry, `out` is left untouched.
bool OCRLanguageTable(int index, OcrLanguageFiles* out) {
    const IDRS::OcrLanguageEntry* entry = IDRS::OcrLanguageAt(index);
    if (!entry) return false;
    const std::string folder = OcrResourceFolder();
    *out = {entry->code, entry->script, folder + entry->code + ".ytr", folder + entry->script + ".ocr"};
    return true;
}

// A language counts as installed only after three files are found: its own, its script's, and the
// engine data that its own file names. The last path can't be formed until the language file has
// been read and parsed.
void DetectOCRLanguages() {
    const std::string langs =
        ProgramFolder() + "Resources" + kSeparator + "Orvak" + kSeparator + "Langs" + kSeparator;
    for (int i = 0; i < kOCRLanguageCount; i++) {
        // Cleared first, so that the `continue` below leaves the language out and a repeated call
        // forgets one whose files have since gone.
        OcrLanguageInstalled[i] = false;
        OcrLanguageFiles files;
        // The order matters: `files` is filled only when the table lookup succeeds, and the ||
        // stops before its paths are used otherwise.
        if (!OCRLanguageTable(i, &files) || !FileExists(files.languageFile) || !FileExists(files.scriptFile))
            continue;
        // A language file whose engine data is missing cannot be read.
        const std::string engine = EngineLanguageOf(files.languageFile);
        // The empty test must come first. With an empty name the path would lead to a
        // "langdata.txt" directly in the Langs folder, and a stray file there would make an
        // unreadable language look installed.
        OcrLanguageInstalled[i] = !engine.empty() && FileExists(langs + engine + kSeparator + "langdata.txt");
    }
}

// Appends the common characters, then the language's row. For Sotho (80) that is 62 digits and
// letters, 25 signs from the three ranges, 9 more from the literal and 2 of its own: 98 in all.
std::wstring LanguageCharacterSet() {
    if (TextLanguage == 0) return {};
    std::wstring set;
    for (wchar_t c = L'0'; c <= L'9'; c++) set += c;
    for (wchar_t c = L'A'; c <= L'Z'; c++) set += c;
    for (wchar_t c = L'a'; c <= L'z'; c++) set += c;
    // The three ranges run from ! to /, from : to @ and from [ to ]. Space, ^, the backquote, |
    // and ~ are in none of them, nor in the literal that follows, so they are not in the set.
    for (wchar_t c = 0x21; c <= 0x2F; c++) set += c;
    for (wchar_t c = 0x3A; c <= 0x40; c++) set += c;
    for (wchar_t c = 0x5B; c <= 0x5D; c++) set += c;
    set += L"_{}\x00AB\x00B0\x00BB\x20AC\x00A3\x00A5";
    for (const LanguageLetters& l : kLanguageLetters)
        if (l.index == TextLanguage) set += l.letters;
    return set;
}

// Works in two stages, each with its own handler: the modules first, then the context that needs
// them. On success nothing is unloaded here, so the library stays loaded for the caller.
bool SetUpOcrLibrary(IDRS::COCRContext* context) {
    // Zeroed as a whole, since only the first record gets a folder. The subscript is not the
    // module number: modules[1] is passed for module 2.
    IDRS::IDRS_MODULE_SETUP modules[2] = {};
    // Bounded by the array and always terminated. Going through %s keeps a percent sign in the
    // path from being read as a format.
    std::snprintf(modules[0].resourceFolder, sizeof modules[0].resourceFolder, "%s",
                  OcrResourceFolder().c_str());
    try {
        IDRS::CIDRS::SetupModule(0, &modules[0], sizeof modules[0]);
        IDRS::CIDRS::SetupModule(2, &modules[1], sizeof modules[1]);
    } catch (const IDRS::IDRSException&) {
        // The first module may already be set up when the second one throws, so the library is
        // unloaded here too.
        UnloadQuietly();
        return false;
    }
    // Guards the subscript on the next line. An index out of range, like a language that is not
    // installed, leads to kOcrNoLanguage and not to a failure.
    const bool known = TextLanguage >= 0 && TextLanguage < kOCRLanguageCount;
    const int language =
        known && OcrLanguageInstalled[TextLanguage] ? int(TextLanguage) : IDRS::kOcrNoLanguage;
    // English already waits in the second place; `count` alone decides whether it is used.
    int languages[2] = {language, 0};
    int count = 1;
    try {
        // English joins as second language if it is installed and compatible. German (1) then
        // gives {1, 0} with count 2, while English itself stays at count 1 and is not listed
        // twice. The test is inside the try, so an exception from it is handled like one from
        // Create.
        if (language != 0 && OcrLanguageInstalled[0] && IDRS::CLngUtils::TestCompatibility(language, 0))
            count = 2;
        *context = IDRS::COCRContext::Create(languages, count, 0, 2, 0, 1, u"");
        // By now `context` already holds the new context. If this call or the next throws, the
        // handler below empties it again, so a half-configured context never goes back to the
        // caller.
        context->SetAdvancedParameters(0, 0, 0, 0, 0, 0, 1, 0);
        context->SetWorkDepth(255);
    } catch (const IDRS::IDRSException& e) {
        // Reported while the exception is at hand, then the context is emptied before the library
        // under it is unloaded.
        ReportLibraryError(e);
        *context = {};
        UnloadQuietly();
        return false;
    }
    return true;
}
