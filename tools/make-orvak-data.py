#!/usr/bin/env python3
"""Writes the recognition engine's data folder, resources/Orvak.

The notehead and symbol prototypes (Learned/nhOLD, Learned/fssOLD) are trained
by tools/train (see tools/train/README.md); this script copies the trained
files as they are committed. The rest are neutral files in the engine's real
formats, so that the engine starts and releases for real before that data is
trained: an empty text classifier, flat letter n-gram costs, a plain ASCII
character model for each of the eight languages and an empty user dictionary.
Run it from anywhere; it rewrites the files in place.

    tools/make-orvak-data.py [--out DIR]
"""
import argparse
import pathlib
import struct

LANGUAGES = ["Danish", "Dutch", "English", "French", "German", "Italian", "Latin", "Spanish"]

UPPER = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
LOWER = UPPER.lower()
LETTERS = UPPER + LOWER
DIGITS = "0123456789"
PUNCTUATION = "!\"&'()*+,-./:;=?@[]_"

# Character classes in the order the file must give them, each a non-empty set.
CLASSES = [
    ("wordstart", LETTERS),
    ("wordend", LETTERS),
    ("wordmiddle", LETTERS + "'-"),
    ("mustbeword", LETTERS),
    ("numberstart", DIGITS),
    ("numberend", DIGITS),
    ("numbermiddle", DIGITS + ".,"),
    ("mustbenumber", DIGITS),
    ("wordseparator", "/"),
    ("hyphenator", "-"),
    ("styleindicator", "*"),
    ("widthindicator", "_"),
    ("couldbegraphic", "+="),
    ("uppercase", UPPER),
    ("lowercase", LOWER),
    ("okbeforeword", "(\"'["),
    ("okafterword", ".,;:!?)\"']"),
    ("okbeforenumber", "(["),
    ("okafternumber", ".,;:)]"),
]

PUNCTUATION_LISTS = [
    ("beforeword", ["(", "\"", "'"]),
    ("afterword", [".", ",", ";", ":", "!", "?", ")", ".\"", ",\""]),
    ("beforenumber", ["("]),
    ("afternumber", [".", ",", ")"]),
]

# The 22 word costs in file order.
DICTIONARY_COSTS = [
    ("tgramtowordfreq_len3", 0),
    ("tgramtowordfreq_len4", 0),
    ("tgramtowordfreq_per1", 0),
    ("notindictcost", 40),
    ("wierdtgramcharcost", 40),
    ("ucifornonucicost", 10),
    ("blockcapscost", 10),
    ("twoletterwordcost", 10),
    ("wordtoolongcost", 10),
    ("inuserdictcost", 0),
    ("wierdcost", 100),
    ("wierdperlencost", 20),
    ("nodictwordcost", 20),
    ("nodictwordperlencost", 5),
    ("numbercost", 10),
    ("numberperlencost", 2),
    ("numberperlensqcostx10", 1),
    ("wordseparatorcost", 10),
    ("apostropheesscost", 5),
    ("knownpuncper1cost", 2),
    ("unknownpuncper1cost", 10),
    ("badpuncper1cost", 40),
]

LONE_COST_LETTER, LONE_COST_DIGIT, LONE_COST_PUNCTUATION = 40, 30, 20

NGRAM_ALPHABET = 27
FLAT_NGRAM_COST = 20


def language_data() -> bytes:
    known = LETTERS + DIGITS + PUNCTUATION
    lines = ["SymbolTypesStart", "knownsymbols " + known]
    lines += [f"{name} {chars}" for name, chars in CLASSES]
    lines.append("SymbolTypesEnd")
    lines.append("PuncStringsStart")
    for name, strings in PUNCTUATION_LISTS:
        lines.append(" ".join([name] + strings))
    lines.append("PuncStringsEnd")
    lines.append("DictionaryCostsStart")
    lines += [f"{name} {cost}" for name, cost in DICTIONARY_COSTS]
    lines.append("DictionaryCostsEnd")
    lines.append("LoneCostsStart")
    for c in known:
        cost = LONE_COST_LETTER if c in LETTERS else LONE_COST_DIGIT if c in DIGITS else LONE_COST_PUNCTUATION
        lines.append(f"{c} {cost}")
    lines.append("LoneCostsEnd")
    lines += ["UnsafeStringSegStart", "unsafesegs", "unsafeingoodword", "UnsafeStringSegsEnd"]
    return ("\n".join(lines) + "\n").encode("ascii")


def letter_ngrams() -> bytes:
    index = [255] * 256
    for i, c in enumerate(UPPER):
        index[ord(c)] = i
        index[ord(c.lower())] = i
    index[ord("'")] = 26
    out = struct.pack("<i", NGRAM_ALPHABET)
    out += bytes(256)  # a table the engine reads past
    out += bytes(index)
    for size in (NGRAM_ALPHABET, NGRAM_ALPHABET**2, NGRAM_ALPHABET**3):
        out += bytes([FLAT_NGRAM_COST] * size) + bytes(size % 4)
    assert len(out) == 20962
    return out


def text_classifier() -> bytes:
    # Six counts (no classes, prototypes, models or groups) and 80 spare bytes.
    return struct.pack("<6i", 0, 0, 0, 0, 0, 0) + bytes(80)


def trained_prototypes(root: pathlib.Path, name: str) -> bytes:
    return (root / "resources" / "Orvak" / "Learned" / name).read_bytes()


def main() -> None:
    root = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=root / "resources" / "Orvak")
    out = parser.parse_args().out

    files = {
        "User/dict.txt": b"",
        "Learned/Text": text_classifier(),
        "Learned/nhOLD": trained_prototypes(root, "nhOLD"),
        "Learned/fssOLD": trained_prototypes(root, "fssOLD"),
    }
    for language in LANGUAGES:
        files[f"Langs/{language}/langdata.txt"] = language_data()
        files[f"Langs/{language}/sylngram.bin"] = letter_ngrams()
    for name, data in files.items():
        path = out / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    print(f"wrote {len(files)} files under {out}")


if __name__ == "__main__":
    main()
