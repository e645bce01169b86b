// plausibility.cpp: each rest and chord read put to the program in the
// readings the classifier allows, the best product of score and answer taken.
#include "platform/qhw/plausibility.h"

#include <algorithm>
#include <cmath>

#include "platform/qhw/qhwrecords.h"

namespace {

// One way of reading a candidate. In the vectors built below, entry 0 is what the record already
// says and the others are alternatives, so an index of 0 from Choose means that nothing has to be
// rewritten.
struct Reading {
    int cls;           // the candidate's class in this reading
    int32_t duration;  // the record's duration code (an accidental's kind)
    double score;      // the classifier's, 0 to 100
};

// The ids a record carries for a candidate: its strokes, newest first.
std::vector<int32_t> IdsOf(const RecogniserInput& in, const RecogniserCandidate& c) {
    // CandidatePart::stroke is an index into in.strokes, not an id. Several parts may come from
    // one stroke, and std::unique drops only neighbours, hence the sort first: parts on strokes 4,
    // 2, 4 give the ids of strokes 2 and 4.
    std::vector<int> strokes;
    for (const CandidatePart& p : c.parts) strokes.push_back(p.stroke);
    std::sort(strokes.begin(), strokes.end());
    strokes.erase(std::unique(strokes.begin(), strokes.end()), strokes.end());
    std::vector<int32_t> ids;
    // Cut to the slots a record has; a longer list could never equal what IdsAt reads back.
    for (size_t i = 0; i < strokes.size() && i < size_t(kQHWStrokeIdSlots); i++)
        ids.push_back(in.strokes[size_t(strokes[i])].id);
    return ids;
}

// Takes the address of an id list, not necessarily of a record: a chord's head and the
// accidental's list inside a head are passed too. Empty slots are skipped.
std::vector<int32_t> IdsAt(const uint8_t* record) {
    std::vector<int32_t> ids;
    for (int i = 0; i < kQHWStrokeIdSlots; i++) {
        const int32_t id = QHWInt32(record, 4 * i);
        if (id != kQHWNoStroke) ids.push_back(id);
    }
    return ids;
}

// The active candidate of one of `classes` whose strokes the record names.
RecogniserCandidate* CandidateOf(const RecogniserInput& in, std::vector<RecogniserCandidate>& candidates,
                                 const uint8_t* record, unsigned classes) {
    // The comparison below is of whole lists, so the record must name the same ids in the same
    // order as IdsOf yields them. The pointer returned goes into `candidates`, and callers change
    // the class through it, so the vector must not grow meanwhile.
    const std::vector<int32_t> ids = IdsAt(record);
    for (RecogniserCandidate& c : candidates)
        if (c.active && c.usable && c.cls >= 0 && c.cls < kRecogniserClasses && ((classes >> c.cls) & 1) &&
            IdsOf(in, c) == ids)
            return &c;
    return nullptr;
}

// 100 for the nearest class, less the further `cls`'s nearest prototype lies.
double ClassScore(const RecogniserCandidate& c, const RecogniserPrototypes& prototypes, int cls) {
    // Distances are weighted sums of squared differences. With the nearest prototype at 2 and the
    // nearest one of `cls` at 4 the score is 100 * 2 / 4 = 50; when `cls` itself is nearest it is
    // 100.
    double nearest = HUGE_VAL, own = HUGE_VAL;
    for (const RecogniserPrototype& p : prototypes.prototypes) {
        // An ungrouped candidate is not compared with sharps at all: they neither set the nearest
        // distance nor give a score, so asking for kClassSharp then returns 0.
        if (p.cls == kClassSharp && !c.grouped) continue;
        double d = 0;
        for (size_t i = 0; i < p.features.size(); i++) {
            const double diff = (c.features[i] - p.features[i]) * prototypes.weights[i];
            d += diff * diff;
        }
        nearest = std::min(nearest, d);
        if (p.cls == cls) own = std::min(own, d);
    }
    // No prototype of `cls` took part, so there is no distance to score.
    if (!(own < HUGE_VAL)) return 0;
    // Keeps the division defined when a prototype fits exactly: 0 over 0 becomes 100.
    const double tiny = 1e-9;
    return 100.0 * (nearest + tiny) / (own + tiny);
}

// Asks about each reading (the first is the one read); the index of the one
// to take.
size_t Choose(const std::vector<Reading>& readings, int32_t kind, std::vector<uint8_t> record, int durationAt,
              const std::function<void(std::vector<uint8_t>&, const Reading&)>& shape,
              const ProgramQuery& ask) {
    // `record` came by value, so the readings are tried on a copy and the caller's record changes
    // only once a choice is made. Each reading overwrites the same fields, so nothing of the one
    // before is left.
    std::vector<int32_t> answers;
    for (const Reading& r : readings) {
        if (durationAt >= 0) PutQHWInt32(record.data(), durationAt, r.duration);
        if (shape) shape(record, r);
        // Clamped so that an answer outside the range cannot turn or swell a product: -1 counts as
        // 0.
        answers.push_back(std::clamp(ask(kind, record.data()), 0, 100));
    }
    // No opinion: the same answer whatever was read.
    if (std::all_of(answers.begin(), answers.end(), [&](int32_t a) { return a == answers[0]; })) return 0;
    // Starting at 0 with a strict comparison keeps the classifier's reading on a tie. Scores 100
    // and 60 with answers 50 and 90 give 5000 and 5400, so the second reading is taken.
    size_t best = 0;
    for (size_t k = 1; k < readings.size(); k++)
        if (readings[k].score * answers[k] > readings[best].score * answers[best]) best = k;
    return best;
}

// Needs at least one staff, which WeighReadingsWithProgram checks before anything else; the staff
// index is clamped to those there are.
int32_t BlockRestDuration(const RecogniserInput& in, const RecogniserCandidate& c) {
    // A half rest sits on a line, a whole rest hangs from one.
    const RecogniserStaff& staff = in.staves[size_t(std::clamp(c.staff, 0, int(in.staves.size()) - 1))];
    const double lines =
        (0.5 * (c.top + c.bottom) - staff.topLineY) / std::max<int32_t>(staff.lineSpacing, 1);
    return lines - std::round(lines) < 0 ? 6 : 7;
}

}  // namespace

