// pdfimport.h: opening PDF documents. A PDF is not read as such: each chosen
// page is rendered by the PDF library (src/platform/pdf) into an 8-bit grey
// TIFF file in the page store's "PDF" folder, and those files are queued right
// after the document, so that opening them like any TIFF makes them pages.
//
// The questions the import asks (resolution, password, page range) are dialogs
// of the application shell, which installs them with SetPdfImportDialogs; with
// none installed the import takes the defaults (300 dots per inch, no password,
// every page). UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

const int kPdfMaxPagesOffered = 400;
const int32_t kPdfDefaultResolutionDpi = 300;  // "Medium"; Low is 200, High 400

// True once the PDF library has been initialised; shutdown then ends it.
extern bool PdfLibraryReady;

// Imports the document at path: its rendered pages are inserted into the open
// queue after the document's own entry. True unless the user cancelled (the
// password was refused or the page choice cancelled).
bool LoadPDF(const wchar_t* path);

// Initialises the PDF library once; a failure throws pdf::PdfException.
void InitialisePdfLibrary();
// Ends the PDF library when it was initialised (shutdown).
void TerminatePdfLibrary();
// Empties the page store's "PDF" folder and creates it again.
void EmptyPdfFolder();

// The full path of a rendered page: the page store + "PDF\" + base + " pg" +
// pageNumber + ".pdf.tif", the base cut so that the path stays within 260
// characters. False, with an empty destination, when even a cut base cannot fit.
bool RenderedPageFileName(wchar_t* destination, size_t capacity, const wchar_t* base, int pageNumber);

// How a page is rendered: at a resolution, or fitted into a pixel size.
struct PdfPageRendering {
    bool fitToSize;
    double dpi;         // when not fitToSize
    int width, height;  // when fitToSize: the page's points, one pixel each
};
// The sizing rule at page resolution r for a page of pw x ph points with user
// unit u: r itself when the page stays within 1.4 times 11.69 x 17 inches at r;
// otherwise the page's point size when the user unit is 1 and that fits; else
// r shrunk so that the page fits 11.69 x 17 inches.
PdfPageRendering ChoosePdfPageRendering(double r, double u, double pw, double ph);

// True for a file this process's PDF import rendered into the "PDF" folder and
// has not deleted since. Whoever deletes rendered pages asks this first: a
// name ending in ".pdf.tif" alone proves nothing.
bool IsPageRenderedByPdfImport(const wchar_t* path);

// The shell's dialogs. Each returns false when the user cancelled.
struct PdfImportDialogs {
    // Dialog 131: sets *dpi to 200, 300 or 400 (it comes in as 300).
    bool (*askResolution)(int32_t* dpi);
    // Dialog 1142: the password typed, in the system ANSI code page.
    bool (*askPassword)(char* password, size_t capacity);
    // Dialog 1299: marks the chosen pages; selected[i] is page i + 1, pageCount <= 400.
    bool (*askPageRange)(int pageCount, bool* selected);
};
void SetPdfImportDialogs(const PdfImportDialogs& dialogs);
