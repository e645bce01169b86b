#!/usr/bin/env python3
"""Writes the text reader's language model files and the seeded user dictionary.

For each of the eight engine languages it writes
resources/Orvak/Langs/<language>/langdata.txt and sylngram.bin from real word
lists in Windows-1252, and resources/Orvak/User/dict.txt from the program's
tempo, expression and technique words (resources/Data). Re-runs give the same
bytes. The Debian packages it reads are installed with apt-get when missing.

Word sources (Debian packages):
  English  wamerican, wbritish, hunspell-en-us, hunspell-en-gb
  German   wngerman, hunspell-de-de       French   wfrench, hunspell-fr
  Spanish  wspanish, hunspell-es          Italian  witalian, hunspell-it
  Dutch    wdutch, hunspell-nl            Danish   wdanish, hunspell-da
  Latin    collatinus: the lemmas of its lexicon (lemmes.la) inflected by its
           paradigms (modeles.la), quantity marks stripped
The hunspell dictionaries are expanded with unmunch (hunspell-tools); of their
forms only those without an apostrophe are kept (the prefix rules of French
and Italian elision make wrong forms), and a language with more than
MAX_WORDS forms keeps a fixed hash-chosen share of them.

Letter n-grams: the letter index map gives a-z (and A-Z) the indexes 0-25 and
every other letter of the language, the apostrophe and code 145 the index 26.
Costs are round(SCALE x -ln p) clipped to 1..255, p the smoothed probability of
the letter (unigram), of the second letter after the first (bigram) and of the
third after the first two (trigram), counted over the distinct lower-cased
training words. Words whose CRC-32 is 0 mod 10 are held out of training (the
measurement reads them); 1 mod 10 is the calibration set for SCALE.

    tools/make-language-data.py [--out DIR] [--heldout DIR]
"""
import argparse
import collections
import math
import os
import pathlib
import re
import shutil
import subprocess
import sys
import unicodedata
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
LANGUAGES = ["Danish", "Dutch", "English", "French", "German", "Italian", "Latin", "Spanish"]
SOURCES = {
    "English": (["american-english", "british-english"], ["en_US", "en_GB"]),
    "German": (["ngerman"], ["de_DE"]),
    "French": (["french"], ["fr_FR"]),
    "Spanish": (["spanish"], ["es_ES"]),
    "Italian": (["italian"], ["it_IT"]),
    "Dutch": (["dutch"], ["nl_NL"]),
    "Danish": (["danish"], ["da_DK"]),
    "Latin": ([], []),
}
PACKAGES = ["wamerican", "wbritish", "wngerman", "wfrench", "wspanish", "witalian", "wdutch", "wdanish",
            "hunspell-en-us", "hunspell-en-gb", "hunspell-de-de", "hunspell-fr", "hunspell-es", "hunspell-it",
            "hunspell-nl", "hunspell-da", "hunspell-tools", "collatinus"]
MAX_WORDS = 1500000

SHARP, FLAT, APOSTROPHE, FI, FL = "\x87", "\x88", "\x91", "\x9e", "\x9f"  # codes 135, 136, 145, 158, 159
DIGITS = "0123456789"
# One-letter words of each language (in either case): their lone cost is low.
LONE_WORDS = {
    "English": "aI", "German": "", "French": "aàyô", "Spanish": "aeouy", "Italian": "aeèio",
    "Dutch": "u", "Danish": "iåø", "Latin": "aeo",
}
LONE_WORD, LONE_LETTER, LONE_DIGIT, LONE_PUNCTUATION, LONE_SIGN = 8, 60, 30, 40, 20
BEFORE_WORD = "(\"'[" + APOSTROPHE
AFTER_WORD = ".,;:!?)\"']" + APOSTROPHE
EXTRA_BEFORE = {"Spanish": "¿¡", "French": "«", "German": "»«"}
EXTRA_AFTER = {"French": "»", "German": "«»"}
PUNCTUATION_LISTS = [
    ("beforeword", ["(", "\"", "'", "[", "(\"", APOSTROPHE]),
    ("afterword", [".", ",", ";", ":", "!", "?", ")", "\"", "'", "]", ".\"", ",\"", ".)", ",)", "?\"", "!\"",
                   "...", ";)", ":)", ").", "),", "?)", "!)", APOSTROPHE]),
    ("beforenumber", ["(", "[", "#"]),
    ("afternumber", [".", ",", ";", ":", ")", "]", ").", "),"]),
]
# Glyph look-alikes of the text fonts: letter runs the reader takes for another
# run when it cuts a word wrongly (rn for m, cl for d, ...), measured with the
# engine's glyph features by `orvak_train_text --unsafe-segments`
# (tools/train/retrain-text.sh) into tools/train/unsafe-segments.txt.
UNSAFE_SEGMENTS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "train", "unsafe-segments.txt")


