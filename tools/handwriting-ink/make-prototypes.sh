#!/usr/bin/env bash
# Rewrites everything the handwriting recogniser learns from and is tested
# with, byte for byte: the training ink, "resources/QHW/Prototypes", the small
# held-out fixtures of tests/fixtures/handwriting and the fuzzer's trained seed.
#
#   tools/handwriting-ink/make-prototypes.sh [NATIVE_BUILD_DIR]   (default build/native-rel)
#
# Needs Debian's python3-fonttools and hershey-fonts-data (generation only:
# CI reads the committed files).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/native-rel}
ink=$root/tools/handwriting-ink/make-handwriting-ink.py
work=$root/build/ink
mkdir -p "$work" "$root/resources/QHW" "$root/tests/fixtures/handwriting"
cmake --build "$build" --target qhw-train >/dev/null
cd "$root"
# Training writers: seeds from 1000, both stroke sources, settings inside the training range.
# Time signatures more often than elsewhere: their nine digits need the samples.
/usr/bin/python3 "$ink" --set training --source both --writers 48 --bars 30 --time-chance 0.6 --out "$work/train.ink"
# The same writers' 16th, 32nd and 64th rests, in bars of their own after the others: every other class
# learns from the same bars as before.
/usr/bin/python3 "$ink" --set training --source both --writers 48 --bars 3 --only short-rests \
  --out "$work/train-short-rests.ink"
tail -n +2 "$work/train-short-rests.ink" >> "$work/train.ink"
# And their accents, in bars of their own after those, learnt alone: the notes under them are named as
# nothing, so every other class learns from the same samples as before.
/usr/bin/python3 "$ink" --set training --source both --writers 48 --bars 3 --only accents \
  --out "$work/train-accents.ink"
tail -n +2 "$work/train-accents.ink" | sed -E '/^stroke [0-9]+ accent /!s/^stroke ([0-9]+) /stroke \1 unlearnt-/' \
  >> "$work/train.ink"
# And their common and cut time, learnt alone the same way (cut time's bar, no class of its own, with them;
# a note written in one stroke with its stem, "+stem", would still lend its stem).
/usr/bin/python3 "$ink" --set training --source both --writers 48 --bars 4 --only common-times \
  --out "$work/train-common-times.ink"
tail -n +2 "$work/train-common-times.ink" |
  sed -E '/^stroke [0-9]+ (common|cut)-time /!{s/^stroke ([0-9]+) /stroke \1 unlearnt-/;s/^(stroke [0-9]+ [^ ]*)\+stem /\1-and-stem /}' \
  >> "$work/train.ink"
# And their cross heads, learnt alone the same way.
/usr/bin/python3 "$ink" --set training --source both --writers 48 --bars 4 --only cross-heads \
  --out "$work/train-cross-heads.ink"
tail -n +2 "$work/train-cross-heads.ink" |
  sed -E '/^stroke [0-9]+ cross /!{s/^stroke ([0-9]+) /stroke \1 unlearnt-/;s/^(stroke [0-9]+ [^ ]*)\+stem /\1-and-stem /}' \
  >> "$work/train.ink"
"$build/tools/qhw-train/qhw-train" "$work/train.ink" resources/QHW/Prototypes
cp resources/QHW/Prototypes tests/fuzz/corpus/fuzz_qhw_prototypes/seed-trained
# Held-out fixtures: writers from seed 9000, settings outside the training range.
fx=tests/fixtures/handwriting
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 3 --low 20 --high 44 --only quarter \
  --out $fx/quarters.ink
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 2 --only beamed-4 --seed 9100 \
  --out $fx/beamed-eighths.ink
# The same writers' groups with each beam a thin line from stem to stem: eighths, sixteenths, and a
# dotted eighth and a sixteenth, the sixteenth's second level a short hook.
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 2 --only beamed-4 --seed 9100 --thin-beams \
  --out $fx/thin-beamed-eighths.ink
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 2 --only sixteenths-4 --seed 9100 \
  --thin-beams --out $fx/thin-beamed-sixteenths.ink
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 2 --only dotted-pairs --seed 9100 \
  --thin-beams --out $fx/thin-beam-hooks.ink
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 2 --only dotted-half --seed 9200 \
  --out $fx/dotted-half.ink
# Staccato dots over or under the heads, away from the stems: marks of the chord, not its duration.
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 3 --only staccato --seed 9400 \
  --out $fx/staccato.ink
