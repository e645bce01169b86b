#!/usr/bin/python3
"""The seconds a page takes to read, stage by stage: runs readpage --json on
every page (the engraved fixture pages unless pages are named), REPEAT times
each, and prints a table of each stage's milliseconds (the median over the
repeats of a page, then the median and the worst over the pages), each stage's
share of the whole, the processor time of the whole process ("cpu") and the
peak memory of one read.

    page-times.py [--repeat N] [--cpu N] [--musicxml] [--wine] READPAGE [PAGE ...]

Take a Release build without the sanitizers (tools/README.md). --cpu pins
every read to one core (taskset); --musicxml also times the MusicXML writing,
which the whole ("total") leaves out. --wine reads through the Windows
build's readpage.exe under Wine (in a Wine environment of its own, started by
with-wine.sh); the table then adds up readpage's own stage times only, so
Wine's start of each process counts nowhere, and leaves out the processor time
and the peak memory, which would be Wine's as much as the read's.
"""
import argparse
import glob
import json
import os
import statistics
import subprocess
import sys
import tempfile

import winerun

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The stages that make up the whole, in the order they run ("other" is what the
# reading thread does outside readpage's timed stages, such as the engine's
# start and release; "noteheads" and "symbols" are page reading's own scans
# of each stave); the others lie inside one of them.
WHOLE = ["image", "threshold", "other", "staves", "lines", "engine", "noteheads", "symbols", "groups", "rhythms",
         "merge"]
INSIDE = ["notevalues", "stavepass", "rhythmcorrection"]
READ = ["staves", "lines", "engine", "noteheads", "symbols", "groups", "rhythms"]


def read_once(readpage, page, cpu, xml_dir, wine):
    command = [readpage, "--json"]
    if xml_dir:
        command += ["--musicxml", winerun.tool_path(os.path.join(xml_dir, "page.musicxml"), wine)]
    command = winerun.tool_command(command + [winerun.tool_path(page, wine)], wine)
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        return None, usage.ru_maxrss
    ms = json.loads(out)["ms"]
    # The processor time of the whole read, less swayed by a loaded machine
    # than the stages' wall times.
    if not wine:
        ms["cpu"] = 1000 * (usage.ru_utime + usage.ru_stime)
    ms["other"] = ms["read"] - sum(ms.get(stage, 0) for stage in READ)
    ms["total"] = sum(ms.get(stage, 0) for stage in WHOLE)
    return ms, usage.ru_maxrss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--cpu", type=int)
    ap.add_argument("--musicxml", action="store_true")
    ap.add_argument("--wine", action="store_true")
    ap.add_argument("readpage")
    ap.add_argument("pages", nargs="*")
    a = ap.parse_args()
    if a.wine:
        winerun.enter_wine_environment(a.readpage)
    pages = a.pages or sorted(glob.glob(os.path.join(ROOT, "tests/fixtures/pages/*.tif")) +
                              glob.glob(os.path.join(ROOT, "tests/fixtures/musescore/*.tif")))
    per_page, peak_kb, failed = {}, 0, []
    with tempfile.TemporaryDirectory() as xml_dir:
        for page in pages:
            runs = []
            for _ in range(a.repeat):
                ms, rss = read_once(a.readpage, page, a.cpu, xml_dir if a.musicxml else None, a.wine)
                peak_kb = max(peak_kb, rss)
                if ms is None:
                    failed.append(page)
                    break
                runs.append(ms)
            if runs:
                stages = runs[0].keys()
                per_page[page] = {s: statistics.median(r.get(s, 0) for r in runs) for s in stages}
    if not per_page:
        print("no page was read")
        return 1
    stages = WHOLE + INSIDE + (["musicxml"] if a.musicxml else []) + ["total"] + ([] if a.wine else ["cpu"])
    total = statistics.median(p["total"] for p in per_page.values())
    print("%d pages, %d reads each%s%s" % (len(per_page), a.repeat, ", core %d" % a.cpu if a.cpu is not None else "",
                                         ", under Wine" if a.wine else ""))
    print("%-17s %9s %9s %7s  %s" % ("stage", "median ms", "worst ms", "share", "worst page"))
    for stage in stages:
        values = {page: p.get(stage, 0) for page, p in per_page.items()}
        median = statistics.median(values.values())
        worst = max(values, key=values.get)
        share = "" if stage in INSIDE + ["cpu"] else "%6.1f%%" % (100 * median / total if total else 0)
        print("%-17s %9.1f %9.1f %7s  %s" % (stage, median, values[worst], share, os.path.basename(worst)))
    if not a.wine:
        print("peak memory of one read: %.1f MB" % (peak_kb / 1024))
    for page in failed:
        print("not read: %s" % page)
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())
