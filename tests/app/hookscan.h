// hookscan.h: the entries of a table of hooks, by name, without listing
// them by hand: a table is a flat aggregate, so its member count is found by
// brace-initialising it, its members are reached through a structured
// binding, and a member's name is read from the signature of a function
// templated on the member's address. A member added to a table is then
// checked without anyone remembering to add it here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace hookscan {

// Tells which function pointers in a table of hooks are null, by name, for a flat aggregate type
// it is handed. EmptyHooks takes the count from MemberCount, which probes the type with AnyValue
// placeholders; CollectEmpty then walks the references from Members and compares the live values.
// For a null one, RawMemberName supplies the compiler's text for the same index and MemberNameFrom
// cuts the name out. Values come from the caller's table at run time, names from kStandIn at
// compile time, and the shared index keeps the two in step. The conversion here needs no body,
// since it is used only in an unevaluated check.
struct AnyValue {
    template <class U>
    constexpr operator U() const noexcept;
};

// Answers whether T accepts as many brace initialisers as there are indices in the sequence. The
// values of the indices do not matter, only how many there are: index_sequence<0, 1, 2> asks about
// three initialisers.
template <class T, size_t... I>
constexpr bool InitialisesFrom(std::index_sequence<I...>) {
    // The comma expression turns each index into one AnyValue, and the cast to void keeps the
    // index from being more than a counter. Because the expression depends on T, too many
    // initialisers make the requires-expression false instead of stopping the build, which is what
    // lets MemberCount probe past the end.
    return requires { T{(void(I), AnyValue{})...}; };
}

// Counts by recursion, starting at N = 0 and moving up while one more initialiser still fits. For
// a table of two pointers, one and two initialisers are accepted and three are refused, so the
// instantiation with N = 2 returns 2. An empty struct refuses the first probe and gives 0. Array
// members break the count: braces may be left out around them, so each element takes an
// initialiser of its own, and the result no longer matches the names a structured binding needs.
template <class T, size_t N = 0>
constexpr size_t MemberCount() {
    // The question is about N + 1, so N itself is already known to fit when the else branch
    // returns it. The test must be if constexpr: with a plain if, the recursive call would be
    // instantiated even after the refusal and the recursion would have no end.
    if constexpr (InitialisesFrom<T>(std::make_index_sequence<N + 1>()))
        return MemberCount<T, N + 1>();
    else
        return N;
}

// Must equal the highest count that has a branch in Members. Raising it alone would let a larger
// table past the assertion there, fall through the whole chain and make Members return void, so
// its callers would not compile. To reach further, add the branches first and then raise this.
const size_t kMaxMembers = 48;

