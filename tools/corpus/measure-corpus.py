#!/usr/bin/python3
"""Builds the generated corpus when it is missing, reads every page of it
with readpage and prints how well it was read, per engraver, page variant
and feature class, as a markdown table (and JSON).

    tools/corpus/measure-corpus.py [--set measure|tuning] [--pages N] [--out DIR]
        [--jobs N] [--readpage PATH] [--scorer DIR] [--variants V,...]
        [--degraded-every K] [--markdown FILE] [--json FILE] [--build-only | --table-only | --reread]

The measure set (seeds from 1000) gives every figure reported; the tuning set
(seeds from 500000) is the only one thresholds may be tuned on. Each set holds
at least N pages (300) per engraver, every page in every variant of
degrade.py (with --degraded-every K, the degraded variants of every K-th
page of each engraver only: on a shared machine a full run of every variant
takes hours). Everything goes under DIR (build/corpus, git-ignored).

Figures: note P/R/F1, pitch-only, rhythm-only and in-bar F1 come from the
shared scorer (../shared/tools/omr-compare: staves apart, written pitch, the
page's bars of the truth); keys, clefs and time signatures right and bars of
the right length, per stave and bar, from scorefacts.py; the marks
(articulations, fermatas, ornaments, dynamics, accidentals, rests, grace
notes, slurs, hairpins) right per kind as precision and recall, from
symbolfacts.py; seconds and peak memory of each read. The run is niced and
uses every core.

Engraving is most of a run's time: --reread reads again the pages of a set
already built (its manifest's seeds in order, until each engraver has N
pages) with the readpage given, without engraving, and replaces the set's
results (results.jsonl) with the new readings. Copy a built set with hard
links (cp -al) to measure two builds side by side.
"""
import argparse
import json
import multiprocessing
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))

import degrade  # noqa: E402
import engrave  # noqa: E402
import scoregen  # noqa: E402
import scorefacts  # noqa: E402
import symbolfacts  # noqa: E402

SEED_BASE = {"measure": 1000, "tuning": 500000}
READ_TIMEOUT_S = 180
OMR_FIGURES = ("note", "pitch_only", "rhythm_only", "measure_relative")
FACTS = ("keys_right", "clefs_right", "times_right", "lengths_right")


# ---- building the corpus --------------------------------------------------

def engrave_score(args):
    seed, set_dir = args
    focus = scoregen.CLASSES[seed % len(scoregen.CLASSES)]
    name = f"{focus}-{seed}"
    try:
        score = scoregen.generate(seed, focus)
    except Exception as e:  # a generator fault leaves this seed out, not the run
        return [], [f"generator {name}: {e!r}"]
    xml_path, ly_path = engrave.write_sources(score, set_dir / "scores", name)
    rows, errors = [], []
    for engraver in engrave.ENGRAVERS:
        out_dir = set_dir / engraver
        out_dir.mkdir(parents=True, exist_ok=True)
        work = pathlib.Path(tempfile.mkdtemp(prefix=f"corpus-{engraver}-{name}-"))
        try:
            pages = engrave.engrave(engraver, score, xml_path, ly_path, work, out_dir, name)
        except (engrave.EngraveError, subprocess.TimeoutExpired) as e:
            errors.append(f"{engraver} {name}: {e}")
            continue
        for n, a, b in pages:
            rows.append({"engraver": engraver, "score": name, "class": focus, "ensemble": score.ensemble,
                         "page": n, "bars": [a, b], "truth": f"scores/{name}.musicxml",
                         "image": f"{engraver}/{name}-p{n}"})
    return rows, errors


def write_variants(args):
    set_dir, row = args
    base = set_dir / row["image"]
    clean = base.parent / (base.name + "-clean.tif")
    for v in degrade.VARIANTS:
        if v in ("clean", "g4"):
            continue
        out = base.parent / (base.name + f"-{v}{degrade.suffix(v)}")
        if not out.exists():
            degrade.write_variant(clean, v, out, f"{row['score']}-p{row['page']}")
    return row


