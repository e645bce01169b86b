// twainsession.cpp: see twainsession.h.
#include "scan/twainsession.h"

#include <cstdio>
#include <cstring>

#include "foundation/messages.h"
#include "resources/resourceids.h"
#include "scan/capabilities.h"
#include "scan/scanlog.h"
#include "scan/twaindata.h"

// Drives a TWAIN scan up through its levels (manager loaded and opened, source opened, source
// enabled, image transferred) and down again in reverse. The flags in TwainSession record the
// level reached, and the open, close, enable and disable functions test them before calling the
// manager. ScanWithTwain sends the settings and enables the source; images come later, when
// ProcessTWMessage is given a window message that the source answers with MSG_XFERREADY.
// DoNativeTransfer then hands each image to the window with PM_XFERDONE. The state is global and
// without a lock, so these functions belong on one thread.
TwainSessionState TwainSession;
// Names this program in every call CallSourceManager makes, so it must be filled before the
// manager is opened.
TwainIdentity TwainAppIdentity = {};
// The source to open. TWSelectDS replaces it after a choice, and TWCloseDS clears its id and
// product name.
TwainIdentity TwainSourceIdentity = {};

namespace {

// Either hook may be unset; both are tested before they are called.
TwainSessionHooks SessionHooks;
// Empty means the system directory.
std::wstring ManagerFolderOverride;
// When set, TWOpenDSM takes this entry and loads no library, so TwainSession.library stays null.
DsmEntryProc EntryOverride = nullptr;

#if defined(__x86_64__) || defined(_M_X64)
// Compared in FindSourceManager with the machine field read from the old manager's headers.
const uint16_t kOwnMachine = 0x8664;
#elif defined(__aarch64__) || defined(_M_ARM64)
const uint16_t kOwnMachine = 0xAA64;
#else
const uint16_t kOwnMachine = 0x014C;
#endif

template <size_t N>
void CopyTwainText(char (&field)[N], const char* text) {
    // Clearing the whole field first leaves no stale bytes behind the text, and copying at most N
    // - 1 characters keeps the last byte as terminator. Longer text is cut.
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

void EnableCommands() {
    if (SessionHooks.enableScanCommands) SessionHooks.enableScanCommands();
}

bool FileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A folder of that name does not count as the library.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The machine of a library from its headers; 0 when unreadable.
uint16_t LibraryMachine(const std::wstring& path) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return 0;
    // The headers are looked for in the first 4096 bytes. A shorter file passes its real length
    // on, and headers that lie further in read as 0.
    uint8_t head[4096];
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return PortableExecutableMachine(head, got);
}

// The text goes in as an argument of "%s", not as the format, so a percent sign in it is printed
// as it is.
void Log(int level, const char* name, const char* text) { WriteScanLog(level, name, "%s", text); }

// Null and other very small numbers do not count as a handle.
bool ValidHandle(HGLOBAL handle) { return reinterpret_cast<uintptr_t>(handle) >= 32; }

void SetPendingPages(int pending) {
    if (SessionHooks.pendingPagesChanged) SessionHooks.pendingPagesChanged(pending);
}

}  // namespace

// The identity is zeroed first, its id included. The manager assigns that id when it opens, so
// filling an identity again while it is in use would lose it.
void FillTwainIdentity(TwainIdentity* identity) {
    *identity = {};
    identity->version.majorNum = 7;
    identity->version.minorNum = 0;
    identity->version.language = TWLG_USA;
    identity->version.country = TWCY_USA;
    CopyTwainText(identity->version.info, "7.0");
    identity->protocolMajor = 1;
    identity->protocolMinor = 8;
    // These are the two groups the operations in this session belong to.
    identity->supportedGroups = DG_CONTROL | DG_IMAGE;
    CopyTwainText(identity->manufacturer, "Velkorant Limited");
    CopyTwainText(identity->productFamily, "Merrowdale series");
    CopyTwainText(identity->productName, "Velkorant Merrowdale");
}

void SetTwainSessionHooks(const TwainSessionHooks& hooks) { SessionHooks = hooks; }

