#!/usr/bin/env python3
"""Reads the same pages with two readpage builds and compares what they write,
byte for byte: the MusicXML, the MIDI file and readpage's printed summary
(its "ms" times left out). A speed-up must leave all three unchanged.

    compare-builds.py [--jobs N] [--cpu LIST] [--list FILE [--base DIR]] OLD_READPAGE NEW_READPAGE [PAGE ...]

Pages come from the arguments and from --list (a file of page paths, one a
line, relative ones taken from --base, by default the repository's root; #
starts a comment; tools/bench/dense-pages.txt names dense pages of the
corpus's tuning set, relative to its folder);
without either, the engraved fixture pages that the golden check reads
(tests/fixtures/pages and tests/fixtures/musescore). --cpu pins every read
(taskset's list, such as 2-7). Prints one line per page that differs and a
count; exit 1 when any page differs or is not read by both builds.
"""
import argparse
import concurrent.futures
import glob
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def fixture_pages():
    return sorted(glob.glob(os.path.join(ROOT, "tests/fixtures/pages/*.tif")) +
                  glob.glob(os.path.join(ROOT, "tests/fixtures/musescore/*.tif")))


def listed_pages(path, base):
    pages = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                pages.append(line if os.path.isabs(line) else os.path.join(base, line))
    return pages


def summary_without_times(text):
    """readpage's standard output with the timing object's "ms" dropped, so
    that only what was read is compared."""
    lines = []
    for line in text.splitlines():
        if line.startswith("{"):
            try:
                record = json.loads(line)
                record.pop("ms", None)
                line = json.dumps(record, sort_keys=True)
            except ValueError:
                pass
        elif "ms" in line.split():
            continue
        lines.append(line)
    return "\n".join(lines)


def read_with(readpage, page, workdir, cpu):
    """{what: bytes} for one build's read of the page, or None when it failed."""
    xml = os.path.join(workdir, "page.musicxml")
    midi = os.path.join(workdir, "page.mid")
    command = [readpage, "--json", "--musicxml", xml, "--midi", midi, page]
    if cpu:
        command = ["taskset", "-c", cpu] + command
    run = subprocess.run(command, capture_output=True)
    if run.returncode != 0:
        return None
    out = {"summary": summary_without_times(run.stdout.decode("utf-8", "replace")).encode()}
    for what, path in (("musicxml", xml), ("midi", midi)):
        with open(path, "rb") as f:
            out[what] = f.read()
    return out


def compare(old, new, page, cpu):
    with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
        before = read_with(old, page, a, cpu)
        after = read_with(new, page, b, cpu)
    if before is None and after is None:
        return page, "both builds failed"
    if before is None or after is None:
        return page, "old build %s, new build %s" % ("failed" if before is None else "read",
                                                      "failed" if after is None else "read")
    differ = [what for what in ("musicxml", "midi", "summary") if before[what] != after[what]]
    return page, ("differs: " + ", ".join(differ)) if differ else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--cpu")
    ap.add_argument("--list")
    ap.add_argument("--base", default=ROOT)
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("pages", nargs="*")
    a = ap.parse_args()
    pages = list(a.pages) + (listed_pages(a.list, a.base) if a.list else [])
    if not pages:
        pages = fixture_pages()
    differing = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        for page, problem in pool.map(lambda p: compare(a.old, a.new, p, a.cpu), pages):
            if problem:
                differing += 1
                print("%s: %s" % (os.path.relpath(page, ROOT), problem), flush=True)
    print("%d of %d pages differ or were not read" % (differing, len(pages)))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
