#!/usr/bin/python3
"""The corpus gate (ctest corpus_gate): reads every page of
tests/fixtures/corpus with readpage and scores it against its truth with
the project's own scorer (scorefacts.py). Fails when a page's note F1, or
that of all pages together, falls more than 0.01 below the figure kept in
gate.json; a page read better is reported, and --write keeps the new
figures (the diff goes into the commit of the change that made them);
with --page it keeps only the named pages' figures and the total, for a
page written again.

    check-gate.py [--write [--page PAGE ...]] [--jobs N] READPAGE
"""
import argparse
import json
import pathlib
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = pathlib.Path(__file__).resolve().parent
PAGES = HERE.parents[1] / "tests" / "fixtures" / "corpus"
sys.path.insert(0, str(HERE))

import scorefacts  # noqa: E402

ALLOWED_DROP = 0.01
READ_TIMEOUT_S = 300


def read_and_score(readpage, entry, work):
    out = work / (entry["page"] + ".musicxml")
    cmd = [readpage, "--musicxml", str(out), "--dpi", str(entry["dpi"]), str(PAGES / entry["page"])]
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=READ_TIMEOUT_S)
    truth = PAGES / entry["truth"]
    if r.returncode != 0 or not out.exists():
        res = scorefacts.compare(truth, truth, entry["bars"])
        return {"matched": 0, "truth": res["notes_truth"], "read": 0, "error": r.stderr.strip()[-300:]}
    res = scorefacts.compare(truth, out, entry["bars"])
    return {"matched": res["notes_matched"], "truth": res["notes_truth"], "read": res["notes_read"], "error": None}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--write", action="store_true", help="keep the figures of this run in gate.json")
    ap.add_argument("--page", action="append", default=[],
                    help="with --write: keep only this page's figure (repeatable) and the total")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("readpage")
    args = ap.parse_args()
    gate_path = PAGES / "gate.json"
    gate = json.loads(gate_path.read_text())
    unknown = set(args.page) - {e["page"] for e in gate["pages"]}
    if unknown or (args.page and not args.write):
        ap.error(f"--page needs --write and a gate page ({', '.join(sorted(unknown)) or 'no --write'})")
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="corpus-gate-") as tmp, ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda e: read_and_score(args.readpage, e, pathlib.Path(tmp)), gate["pages"]))
    failures = []
    for entry, res in zip(gate["pages"], results):
        _, _, f1 = scorefacts.f1(res["matched"], res["truth"], res["read"])
        kept = entry["note_f1"]
        note = ""
        if res["error"] is not None:
            note = f"  (readpage failed: {res['error']})"
        if kept is not None and f1 < kept - ALLOWED_DROP:
            failures.append(entry["page"])
            note += f"  FELL from {kept:.4f}"
        elif kept is not None and f1 > kept + ALLOWED_DROP:
            note += f"  rose from {kept:.4f} (--write keeps it)"
        print(f"{entry['page']:<44} note F1 {f1:.4f}  {res['matched']}/{res['truth']}/{res['read']}{note}")
        entry["new_f1"] = round(f1, 4)
    totals = [sum(r[k] for r in results) for k in ("matched", "truth", "read")]
    _, _, f1 = scorefacts.f1(*totals)
    kept = gate.get("note_f1")
    print(f"{'all pages':<44} note F1 {f1:.4f}  {totals[0]}/{totals[1]}/{totals[2]}"
          + (f"  (kept {kept:.4f})" if kept is not None else "") + f"  in {time.monotonic() - started:.0f} s")
    if kept is not None and f1 < kept - ALLOWED_DROP:
        failures.append("all pages")
    if args.write:
        for entry in gate["pages"]:
            new_f1 = entry.pop("new_f1")
            if not args.page or entry["page"] in args.page:
                entry["note_f1"] = new_f1
        gate["note_f1"] = round(f1, 4)
        gate_path.write_text(json.dumps(gate, indent=1) + "\n")
        print(f"wrote {gate_path}")
        return 0
    if failures:
        print(f"note F1 fell more than {ALLOWED_DROP} on: {', '.join(failures)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
