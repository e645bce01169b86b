#!/usr/bin/env python3
"""Reads every engraved fixture page (tests/fixtures/pages and
tests/fixtures/musescore) and compares, byte for byte, the engine's
recognition result in its text form (`orvak_probe --result`) and the
MusicXML that readpage writes with the texts kept in tests/fixtures/golden.
A speed-up must leave both unchanged; a change meant to alter what is read
rewrites them with --write, and the diff of tests/fixtures/golden is then
reviewed with it.

    check-golden-pages.py [--write] [--jobs N] [--wine] PROBE READPAGE

--wine reads with the Windows build's orvak_probe.exe and readpage.exe under
Wine (in a Wine environment of its own, started by tools/bench/with-wine.sh).
Their output ends its lines with CR LF, which reading it as text turns into
the kept texts' LF.
"""
import argparse
import concurrent.futures
import difflib
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "bench"))
import winerun  # noqa: E402
PAGE_DIRS = [os.path.join(ROOT, "tests", "fixtures", d) for d in ("pages", "musescore")]
GOLDEN = os.path.join(ROOT, "tests", "fixtures", "golden")


def pages():
    found = []
    for folder in PAGE_DIRS:
        found += [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if n.endswith(".tif")]
    return found


def read_page(probe, readpage, page, workdir, wine):
    """The page's two texts, {suffix: text}, or an error line."""
    def run_tool(*args):
        return subprocess.run(winerun.tool_command(args, wine), capture_output=True, text=True)
    name = os.path.splitext(os.path.basename(page))[0]
    run = run_tool(probe, "--result", winerun.tool_path(page, wine))
    if run.returncode != 0:
        return name, None, "orvak_probe exit %d" % run.returncode
    result = run.stdout
    xml_path = os.path.join(workdir, name + ".musicxml")
    run = run_tool(readpage, "--musicxml", winerun.tool_path(xml_path, wine), winerun.tool_path(page, wine))
    if run.returncode != 0:
        return name, None, "readpage exit %d" % run.returncode
    with open(xml_path, encoding="utf-8") as f:
        musicxml = f.read()
    return name, {".result": result, ".musicxml": musicxml}, None


def first_difference(want, got, label):
    diff = difflib.unified_diff(want.splitlines(), got.splitlines(), label + " (kept)", label + " (now)",
                                lineterm="", n=1)
    return "\n".join(list(diff)[:20])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--write", action="store_true", help="rewrite the kept texts from this build")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--wine", action="store_true", help="run the Windows build's tools under Wine")
    ap.add_argument("probe")
    ap.add_argument("readpage")
    a = ap.parse_args()
    if a.wine and a.write:
        ap.error("the kept texts come from a native build: --wine only compares")
    if a.wine:
        winerun.enter_wine_environment(a.readpage)
    failures = 0
    with tempfile.TemporaryDirectory() as workdir, \
            concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        runs = [pool.submit(read_page, a.probe, a.readpage, p, workdir, a.wine) for p in pages()]
        for run in runs:
            name, texts, error = run.result()
            if error:
                print("%s: %s" % (name, error))
                failures += 1
                continue
            for suffix, got in texts.items():
                path = os.path.join(GOLDEN, name + suffix)
                if a.write:
                    with open(path, "w", encoding="utf-8", newline="") as f:
                        f.write(got)
                    continue
                if not os.path.exists(path):
                    print("%s: no kept text %s" % (name, path))
                    failures += 1
                    continue
                with open(path, encoding="utf-8", newline="") as f:
                    want = f.read()
                if want != got:
                    print("%s%s differs:\n%s" % (name, suffix, first_difference(want, got, name + suffix)))
                    failures += 1
    if failures:
        print("%d page texts differ from tests/fixtures/golden" % failures)
        return 1
    print("every page reads as kept" if not a.write else "kept texts rewritten")
    return 0


if __name__ == "__main__":
    sys.exit(main())
