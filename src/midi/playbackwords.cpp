// playbackwords.cpp: the playback vocabulary and its lookup (see playbackwords.h).
#include "midi/playbackwords.h"

#include <cwchar>
#include <cwctype>

#include "text/textfold.h"

namespace {

// Finds the first known playback word in a score text and gives its kind and value. From each word
// start the lookup collects a phrase of up to two words, compares it with the table, then retries
// with fewer spaces before moving on. Whole entries are compared with the collected phrase, prefix
// entries with the raw text, so punctuation affects the two differently. The first hit ends the
// search, so a text yields one effect even when it names several.
const int kMaxPhraseChars = 255;
// This also limits the whole entries: one holding two spaces could never equal a collected phrase
// unless this number is raised. Prefix entries are not bound by it.
const int kFirstAllowedSpaces = 1;  // a phrase may hold two words

// Short names for the table's match column. Very short words such as "p" and "f" are whole entries
// because as prefixes they would also claim "Presto" or "Flute".
const PlaybackWordMatch W = kMatchWhole;
const PlaybackWordMatch P = kMatchPrefix;

}  // namespace

// clang-format off
const PlaybackWord PlaybackWords[kPlaybackWordCount] = {
    {L"Adagio", W, kWordTempo, 60},              {L"Allarg", P, kWordRelativeTempo, 80},
    {L"Allegretto", W, kWordTempo, 100},         {L"Allegro", W, kWordTempo, 120},
    {L"Andante", W, kWordTempo, 80},             {L"Con brio", W, kWordTempo, 120},
    {L"Con moto", W, kWordTempo, 120},           {L"Grave", W, kWordTempo, 50},
    {L"Largo", W, kWordTempo, 50},               {L"Lento", W, kWordTempo, 60},
    {L"Maestoso", W, kWordTempo, 70},            {L"Meno mosso", W, kWordRelativeTempo, 90},
    {L"Moderato", W, kWordTempo, 100},           {L"Molto allarg", P, kWordRelativeTempo, 70},
    {L"Pi\u00f9 allegro", W, kWordRelativeTempo, 110}, {L"Piu allegro", W, kWordRelativeTempo, 110},
    {L"Pi\u00f9 lento", W, kWordRelativeTempo, 90},    {L"Piu lento", W, kWordRelativeTempo, 90},
    {L"Pi\u00f9 mosso", W, kWordRelativeTempo, 110},   {L"Piu mosso", W, kWordRelativeTempo, 110},
    // Faster, unlike "Allarg" and "Molto allarg".
    {L"Poco allarg", P, kWordRelativeTempo, 110},
    {L"Prestissimo", W, kWordTempo, 180},        {L"Presto", W, kWordTempo, 160},
    {L"Stringendo", W, kWordRelativeTempo, 110}, {L"Stretto", W, kWordRelativeTempo, 120},
    {L"Vivace", W, kWordTempo, 120},             {L"Vivo", W, kWordTempo, 120},
    {L"Dotted eighths", W, kWordSwingStyle, 5},  {L"Fast", W, kWordTempo, 120},
    {L"Faster", W, kWordRelativeTempo, 110},     {L"Quickly", W, kWordTempo, 120},
    {L"Heavy swing", W, kWordSwingStyle, 3},     {L"Light swing", W, kWordSwingStyle, 1},
    {L"Lively", W, kWordTempo, 120},             {L"Moderate", P, kWordTempo, 100},
    {L"Notes in\u00e9gales", W, kWordSwingStyle, 4}, {L"Notes inegales", W, kWordSwingStyle, 4},
    {L"Slow", W, kWordTempo, 60},                {L"Slowly", W, kWordTempo, 60},
    {L"Slower", W, kWordRelativeTempo, 90},      {L"Straight", W, kWordSwingStyle, 0},
    {L"Swing", W, kWordSwingStyle, 2},           {L"Swung", W, kWordSwingStyle, 2},
    {L"Very fast", W, kWordTempo, 160},          {L"Very slow", W, kWordTempo, 40},
    {L"With movement", W, kWordTempo, 120},      {L"En pressant", W, kWordRelativeTempo, 110},
    {L"En retenant", W, kWordRelativeTempo, 90}, {L"Lent", P, kWordTempo, 60},
    {L"Vif", W, kWordTempo, 120},                {L"Vite", W, kWordTempo, 120},
    {L"Vivement", W, kWordTempo, 160},           {L"Bewegt", W, kWordTempo, 100},
    {L"Langsam", W, kWordTempo, 60},             {L"Lebhaft", W, kWordTempo, 120},
    {L"M\u00e4ssig", W, kWordTempo, 100},        {L"Schnell", W, kWordTempo, 160},
    {L"Schneller", W, kWordTempo, 180},          {L"ppp", P, kWordDynamicLevel, 34},
    {L"pp", W, kWordDynamicLevel, 40},           {L"p", W, kWordDynamicLevel, 48},
    {L"mp", W, kWordDynamicLevel, 56},           {L"mf", W, kWordDynamicLevel, 66},
    {L"f", W, kWordDynamicLevel, 77},            {L"ff", W, kWordDynamicLevel, 89},
    {L"fff", P, kWordDynamicLevel, 100},         {L"loud", P, kWordDynamicLevel, 77},
    {L"fort", P, kWordDynamicLevel, 77},         {L"dehors", W, kWordDynamicLevel, 77},
    {L"soft", P, kWordDynamicLevel, 38},         {L"quiet", P, kWordDynamicLevel, 48},
    {L"stacc", P, kWordArticulation, 50},        {L"legato", W, kWordArticulation, 100},
    {L"non legato", P, kWordArticulation, 90},   {L"decres", P, kWordHairpin, -10},
    {L"cres", P, kWordHairpin, 10},              {L"augment", P, kWordVolumeChange, 10},
    {L"dim", P, kWordHairpin, -10},              {L"marcato", P, kWordAccent, 30},
    {L"senza sord", P, kWordInstrumentChange, -1}, {L"sans sourd", P, kWordInstrumentChange, -1},
    {L"sord", P, kWordVolumeChange, -15},        {L"sourd", P, kWordVolumeChange, -15},
    {L"una corda", W, kWordVolumeChange, -15},   {L"tre cord", P, kWordVolumeChange, 15},
    {L"solo", P, kWordVolumeChange, 15},         {L"sf", P, kWordAccent, 30},
    {L"fz", W, kWordAccent, 30},                 {L"rf", P, kWordAccent, 30},
    {L"pizz", P, kWordInstrumentChange, 45},     {L"arco", P, kWordInstrumentChange, -1},
    {L"Alto Sax", P, kWordInstrumentChange, 65}, {L"Baritone Sax", P, kWordInstrumentChange, 67},
    {L"Cel", W, kWordInstrumentChange, 8},       {L"Celest", P, kWordInstrumentChange, 8},
    {L"Cl", W, kWordInstrumentChange, 71},       {L"Clar", P, kWordInstrumentChange, 71},
    {L"Cor A", P, kWordInstrumentChange, 69},    {L"Eng H", P, kWordInstrumentChange, 69},
    {L"English H", P, kWordInstrumentChange, 69}, {L"fp", P, kWordDynamicLevel, 48},
    {L"Fl", W, kWordInstrumentChange, 73},       {L"Flute", P, kWordInstrumentChange, 73},
    {L"Glock", P, kWordInstrumentChange, 9},     {L"Mar", W, kWordInstrumentChange, 12},
    {L"Marim", P, kWordInstrumentChange, 12},    {L"meno f", P, kWordDynamicLevel, 71},
    {L"meno p", P, kWordDynamicLevel, 52},       {L"nat", W, kWordInstrumentChange, -1},
    {L"naturale", W, kWordInstrumentChange, -1}, {L"non leg", P, kWordArticulation, 90},
    {L"Ob", W, kWordInstrumentChange, 68},       {L"Oboe", P, kWordInstrumentChange, 68},
    {L"ord", W, kWordInstrumentChange, -1},      {L"Picc", P, kWordInstrumentChange, 72},
    {L"pi\u00f9 f", P, kWordDynamicLevel, 83},   {L"piu f", P, kWordDynamicLevel, 83},
    {L"pi\u00f9 p", P, kWordDynamicLevel, 44},   {L"piu p", P, kWordDynamicLevel, 44},
    {L"Sax", P, kWordInstrumentChange, 66},      {L"silent", P, kWordDynamicLevel, 0},
    {L"snap pizz", P, kWordInstrumentChange, 45}, {L"Soprano Sax", P, kWordInstrumentChange, 64},
    {L"tacet", W, kWordDynamicLevel, 0},         {L"Tenor Sax", P, kWordInstrumentChange, 66},
    {L"tenuto", W, kWordArticulation, 100},      {L"tre corde", W, kWordVolumeChange, 15},
    {L"tutti", W, kWordInstrumentChange, -1},    {L"Xyl", P, kWordInstrumentChange, 13},
};
// clang-format on

