// The shell's connection of the reading queue: a marked page starts the real
// page-reading thread start (its thread starter replaced), and a new score is
// named after its page.
#include "app/readingqueueconnect.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "pages/currentpages.h"
#include "pages/pagelist.h"
#include "reading/core/pagereading.h"
#include "reading/core/readingjob.h"
#include "reading/pipeline/pagereadingthread.h"
#include "views/pagelist.h"
#include "views/readingqueue.h"

namespace readingqueueconnect_test {

// Namespace scope lets the captureless starter lambda in SetUp count into it; SetUp zeroes it for
// each test.
int gThreadsStarted = 0;

class ReadingQueueConnection : public testing::Test {
protected:
    void SetUp() override {
        // The five hook tables are copied before ConnectReadingQueue runs, so that TearDown puts
        // back what was there before the connection.
        store_ = GetPageStoreHooks();
        current_ = GetCurrentPagesHooks();
        list_ = GetPageListHooks();
        reading_ = GetPageReadingHooks();
        queue_ = GetReadingQueueHooks();
        ConnectReadingQueue();
        gThreadsStarted = 0;
        // Reports success without running the thread function it is given, so no page is really
        // read and ReadingBusy stays as the start left it.
        SetReadingThreadStarter([](unsigned(__stdcall*)(void*)) {
            gThreadsStarted++;
            return true;
        });
        PageList.count = 0;
        ReadingBusy = 0;
        ReadingPageIndex = -1;
        // The result is dropped: the call only empties a title left pending by an earlier test.
        TakePendingScoreTitle();
    }
    void TearDown() override {
        SetReadingThreadStarter(nullptr);
        SetPageStoreHooks(store_);
        SetCurrentPagesHooks(current_);
        SetPageListHooks(list_);
        SetPageReadingHooks(reading_);
        SetReadingQueueHooks(queue_);
        PageList.count = 0;
        ReadingBusy = 0;
        ReadingPageIndex = -1;
        TakePendingScoreTitle();
    }
    PageStoreHooks store_;
    CurrentPagesHooks current_;
    PageListHooks list_;
    PageReadingHooks reading_;
    ReadingQueueHooks queue_;
};

TEST_F(ReadingQueueConnection, AMarkedPageStartsThePageReadingThread) {
    // Takes record 0 and raises the count to 1, hence the index 0 expected below. SetUp resets
    // only the count, so the record itself is cleared first.
    PageRecord& page = PageList.records[PageList.count++];
    page = PageRecord{};
    wcscpy(page.name, L"Scan");
    page.pageId = 77;
    page.flags = kPageMarkedForReading;
    ReadNextMarkedPage();
    EXPECT_EQ(1, gThreadsStarted);
    EXPECT_EQ(1, ReadingBusy.load());
    EXPECT_EQ(0, ReadingPageIndex.load());
    // ReadingBusy is still 1 from the first call, so this one must start no second thread.
    ReadNextMarkedPage();
    EXPECT_EQ(1, gThreadsStarted) << "one page is read at a time";
}

TEST_F(ReadingQueueConnection, ANewScoreIsNamedAfterItsPage) {
    struct Case {
        const wchar_t *page, *title;
    };
    // Folder, extension and page part go: "Sonata_page_3.tif" gives "Sonata". A number before the
    // page part stays, as in "Score 3", while letters straight after a number are cut.
    const Case cases[] = {
        {L"C:\\Scans\\Sonata_page_3.tif", L"Sonata"  },
        {L"Etude pg12",                   L"Etude"   },
        {L"Score 3, Page 2",              L"Score 3" },
        {L"Score 12abc",                  L"Score 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.page)));
        ASSERT_NE(nullptr, GetPageReadingHooks().nameNewScore);
        GetPageReadingHooks().nameNewScore(c.page);  // as the reading thread names it
        EXPECT_EQ(c.title, TakePendingScoreTitle());
        EXPECT_EQ(L"", TakePendingScoreTitle()) << "the title is taken once";
    }
}

}  // namespace readingqueueconnect_test
