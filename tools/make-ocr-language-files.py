#!/usr/bin/env python3
"""Writes the OCR layer's language and script files into resources/iDRS.

Every OCR language the engine can read gets "<code>.ytr", naming its code, its
script and the engine language whose data (resources/Orvak/Langs/<engine>)
reads it; British English reads with the English data. The Latin script gets
"latin.ocr". Other languages get no file and stay uninstalled.

    tools/make-ocr-language-files.py [OUT_DIR]   (default: resources/iDRS)
"""
import os
import sys

# OCR language number, code, engine language.
LANGUAGES = [
    (0, "eng", "English"),
    (1, "grm", "German"),
    (2, "frn", "French"),
    (3, "spn", "Spanish"),
    (4, "itl", "Italian"),
    (5, "brt", "English"),
    (7, "dan", "Danish"),
    (9, "dut", "Dutch"),
    (103, "ltn", "Latin"),
]
SCRIPT = "latin"


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "iDRS")
    os.makedirs(out, exist_ok=True)
    for _, code, engine in LANGUAGES:
        if not os.path.isfile(os.path.join(root, "resources", "Orvak", "Langs", engine, "langdata.txt")):
            sys.exit(f"no engine data for {engine}")
        with open(os.path.join(out, code + ".ytr"), "w", newline="\n") as f:
            f.write(f"MERROWDALE OCR LANGUAGE 1\ncode {code}\nscript {SCRIPT}\nengine {engine}\n")
    with open(os.path.join(out, SCRIPT + ".ocr"), "w", newline="\n") as f:
        f.write(f"MERROWDALE OCR SCRIPT 1\nscript {SCRIPT}\n")


if __name__ == "__main__":
    main()
