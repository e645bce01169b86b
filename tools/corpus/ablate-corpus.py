#!/usr/bin/python3
"""What each optional stage of page reading earns: reads the pages of a built
corpus set once with every stage and once with each stage left out in turn
(readpage's --no-STAGE switches) and prints one table of what the stage
changes, per engraver and variant: note F1 and each mark kind's precision and
recall, as (with the stage) - (without it). A positive figure is what the
stage adds; a negative precision is the wrong symbols it puts on the page.

    tools/corpus/ablate-corpus.py [--set measure|tuning] [--out DIR] [--jobs N]
        [--readpage PATH] [--scorer DIR] [--variants clean,g4] [--every K]
        [--stages S,...] [--markdown FILE] [--json FILE]

The set must be built (measure-corpus.py --build-only). --every K reads the
pages of every K-th score only: each stage is a full read of the pages
chosen. Each configuration's results go to DIR/SET/ablation/NAME.jsonl as
they come, and a second run reads only the pages still missing there (delete
the folder after changing readpage).
"""
import argparse
import importlib.machinery
import json
import multiprocessing
import os
import pathlib
import sys
import types

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))

# measure-corpus.py has a hyphen in its name, so it is loaded by path.
_loader = importlib.machinery.SourceFileLoader("measure_corpus", str(HERE / "measure-corpus.py"))
measure_corpus = types.ModuleType(_loader.name)
measure_corpus.__file__ = _loader.path
sys.modules["measure_corpus"] = measure_corpus  # the pool's workers find its functions by this name
_loader.exec_module(measure_corpus)

import symbolfacts  # noqa: E402

# readpage's switches, in the order of reading.
STAGES = ("notehead-scan", "tab-numbers", "note-values", "object-conflicts", "stave-pass", "articulation",
          "appendages", "slurs", "guitar-frames", "rhythm-correction")
ALL = "all stages"


def page_key(r):
    return (r["engraver"], r["variant"], r["page"])


def read_config(name, switches, rows, variants, set_dir, args, pool):
    """The results of one configuration, reading only the pages not yet in
    its file."""
    folder = set_dir / "ablation"
    folder.mkdir(exist_ok=True)
    path = folder / (name.replace(" ", "-") + ".jsonl")
    wanted = {(row["engraver"], v, f"{row['score']}-p{row['page']}"): row for row in rows for v in variants}
    done = [json.loads(x) for x in path.read_text().splitlines()] if path.exists() else []
    done = [r for r in done if page_key(r) in wanted]  # an earlier run may have read other pages too
    have = {page_key(r) for r in done}
    tasks = [(set_dir, row, key[1], str(args.readpage), str(args.scorer), switches)
             for key, row in wanted.items() if key not in have]
    with path.open("a") as out:
        for n, result in enumerate(pool.imap_unordered(measure_corpus.measure_page, tasks)):
            out.write(json.dumps(result) + "\n")
            out.flush()
            done.append(result)
            if (n + 1) % 50 == 0:
                print(f"   {name}: {n + 1} of {len(tasks)} page images", flush=True)
    print(f"== {name}: {len(done)} page images", flush=True)
    return done


def summary(results):
    """(engraver, variant) -> the all-classes row of measure-corpus."""
    return {(r["engraver"], r["variant"]): r for r in measure_corpus.aggregate(results) if r["class"] == "all"}


def deltas(base, without):
    """What a stage changes, per (engraver, variant): note F1 and per kind
    precision and recall (None where either side has nothing to count)."""
    out = {}
    for key, b in base.items():
        w = without.get(key)
        if w is None:
            continue
        kinds = {}
        for kind in sorted(set(b["symbols"]) | set(w["symbols"]), key=symbolfacts.kind_key):
            fb, fw = b["symbols"].get(kind, {}), w["symbols"].get(kind, {})
            kinds[kind] = {}
            for fig in ("precision", "recall"):
                x, y = fb.get(fig), fw.get(fig)
                kinds[kind][fig] = None if x is None or y is None else round(x - y, 4)
            kinds[kind]["read"] = fb.get("read", 0) - fw.get("read", 0)
        out[key] = {"note_f1": round(b["note"]["f1"] - w["note"]["f1"], 4), "kinds": kinds}
    return out