void SetSourceManagerFolderForTesting(const wchar_t* folder) {
    // Null or an empty text returns to the system directory.
    ManagerFolderOverride = folder ? folder : L"";
}
// Takes effect at the next TWOpenDSM that really opens; a manager already open keeps the entry it
// was opened with.
void SetDsmEntryForTesting(DsmEntryProc entry) { EntryOverride = entry; }

// Looks for TWAINDSM.DLL first and for the older name second, both in one folder. An empty result
// means no usable manager; TWOpenDSM then reports failure without trying to load anything.
std::wstring FindSourceManager() {
    std::wstring folder = ManagerFolderOverride;
    if (folder.empty()) {
        wchar_t system[MAX_PATH];
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        // A length of MAX_PATH or more is the size that would be needed, and the buffer then holds
        // no path.
        if (length == 0 || length >= MAX_PATH) return L"";
        folder = system;
    }
    // The folder is not empty here, which back() requires.
    if (folder.back() != L'\\') folder += L'\\';
    if (FileExists(folder + L"TWAINDSM.DLL")) return folder + L"TWAINDSM.DLL";
    // The old manager's name; only a library built for this machine loads.
    const std::wstring old = folder + L"TWAIN_32.DLL";
    if (FileExists(old) && LibraryMachine(old) == kOwnMachine) return old;
    return L"";
}

// A null destination addresses the manager itself, otherwise the call is passed on to the open
// source. Without a loaded manager the result is TWRC_FAILURE, so callers handle that case as they
// do a refused call.
uint16_t CallSourceManager(bool toSource, uint32_t group, uint16_t argumentType, uint16_t message,
                           void* data) {
    if (!TwainSession.entry) return TWRC_FAILURE;
    return TwainSession.entry(&TwainAppIdentity, toSource ? &TwainSourceIdentity : nullptr, group,
                              argumentType, message, data);
}

// Returns 1 when the manager is open, whether opened now or before, and 0 otherwise. Opens are not
// counted: after two calls a single TWCloseDSM closes it.
int TWOpenDSM() {
    Log(3, "TWOpenDSM", "Entered");
    if (TwainSession.managerOpen) {
        Log(3, nullptr, "DSM Already open");
        return 1;
    }
    Log(3, nullptr, "Load TWAIN dll");
    if (EntryOverride) {
        TwainSession.entry = EntryOverride;
    } else {
        const std::wstring path = FindSourceManager();
        // A full path: the loader must not search the program's or the
        // current folder for a library of this name.
        HMODULE library =
            path.empty() ? nullptr : LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        FARPROC entry = nullptr;
        if (library) {
            entry = GetProcAddress(library, "DSM_Entry");
            // A library that does not export the entry by name is tried by ordinal 1.
            if (!entry) entry = GetProcAddress(library, MAKEINTRESOURCEA(1));
        }
        if (!entry) {
            if (library) FreeLibrary(library);
            Log(3, nullptr, "Can't find TWAIN_32.DLL");
            Log(3, nullptr, "Exiting");
            return 0;
        }
        TwainSession.library = library;
        TwainSession.entry = reinterpret_cast<DsmEntryProc>(reinterpret_cast<void*>(entry));
    }
    // The manager expects a pointer to the window handle, hence the local copy.
    HWND parent = MainFrameWindow;
    if (CallSourceManager(false, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) == TWRC_SUCCESS) {
        TwainSession.managerOpen = 1;
        Log(3, nullptr, "Source Manager was Opened successfully");
    } else {
        TwainSession.managerOpen = 0;
        Log(3, nullptr, "OpenDSM failure");
        // A refused open undoes the load, so the next attempt starts afresh and CallSourceManager
        // finds no entry. With the testing entry there is no library to free.
        if (TwainSession.library) FreeLibrary(TwainSession.library);
        TwainSession.library = nullptr;
        TwainSession.entry = nullptr;
    }
    Log(3, nullptr, "Exiting");
    return TwainSession.managerOpen;
}

