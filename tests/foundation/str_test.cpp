/*
 * Pins down when reference-counted strings share a block and when they get a new one, along with
 * their length, hash, order and conversions. Copies point to the same block and raise its count,
 * null and empty texts meet in one static block, and concatenation builds a new block without
 * touching its operands. The hash is the XOR of the character codes, so it ignores their order and
 * equal pairs cancel; several comparison cases are built on such collisions.
 */
#include "foundation/str.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The temporary is gone by the time the caller uses the pointer, which works because the empty
// block is static and does not go away with its last user.
const SharedWideString::Block* EmptyWideBlock() { return SharedWideString().GetBlock(); }

TEST(SharedWideString, EmptyAndNullTextsShareTheEmptyBlock) {
    struct Case {
        const char* name;
        SharedWideString (*make)();
    };
    // The casts choose between the wide and the ANSI constructor, which a bare nullptr could not
    // do.
    const Case cases[] = {
        {"default",       [] { return SharedWideString(); }                                    },
        {"null wide",     [] { return SharedWideString(static_cast<const wchar_t*>(nullptr)); }},
        {"empty wide",    [] { return SharedWideString(L""); }                                 },
        {"null ANSI",     [] { return SharedWideString(static_cast<const char*>(nullptr)); }   },
        {"empty ANSI",    [] { return SharedWideString(""); }                                  },
        {"empty + empty", [] { return SharedWideString() + L""; }                              },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedWideString s = c.make();
        EXPECT_EQ(EmptyWideBlock(), s.GetBlock());
        EXPECT_STREQ(L"", s.Text());
        EXPECT_EQ(0u, s.Length());
        EXPECT_EQ(0u, s.Hash());
        EXPECT_EQ(1u, s.GetBlock()->isStatic);
    }
}

TEST(SharedWideString, CopiesShareOneCountedBlock) {
    SharedWideString a(L"Largo");
    const SharedWideString::Block* block = a.GetBlock();
    EXPECT_EQ(1u, block->references.load());
    EXPECT_EQ(1u, block->isInline);
    {
        SharedWideString b = a;
        EXPECT_EQ(block, b.GetBlock());
        EXPECT_EQ(2u, block->references.load());
    }
    EXPECT_EQ(1u, block->references.load());

    SharedWideString& self = a;
    a = self;  // self-assignment must not free the block on the way
    EXPECT_EQ(block, a.GetBlock());
    EXPECT_EQ(1u, block->references.load());
    EXPECT_STREQ(L"Largo", a.Text());

    // Raises the count to 2, so the assignment below drops it to 1 and not to 0. The raw pointer
    // in block holds no reference of its own and could not be read after that otherwise.
    SharedWideString keep = a;
    a = SharedWideString(L"Presto");  // the old block loses one reference
    EXPECT_EQ(1u, block->references.load());
    EXPECT_STREQ(L"Largo", keep.Text());
    EXPECT_STREQ(L"Presto", a.Text());
}

