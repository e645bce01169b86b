// musicxmlharmony.cpp: chord symbols as MusicXML <harmony>. The suffix's
// spelling picks a row of the kind table; the row gives the MusicXML kind and
// the degrees added, altered or left out that the kind alone does not say.
#include <cwctype>

#include "export/musicxmloutput.h"
#include "export/musicxmltexts.h"
#include "score/tokenfields.h"
#include "score/tokens.h"
#include "text/chordsymbols.h"

namespace {

// Turns a chord symbol token into a harmony element with root, kind, bass and degrees. ReadText
// has to run first: it takes root, bass and suffix index from the token, looks up their spellings
// and fetches the symbol's text. WriteMusicXmlDirection then searches that text behind the root
// name for a suffix and writes the kind and degrees of the row it finds. A token without a symbol
// writes nothing, and a root, bass or suffix the tables do not cover throws CNiffWriterError.
struct Degree {
    int value;
    int alter;
    const char* type;
};

// Only the first degreeCount degrees are written. The unused ones are zero-filled and have a null
// type, so the count must match the entries given in the row.
struct KindRow {
    const wchar_t* suffix;
    const char* kind;
    Degree degrees[3];
    int degreeCount;
};

// Rows are tried in order and a suffix matches over its own length, so the
// longer spellings come before their prefixes ("m7b5" before "m7", "7b5#9"
// before "7b5"). Row 0 is a major chord without a suffix.
// clang-format off
const KindRow kKindRows[] = {
    {L"",         "major",              {}, 0},
    {L"5(no3rd)", "major",              {{3, 0, "subtract"}}, 1},
    {L"5",        "major",              {{3, 0, "subtract"}}, 1},
    {L"5(omit3)", "major",              {{3, 0, "subtract"}}, 1},
    {L"m9(maj7)", "major-minor",        {{9, 0, "add"}}, 1},
    {L"m(maj7)",  "minor",              {{7, 0, "add"}}, 1},
    {L"m(add9)",  "minor",              {{9, 0, "add"}}, 1},
    {L"maj7#11",  "major-seventh",      {{11, 1, "add"}}, 1},
    {L"13sus4",   "suspended-fourth",   {{7, 0, "add"}, {9, 0, "add"}, {13, 0, "add"}}, 3},
    // An augmented seventh with a flat or sharp ninth keeps its raised fifth.
    {L"aug7b9",   "augmented",          {{7, 0, "add"}, {9, -1, "add"}}, 2},
    {L"aug7#9",   "augmented",          {{7, 0, "add"}, {9, 1, "add"}}, 2},
    {L"7b5#9",    "dominant",           {{5, -1, "alter"}, {9, 1, "add"}}, 2},
    {L"7sus4",    "suspended-fourth",   {{7, 0, "add"}}, 1},
    {L"9sus4",    "suspended-fourth",   {{7, 0, "add"}, {9, 0, "add"}}, 2},
    {L"maj13",    "major-13th",         {}, 0},
    {L"sus2",     "suspended-second",   {}, 0},
    {L"sus4",     "suspended-fourth",   {}, 0},
    {L"m6/9",     "minor-sixth",        {{9, 0, "add"}}, 1},
    {L"7#11",     "dominant",           {{11, 1, "add"}}, 1},
    {L"m7b5",     "half-diminished",    {}, 0},
    {L"maj7",     "major-seventh",      {}, 0},
    {L"maj9",     "major-ninth",        {}, 0},
    {L"m9b5",     "minor-ninth",        {{5, -1, "alter"}}, 1},
    {L"add9",     "major",              {{9, 0, "add"}}, 1},
    {L"aug7",     "augmented",          {{7, 0, "add"}}, 1},
    {L"aug9",     "augmented",          {{9, 0, "add"}}, 1},
    {L"+7b9",     "augmented",          {{7, 0, "add"}, {9, -1, "add"}}, 2},
    {L"+7#9",     "augmented",          {{7, 0, "add"}, {9, 1, "add"}}, 2},
    {L"dim7",     "diminished-seventh", {}, 0},
    {L"6/9",      "major-sixth",        {{9, 0, "add"}}, 1},
    {L"mb6",      "minor",              {{6, -1, "add"}}, 1},
    // A seventh with a flat fifth has no ninth.
    {L"7b5",      "dominant",           {{5, -1, "alter"}}, 1},
    {L"7b9",      "dominant",           {{9, -1, "add"}}, 1},
    {L"7#9",      "dominant",           {{9, 1, "add"}}, 1},
    {L"9b5",      "dominant-ninth",     {{5, -1, "alter"}}, 1},
    {L"m11",      "minor-11th",         {}, 0},
    {L"m13",      "minor-13th",         {{9, 0, "subtract"}, {11, 0, "subtract"}}, 2},
    {L"13b9",     "dominant-13th",      {{9, -1, "alter"}}, 1},
    {L"aug",      "augmented",          {}, 0},
    {L"dim",      "diminished",         {}, 0},
    {L"m6",       "minor-sixth",        {}, 0},
    {L"m7",       "minor-seventh",      {}, 0},
    {L"m9",       "minor-ninth",        {}, 0},
    {L"11",       "dominant-11th",      {}, 0},
    {L"13",       "dominant-13th",      {{5, 0, "subtract"}, {11, 0, "subtract"}}, 2},
    {L"+7",       "augmented",          {{7, 0, "add"}}, 1},
    {L"+9",       "augmented",          {{9, 0, "add"}}, 1},
    {L"m",        "minor",              {}, 0},
    {L"6",        "major-sixth",        {}, 0},
    {L"7",        "dominant",           {}, 0},
    {L"9",        "dominant-ninth",     {}, 0},
    {L"+",        "augmented",          {}, 0},
};
// clang-format on
const int kKindRowCount = int(sizeof(kKindRows) / sizeof(kKindRows[0]));

// Root and bass spellings 0 to 16 as step and alteration.
struct Spelling {
    wchar_t step;
    // In semitones: 1 is a sharp, -1 a flat.
    int alter;
};
// Indexed directly by the number stored in the token, so the order must not change. Sharps and
// flats of equal pitch have entries of their own: 1 is C sharp, 2 is D flat.
const Spelling kSpellings[kChordSymbolRootCount] = {
    {L'C', 0 },
    {L'C', 1 },
    {L'D', -1},
    {L'D', 0 },
    {L'D', 1 },
    {L'E', -1},
    {L'E', 0 },
    {L'F', 0 },
    {L'F', 1 },
    {L'G', -1},
    {L'G', 0 },
    {L'G', 1 },
    {L'A', -1},
    {L'A', 0 },
    {L'A', 1 },
    {L'B', -1},
    {L'B', 0 },
};

// Case-blind: the suffix is a prefix of the text.
bool StartsWithSuffix(const std::wstring& text, size_t at, const wchar_t* suffix) {
    // A text that ends inside the suffix does not match, while text left over after the suffix is
    // ignored. An empty suffix matches everywhere.
    size_t i = 0;
    for (; suffix[i]; i++)
        if (at + i >= text.size() || towlower(text[at + i]) != towlower(suffix[i])) return false;
    return true;
}

int FindKindRow(const std::wstring& text, size_t at) {
    // Starts at 1 because the empty suffix of row 0 would match at once. Row 0 is returned when no
    // other row fits, and the caller has to tell a plain major chord from an unknown suffix.
    for (int row = 1; row < kKindRowCount; row++)
        if (StartsWithSuffix(text, at, kKindRows[row].suffix)) return row;
    return 0;
}

}  // namespace

