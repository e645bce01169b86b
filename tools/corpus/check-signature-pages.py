#!/usr/bin/python3
"""Signatures and bar lengths on small engraved pages (ctest
signature_pages): reads every page of tests/fixtures/signatures with
readpage and counts, against its truth (scorefacts.py), the (stave, bar)
cells whose key, clef, time signature and length are right. Fails when a
page gets fewer cells of a kind right than pages.json keeps for it, or its
note F1 falls more than 0.01 below the kept figure; --write keeps the
figures of this run (the diff goes into the commit of the change that made
them).

    check-signature-pages.py [--write] [--jobs N] READPAGE
"""
import argparse
import json
import pathlib
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = pathlib.Path(__file__).resolve().parent
PAGES = HERE.parents[1] / "tests" / "fixtures" / "signatures"
sys.path.insert(0, str(HERE))

import scorefacts  # noqa: E402

FACTS = ("keys_right", "clefs_right", "times_right", "lengths_right")
ALLOWED_F1_DROP = 0.01
READ_TIMEOUT_S = 300


def read_and_score(readpage, entry, work):
    out = work / (entry["page"] + ".musicxml")
    truth = PAGES / entry["truth"]
    r = subprocess.run([readpage, "--musicxml", str(out), str(PAGES / entry["page"])], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, timeout=READ_TIMEOUT_S)
    if r.returncode != 0 or not out.exists():
        res = scorefacts.compare(truth, truth, entry["bars"])
        res.update({k: 0 for k in FACTS}, notes_matched=0, notes_read=0)
        res["error"] = r.stderr.strip()[-300:] or f"exit status {r.returncode}"
        return res
    res = scorefacts.compare(truth, out, entry["bars"])
    res["error"] = None
    return res


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--write", action="store_true", help="keep the figures of this run in pages.json")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("readpage")
    args = ap.parse_args()
    kept_path = PAGES / "pages.json"
    kept = json.loads(kept_path.read_text())
    with tempfile.TemporaryDirectory(prefix="signature-pages-") as tmp, ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda e: read_and_score(args.readpage, e, pathlib.Path(tmp)), kept["pages"]))
    failures = []
    for entry, res in zip(kept["pages"], results):
        _, _, f1 = scorefacts.f1(res["notes_matched"], res["notes_truth"], res["notes_read"])
        cells = res["bar_cells"]
        line = f"{entry['page']:<28} " + " ".join(
            f"{k.split('_')[0]} {res[k]}/{cells}" for k in FACTS) + f"  note F1 {f1:.3f}"
        fell = [k.split("_")[0] for k in FACTS if k in entry and res[k] < entry[k]]
        if entry.get("note_f1") is not None and f1 < entry["note_f1"] - ALLOWED_F1_DROP:
            fell.append("note F1")
        if res["error"]:
            line += f"  (readpage failed: {res['error']})"
        if fell:
            failures.append(entry["page"])
            line += "  FELL: " + ", ".join(fell)
        print(line)
        entry["new"] = {**{k: res[k] for k in FACTS}, "note_f1": round(f1, 4)}
    if args.write:
        for entry in kept["pages"]:
            entry.update(entry.pop("new"))
        kept_path.write_text(json.dumps(kept, indent=1) + "\n")
        print(f"wrote {kept_path}")
        return 0
    if failures:
        print(f"signature pages: {len(failures)} read worse than kept: {', '.join(failures)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
