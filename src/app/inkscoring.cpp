// inkscoring.cpp: see inkscoring.h.
#include "app/inkscoring.h"

#include "app/generalsettings.h"
#include "app/stubs/commands.h"
#include "editing/noteorder.h"
#include "editing/pagerealign.h"
#include "handwriting/documents/inkplayback.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/recognitionrun.h"
#include "handwriting/scoring/barnotes.h"
#include "handwriting/scoring/episodeassembly.h"
#include "handwriting/scoring/inkscore.h"
#include "handwriting/window/controls.h"
#include "render/hitboxlookups.h"
#include "score/score.h"

void InstallInkScoringHooks() {
    RecognitionHooks recognition = GetRecognitionHooks();
    recognition.assembleEpisode = AssembleEpisodeStreams;
    recognition.storeEpisodeNotes = [] {
        StoreRecognisedBarNotes();
        LeaveEpisodeReadingState();
    };
    SetRecognitionHooks(recognition);

    // The library run the job opened for the bar ends with its assembly.
    EpisodeReadingSteps steps = GetEpisodeReadingSteps();
    steps.endLibraryRun = EndQHWLibraryRun;
    SetEpisodeReadingSteps(steps);

    InkScoreHooks hooks;
    hooks.formattedDisplayOn = [] {
        auto shown = GetControlHooks().formattedDisplayShown;
        return shown && shown();
    };
    hooks.stopPlayback = StopHandwritingPlayback;
    hooks.automaticPageMargins = [] { return WorkingAutomaticPageMargins; };
    hooks.setAutomaticPageMargins = [](bool on) { WorkingAutomaticPageMargins = on; };
    hooks.pageMargins = [](int32_t margins[4]) {
        for (int i = 0; i < 4; i++) margins[i] = ScorePageMargins[i];
    };
    hooks.tidyPage = [](int32_t page) {
        FindHitBoxOfPosition(page, 0, 0, MainScore);
        TidyPageNotes(false);
    };
    SetInkScoreHooks(hooks);
}