TEST(SharedWideString, EmptyBlockReferencesAreCountedAcrossThreads) {
    uint32_t before = EmptyWideBlock()->references.load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([] {
            // Over eight threads this takes and drops 480,000 references to the one block. If the
            // count were not atomic, updates could be lost and the final value would drift from
            // the first reading.
            for (int i = 0; i < 20000; i++) {
                SharedWideString a, b(L"");
                SharedWideString c = a;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(before, EmptyWideBlock()->references.load());
}

uint32_t XorOf(const wchar_t* text) {
    uint32_t hash = 0;
    for (; *text; text++) hash ^= uint16_t(*text);
    return hash;
}

struct EqualityCase {
    const char* name;
    const wchar_t* a;
    const wchar_t* b;
    bool equal;
    int order;  // sign of a compared with b
};
// 'a' ^ 'b' is 3 in either order and both lengths are 2, so just the text tells "ab" from "ba".
// "aa" hashes to 0 like the empty text, but its length differs. "Abc" sorts after "abc" by locale,
// where plain code order, 0x41 before 0x61, would say the reverse.
const EqualityCase kEqualityCases[] = {
    {"same text, two blocks", L"Allegro", L"Allegro", true,  0 },
    {"same hash and length",  L"ab",      L"ba",      false, -1},
    {"different lengths",     L"a",       L"ab",      false, -1},
    {"case counts",           L"Abc",     L"abc",     false, 1 },
    {"hash 0 but not empty",  L"aa",      L"",        false, 1 },
    {"different hashes",      L"abd",     L"abc",     false, 1 },
};

TEST(SharedWideString, EqualityAndOrderFollowTheLocaleComparison) {
    for (const EqualityCase& c : kEqualityCases) {
        SCOPED_TRACE(c.name);
        SharedWideString a(c.a), b(c.b);
        EXPECT_EQ(XorOf(c.a), a.Hash());
        EXPECT_EQ(c.equal, a == b);
        EXPECT_EQ(c.equal, a == c.b);
        int order = a.Compare(b);
        EXPECT_EQ(c.order, (order > 0) - (order < 0));
        EXPECT_EQ(c.order < 0, a < b);
    }
    SharedWideString empty;
    EXPECT_TRUE(empty == static_cast<const wchar_t*>(nullptr));
}

TEST(SharedWideString, ConcatenationMakesANewBlockAndLeavesTheOperands) {
    SharedWideString empty, abc(L"abc"), de(L"de");
    SharedWideString joined = empty + abc;
    EXPECT_NE(abc.GetBlock(), joined.GetBlock());
    EXPECT_STREQ(L"abc", joined.Text());
    EXPECT_EQ(3u, joined.Length());
    EXPECT_EQ(uint32_t('a' ^ 'b' ^ 'c'), joined.Hash());

    SharedWideString all = abc + de + L"f";
    EXPECT_STREQ(L"abcdef", all.Text());
    EXPECT_EQ(6u, all.Length());
    EXPECT_EQ(XorOf(L"abcdef"), all.Hash());
    EXPECT_STREQ(L"abc", abc.Text());
    EXPECT_STREQ(L"de", de.Text());

    SharedWideString grown = abc;
    // grown still shares abc's block here, so the result has to go into another block for abc to
    // keep its text. Each letter then occurs twice, which makes the hash 0.
    grown += grown;  // appending to itself
    grown += static_cast<const wchar_t*>(nullptr);
    EXPECT_STREQ(L"abcabc", grown.Text());
    EXPECT_EQ(0u, grown.Hash());
    EXPECT_STREQ(L"abc", abc.Text());
}

TEST(SharedWideString, AnsiTextIsConvertedWithTheSystemCodePage) {
    EXPECT_STREQ(L"Andante", SharedWideString("Andante").Text());
    // Placed after the ASCII check because GTEST_SKIP leaves the test at once. Byte 0xE9 stands
    // for U+00E9 in code page 1252 but can mean another character elsewhere.
    if (GetACP() != 1252) GTEST_SKIP() << "the system ANSI code page is not Western";
    SharedWideString s("Caf\xE9");
    EXPECT_STREQ(L"Caf\u00E9", s.Text());
    EXPECT_EQ(4u, s.Length());
    EXPECT_EQ(XorOf(L"Caf\u00E9"), s.Hash());
}

struct NarrowCase {
    const char* name;
    const wchar_t* wide;
    const char* bytes;
};
// The symbol codes from U+F020 to U+F0FF keep their low byte, so U+F041 becomes 0x41, while U+EFFF
// and U+F100 just outside the range become '?'.
const NarrowCase kNarrowCases[] = {
    {"ASCII",                         L"Adagio",        "Adagio"      },
    {"symbol-font code between",      L"A\uF041\u00E9", "\x41\x41\xE9"},
    {"symbol-font codes at the ends", L"\uF020x\uF0FF", "\x20x\xFF"   },
    {"symbol-font range edges",       L"\uEFFF\uF100",  "??"          },
    {"Windows-1252 specials",         L"\u20AC\u2013",  "\x80\x96"    },
    {"empty",                         L"",              ""            },
};

TEST(SharedNarrowString, FromWideMapsSymbolFontCodesToSingleBytes) {
    for (const NarrowCase& c : kNarrowCases) {
        SCOPED_TRACE(c.name);
        SharedNarrowString s = SharedNarrowString::FromWide(c.wide);
        EXPECT_STREQ(c.bytes, s.Text());
        EXPECT_EQ(uint32_t(strlen(c.bytes)), s.Length());
        uint32_t hash = 0;
        // Without the uint8_t cast a signed char such as 0xE9 would be sign-extended and set the
        // upper bits of the hash.
        for (const char* p = c.bytes; *p; p++) hash ^= uint8_t(*p);
        EXPECT_EQ(hash, s.Hash());
    }
    EXPECT_EQ(SharedNarrowString().GetBlock(), SharedNarrowString::FromWide(nullptr).GetBlock());
}

TEST(SharedNarrowString, CopiesShareTheBlock) {
    SharedNarrowString a("Version"), empty;
    SharedNarrowString b = a;
    EXPECT_EQ(a.GetBlock(), b.GetBlock());
    EXPECT_EQ(2u, a.GetBlock()->references.load());
    // Moving b to the empty block must give back its share of a's block, so the count falls from 2
    // to 1.
    b = empty;
    EXPECT_EQ(1u, a.GetBlock()->references.load());
    EXPECT_EQ(SharedNarrowString(static_cast<const char*>(nullptr)).GetBlock(), b.GetBlock());
    EXPECT_EQ(uint32_t('V' ^ 'e' ^ 'r' ^ 's' ^ 'i' ^ 'o' ^ 'n'), a.Hash());
}

}  // namespace
