// Tests of the page's text item records and the overlap tests between items.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "text/textitems.h"

namespace {

// One item of a test page: where it goes, what it holds, and its type after the call.
struct PageItem {
    // Chooses the array the item goes into, the long items or the short ones.
    bool isLong;
    std::wstring text;
    int type;
    RECT box;
    bool isProtected;
    // Equal to type where the call must leave the item alone. The symbol test does not check it,
    // so its rows just hold 0.
    int typeAfter;
};

// The page's item arrays built from the given items, in order within each array.
class ItemPage {
public:
    // Splits one list into the two arrays, keeping the given order within each. ExpectTypes relies
    // on that order to find the items again.
    explicit ItemPage(const std::vector<PageItem>& pageItems) {
        for (const PageItem& given : pageItems) {
            if (given.isLong)
                Fill(longItems_.emplace_back(), given);
            else
                Fill(shortItems_.emplace_back(), given);
        }
        // The tables take raw pointers into the vectors, so they are filled only after the last
        // emplace_back; a later one could move the items and leave the pointers dangling.
        tables_ = {shortItems_.data(), int32_t(shortItems_.size()), longItems_.data(),
                   int32_t(longItems_.size())};
    }
    TextItemTables& tables() { return tables_; }
    // The types after the call, in the order given.
    void ExpectTypes(const std::vector<PageItem>& pageItems) const {
        // Repeats the constructor's split with one counter per array. For a long, a short and a
        // long item it reads longItems_[0], shortItems_[0] and longItems_[1].
        size_t nextShort = 0, nextLong = 0;
        for (size_t i = 0; i < pageItems.size(); i++) {
            int type = pageItems[i].isLong ? longItems_[nextLong++].type : shortItems_[nextShort++].type;
            EXPECT_EQ(pageItems[i].typeAfter, type) << "item " << i;
        }
    }

private:
    // Chars is deduced from the item, so one function fills both record sizes.
    template <int Chars>
    static void Fill(PageTextItem<Chars>& item, const PageItem& given) {
        // Zeroing comes first because wcsncpy adds no terminator when it cuts a text. With at most
        // Chars - 1 characters copied, the last one stays zero.
        item = {};
        wcsncpy(item.text, given.text.c_str(), Chars - 1);
        item.type = given.type;
        item.left = int16_t(given.box.left);
        item.top = int16_t(given.box.top);
        item.right = int16_t(given.box.right);
        item.bottom = int16_t(given.box.bottom);
        item.flags = given.isProtected ? kTextItemProtected : 0;
    }
    std::vector<ShortTextItem> shortItems_;
    std::vector<TextItem> longItems_;
    // Points into this object's own vectors. The tables of a copied page would still refer to the
    // page it was copied from.
    TextItemTables tables_;
};

const RECT kBox = {100, 100, 200, 150};  // 100 wide, 50 high

// The marker in front is what makes these two words symbols: their rows use the type kTextUnread,
// which says nothing by itself.
const std::wstring kCodaWord = std::wstring(1, kRepeatWordMarker) + L"CODA";
const std::wstring kTrillWord = std::wstring(1, kNamedSymbolMarker) + L"TRILL";

struct UnderSymbolCase {
    const char* name;
    PageItem item;
    bool under;
};

// An item counts through its type or its marker, and must be wider than three quarters of the box.
// The box is 100 wide, so 120 to 195, which is 75, fails and 120 to 196 passes. Sharing only an
// edge is no overlap, as with an item starting at 200.
TEST(UnderSymbolItem, NeedsAWideSymbolItemOverTheBox) {
    const UnderSymbolCase kCases[] = {
        {"coda over the box",                      {false, L"Coda", kTextCoda, {90, 90, 210, 160}, false, 0},     true },
        {"ending, a long item",                    {true, L"1.", kTextEnding, {90, 90, 210, 160}, false, 0},      true },
        {"highest symbol type",                    {false, L"x", 99, {90, 90, 210, 160}, false, 0},               true },
        {"repeat word by its marker",              {false, kCodaWord, kTextUnread, {90, 90, 210, 160}, false, 0}, true },
        {"named symbol by its marker",             {true, kTrillWord, kTextUnread, {90, 90, 210, 160}, false, 0}, true },
        {"a pending title is no symbol",           {false, L"x", kTextPending, {90, 90, 210, 160}, false, 0},     false},
        {"text below the last stave is no symbol",
         {false, L"x", kTextBelowLastStave, {90, 90, 210, 160}, false, 0},
         false                                                                                                         },
        {"three quarters as wide is not enough",
         {false, L"x", kTextCoda, {120, 90, 195, 160}, false, 0},
         false                                                                                                         },
        {"just wider than three quarters",         {false, L"x", kTextCoda, {120, 90, 196, 160}, false, 0},       true },
        {"touching the box's right edge",          {false, L"x", kTextCoda, {200, 90, 300, 160}, false, 0},       false},
        {"touching the box's bottom edge",         {false, L"x", kTextCoda, {90, 150, 210, 190}, false, 0},       false},
    };
    for (const UnderSymbolCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each page holds a single item, so the answer depends on that item alone.
        ItemPage page({c.item});
        EXPECT_EQ(c.under, IsUnderSymbolItem(kBox, page.tables()));
    }
}

struct AbsorbCase {
    const char* name;
    AbsorbMode mode;
    std::wstring text;  // the claiming item's text
    // Counts the terminator too: with 4, Glo fits but Glo- does not. The overlapping item is still
    // discarded in that row, only its hyphen is lost.
    int capacity;
    std::vector<PageItem> items;
    bool refused;
    std::wstring textAfter;
};

TEST(AbsorbOverlappingTexts, ClaimsOrRefusesByMode) {
    // Lies wholly inside kBox, so rows using it turn on mode, length, type or protection and not
    // on position. The rows about height use their own boxes: 140 to 180 has its middle half at
    // 150 to 170, which only touches the box's bottom edge, while 135 to 175 gives 145 to 165 and
    // overlaps.
    const RECT over = {120, 105, 180, 145};
    const AbsorbCase kCases[] = {
        {"discard: unprotected texts over the box go, others stay",
         AbsorbMode::kDiscard,
         L"f",            16,
         {{false, L"ff", kTextUnread, over, false, kTextDiscarded},
          {true, L"a longer text here", kTextItemTempo, over, false, kTextDiscarded},
          {false, L"sf", kTextUnread, over, true, kTextUnread},
          {false, L"far", kTextUnread, {300, 105, 360, 145}, false, kTextUnread}},
         false, L"f"           },
        {"only the middle half of an item's height counts",
         AbsorbMode::kDiscard,
         L"f",            16,
         {{false, L"low", kTextUnread, {120, 140, 180, 180}, false, kTextUnread},
          {false, L"lower", kTextUnread, {120, 135, 180, 175}, false, kTextDiscarded},
          {false, L"high", kTextUnread, {120, 70, 180, 110}, false, kTextUnread},
          {false, L"higher", kTextUnread, {120, 75, 180, 115}, false, kTextDiscarded},
          {false, L"beside", kTextUnread, {200, 105, 260, 145}, false, kTextUnread}},
         false, L"f"           },
        {"absorb: the syllable takes the hyphen",
         AbsorbMode::kAbsorb,
         L"Glo",          16,
         {{false, L"Glo-", kTextUnread, over, false, kTextDiscarded}},
         false, L"Glo-"        },
        {"absorb: the extender too, once",
         AbsorbMode::kAbsorb,
         L"sing_",        16,
         {{false, L"sing-", kTextUnread, over, false, kTextDiscarded}},
         false, L"sing_"       },
        {"absorb: no room for the hyphen",
         AbsorbMode::kAbsorb,
         L"Glo",          4,
         {{false, L"Glo-", kTextUnread, over, false, kTextDiscarded}},
         false, L"Glo"         },
        {"absorb: a copyright refuses",
         AbsorbMode::kAbsorb,
         L"la",           16,
         {{false, L"(c) 1999", kTextItemCopyright, over, false, kTextItemCopyright}},
         true,  L"la"          },
        {"absorb: a text four longer is taken",
         AbsorbMode::kAbsorb,
         L"la",           16,
         {{false, L"abcdef", kTextUnread, over, false, kTextDiscarded}},
         false, L"la"          },
        {"absorb: a text five longer refuses",
         AbsorbMode::kAbsorb,
         L"la",           16,
         {{false, L"abcdefg", kTextUnread, over, false, kTextUnread}},
         true,  L"la"          },
        {"absorb: half a long syllable's length is allowed",
         AbsorbMode::kAbsorb,
         L"abcdefghijkl", 32,
         {{true, L"abcdefghijklmnopqr", kTextUnread, over, false, kTextDiscarded}},
         false, L"abcdefghijkl"},
        {"strict: three characters are discarded",
         AbsorbMode::kStrict,
         L"TRILL",        16,
         {{false, L"tr.", kTextUnread, over, false, kTextDiscarded}},
         false, L"TRILL"       },
        {"strict: short items first, and a refusal stops the claim",
         AbsorbMode::kStrict,
         L"TRILL",        16,
         {{true, L"ab", kTextUnread, over, false, kTextUnread},
          {false, L"x", kTextUnread, over, false, kTextDiscarded},
          {false, L"trill", kTextUnread, over, false, kTextUnread},
          {false, L"y", kTextUnread, over, false, kTextUnread}},
         true,  L"TRILL"       },
    };
    for (const AbsorbCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each row, because the call changes the types of the items it claims.
        ItemPage page(c.items);
        std::vector<wchar_t> text(c.capacity + 1, 0);
        wcscpy(text.data(), c.text.c_str());
        // The claiming text is passed writable, since a hyphen may be appended to it in place. It
        // is not added after an extender, so sing_ stays as it is.
        EXPECT_EQ(c.refused, AbsorbOverlappingTexts(page.tables(), kBox, text.data(), c.capacity, c.mode));
        EXPECT_EQ(c.textAfter, std::wstring(text.data()));
        // Checks untouched items too. After a refusal, items already claimed stay discarded and
        // later ones keep their type: in the last row x is gone, while y and the long item ab
        // remain.
        page.ExpectTypes(c.items);
    }
}

}  // namespace