def unsafe_segments():
    lists = {}
    with open(UNSAFE_SEGMENTS_FILE, encoding="ascii") as listing:
        for line in listing:
            if line.startswith("#") or not line.strip():
                continue
            name, *segments = line.split()
            lists[name] = segments
    return lists["unsafesegs"], lists["unsafeingoodword"]


# The 22 word costs (tuned: a letter outside the model costs WEIRD_TRIGRAM per
# trigram window, set from the n-gram scale below).
DICTIONARY_COSTS = [
    ("tgramtowordfreq_len3", 0), ("tgramtowordfreq_len4", 0), ("tgramtowordfreq_per1", 0),
    ("notindictcost", 40), ("wierdtgramcharcost", None), ("ucifornonucicost", 10), ("blockcapscost", 10),
    ("twoletterwordcost", 10), ("wordtoolongcost", 10), ("inuserdictcost", 0), ("wierdcost", 100),
    ("wierdperlencost", 20), ("nodictwordcost", 20), ("nodictwordperlencost", 5), ("numbercost", 10),
    ("numberperlencost", 2), ("numberperlensqcostx10", 1), ("wordseparatorcost", 10), ("apostropheesscost", 5),
    ("knownpuncper1cost", 2), ("unknownpuncper1cost", 10), ("badpuncper1cost", 40),
]
SCALES = [8, 12, 16, 20, 24, 28, 32]


