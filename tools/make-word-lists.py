#!/usr/bin/env python3
"""Writes the word lists of text reading into resources/Data.

Plain lists ("tempotext", "techntext", "exprtext", "lyrictext", "compotext"):
8-bit (Windows-1252) words, each ended by a zero byte, the block ended by an
empty word. Section lists ("insttypetext", "...D", "...I"): nine zero-ended
section names. Instrument lists ("instrtext", "...D", "...I"): per section a
two-byte separator (3, section), per instrument a two-byte code record
(1, General MIDI program) and the zero-ended name; a zero byte ends the list.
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

# (section, General MIDI program, English, German, Italian). The English name
# is the one the instrument table "GeneralMIDI.txt" quotes.
INSTRUMENTS = [
    (0, 73, "Piccolo", "Kleine Flöte", "Ottavino"),
    (0, 74, "Flute", "Flöte", "Flauto"),
    (0, 74, "Alto Flute", "Altflöte", "Flauto contralto"),
    (0, 69, "Oboe", "Oboe", "Oboe"),
    (0, 70, "English Horn", "Englischhorn", "Corno inglese"),
    (0, 72, "Clarinet", "Klarinette", "Clarinetto"),
    (0, 72, "Clarinet in A", "Klarinette in A", "Clarinetto in La"),
    (0, 72, "Clarinet in Eb", "Klarinette in Es", "Clarinetto in Mib"),
    (0, 72, "Bass Clarinet", "Bassklarinette", "Clarinetto basso"),
    (0, 71, "Bassoon", "Fagott", "Fagotto"),
    (0, 71, "Contrabassoon", "Kontrafagott", "Controfagotto"),
    (0, 65, "Soprano Sax", "Sopransaxophon", "Sassofono soprano"),
    (0, 66, "Alto Sax", "Altsaxophon", "Sassofono contralto"),
    (0, 67, "Tenor Sax", "Tenorsaxophon", "Sassofono tenore"),
    (0, 68, "Baritone Sax", "Baritonsaxophon", "Sassofono baritono"),
    (0, 75, "Recorder", "Blockflöte", "Flauto dolce"),
    (1, 61, "French Horn", "Horn", "Corno"),
    (1, 57, "Trumpet", "Trompete", "Tromba"),
    (1, 57, "Trumpet in C", "Trompete in C", "Tromba in Do"),
    (1, 57, "Cornet", "Kornett", "Cornetta"),
    (1, 58, "Trombone", "Posaune", "Trombone"),
    (1, 58, "Bass Trombone", "Bassposaune", "Trombone basso"),
    (1, 58, "Euphonium", "Euphonium", "Eufonio"),
    (1, 59, "Tuba", "Tuba", "Tuba"),
    (2, 48, "Timpani", "Pauken", "Timpani"),
    (2, 1, "Snare Drum", "Kleine Trommel", "Tamburo"),
    (2, 1, "Bass Drum", "Grosse Trommel", "Gran cassa"),
    (2, 1, "Cymbals", "Becken", "Piatti"),
    (2, 1, "Triangle", "Triangel", "Triangolo"),
    (2, 1, "Tambourine", "Tamburin", "Tamburello"),
    (2, 10, "Glockenspiel", "Glockenspiel", "Campanelli"),
    (2, 14, "Xylophone", "Xylophon", "Xilofono"),
    (2, 12, "Vibraphone", "Vibraphon", "Vibrafono"),
    (2, 13, "Marimba", "Marimbaphon", "Marimba"),
    (2, 15, "Tubular Bells", "Röhrenglocken", "Campane tubolari"),
    (2, 1, "Drum Kit", "Schlagzeug", "Batteria"),
    (2, 1, "Percussion", "Schlagwerk", "Percussioni"),
    (3, 1, "Piano", "Klavier", "Pianoforte"),
    (3, 7, "Harpsichord", "Cembalo", "Clavicembalo"),
    (3, 20, "Organ", "Orgel", "Organo"),
    (3, 9, "Celesta", "Celesta", "Celesta"),
    (3, 21, "Harmonium", "Harmonium", "Armonium"),
    (3, 22, "Accordion", "Akkordeon", "Fisarmonica"),
    (4, 41, "Violin", "Violine", "Violino"),
    (4, 42, "Viola", "Bratsche", "Viola"),
    (4, 43, "Cello", "Violoncello", "Violoncello"),
    (4, 44, "Contrabass", "Kontrabass", "Contrabbasso"),
    (4, 47, "Harp", "Harfe", "Arpa"),
    (5, 54, "Soprano", "Sopran", "Soprano"),
    (5, 54, "Alto", "Alt", "Contralto"),
    (5, 54, "Tenor", "Tenor", "Tenore"),
    (5, 54, "Baritone", "Bariton", "Baritono"),
    (5, 54, "Bass", "Bass", "Basso"),
    (5, 54, "Voice", "Singstimme", "Voce"),
    (5, 53, "Choir", "Chor", "Coro"),
    (6, 26, "Guitar", "Gitarre", "Chitarra"),
    (6, 25, "Classical Guitar", "Konzertgitarre", "Chitarra classica"),
    (6, 28, "Electric Guitar", "E-Gitarre", "Chitarra elettrica"),
    (6, 34, "Bass Guitar", "E-Bass", "Basso elettrico"),
    (6, 106, "Banjo", "Banjo", "Banjo"),
    (6, 26, "Mandolin", "Mandoline", "Mandolino"),
    (7, 49, "Strings", "Streicher", "Archi"),
    (7, 62, "Brass", "Blechbläser", "Ottoni"),
    (8, 23, "Harmonica", "Mundharmonika", "Armonica"),
    (8, 110, "Bagpipes", "Dudelsack", "Cornamusa"),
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
        out += bytes([1, entry[1]]) + enc(entry[2 + column]) + b"\0"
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
