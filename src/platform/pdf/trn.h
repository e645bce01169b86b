// trn.h: the PDF library's flat call interface, as the program uses it.
//
// Every call returns an error handle: null on success, otherwise a record whose
// text TRN_GetMessage gives (valid until the next failing call; the program
// uses the library from the UI thread only). Handles made by a Create call are
// released by the matching Destroy; pages belong to their document.
#pragma once

#include <cstdint>

struct TRN_ErrorRecord;
struct TRN_PDFDocRecord;
struct TRN_PDFDrawRecord;
struct TRN_ObjSetRecord;
struct TRN_UStringRecord;
struct TRN_IteratorRecord;
struct TRN_PageRecord;
namespace pdf {
struct Object;
}

using TRN_Exception = TRN_ErrorRecord*;
using TRN_PDFDoc = TRN_PDFDocRecord*;
using TRN_PDFDraw = TRN_PDFDrawRecord*;
using TRN_ObjSet = TRN_ObjSetRecord*;
using TRN_Obj = pdf::Object*;
using TRN_UString = TRN_UStringRecord*;
using TRN_Iterator = TRN_IteratorRecord*;
using TRN_Page = TRN_PageRecord*;
using TRN_Bool = int;
using TRN_Unicode = uint16_t;

// Page boxes for the size queries; the program asks for the first.
const int e_trn_crop = 0;

TRN_Exception TRN_PDFNetInitialize(const char* licenseKey);
TRN_Exception TRN_PDFNetTerminate();
TRN_Exception TRN_GetMessage(TRN_Exception e, const char** result);

TRN_Exception TRN_PDFDrawCreate(double dpi, TRN_PDFDraw* result);
TRN_Exception TRN_PDFDrawDestroy(TRN_PDFDraw draw);
TRN_Exception TRN_PDFDrawSetDPI(TRN_PDFDraw draw, double dpi);
// The next exports fit width x height pixels, keeping the page's proportions
// when preserveAspectRatio is set.
TRN_Exception TRN_PDFDrawSetImageSize(TRN_PDFDraw draw, int width, int height, TRN_Bool preserveAspectRatio);
// Renders page into the file; format "TIFF8" (8-bit grey TIFF) only.
TRN_Exception TRN_PDFDrawExport(TRN_PDFDraw draw, TRN_Page page, TRN_UString filename, const char* format,
                                TRN_Obj encoderParams);

TRN_Exception TRN_ObjSetCreate(TRN_ObjSet* result);
TRN_Exception TRN_ObjSetDestroy(TRN_ObjSet set);
TRN_Exception TRN_ObjSetCreateDict(TRN_ObjSet set, TRN_Obj* result);
TRN_Exception TRN_ObjPutName(TRN_Obj dict, const char* key, const char* name, TRN_Obj* result);

TRN_Exception TRN_UStringCreateFromSubstring(const TRN_Unicode* value, int length, TRN_UString* result);
TRN_Exception TRN_UStringDestroy(TRN_UString text);

TRN_Exception TRN_PDFDocCreateFromUFilePath(TRN_UString path, TRN_PDFDoc* result);
TRN_Exception TRN_PDFDocDestroy(TRN_PDFDoc doc);
TRN_Exception TRN_PDFDocIsEncrypted(TRN_PDFDoc doc, TRN_Bool* result);
// password in the system ANSI code page; *result true when it was accepted.
TRN_Exception TRN_PDFDocInitStdSecurityHandler(TRN_PDFDoc doc, const char* password, int length,
                                               TRN_Bool* result);
TRN_Exception TRN_PDFDocGetPageCount(TRN_PDFDoc doc, int* result);
// An iterator standing on page pageNumber (from 1).
TRN_Exception TRN_PDFDocGetPageIterator(TRN_PDFDoc doc, uint32_t pageNumber, TRN_Iterator* result);
TRN_Exception TRN_IteratorCurrent(TRN_Iterator it, TRN_Page* result);
TRN_Exception TRN_IteratorDestroy(TRN_Iterator it);

TRN_Exception TRN_PageGetUserUnitSize(TRN_Page page, double* result);
// In points (not scaled by the user unit), after the page's rotation.
TRN_Exception TRN_PageGetPageWidth(TRN_Page page, int box, double* result);
TRN_Exception TRN_PageGetPageHeight(TRN_Page page, int box, double* result);
TRN_Exception TRN_PageCopy(TRN_Page page, TRN_Page* result);