def table(base, changes, set_name, pages):
    keys = sorted(base, key=lambda k: (k[0], measure_corpus.degrade.VARIANTS.index(k[1])))
    kinds = sorted({k for b in base.values() for k in b["symbols"]}, key=symbolfacts.kind_key)
    sign = lambda x: "-" if x is None else f"{100 * x:+.1f}"  # noqa: E731
    out = [f"Set: {set_name}; {pages} page images a configuration. Figures with every stage, then per stage "
           "what it changes: (with it) - (without it), note F1 and each mark kind's precision / recall in "
           "points; '-' where a side has nothing to count.", ""]
    out.append("| stage | engraver | variant | note F1 | " + " | ".join(kinds) + " |")
    out.append("|---|---|---|---:|" + "---|" * len(kinds))
    for key in keys:
        b = base[key]
        cells = []
        for k in kinds:
            f = b["symbols"].get(k)
            cells.append("-" if f is None else
                         f"{'-' if f['precision'] is None else round(100 * f['precision'])} / "
                         f"{'-' if f['recall'] is None else round(100 * f['recall'])}")
        out.append(f"| {ALL} | {key[0]} | {key[1]} | {b['note']['f1']:.3f} | " + " | ".join(cells) + " |")
    for stage, change in changes.items():
        for key in keys:
            d = change.get(key)
            if d is None:
                continue
            cells = []
            for k in kinds:
                f = d["kinds"].get(k)
                cells.append("-" if f is None or (f["precision"] is None and f["recall"] is None) else
                             f"{sign(f['precision'])} / {sign(f['recall'])}")
            out.append(f"| {stage} | {key[0]} | {key[1]} | {d['note_f1']:+.3f} | " + " | ".join(cells) + " |")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--set", choices=sorted(measure_corpus.SEED_BASE), default="measure")
    ap.add_argument("--out", type=pathlib.Path, default=ROOT / "build" / "corpus")
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--readpage", type=pathlib.Path,
                    default=ROOT / "build" / "native-rel" / "tools" / "readpage" / "readpage")
    ap.add_argument("--scorer", type=pathlib.Path, default=ROOT.parent / "shared" / "tools" / "omr-compare")
    ap.add_argument("--variants", default="clean,g4")
    ap.add_argument("--every", type=int, default=1, metavar="K", help="the pages of every K-th score")
    ap.add_argument("--stages", default=",".join(STAGES))
    ap.add_argument("--markdown", type=pathlib.Path)
    ap.add_argument("--json", type=pathlib.Path)
    args = ap.parse_args()
    set_dir = args.out / args.set
    manifest = set_dir / "manifest.jsonl"
    if not manifest.exists():
        sys.exit(f"ablate-corpus: no built set at {set_dir} (measure-corpus.py --set {args.set} --build-only)")
    if not (args.scorer / "omrlib").is_dir():
        sys.exit(f"ablate-corpus: no scorer at {args.scorer} (--scorer)")
    stages = [s for s in args.stages.split(",") if s]
    unknown = [s for s in stages if s not in STAGES]
    if unknown:
        sys.exit(f"ablate-corpus: no such stage: {', '.join(unknown)} (stages: {', '.join(STAGES)})")
    measure_corpus.ensure_readpage(args.readpage)
    entries = [json.loads(x) for x in manifest.read_text().splitlines()]
    rows = [r for e in entries if e["seed"] % args.every == 0 for r in e["pages"]]
    variants = args.variants.split(",")
    os.nice(10)  # the machine is shared
    with multiprocessing.Pool(args.jobs) as pool:
        base = summary(read_config(ALL, [], rows, variants, set_dir, args, pool))
        changes = {}
        for stage in stages:
            without = summary(read_config("no-" + stage, ["--no-" + stage], rows, variants, set_dir, args, pool))
            changes[stage] = deltas(base, without)
    text = table(base, changes, args.set, len(rows) * len(variants))
    print(text)
    if args.markdown:
        args.markdown.write_text(text)
    if args.json:
        args.json.write_text(json.dumps({
            "set": args.set, "every": args.every, "variants": variants,
            "base": {f"{e}/{v}": r for (e, v), r in base.items()},
            "stages": {s: {f"{e}/{v}": d for (e, v), d in c.items()} for s, c in changes.items()}}, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