def ensure_packages():
    missing = [p for p in PACKAGES
               if subprocess.run(["dpkg", "-s", p], capture_output=True).returncode != 0]
    if missing:
        print("installing " + " ".join(missing), file=sys.stderr)
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run(sudo + ["apt-get", "install", "-y", "--no-install-recommends"] + missing, check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def cp1252(word):
    try:
        return word.encode("cp1252").decode("latin-1")
    except UnicodeEncodeError:
        return None


def is_letter(ch):
    return ch.isalpha() and 0xC0 <= ord(ch) <= 0xFF or "a" <= ch.lower() <= "z" and ch.isascii()


WORD_SHAPE = re.compile(r"^[^\W\d_]+(?:['-][^\W\d_]+)*'?$")


def clean(word, keep_apostrophe=True):
    word = word.strip()
    if not word or not WORD_SHAPE.match(word) or (not keep_apostrophe and "'" in word):
        return None
    byte_word = cp1252(unicodedata.normalize("NFC", word))
    if byte_word is None or not all(is_letter(c) or c in "'-" for c in byte_word):
        return None
    return byte_word


def crc(word):
    return zlib.crc32(word.encode("latin-1"))


def hunspell_words(name):
    dic, aff = f"/usr/share/hunspell/{name}.dic", f"/usr/share/hunspell/{name}.aff"
    proc = subprocess.Popen(["unmunch", dic, aff], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    for line in proc.stdout:
        word = clean(line.decode("utf-8", "replace"), keep_apostrophe=False)
        if word:
            yield word
    proc.wait()


def word_list(name):
    with open(f"/usr/share/dict/{name}", encoding="utf-8") as f:
        for line in f:
            word = clean(line)
            if word:
                yield word


# --- Latin: collatinus's lexicon inflected by its paradigms ------------------

QUANTITY_MAP = str.maketrans({"ў": "y", "Ў": "Y", "ȳ": "y"})


def strip_quantity(text):
    text = unicodedata.normalize("NFD", text.translate(QUANTITY_MAP))
    return unicodedata.normalize("NFC", "".join(c for c in text if c not in "\u0304\u0306"))


def parse_interval(ranges):
    out = []
    for part in ranges.split(","):
        if "-" in part:
            a, b = part.split("-")
            out += range(int(a), int(b) + 1)
        elif part:
            out.append(int(part))
    return out


def latin_words():
    data = pathlib.Path("/usr/share/collatinus/data")
    constants, models, current = {}, {}, None

    def expand(listing):
        items = []
        for item in listing.split(";"):
            if "$" in item:
                prefix, name = item.split("$", 1)
                items += [",".join(prefix + alt for alt in v.split(",")) for v in constants[name]]
            else:
                items.append(item)
        return items

    for raw in (data / "modeles.la").read_text(encoding="utf-8").splitlines():
        line = strip_quantity(raw.strip())
        if not line or line.startswith("!"):
            continue
        if line.startswith("$"):
            name, values = line[1:].split("=", 1)
            constants[name] = values.split(";")
            continue
        key, _, value = line.partition(":")
        if key == "modele":
            current = {"R": {}, "des": {}, "own": set()}
            models[value] = current
        elif current is None:
            continue
        elif key == "pere":
            parent = models[value]
            current["R"] = dict(parent["R"])
            current["des"] = {m: list(v) for m, v in parent["des"].items()}
        elif key == "R":
            number, rule = value.split(":", 1)
            current["R"][int(number)] = rule
        elif key in ("des", "des+"):
            interval, radical, listing = value.split(":", 2)
            endings = expand(listing)
            for i, morpho in enumerate(parse_interval(interval)):
                ending = endings[min(i, len(endings) - 1)]
                if key == "des" and morpho not in current["own"]:
                    current["des"][morpho] = []
                current["own"].add(morpho)
                current["des"].setdefault(morpho, []).append((int(radical), ending))
        elif key == "abs":
            for morpho in parse_interval(value):
                current["des"].pop(morpho, None)

    words = set()
    for raw in (data / "lemmes.la").read_text(encoding="utf-8").splitlines():
        if not raw or raw.startswith("!"):
            continue
        fields = strip_quantity(raw).split("|")
        if len(fields) < 4 or fields[1] not in models:
            continue
        key, _, canonical = fields[0].partition("=")
        canonical = (canonical or key).split(",")[0].rstrip("0123456789")
        model = models[fields[1]]
        radicals = {}
        for number, rule in model["R"].items():
            if rule == "K":
                radicals[number] = [canonical]
            elif rule != "-":
                cut, add = rule.split(",")
                base = canonical[:len(canonical) - int(cut)] if int(cut) else canonical
                radicals[number] = [base + ("" if add == "0" else add)]
        for number, field in ((1, fields[2]), (2, fields[3])):
            if field:
                radicals[number] = field.split(",")
        for entries in model["des"].values():
            for radical, ending in entries:
                for stem in radicals.get(radical, []):
                    for alt in ending.split(","):
                        words.add(stem + ("" if alt == "-" else alt))
    for word in sorted(words):
        cleaned = clean(word)
        if cleaned:
            yield cleaned


# --- Model ---------------------------------------------------------------------


def collect_words(language):
    lists, dictionaries = SOURCES[language]
    words = set()
    if language == "Latin":
        words.update(latin_words())
    for name in lists:
        words.update(word_list(name))
    unmunched = set()
    for name in dictionaries:
        unmunched.update(hunspell_words(name))
    if len(words) + len(unmunched) > MAX_WORDS:
        keep = max(1, (len(words) + len(unmunched)) // MAX_WORDS + 1)
        unmunched = {w for w in unmunched if crc(w) % keep == 0 or w in words}
    words |= unmunched
    return sorted(words)


def letter_cases(letters):
    """The other letters in both cases (where Windows-1252 has both) and a-z, A-Z."""
    lower = {c for c in letters if c.islower()} | {c.lower() for c in letters if c.isupper()}
    upper = {c for c in letters if c.isupper()} | {c.upper() for c in lower
                                                   if len(c.upper()) == 1 and 0xC0 <= ord(c.upper()) <= 0xDE}
    lower |= set("abcdefghijklmnopqrstuvwxyz")
    upper |= set("ABCDEFGHIJKLMNOPQRSTUVWXYZ")
    return "".join(sorted(upper)), "".join(sorted(lower))


def letter_index(letters):
    upper, lower = letter_cases(letters)
    index = [255] * 256
    for code in range(256):
        c = chr(code)
        if "a" <= c.lower() <= "z" and c.isascii():
            index[code] = ord(c.lower()) - ord("a")
        elif c in upper + lower or c in "'" + APOSTROPHE:
            index[code] = 26
    return index


def count_ngrams(words, index):
    uni, bi, tri = collections.Counter(), collections.Counter(), collections.Counter()
    for word in words:
        ids = [index[ord(c)] for c in word.lower()]
        ids = [i for i in ids if i != 255]
        uni.update(ids)
        bi.update(zip(ids, ids[1:]))
        tri.update(zip(ids, ids[1:], ids[2:]))
    return uni, bi, tri


def probabilities(uni, bi, tri, k=4.0):
    n = 27
    total = sum(uni.values())
    p1 = [(uni[a] + 1) / (total + n) for a in range(n)]
    first = collections.Counter()
    for (a, _), c in bi.items():
        first[a] += c
    p2 = [[(bi[a, b] + k * p1[b]) / (first[a] + k) for b in range(n)] for a in range(n)]
    pair = collections.Counter()
    for (a, b, _), c in tri.items():
        pair[a, b] += c
    p3 = [[[(tri[a, b, c] + k * p2[b][c]) / (pair[a, b] + k) for c in range(n)] for b in range(n)]
          for a in range(n)]
    return p1, p2, p3


def cost(p, scale):
    return max(1, min(255, round(-scale * math.log(p))))


def tables(p1, p2, p3, scale):
    n = 27
    return ([cost(p1[a], scale) for a in range(n)],
            [cost(p2[a][b], scale) for a in range(n) for b in range(n)],
            [cost(p3[a][b][c], scale) for a in range(n) for b in range(n) for c in range(n)])


LENGTH_TERMS = [0, 19, 14, 14, 19, 23, 32, 37, 42, 46]


def ngram_cost(word, index, uni, bi, tri, weird):
    """The mode-0 cost of a word of letters only, as the engine computes it."""
    n = len(word)
    ids = [index[ord(c)] for c in word]
    up = [c.isupper() for c in word]
    low = [c.islower() for c in word]
    if n == 1:
        return (weird if ids[0] == 255 else uni[ids[0]]) + 19
    if n == 2:
        if (low[0] and up[1]) or 255 in ids:
            return weird + 14
        return bi[ids[0] * 27 + ids[1]] + 14
    total = 0
    for p in range(n - 2):
        a, b, c = ids[p:p + 3]
        if (low[p] and up[p + 1]) or (low[p + 1] and up[p + 2]) or (up[p] and up[p + 1] and low[p + 2]) \
                or 255 in (a, b, c):
            total += weird
        else:
            total += tri[(a * 27 + b) * 27 + c]
    return n * total // (3 * (n - 2)) + (LENGTH_TERMS[n] if n < 10 else 7 * n - 17)


ACCENTS = str.maketrans("àáâãäåèéêëìíîïòóôõöùúûüýÿñçÀÁÂÃÄÅÈÉÊËÌÍÎÏÒÓÔÕÖÙÚÛÜÝÑÇ",
                        "aaaaaaeeeeiiiiooooouuuuyyncAAAAAAEEEEIIIIOOOOOUUUUYNC")
LOOK_ALIKES = [("m", "rn"), ("rn", "m"), ("d", "cl"), ("cl", "d"), ("e", "c"), ("c", "e"), ("l", "I"),
               ("l", "1"), ("I", "l"), ("u", "n"), ("n", "u")]


def corruptions(word):
    out = []
    for a, b in LOOK_ALIKES:
        i = word.find(a)
        if i >= 0:
            out.append((f"{a}/{b}", word[:i] + b + word[i + len(a):]))
    plain = word.translate(ACCENTS)
    if plain != word:
        out.append(("accents", plain))
    return out


def calibrate(words, index, p1, p2, p3, letters):
    dev = [w for w in words if crc(w) % 10 == 1][:20000]
    best = None
    for scale in SCALES:
        uni, bi, tri = tables(p1, p2, p3, scale)
        weird = 255
        wins = total = 0
        for w in dev:
            own = ngram_cost(w, index, uni, bi, tri, weird)
            for _, bad in corruptions(w):
                total += 1
                wins += own < ngram_cost(bad, index, uni, bi, tri, weird)
        rate = wins / max(1, total)
        if best is None or rate > best[0]:
            best = (rate, scale)
    return best[1]


def language_data(language, letters, weird):
    upper, lower = letter_cases(letters)
    word_letters = upper + lower
    before_word = BEFORE_WORD + EXTRA_BEFORE.get(language, "")
    after_word = AFTER_WORD + EXTRA_AFTER.get(language, "")
    punctuation = "".join(sorted(set(before_word + after_word + "-/*_+=#&@%")))
    known = word_letters + DIGITS + punctuation + SHARP + FLAT + FI + FL
    classes = [
        ("wordstart", word_letters + FI + FL),
        ("wordend", word_letters + FI + FL + SHARP + FLAT),
        ("wordmiddle", word_letters + "'-" + APOSTROPHE + FI + FL + SHARP + FLAT),
        ("mustbeword", word_letters + FI + FL),
        ("numberstart", DIGITS),
        ("numberend", DIGITS),
        ("numbermiddle", DIGITS + ".,"),
        ("mustbenumber", DIGITS),
        ("wordseparator", "/"),
        ("hyphenator", "-"),
        ("styleindicator", "*"),
        ("widthindicator", "_"),
        ("couldbegraphic", "+=#"),
        ("uppercase", upper),
        ("lowercase", lower),
        ("okbeforeword", before_word),
        ("okafterword", after_word),
        ("okbeforenumber", "([#"),
        ("okafternumber", ".,;:)]%"),
    ]
    lines = ["SymbolTypesStart", "knownsymbols " + known]
    lines += [f"{name} {chars}" for name, chars in classes]
    lines += ["SymbolTypesEnd", "PuncStringsStart"]
    for name, strings in PUNCTUATION_LISTS:
        extra = list(EXTRA_BEFORE.get(language, "")) if name == "beforeword" else \
            list(EXTRA_AFTER.get(language, "")) if name == "afterword" else []
        lines.append(" ".join([name] + strings + extra))
    lines += ["PuncStringsEnd", "DictionaryCostsStart"]
    lines += [f"{name} {weird if value is None else value}" for name, value in DICTIONARY_COSTS]
    lines += ["DictionaryCostsEnd", "LoneCostsStart"]
    alone = set(LONE_WORDS[language]) | set(LONE_WORDS[language].upper())
    for c in known:
        if c in alone:
            value = LONE_WORD
        elif c in word_letters + FI + FL:
            value = LONE_LETTER
        elif c in DIGITS:
            value = LONE_DIGIT
        elif c in SHARP + FLAT:
            value = LONE_SIGN
        else:
            value = LONE_PUNCTUATION
        lines.append(f"{c} {value}")
    unsafe, unsafe_in_good_word = unsafe_segments()
    lines += ["LoneCostsEnd", "UnsafeStringSegStart", "unsafesegs"] + unsafe
    lines += ["unsafeingoodword"] + unsafe_in_good_word + ["UnsafeStringSegsEnd"]
    return ("\n".join(lines) + "\n").encode("latin-1")


def ngram_file(index, uni, bi, tri):
    out = (27).to_bytes(4, "little") + bytes(256) + bytes(index)
    for table in (uni, bi, tri):
        out += bytes(table) + bytes(len(table) % 4)
    assert len(out) == 20962
    return out


def seed_words():
    words = []
    for name in ("tempotext", "exprtext", "techntext"):
        for entry in (ROOT / "resources" / "Data" / name).read_bytes().split(b"\0"):
            for token in entry.decode("latin-1").split():
                token = token.strip(".,;:()")
                if token and any(c.isalpha() for c in token) and token not in words:
                    words.append(token)
    return words


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=ROOT / "resources" / "Orvak")
    parser.add_argument("--heldout", type=pathlib.Path, help="also write each language's held-out words here")
    parser.add_argument("--languages", nargs="*", default=LANGUAGES)
    args = parser.parse_args()
    ensure_packages()
    for language in args.languages:
        words = collect_words(language)
        letters = {c for w in words for c in w if is_letter(c) and not c.isascii()}
        index = letter_index(letters)
        training = [w for w in words if crc(w) % 10 not in (0, 1)]
        p1, p2, p3 = probabilities(*count_ngrams(training, index))
        scale = calibrate(words, index, p1, p2, p3, letters)
        uni, bi, tri = tables(p1, p2, p3, scale)
        folder = args.out / "Langs" / language
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "langdata.txt").write_bytes(language_data(language, letters, 255))
        (folder / "sylngram.bin").write_bytes(ngram_file(index, uni, bi, tri))
        if args.heldout:
            args.heldout.mkdir(parents=True, exist_ok=True)
            held = [w for w in words if crc(w) % 10 == 0]
            (args.heldout / f"{language}.txt").write_bytes(("\n".join(held) + "\n").encode("latin-1"))
        print(f"{language}: {len(words)} words, {len(letters)} other letters, scale {scale}", file=sys.stderr)
    user = args.out / "User" / "dict.txt"
    user.parent.mkdir(parents=True, exist_ok=True)
    user.write_bytes(("\n".join(seed_words()) + "\n").encode("latin-1"))


if __name__ == "__main__":
    main()
