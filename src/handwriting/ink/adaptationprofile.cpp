// adaptationprofile.cpp: the profile buffers, their files and the steps of a
// library run that hand the profile over and take the adapted one back.
#include "handwriting/ink/adaptationprofile.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/datafile.h"
#include "foundation/folders.h"
#include "foundation/messages.h"
#include "handwriting/ink/itemlinks.h"
#include "handwriting/ink/profilefiles.h"
#include "handwriting/ink/recognition.h"
#include "platform/qhw/qhw.h"
#include "resources/resourceids.h"

uint8_t* ActiveProfile = nullptr;
uint8_t* PendingProfile = nullptr;
InkBar* PendingProfileBar = nullptr;
int32_t AdaptationCount = 0;

namespace {

const wchar_t kProfileFile[] = L"MainProfile.qhwi";
const wchar_t kCompanionFile[] = L"MainProfile.qhwi.extra";
const wchar_t kAdaptationNote[] =
    L"Important: Scrivlet will continue to adapt to your handwriting style over time.";
const wchar_t kProfileReplacedNote[] =
    L"Scrivlet could not use its record of your handwriting and has begun adapting to it from scratch.";

ProfileLibraryCalls gCalls;
uint8_t* gNoteShown = nullptr;
int32_t gLibraryVersion = 0;       // cached once the library answered
LONG gProfileReplacedSaid = 0;     // the replaced-profile note, once a process
LONG gProfileReplacedNoteDue = 0;  // shown by the UI thread's next completion

// Holds ProfileMutex for a scope (nothing before the mode made it).
class ProfileLock {
public:
    ProfileLock() : held_(ProfileMutex && WaitForSingleObject(ProfileMutex, INFINITE) == WAIT_OBJECT_0) {}
    ~ProfileLock() {
        if (held_) ReleaseMutex(ProfileMutex);
    }
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

private:
    bool held_;
};

int32_t LibraryVersion() {
    if (gCalls.version) return gCalls.version();
    if (gLibraryVersion == 0 && QHWSucceeded(QHW_Initialise(nullptr))) {
        gLibraryVersion = QHWStatsProfileVersion();
        QHW_Deinitialise();
    }
    return gLibraryVersion;
}
int32_t LibraryGet(uint8_t* buffer, int32_t initial) {
    return gCalls.get ? gCalls.get(buffer, initial) : QHWGetStatsProfile(buffer, initial);
}
int32_t LibrarySet(const uint8_t* buffer) {
    return gCalls.set ? gCalls.set(buffer) : QHWSetStatsProfile(buffer);
}

std::wstring PagesFile(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    return BuildPagesPath(path, MAX_PATH, name) ? std::wstring(path) : std::wstring();
}

bool ProfileFileExists(const std::wstring& path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The file's first `limit` bytes at most; kCannotOpen when it cannot be read.
ProfileFileState ReadFilePrefix(const std::wstring& path, size_t limit, size_t need,
                                std::vector<uint8_t>* bytes) {
    if (!ProfileFileExists(path)) return ProfileFileState::kMissing;
    FILE* file = OpenDataFile(path.c_str(), kFileModeRead, false, 0);
    if (!file) return ProfileFileState::kCannotOpen;
    const int64_t length = GetFileLength(file);
    ProfileFileState state = ProfileFileState::kCannotOpen;
    if (length >= 0) {
        bytes->assign(size_t(length) < limit ? size_t(length) : limit, 0);
        if (bytes->empty() || ReadDataBytes(file, bytes->data(), bytes->size()) == 0)
            state = bytes->size() < need ? ProfileFileState::kShort : ProfileFileState::kRead;
    }
    CloseDataFile(file);
    return state;
}

void SayCannotOpen(const std::wstring& path) {
    ShowErrorMessage((ResourceString(IDS_CANNOT_OPEN) + path).c_str());
}

// A failed delete only leaves the shared "File could not be deleted" text.
void DeleteProfileFile(const std::wstring& path) {
    if (ProfileFileExists(path)) DeleteFileChecked(path.c_str());
}

void FreeBuffers() {
    std::free(ActiveProfile);
    ActiveProfile = nullptr;
    std::free(PendingProfile);
    PendingProfile = nullptr;
    PendingProfileBar = nullptr;
}

bool EnsureBuffer(uint8_t** buffer) {
    if (!*buffer) *buffer = static_cast<uint8_t*>(std::calloc(1, kQHWStatsProfileBytes));
    return *buffer != nullptr;
}

// The library's default profile into the active buffer, handed to it.
int32_t HandDefaultProfile() {
    if (!EnsureBuffer(&ActiveProfile)) return 4;
    if (!QHWSucceeded(LibraryGet(ActiveProfile, 1))) {
        std::free(ActiveProfile);
        ActiveProfile = nullptr;
        return 4;
    }
    return QHWSucceeded(LibrarySet(ActiveProfile)) ? 0 : 5;
}

}  // namespace

void SetProfileLibraryCalls(const ProfileLibraryCalls& calls) {
    gCalls = calls;
    gLibraryVersion = 0;
}

void SetAdaptationNoteFlag(uint8_t* flag) { gNoteShown = flag; }

bool SaveAdaptationProfile() {
    ProfileLock lock;
    if (!ActiveProfile) return false;
    // Each file is replaced only by a complete new one: a failed write keeps
    // the old profile and its count together.
    const std::wstring block = PagesFile(kProfileFile);
    const std::wstring companion = PagesFile(kCompanionFile);
    if (block.empty() || companion.empty()) return false;
    if (ReplaceFileWithBytes(block.c_str(), ActiveProfile, size_t(kQHWStatsProfileBytes)) != nullptr)
        return false;
    const std::vector<uint8_t> record = ProfileCompanionBytes(LibraryVersion(), AdaptationCount);
    ReplaceFileWithBytes(companion.c_str(), record.data(), record.size());
    return false;
}

bool LoadAdaptationProfile(bool reset) {
    ProfileLock lock;
    const std::wstring companionPath = PagesFile(kCompanionFile);
    const std::wstring blockPath = PagesFile(kProfileFile);
    ProfileLoadFacts facts;
    facts.resetAsked = reset;
    facts.libraryVersion = LibraryVersion();
    facts.noteShown = gNoteShown && *gNoteShown;
    std::vector<uint8_t> bytes;
    facts.companionState =
        ReadFilePrefix(companionPath, size_t(kProfileCompanionBytes), size_t(kProfileCompanionBytes), &bytes);
    if (facts.companionState == ProfileFileState::kRead)
        ReadProfileCompanion(bytes.data(), bytes.size(), &facts.companion);
    std::vector<uint8_t> block;
    facts.blockState =
        ReadFilePrefix(blockPath, size_t(kQHWStatsProfileBytes), size_t(kQHWStatsProfileBytes), &block);

    const ProfileLoadOutcome out = DecideProfileLoad(facts);
    if (out.companionCannotOpen) SayCannotOpen(companionPath);
    if (out.showNote) {
        ShowErrorMessage(kAdaptationNote);
        if (gNoteShown) *gNoteShown = 1;
    }
    if (out.blockCannotOpen) SayCannotOpen(blockPath);
    if (out.useBlock && EnsureBuffer(&ActiveProfile)) {
        std::memcpy(ActiveProfile, block.data(), size_t(kQHWStatsProfileBytes));
        AdaptationCount = out.count;
    } else if (out.leaveFiles) {
        FreeBuffers();
        AdaptationCount = 0;
    } else {
        ResetAdaptationProfile();
    }
    return false;
}

void ResetAdaptationProfile() {
    ProfileLock lock;
    FreeBuffers();
    AdaptationCount = 0;
    DeleteProfileFile(PagesFile(kProfileFile));
    DeleteProfileFile(PagesFile(kCompanionFile));
}

void FreeActiveProfile() { FreeBuffers(); }

bool CountAdaptationStrokes(int32_t* counted, int32_t* total) {
    InkStoreLock store;
    *counted = *total = 0;
    return EpisodeBar ? CountAdaptationStrokesIn(*EpisodeBar, counted, total) : false;
}

int32_t HandProfileToLibrary(const InkBar* episode) {
    ProfileLock lock;
    // The adaptation of another bar's result takes effect now; a result for
    // this same bar again is written over it and discards it.
    if (PendingProfileBar && PendingProfile && PendingProfileBar != episode && EnsureBuffer(&ActiveProfile))
        std::memcpy(ActiveProfile, PendingProfile, size_t(kQHWStatsProfileBytes));
    if (!ActiveProfile) return HandDefaultProfile();
    if (QHWSucceeded(LibrarySet(ActiveProfile))) return 0;
    // A profile the library refuses would fail every bar from now on: start
    // again from the default, and tell the user once.
    const int32_t problem = HandDefaultProfile();
    if (problem == 0 && InterlockedExchange(&gProfileReplacedSaid, 1) == 0)
        InterlockedExchange(&gProfileReplacedNoteDue, 1);
    return problem;
}

int32_t TakeAdaptedProfile(InkBar* episode, bool adaptationAllowed, int32_t restsAndChords) {
    bool adapts = false;
    {
        InkStoreLock store;
        adapts = episode && (episode->flags & kBarAdaptProfile);
    }
    int32_t problem = 0;
    {
        ProfileLock lock;
        if (adaptationAllowed && restsAndChords >= 2 && adapts) {
            if ((AdaptationCount & 7) == 7) {
                PendingProfileBar = nullptr;
                // Into a buffer of its own first: a failure keeps the active profile.
                uint8_t* adapted = static_cast<uint8_t*>(std::malloc(kQHWStatsProfileBytes));
                if (adapted && QHWSucceeded(LibraryGet(adapted, 0))) {
                    std::free(ActiveProfile);
                    ActiveProfile = adapted;
                } else {
                    std::free(adapted);
                    problem = 7;
                }
            } else {
                const bool filled =
                    EnsureBuffer(&PendingProfile) && QHWSucceeded(LibraryGet(PendingProfile, 0));
                PendingProfileBar = filled ? episode : nullptr;
            }
        } else {
            PendingProfileBar = nullptr;
        }
    }
    if (episode) {
        InkStoreLock store;
        episode->flags = uint8_t(episode->flags & ~kBarAdaptProfile);
    }
    return problem;
}

bool TakeProfileReplacedNote() { return InterlockedExchange(&gProfileReplacedNoteDue, 0) != 0; }
void ShowProfileReplacedNoteIfDue() {
    if (TakeProfileReplacedNote()) ShowErrorMessage(kProfileReplacedNote);
}

namespace {

bool PromotableStroke(const InkStroke& s) {
    return (s.flags & (kStrokeRecognised | kStrokeGroupConfirmed)) == kStrokeRecognised &&
           !(s.flags & kStrokeSingleSymbol) && !s.link && !(s.flags & kToolStrokeFlags) &&
           IsAdaptationStroke(s);
}

// The stroke's stems and rests re-evaluate their groups, and the bar is
// re-linked around the stroke.
void PromoteStrokeGroups(InkBar* bar, InkStroke* stroke) {
    for (int i = 0; i < stroke->itemCount && i < kMaxStrokeItems; i++) {
        const StrokeItem* item = stroke->items[i];
        if (!item || !item->payload || item->id == 0) continue;
        if (item->type != kStemItem && !IsRestItemType(item->type)) continue;
        UnlinkGroupAfterStem(bar, item->id, false);
        if (item->type == kStemItem) ConfirmStemGroup(bar, item->id);
    }
    RelinkBarItemsIn(kRelinkEdit, bar, stroke);
}

}  // namespace

bool PrepareProfileAdaptation() {
    InkStoreLock store;
    InkBar* bar = EpisodeBar;
    if (!bar || !(bar->flags & kBarAdaptProfile)) return true;
    int32_t counted = 0, total = 0;
    if (CountAdaptationStrokesIn(*bar, &counted, &total)) return false;
    int32_t count = 0;
    {
        ProfileLock lock;
        count = AdaptationCount;
    }
    // The run about to adapt brings the count to one before a multiple of 8:
    // recognised strokes are promoted so that the eighth adaptation, which
    // is taken at once, has material.
    if (counted < 4 && (count & 7) == 6) {
        for (InkStroke* s = bar->firstStroke; s; s = s->next)
            if (s->flags & kStrokeSingleSymbol)
                for (int i = 0; i < s->itemCount && i < kMaxStrokeItems; i++)
                    if (s->items[i] && s->items[i]->type == 3) s->items[i]->linkId = 0;
        for (int pass = 0; pass < 2 && counted < 4; pass++) {
            const bool given = pass == 0;
            for (InkStroke* s = bar->committedStroke; s && counted < 4; s = s->previous) {
                if (((s->flags & kStrokeItemsGiven) != 0) != given || !PromotableStroke(*s)) continue;
                s->flags = uint16_t(s->flags | kStrokeGroupConfirmed);
                PromoteStrokeGroups(bar, s);
                if (CountAdaptationStrokesIn(*bar, &counted, &total)) return false;
            }
        }
    }
    if (total >= 2) {
        ProfileLock lock;
        AdaptationCount++;
    }
    return true;
}
