// trn.cpp: the flat call interface over Document and the renderer.
#include "platform/pdf/trn.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/document.h"
#include "platform/pdf/render.h"

// Wraps documents, pages and export settings in opaque handles behind calls that report failure by
// return value. Calls that can fail run inside Guard, where a failed Require or a library
// exception becomes the single shared TRN_ErrorRecord. A program initialises, opens a document,
// asks it for an iterator and takes the page from that; the page then goes to the size queries
// and, with a TRN_PDFDraw, to export. Pages and dictionaries are borrowed from the document or
// object set that made them and end with it.
struct TRN_ErrorRecord {
    std::string message;
};
struct TRN_PageRecord {
    pdf::Document* doc;
    int index;
};
struct TRN_PDFDocRecord {
    pdf::Document doc;
    // Held by pointer so that the TRN_Page handles given out stay put while the vector grows.
    std::vector<std::unique_ptr<TRN_PageRecord>> pages;
};
struct TRN_PDFDrawRecord {
    double dpi = 92;
    // When set, export works the resolution out from width and height and ignores dpi; the last
    // setter called decides.
    bool fitSize = false;
    int width = 0, height = 0;
    bool keepAspect = true;
};
struct TRN_ObjSetRecord {
    std::vector<std::unique_ptr<pdf::Object>> objects;
};
struct TRN_UStringRecord {
    std::wstring text;
};
struct TRN_IteratorRecord {
    TRN_Page page;
};

namespace {

// One record: the program reads the message before its next call.
TRN_ErrorRecord gLastError;
// Checked only when a document is opened, so one already open goes on working after
// TRN_PDFNetTerminate.
bool gInitialised = false;

// Just these two exception types become an error; any other passes on to the caller. The text is
// copied into gLastError, since the exception is gone once its handler ends.
template <typename Body>
TRN_Exception Guard(Body body) {
    try {
        body();
        return nullptr;
    } catch (const pdf::PdfException& e) {
        gLastError.message = e.what();
    } catch (const std::bad_alloc&) {
        gLastError.message = "Not enough memory for the PDF document";
    }
    return &gLastError;
}

void Require(bool condition, const char* message) {
    if (!condition) throw pdf::PdfException(message);
}

}  // namespace

TRN_Exception TRN_PDFNetInitialize(const char*) {
    gInitialised = true;
    return nullptr;
}

TRN_Exception TRN_PDFNetTerminate() {
    gInitialised = false;
    return nullptr;
}

TRN_Exception TRN_GetMessage(TRN_Exception e, const char** result) {
    *result = e ? e->message.c_str() : "";
    return nullptr;
}

TRN_Exception TRN_PDFDrawCreate(double dpi, TRN_PDFDraw* result) {
    return Guard([&] {
        *result = new TRN_PDFDrawRecord;
        (*result)->dpi = dpi;
    });
}

TRN_Exception TRN_PDFDrawDestroy(TRN_PDFDraw draw) {
    delete draw;
    return nullptr;
}

TRN_Exception TRN_PDFDrawSetDPI(TRN_PDFDraw draw, double dpi) {
    return Guard([&] {
        Require(draw && dpi > 0 && std::isfinite(dpi), "Bad PDF rendering resolution");
        draw->dpi = dpi;
        draw->fitSize = false;
    });
}

TRN_Exception TRN_PDFDrawSetImageSize(TRN_PDFDraw draw, int width, int height, TRN_Bool preserveAspectRatio) {
    return Guard([&] {
        Require(draw && width > 0 && height > 0, "Bad PDF rendering size");
        draw->fitSize = true;
        draw->width = width;
        draw->height = height;
        draw->keepAspect = preserveAspectRatio != 0;
    });
}

TRN_Exception TRN_PDFDrawExport(TRN_PDFDraw draw, TRN_Page page, TRN_UString filename, const char* format,
                                TRN_Obj) {
    return Guard([&] {
        Require(draw && page && filename && format, "Bad PDF export arguments");
        Require(std::string(format) == "TIFF8", "Unsupported PDF export format");
        const pdf::PageInfo& info = page->doc->Page(page->index);
        double dpi = draw->dpi;
        // A point is 1/72 inch, so w and h are inches, and pixels over inches is a resolution. A
        // 612 x 792 page with user unit 1 is 8.5 x 11 inches; in an 850 x 850 box the scales are
        // 100 and 77.3, and 77.3 dpi gives about 657 x 850 pixels.
        if (draw->fitSize) {
            // The page fits the box: the smaller of the two scales, so that the
            // proportions stay (a stretched fit is not needed by the program).
            double w = pdf::PageWidthPoints(info) * info.userUnit / 72.0;
            double h = pdf::PageHeightPoints(info) * info.userUnit / 72.0;
            dpi = std::min(draw->width / w, draw->height / h);
        }
        // The page is rendered before WriteGreyTiff is called, so a rendering that throws never
        // gets as far as the file.
        pdf::WriteGreyTiff(pdf::RenderPage(*page->doc, page->index, dpi), filename->text.c_str());
    });
}

TRN_Exception TRN_ObjSetCreate(TRN_ObjSet* result) {
    return Guard([&] { *result = new TRN_ObjSetRecord; });
}

TRN_Exception TRN_ObjSetDestroy(TRN_ObjSet set) {
    delete set;
    return nullptr;
}

