// idrs.cpp: the OCR layer (see idrs.h). It reads a line image with the
// engine's text reader: the image becomes an engine "textline" bitmap, the
// recogniser's words become text elements, one per character, parted by
// format elements.
#include "platform/ocr/idrs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/fatal.h"
#include "engine/core/pagebitmap.h"
#include "engine/core/runs.h"
#include "engine/text/linerecogniser.h"
#include "engine/text/textreset.h"
#include "engine/text/textsetup.h"
#include "platform/ocr/ocrfiles.h"
#include "platform/ocr/ocrlanguagetable.h"

namespace IDRS {

// A read page's zones and elements hold what a script's canned ones hold.
using ElementData = CannedElement;
using ZoneData = CannedZone;
// Reads a line image into zones of text and format elements, or hands out a script's canned zones
// instead. The handles for zones, meanings and elements share one PageData and find their place in
// it by index, so reading a new image or recognising again changes what older handles see.
// SetupModule supplies the folder, COCRContext::Create loads the engine, SetOCRParameters gives
// the reader its context, SetSourceImage copies the rows and Recognize fills the zones. The
// folder, engine flag, script and counters are shared by the whole process in gLayer, without
// locking. Failures leave as IDRSException.
struct PageData {
    int width = 0, height = 0, type = 0, dpi = 0;
    uint32_t rowBytes = 0;
    std::vector<uint8_t> rows;
    std::vector<ZoneData> zones;
};
// One or two language numbers, as passed to COCRContext::Create; they may include kOcrNoLanguage.
struct ContextData {
    std::vector<int> languages;
};
// The context is null until SetOCRParameters, and Recognize fails while it is.
struct ReaderData {
    std::shared_ptr<ContextData> context;
};

namespace {

struct LayerState {
    std::string folder;  // the set-up folder, ending in a separator
    bool engineLoaded = false;
    bool scripted = false;
    OcrScript script;
    // Indexed by OcrCall, so kUnload must stay the enumerator with the highest value.
    int calls[int(OcrCall::kUnload) + 1] = {};
    int scriptImage = 0;  // source images met in scripted mode
    OcrActivity activity;
};
LayerState gLayer;

// Counts the call and throws when the script wants it to fail here.
void Enter(OcrCall call, int line) {
    if (!gLayer.scripted) return;
    // Counting starts at 1: with failOnCall 2 the first call passes and the second throws. Methods
    // call Enter before anything else, so a scripted failure comes before they change any state.
    const int n = ++gLayer.calls[int(call)];
    if (gLayer.script.failAt == call && n == gLayer.script.failOnCall)
        throw IDRSException(gLayer.script.failCode, __FILE__, line);
}

// The line is passed in so that the exception names the place that failed and not this helper.
[[noreturn]] void Fail(int code, int line) { throw IDRSException(code, __FILE__, line); }

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    // One byte more than the limit is asked for, so the parser can tell an oversized file from one
    // of exactly the limit.
    bytes->assign(ocrfiles::kMaxFileBytes + 1, 0);
    const size_t got = std::fread(bytes->data(), 1, bytes->size(), file);
    std::fclose(file);
    bytes->resize(got);
    return true;
}

bool LoadLanguageFile(int language, ocrfiles::LanguageFile* out) {
    const OcrLanguageEntry* entry = OcrLanguageAt(language);
    std::vector<uint8_t> bytes;
    if (!entry || !ReadWholeFile(gLayer.folder + entry->code + ".ytr", &bytes)) return false;
    if (!ocrfiles::ParseLanguageFile(bytes.data(), bytes.size(), out)) return false;
    // The names inside the file must match the table's entry, so a file stored under another
    // language's name is refused.
    return std::strcmp(out->code, entry->code) == 0 && std::strcmp(out->script, entry->script) == 0;
}

// As with languages, the script named inside the file must be the one asked for.
bool LoadScriptFile(const char* script) {
    std::vector<uint8_t> bytes;
    ocrfiles::ScriptFile file;
    if (!ReadWholeFile(gLayer.folder + script + ".ocr", &bytes)) return false;
    return ocrfiles::ParseScriptFile(bytes.data(), bytes.size(), &file) &&
           std::strcmp(file.script, script) == 0;
}

void ReleaseEngineReader() {
    // Makes repeated calls harmless: the engine is released once for each successful load.
    if (!gLayer.engineLoaded) return;
    engine::ReleaseTextReading();
    gLayer.engineLoaded = false;
}

// ---- Reading a line image with the engine ----

// The engine's characters are Windows-1252 bytes.
char16_t FromCodePage(uint8_t c) {
    // Indexed from 0x80, so 0x80 gives 0x20AC, the euro sign. The five bytes without a character
    // in the code page keep their own value, as do the bytes outside this range: 0xE9 stays
    // 0x00E9.
    static const char16_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    return c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : char16_t(c);
}

// A candidate's cost over a perfect fit as a status: the classifier's costs
// run to a few thousand for a fair reading.
int StatusOfCost(int32_t cost) { return std::clamp(cost / 24, 0, 255); }

bool Ink(const PageData& page, int x, int y) {
    // Positions off the page count as blank, so callers may pass boxes that reach over its edge.
    if (x < 0 || y < 0 || x >= page.width || y >= page.height) return false;
    const uint8_t* row = page.rows.data() + size_t(y) * page.rowBytes;
    if (page.type == kIdrsImageGrey) return row[x] <= 127;
    // The leftmost pixel is the high bit of its byte: x = 10 is bit 5 of byte 1.
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// A rule under the word: a row below the word's bottom, within a third of its
// height, inked along nine tenths of the word's width.
bool UnderlinedWord(const PageData& page, const engine::RecognisedWord& word) {
    const int width = word.right - word.left;
    if (width <= 0) return false;
    // A word 30 rows high is searched 10 rows down; the minimum of 2 keeps very low words from
    // having no rows to search.
    const int reach = std::max(2, (word.bottom - word.top) / 3);
    for (int y = word.bottom; y < std::min(page.height, word.bottom + reach); y++) {
        int inked = 0;
        for (int x = word.left; x < word.right; x++) inked += Ink(page, x, y);
        // Nine tenths in whole numbers: a word 50 pixels wide needs 45 inked ones, as 45 * 10
        // reaches 50 * 9.
        if (inked * 10 >= width * 9) return true;
    }
    return false;
}

// Bold and italic from the word's style scores (four styles per family:
// regular, bold, italic, bold italic); all equal says nothing.
uint32_t StyleAttributes(const engine::RecognisedWord& word) {
    int best = 0;
    bool differ = false;
    for (int s = 1; s < 12; s++) {
        if (word.styleScores[s] != word.styleScores[0]) differ = true;
        // Scores are costs, so the lowest wins; on a tie the earlier style stays.
        if (word.styleScores[s] < word.styleScores[best]) best = s;
    }
    if (!differ) return 0;
    uint32_t attributes = 0;
    // The place within the family gives the bits: style 6 is place 2, italic, and style 7 is place
    // 3, bold and italic. The family itself is not reported.
    if (best % 4 & 1) attributes |= kAttributeBold;
    if (best % 4 & 2) attributes |= kAttributeItalic;
    return attributes;
}

// Replaces the page's zones with at most one zone, holding the whole reading. They are cleared
// first, so a failed reading leaves none behind from an earlier one.
void ReadWithEngine(PageData* page) {
    page->zones.clear();
    if (!gLayer.engineLoaded) Fail(kIdrsErrorFailure, __LINE__);
    const int w = page->width, h = page->height;
    if (w <= 0 || h <= 0) return;
    // Starts all zero, which is blank, so just the inked pixels need setting below. It is declared
    // outside the try block because the image header is set up over this memory.
    std::vector<uint32_t> rows(size_t(engine::BitImageDataBytes(w, h) / 4));
    engine::PageBitmap image{};
    ZoneData zone;
    try {
        engine::InitBitImageHeader(&image, rows.data(), w, h, engine::kTextLineImageName);
        // The engine's bitmap has the leftmost pixel in the low bit of a 32-bit word, the reverse
        // of the page's rows: x = 33 is bit 1 of word 1.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (Ink(*page, x, y)) image.rows[size_t(y) * image.wordsPerRow + x / 32] |= 1u << (x % 32);
        // Must come before the recogniser, which is given the image's size but not the image.
        if (engine::ListImageVerticalRuns(image) < 0) Fail(kIdrsErrorFailure, __LINE__);
        engine::LineRecognitionResult result{};
        engine::RecogniseTextLineImage(w, h, 1, &result);
        const engine::RecognisedWord* previous = nullptr;
        for (int32_t i = 0; i < result.wordCount; i++) {
            const engine::RecognisedWord& word = result.words[i];
            int32_t count = 0;
            const engine::RecognisedCharacter* characters = engine::RecognisedWordCharacters(i, &count);
            // Bounded by the array's size, as the text may fill it without a terminating zero.
            const int32_t length = int32_t(strnlen(word.text, sizeof word.text));
            // The shorter of the two, since the loop below indexes both the text and the
            // characters.
            count = std::min(count, length);
            // An empty word is passed over before it can become the previous one, so it adds no
            // separator.
            if (count <= 0) continue;
            if (previous) {
                ElementData format;
                format.type = kMeaningFormat;
                // A word that starts at or below the previous one's bottom is on a new line: after
                // a bottom of 40, a top of 42 gives a line end and a top of 12 a space.
                format.formatType = word.top >= previous->bottom ? kFormatLineEnd : kFormatSpace;
                zone.elements.push_back(format);
            }
            previous = &word;
            // Style and underline are judged for the whole word, and each of its characters gets
            // the same attributes.
            uint32_t attributes = StyleAttributes(word);
            if (UnderlinedWord(*page, word)) attributes |= kAttributeUnderline;
            for (int32_t c = 0; c < count; c++) {
                const engine::RecognisedCharacter& cell = characters[c];
                const uint8_t chosen = uint8_t(word.text[c]);
                ElementData element;
                element.text.assign(1, FromCodePage(chosen));
                element.position = {cell.top, cell.left, cell.bottom, cell.right};
                element.attributes = attributes;
                element.status = 255;  // a character no candidate gave
                // The candidate equal to the chosen character supplies its status; the others
                // become alternatives in the engine's order.
                for (int32_t j = 0; j < cell.candidateCount; j++) {
                    if (cell.candidates[j] == chosen)
                        element.status = StatusOfCost(cell.costs[j]);
                    else
                        element.alternatives.push_back({std::u16string(1, FromCodePage(cell.candidates[j])),
                                                        StatusOfCost(cell.costs[j])});
                }
                zone.elements.push_back(std::move(element));
            }
        }
    } catch (const engine::EngineFatalError&) {
        // The engine holds the runs beyond this function, so they are released here as well as on
        // the normal way out.
        engine::ReleaseTextLineImageRuns();
        Fail(kIdrsErrorFailure, __LINE__);
    }
    engine::ReleaseTextLineImageRuns();
    // An image without any readable word leaves the page with no zones, not with an empty one.
    if (!zone.elements.empty()) page->zones.push_back(std::move(zone));
}

void FillCanned(PageData* page) {
    page->zones.clear();
    // SetSourceImage has already counted this image, so the first one uses entry 0. Recognising
    // the same image again gives the same zones, and images beyond the script's list give none.
    const int image = gLayer.scriptImage - 1;
    if (image < 0 || image >= int(gLayer.script.images.size())) return;
    page->zones = gLayer.script.images[size_t(image)];
}

// The shared bounds check of the element readers. The reference points into the page, so it lasts
// until the page's zones are replaced.
const ElementData& ElementOf(const std::shared_ptr<PageData>& page, int zone, int index) {
    if (!page || zone < 0 || zone >= int(page->zones.size()) || index < 0 ||
        index >= int(page->zones[size_t(zone)].elements.size()))
        Fail(kIdrsErrorFailure, __LINE__);
    return page->zones[size_t(zone)].elements[size_t(index)];
}

}  // namespace

// ---- Set-up ----

void CIDRS::SetupModule(int module, const void* block, size_t bytes) {
    Enter(OcrCall::kSetupModule, __LINE__);
    gLayer.activity.setupModules++;
    gLayer.activity.loaded = true;
    // Other modules are just counted and marked as loaded; the resource folder comes with module
    // 0.
    if (module != 0) return;
    if (!block || bytes < sizeof(IDRS_MODULE_SETUP)) Fail(kIdrsErrorFailure, __LINE__);
    const auto* setup = static_cast<const IDRS_MODULE_SETUP*>(block);
    // A folder name that fills the whole array need not end in a zero.
    gLayer.folder.assign(setup->resourceFolder, strnlen(setup->resourceFolder, sizeof setup->resourceFolder));
    if (!gLayer.folder.empty() && gLayer.folder.back() != '\\' && gLayer.folder.back() != '/')
#ifdef _WIN32
        gLayer.folder += '\\';
#else
        gLayer.folder += '/';
#endif
}

// The folder and any script stay. Reading with the engine then fails until another context is
// created.
void CIDRS::Unload() {
    Enter(OcrCall::kUnload, __LINE__);
    ReleaseEngineReader();
    gLayer.activity.unloads++;
    gLayer.activity.loaded = false;
}

int CLngUtils::TestCompatibility(int first, int second) {
    Enter(OcrCall::kTestCompatibility, __LINE__);
    if (gLayer.scripted) return gLayer.script.compatible ? 1 : 0;
    ocrfiles::LanguageFile a, b;
    // A language whose file can't be loaded counts as incompatible and raises no error.
    if (!LoadLanguageFile(first, &a) || !LoadLanguageFile(second, &b)) return 0;
    return std::strcmp(a.script, b.script) == 0 ? 1 : 0;
}

COCRContext COCRContext::Create(const int* languages, int count, int, int, int, int, const char16_t*) {
    Enter(OcrCall::kCreateContext, __LINE__);
    if (!languages || count < 1 || count > 2) Fail(kIdrsErrorFailure, __LINE__);
    COCRContext context;
    context.data_ = std::make_shared<ContextData>();
    context.data_->languages.assign(languages, languages + count);
    // Recorded before the files are loaded, so a context that then fails to load is counted too.
    gLayer.activity.contexts++;
    gLayer.activity.languages = context.data_->languages;
    if (gLayer.scripted) return context;

    // Every language's file and its script's file must load; the engine
    // reads in the first language (no language: English).
    std::string engineLanguage = "English";
    for (int i = 0; i < count; i++) {
        // A skipped first language leaves the engine on English, even when a second one is given.
        if (languages[i] == kOcrNoLanguage) continue;
        ocrfiles::LanguageFile file;
        if (!LoadLanguageFile(languages[i], &file) || !LoadScriptFile(file.script))
            Fail(kIdrsErrorFileNotLoaded, __LINE__);
        if (i == 0) engineLanguage = file.engine;
    }
    // Comes after the file checks, so a missing file leaves the engine as it was. There is one
    // engine for all contexts, so the latest one created decides the language it reads in.
    ReleaseEngineReader();
    try {
        if (engine::InitTextRecognition(engineLanguage.c_str()) || engine::LoadTextRecognitionData()) {
            // Released directly, because engineLoaded is still false here and ReleaseEngineReader
            // would do nothing.
            engine::ReleaseTextReading();
            Fail(kIdrsErrorFileNotLoaded, __LINE__);
        }
    } catch (const engine::EngineFatalError&) {
        engine::ReleaseTextReading();
        Fail(kIdrsErrorFileNotLoaded, __LINE__);
    }
    gLayer.engineLoaded = true;
    return context;
}

// The values are ignored; the call checks just that the context came from Create.
void COCRContext::SetAdvancedParameters(int, int, int, int, int, int, int, int) {
    Enter(OcrCall::kSetAdvancedParameters, __LINE__);
    if (!data_) Fail(kIdrsErrorFailure, __LINE__);
}

void COCRContext::SetWorkDepth(int) {
    Enter(OcrCall::kSetWorkDepth, __LINE__);
    if (!data_) Fail(kIdrsErrorFailure, __LINE__);
}

CReader CReader::Create() {
    Enter(OcrCall::kCreateReader, __LINE__);
    CReader reader;
    reader.data_ = std::make_shared<ReaderData>();
    return reader;
}

void CReader::SetOCRParameters(const COCRContext& context) {
    Enter(OcrCall::kSetOCRParameters, __LINE__);
    if (!data_ || !context.data_) Fail(kIdrsErrorFailure, __LINE__);
    // Shared and not copied, so the reader keeps the context alive after the caller's own is gone.
    data_->context = context.data_;
}

void CReader::SetOrientationDetectionParameters(int, int) {
    Enter(OcrCall::kSetOrientationDetection, __LINE__);
    if (!data_) Fail(kIdrsErrorFailure, __LINE__);
}

// Checks its arguments and leaves the page as it is; Recognize does not depend on it.
void CReader::Analyze(CPage& page, int) {
    Enter(OcrCall::kAnalyze, __LINE__);
    if (!data_ || !page.data_) Fail(kIdrsErrorFailure, __LINE__);
}

void CReader::Recognize(CPage& page, int, int) {
    Enter(OcrCall::kRecognize, __LINE__);
    if (!data_ || !data_->context || !page.data_) Fail(kIdrsErrorFailure, __LINE__);
    if (gLayer.scripted)
        FillCanned(page.data_.get());
    else
        ReadWithEngine(page.data_.get());
}

// ---- The page and its results ----

CPage CPage::Create() {
    Enter(OcrCall::kCreatePage, __LINE__);
    CPage page;
    page.data_ = std::make_shared<PageData>();
    return page;
}

void CPage::SetSourceImage(int width, int height, int imageType, int dpi, CLineReader& reader, int) {
    Enter(OcrCall::kSetSourceImage, __LINE__);
    if (!data_ || width <= 0 || height <= 0 || width > 65535 || height > 65535 ||
        (imageType != kIdrsImageBlackWhite && imageType != kIdrsImageGrey))
        Fail(kIdrsErrorFailure, __LINE__);
    PageData& page = *data_;
    page.width = width;
    page.height = height;
    page.type = imageType;
    page.dpi = dpi;
    // Black-and-white rows are rounded up to whole bytes: a width of 10 takes 2. Grey rows take
    // one byte for each pixel.
    page.rowBytes = imageType == kIdrsImageGrey ? uint32_t(width) : uint32_t(width + 7) / 8;
    page.rows.assign(size_t(page.rowBytes) * size_t(height), 0);
    page.zones.clear();
    // The reader must fill each row completely; a short one fails the call, with the old zones
    // already gone.
    for (int y = 0; y < height; y++)
        if (reader.ReadLine(uint32_t(y), page.rows.data() + size_t(y) * page.rowBytes, page.rowBytes) !=
            page.rowBytes)
            Fail(kIdrsErrorFailure, __LINE__);
    // Moves on after all rows have arrived, so an image that failed to read does not use up a
    // canned entry.
    if (gLayer.scripted) gLayer.scriptImage++;
    OcrActivity& activity = gLayer.activity;
    activity.sourceImages++;
    activity.lastWidth = width;
    activity.lastHeight = height;
    activity.lastType = imageType;
    activity.lastDpi = dpi;
    activity.lastRows = page.rows;
    activity.lastRowBytes = page.rowBytes;
}

int CPage::GetZoneCount() const {
    Enter(OcrCall::kGetZoneCount, __LINE__);
    if (!data_) Fail(kIdrsErrorFailure, __LINE__);
    return int(data_->zones.size());
}

CZone CPage::GetZoneAt(int index) const {
    Enter(OcrCall::kGetZoneAt, __LINE__);
    if (!data_ || index < 0 || index >= int(data_->zones.size())) Fail(kIdrsErrorFailure, __LINE__);
    CZone zone;
    // The zone shares the page's data, so it can outlive the CPage it came from.
    zone.page_ = data_;
    zone.index_ = index;
    return zone;
}

bool CZone::HasMeaning() const {
    // Shares its counter with Meaning, so a script that fails the second kMeaning call hits
    // Meaning when the caller asks HasMeaning first.
    Enter(OcrCall::kMeaning, __LINE__);
    return page_ && page_->zones[size_t(index_)].hasMeaning;
}

CZoneMeaning CZone::Meaning() const {
    Enter(OcrCall::kMeaning, __LINE__);
    if (!page_ || !page_->zones[size_t(index_)].hasMeaning) Fail(kIdrsErrorFailure, __LINE__);
    CZoneMeaning meaning;
    meaning.page_ = page_;
    meaning.zone_ = index_;
    return meaning;
}

int CZoneMeaning::GetCount() const {
    Enter(OcrCall::kReadElement, __LINE__);
    if (!page_) Fail(kIdrsErrorFailure, __LINE__);
    return int(page_->zones[size_t(zone_)].elements.size());
}

CMeaningElt CZoneMeaning::GetAt(int index) const {
    Enter(OcrCall::kReadElement, __LINE__);
    // Called for its bounds check alone; the element handed out keeps the index and looks the data
    // up on each read.
    ElementOf(page_, zone_, index);
    CMeaningElt element;
    element.page_ = page_;
    element.zone_ = zone_;
    element.index_ = index;
    return element;
}

int CMeaningElt::GetMEType() const {
    Enter(OcrCall::kReadElement, __LINE__);
    return ElementOf(page_, zone_, index_).type;
}

CMeaningEltTxt::CMeaningEltTxt(const CMeaningElt& element)
    : page_(element.page_), zone_(element.zone_), index_(element.index_) {
    // Refuses format elements, so the readers below find a text element as long as the page's
    // zones stay unchanged.
    if (ElementOf(page_, zone_, index_).type != kMeaningText) Fail(kIdrsErrorFailure, __LINE__);
}

IDRS_RECT CMeaningEltTxt::GetPosition() const {
    Enter(OcrCall::kReadElement, __LINE__);
    return ElementOf(page_, zone_, index_).position;
}

uint32_t CMeaningEltTxt::GetAttributes() const {
    Enter(OcrCall::kReadElement, __LINE__);
    return ElementOf(page_, zone_, index_).attributes;
}

int CMeaningEltTxt::GetLength() const {
    Enter(OcrCall::kReadElement, __LINE__);
    // Without a page this is the empty handle that ends a chain of alternatives, so it reads as
    // length 0 and does not fail.
    if (!page_) return 0;
    const ElementData& e = ElementOf(page_, zone_, index_);
    // Alternative 0 is the chosen reading, and n stands for entry n - 1 of the alternatives.
    if (alternative_ == 0) return int(e.text.size());
    return int(e.alternatives[size_t(alternative_ - 1)].text.size());
}

int CMeaningEltTxt::GetStatus() const {
    Enter(OcrCall::kReadElement, __LINE__);
    // The end of the chain reports the worst status.
    if (!page_) return 255;
    const ElementData& e = ElementOf(page_, zone_, index_);
    return alternative_ == 0 ? e.status : e.alternatives[size_t(alternative_ - 1)].status;
}

const char16_t* CMeaningEltTxt::GetBuffer() const {
    Enter(OcrCall::kReadElement, __LINE__);
    if (!page_) return u"";
    const ElementData& e = ElementOf(page_, zone_, index_);
    // The pointer leads into the page's own text, so it is valid until the page's zones are
    // replaced or the last handle on the page goes.
    return alternative_ == 0 ? e.text.c_str() : e.alternatives[size_t(alternative_ - 1)].text.c_str();
}

CMeaningEltTxt CMeaningEltTxt::GetAlternative() const {
    Enter(OcrCall::kReadElement, __LINE__);
    if (!page_) return {};
    const ElementData& e = ElementOf(page_, zone_, index_);
    // With two alternatives, the chosen reading leads to 1, then to 2, and then to an empty
    // handle.
    if (alternative_ >= int(e.alternatives.size())) return {};
    CMeaningEltTxt next = *this;
    next.alternative_ = alternative_ + 1;
    return next;
}

CMeaningEltFmtNfo::CMeaningEltFmtNfo(const CMeaningElt& element)
    : page_(element.page_), zone_(element.zone_), index_(element.index_) {
    if (ElementOf(page_, zone_, index_).type != kMeaningFormat) Fail(kIdrsErrorFailure, __LINE__);
}

int CMeaningEltFmtNfo::GetFmtNfoType() const {
    Enter(OcrCall::kReadElement, __LINE__);
    return ElementOf(page_, zone_, index_).formatType;
}

// ---- Scripted mode ----

void SetOcrScript(const OcrScript& script) {
    gLayer.scripted = true;
    gLayer.script = script;
    // The failure counts and the image position start afresh with each script; the activity record
    // carries on.
    std::fill(std::begin(gLayer.calls), std::end(gLayer.calls), 0);
    gLayer.scriptImage = 0;
}

// Leaves the engine flag alone, so real reading works at once if a context loaded the engine
// before the script was set.
void ClearOcrScript() {
    gLayer.scripted = false;
    gLayer.script = {};
}

const OcrActivity& GetOcrActivity() { return gLayer.activity; }
// Resets the loaded mark along with the counters, but does not touch the engine itself.
void ResetOcrActivity() { gLayer.activity = {}; }

}  // namespace IDRS
