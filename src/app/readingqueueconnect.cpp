// readingqueueconnect.cpp: see readingqueueconnect.h.
#include "app/readingqueueconnect.h"

#include <mutex>

#include "app/advicedialogs.h"
#include "app/generalsettings.h"
#include "pages/currentpages.h"
#include "pages/openfiles.h"
#include "pages/pagedata.h"
#include "pages/pagelist.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/pipeline/pagereadingthread.h"
#include "reading/pipeline/stavelocate.h"
#include "foundation/messages.h"
#include "views/pagelist.h"
#include "views/pagenames.h"
#include "views/pageupkeep.h"
#include "views/readingqueue.h"
#include "resources/resourceids.h"

namespace {

// Joins the reading queue, page store, open files, current pages, page list and page reading by
// filling in one another's hooks, and carries a new score's title between threads. The reading
// thread derives the title from the page name and leaves it in gPendingTitle; the UI thread takes
// it at the merge. The lock guards that string, so both sides must go through SetPendingScoreTitle
// and TakePendingScoreTitle.
std::mutex gPendingTitleLock;
std::wstring gPendingTitle;

int RecheckWithFlag(int flag, int index) { return RecheckPageFiles(flag != 0, index); }

bool CheckShownStaveSizes(wchar_t* text, size_t capacity) {
    return CheckStaveSizes(text, capacity, nullptr, 0);
}

void ShowAdvice(int dialogId) { RunAdviceDialog(dialogId); }

// On the reading thread: a new score is named after its first page.
void NameNewScore(const std::wstring& pageName) { SetPendingScoreTitle(ScoreNameFromPageName(pageName)); }

}  // namespace

std::wstring ScoreNameFromPageName(const std::wstring& pageName) {
    size_t slash = pageName.rfind(L'\\');
    std::wstring component = slash == std::wstring::npos ? pageName : pageName.substr(slash + 1);
    std::wstring prefix = ResourceString(IDS_SCORE_NAME_PREFIX);
    std::wstring name;
    // With the prefix "Score ", a page called "Score 12 copy" gives "Score 12": the digits
    // directly after the prefix are kept and the rest is dropped. An empty prefix would match
    // every name, so it is ruled out first.
    if (!prefix.empty() && component.compare(0, prefix.size(), prefix) == 0) {
        size_t end = prefix.size();
        while (end < component.size() && component[end] >= L'0' && component[end] <= L'9') end++;
        name = component.substr(0, end);
    } else {
        name = CleanPageName(component.c_str());
    }
    // Cleaning can leave nothing of a name; the uncleaned component then serves as the title.
    return name.empty() ? component : name;
}

void SetPendingScoreTitle(const std::wstring& title) {
    std::lock_guard<std::mutex> lock(gPendingTitleLock);
    gPendingTitle = title;
}

std::wstring TakePendingScoreTitle() {
    std::lock_guard<std::mutex> lock(gPendingTitleLock);
    std::wstring title;
    // The swap empties the pending title under the same lock, so a title is handed out once and
    // cannot name a later score.
    title.swap(gPendingTitle);
    return title;
}

namespace {

// A page shown while the reading thread works on it, before its staves are
// in place: the page view takes the staves the read started from.
bool TakeStavesOfPendingPage(int index) {
    const PageReadingHooks& reading = GetPageReadingHooks();
    // The copy is made only while a read is running, is on this very page and is still in its
    // starting phase. Otherwise the result is false and the page view is left as it was.
    if (!ReadingBusy.load() || ReadingPageIndex.load() != index || !ReadingStarting.load() ||
        !reading.copyStavesToPageView)
        return false;
    reading.copyStavesToPageView(ReadingPageLayout);
    return true;
}

}  // namespace

void ConnectReadingQueue() {
    ReadingQueueHooks queue;
    queue.startPageReading = [](int record) {
        // The automatic margins are taken up before the read starts, so this order matters.
        TakeUpAutomaticPageMargins();
        return StartPageReading(record);
    };
    queue.showAdviceDialog = ShowAdvice;
    queue.checkStaveSizes = CheckShownStaveSizes;
    SetReadingQueueHooks(queue);

    // From here on each set of hooks is fetched, changed and put back, so that entries filled in
    // by others survive. The queue's set above starts from its defaults instead and replaces what
    // was there.
    PageStoreHooks store = GetPageStoreHooks();
    store.scorePages = CopyScorePagePlaces;
    store.recheckPageFiles = RecheckWithFlag;
    SetPageStoreHooks(store);

    OpenFilesHooks files = GetOpenFilesHooks();
    files.scoreOpening = TakeUpAutomaticPageMargins;
    SetOpenFilesHooks(files);

    CurrentPagesHooks current = GetCurrentPagesHooks();
    current.recheckPageFiles = RecheckWithFlag;
    current.isWorkingDocument = IsWorkingDocument;
    current.saveAsWorkingDocument = [] { SaveWorkingDocument(); };
    current.showReadingErrorsNotice = ShowReadingErrorsNotice;
    current.showPageReadingWarning = ShowPageReadingWarning;
    current.setScorePagesName = SetScorePagesName;
    current.renumberScorePages = RenumberScorePages;
    current.takeStavesOfPendingPage = TakeStavesOfPendingPage;
    SetCurrentPagesHooks(current);

    PageListHooks list = GetPageListHooks();
    list.readNextMarkedPage = ReadNextMarkedPage;
    list.putAwayScorePages = PutAwayScorePages;
    SetPageListHooks(list);

    PageReadingHooks reading = GetPageReadingHooks();
    reading.nameNewScore = NameNewScore;
    reading.setFirstPageFlag = [] { FirstPageFlag = 1; };
    SetPageReadingHooks(reading);
}