def score_task(args):
    """Engraves one seed's score with both engravers, writes the degraded
    copies of its pages when its seed is picked for them, and reads every
    page image when asked: (manifest rows, left out, results)."""
    seed, set_dir, degraded_every, variants, readpage, scorer = args
    rows, errors = engrave_score((seed, set_dir))
    results = []
    for r in rows:
        r["seed"] = seed
        r["degraded"] = seed % degraded_every == 0
        if r["degraded"]:
            write_variants((set_dir, r))
        if readpage:
            for v in variants:
                if v in ("clean", "g4") or r["degraded"]:
                    results.append(measure_page((set_dir, r, v, readpage, scorer)))
    return rows, errors, results


def own_file(path):
    """Gives a file of a set copied with hard links (cp -al) an inode of its
    own before it is written: writing through the link would change the
    readings of every other copy too."""
    if path.exists() and path.stat().st_nlink > 1:
        data = path.read_bytes()
        path.unlink()
        path.write_bytes(data)


def run_set(set_name, set_dir, pages_wanted, jobs, degraded_every, variants, readpage, scorer):
    """Scores seed after seed, a few in flight per core, until each engraver
    has its pages. Every score's rows and results are appended as they come
    (manifest.jsonl, results.jsonl), so a run cut short still has a table and
    a second run carries on from the last seed."""
    set_dir.mkdir(parents=True, exist_ok=True)
    manifest_path, results_path = set_dir / "manifest.jsonl", set_dir / "results.jsonl"
    rows, errors, results, done = [], [], [], set()
    if manifest_path.exists():
        for line in manifest_path.read_text().splitlines():
            entry = json.loads(line)
            rows += entry["pages"]
            errors += entry["left_out"]
            done.add(entry["seed"])
    if results_path.exists():
        results = [json.loads(x) for x in results_path.read_text().splitlines()]
    engrave.ensure_engravers()
    counts = lambda: {e: sum(r["engraver"] == e for r in rows) for e in engrave.ENGRAVERS}  # noqa: E731
    seed = max(done) + 1 if done else SEED_BASE[set_name]
    started = time.monotonic()
    own_file(manifest_path)
    own_file(results_path)
    with multiprocessing.Pool(jobs) as pool, manifest_path.open("a") as mf, results_path.open("a") as rf:
        pending = []
        while True:
            enough = min(counts().values()) >= pages_wanted
            while not enough and len(pending) < 2 * jobs:
                pending.append((seed, pool.apply_async(
                    score_task, ((seed, set_dir, degraded_every, variants, readpage, scorer),))))
                seed += 1
            if not pending:
                break
            # Whichever score is done first: a long one must not keep the
            # other workers waiting for new seeds.
            ready = [item for item in pending if item[1].ready()]
            if not ready:
                time.sleep(0.5)
                continue
            for item in ready:
                pending.remove(item)
                s, job = item
                got, errs, res = job.get()
                rows += got
                errors += errs
                results += res
                mf.write(json.dumps({"seed": s, "pages": got, "left_out": errs}) + "\n")
                mf.flush()
                rf.write("".join(json.dumps(x) + "\n" for x in res))
                rf.flush()
                print(f"   seed {s}: pages {counts()}, page images read {len(results)}, left out {len(errors)}, "
                      f"{time.monotonic() - started:.0f} s", flush=True)
    seeds = sorted({r["seed"] for r in rows})
    manifest = {"set": set_name, "seeds": [seeds[0], seeds[-1]] if seeds else [0, 0], "pages": rows,
                "left_out": errors, "degraded_every": degraded_every}
    return manifest, results