// The manager closes last: with a source still open the call is refused and nothing changes. False
// also comes back when the manager was not open at all.
bool TWCloseDSM() {
    Log(3, "TWCloseDSM", "Entered");
    bool closed = false;
    if (!TwainSession.managerOpen) {
        Log(3, nullptr, "Failure - Source Manager Not Open");
    } else if (TwainSession.sourceOpen) {
        Log(3, nullptr, "Failure - A Source is currently open!");
    } else {
        HWND parent = MainFrameWindow;
        if (CallSourceManager(false, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent) != TWRC_SUCCESS) {
            Log(3, nullptr, "CloseDSM failure");
        } else {
            // The library is freed after the manager has confirmed the close; until then its code
            // is still needed. After a failure the flag, library and entry stay, so the close can
            // be tried again.
            TwainSession.managerOpen = 0;
            if (TwainSession.library) FreeLibrary(TwainSession.library);
            TwainSession.library = nullptr;
            TwainSession.entry = nullptr;
            // The id was given out by the manager just closed and means nothing to the next one.
            TwainSourceIdentity.id = 0;
            closed = true;
        }
    }
    Log(3, nullptr, "Exiting");
    return closed;
}

// Returns 1 for a source opened now, 2 for one already open and 0 for failure, so callers test
// against 0. The manager has to be open first. TwainSourceIdentity tells which source is meant;
// with an empty product name TWAIN opens the default one.
int TWOpenDS() {
    Log(3, "TWOpenDS", "Entered");
    if (TwainSession.sourceOpen) {
        Log(3, nullptr, "DS Already open - Exiting");
        return 2;
    }
    if (TwainSession.managerOpen) {
        Log(3, nullptr, "Opening source");
        const uint16_t code =
            CallSourceManager(false, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &TwainSourceIdentity);
        if (code == TWRC_SUCCESS) {
            TwainSession.sourceOpen = 1;
            Log(3, nullptr, "Source opened");
        } else {
            Log(3, nullptr, code == TWRC_FAILURE ? "OpenDS failure" : "Unknown return code");
        }
    } else {
        Log(3, nullptr, "DSM not open - cannot open DS");
    }
    Log(3, nullptr, "Exiting");
    return TwainSession.sourceOpen;
}

// Stands between TWDisableDS and TWCloseDSM: an enabled source is refused here, and an open one is
// refused there. If the source will not close, the flag stays set and the manager therefore stays
// open too.
bool TWCloseDS() {
    Log(3, "TWCloseDS", "Entered");
    bool closed = false;
    if (!TwainSession.sourceOpen) {
        Log(3, nullptr, "Source Not Open");
    } else if (TwainSession.sourceEnabled) {
        Log(3, nullptr, "Source is currently enabled");
    } else if (CallSourceManager(false, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &TwainSourceIdentity) !=
               TWRC_SUCCESS) {
        Log(3, nullptr, "Error closing source");
    } else {
        TwainSession.sourceOpen = 0;
        TwainSourceIdentity.id = 0;
        // Without a name, the next TWOpenDS asks for the default source unless TWSelectDS has
        // chosen one in between.
        std::memset(TwainSourceIdentity.productName, 0, sizeof TwainSourceIdentity.productName);
        closed = true;
    }
    Log(3, nullptr, "Exiting");
    return closed;
}

// Needs an open source that is not yet enabled. True means the source may now announce images;
// none has been transferred yet.
bool TWEnableDS(bool showUI) {
    Log(3, "TWEnableDS", "Entered");
    bool enabled = false;
    if (!TwainSession.sourceOpen) {
        Log(3, nullptr, "Failure - No Source Open");
    } else if (TwainSession.sourceEnabled) {
        Log(3, nullptr, "Failure - Source already enabled");
    } else {
        // Kept in the session rather than on the stack, so the structure outlives this call.
        TwainSession.userInterface = TwainUserInterface{uint16_t(showUI), 0, MainFrameWindow};
        Log(3, nullptr, "Enabling...");
        const uint16_t code =
            CallSourceManager(true, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &TwainSession.userInterface);
        // A source that cannot hide its interface enables with it shown and
        // says so with TWRC_CHECKSTATUS: it is enabled all the same.
        if (code == TWRC_SUCCESS || code == TWRC_CHECKSTATUS) {
            TwainSession.sourceEnabled = 1;
            Log(3, "TWEnableDS", "Enabled successfully");
            enabled = true;
        } else {
            Log(3, nullptr, "Failed");
            Log(2, nullptr, "Close DS");
            // A source that cannot be enabled is of no use to the caller, so both levels below are
            // closed here, the source before the manager. The caller sees false and may find the
            // session already closed.
            TWCloseDS();
            Log(2, nullptr, "Close DSM");
            TWCloseDSM();
        }
    }
    Log(3, "TWEnableDS", "Exiting");
    return enabled;
}

