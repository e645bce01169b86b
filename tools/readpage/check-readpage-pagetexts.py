#!/usr/bin/env python3
"""Reads the LilyPond page of page texts and repeat marks with readpage and
checks what reaches the MusicXML and the interpretation: the document is valid
against the MusicXML 2.0 DTD; the title, composer, lyricist and copyright are
the work title, the creators and the rights (the "(c)" become the sign); the
segno, the coda sign and the two endings are there; and readpage --texts
types the subtitle (17) and the page number "1" (5).

    check-readpage-pagetexts.py READPAGE PAGE DTD VALIDATOR WORKDIR
"""
import os
import re
import subprocess
import sys
import xml.dom.minidom


def fail(text):
    print("readpage page texts check: " + text)
    sys.exit(1)


def main():
    readpage, page, dtd, validator, work = sys.argv[1:6]
    os.makedirs(work, exist_ok=True)
    xml_path = os.path.join(work, "pagetexts.xml")
    run = subprocess.run([readpage, "--texts", "--musicxml", xml_path, page], capture_output=True, text=True)
    if run.returncode != 0:
        fail("readpage failed: %s%s" % (run.stdout, run.stderr))
    valid = subprocess.run(["bash", validator, dtd, work], capture_output=True, text=True)
    if valid.returncode != 0:
        fail("not valid MusicXML: %s%s" % (valid.stdout, valid.stderr))
    document = xml.dom.minidom.parse(xml_path)

    def texts(tag):
        return [e.firstChild.data for e in document.getElementsByTagName(tag) if e.firstChild]

    def creator(kind):
        return [e.firstChild.data for e in document.getElementsByTagName("creator")
                if e.getAttribute("type") == kind and e.firstChild]

    if texts("work-title") != ["Harbour Lights"]:
        fail("work title %s" % texts("work-title"))
    if not any("Fairlie" in c for c in creator("composer")):
        fail("composer %s" % creator("composer"))
    if not any("Merrow" in c for c in creator("poet")):
        fail("lyricist %s" % creator("poet"))
    rights = texts("rights")
    if len(rights) != 1 or not rights[0].startswith("\u00a9 2024"):
        fail("copyright %s" % rights)
    if not document.getElementsByTagName("segno") or not document.getElementsByTagName("coda"):
        fail("no segno or no coda sign")
    endings = sorted({(e.getAttribute("number"), e.getAttribute("type"))
                      for e in document.getElementsByTagName("ending")})
    if ("1", "start") not in endings or ("2", "start") not in endings:
        fail("endings %s" % endings)
    typed = {}
    for line in run.stdout.splitlines():
        m = re.match(r'texts \d+ type (\d+) .* text "(.*)"$', line)
        if m:
            typed.setdefault(int(m.group(1)), []).append(m.group(2))
    if "A Song for Two Voices" not in typed.get(17, []):
        fail("subtitle: typed %s" % typed.get(17))
    if typed.get(5) != ["1"]:
        fail("page number: typed %s" % typed.get(5))
    print("readpage page texts check: title, credits, copyright, page number, %d endings" % len(endings))


if __name__ == "__main__":
    main()
