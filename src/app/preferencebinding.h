// preferencebinding.h: copies the "General settings" into the four pages of
// the open preferences dialog (PreferencePageWindows) and back again when the
// user confirms. UI thread only.
#pragma once

#include <cstdint>

// The text language when the pages were filled: the preferences dialog's
// Cancel and close put it back into both language settings, which the
// Instrument dialog and the text recognition preferences change at once.
extern int32_t SavedTextLanguage;

// Sets every bound control from its setting, enables "Advanced..." when text
// is read and the music is not handwritten, saves the text language and has
// the playback device list filled.
void FillPreferencePages();
// Reads the controls back into the settings, applies their side effects and
// saves the group. A setting whose control is missing keeps its value, but
// for the four settings the pages do not show, which read as off.
void ApplyPreferencePages();

// What applying the pages does to the rest of the program. Null members are
// skipped; the program's defaults are the real operations.
struct PreferenceBindingHooks {
    void (*realignScorePage)() = nullptr;
    void (*saveWorkingPageData)() = nullptr;
    void (*selectKeypadLayout)(int layout) = nullptr;
};
void SetPreferenceBindingHooks(const PreferenceBindingHooks& hooks);
PreferenceBindingHooks DefaultPreferenceBindingHooks();