// The first step down. When the source refuses, sourceEnabled stays set, and TWCloseDS and then
// TWCloseDSM refuse in turn.
bool TWDisableDS() {
    Log(3, "TWDisableDS", "Entered");
    bool disabled = false;
    if (!TwainSession.sourceEnabled) {
        Log(3, nullptr, "Failure - Source Not Enabled");
    } else {
        TwainSession.userInterface = TwainUserInterface{1, 0, MainFrameWindow};
        if (CallSourceManager(true, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS,
                              &TwainSession.userInterface) != TWRC_SUCCESS) {
            Log(3, nullptr, "Failure - Source not disabled");
        } else {
            TwainSession.sourceEnabled = 0;
            Log(3, nullptr, "Source disabled");
            disabled = true;
        }
    }
    Log(3, nullptr, "Exiting");
    return disabled;
}

// Lets the user choose a source. The manager must be open, otherwise the calls fail and
// TWRC_FAILURE is returned. An open source blocks the choice, because its identity is still needed
// to address and close it.
uint16_t TWSelectDS() {
    Log(3, "TWSelectDS", "Entered");
    uint16_t code = TWRC_FAILURE;
    if (TwainSession.sourceOpen) {
        Log(3, nullptr, "Failure - Source open");
    } else {
        // The choice is made in a copy, so a cancelled or failed dialog leaves TwainSourceIdentity
        // as it was.
        TwainIdentity chosen = {};
        Log(3, nullptr, "Open SM");
        // Fills chosen with the default source as the starting point of the dialog. The result is
        // not tested: if there is no default, the dialog is still asked for.
        CallSourceManager(false, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &chosen);
        Log(3, nullptr, "Open SM again");
        code = CallSourceManager(false, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen);
        if (code == TWRC_SUCCESS) {
            TwainSourceIdentity = chosen;
            Log(3, nullptr, "New source selected");
        } else {
            Log(3, nullptr, code == TWRC_CANCEL ? "User pressed cancel" : "Failure");
        }
    }
    Log(3, nullptr, "Exiting");
    return code;
}

// Brings the session up to an enabled source, skipping levels already reached. True means the
// source is enabled, not that an image has arrived; that happens later in ProcessTWMessage.
bool TWAcquire(bool showUI, uint16_t acqFlag) {
    Log(2, "TWAcquire", "Entered");
    // Cleared first, so that a leftover flag from an earlier scan cannot start a transfer before
    // this one is set up.
    TwainSession.acqFlag = 0;
    Log(2, nullptr, "Open DSM");
    if (TWOpenDSM() != 1) {
        Log(2, "TWAcquire", "Exiting");
        return false;
    }
    Log(2, "TWAcquire", "Open DS");
    // A result of 2, source already open, counts as success; that is the case after ScanWithTwain
    // has sent its settings to the source.
    if (TWOpenDS() == 0) {
        Log(2, "TWAcquire", "Open DS failed");
        TWCloseDSM();
        Log(2, "TWAcquire", "Exiting");
        return false;
    }
    // DoNativeTransfer asks for a native image, so the source must agree to that mechanism before
    // it is enabled. On refusal the source and manager are left open for the caller to close, as
    // ScanWithTwain does.
    if (SetCapabilityUint16(ICAP_XFERMECH, TWSX_NATIVE) != TWRC_SUCCESS) {
        Log(2, "TWAcquire", "Exiting");
        return false;
    }
    Log(2, "TWAcquire", "Is Ds Enabled?");
    bool result = true;
    if (!TwainSession.sourceEnabled) {
        Log(2, nullptr, "Enable DS");
        result = TWEnableDS(showUI);
        TwainSession.acqFlag = acqFlag;
        if (!result) {
            Log(2, "TWAcquire", "Disable DS");
            if (TWDisableDS()) {
                Log(2, "TWAcquire", "Close DS");
                if (TWCloseDS()) {
                    Log(2, "TWAcquire", "Close DSM");
                    if (TWCloseDSM()) TwainSession.acqFlag = 0;
                }
            }
        }
    }
    Log(2, "TWAcquire", "Exiting");
    return result;
}