// The members as a tuple of references.
template <class T>
constexpr auto Members(const T& t) {
    // Depends on the type alone, not on the object, so it can select a branch at compile time.
    constexpr size_t n = MemberCount<T>();
    // Zero is refused as well, because a structured binding needs at least one name. The assertion
    // turns a table outside the range into a readable message rather than an error about a void
    // result in the callers.
    static_assert(n >= 1 && n <= kMaxMembers, "a table of hooks with more members than hookscan reaches");
    // A structured binding must list exactly as many names as the type has members, and the number
    // of names cannot be computed, hence one branch for each count. The branches not chosen are
    // discarded without being instantiated, so their wrong number of names does no harm. Each
    // branch has to keep its condition, its binding list and its tie list at the same length.
    if constexpr (n == 1) {
        // Binding by const reference makes the names stand for the members of the caller's object
        // itself. Without the & they would name members of a local copy, and the returned
        // references would dangle; the addresses used for the names would be wrong too.
        const auto& [m0] = t;
        // The result holds references, not values, so the table must outlive the tuple. The order
        // is that of declaration: std::get<0> is the first member, and the same index picks the
        // same member in CollectEmpty and RawMemberName.
        return std::tie(m0);
    } else if constexpr (n == 2) {
        const auto& [m0, m1] = t;
        return std::tie(m0, m1);
    } else if constexpr (n == 3) {
        const auto& [m0, m1, m2] = t;
        return std::tie(m0, m1, m2);
    } else if constexpr (n == 4) {
        const auto& [m0, m1, m2, m3] = t;
        return std::tie(m0, m1, m2, m3);
    } else if constexpr (n == 5) {
        const auto& [m0, m1, m2, m3, m4] = t;
        return std::tie(m0, m1, m2, m3, m4);
    } else if constexpr (n == 6) {
        const auto& [m0, m1, m2, m3, m4, m5] = t;
        return std::tie(m0, m1, m2, m3, m4, m5);
    } else if constexpr (n == 7) {
        const auto& [m0, m1, m2, m3, m4, m5, m6] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6);
    } else if constexpr (n == 8) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7);
    } else if constexpr (n == 9) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8);
    } else if constexpr (n == 10) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9);
    } else if constexpr (n == 11) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10);
    } else if constexpr (n == 12) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11);
    } else if constexpr (n == 13) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12);
    } else if constexpr (n == 14) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13);
    } else if constexpr (n == 15) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14);
    } else if constexpr (n == 16) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15);
    } else if constexpr (n == 17) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16);
    } else if constexpr (n == 18) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17);
    } else if constexpr (n == 19) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18);
    } else if constexpr (n == 20) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                     m19] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19);
    } else if constexpr (n == 21) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20);
    } else if constexpr (n == 22) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21);
    } else if constexpr (n == 23) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22);
    } else if constexpr (n == 24) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23);
    } else if constexpr (n == 25) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24);
    } else if constexpr (n == 26) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25);
    } else if constexpr (n == 27) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26);
    } else if constexpr (n == 28) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27);
    } else if constexpr (n == 29) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28);
    } else if constexpr (n == 30) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29);
    } else if constexpr (n == 31) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30);
    } else if constexpr (n == 32) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31);
    } else if constexpr (n == 33) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32);
    } else if constexpr (n == 34) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33);
    } else if constexpr (n == 35) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34);
    } else if constexpr (n == 36) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35);
    } else if constexpr (n == 37) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35,
                        m36);
    } else if constexpr (n == 38) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36,
                     m37] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35,
                        m36, m37);
    } else if constexpr (n == 39) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37,
                     m38] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35,
                        m36, m37, m38);
    } else if constexpr (n == 40) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37,
                     m38, m39] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35,
                        m36, m37, m38, m39);
    } else if constexpr (n == 41) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37,
                     m38, m39, m40] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35,
                        m36, m37, m38, m39, m40);
    } else if constexpr (n == 42) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37,
                     m38, m39, m40, m41] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35,
                        m36, m37, m38, m39, m40, m41);
    } else if constexpr (n == 43) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37,
                     m38, m39, m40, m41, m42] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35,
                        m36, m37, m38, m39, m40, m41, m42);
    } else if constexpr (n == 44) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37,
                     m38, m39, m40, m41, m42, m43] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35,
                        m36, m37, m38, m39, m40, m41, m42, m43);
    } else if constexpr (n == 45) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37,
                     m38, m39, m40, m41, m42, m43, m44] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35,
                        m36, m37, m38, m39, m40, m41, m42, m43, m44);
    } else if constexpr (n == 46) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37,
                     m38, m39, m40, m41, m42, m43, m44, m45] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35,
                        m36, m37, m38, m39, m40, m41, m42, m43, m44, m45);
    } else if constexpr (n == 47) {
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37,
                     m38, m39, m40, m41, m42, m43, m44, m45, m46] = t;
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35,
                        m36, m37, m38, m39, m40, m41, m42, m43, m44, m45, m46);
    } else if constexpr (n == 48) {
        // The last branch, with names m0 to m47 for kMaxMembers = 48. A further branch follows the
        // same pattern, with the new name added at the end of both lists.
        const auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19,
                     m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37,
                     m38, m39, m40, m41, m42, m43, m44, m45, m46, m47] = t;
        // The order here has to repeat the binding's order. Two names swapped would still compile,
        // and as both the value and the name are read through this tuple, they would go on
        // agreeing, but the names would be reported out of declaration order.
        return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18,
                        m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35,
                        m36, m37, m38, m39, m40, m41, m42, m43, m44, m45, m46, m47);
    }
}

// Never defined: only its members' addresses are taken, at compile time.
template <class T>
extern const T kStandIn;

