// printing.h: the Print command. The chosen pages of the score go to the
// printer picked in the system print dialog, each painted by the score view's
// painter into the printer's device context at zoom 1, with a page mapping
// that fits the page inside its margins on the paper. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

// What the printer reports, in device pixels (GetDeviceCaps).
struct PrinterCapabilities {
    int physicalWidth, physicalHeight;    // PHYSICALWIDTH, PHYSICALHEIGHT
    int printableWidth, printableHeight;  // HORZRES, VERTRES
    int offsetX, offsetY;                 // PHYSICALOFFSETX, PHYSICALOFFSETY
};

// The score page being printed: its size and margins in page units, the
// staff-space unit u (the page scale is 24 / u) and the drawing scale.
struct PrintPageGeometry {
    double width, height;
    double staffSpaceUnit;
    int marginLeft, marginTop, marginRight, marginBottom;
    double maxDrawScale;
};

// The isotropic mapping of one printed page.
struct PrintPageMapping {
    int windowExtentX, windowExtentY;
    int viewportExtentX, viewportExtentY;
    int windowOriginX, windowOriginY;
    double pageScale;  // 24 / u
};

// The mapping for a printer and a page; false, with *mapping untouched, when
// a capability is 0 or the page is no larger than its margins.
bool ComputePrintPageMapping(const PrinterCapabilities& printer, const PrintPageGeometry& page,
                             PrintPageMapping* mapping);
// The same for a printer device context and the current score page. The
// painter calls it for printer device contexts; the renderer takes the same
// page scale from the score's staff space itself.
bool ComputePrintPageMapping(HDC printer, PrintPageMapping* mapping);

struct PrintJob {
    DOCINFOW documentInfo;
    wchar_t* documentName;  // "Merrowdale - " and the score file's name
    HDC printer;
    bool confirmed;
    uint16_t firstPage, lastPage;
};

// Builds the document name and runs the print dialog for n pages.
void OpenPrintJob(PrintJob* job, int pageCount);
// Prints the job's pages; stops with a message when the printer refuses the
// document or a page (the job is then aborted), and after the page on which
// Esc was held while the program had the keyboard focus.
void PrintPages(PrintJob* job);
// Deletes the printer's device context when the dialog was confirmed and
// frees the document name.
void ReleasePrintJob(PrintJob* job);
// The Print command.
void PrintScore();

// The calls printing makes of the system, replaceable by tests (null entries
// take the system's own).
struct PrintDeviceCalls {
    BOOL (*printDialog)(PRINTDLGW* dialog);
    int (*startDoc)(HDC dc, const DOCINFOW* info);
    int (*startPage)(HDC dc);
    int (*endPage)(HDC dc);
    int (*endDoc)(HDC dc);
    int (*abortDoc)(HDC dc);
    int (*deviceCaps)(HDC dc, int index);
    bool (*escapeDown)();          // Esc is held down now
    bool (*keyboardFocusOwned)();  // this program has the keyboard focus
    // Paints the current score page on the printer's page (the score view's painter).
    void (*paintPage)(HDC printer, const RECT& page);
};
void SetPrintDeviceCallsForTesting(const PrintDeviceCalls& calls);

// Gives the score view's painter the printed page's layout.
void InstallPrinting();