void CNiffDescriptionTextGuitarChordForMXML::ReadText(const uint8_t* token, int filter) {
    CNiffDescriptionTextGuitarChord::ReadText(token, filter);
    // Without a symbol the fields below keep their values, and WriteMusicXmlDirection returns on
    // the same test.
    if (!hasSymbol) return;
    int version = ScoreFormatVersion;
    // The token has to cover the whole name field; a shorter one throws before root, bass and
    // suffix are read from it.
    if (ScoreTokenLength(token) < ChordSymbolNameOffset(version) + kChordSymbolNameBytes)
        throw CNiffWriterError();
    int root = ChordSymbolRoot(token, version);
    int bass = ChordSymbolBass(token, version);
    // Both numbers index kSpellings below, so values from kChordSymbolRootCount up have to stop
    // here.
    if (root >= kChordSymbolRootCount || bass >= kChordSymbolRootCount) throw CNiffWriterError();
    suffixIndex = ChordSymbolSuffix(token, version);
    rootStep = kSpellings[root].step;
    rootAlter = kSpellings[root].alter;
    bassStep = kSpellings[bass].step;
    bassAlter = kSpellings[bass].alter;
    // The suffix is searched for in this text at a place that depends on rootAlter, so both have
    // to come from the same root.
    text = GetChordSymbolText(root, suffixIndex, bass);
}

void CNiffDescriptionTextGuitarChordForMXML::WriteMusicXmlDirection(MusicXmlOutput& out) {
    if (!hasSymbol) return;
    // The suffix starts behind the root name, which is one character long, or two with a sharp or
    // flat. "Am7" is searched from 1 and "Bbm7" from 2; both find the row "m7".
    int row = FindKindRow(text, rootAlter == 0 ? 1 : 2);
    // Row 0 is right only for suffix index 0. With another index the symbol has a suffix that no
    // row covers, and it would go out as a plain major chord.
    if (row == 0 && suffixIndex != 0) throw CNiffWriterError();
    const KindRow& kind = kKindRows[row];
    out.OpenElement("harmony");
    out.OpenElement("root");
    // The steps in kSpellings are the letters A to G, so narrowing to char loses nothing.
    out.WriteCharacterElement("root-step", char(rootStep));
    if (rootAlter != 0) out.WriteNumberElement("root-alter", rootAlter);
    out.CloseElement("root");
    // MusicXML fixes the order root, kind, bass, degree, so the bass waits until the kind is
    // written.
    out.WriteTextElement("kind", kind.kind);
    // A bass equal to the root means no separate bass note. Both parts are compared, so C over C
    // sharp still writes one.
    if (bassStep != rootStep || bassAlter != rootAlter) {
        out.OpenElement("bass");
        out.WriteCharacterElement("bass-step", char(bassStep));
        if (bassAlter != 0) out.WriteNumberElement("bass-alter", bassAlter);
        out.CloseElement("bass");
    }
    for (int i = 0; i < kind.degreeCount; i++) {
        const Degree& d = kind.degrees[i];
        out.OpenElement("degree");
        out.WriteNumberElement("degree-value", d.value);
        // Written for 0 too, unlike root-alter and bass-alter, because MusicXML requires it in a
        // degree.
        out.WriteNumberElement("degree-alter", d.alter);
        out.WriteTextElement("degree-type", d.type);
        out.CloseElement("degree");
    }
    out.CloseElement("harmony");
}
