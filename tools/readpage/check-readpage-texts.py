#!/usr/bin/env python3
"""Reads the LilyPond text page with readpage and checks that its texts reach
the MusicXML: the document is valid against the MusicXML 2.0 DTD, the tempo
mark "Andante" is a direction's words, the chord names are harmonies, and the
lyrics are syllables under the notes ("Now the day is o-ver").

    check-readpage-texts.py READPAGE PAGE DTD VALIDATOR WORKDIR
"""
import os
import subprocess
import sys
import xml.dom.minidom


def fail(text):
    print("readpage texts check: " + text)
    sys.exit(1)


def main():
    readpage, page, dtd, validator, work = sys.argv[1:6]
    os.makedirs(work, exist_ok=True)
    xml_path = os.path.join(work, "texts.xml")
    run = subprocess.run([readpage, "--musicxml", xml_path, page], capture_output=True, text=True)
    if run.returncode != 0:
        fail("readpage failed: %s%s" % (run.stdout, run.stderr))
    valid = subprocess.run(["bash", validator, dtd, work], capture_output=True, text=True)
    if valid.returncode != 0:
        fail("not valid MusicXML: %s%s" % (valid.stdout, valid.stderr))
    document = xml.dom.minidom.parse(xml_path)

    def texts(tag):
        return [e.firstChild.data for e in document.getElementsByTagName(tag) if e.firstChild]

    if "Andante" not in texts("words"):
        fail("no tempo words Andante among %s" % texts("words"))
    roots = texts("root-step")
    if len(roots) < 6 or not {"C", "G", "A", "F", "D"} <= set(roots):
        fail("chord roots %s" % roots)
    lyrics = [t.strip("-_") for t in texts("text")]
    first = " ".join(lyrics[:6])
    if not first.startswith("Now the day is o ver"):
        fail("the first lyrics read %r" % first)
    print("readpage texts check: %d words, %d harmonies, %d syllables" %
          (len(texts("words")), len(roots), len(lyrics)))


if __name__ == "__main__":
    main()