namespace {

// A phrase is cleaned text, so its length says nothing about how much source it covers; stopped
// keeps that position for the caller to resume from.
struct Phrase {
    wchar_t text[kMaxPhraseChars + 1];
    int spaces;   // spaces kept in the phrase
    int stopped;  // offset in the source text where collecting stopped
};

// Collects the phrase from the word start: up to allowedSpaces spaces stay in
// it, punctuation is left out, and it stops at the space one too many.
void CollectPhrase(const wchar_t* text, int start, int allowedSpaces, Phrase* phrase) {
    // i walks the source while length counts the kept characters, and the two drift apart at
    // punctuation. For "f.z. ma" with no spaces allowed the phrase is "fz", with length 2 and
    // stopped 4.
    int length = 0, spaces = 0, i = start;
    for (; text[i] != 0 && length < kMaxPhraseChars; i++) {
        wchar_t ch = text[i];
        if (IsPrintableSpace(ch)) {
            // Breaks before stepping over the space, so stopped points at it and the following
            // word is still ahead of the caller.
            if (spaces == allowedSpaces) break;
            spaces++;
        } else if (iswpunct(ch)) {
            continue;
        }
        phrase->text[length++] = ch;
    }
    // The loop ends with length at 255 at most, so the terminator fits in the last element.
    phrase->text[length] = 0;
    phrase->spaces = spaces;
    phrase->stopped = i;
}

// Returns the first hit in table order, or nullptr. When a longer and a shorter entry could both
// match, the one placed earlier decides, so adding or moving rows can change results.
const PlaybackWord* FindEntry(const wchar_t* wordStart, const wchar_t* phrase) {
    for (const PlaybackWord& entry : PlaybackWords) {
        // A prefix entry ignores the phrase and compares only as many characters as its own word
        // has, so "cres" accepts "crescendo". Punctuation inside the source breaks a prefix match
        // but not a whole one: "f.f." is collected as "ff" and matches that entry.
        bool equal = entry.match == kMatchWhole ? EqualFolded(entry.word, phrase)
                                                : EqualFoldedN(wordStart, entry.word, wcslen(entry.word));
        if (equal) return &entry;
    }
    return nullptr;
}

}  // namespace