def reread_set(set_dir, pages_wanted, jobs, degraded_every, variants, readpage, scorer):
    """Reads the built set's pages again: the manifest's seeds in order until
    each engraver has its pages, no engraving (manifest, results)."""
    manifest_path = set_dir / "manifest.jsonl"
    if not manifest_path.exists():
        sys.exit(f"measure-corpus: {set_dir} has no manifest; build the set first")
    rows, errors, counts = [], [], {e: 0 for e in engrave.ENGRAVERS}
    entries = sorted((json.loads(x) for x in manifest_path.read_text().splitlines()), key=lambda e: e["seed"])
    for entry in entries:
        if min(counts.values()) >= pages_wanted:
            break
        rows += entry["pages"]
        errors += entry["left_out"]
        for r in entry["pages"]:
            counts[r["engraver"]] += 1
    if min(counts.values()) < pages_wanted:
        print(f"measure-corpus: the built set has only {counts} pages", flush=True)
    tasks = [(set_dir, r, v, readpage, scorer) for r in rows for v in variants
             if v in ("clean", "g4") or r.get("degraded")]
    results = []
    own_file(set_dir / "results.jsonl")
    with multiprocessing.Pool(jobs) as pool, (set_dir / "results.jsonl").open("w") as rf:
        for n, res in enumerate(pool.imap_unordered(measure_page, tasks, chunksize=2), 1):
            results.append(res)
            rf.write(json.dumps(res) + "\n")
            if n % 50 == 0 or n == len(tasks):
                print(f"   read {n} of {len(tasks)} page images", flush=True)
    seeds = sorted({r["seed"] for r in rows})
    manifest = {"set": set_dir.name, "seeds": [seeds[0], seeds[-1]] if seeds else [0, 0], "pages": rows,
                "left_out": errors, "degraded_every": degraded_every}
    return manifest, results


# ---- reading and scoring --------------------------------------------------

def load_omrlib(scorer_dir):
    sys.path.insert(0, str(scorer_dir))
    from omrlib.metrics import compare_scores
    from omrlib.score import read_score
    return read_score, compare_scores


def measure_page(args):
    """Reads one page image and scores it: args = (set dir, manifest row,
    variant, readpage, scorer dir[, readpage's switches])."""
    set_dir, row, variant, readpage, scorer_dir = args[:5]
    switches = list(args[5]) if len(args) > 5 else []
    read_score, compare_scores = load_omrlib(scorer_dir)
    image = set_dir / (row["image"] + f"-{variant}{degrade.suffix(variant)}")
    truth = set_dir / row["truth"]
    a, b = row["bars"]
    out = {"engraver": row["engraver"], "class": row["class"], "variant": variant,
           "page": f"{row['score']}-p{row['page']}"}
    with tempfile.TemporaryDirectory(prefix="corpus-read-") as tmp:
        xml_out = pathlib.Path(tmp) / "read.musicxml"
        # GNU time starts readpage from a small process: a child forked from
        # this worker would count the worker's own memory as its peak.
        cmd = [readpage] + switches + ["--musicxml", str(xml_out), "--dpi",
                                       str(degrade.VARIANT_DPI.get(variant, 300)), str(image)]
        if os.path.exists("/usr/bin/time"):
            cmd = ["/usr/bin/time", "-f", "corpus-peak-kb %M"] + cmd
        start = time.monotonic()
        try:
            proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                  timeout=READ_TIMEOUT_S)
            peak = re.findall(r"^corpus-peak-kb (\d+)$", proc.stderr, re.M)
        except subprocess.TimeoutExpired:
            proc, peak = None, []
        out["seconds"] = time.monotonic() - start
        out["peak_kb"] = int(peak[-1]) if peak else 0
        truth_notes = scorefacts.compare(truth, truth, (a, b))
        out["bar_cells"] = truth_notes["bar_cells"]
        if proc is None or proc.returncode != 0 or not xml_out.exists():
            out["failed"] = True
            gt = truth_notes["notes_truth"]
            for k in OMR_FIGURES:
                out[k] = [0, gt, 0]
            for k in FACTS:
                out[k] = 0
            out["symbols"] = symbolfacts.truth_only(truth, (a, b))
            return out
        out["failed"] = False
        res = compare_scores(read_score(str(truth)), read_score(str(xml_out)), pitch="written",
                             split_staves=True, gt_measures=(a, b))
        for k in OMR_FIGURES:
            f = res["total"][k]
            out[k] = [f["matched"], f["gt"], f["cand"]] if f else [0, 0, 0]
        facts = scorefacts.compare(truth, xml_out, (a, b))
        for k in FACTS:
            out[k] = facts[k]
        out["symbols"] = symbolfacts.compare(truth, xml_out, (a, b))
    return out


