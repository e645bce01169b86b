// inkscoring.cpp: see inkscoring.h.
#include "app/inkscoring.h"

#include "app/generalsettings.h"
#include "app/stubs/commands.h"
#include "editing/noteorder.h"
#include "editing/pagerealign.h"
#include "foundation/viewwindows.h"
#include "handwriting/documents/inkplayback.h"
#include "handwriting/ink/recognition.h"
#include "handwriting/ink/recognitionrun.h"
#include "handwriting/scoring/barnotes.h"
#include "handwriting/scoring/episodeassembly.h"
#include "handwriting/scoring/inkscore.h"
#include "handwriting/window/controls.h"
#include "render/hitboxlookups.h"
#include "render/texts.h"
#include "render/textstyles.h"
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
    // Measured on a screen-like surface of its own (a conversion runs outside
    // any paint) in fonts made for the zoom in force: the cached ones may be
    // another view's, which the next view to draw makes again for its own.
    hooks.pageTextUnits = [](int subCode, const wchar_t* text) {
        HDC surface = CreateCompatibleDC(nullptr);
        if (!surface) return 0.0;
        const HDC kept = CurrentDrawDC;
        CurrentDrawDC = surface;
        DrawStyledText(nullptr, 0, 0, true, false, true, -1, 0, 0);
        const int units = StyledTextWidth(text, 0, TextStyleForTextKind(subCode, false), 0, 0, -1, false);
        DrawStyledText(nullptr, 0, 0, true, false, true, -1, 0, 0);
        CurrentDrawDC = kept;
        DeleteDC(surface);
        return double(units);
    };
    hooks.tidyPage = [](int32_t page) {
        FindHitBoxOfPosition(page, 0, 0, MainScore);
        TidyPageNotes(false);
    };
    SetInkScoreHooks(hooks);
}