TRN_Exception TRN_ObjSetCreateDict(TRN_ObjSet set, TRN_Obj* result) {
    return Guard([&] {
        Require(set != nullptr, "Bad PDF object set");
        set->objects.push_back(std::make_unique<pdf::Object>());
        set->objects.back()->type = pdf::ObjectType::kDict;
        *result = set->objects.back().get();
    });
}

TRN_Exception TRN_ObjPutName(TRN_Obj dict, const char* key, const char* name, TRN_Obj* result) {
    return Guard([&] {
        Require(dict && key && name, "Bad PDF dictionary arguments");
        // An existing key has its value replaced, so putting a key twice adds no second entry.
        if (pdf::Object* old = dict->Find(key))
            *old = pdf::MakeName(name);
        else
            dict->entries.emplace_back(key, pdf::MakeName(name));
        if (result) *result = dict->Find(key);
    });
}

TRN_Exception TRN_UStringCreateFromSubstring(const TRN_Unicode* value, int length, TRN_UString* result) {
    return Guard([&] {
        Require(value != nullptr || length == 0, "Bad text");
        auto* s = new TRN_UStringRecord;
        // Copies length units one for one: surrogate pairs are not combined and no terminator is
        // needed.
        for (int i = 0; i < length; i++) s->text.push_back(wchar_t(value[i]));
        *result = s;
    });
}

TRN_Exception TRN_UStringDestroy(TRN_UString text) {
    delete text;
    return nullptr;
}

TRN_Exception TRN_PDFDocCreateFromUFilePath(TRN_UString path, TRN_PDFDoc* result) {
    *result = nullptr;
    return Guard([&] {
        Require(gInitialised, "PDFNet is not initialized");
        Require(path != nullptr, "Bad PDF path");
        // Held by unique_ptr until the load succeeds, so a LoadFile that throws frees the record
        // and the caller keeps the null set above.
        auto doc = std::make_unique<TRN_PDFDocRecord>();
        doc->doc.LoadFile(path->text.c_str());
        *result = doc.release();
    });
}

TRN_Exception TRN_PDFDocDestroy(TRN_PDFDoc doc) {
    // Frees the page records too, so no TRN_Page taken from this document may be used afterwards.
    delete doc;
    return nullptr;
}

TRN_Exception TRN_PDFDocIsEncrypted(TRN_PDFDoc doc, TRN_Bool* result) {
    return Guard([&] {
        Require(doc != nullptr, "Bad PDF document");
        *result = doc->doc.IsEncrypted();
    });
}

TRN_Exception TRN_PDFDocInitStdSecurityHandler(TRN_PDFDoc doc, const char* password, int length,
                                               TRN_Bool* result) {
    return Guard([&] {
        // A null password is accepted with length 0 and tried as an empty one.
        Require(doc && (password || length == 0) && length >= 0, "Bad PDF password arguments");
        *result = doc->doc.InitStdSecurityHandler(std::string(password ? password : "", size_t(length)));
    });
}

TRN_Exception TRN_PDFDocGetPageCount(TRN_PDFDoc doc, int* result) {
    return Guard([&] {
        Require(doc != nullptr, "Bad PDF document");
        *result = doc->doc.PageCount();
    });
}

TRN_Exception TRN_PDFDocGetPageIterator(TRN_PDFDoc doc, uint32_t pageNumber, TRN_Iterator* result) {
    return Guard([&] {
        Require(doc != nullptr, "Bad PDF document");
        // Page 0 is refused here, before pageNumber - 1 could wrap; page 3 becomes index 2.
        Require(pageNumber >= 1 && pageNumber <= uint32_t(doc->doc.PageCount()),
                "PDF page number out of range");
        // Each call adds a new record, even for a page asked for before, and it stays until the
        // document is destroyed.
        doc->pages.push_back(
            std::make_unique<TRN_PageRecord>(TRN_PageRecord{&doc->doc, int(pageNumber - 1)}));
        *result = new TRN_IteratorRecord{doc->pages.back().get()};
    });
}

TRN_Exception TRN_IteratorCurrent(TRN_Iterator it, TRN_Page* result) {
    return Guard([&] {
        Require(it != nullptr, "Bad PDF page iterator");
        *result = it->page;
    });
}

TRN_Exception TRN_IteratorDestroy(TRN_Iterator it) {
    delete it;
    return nullptr;
}

TRN_Exception TRN_PageGetUserUnitSize(TRN_Page page, double* result) {
    return Guard([&] {
        Require(page != nullptr, "Bad PDF page");
        *result = page->doc->Page(page->index).userUnit;
    });
}

TRN_Exception TRN_PageGetPageWidth(TRN_Page page, int, double* result) {
    return Guard([&] {
        Require(page != nullptr, "Bad PDF page");
        *result = pdf::PageWidthPoints(page->doc->Page(page->index));
    });
}

TRN_Exception TRN_PageGetPageHeight(TRN_Page page, int, double* result) {
    return Guard([&] {
        Require(page != nullptr, "Bad PDF page");
        *result = pdf::PageHeightPoints(page->doc->Page(page->index));
    });
}

// Gives back the same handle, not a second page, so there is nothing extra to release.
TRN_Exception TRN_PageCopy(TRN_Page page, TRN_Page* result) {
    *result = page;
    return nullptr;
}
