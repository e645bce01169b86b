#!/usr/bin/python3
"""Why notes are lost to rhythm: reads the clean pages of a built corpus set
(or takes readings kept from an earlier run) and sorts every truth note that
was not read with its right onset and duration (pitch ignored) by the likely
cause, as a table of notes lost per cause.

    tools/corpus/rhythm-causes.py SET_DIR [--readpage PATH] [--read-dir DIR]
        [--no-read] [--variant clean] [--engraver E] [--pages N] [--jobs N]
        [--scorer DIR] [--json FILE] [--worst N]

SET_DIR is a built set (a hard-linked copy: readings are written into
--read-dir, by default SET_DIR/read-VARIANT, never beside the pages). With
--no-read the readings already in --read-dir are scored again.

Notes are compared stave by stave (as the corpus figures are) and bar by bar:
the read bar with the same index as the truth's. A truth note is lost when
no read note of its bar starts at its onset within the bar with its duration.
Causes, first that applies:
- bar lines missed or extra: the stave's bar counts differ, so bars cannot
  be paired (every lost note of the stave is counted here);
- bar not read: none of the reading's notes in that bar;
- shifted by an earlier bar: right within its bar, wrong from the page's
  start; named after the nearest earlier bar of the wrong length (a pickup
  padded to a full bar, a bar too long in one voice or in several, a bar
  too short), which a second table counts;
- a duration at the right onset read halved or doubled: "beams or flags"
  below a quarter, "quarter, half or whole" from a quarter up;
- read 3/2 or 2/3 as long: "tuplet not scaled" when a third is involved,
  else "dot missed" or "dot extra";
- tie lost: a shorter read note at the onset and one of the same pitch
  right behind it;
- onset shifted in the bar: a read note of the right duration elsewhere in
  the bar; "after" the cause of the bar's first note lost to a duration
  (a tuplet not scaled shifts the notes behind it), else "in a bar of
  several voices", or "rest or gap";
- missed: none of the above; extra read notes are counted apart.
"""
import argparse
import collections
import json
import multiprocessing
import pathlib
import subprocess
import sys
from fractions import Fraction

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
READ_TIMEOUT_S = 180
DPI = 300  # the clean and G4 pages
BAR_COUNTS_DIFFER = "bar lines missed or extra (bar counts differ)"
match_items = score_units = None  # the shared scorer's, once loaded


def has_third(q):
    return q.denominator % 3 == 0


def duration_cause(truth, read):
    """The cause of one truth duration read as another at the same onset."""
    ratio = read / truth
    if ratio in (2, Fraction(1, 2)):
        return "beams or flags (x2 or /2)" if min(truth, read) < 1 else "quarter, half or whole (x2 or /2)"
    if ratio in (Fraction(3, 2), Fraction(2, 3)):
        if has_third(truth) or has_third(read):
            return "tuplet not scaled"
        return "dot missed" if ratio < 1 else "dot extra"
    return "other duration at the right onset"


def bars_of(unit):
    """Notes of a unit by bar index: (onset in the bar, duration, onset,
    voice, pitch)."""
    out = collections.defaultdict(list)
    if unit is None:
        return out
    starts = unit.measure_starts
    for n in unit.notes:
        rel = n.onset - starts[n.measure] if starts and 0 <= n.measure < len(starts) else n.onset
        out[n.measure].append((rel, n.duration, n.onset, n.voice, n.pitch))
    return out


def bar_lengths(unit):
    if unit is None or not unit.measure_starts:
        return []
    s = unit.measure_starts
    return [s[i + 1] - s[i] for i in range(len(s) - 1)]


def wrong_bars(g, c, gb):
    """Kinds of the truth bars read with the wrong length, by bar index."""
    gl, cl = bar_lengths(g), bar_lengths(c)
    out = {}
    for i, (t, r) in enumerate(zip(gl, cl)):
        if t == r:
            continue
        if i == 0 and len(gl) > 1 and t < gl[1] and r > t:
            out[i] = "pickup bar padded"
        elif r > t:
            several = len({n[3] for n in gb.get(i, [])}) > 1
            out[i] = "bar too long, several voices" if several else "bar too long, one voice"
        else:
            out[i] = "bar too short"
    return out


def take(pool, pred):
    for i, x in enumerate(pool):
        if pred(x):
            return pool.pop(i)
    return None