// To be called for each message of the loop while a source is open, before it is dispatched. True
// means the message belonged to the source and should not be dispatched as well. Without an open
// manager and source it returns false at once, so it can stay in the loop between scans.
bool ProcessTWMessage(MSG* message) {
    if (!TwainSession.managerOpen || !TwainSession.sourceOpen || !message) return false;
    // Starting from MSG_NULL means that neither branch below is taken when the manager leaves the
    // field alone.
    TwainEvent event{message, MSG_NULL};
    const uint16_t code = CallSourceManager(true, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    if (event.twMessage == MSG_XFERREADY || event.twMessage == MSG_CLOSEDSREQ)
        Log(4, "ProcessTWMessage", "Entered");
    if (event.twMessage == MSG_XFERREADY) {
        Log(4, "ProcessTWMessage", "MSG_XFERREADY passed");
        // Images are fetched only while a request is outstanding; DoNativeTransfer clears the flag
        // when it has finished.
        if (TwainSession.acqFlag) {
            Log(4, nullptr, "Transfer image");
            Log(5, "TWTransferImage", "Entered");
            Log(5, nullptr, "Do native transfer");
            DoNativeTransfer(MainFrameWindow);
            WriteScanLog(5, "TWTransferImage", nullptr);
            WriteScanLog(5, nullptr, "AcqFlag = %d", int(TwainSession.acqFlag));
        }
        Log(4, "ProcessTWMessage", "Exiting");
    } else if (event.twMessage == MSG_CLOSEDSREQ) {
        Log(4, "ProcessTWMessage", "MSG_CLOSEDSREQ passed");
        Log(4, nullptr, "TWDisableDS");
        // Each step is tried only after the one before succeeded. PM_CLOSEDACQ therefore tells the
        // main window that all three levels are closed, and being posted it is handled after this
        // function has returned.
        if (TWDisableDS()) {
            Log(4, "ProcessTWMessage", "TWCloseDS");
            if (TWCloseDS()) {
                Log(4, "ProcessTWMessage", "TWCloseDSM");
                if (TWCloseDSM()) {
                    Log(4, "ProcessTWMessage", "Post PM_CLOSEDACQ message to main app");
                    PostMessageW(MainFrameWindow, PM_CLOSEDACQ, 0, 0);
                }
            }
        }
        Log(4, "ProcessTWMessage", "Exiting");
    }
    // This is the answer to the event itself, kept from before the branches, which may have closed
    // the session since.
    return code == TWRC_DSEVENT;
}

// Fetches images until the source has none pending. Each round asks for the image information,
// then the image, ends the transfer, and gives the window one PM_XFERDONE, with the image or with
// zeros. With three pages the count after each round is 2, 1 and 0, and the connection is closed
// in the last one.
void DoNativeTransfer(HWND window) {
    Log(6, "DoNativeTransfer", "Entered");
    TwainPendingTransfers pending{0, 0};
    do {
        Log(6, "DoNativeTransfer", "Getting image info");
        TwainSession.imageInfo = TwainImageInfo{};
        // When the information cannot be had, no image is asked for and this code goes on into the
        // switch as the result of the round.
        uint16_t code = CallSourceManager(true, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &TwainSession.imageInfo);
        Log(6, "DoNativeTransfer", "Initiate native transfer");
        HGLOBAL dib = nullptr;
        if (code == TWRC_SUCCESS)
            code = CallSourceManager(true, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
        bool delivered = false;
        // Must follow each attempt, successful or not: it tells the source that the image is done
        // with and fills pending with the number still to come, which controls the loop.
        const auto endTransfer = [&](const char* failure) {
            if (CallSourceManager(true, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) !=
                TWRC_SUCCESS) {
                Log(6, "DoNativeTransfer", failure);
                // A source that cannot even end the transfer has nothing more to give.
                pending.count = 0;
            }
        };
        switch (code) {
        case TWRC_FAILURE:
        case TWRC_CANCEL:
            Log(6, "DoNativeTransfer", code == TWRC_FAILURE ? "TWRC_FAILURE" : "TWRC_CANCEL");
            Log(6, nullptr, code == TWRC_FAILURE ? "Abort scan" : "Cancel transfer");
            endTransfer(code == TWRC_FAILURE ? "Failed Abort" : "Failed Cancellation");
            // What the source may have handed over anyway is not ours to keep.
            if (dib) GlobalFree(dib);
            // With further pages waiting the connection stays open, and the loop goes on to the
            // next one even after a failed or cancelled page.
            if (pending.count == 0) {
                Log(6, "DoNativeTransfer", "Close connection");
                CloseConnection();
            }
            Log(6, "DoNativeTransfer", "Post PM_XFERDONE to main app - without image info");
            break;
        case TWRC_XFERDONE:
            Log(6, "DoNativeTransfer", "TWRC_XFERDONE");
            Log(6, nullptr, "Acknowledge end of transfer");
            endTransfer("Failed Acknowledgement");
            // The hook hears the remaining number before the page itself is handed over, so a
            // handler of PM_XFERDONE already finds it up to date.
            SetPendingPages(pending.count);
            WriteScanLog(6, "DoNativeTransfer", "Pending Xfers = %d", int(pending.count));
            // The block is held locked while the source is closed and the manager's library is
            // freed.
            if (pending.count == 0 && GlobalLock(dib)) {
                Log(6, "DoNativeTransfer", "Closing connection");
                CloseConnection();
                GlobalUnlock(dib);
            }
            if (ValidHandle(dib)) {
                Log(6, "DoNativeTransfer", "Post PM_XFERDONE to main app - with image info");
                const WPARAM image = reinterpret_cast<WPARAM>(dib);
                const LPARAM information = reinterpret_cast<LPARAM>(&TwainSession.imageInfo);
                // Processed before the next transfer overwrites the image information.
                if (pending.count)
                    SendMessageW(window, PM_XFERDONE, image, information);
                else
                    PostMessageW(window, PM_XFERDONE, image, information);
                // From here the block belongs to the window, whose handler frees it; this function
                // must not touch it again.
                delivered = true;
            } else {
                Log(6, "DoNativeTransfer", "Post PM_XFERDONE to main app - without image info");
            }
            break;
        default:
            Log(6, "DoNativeTransfer", "TWRC_UNKNOWN????");
            endTransfer("Failed Acknowledgement");
            if (dib) GlobalFree(dib);
            if (pending.count == 0) CloseConnection();
            break;
        }
        // Tells the window that the round brought no image, so that it does not wait for one.
        if (!delivered) PostMessageW(window, PM_XFERDONE, 0, 0);
    } while (pending.count != 0);
    // A later MSG_XFERREADY is ignored until TWAcquire sets the flag again.
    TwainSession.acqFlag = 0;
    Log(6, "DoNativeTransfer", "Exiting");
}

// Steps down from enabled to closed, going on only while each step succeeds, since each level
// refuses to close under an active one. The flag is cleared as soon as the source is disabled,
// even if a later close fails.
void CloseConnection() {
    Log(7, "CloseConnection", "Entered");
    Log(7, nullptr, "Disable DS");
    if (TWDisableDS()) {
        Log(7, "CloseConnection", "Close DS");
        if (TWCloseDS()) {
            Log(7, "CloseConnection", "Close DSM");
            TWCloseDSM();
        }
        TwainSession.acqFlag = 0;
    }
    Log(7, "CloseConnection", "Exiting");
}

// Sends resolution, pixel type and frame to the source, then starts the scan without the source's
// own interface. The source must already be open, because the settings come before TWAcquire.
// False means a setting was refused and the user has been told; true means the settings went
// through, even if enabling failed afterwards.
bool ScanWithTwain(bool grey, int resolution, const ScanFrame& frame, uint16_t units) {
    Log(1, "ScanWithTwain", "Entered");
    // One block serves all the settings in turn. The largest, the frame, takes 2 bytes of type and
    // 16 of data.
    HGLOBAL block = GlobalAlloc(GHND, 22);
    auto* bytes = block ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
    // The block is captured by reference, so this works both before and after it has been
    // released: once block is null, just the message remains.
    const auto refuse = [&]() {
        if (block) {
            GlobalUnlock(block);
            GlobalFree(block);
        }
        MessageBoxById(IDS_CANNOT_SET_UP_SCANNER);
        Log(1, "ScanWithTwain", "Exiting");
        return false;
    };
    if (!bytes) return refuse();
    // Writes a one-value container: the item type in the first two bytes, the item right behind
    // it. Zeroing first removes what a longer earlier item left.
    const auto setOne = [&](uint16_t cap, uint16_t itemType, const void* item, size_t itemBytes) {
        std::memset(bytes, 0, 22);
        std::memcpy(bytes, &itemType, 2);
        std::memcpy(bytes + 2, item, itemBytes);
        return SetCapability(cap, block) == TWRC_SUCCESS;
    };
    // The same value serves x and y. 300 dpi goes to a centimetre source as about 118.11.
    const TwainFix32 dots = ToTwainFix32(SourceResolutionFromDpi(resolution, units));
    const uint16_t pixelType = grey ? TWPT_GRAY : TWPT_BW;
    Log(1, "ScanWithTwain", "Set x-resolution");
    if (!setOne(ICAP_XRESOLUTION, TWTY_FIX32, &dots, sizeof dots)) return refuse();
    Log(1, "ScanWithTwain", "Set y-resolution");
    if (!setOne(ICAP_YRESOLUTION, TWTY_FIX32, &dots, sizeof dots)) return refuse();
    Log(1, "ScanWithTwain", "Set pixel type");
    if (!setOne(ICAP_PIXELTYPE, TWTY_UINT16, &pixelType, sizeof pixelType)) return refuse();

    // The frame comes in thousandths of an inch: 8500 is 8.5 inches, sent to a centimetre source
    // as 21.59.
    const auto length = [&](int thousandths) {
        return ToTwainFix32(SourceLengthFromInches(float(thousandths) / 1000.0f, units));
    };
    const TwainFrame sent{length(frame.left), length(frame.top), length(frame.right), length(frame.bottom)};
    Log(1, "ScanWithTwain", "Set frame size");
    const bool framed = setOne(ICAP_FRAMES, TWTY_FRAME, &sent, sizeof sent);
    GlobalUnlock(block);
    GlobalFree(block);
    // Keeps refuse from freeing the block a second time if the layout call below fails.
    block = nullptr;
    // Not every source takes ICAP_FRAMES, so a refusal is not final; the same frame is offered as
    // an image layout before giving up.
    if (!framed) {
        Log(1, "ScanWithTwain", "Set frame size using alternative method");
        TwainImageLayout layout{sent, 1, 1, 1};
        if (CallSourceManager(true, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout) != TWRC_SUCCESS)
            return refuse();
    }
    EnableCommands();
    Log(1, "ScanWithTwain", "TWAcquire using own interface");
    if (!TWAcquire(false, 1)) {
        EnableCommands();
        Log(1, "ScanWithTwain", "Close DS");
        // TWAcquire may have left both levels open, or TWEnableDS may have closed them already; in
        // that case these calls merely log and return false.
        TWCloseDS();
        Log(1, "ScanWithTwain", "Close DSM");
        TWCloseDSM();
    }
    Log(1, "ScanWithTwain", "Exiting");
    return true;
}
