#!/usr/bin/python3
"""Times two readpage builds against each other on the same pages, stage by
stage: every round reads every page once with each build, the two reads of a
page back to back and their order swapped from round to round, so that a
loaded machine slows both alike. Prints, for each stage and the whole
("total", as page-times.py adds it up) and the processor time of the whole
read ("cpu"), the median over the pages of each
page's median over the rounds, old and new, their ratio, and the worst page
of each build.

    compare-times.py [--rounds N] [--cpu N] [--list FILE [--base DIR]] OLD NEW [PAGE ...]

Take Release builds without the sanitizers and pin the reads to one core
(--cpu); --list names a file of pages (one a line, relative ones from --base,
# starts a comment), such as bench/dense-pages.txt with the corpus's tuning
folder as --base.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WHOLE = ["image", "threshold", "other", "staves", "lines", "engine", "noteheads", "symbols", "groups", "rhythms",
         "merge"]
READ = ["staves", "lines", "engine", "noteheads", "symbols", "groups", "rhythms"]
SHOWN = WHOLE + ["total", "cpu"]


def read_once(readpage, page, cpu):
    command = [readpage, "--json", page]
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        return None
    for line in out.decode("utf-8", "replace").splitlines():
        if line.startswith("{"):
            ms = json.loads(line)["ms"]
            # The processor time of the whole process: on a loaded machine the
            # wall times of the stages swell with other work, this far less.
            ms["cpu"] = 1000 * (usage.ru_utime + usage.ru_stime)
            ms["other"] = ms["read"] - sum(ms.get(stage, 0) for stage in READ)
            ms["total"] = sum(ms.get(stage, 0) for stage in WHOLE)
            return ms
    return None


def listed_pages(path, base):
    pages = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                pages.append(line if os.path.isabs(line) else os.path.join(base, line))
    return pages


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--cpu", type=int)
    ap.add_argument("--list")
    ap.add_argument("--base", default=ROOT)
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("pages", nargs="*")
    a = ap.parse_args()
    pages = list(a.pages) + (listed_pages(a.list, a.base) if a.list else [])
    builds = {"old": a.old, "new": a.new}
    runs = {name: {page: [] for page in pages} for name in builds}
    failed = set()
    for r in range(a.rounds):
        for i, page in enumerate(pages):
            order = ["old", "new"] if (r + i) % 2 == 0 else ["new", "old"]
            for name in order:
                ms = read_once(builds[name], page, a.cpu)
                if ms is None:
                    failed.add((name, page))
                else:
                    runs[name][page].append(ms)
    read = [p for p in pages if runs["old"][p] and runs["new"][p]]
    if not read:
        print("no page read by both builds")
        return 1

    def page_median(name, page, stage):
        return statistics.median(ms.get(stage, 0) for ms in runs[name][page])

    print("%-10s %9s %9s %6s %9s %9s" % ("stage", "old ms", "new ms", "ratio", "old worst", "new worst"))
    for stage in SHOWN:
        old = [page_median("old", p, stage) for p in read]
        new = [page_median("new", p, stage) for p in read]
        mo, mn = statistics.median(old), statistics.median(new)
        ratio = "%6.2f" % (mn / mo) if mo > 0 else "     -"
        print("%-10s %9.1f %9.1f %s %9.1f %9.1f" % (stage, mo, mn, ratio, max(old), max(new)))
    worst = max(read, key=lambda p: page_median("new", p, "total"))
    print("worst page (new): %s, %.0f ms (old %.0f ms)" %
          (os.path.relpath(worst, a.base), page_median("new", worst, "total"), page_median("old", worst, "total")))
    print("%d pages, %d rounds" % (len(read), a.rounds))
    for name, page in sorted(failed):
        print("%s build failed on %s" % (name, page))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
