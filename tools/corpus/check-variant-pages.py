#!/usr/bin/python3
"""The scanned-copy pages (ctest variant_pages): reads the clean page of
tests/fixtures/variants and every degraded copy of it with readpage, and
scores each copy's notes against the clean page's reading with the
project's scorer (scorefacts.py). A scan must read as its clean page does:
fails when a copy's note F1 falls below its bound in variants.json, or the
clean page reads fewer notes than it keeps. --write sets the bounds from
this run (the figure less MARGIN, in steps of 0.05) and the clean page's
note count; the diff goes into the commit of the change that made them.

    check-variant-pages.py [--write] [--jobs N] READPAGE
"""
import argparse
import json
import math
import pathlib
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = pathlib.Path(__file__).resolve().parent
PAGES = HERE.parents[1] / "tests" / "fixtures" / "variants"
sys.path.insert(0, str(HERE))

import scorefacts  # noqa: E402

MARGIN = 0.03
READ_TIMEOUT_S = 300


def read_page(readpage, page, dpi, work):
    """The MusicXML readpage writes for the page, or None with its message."""
    out = work / (page + ".musicxml")
    cmd = [readpage, "--musicxml", str(out), "--dpi", str(dpi), str(PAGES / page)]
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=READ_TIMEOUT_S)
    if r.returncode != 0 or not out.exists():
        return None, r.stderr.strip()[-300:]
    return out, None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--write", action="store_true", help="keep this run's figures as the bounds")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("readpage")
    args = ap.parse_args()
    table_path = PAGES / "variants.json"
    table = json.loads(table_path.read_text())
    failures = []
    with tempfile.TemporaryDirectory(prefix="variant-pages-") as tmp, ThreadPoolExecutor(args.jobs) as pool:
        work = pathlib.Path(tmp)
        reads = list(pool.map(lambda e: read_page(args.readpage, e["page"], e["dpi"], work), table["pages"]))
        clean, error = read_page(args.readpage, table["clean"], 300, work)
        if clean is None:
            sys.exit(f"variant pages: the clean page could not be read: {error}")
        clean_notes = scorefacts.compare(clean, clean)["notes_read"]
        print(f"   clean page: {clean_notes} notes (kept {table.get('clean_notes')})")
        if table.get("clean_notes") is not None and clean_notes < table["clean_notes"]:
            failures.append(f"the clean page reads {clean_notes} notes, fewer than {table['clean_notes']}")
        for entry, (out, error) in zip(table["pages"], reads):
            if out is None:
                f1, note = 0.0, f"  (readpage failed: {error})"
            else:
                res = scorefacts.compare(clean, out)
                _, _, f1 = scorefacts.f1(res["notes_matched"], res["notes_truth"], res["notes_read"])
                note = ""
            bound = entry["note_f1"]
            print(f"   {entry['variant']:<11} note F1 against the clean page {f1:.3f} (bound {bound}){note}")
            if bound is not None and f1 < bound:
                failures.append(f"{entry['page']}: note F1 {f1:.3f} below {bound}")
            if args.write:
                entry["note_f1"] = max(0.0, math.floor((f1 - MARGIN) * 20) / 20)
    if args.write:
        table["clean_notes"] = clean_notes
        table_path.write_text(json.dumps(table, indent=1) + "\n")
        print(f"   bounds written to {table_path}")
        return 0
    for f in failures:
        print(f"FAIL {f}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
