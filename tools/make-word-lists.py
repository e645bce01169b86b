#!/usr/bin/env python3
"""Writes the word lists of text reading into resources/Data.

Plain lists ("tempotext", "techntext", "exprtext", "lyrictext", "compotext"):
8-bit (Windows-1252) words, each ended by a zero byte, the block ended by an
empty word. Section lists ("insttypetext", "...D", "...I"): nine zero-ended
section names. Instrument lists ("instrtext", "...D", "...I"): per section a
two-byte separator (3, section), per instrument a two-byte code record
(1, General MIDI program), the zero-ended name and the zero-ended short form;
a zero byte ends the list.
The three instrument lists hold the same instruments in the same order, so an
entry's position names the same instrument in every language.

Run from anywhere: python3 tools/make-word-lists.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "Data")

SECTIONS = [
    ("Woodwind", "Holzbläser", "Legni"),
    ("Brass", "Blechbläser", "Ottoni"),
    ("Percussion", "Schlagwerk", "Percussioni"),
    ("Keyboards", "Tasteninstrumente", "Tastiere"),
    ("Strings", "Streicher", "Archi"),
    ("Voices", "Stimmen", "Voci"),
    ("Guitars", "Gitarren", "Chitarre"),
    ("Ensembles", "Ensembles", "Insiemi"),
    ("Other", "Sonstige", "Altri"),
]

# (section, General MIDI program, English, German, Italian), each language as
# (name, short form). The English name is the one the instrument table
# "GeneralMIDI.txt" quotes; the short form labels the staff on the rows after
# the first system. Every entry has one in every language, so that the three
# lists keep the same words in the same places.
INSTRUMENTS = [
    (0, 73, ("Piccolo", "Picc."), ("Kleine Flöte", "Kl. Fl."), ("Ottavino", "Ott.")),
    (0, 74, ("Flute", "Fl."), ("Flöte", "Fl."), ("Flauto", "Fl.")),
    (0, 74, ("Alto Flute", "A. Fl."), ("Altflöte", "Altfl."), ("Flauto contralto", "Fl. c.")),
    (0, 69, ("Oboe", "Ob."), ("Oboe", "Ob."), ("Oboe", "Ob.")),
    (0, 70, ("English Horn", "E. H."), ("Englischhorn", "Eh."), ("Corno inglese", "C. ingl.")),
    (0, 72, ("Clarinet", "Cl."), ("Klarinette", "Klar."), ("Clarinetto", "Cl.")),
    (0, 72, ("Clarinet in Bb", "Cl. in Bb"), ("Klarinette in B", "Klar. in B"), ("Clarinetto in Sib", "Cl. in Sib")),
    (0, 72, ("Clarinet in A", "Cl. in A"), ("Klarinette in A", "Klar. in A"), ("Clarinetto in La", "Cl. in La")),
    (0, 72, ("Clarinet in Eb", "Cl. in Eb"), ("Klarinette in Es", "Klar. in Es"), ("Clarinetto in Mib", "Cl. in Mib")),
    (0, 72, ("Bass Clarinet", "B. Cl."), ("Bassklarinette", "Bassklar."), ("Clarinetto basso", "Cl. b.")),
    (0, 71, ("Bassoon", "Bsn."), ("Fagott", "Fg."), ("Fagotto", "Fg.")),
    (0, 71, ("Contrabassoon", "Cbsn."), ("Kontrafagott", "Kfg."), ("Controfagotto", "Cfg.")),
    (0, 65, ("Soprano Sax", "S. Sax."), ("Sopransaxophon", "Sopr.-Sax."), ("Sassofono soprano", "Sax. sopr.")),
    (0, 66, ("Alto Sax", "A. Sax."), ("Altsaxophon", "Altsax."), ("Sassofono contralto", "Sax. c.")),
    (0, 67, ("Tenor Sax", "T. Sax."), ("Tenorsaxophon", "Tenorsax."), ("Sassofono tenore", "Sax. t.")),
    (0, 68, ("Baritone Sax", "Bar. Sax."), ("Baritonsaxophon", "Barsax."), ("Sassofono baritono", "Sax. bar.")),
    (0, 65, ("Soprano Saxophone", "S. Sax."), ("Sopransaxophon", "Sopr.-Sax."), ("Sassofono soprano", "Sax. sopr.")),
    (0, 66, ("Alto Saxophone", "A. Sax."), ("Altsaxophon", "Altsax."), ("Sassofono contralto", "Sax. c.")),
    (0, 67, ("Tenor Saxophone", "T. Sax."), ("Tenorsaxophon", "Tenorsax."), ("Sassofono tenore", "Sax. t.")),
    (0, 68, ("Baritone Saxophone", "Bar. Sax."), ("Baritonsaxophon", "Barsax."), ("Sassofono baritono", "Sax. bar.")),
    (0, 75, ("Recorder", "Rec."), ("Blockflöte", "Blfl."), ("Flauto dolce", "Fl. d.")),
    (1, 61, ("French Horn", "Hn."), ("Horn", "Hr."), ("Corno", "Cor.")),
    (1, 61, ("Horn in F", "Hn. in F"), ("Horn in F", "Hr. in F"), ("Corno in Fa", "Cor. in Fa")),
    (1, 57, ("Trumpet", "Tpt."), ("Trompete", "Trp."), ("Tromba", "Tr.")),
    (1, 57, ("Trumpet in Bb", "Tpt. in Bb"), ("Trompete in B", "Trp. in B"), ("Tromba in Sib", "Tr. in Sib")),
    (1, 57, ("Trumpet in C", "Tpt. in C"), ("Trompete in C", "Trp. in C"), ("Tromba in Do", "Tr. in Do")),
    (1, 57, ("Cornet", "Cnt."), ("Kornett", "Kor."), ("Cornetta", "Ctta.")),
    (1, 58, ("Trombone", "Tbn."), ("Posaune", "Pos."), ("Trombone", "Trb.")),
    (1, 58, ("Bass Trombone", "B. Tbn."), ("Bassposaune", "Bpos."), ("Trombone basso", "Trb. b.")),
    (1, 58, ("Euphonium", "Euph."), ("Euphonium", "Euph."), ("Eufonio", "Euf.")),
    (1, 59, ("Tuba", "Tba."), ("Tuba", "Tb."), ("Tuba", "Tb.")),
    (2, 48, ("Timpani", "Timp."), ("Pauken", "Pk."), ("Timpani", "Timp.")),
    (2, 1, ("Snare Drum", "S. D."), ("Kleine Trommel", "Kl. Tr."), ("Tamburo", "Tamb.")),
    (2, 1, ("Bass Drum", "B. D."), ("Grosse Trommel", "Gr. Tr."), ("Gran cassa", "Gr. c.")),
    (2, 1, ("Cymbals", "Cym."), ("Becken", "Beck."), ("Piatti", "Ptti.")),
    (2, 1, ("Triangle", "Tri."), ("Triangel", "Trgl."), ("Triangolo", "Trgl.")),
    (2, 1, ("Tambourine", "Tamb."), ("Tamburin", "Tamb."), ("Tamburello", "Tamb.")),
    (2, 10, ("Glockenspiel", "Glk."), ("Glockenspiel", "Glsp."), ("Campanelli", "Camp.")),
    (2, 14, ("Xylophone", "Xyl."), ("Xylophon", "Xyl."), ("Xilofono", "Xil.")),
    (2, 12, ("Vibraphone", "Vib."), ("Vibraphon", "Vib."), ("Vibrafono", "Vib.")),
    (2, 13, ("Marimba", "Mar."), ("Marimbaphon", "Mar."), ("Marimba", "Mar.")),
    (2, 15, ("Tubular Bells", "T. Bells"), ("Röhrenglocken", "Rgl."), ("Campane tubolari", "Camp. t.")),
    (2, 1, ("Drum Kit", "Dr."), ("Schlagzeug", "Schlz."), ("Batteria", "Batt.")),
    (2, 1, ("Percussion", "Perc."), ("Schlagwerk", "Schlw."), ("Percussioni", "Perc.")),
    (3, 1, ("Piano", "Pno."), ("Klavier", "Klav."), ("Pianoforte", "Pf.")),
    (3, 7, ("Harpsichord", "Hpsd."), ("Cembalo", "Cemb."), ("Clavicembalo", "Clav.")),
    (3, 20, ("Organ", "Org."), ("Orgel", "Org."), ("Organo", "Org.")),
    (3, 9, ("Celesta", "Cel."), ("Celesta", "Cel."), ("Celesta", "Cel.")),
    (3, 21, ("Harmonium", "Harm."), ("Harmonium", "Harm."), ("Armonium", "Arm.")),
    (3, 22, ("Accordion", "Acc."), ("Akkordeon", "Akk."), ("Fisarmonica", "Fis.")),
    (4, 41, ("Violin", "Vln."), ("Violine", "Vl."), ("Violino", "Vl.")),
    (4, 42, ("Viola", "Vla."), ("Bratsche", "Br."), ("Viola", "Vla.")),
    (4, 43, ("Cello", "Vc."), ("Violoncello", "Vc."), ("Violoncello", "Vc.")),
    (4, 44, ("Contrabass", "Cb."), ("Kontrabass", "Kb."), ("Contrabbasso", "Cb.")),
    (4, 47, ("Harp", "Hp."), ("Harfe", "Hfe."), ("Arpa", "Arp.")),
    (5, 54, ("Soprano", "S."), ("Sopran", "S."), ("Soprano", "S.")),
    (5, 54, ("Alto", "A."), ("Alt", "A."), ("Contralto", "C.")),
    (5, 54, ("Tenor", "T."), ("Tenor", "T."), ("Tenore", "T.")),
    (5, 54, ("Baritone", "Bar."), ("Bariton", "Bar."), ("Baritono", "Bar.")),
    (5, 54, ("Bass", "B."), ("Bass", "B."), ("Basso", "B.")),
    (5, 54, ("Voice", "V."), ("Singstimme", "Singst."), ("Voce", "V.")),
    (5, 53, ("Choir", "Ch."), ("Chor", "Ch."), ("Coro", "Coro")),
    (6, 26, ("Guitar", "Gtr."), ("Gitarre", "Git."), ("Chitarra", "Chit.")),
    (6, 25, ("Classical Guitar", "Cl. Gtr."), ("Konzertgitarre", "Konzertgit."), ("Chitarra classica", "Chit. cl.")),
    (6, 28, ("Electric Guitar", "E. Gtr."), ("E-Gitarre", "E-Git."), ("Chitarra elettrica", "Chit. el.")),
    (6, 34, ("Bass Guitar", "B. Gtr."), ("E-Bass", "E-B."), ("Basso elettrico", "B. el.")),
    (6, 106, ("Banjo", "Bjo."), ("Banjo", "Bjo."), ("Banjo", "Bjo.")),
    (6, 26, ("Mandolin", "Mand."), ("Mandoline", "Mand."), ("Mandolino", "Mand.")),
    (7, 49, ("Strings", "Str."), ("Streicher", "Str."), ("Archi", "Archi")),
    (7, 62, ("Brass", "Br."), ("Blechbläser", "Blechbl."), ("Ottoni", "Ott.")),
    (8, 23, ("Harmonica", "Harm."), ("Mundharmonika", "Mundh."), ("Armonica", "Arm.")),
    (8, 110, ("Bagpipes", "Bagp."), ("Dudelsack", "Dud."), ("Cornamusa", "Corn.")),
]

TEMPO = """Adagio Adagietto Allegro Allegretto Allegrissimo Andante Andantino Largo
Larghetto Lento Moderato Presto Prestissimo Vivace Vivacissimo Vivo Grave Maestoso
Tempo Primo Rit Ritard Ritardando Ritenuto Riten Rall Rallentando Accel Accelerando
Rubato Meno Mosso Moto Brio Assai Molto Troppo Sostenuto Stringendo Allargando
Allarg Calando Largamente Comodo Giusto Tranquillo Langsam Schnell Mässig Massig
Lebhaft Bewegt Ruhig Breit Lent Lentement Vif Vite Modéré Modere Animé Anime Cédez
Cedez Retenu Swing Swung Slow Slowly Fast Moderate Moderately Brightly Lively
Rock Ballad Waltz Steady Freely Valse Menuetto Minuet Marcia March Alla Breve""".split()

TECHNIQUE = """pizz pizzicato arco sord sordino sordini sourdine Dämpfer senza div divisi unis
unison tutti solo soli sul ponticello pont tasto col legno harm harmonics tremolo
trem spicc spiccato détaché detache martelé martele vib vibrato ord ordinario nat
naturale gliss glissando port portamento mute muted open stopped gestopft bouché
bouche cuivré cuivre flz flatterzunge Ped pedal una corda tre corde sim simile loco
let ring palm tap slap pop bend hammer dampen arpeggiando arpeggio arp""".split()

EXPRESSION = """dolce espressivo espress espr cantabile cresc crescendo decresc decrescendo
dim diminuendo morendo smorz smorzando perdendosi sotto voce mezza sempre subito sub
poco molto più piu meno con fuoco forza anima agitato animato appassionato calmo
tranquillo grazioso leggiero leggero giocoso scherzando marcato pesante semplice
mesto dolente lamentoso sonore sonoro risoluto deciso p pp ppp pppp f ff fff ffff
mp mf fp sf sfz sfp sffz rf rfz fz ausdrucksvoll zart leise kräftig doux expressif
très tres dehors softly gently sweetly smoothly expression loud quiet""".split()

LYRIC = """Words Lyrics Lyric Text Texte Paroles Worte Dichtung Libretto Poem Poet Verse
Verses Lyricist Testo Parole Versi Translated Translation Übersetzung Traduction
Traduzione Adapted Paraphrase""".split()

COMPOSER = """Music Musik Musique Musica Composed Composer Komponist Compositeur Compositore
Arranged Arr Arranger Arrangement Bearbeitung Bearb Elaborazione Orchestrated
Orchestration Transcribed Transcription Trascrizione Harmonized Harmonised Edited
Editor Setting Satz Vertont Melody Tune Traditional Trad Anon Anonymous Opus Op
BWV KV""".split()


def enc(text):
    return text.encode("cp1252")


def plain_list(words):
    return b"".join(enc(w) + b"\0" for w in words) + b"\0"


def section_list(column):
    return b"".join(enc(s[column]) + b"\0" for s in SECTIONS)


def instrument_list(column):
    out = bytearray()
    section = -1
    for entry in INSTRUMENTS:
        while section < entry[0]:
            section += 1
            out += bytes([3, section])
        name, short = entry[2 + column]
        out += bytes([1, entry[1]]) + enc(name) + b"\0" + enc(short) + b"\0"
    return bytes(out) + b"\0"


def main():
    files = {
        "tempotext": plain_list(TEMPO),
        "techntext": plain_list(TECHNIQUE),
        "exprtext": plain_list(EXPRESSION),
        "lyrictext": plain_list(LYRIC),
        "compotext": plain_list(COMPOSER),
    }
    for column, suffix in enumerate(["", "D", "I"]):
        files["insttypetext" + suffix] = section_list(column)
        files["instrtext" + suffix] = instrument_list(column)
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
