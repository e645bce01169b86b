// pdf_document.cpp: fuzzes a whole PDF file as the import opens it: the
// cross-reference (or its rebuild), the security handler with the empty
// password, the page tree, and each of the first pages drawn small (with
// their fonts, embedded or left out).
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/testcrypt.h"
#include "platform/pdf/document.h"
#include "platform/pdf/font.h"
#include "platform/pdf/render.h"

namespace {

const int kPagesDrawn = 3;
const double kDrawnSidePixels = 96;

void DrawPage(pdf::Document& doc, int index) {
    const pdf::PageInfo& page = doc.Page(index);
    double side = std::max(pdf::PageWidthPoints(page), pdf::PageHeightPoints(page)) * page.userUnit;
    if (!(side > 0)) return;
    pdf::RenderPage(doc, index, std::min(72.0, kDrawnSidePixels * 72 / side));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed =
        (testcrypt::Install(), pdf::SetSubstituteFontFolder(MERROWDALE_PDF_FONTS), true);
    (void)installed;
    pdf::Document doc;
    try {
        doc.LoadBytes(std::string(reinterpret_cast<const char*>(data), size));
        if (doc.IsEncrypted() && !doc.InitStdSecurityHandler("")) return 0;
        int pages = std::min(doc.PageCount(), kPagesDrawn);
        for (int i = 0; i < pages; i++) {
            try {
                DrawPage(doc, i);
            } catch (const pdf::PdfException&) {
            }
        }
    } catch (const pdf::PdfException&) {
    }
    return 0;
}
