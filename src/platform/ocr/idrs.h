// idrs.h: the OCR library's calls as page reading makes them (namespace IDRS),
// and our layer behind them, which reads with the engine's own text reader.
//
// Per page: CIDRS::SetupModule (0, then 2), COCRContext::Create with the
// languages, CReader and CPage; per line image CPage::SetSourceImage (the rows
// are pulled through a CLineReader during the call), CReader::Analyze and
// CReader::Recognize, then the zones and their meaning elements; at the end
// CIDRS::Unload. Every call may throw IDRSException.
//
// The objects are handles: copies share one object, and a default-made handle
// is empty (IsNull). A page's results last until its next source image.
//
// A scripted mode (SetOcrScript) replaces the reading by canned zones, one
// list per source image, and makes any chosen call fail; tests use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace IDRS {

const int kIdrsErrorFileNotLoaded = 1002;  // a language or script file could not be loaded
const int kIdrsErrorFailure = 1;           // anything else the library cannot do

class IDRSException {
public:
    IDRSException(int code, const char* file, int line) : code_(code), file_(file), line_(line) {}
    int GetCode() const { return code_; }
    const char* GetSrcFile() const { return file_; }
    int GetSrcLine() const { return line_; }

private:
    int code_;
    const char* file_;
    int line_;
};

// Module 0's set-up block: the folder of the language and script files, in the
// ANSI code page, with or without its trailing separator.
struct IDRS_MODULE_SETUP {
    char resourceFolder[520];
};

class CIDRS {
public:
    static void SetupModule(int module, const void* block, size_t bytes);
    // Releases everything the set-up and the contexts loaded; harmless when
    // nothing is loaded.
    static void Unload();
};

class CLngUtils {
public:
    // Non-zero when the two languages can be read together: both have a
    // language file in the set-up folder, of the same script.
    static int TestCompatibility(int first, int second);
};

// The rows of a source image, pulled one by one while the image is set.
class CLineReader {
public:
    virtual ~CLineReader() = default;
    // Copies the first `bytes` bytes of row `row` into `buffer`; returns the
    // bytes copied.
    virtual uint32_t ReadLine(uint32_t row, uint8_t* buffer, uint32_t bytes) = 0;
};

struct IDRS_RECT {
    int32_t top, left, bottom, right;  // the library's order
};

const int kIdrsImageBlackWhite = 1;  // 1 bit a pixel, leftmost in the top bit, 1 ink
const int kIdrsImageGrey = 2;        // a byte a pixel, 127 or less ink

const int kMeaningText = 0;
const int kMeaningFormat = 1;
const int kFormatLineEnd = 3;
const int kFormatSpace = 5;
// Attribute bits of a text element.
const uint32_t kAttributeUnderline = 1u << 0;
const uint32_t kAttributeBold = 1u << 1;
const uint32_t kAttributeItalic = 1u << 2;

struct ContextData;
struct PageData;
struct ReaderData;

class COCRContext {
public:
    // Loads the languages' files (kIdrsErrorFileNotLoaded when one is missing
    // or unreadable) and the reader of the first language.
    static COCRContext Create(const int* languages, int count, int second, int third, int fourth, int flag,
                              const char16_t* text);
    void SetAdvancedParameters(int a, int b, int c, int d, int e, int f, int g, int h);
    void SetWorkDepth(int depth);
    bool IsNull() const { return !data_; }

private:
    friend class CReader;
    std::shared_ptr<ContextData> data_;
};

class CMeaningElt;
class CZoneMeaning;

class CZone {
public:
    bool HasMeaning() const;
    CZoneMeaning Meaning() const;

private:
    friend class CPage;
    std::shared_ptr<PageData> page_;
    int index_ = 0;
};

class CZoneMeaning {
public:
    int GetCount() const;
    CMeaningElt GetAt(int index) const;

private:
    friend class CZone;
    std::shared_ptr<PageData> page_;
    int zone_ = 0;
};