// Works staff by staff in three passes: rests, plain stemmed notes, then accidentals. A changed
// reading is written both to the record and to its candidate's class, because QHW_ReadBitmap
// teaches the writer's profile from the candidates afterwards.
void WeighReadingsWithProgram(const RecogniserInput& in, const RecogniserPrototypes& prototypes,
                              std::vector<RecogniserCandidate>& candidates, RecogniserOutput& out,
                              const ProgramQuery& ask) {
    // Calling an empty std::function throws, and BlockRestDuration cannot pick a staff from none.
    if (!ask || in.staves.empty()) return;
    const unsigned restClasses = 1u << kClassQuarterRest | 1u << kClassEighthRest | 1u << kClassBlockRest;
    const unsigned headClasses = 1u << kClassFilledHead | 1u << kClassHollowHead;
    for (int staff = 0; staff < 2; staff++) {
        for (std::vector<uint8_t>& rest : out.rests[staff]) {
            RecogniserCandidate* c = CandidateOf(in, candidates, rest.data(), restClasses);
            if (!c) continue;
            const int32_t read = QHWInt32(rest.data(), kQHWRestDuration);
            // The reading in the record goes first, as Choose expects.
            std::vector<Reading> readings{
                {c->cls, read, ClassScore(*c, prototypes, c->cls)}
            };
            // A block rest is offered as half or whole by where it lies, not as both. If the
            // record already holds the other block code, that one stays in as entry 0, so there
            // can be four readings.
            const Reading all[] = {
                {kClassQuarterRest, 5, 0},
                {               kClassEighthRest,                4, 0 },
                { kClassBlockRest,              BlockRestDuration(in,              *c),  0}
            };
            for (Reading r : all)
                if (r.duration != read) {
                    r.score = ClassScore(*c, prototypes, r.cls);
                    readings.push_back(r);
                }
            const size_t k = Choose(readings, kQueryRest, rest, kQHWRestDuration, nullptr, ask);
            if (k == 0) continue;
            PutQHWInt32(rest.data(), kQHWRestDuration, readings[k].duration);
            c->cls = readings[k].cls;
        }
        for (std::vector<uint8_t>& chord : out.chords[staff]) {
            // A note with a stem and nothing on it: a filled quarter or a hollow half.
            const int32_t read = QHWInt32(chord.data(), kQHWChordDuration);
            if (QHWInt32(chord.data(), kQHWChordStemPosition) < 0 ||
                QHWInt32(chord.data(), kQHWChordBeamCount) != 0 || (read != 5 && read != 6))
                continue;
            // The note count is a byte from the record; the cap keeps QHWChordHead within the
            // heads a record has room for.
            const int heads = std::min<int>(chord[kQHWChordNoteCount], kQHWMaxChordHeads);
            std::vector<RecogniserCandidate*> headCandidates;
            for (int k = 0; k < heads; k++)
                if (RecogniserCandidate* h =
                        CandidateOf(in, candidates, QHWChordHead(chord.data(), k), headClasses))
                    headCandidates.push_back(h);
            // One duration covers the whole chord, so each head must have its candidate or the
            // chord is left as read. This also keeps the mean below from dividing by zero heads.
            if (headCandidates.empty() || int(headCandidates.size()) != heads) continue;
            // The mean over the heads: two heads scoring 80 and 40 give 60.
            auto score = [&](int cls) {
                double sum = 0;
                for (const RecogniserCandidate* h : headCandidates) sum += ClassScore(*h, prototypes, cls);
                return sum / double(headCandidates.size());
            };
            const int readClass = read == 6 ? kClassHollowHead : kClassFilledHead;
            const int otherClass = read == 6 ? kClassFilledHead : kClassHollowHead;
            const std::vector<Reading> readings{
                {readClass,  read,              score(readClass) },
                {otherClass, read == 6 ? 5 : 6, score(otherClass)}
            };
            // The head kind must follow the duration. The same function shapes the copy that is
            // asked about and the chord itself, so what is stored is what the program judged.
            auto shape = [](std::vector<uint8_t>& record, const Reading& r) {
                PutQHWInt32(record.data(), kQHWChordKind, r.cls == kClassHollowHead ? 1 : 0);
            };
            const size_t k = Choose(readings, kQueryChord, chord, kQHWChordDuration, shape, ask);
            if (k == 0) continue;
            PutQHWInt32(chord.data(), kQHWChordDuration, readings[k].duration);
            shape(chord, readings[k]);
            for (RecogniserCandidate* h : headCandidates) h->cls = readings[k].cls;
        }
        // A head's accidental in every kind one stroke group can be: the
        // program knows what a stroke it has already read, or was given by
        // hand, means. A double flat's two flats are left as they are.
        const unsigned accidentalClasses =
            1u << kClassNatural | 1u << kClassSharp | 1u << kClassFlat | 1u << kClassDoubleSharp;
        // A loop of its own, because the pass above skips stemless, beamed and other chords whose
        // accidentals still have to be asked about.
        for (std::vector<uint8_t>& chord : out.chords[staff]) {
            const int heads = std::min<int>(chord[kQHWChordNoteCount], kQHWMaxChordHeads);
            for (int h = 0; h < heads; h++) {
                uint8_t* head = QHWChordHead(chord.data(), h);
                const int32_t read = QHWInt32(head, kQHWHeadAccidental);
                if (read < 1 || read > 4) continue;
                // The accidental query's record begins at the accidental's stroke ids, part way
                // into the head.
                uint8_t* asked = head + kQHWHeadAccidentalIds;
                RecogniserCandidate* c = CandidateOf(in, candidates, asked, accidentalClasses);
                if (!c) continue;
                std::vector<Reading> readings{
                    {c->cls, read, ClassScore(*c, prototypes, c->cls)}
                };
                const Reading all[] = {
                    {kClassNatural,     1, 0},
                    {kClassSharp,       2, 0},
                    {kClassFlat,        3, 0},
                    {kClassDoubleSharp, 4, 0}
                };
                for (Reading r : all)
                    if (r.duration != read) {
                        r.score = ClassScore(*c, prototypes, r.cls);
                        readings.push_back(r);
                    }
                // Offsets in that record count from the ids, not from the start of the head. The
                // result is written back below with the head's own offset.
                const int accidentalAt = kQHWHeadAccidental - kQHWHeadAccidentalIds;
                const std::vector<uint8_t> record(asked, head + kQHWHeadBytes);
                const size_t k = Choose(readings, kQueryAccidental, record, accidentalAt, nullptr, ask);
                if (k == 0) continue;
                PutQHWInt32(head, kQHWHeadAccidental, readings[k].duration);
                c->cls = readings[k].cls;
            }
        }
    }
}