// P is the address of a member, passed as a template argument so that it becomes part of the
// function's own signature. The parameter's name matters: MemberNameFrom searches the text for "P
// = ", so renaming it here means changing the search there.
template <auto P>
constexpr std::string_view Signature() {
    // A GCC and Clang extension that, unlike the standard __func__, spells out the template
    // arguments. The array behind it has static storage, so the view stays valid after the return.
    return __PRETTY_FUNCTION__;
}

// The member's name as the compiler spells its address ("&kStandIn<T>.T::name").
template <class T, size_t I>
consteval std::string_view RawMemberName() {
    // The tuple is a temporary, but std::get yields the reference stored in it, so the address is
    // that of a member of kStandIn and can serve as a template argument. Only the address is
    // formed and no member is read, which is why a declaration of kStandIn is enough. Being
    // consteval, the function leaves none of this to run time.
    return Signature<&std::get<I>(Members(kStandIn<T>))>();
}

// Cuts the bare member name out of the signature text by searching for its surroundings, since the
// length of the type's name varies. In "P = (&kStandIn<T>.T::open)" the closing bracket is at 25
// and the last "::" at 19, so the 25 - 19 - 2 = 4 characters from 21 on are taken: "open".
inline std::string MemberNameFrom(std::string_view raw) {
    // Starting at "P = " skips the brackets of the function's own parameter list, which come
    // earlier in the signature. If "P = " is not there, the inner search gives npos, the outer one
    // then finds nothing either, and end is npos.
    size_t end = raw.find(')', raw.find("P = "));
    // Searching backwards from the bracket finds the "::" right before the member, past those that
    // belong to namespaces or enclosing types.
    size_t begin = raw.rfind("::", end);
    // Text in another shape is returned whole. The report is then longer, but the null hook is
    // still listed and its signature still tells which one it is. This check must come before the
    // subtraction below, which would make no sense with npos.
    if (end == std::string_view::npos || begin == std::string_view::npos) return std::string(raw);
    // The 2 is the length of "::", left out at the front and taken off the length.
    return std::string(raw.substr(begin + 2, end - begin - 2));
}

// True for a pointer to a function, such as void (*)(int); false for const char*, for a bool and
// for a std::function object. Members that are not function pointers can therefore sit in a table
// without being reported when they are null or zero.
template <class M>
constexpr bool IsFunctionPointer = std::is_pointer_v<M>&& std::is_function_v<std::remove_pointer_t<M>>;

template <class T, size_t... I>
void CollectEmpty(const T& table, std::vector<std::string>* out, std::index_sequence<I...>) {
    // A tuple of references into `table`, so the comparison below sees the pointers the caller has
    // set, not copies.
    auto members = Members(table);
    // std::get needs an index known at compile time, which the variable of an ordinary loop is
    // not. Each call therefore passes an integral_constant, whose type carries the number, and the
    // generic lambda is instantiated once for each member.
    auto check = [&](auto index) {
        // Read from the type of the argument, not from its value, which keeps it a constant
        // expression inside the lambda.
        constexpr size_t i = decltype(index)::value;
        using M = std::remove_cvref_t<decltype(std::get<i>(members))>;
        // Has to be if constexpr, because a member of another type, an int for one, may not
        // compare with nullptr at all; for such a member the comparison is never compiled. The
        // type M is stripped of the reference and const that the tuple adds, or the pointer test
        // would see a reference and fail for each member.
        if constexpr (IsFunctionPointer<M>)
            if (std::get<i>(members) == nullptr) out->push_back(MemberNameFrom(RawMemberName<T, i>()));
    };
    (check(std::integral_constant<size_t, I>{}), ...);
}

// The names of the function-pointer members of `table` that are null.
template <class T>
std::vector<std::string> EmptyHooks(const T& table) {
    // Stays empty when no function pointer is null, so a caller can compare the result with an
    // empty list and print the names otherwise.
    std::vector<std::string> names;
    // The count is a template argument here and so is computed during compilation. A table that
    // Members cannot take apart fails the build at this call instead of being checked in part.
    CollectEmpty(table, &names, std::make_index_sequence<MemberCount<T>()>());
    return names;
}

}  // namespace hookscan
