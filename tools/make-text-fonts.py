#!/usr/bin/python3
"""Builds the text fonts the program ships in resources/fonts, with their licences:

- EB Garamond (Debian fonts-ebgaramond, SIL OFL 1.1): the OpenType (CFF) files
  turned into TrueType outlines, under the file names the program asks for
  ("EBGaramond12-Italic.ttf" and "EBGaramond12-Regular.ttf");
- Tangerine (npm registry, @fontsource/tangerine, SIL OFL 1.1): the package's
  WOFF files unpacked to TrueType ("Tangerine-Regular.ttf", "Tangerine-Bold.ttf").

    tools/make-text-fonts.py [OUTPUT_FOLDER]      (default: resources/fonts)

Arial and Times New Roman are not shipped: Windows has them, and under Wine the
run and test scripts serve the metric-compatible Liberation fonts in their place.
"""
import os
import subprocess
import sys
import tarfile
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fontkit  # noqa: E402

fontkit.ensure_debian_packages(["fonts-ebgaramond", "python3-fonttools"])

from fontTools.ttLib import TTFont  # noqa: E402

GARAMOND_FOLDER = "/usr/share/fonts/opentype/ebgaramond"
# Not Debian's bold: it lacks the accented letters, and GDI makes a bold of
# the regular face that has them.
GARAMOND_STYLES = ["Regular", "Italic"]
# A fixed version, so that a rebuild gives the same files.
TANGERINE_PACKAGE = "@fontsource/tangerine@5.3.0"
TANGERINE_FILES = {"tangerine-latin-400-normal.woff": "Tangerine-Regular.ttf",
                   "tangerine-latin-700-normal.woff": "Tangerine-Bold.ttf"}


def make_garamond(out_dir):
    for style in GARAMOND_STYLES:
        font = TTFont(os.path.join(GARAMOND_FOLDER, "EBGaramond12-%s.otf" % style))
        fontkit.cff_to_truetype(font)
        fontkit.fix_timestamps(font)
        font.save(os.path.join(out_dir, "EBGaramond12-%s.ttf" % style))
    notice = ("EB Garamond: Copyright 2010-2012 Georg Duffner (http://www.georgduffner.at).\n"
              "From Debian's fonts-ebgaramond; tools/make-text-fonts.py turned its\n"
              "OpenType outlines into TrueType ones.\n\n")
    with open(os.path.join(out_dir, "EBGaramond-LICENCE.txt"), "w", encoding="utf-8") as f:
        f.write(notice + fontkit.ofl_text_from_debian_copyright("/usr/share/doc/fonts-ebgaramond/copyright"))


def make_tangerine(out_dir):
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["npm", "pack", "--silent", TANGERINE_PACKAGE], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        archives = [name for name in os.listdir(work) if name.endswith(".tgz")]
        if len(archives) != 1:
            sys.exit("npm pack gave no single archive for " + TANGERINE_PACKAGE)
        with tarfile.open(os.path.join(work, archives[0])) as archive:
            for member in archive.getmembers():
                base = os.path.basename(member.name)
                if member.isfile() and (base in TANGERINE_FILES or member.name == "package/LICENSE"):
                    data = archive.extractfile(member).read()
                    if base == "LICENSE":
                        with open(os.path.join(out_dir, "Tangerine-LICENCE.txt"), "wb") as f:
                            f.write(data)
                        continue
                    source = os.path.join(work, base)
                    with open(source, "wb") as f:
                        f.write(data)
                    font = TTFont(source)
                    font.flavor = None  # plain TrueType; the outlines are already quadratic
                    font.recalcTimestamp = False
                    font.save(os.path.join(out_dir, TANGERINE_FILES[base]))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "fonts")
    os.makedirs(out_dir, exist_ok=True)
    make_garamond(out_dir)
    make_tangerine(out_dir)
    for name in sorted(os.listdir(out_dir)):
        print("  %s" % name)


if __name__ == "__main__":
    main()