// A null text gives false. The outputs are written only on a match, so callers may preset
// defaults.
bool LookUpPlaybackWord(const wchar_t* text, int* kind, int* value) {
    if (!text) return false;
    Phrase phrase;
    int position = 0;
    for (;;) {
        while (text[position] != 0 && !iswalpha(text[position])) position++;
        if (text[position] == 0) return false;
        // The start is always a letter: leading digits, spaces and punctuation have been skipped,
        // and "4 Vivo" begins at the V.
        int start = position;
        int allowed = kFirstAllowedSpaces;
        // For "Slow swing" the first pass tries "Slow swing" and finds nothing, the second tries
        // "Slow" and returns tempo 60; "swing" is not looked at.
        while (allowed >= 0) {
            CollectPhrase(text, start, allowed, &phrase);
            if (const PlaybackWord* entry = FindEntry(text + start, phrase.text)) {
                *kind = entry->kind;
                *value = entry->value;
                return true;
            }
            // Uses the spaces really found, so a lone word is not collected twice: "dolce" has 0
            // spaces, allowed becomes -1 and the loop ends. With one space found it becomes 0 and
            // the single word gets its turn.
            allowed = (allowed < phrase.spaces ? allowed : phrase.spaces) - 1;
        }
        // Resumes where the last, shortest phrase stopped, so the second word of a failed pair
        // gets its own try. In "molto cresc." the phrase "molto" stops at 5, and the next round
        // starts at "cresc." and matches "cres". The start + 1 case keeps the loop advancing even
        // if nothing was consumed.
        position = phrase.stopped > start ? phrase.stopped : start + 1;
    }
}