def classify_bar(truth, read, several_voices, counts, examples, where):
    """Adds the causes of one bar's lost notes (neither shifted nor exact);
    returns the read notes left unmatched."""
    left_t, left_r = [], list(read)
    for t in truth:
        if take(left_r, lambda r, t=t: r[0] == t[0] and r[1] == t[1]) is None:
            left_t.append(t)
    first_duration_cause = None
    for rel, dur, _, _, _ in sorted(left_t):
        same_onset = [r for r in left_r if r[0] == rel]
        if same_onset:
            r = same_onset[0]
            if r[1] < dur and any(x[0] == rel + r[1] and x[4] == r[4] for x in read):
                cause = "tie lost"
            else:
                cause = duration_cause(dur, r[1])
            left_r.remove(r)
            first_duration_cause = first_duration_cause or cause
        elif take(left_r, lambda r, dur=dur: r[1] == dur) is not None:
            if first_duration_cause is not None:
                cause = f"onset shifted after: {first_duration_cause}"
            elif several_voices:
                cause = "onset shifted in a bar of several voices"
            else:
                cause = "onset shifted: rest or gap"
        else:
            cause = "missed"
        counts[cause] += 1
        if len(examples[cause]) < 400:
            examples[cause].append(f"{where} at {rel} dur {dur}")
    return left_r


def classify_unit(g, c, counts, examples, page, bar_counts):
    """Adds the causes of one truth stave's lost notes; returns the count of
    extra read notes."""
    if c is not None and g.measure_count != c.measure_count:
        # Bars no longer pair up: nothing finer can be said bar by bar.
        matched = len(match_items([(None, n.onset, n.duration) for n in g.notes],
                                  [(None, n.onset, n.duration) for n in c.notes]))
        counts[BAR_COUNTS_DIFFER] += len(g.notes) - matched
        examples[BAR_COUNTS_DIFFER].append(f"{page} {g.id}: {g.measure_count} bars read as {c.measure_count}")
        return len(c.notes) - matched
    gb, cb = bars_of(g), bars_of(c)
    wrong = wrong_bars(g, c, gb)
    for i, kind in wrong.items():
        bar_counts[kind] += 1
        if len(examples[kind]) < 400:
            examples[kind].append(f"{page} {g.id} bar {i + 1}")
    extra = 0
    for bar in sorted(set(gb) | set(cb)):
        truth, read = sorted(gb.get(bar, [])), sorted(cb.get(bar, []))
        if not read:
            counts["bar not read"] += len(truth)
            if truth:
                examples["bar not read"].append(f"{page} {g.id} bar {bar + 1}")
            continue
        # Right within the bar but not from the page's start: an earlier bar
        # had the wrong length.
        pool, rest = list(read), []
        shifted = 0
        for t in truth:
            r = take(pool, lambda r, t=t: r[0] == t[0] and r[1] == t[1])
            if r is None:
                rest.append(t)
            elif r[2] != t[2]:
                shifted += 1
        if shifted:
            before = [i for i in wrong if i < bar]
            kind = wrong[max(before)] if before else "page start"
            counts[f"shifted by an earlier bar: {kind}"] += shifted
        several = len({t[3] for t in truth}) > 1
        extra += len(classify_bar(truth, read, several, counts, examples, f"{page} {g.id} bar {bar + 1}"))
    return extra


def load_omrlib(scorer_dir):
    global match_items, score_units
    sys.path.insert(0, str(scorer_dir))
    from omrlib import metrics
    from omrlib.score import read_score
    match_items, score_units = metrics.match_items, metrics.score_units
    return read_score, metrics.compare_scores


