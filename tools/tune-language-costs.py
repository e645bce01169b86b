#!/usr/bin/env python3
"""Sweeps the text reader's language costs on the tuning pages.

The pages of tools/lilypond-pages/text-tuning (never the measure pages of
tools/lilypond-pages/text) are read with copies of resources/Orvak whose
language data differ in one cost at a time, and tools/measure-text-pages.py
counts the words read right and the extra words. Two kinds of knob:

- a word cost of every language's langdata.txt (DictionaryCosts), set to 0,
  half, double and four times its value;
- the weight of the letter n-gram costs against the glyph costs: every cost of
  sylngram.bin multiplied by a factor (clipped to 1..255, as the tables are).

    tools/tune-language-costs.py PROBE [--pages DIR] [--costs NAME ...] [--factors F ...]
"""
import argparse
import pathlib
import re
import shutil
import subprocess
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "resources" / "Orvak"
MEASURE = ROOT / "tools" / "measure-text-pages.py"
TUNING = ROOT / "tools" / "lilypond-pages" / "text-tuning"
NGRAM_TABLES = [(516, 27), (546, 729), (1276, 19683)]  # offset and length of the three cost tables


def write_data(folder: pathlib.Path, cost=None, factor=1.0) -> None:
    if folder.exists():
        shutil.rmtree(folder)
    shutil.copytree(DATA, folder)
    for language in (folder / "Langs").iterdir():
        if cost:
            path = language / "langdata.txt"
            text, n = re.subn(rf"^{cost[0]} -?\d+$", f"{cost[0]} {cost[1]}",
                              path.read_bytes().decode("latin-1"), flags=re.M)
            if n != 1:
                raise SystemExit(f"{path}: no single {cost[0]}")
            path.write_bytes(text.encode("latin-1"))
        if factor != 1.0:
            path = language / "sylngram.bin"
            table = bytearray(path.read_bytes())
            for start, length in NGRAM_TABLES:
                for i in range(start, start + length):
                    table[i] = max(1, min(255, round(table[i] * factor)))
            path.write_bytes(bytes(table))


def measure(probe: str, data: pathlib.Path, pages: str) -> tuple:
    out = subprocess.run(["/usr/bin/python3", str(MEASURE), probe, "--data", str(data), "--pages", pages] +
                         sorted(str(p) for p in TUNING.glob("*.ly")),
                         capture_output=True, text=True, check=True).stdout
    right = sum(int(n) for n in re.findall(r"^  all .*?(\d+) /\s*\d+", out, re.M))
    extras = out.split("extra words")[1].split("lone hyphens")[0]
    return right, sum(int(n) for n in re.findall(r": (\d+)", extras))


def current_costs() -> dict:
    text = (DATA / "Langs" / "English" / "langdata.txt").read_bytes().decode("latin-1")
    block = text.split("DictionaryCostsStart")[1].split("DictionaryCostsEnd")[0]
    return {name: int(value) for name, value in re.findall(r"^(\w+) (-?\d+)$", block, re.M)}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("probe")
    parser.add_argument("--pages", help="keep the engraved tuning pages here")
    parser.add_argument("--costs", nargs="*", help="the word costs to sweep (default: all)")
    parser.add_argument("--factors", nargs="*", type=float, default=[0.5, 0.75, 1.5, 2, 3])
    args = parser.parse_args()
    costs = current_costs()
    with tempfile.TemporaryDirectory() as temporary:
        pages = args.pages or str(pathlib.Path(temporary) / "pages")
        data = pathlib.Path(temporary) / "Orvak"
        write_data(data)
        print(f"as shipped: {measure(args.probe, data, pages)} (right, extra)", flush=True)
        for name in args.costs if args.costs is not None else costs:
            value = costs[name]
            for trial in sorted({0, value // 2, 2 * value, 4 * value} - {value}):
                write_data(data, cost=(name, trial))
                print(f"{name} {value} -> {trial}: {measure(args.probe, data, pages)}", flush=True)
        for factor in args.factors:
            write_data(data, factor=factor)
            print(f"n-gram costs x {factor}: {measure(args.probe, data, pages)}", flush=True)


if __name__ == "__main__":
    main()
