// appstate.cpp: the shell's process-wide state.
#include "app/appstate.h"

#include <cstring>

bool StartupComplete = false;
bool ExitRequested = false;
bool IsNt5OrLater = false;
bool IsWindows8OrLater = false;
OptionalUser32EntryPoints OptionalUser32Entries = {};
HPALETTE AppPalette = nullptr;
HBITMAP AppPaletteBitmap = nullptr;
TwainIdentity TwainIdentityRecord = {};
bool TwainUnavailable = false;

namespace {

const uint16_t kTwainLanguageUsa = 13;  // TWLG_USA
const uint16_t kTwainCountryUsa = 1;    // TWCY_USA
const uint32_t kTwainControlAndImage = 3;

template <size_t N>
void CopyTwainText(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

}  // namespace

void FillTwainIdentity(TwainIdentity* identity) {
    *identity = {};
    identity->version.majorNum = 7;
    identity->version.minorNum = 0;
    identity->version.language = kTwainLanguageUsa;
    identity->version.country = kTwainCountryUsa;
    CopyTwainText(identity->version.info, "7.0");
    identity->protocolMajor = 1;
    identity->protocolMinor = 8;
    identity->supportedGroups = kTwainControlAndImage;
    CopyTwainText(identity->manufacturer, "Velkorant Limited");
    CopyTwainText(identity->productFamily, "Merrowdale series");
    CopyTwainText(identity->productName, "Velkorant Merrowdale");
}
