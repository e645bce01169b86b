"""Engraving a generated score with MuseScore 3 or LilyPond and keeping its
pages as 300 dpi images: an 8-bit grey LZW TIFF and a 1-bit G4 TIFF each.

The bars of each page come from the engraver: for MuseScore from the
MusicXML it writes back after laying the score out (its own system and page
breaks), for LilyPond from the page breaks the generator forced, checked
against the number of pages LilyPond printed."""
import os
import re
import shutil
import subprocess
import xml.etree.ElementTree as ET

DPI = 300
ENGRAVERS = ("musescore", "lilypond")
PACKAGES = {"musescore3": "musescore3", "lilypond": "lilypond", "pdftoppm": "poppler-utils"}


class EngraveError(Exception):
    pass


def ensure_engravers():
    """Installs the engravers and pdftoppm from Debian when one is missing."""
    missing = [pkg for cmd, pkg in PACKAGES.items() if shutil.which(cmd) is None]
    if not missing:
        return
    print(f"== installing {' '.join(missing)}", flush=True)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "-o", "DPkg::Lock::Timeout=900", "install", "-y", "--no-install-recommends"] + missing,
                   check=True, env=env)


def run(cmd, cwd=None, timeout=300):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    r = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
    if r.returncode != 0:
        raise EngraveError(f"{cmd[0]} failed ({r.returncode}): {r.stdout.decode(errors='replace')[-400:]}")
    return r.stdout.decode(errors="replace")


def page_starts(musicxml_path):
    """Bar positions (0-based) where the first part's pages begin, and the
    number of bars."""
    root = ET.parse(musicxml_path).getroot()
    part = root.find("part")
    starts = [0]
    measures = part.findall("measure")
    for i, m in enumerate(measures):
        p = m.find("print")
        if i and p is not None and p.get("new-page") == "yes":
            starts.append(i)
    return starts, len(measures)


def rasterise(pdf, out_base):
    """Each page of the PDF as a grey PGM."""
    work = out_base.parent
    run(["pdftoppm", "-r", str(DPI), "-gray", str(pdf), str(out_base) + "-g"])
    return sorted(work.glob(out_base.name + "-g-*.pgm"), key=lambda p: int(p.stem.rsplit("-", 1)[1]))


def save_page(grey_path, out_grey, out_g4):
    """The grey page as it is, and at half grey as a 1-bit page (the
    engravers' anti-aliased edges split evenly)."""
    from PIL import Image
    with Image.open(grey_path) as g:
        g.save(out_grey, compression="tiff_lzw", dpi=(DPI, DPI))
        g.point(lambda v: 255 if v >= 128 else 0).convert("1").save(out_g4, compression="group4", dpi=(DPI, DPI))


def set_musescore_page(mscx, score):
    """MuseScore's MusicXML import keeps its own page size and stave size
    (A4, 1.75 mm a space): the score's are written into the style of the
    file it imported."""
    width, height = (8.27, 11.69) if score.paper == "a4" else (8.5, 11.0)
    margin = 0.6
    style = (f"<pageWidth>{width}</pageWidth><pageHeight>{height}</pageHeight>"
             f"<pagePrintableWidth>{width - 2 * margin:.2f}</pagePrintableWidth>" +
             "".join(f"<page{side}>{margin}</page{side}>" for side in (
                 "EvenLeftMargin", "OddLeftMargin", "EvenTopMargin", "EvenBottomMargin", "OddTopMargin",
                 "OddBottomMargin")) +
             f"<Spatium>{score.staff_mm / 4:.4f}</Spatium>")
    text = mscx.read_text()
    text, found = re.subn(r"<Spatium>[^<]*</Spatium>", "", text, count=1)
    text, found = re.subn(r"<Style>", "<Style>" + style, text, count=1)
    if not found:
        raise EngraveError("MuseScore's file has no style to set the page in")
    mscx.write_text(text)


def engrave(engraver, score, xml_path, ly_path, work, out_dir, name):
    """Engraves one score; returns [(page number, first bar, last bar)] with
    bars 1-based, and writes NAME-pN-clean.tif (grey) and NAME-pN-g4.tif."""
    from scoregen import page_ranges
    work.mkdir(parents=True, exist_ok=True)
    pdf = work / f"{name}.pdf"
    if engraver == "musescore":
        back = work / f"{name}-back.musicxml"
        mscx = work / f"{name}.mscx"
        run(["musescore3", "-o", str(mscx), str(xml_path)], timeout=300)
        set_musescore_page(mscx, score)
        run(["musescore3", "-o", str(pdf), str(mscx)], timeout=300)
        run(["musescore3", "-o", str(back), str(mscx)], timeout=300)
        starts, count = page_starts(back)
        if count != len(score.measures):
            raise EngraveError(f"MuseScore wrote {count} bars of {len(score.measures)}")
        ranges = [(a + 1, b) for a, b in zip(starts, starts[1:] + [count])]
    else:
        run(["lilypond", "-dno-point-and-click", "-o", str(work / name), str(ly_path)], timeout=600)
        ranges = page_ranges(score)
    pages = rasterise(pdf, work / name)
    if len(pages) != len(ranges):
        raise EngraveError(f"{len(pages)} pages printed, {len(ranges)} expected")
    out = []
    for n, (grey, (a, b)) in enumerate(zip(pages, ranges), 1):
        save_page(grey, out_dir / f"{name}-p{n}-clean.tif", out_dir / f"{name}-p{n}-g4.tif")
        out.append((n, a, b))
    shutil.rmtree(work, ignore_errors=True)
    return out


def write_sources(score, scores_dir, name):
    from scorewriters import to_lilypond, to_musicxml
    scores_dir.mkdir(parents=True, exist_ok=True)
    xml_path = scores_dir / f"{name}.musicxml"
    ly_path = scores_dir / f"{name}.ly"
    xml_path.write_text(to_musicxml(score))
    ly_path.write_text(to_lilypond(score))
    return xml_path, ly_path