# Accents over or under the heads, away from the stems.
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 3 --only accents --seed 9410 \
  --out $fx/accents.ink
# Common and cut time at the bar's start, some after a clef or a key: a heavy pen's bar split where its
# straight run ends, small hands' bars lying nearly all inside their C.
/usr/bin/python3 "$ink" --set held-out --source both --writers 4 --bars 4 --only common-times --seed 9000 \
  --out $fx/common-times.ink
# Cross heads on quarters, eighths and beamed pairs: small hands' crosses read nearer as double sharps.
/usr/bin/python3 "$ink" --set held-out --source both --writers 4 --bars 3 --only cross-heads --seed 9002 \
  --out $fx/cross-heads.ink
# Small (grace and cue) heads among normal ones on quarters, eighths, halves and beamed pairs: a heavy
# pen's small hollow heads keep only a little hole, a small hand's small filled heads read nearly as dots.
/usr/bin/python3 "$ink" --set held-out --source both --writers 4 --bars 4 --only small-heads --seed 9001 \
  --out $fx/small-heads.ink
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 3 --only rests --seed 9300 \
  --out $fx/rests.ink
# 16th, 32nd and 64th rests: an eighth's time as two 16ths; two 32nds and a 16th; two 64ths, a 32nd and
# a 16th. As the mouse commits them, each blob after the first is a stroke of its own.
for rests in 16th 32nd 64th; do
  /usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 2 --only $rests-rests --seed 9330 \
    --out $fx/$rests-rests.ink