def read_page(args):
    readpage, image, out = args
    try:
        proc = subprocess.run([str(readpage), "--musicxml", str(out), "--dpi", str(DPI), str(image)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=READ_TIMEOUT_S)
        return out, proc.returncode == 0 and out.exists()
    except subprocess.TimeoutExpired:
        return out, False


def page_causes(args):
    set_dir, row, read_xml, scorer = args
    read_score, compare_scores = load_omrlib(scorer)
    counts, bar_counts = collections.Counter(), collections.Counter()
    examples = collections.defaultdict(list)
    page = f"{row['engraver']}/{row['score']}-p{row['page']}"
    truth = read_score(str(set_dir / row["truth"]))
    if not read_xml.exists():
        notes = sum(len(u.notes) for u in score_units(truth, True, False, tuple(row["bars"])))
        return {"page": page, "counts": {"page not read": notes}, "examples": {}, "extra": 0, "truth": notes,
                "wrong_bars": {}, "bars": 0}
    res = compare_scores(truth, read_score(str(read_xml)), pitch="written", split_staves=True,
                         gt_measures=tuple(row["bars"]))
    extra = truth_notes = bars = 0
    for r in res["rows"]:
        g, c = r["gt_unit"], r["cand_unit"]
        if g is None:
            extra += len(c.notes)
            continue
        truth_notes += len(g.notes)
        if c is None:
            counts["missed"] += len(g.notes)
            continue
        if g.measure_count == c.measure_count:
            bars += g.measure_count or 0
        extra += classify_unit(g, c, counts, examples, page, bar_counts)
    return {"page": page, "counts": dict(counts), "examples": dict(examples), "extra": extra,
            "truth": truth_notes, "wrong_bars": dict(bar_counts), "bars": bars}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("set_dir", type=pathlib.Path)
    ap.add_argument("--readpage", type=pathlib.Path,
                    default=ROOT / "build" / "native-rel" / "tools" / "readpage" / "readpage")
    ap.add_argument("--read-dir", type=pathlib.Path)
    ap.add_argument("--no-read", action="store_true", help="score the readings already in --read-dir")
    ap.add_argument("--variant", default="clean")
    ap.add_argument("--engraver", action="append", help="only this engraver (repeatable)")
    ap.add_argument("--pages", type=int, default=0, help="at most N pages per engraver (0: all)")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--scorer", type=pathlib.Path, default=ROOT.parent / "shared" / "tools" / "omr-compare")
    ap.add_argument("--json", type=pathlib.Path, help="counts per page and example bars per cause")
    ap.add_argument("--worst", type=int, default=8, help="pages that lose the most notes, listed")
    args = ap.parse_args()

    read_dir = args.read_dir or args.set_dir / f"read-{args.variant}"
    read_dir.mkdir(parents=True, exist_ok=True)
    rows, per_engraver = [], collections.Counter()
    for line in (args.set_dir / "manifest.jsonl").read_text().splitlines():
        for r in json.loads(line)["pages"]:
            if args.engraver and r["engraver"] not in args.engraver:
                continue
            if args.pages and per_engraver[r["engraver"]] >= args.pages:
                continue
            per_engraver[r["engraver"]] += 1
            rows.append(r)
    suffix = ".tif"
    xml_of = [read_dir / f"{r['engraver']}-{r['score']}-p{r['page']}.musicxml" for r in rows]
    with multiprocessing.Pool(args.jobs) as pool:
        if not args.no_read:
            for x in xml_of:
                x.unlink(missing_ok=True)
            tasks = [(args.readpage, args.set_dir / (r["image"] + f"-{args.variant}{suffix}"), x)
                     for r, x in zip(rows, xml_of)]
            failed = sum(not ok for _, ok in pool.imap_unordered(read_page, tasks))
            if failed:
                print(f"rhythm-causes: {failed} pages not read", file=sys.stderr)
        results = pool.map(page_causes, [(args.set_dir, r, x, args.scorer) for r, x in zip(rows, xml_of)])

    total, wrong_total = collections.Counter(), collections.Counter()
    by_engraver = collections.defaultdict(collections.Counter)
    for p in results:
        total.update(p["counts"])
        wrong_total.update(p["wrong_bars"])
        by_engraver[p["page"].split("/")[0]].update(p["counts"])
    engravers = sorted(by_engraver)
    lost = sum(total.values()) or 1
    print(f"Pages {len(rows)}, truth notes {sum(p['truth'] for p in results)}, lost (onset or duration wrong) "
          f"{sum(total.values())}, extra read notes {sum(p['extra'] for p in results)}.\n")
    print("| cause | notes lost | % of lost | " + " | ".join(engravers) + " |")
    print("|---|---:|---:|" + "---:|" * len(engravers))
    for cause, n in total.most_common():
        print(f"| {cause} | {n} | {100 * n / lost:.1f} | "
              + " | ".join(str(by_engraver[e][cause]) for e in engravers) + " |")
    print(f"\nBars (per stave) read with the wrong length, of {sum(p['bars'] for p in results)} on staves "
          "whose bar counts agree:\n")
    print("| kind | bars |")
    print("|---|---:|")
    for kind, n in wrong_total.most_common():
        print(f"| {kind} | {n} |")
    if args.worst:
        print("\nPages losing the most notes:")
        for p in sorted(results, key=lambda p: -sum(p["counts"].values()))[:args.worst]:
            top = ", ".join(f"{k} {v}" for k, v in collections.Counter(p["counts"]).most_common(3))
            print(f"- {p['page']}: {sum(p['counts'].values())} ({top})")
    if args.json:
        args.json.write_text(json.dumps({"total": dict(total), "pages": results}, indent=1))


if __name__ == "__main__":
    main()