class CMeaningElt {
public:
    int GetMEType() const;

private:
    friend class CZoneMeaning;
    friend class CMeaningEltTxt;
    friend class CMeaningEltFmtNfo;
    std::shared_ptr<PageData> page_;
    int zone_ = 0, index_ = 0;
};

class CMeaningEltTxt {
public:
    CMeaningEltTxt() = default;
    explicit CMeaningEltTxt(const CMeaningElt& element);
    bool IsNull() const { return !page_; }
    IDRS_RECT GetPosition() const;
    uint32_t GetAttributes() const;
    int GetLength() const;  // characters of GetBuffer
    int GetStatus() const;  // 0 most certain .. 255
    const char16_t* GetBuffer() const;
    // The next alternative reading, or an empty element (length 0) after the last.
    CMeaningEltTxt GetAlternative() const;

private:
    std::shared_ptr<PageData> page_;
    int zone_ = 0, index_ = 0;
    int alternative_ = 0;  // 0 the element's own reading
};

class CMeaningEltFmtNfo {
public:
    explicit CMeaningEltFmtNfo(const CMeaningElt& element);
    int GetFmtNfoType() const;

private:
    std::shared_ptr<PageData> page_;
    int zone_ = 0, index_ = 0;
};

class CPage {
public:
    static CPage Create();
    bool IsNull() const { return !data_; }
    // Pulls height rows of the image's row length through `reader`.
    void SetSourceImage(int width, int height, int imageType, int dpi, CLineReader& reader, int flag);
    int GetZoneCount() const;
    CZone GetZoneAt(int index) const;

private:
    friend class CReader;
    std::shared_ptr<PageData> data_;
};

class CReader {
public:
    static CReader Create();
    bool IsNull() const { return !data_; }
    void SetOCRParameters(const COCRContext& context);
    void SetOrientationDetectionParameters(int first, int second);
    void Analyze(CPage& page, int flag);
    void Recognize(CPage& page, int first, int second);

private:
    std::shared_ptr<ReaderData> data_;
};

// ---- The scripted mode ----

enum class OcrCall {
    kNone,
    kSetupModule,
    kTestCompatibility,
    kCreateContext,
    kSetAdvancedParameters,
    kSetWorkDepth,
    kCreateReader,
    kSetOCRParameters,
    kCreatePage,
    kSetSourceImage,
    kSetOrientationDetection,
    kAnalyze,
    kRecognize,
    kGetZoneCount,
    kGetZoneAt,
    kMeaning,
    kReadElement,  // any read of a meaning element
    kUnload,
};

struct CannedAlternative {
    std::u16string text;
    int status = 0;
};
struct CannedElement {
    int type = kMeaningText;
    std::u16string text;
    IDRS_RECT position{};
    uint32_t attributes = 0;
    int status = 0;
    std::vector<CannedAlternative> alternatives;
    int formatType = 0;
};
struct CannedZone {
    bool hasMeaning = true;
    std::vector<CannedElement> elements;
};

struct OcrScript {
    // The zones Recognize gives for the first, second, ... source image; an
    // image past the list gives none.
    std::vector<std::vector<CannedZone>> images;
    OcrCall failAt = OcrCall::kNone;  // this call throws ...
    int failOnCall = 1;               // ... on its n-th time
    int failCode = kIdrsErrorFailure;
    bool compatible = true;  // what TestCompatibility answers
};
void SetOcrScript(const OcrScript& script);
// Back to reading with the engine.
void ClearOcrScript();

// What the layer was asked to do since the last reset (set-ups, unloads, the
// last source image as the library received it).
struct OcrActivity {
    int setupModules = 0;
    int contexts = 0;
    int sourceImages = 0;
    int unloads = 0;
    bool loaded = false;         // set up and not yet unloaded
    std::vector<int> languages;  // of the last context
    int lastWidth = 0, lastHeight = 0, lastType = 0, lastDpi = 0;
    std::vector<uint8_t> lastRows;  // height rows of the row length the reader was asked for
    uint32_t lastRowBytes = 0;
};
const OcrActivity& GetOcrActivity();
void ResetOcrActivity();

}  // namespace IDRS