done
# More of them by single writers of Hershey's glyphs: a heavy pen leaning right, its flags a few rows
# apart (as the mouse commits them its rests read nearly as an F clef's curve, with no dots); a writer
# whose hooks' tips stand out from the stem; as the mouse commits them, a thin pen's 64th rests cut
# into more than sixteen pieces, and rests whose first blob is lifted from the stem.
for f in crowded-flags:74117 hook-tip-flags:74127 finely-cut-64ths:74131 lifted-blob:74130; do
  /usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 2 --only short-rests --seed ${f#*:} \
    --out $fx/${f%:*}-rests.ink
done
# A thin pen's rests the mouse cuts into slivers, each reading as a ledger line, a dot or a flat: read
# together only as the mouse's pieces of such rests were learnt.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 2 --only short-rests --seed 1303 \
  --out $fx/thin-pen-cut-rests.ink
# A small hand's heavy-pen rests standing as close together as a key signature's flats: as the mouse
# commits them, their blobs read nearly as a flat's bowl.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 2 --only short-rests --seed 1505 \
  --out $fx/close-heavy-rests.ink
# Hershey's rests: an eighth rest's blob lifted from its stem, a quarter rest in
# pieces; as the mouse commits them, each piece is a stroke of its own.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 3 --bars 3 --only rests --seed 9310 \
  --out $fx/hershey-rests.ink
# Hershey's eighth rests by a heavy pen: as the mouse commits them, the blob and the stem lifted
# from it are strokes of their own, each reading as something else.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 5 --only rests --seed 9923 \
  --out $fx/lifted-eighths.ink
# Hershey's eighth rests by a thin pen: as the mouse commits them, a lifted bit of the blob written
# among its other pieces sticks out past them.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 4 --only rests --seed 9957 \
  --out $fx/lifted-blob-eighths.ink
# Hershey's eighth rests by a thin-pen writer: as the mouse commits them, the stem cut off from the
# blob's pieces reads as a 4 where no time signature's digit could stand.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 2 --only rests --seed 31006 \
  --out $fx/four-like-eighths.ink
# More of Hershey's rests by three slanted writers: a block rest's short sides, written before its
# lines, lean out past them.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 3 --bars 3 --only rests --seed 9320 \
  --out $fx/hershey-block-rests.ink
# Hershey's half and whole rests by a writer whose solid ones read first as heads with no stem, then
# as beams meeting none.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 4 --only rests --seed 9956 \
  --out $fx/solid-block-rests.ink
# Mixed bars by a thin-pen writer whose last one has a half rest just past the far end of the next
# note's stem, which goes down from its head.
/usr/bin/python3 "$ink" --set held-out --source both --writers 1 --bars 15 --seed 40008 \
  --out $fx/rest-by-stem-end.ink
# Half notes written in one stroke with their stems, two of the three writers with the thinnest pen.
/usr/bin/python3 "$ink" --set held-out --source both --writers 3 --bars 2 --only half --seed 9002 \
  --out $fx/joined-halves.ink
# Filled heads by a thin-pen writer who draws the outline, the stem, then the filling; ledger lines
# right after the filling. As the mouse commits them, each line of the filling is a stroke.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 4 --low 20 --high 44 --only quarter \
  --seed 9947 --out $fx/split-fillings.ink
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 4 --low 20 --high 44 --only quarter \
  --seed 9947 --out $fx/hershey-split-fillings.ink
# Half notes by a thin-pen writer of our templates, heads apart from their stems: as the mouse commits
# them, each outline arrives cut at its corners, its pieces open arcs reading as filled heads or flags.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 8 --only half --seed 38020 \
  --out $fx/mouse-cut-hollow-heads.ink
# Whole notes, one a bar, many on ledger lines: read as chords without stems.
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 4 --only whole --seed 9600 \
  --out $fx/wholes.ink
# Accidentals before quarters and halves, and key signatures of one to six sharps or flats.
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 8 --only accidentals --seed 9400 \
  --out $fx/accidentals.ink
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 4 --only keys --seed 9500 \
  --out $fx/keys.ink
# Ties between notes of one pitch, slurs over three notes, crescendos and diminuendos under the staff.
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 2 --only lines --seed 9770 \
  --out $fx/phrase-marks.ink
# Triplets of beamed eighths under a small 3 (over the beam, or under it where the stems point down).
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 3 --only tuplets --seed 69040 \
  --out $fx/tuplets.ink
# Slurs the mouse commits cut into pieces (a thin-pen writer of our templates).
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 3 --only lines --seed 9797 \
  --out $fx/mouse-cut-slurs.ink
# A heavy-pen writer whose last bar's slur falls steeply from a note above the staff to one below it.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 12 --only lines --seed 7001 \
  --out $fx/steep-slur.ink
# A thin-pen writer of our templates whose last bar's slur runs nearly straight from a note far above
# the staff down to one below it.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 4 --only lines --seed 66062 \
  --out $fx/straight-steep-slur.ink
# Heavy-pen writers of our templates: a slur from a note far above the staff whose steep stretch
# wavers back over its columns; a slur bowing down from a high note that reads alone as an F clef's
# curve. A thin pen's slur whose long flat tail the mouse cuts off as a piece reading as a hairpin's line.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 3 --only lines --seed 66037 \
  --out $fx/wavering-steep-slur.ink
# A heavy pen's slur from a note far above the staff, cut by the mouse where it runs steeply.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 8 --only lines --seed 66022 \
  --out $fx/mouse-steep-slur.ink
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 16 --only lines --seed 66008 \
  --out $fx/clef-like-slur.ink
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 4 --only lines --seed 66056 \
  --out $fx/mouse-flat-tail-slur.ink
# Thin-pen writers of our templates: a short tie between notes close together, hooked at its ends; ties
# beside slanted stems whose ledger lines, written right after them, read together with them as a curve
# as the mouse commits them.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 3 --only lines --seed 66023 \
  --out $fx/hooked-ties.ink
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 2 --only lines --seed 66000 \
  --out $fx/mouse-ties-by-ledger-stems.ink
# Treble, bass, alto and tenor clefs at the bar's start and as changes between notes.
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 8 --only clefs --seed 9700 \
  --out $fx/clefs.ink
# Clefs by three more writers of our templates, read as the mouse commits them: a G clef cut
# into pieces that each read poorly as anything, C clefs further from the learnt ones than their
# bumps' pieces are from a flag or a rest.
/usr/bin/python3 "$ink" --set held-out --source template --writers 3 --bars 6 --only clefs --seed 9720 \
  --out $fx/mouse-clefs.ink
# Clefs by a thin-pen writer of our templates, read as the mouse commits them: an F clef's curve
# in two pieces, together a little further from the learnt clefs than a piece is from a block rest.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 12 --only clefs --seed 9910 \
  --out $fx/mouse-cut-bass-clefs.ink
# C clefs by a thin-pen writer of our templates, read as the mouse commits them: the bumps' two
# pieces together read nearer as a 3 than as bumps, though far larger than a time signature's digit.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 4 --only clefs --seed 9912 \
  --out $fx/mouse-three-like-c-clefs.ink
# A G clef by a writer of our templates, read as the mouse commits it: its curl cut off as a piece
# that reads a little nearer as a block rest than the whole reads as a G clef.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 4 --only clefs --seed 9975 \
  --out $fx/mouse-round-curl-clefs.ink
# Hershey's clefs by three more writers, read as the mouse commits them: a G clef whose pieces read
# together a little nearer as C clef bumps, with no upright beside them.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 3 --bars 6 --only clefs --seed 9770 \
  --out $fx/mouse-hershey-clefs.ink
# G clefs the mouse commits in pieces whose grouping passes one by: the piece written after it was
# drawn inside the one before it, and the two were grouped as one candidate (one writer, our
# templates and Hershey's glyphs).
# C clefs by a heavy pen whose bumps, the mouse's pieces together, lie further from the learnt ones.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 6 --only clefs --seed 9902 \
  --out $fx/mouse-far-c-clefs.ink
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 3 --only clefs --seed 21006 \
  --out $fx/mouse-split-clefs.ink
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 3 --only clefs --seed 21006 \
  --out $fx/mouse-hershey-split-clefs.ink
# A smaller G clef between notes, by a writer with a heavy pen, one of its pieces reading as a digit
# where no time signature could stand.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 11 --only clefs --seed 21007 \
  --out $fx/mouse-changed-clefs.ink
# Hershey's clefs read as the mouse commits them: a G clef one of whose pieces reads well as a flag
# hanging from no stem; a smaller G clef between notes by a small hand, just above the top line, its
# curl cut off reading as an 8; G clefs a little further from the learnt ones, a piece reading as a
# C clef too small to be one.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 7 --only clefs --seed 31011 \
  --out $fx/mouse-flag-stroke-clefs.ink
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 9 --only clefs --seed 31001 \
  --out $fx/mouse-small-changed-clefs.ink
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 8 --only clefs --seed 32017 \
  --out $fx/mouse-far-g-clefs.ink
# Clefs by a thin-pen writer of our templates, read as the mouse commits them: an F clef's curve in
# two pieces, the lower reading well as a flag that hangs from no stem.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 2 --only clefs --seed 31012 \
  --out $fx/mouse-flag-end-bass-clefs.ink
# A G clef by a heavy pen of our templates, read as the mouse commits it: a piece reading well as a
# flag stands at the clef's own spine, cut off as a straight run of a stem's length.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 2 --only clefs --seed 34031 \
  --out $fx/mouse-spine-flag-clefs.ink
# Hershey's clefs by a heavy pen, read as the mouse commits them: a smaller F clef between notes whose
# curve, one piece, reads as a head, its two dots right of it.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 5 --only clefs --seed 36041 \
  --out $fx/mouse-small-bass-clefs.ink
# C clefs read as the mouse commits them, by writers of our templates: a smaller tenor clef between
# notes, its bumps in two pieces reading together as a 3 with no number under them; a heavy pen
# leaning left, a piece of its bumps reading well as a flag that hangs from no stem; the upright cut
# in two at a bend, the bumps in two as well; bumps in two beside an upright whose end the mouse left
# hooked like a flag; small bumps in two reading together a little nearer as a quarter rest. Hershey's:
# the upright cut in two beside bumps in one piece.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 1 --only clefs --seed 46014 \
  --out $fx/mouse-small-c-clefs.ink
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 1 --only clefs --seed 46117 \
  --out $fx/mouse-leaning-c-clefs.ink
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 18 --only clefs --seed 46008 \
  --out $fx/mouse-cut-upright-c-clefs.ink
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 19 --only clefs --seed 46000 \
  --out $fx/mouse-hooked-upright-c-clefs.ink
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 12 --only clefs --seed 46141 \
  --out $fx/mouse-hershey-cut-upright-c-clefs.ink
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 3 --only clefs --seed 52066 \
  --out $fx/mouse-rest-like-c-clefs.ink
# Bumps in one piece by writers of our templates leaning right, reading nearest as a 3 where no time
# signature's digit could stand, a little nearer as a rest than as a C clef: beside an upright the
# mouse left hooked like a flag, a thin pen's beside its upright cut in two.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 2 --only clefs --seed 54027 \
  --out $fx/mouse-whole-bumps-c-clefs.ink
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 1 --only clefs --seed 54044 \
  --out $fx/mouse-whole-bumps-hooked-c-clefs.ink
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 2 --only clefs --seed 54010 \
  --out $fx/mouse-whole-bumps-cut-c-clefs.ink
# Hershey's C clefs by a writer leaning left, the bumps written right after their upright, touching it:
# the upright and the upper bump read together as an F clef's curve.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 6 --only clefs --seed 54033 \
  --out $fx/mouse-upright-first-c-clefs.ink
# Plain bars with many clefs by a heavy pen of Hershey's leaning right: a C clef's upright the mouse cut
# in two, its lower piece hooked at its end, split at its straight run, beside bumps in three pieces.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 17 --clef-chance 0.5 \
  --clef-change-chance 0.4 --seed 62007 --out $fx/mouse-hooked-cut-upright-c-clefs.ink
# Plain bars with many clefs by a heavy pen of our templates leaning right: C clef bumps cut at their
# middle corner, the upper reading well as an F clef's curve with no dots beside it.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 10 --clef-chance 0.5 \
  --clef-change-chance 0.5 --seed 56007 --out $fx/mouse-heavy-bumps-c-clefs.ink
# C clefs read as the mouse commits them: bumps cut at their middle whose lower piece reads as a 3 (a
# heavy pen of our templates) or a 7 (Hershey's, a thin pen) under an upper piece reading as a digit.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 10 --only clefs --seed 64029 \
  --out $fx/mouse-three-under-c-clefs.ink
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 5 --only clefs --seed 64102 \
  --out $fx/mouse-hershey-seven-under-c-clefs.ink
# A C clef by a heavy pen of our templates leaning right, read as the mouse commits it: its upright,
# wider than a thin pen's, cut in two.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 3 --only clefs --seed 64034 \
  --out $fx/mouse-heavy-leaning-upright-c-clefs.ink
# C clefs by a heavy pen of our templates, one of whose hooked uprights stands beside bumps reading a
# little nearer as a quarter rest.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 16 --only clefs --seed 64013 \
  --out $fx/mouse-hooked-upright-rest-like-c-clefs.ink
# G clefs the mouse cut into three pieces or more, close to a learnt one, no piece reading well, though
# one reads a little better than a cut clef's piece alone once did: a heavy pen of our templates
# leaning right (a piece reading as a block rest, another as a C clef), a heavy pen of Hershey's
# leaning left (its pieces as quarter rests and a hollow head, reading a little better on the whole).
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 3 --only clefs --seed 54024 \
  --out $fx/mouse-cut-close-g-clefs.ink
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 3 --only clefs --seed 54017 \
  --out $fx/mouse-hershey-cut-close-g-clefs.ink
# Plain bars by a heavy pen of Hershey's: a stem-down chord of three stacked heads, its longer stem on
# their left, reads nearly as well as C clef bumps beside their upright.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 8 --seed 48007 --key-chance 0 \
  --accidental-chance 0 --clef-chance 0 --clef-change-chance 0 --time-chance 0 --out $fx/stacked-heads.ink
# Hershey's clefs by a heavy pen, a hollow head written right after a G clef touching it.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 1 --bars 8 --only clefs --seed 32007 \
  --out $fx/head-touching-g-clef.ink
# Time signatures of one or two digits over one or two, after the bar's clef and key.
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 8 --only times --seed 9800 \
  --out $fx/times.ink
# Hershey's digits by two more writers, one with a heavy pen: its 9 fills out until it reads as an 8.
/usr/bin/python3 "$ink" --set held-out --source hershey --writers 2 --bars 8 --only times --seed 9820 \
  --out $fx/heavy-pen-times.ink
# Time signatures by a thin-pen writer of our templates whose numbers touch: a 2 over a 4 or an 8
# reads close to a G clef together, and the 1 of a 12 is then left over no digit; another 1 of a 12,
# its flag long, reads nearer as a 7.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 20 --only times --seed 38020 \
  --out $fx/touching-times.ink
# Time signatures by two more writers, one slanted 9.8 degrees with a heavy pen: read with the
# slant left in, one of its 5s reads as a 3 and its 9 as an 8.
/usr/bin/python3 "$ink" --set held-out --source both --writers 2 --bars 8 --only times --seed 9810 \
  --out $fx/slanted-times.ink
# Thin-pen digits of our templates: 7s leaning as far as the hand does, each reading as nearly a 1
# as a 7; the 1 of a 12, its flag long, reading far nearer as a 7.
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 7 --only times --seed 50022 \
  --out $fx/leaning-sevens.ink
/usr/bin/python3 "$ink" --set held-out --source template --writers 1 --bars 6 --only times --seed 48046 \
  --out $fx/long-flag-ones.ink
# A handwritten page: two ruled staves of one held-out writer's bars, for page mode.
/usr/bin/python3 "$root/tools/handwriting-ink/make-handwriting-pages.py" --pages 1 --staves 2 --width 1240 --height 1250 \
  --out $fx/page
