// adaptationprofile.h: the library's statistics profile as the program keeps
// it across bars and runs. The active profile is handed to the library before
// every recognition; a recognised bar's adapted profile waits as the pending
// profile until a run for another bar takes it over (writing over the same
// bar again discards it), except every eighth adaptation, which is taken at
// once. The count of adapting bars and both buffers persist in the pages
// folder ("MainProfile.qhwi" and its companion "MainProfile.qhwi.extra").
//
// ProfileMutex guards both buffers, the pending bar, the count and the files;
// every function here takes it itself. Lock order: InkStoreMutex first.
#pragma once

#include <cstdint>

#include "handwriting/ink/inkstore.h"

extern uint8_t* ActiveProfile;     // kQHWStatsProfileBytes, or null
extern uint8_t* PendingProfile;    // kQHWStatsProfileBytes, or null
extern InkBar* PendingProfileBar;  // the bar whose result filled the pending profile
extern int32_t AdaptationCount;

// The library's profile calls; tests put their own in. Null entries restore
// the library's.
struct ProfileLibraryCalls {
    int32_t (*version)() = nullptr;  // the library's profile version, 0 when it cannot start
    int32_t (*get)(uint8_t* buffer, int32_t initial) = nullptr;
    int32_t (*set)(const uint8_t* buffer) = nullptr;
};
void SetProfileLibraryCalls(const ProfileLibraryCalls& calls);

// Where the note-shown flag of the handwriting preferences lives (the shell
// points it at the preferences); null: the note is shown every start.
void SetAdaptationNoteFlag(uint8_t* flag);

// Writes both files when an active profile exists; each replaces its old file
// only once complete. Answers false (the state save goes on regardless).
bool SaveAdaptationProfile();
// At start: reads the files, keeps or resets the profile by the version check
// and shows the note about adaptation once. Answers false.
bool LoadAdaptationProfile(bool reset);
// Frees both buffers, the count to 0, no pending bar, both files deleted.
void ResetAdaptationProfile();
// At shutdown, with ProfileMutex held: frees the active and pending buffers.
void FreeActiveProfile();

// The episode bar's strokes that can adapt the profile (see
// CountAdaptationStrokesIn); true when the bar's result may not adapt it.
bool CountAdaptationStrokes(int32_t* counted, int32_t* total);
// Before the library runs, with InkStoreMutex held: false when this run may
// not adapt the profile. May promote recognised strokes (so that every
// eighth adaptation has material) and raises the count.
bool PrepareProfileAdaptation();

// The steps of a library run, on the worker. Before the library reads the
// episode: the pending profile of another bar becomes active, and the active
// profile (the library's default on first need) is handed to the library.
// Answers 0, or 4 when the default cannot be had. A profile the library
// refuses is replaced by its default once, with a note to the user.
int32_t HandProfileToLibrary(const InkBar* episode);
// After the results were read: with adaptation allowed, at least two rests or
// chords read and the episode's adapt flag set, the adapted profile becomes
// pending for the episode, or active at once every eighth adaptation. The
// adapt flag is cleared. Answers 0, or 7 when the adapted profile could not be
// taken at once.
int32_t TakeAdaptedProfile(InkBar* episode, bool adaptationAllowed, int32_t restsAndChords);
// On the UI thread (the completion of a job): the note that a refused profile
// was replaced, when one is due.
void ShowProfileReplacedNoteIfDue();