def ensure_readpage(path):
    if path.exists():
        return
    build = ROOT / "build" / "native-rel"
    print(f"== building readpage into {build}", flush=True)
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DMERROWDALE_WERROR=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "-j3", "--target", "readpage"], check=True)


# ---- the table ------------------------------------------------------------

def prf(m, gt, cand):
    if gt == 0 and cand == 0:
        return 1.0, 1.0, 1.0
    p = m / cand if cand else 0.0
    r = m / gt if gt else 0.0
    return p, r, (2 * m / (gt + cand))


def symbol_figures(results):
    """Per mark kind over the pages: precision, recall, F1 and the counts."""
    sums = {}
    for r in results:
        for kind, counts in r.get("symbols", {}).items():
            total = sums.setdefault(kind, [0, 0, 0])
            for i in range(3):
                total[i] += counts[i]
    out = {}
    for kind in sorted(sums, key=symbolfacts.kind_key):
        m, gt, cand = sums[kind]
        p, rc, f = prf(m, gt, cand)
        out[kind] = {"precision": round(p, 4) if cand else None, "recall": round(rc, 4) if gt else None,
                     "f1": round(f, 4), "matched": m, "truth": gt, "read": cand}
    return out


def symbol_table(rows):
    """Marks per kind, all classes: precision / recall (truth count), one row
    per engraver and variant; '-' where a figure has nothing to count."""
    rows = [r for r in rows if r["class"] == "all" and r.get("symbols")]
    kinds = sorted({k for r in rows for k in r["symbols"]}, key=symbolfacts.kind_key)
    num = lambda x: "-" if x is None else f"{x:.2f}"  # noqa: E731
    out = ["Marks per kind, all classes: precision / recall (marks in the truth):", "",
           "| engraver | variant | " + " | ".join(kinds) + " |", "|---|---|" + "---|" * len(kinds)]
    for r in rows:
        cells = []
        for k in kinds:
            f = r["symbols"].get(k)
            cells.append("-" if f is None else f"{num(f['precision'])} / {num(f['recall'])} ({f['truth']})")
        out.append(f"| {r['engraver']} | {r['variant']} | " + " | ".join(cells) + " |")
    return out


def aggregate(results):
    groups = {}
    for r in results:
        for cls in ("all", r["class"]):
            for var in (r["variant"],):
                groups.setdefault((r["engraver"], var, cls), []).append(r)
    rows = []
    for (engraver, variant, cls), rs in groups.items():
        row = {"engraver": engraver, "variant": variant, "class": cls, "pages": len(rs),
               "failed": sum(r["failed"] for r in rs)}
        for k in OMR_FIGURES:
            m, gt, cand = (sum(r[k][i] for r in rs) for i in range(3))
            p, rc, f = prf(m, gt, cand)
            row[k] = {"precision": round(p, 4), "recall": round(rc, 4), "f1": round(f, 4),
                      "matched": m, "truth": gt, "read": cand}
        cells = sum(r["bar_cells"] for r in rs)
        for k in FACTS:
            row[k] = round(sum(r[k] for r in rs) / cells, 4) if cells else None
        row["symbols"] = symbol_figures(rs)
        row["seconds_per_page"] = round(sum(r["seconds"] for r in rs) / len(rs), 3)
        row["peak_mb_mean"] = round(sum(r["peak_kb"] for r in rs) / len(rs) / 1024, 1)
        row["peak_mb_max"] = round(max(r["peak_kb"] for r in rs) / 1024, 1)
        rows.append(row)
    order_v = {v: i for i, v in enumerate(degrade.VARIANTS)}
    order_c = {c: i for i, c in enumerate(("all",) + scoregen.CLASSES)}
    rows.sort(key=lambda r: (engrave.ENGRAVERS.index(r["engraver"]), order_v[r["variant"]], order_c[r["class"]]))
    return rows


def markdown(rows, set_name, manifest):
    pct = lambda x: "-" if x is None else f"{100 * x:.1f}"  # noqa: E731
    out = [f"Set: {set_name} (seeds {manifest['seeds'][0]}-{manifest['seeds'][1]}); pages per engraver: " +
           ", ".join(f"{e} {sum(r['engraver'] == e for r in manifest['pages'])}" for e in engrave.ENGRAVERS) +
           f"; scores left out (engraver failed or pages disagreed): {len(manifest['left_out'])}.", ""]
    variants = [v for v in degrade.VARIANTS if any(r["variant"] == v for r in rows)]
    out.append("Note F1, all classes:")
    out.append("")
    out.append("| engraver | " + " | ".join(variants) + " |")
    out.append("|---|" + "---|" * len(variants))
    for e in engrave.ENGRAVERS:
        cells = []
        for v in variants:
            r = next((r for r in rows if r["engraver"] == e and r["variant"] == v and r["class"] == "all"), None)
            cells.append(f"{r['note']['f1']:.3f}" if r else "-")
        out.append(f"| {e} | " + " | ".join(cells) + " |")
    out.append("")
    out.append("| engraver | variant | class | pages | note P | note R | note F1 | pitch F1 | rhythm F1 | "
               "in-bar F1 | keys % | clefs % | times % | bar lengths % | s/page | peak MB | failed |")
    out.append("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        mr = r["measure_relative"]
        out.append(f"| {r['engraver']} | {r['variant']} | {r['class']} | {r['pages']} | "
                   f"{r['note']['precision']:.3f} | {r['note']['recall']:.3f} | {r['note']['f1']:.3f} | "
                   f"{r['pitch_only']['f1']:.3f} | {r['rhythm_only']['f1']:.3f} | {mr['f1']:.3f} | "
                   f"{pct(r['keys_right'])} | {pct(r['clefs_right'])} | {pct(r['times_right'])} | "
                   f"{pct(r['lengths_right'])} | {r['seconds_per_page']:.2f} | {r['peak_mb_max']:.0f} | "
                   f"{r['failed']} |")
    out.append("")
    out += symbol_table(rows)
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--set", choices=sorted(SEED_BASE), default="measure")
    ap.add_argument("--pages", type=int, default=300, help="pages per engraver, at least")
    ap.add_argument("--out", type=pathlib.Path, default=ROOT / "build" / "corpus")
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--readpage", type=pathlib.Path,
                    default=ROOT / "build" / "native-rel" / "tools" / "readpage" / "readpage")
    ap.add_argument("--scorer", type=pathlib.Path, default=ROOT.parent / "shared" / "tools" / "omr-compare")
    ap.add_argument("--variants", default=",".join(degrade.VARIANTS))
    ap.add_argument("--degraded-every", type=int, default=1, metavar="K")
    ap.add_argument("--markdown", type=pathlib.Path)
    ap.add_argument("--json", type=pathlib.Path)
    ap.add_argument("--build-only", action="store_true", help="engrave and degrade, read nothing")
    ap.add_argument("--table-only", action="store_true", help="the table of the pages read so far")
    ap.add_argument("--reread", action="store_true", help="read the built set's pages again, no engraving")
    args = ap.parse_args()
    if args.table_only:
        args.pages = 0
    os.nice(10)  # the machine is shared
    set_dir = args.out / args.set
    print(f"== corpus {args.set} in {set_dir}", flush=True)
    variants = args.variants.split(",")
    readpage = None
    if not args.build_only and not args.table_only:
        if not (args.scorer / "omrlib").is_dir():
            sys.exit(f"measure-corpus: no scorer at {args.scorer} (--scorer)")
        ensure_readpage(args.readpage)
        readpage = str(args.readpage)
    if args.reread and readpage:
        manifest, results = reread_set(set_dir, args.pages, args.jobs, args.degraded_every, variants, readpage,
                                       str(args.scorer))
    else:
        manifest, results = run_set(args.set, set_dir, args.pages, args.jobs, args.degraded_every, variants,
                                    readpage, str(args.scorer))
    if args.build_only:
        return 0
    rows = aggregate(results)
    table = markdown(rows, args.set, manifest)
    print(table)
    if args.markdown:
        args.markdown.write_text(table)
    if args.json:
        args.json.write_text(json.dumps({"set": args.set, "seeds": manifest["seeds"], "rows": rows}, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
