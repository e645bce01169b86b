#!/usr/bin/env python3
"""The user's road through the real program, driven as a user drives it.

Runs inside a Wine environment of its own (road-test.sh makes it): the
program starts from a fresh profile, and everything reaches it as keys and
clicks on the virtual display (xdotool, through X's test extension), never as
messages posted to its windows. What the program shows is checked on
screenshots (ImageMagick's import of the root window); road-windows.exe
tells where the program's windows are.

  road.py --build BUILD --out DIR [--leg reading|pages|handwriting|scanning] [--measure]

The road has legs (LEGS below), each from a first start of its own; CI walks
each leg as a test of its own, side by side.

The one setting written before the start is "Auto Read Always" off, so that
the page window shows the page before Read is chosen; --measure times the
program as it comes (pages read as they are opened), answering its advice.

Playback: the display has no sound device, so the program is started with
MERROWDALE_MIDI_RECORD naming a file in DIR; the program then plays into a
recording MIDI output (its one port) and writes what it sent there as a
Standard MIDI File when it closes the port (at exit). The road plays with
Space, looks for the play cursor on the screen, stops with Play > Stop and
checks the recorded notes; with timidity installed it also renders them
(tools/midilateness/render-check.py).

The screenshots stay in DIR, numbered in road order. Exit status 0 when the
whole road was walked, 1 at the first step that failed (its name, what was
seen and where the screenshots are go to standard error).
"""

import argparse
import json
import math
import os
import re
import runpy
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import screen  # noqa: E402

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.realpath(__file__)), '..', '..'))

# Seconds: each leg of the road must fit in CI's share, one wait must not hang it.
START_WAIT = 30
DIALOG_WAIT = 15
READ_WAIT = 60
FILE_WAIT = 20
SETTLE_WAIT = 15
# How long the road listens to the play before Stop: the cursor shows with the
# first note, and a busy machine may see it at once, before the next notes.
LISTEN_SECONDS = 2

CAPTION_MIDDLE = 12  # pixels below a window's top edge: on its caption, above a menu bar

# The note the road moves: the first of this measure (after the first bar line).
EDITED_MEASURE = '2'

# The fixture pages the road reads: LilyPond-engraved A4 pages at 300 dpi,
# made by tools/make-lilypond-pages.sh.
ONE_PAGE = 'melody.tif'
FIVE_PAGES = ['melody.tif', 'chords.tif', 'beams-levels.tif', 'keysigs.tif', 'slurs-ties.tif']
# A PDF page as LilyPond writes it: drawn paths, and text and music glyphs in
# its embedded fonts (tests/fixtures/pdf/make-text-pdfs.sh).
TEXT_PDF = 'melody-text.pdf'
# A LilyPond page with printed texts (tools/lilypond-pages/text/english.ly, engraved and rendered at
# 300 dpi as tools/measure-text-pages.py does).
TEXT_PAGE = 'english-text.tif'
# A LilyPond page with the page's own texts and repeat marks
# (tools/lilypond-pages/text/repeats.ly, made the same way): title, subtitle,
# credits, copyright, page number, segno, "To Coda" with its sign, two endings, "D.S. al Fine".
REPEAT_PAGE = 'repeats-text.tif'


class RoadFailure(Exception):
    pass


def windows_path(path):
    """The Linux path as the program sees it: Wine maps the root to Z:."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def run_wine(args):
    """A Windows program's standard output. Through a file, not a pipe: a Wine helper that the
    program starts (the desktop's explorer) inherits its handles and would hold a pipe open."""
    with tempfile.TemporaryFile() as out:
        subprocess.run(['wine'] + args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                       timeout=60)
        out.seek(0)
        return out.read().decode('utf-8', 'replace')


class Window:
    def __init__(self, fields):
        self.hwnd = int(fields[0], 16)
        self.parent = int(fields[1], 16)
        self.process = int(fields[2])
        self.cls = fields[3]
        self.control = int(fields[4])
        self.visible = fields[5] == '1'
        self.enabled = fields[6] == '1'
        self.rect = tuple(int(v) for v in fields[7].split(','))
        self.client = tuple(int(v) for v in fields[8].split(','))
        self.title = fields[9] if len(fields) > 9 else ''

    def centre(self):
        left, top, right, bottom = self.rect
        return (left + right) // 2, (top + bottom) // 2

    def __repr__(self):
        return '%s "%s" %s' % (self.cls, self.title, self.rect)


class Desktop:
    """The Wine desktop seen through road-windows.exe."""

    def __init__(self, lister):
        self.lister = lister
        self.all = []
        self.foreground = self.focus = 0

    def refresh(self):
        # The lister's first line names the foreground window; a listing without it is the lister
        # failing to run (a loaded Wine, a prefix still being made), not what the desktop holds:
        # list again, and after that take it as empty (the callers wait for what they look for).
        for _ in range(3):
            out = run_wine([self.lister])
            if out.startswith('foreground\t'):
                break
            time.sleep(0.5)
        self.foreground = self.focus = 0
        self.all = []
        for line in out.splitlines():
            fields = line.split('\t')
            if fields[0] == 'foreground' and len(fields) == 3:
                self.foreground, self.focus = int(fields[1], 16), int(fields[2], 16)
            elif len(fields) >= 9:
                self.all.append(Window(fields))
        return self

    def children(self, parent, cls=None):
        # Class names compare as Windows compares them ("MDIClient" is "MDICLIENT").
        return [w for w in self.all if w.parent == parent.hwnd and (cls is None or w.cls.lower() == cls.lower())]

    def descendants(self, parent, cls=None):
        found, todo = [], [parent.hwnd]
        while todo:
            h = todo.pop()
            for w in self.all:
                if w.parent == h:
                    todo.append(w.hwnd)
                    if cls is None or w.cls.lower() == cls.lower():
                        found.append(w)
        return found

    def top_level_of(self, window):
        by_handle = {w.hwnd: w for w in self.all}
        while window.parent in by_handle:
            window = by_handle[window.parent]
        return window

    def top(self, cls, title=None, process=None):
        for w in self.all:
            if w.parent == 0 and w.visible and w.cls == cls and (title is None or re.search(title, w.title)) \
                    and (process is None or w.process == process):
                return w
        return None


class Road:
    def __init__(self, args):
        self.build = os.path.realpath(args.build)
        self.out = os.path.realpath(args.out)
        self.exe = os.path.join(self.build, 'src', 'app', 'Merrowdale.exe')
        self.desktop = Desktop(os.path.join(self.build, 'tools', 'road', 'road-windows.exe'))
        self.deadline = float('inf')  # the walk sets its budget
        self.program = None
        self.shots = 0
        self.step = 'starting'
        self.figures = []
        self.recorded_midi = os.path.join(self.out, 'played.mid')

    # ---- what the screen shows ----

    def shot(self, name):
        self.shots += 1
        path = os.path.join(self.out, '%02d-%s.png' % (self.shots, name))
        subprocess.run(['import', '-window', 'root', path], check=True, timeout=30)
        return path

    def wait(self, what, find, timeout):
        """Polls the window list until find(desktop) gives something."""
        end = min(time.monotonic() + timeout, self.deadline)
        while True:
            found = find(self.desktop.refresh())
            if found:
                return found
            if self.program and self.program.poll() is not None:
                raise RoadFailure('the program ended (status %d) while waiting for %s'
                                  % (self.program.returncode, what))
            if time.monotonic() > end:
                raise RoadFailure('%s did not come within %d s' % (what, timeout))
            time.sleep(0.3)

    def frame(self):
        return self.desktop.refresh().top('OPT_MAN')

    def document(self, cls):
        """The frame's visible MDI child of that class (score or page window)."""
        frame = self.desktop.top('OPT_MAN')
        if not frame:
            return None
        for client in self.desktop.children(frame, 'MDICLIENT'):
            for w in self.desktop.children(client, cls):
                if w.visible:
                    return w
        return None

    def view(self, document, cls):
        """The document window's view pane (the engraved score or the page)."""
        panes = [w for w in self.desktop.descendants(document, cls) if w.visible]
        return max(panes, key=lambda w: (w.client[2] - w.client[0]) * (w.client[3] - w.client[1]),
                   default=None)

    # ---- keys and clicks, as a user gives them ----

    def point_at(self, window):
        """Makes the window's top-level window the foreground one, as a user's click on its
        caption does, and leaves the pointer over the window. No window manager runs on
        the display: X gives the keys to the window under the pointer, and Wine hands
        them to the foreground window's focus (a splash or a closed dialog can leave
        none)."""
        if window is None:
            raise RoadFailure('no window to point at (the one looked for is not on the desktop)')
        self.desktop.refresh()
        top = self.desktop.top_level_of(window)
        if self.desktop.foreground != top.hwnd:
            left, outer_top, right, _ = top.rect
            self.click((left + right) // 2, outer_top + min(CAPTION_MIDDLE, (top.client[1] - outer_top) // 2))
            self.desktop.refresh()
            if self.desktop.foreground != top.hwnd:
                raise RoadFailure('%r does not come to the front when its caption is clicked' % top)
        x, y = window.centre()
        subprocess.run(['xdotool', 'mousemove', str(x), str(y)], check=True)
        time.sleep(0.1)

    def click(self, x, y):
        subprocess.run(['xdotool', 'mousemove', str(x), str(y), 'click', '1'], check=True)
        time.sleep(0.2)

    def keys(self, window, *keys):
        self.point_at(window)
        subprocess.run(['xdotool', 'key', '--delay', '80'] + list(keys), check=True)
        time.sleep(0.2)

    def type_text(self, window, text):
        self.point_at(window)
        subprocess.run(['xdotool', 'type', '--delay', '20', text], check=True)
        time.sleep(0.2)

    def menu(self, *path):
        """A menu command through the menu bar's mnemonics: Alt+letter, letter..."""
        frame = self.frame()
        self.keys(frame, 'alt+' + path[0], *path[1:])

    def press_button(self, dialog, text):
        for w in self.desktop.refresh().children(dialog, 'Button'):
            if w.visible and w.title.replace('&', '').lower() == text.lower():
                x, y = w.centre()
                self.click(x, y)
                return
        raise RoadFailure('no "%s" button on %r' % (text, dialog))

    def message_box(self):
        """A message box or advice dialog of the program: a dialog with a Yes or OK button."""
        for w in self.desktop.refresh().all:
            # Only the program runs on this Wine desktop: any such dialog is its.
            if w.parent == 0 and w.visible and w.cls == '#32770' and {'Yes', 'OK'} & set(self.buttons(w)):
                return w
        return None

    def buttons(self, dialog):
        return [w.title.replace('&', '') for w in self.desktop.children(dialog, 'Button') if w.visible]

    def box_text(self, box):
        texts = [w.title for w in self.desktop.children(box, 'Static') if w.title]
        return box.title + ': ' + ' '.join(texts)

    # ---- the program ----

    def start(self, name):
        self.step = name
        log = open(os.path.join(self.out, 'program.log'), 'ab')
        env = dict(os.environ, MERROWDALE_MIDI_RECORD=windows_path(self.recorded_midi))
        self.program = subprocess.Popen(['wine', self.exe], cwd=self.out, stdin=subprocess.DEVNULL, stdout=log,
                                        stderr=log, env=env)
        # Wine runs the program in the process it starts as (drag watches its threads).
        global program_pid
        program_pid = self.program.pid
        # A question before the main window (a score left from a run that
        # did not end) is answered No: the road starts afresh.
        self.answer_boxes('the start', lambda: self.desktop.top('OPT_MAN'), yes=False, timeout=START_WAIT)
        frame = self.wait('the main window', lambda d: d.top('OPT_MAN'), START_WAIT)
        self.shot(name)
        return frame

    def file_dialog(self, open_keys, title, path):
        """Runs a file dialog: the keys that open it, then the file's full name typed and Enter."""
        open_keys()
        box = self.wait('the "%s" dialog' % title, lambda d: d.top('#32770', title), DIALOG_WAIT)
        self.shot(title.lower().replace(' ', '-'))
        self.keys(box, 'alt+n', 'ctrl+a')
        self.type_text(box, windows_path(path))
        self.keys(box, 'Return')
        chosen = time.monotonic()
        self.wait('the "%s" dialog to close' % title, lambda d: not d.top('#32770', title), DIALOG_WAIT)
        return chosen

    def open_file(self, path):
        """File > Open (Ctrl+O) of one file; the moment its name was confirmed."""
        return self.file_dialog(lambda: self.keys(self.frame(), 'ctrl+o'), 'Open', path)

    def save_with_type(self, keys, path, type_steps):
        """Save As with the type chosen in the dialog's type list (Home, then Down type_steps times)."""
        keys()
        box = self.wait('the "Save As" dialog', lambda d: d.top('#32770', 'Save'), DIALOG_WAIT)
        if type_steps is not None:
            combo = [w for w in self.desktop.children(box, 'ComboBox') if w.control == 1136]
            if not combo:
                raise RoadFailure('the Save As dialog has no type list')
            x, y = combo[0].centre()
            self.click(x, y)
            self.keys(box, 'Home', *(['Down'] * type_steps), 'Return')
        self.shot('save-' + os.path.basename(path).replace('.', '-'))
        # Alt+N: the label "File name:" takes the keys to the name box.
        self.keys(box, 'alt+n', 'ctrl+a')
        self.type_text(box, windows_path(path))
        self.keys(box, 'Return')
        self.answer_boxes('saving ' + os.path.basename(path), lambda: os.path.exists(path))
        wait_for_file(path)

    def answer_boxes(self, what, done, yes=True, timeout=FILE_WAIT):
        """Until done(): message boxes that come up are answered (Yes, else OK) and noted."""
        end = min(time.monotonic() + timeout, self.deadline)
        while not done():
            if self.program and self.program.poll() is not None:
                raise RoadFailure('the program ended (status %d) during %s' % (self.program.returncode, what))
            box = self.message_box()
            if box:
                text = self.box_text(box)
                print('road: %s: the program asks "%s"' % (what, text))
                self.shot('asked')
                buttons = self.buttons(box)
                choice = 'Yes' if yes and 'Yes' in buttons else 'No' if 'No' in buttons else 'OK'
                self.press_button(box, choice)
            if time.monotonic() > end:
                raise RoadFailure('%s did not end' % what)
            time.sleep(0.3)

    def close_notice(self, what, wait):
        """Within wait seconds, a notice of the program (a dialog whose button is Close, such
        as the reading-errors advice after a read) is noted and closed; True when one was."""
        end = min(time.monotonic() + wait, self.deadline)
        while time.monotonic() < end:
            for w in self.desktop.refresh().all:
                if w.parent == 0 and w.visible and w.cls == '#32770' and 'Close' in self.buttons(w):
                    print('road: %s: the program notes "%s"' % (what, self.box_text(w)))
                    self.shot('noted')
                    self.press_button(w, 'Close')
                    return True
            time.sleep(0.3)
        return False

    def wait_exit(self):
        try:
            self.program.wait(timeout=FILE_WAIT)
        except subprocess.TimeoutExpired:
            raise RoadFailure('the program did not end after Exit')
        self.program = None

    # ---- checks on the screen ----

    def seen(self, name, what, area, judge, reader=screen.grey_region):
        """Screenshots until judge(picture) passes: the display shows a window's paint some
        time after the program drew it. judge gives (passed, description); reader makes the
        picture of the area (grey unless told)."""
        end = min(time.monotonic() + SETTLE_WAIT, self.deadline)
        while True:
            path = self.shot(name)
            passed, description = judge(reader(path, area))
            if passed:
                print('road: %s: %s' % (what, description))
                return
            if time.monotonic() > end:
                raise RoadFailure('%s: %s (%s)' % (what, description, path))
            os.remove(path)
            self.shots -= 1
            time.sleep(1)

    def check_page_shown(self, name):
        self.answer_boxes('opening the page', lambda: self.document('ScannedM'), timeout=READ_WAIT)
        page = self.document('ScannedM')
        pane = self.view(page, 'Scanned') or page

        def judge(picture):
            found = screen.staves(picture)
            return len(found) >= 2, 'the page window shows %d staves' % len(found)
        self.seen(name, 'the page window shows the page', pane.client, judge)

    def check_play_cursor(self, name, pane, shown):
        """The play cursor (a frame around the playing bar) on the score while playing, none after Stop."""
        def judge(picture_path):
            count = play_cursor_pixels(picture_path, pane.client)
            return (count > 200) == shown, 'the play cursor covers %d pixels' % count
        end = min(time.monotonic() + SETTLE_WAIT, self.deadline)
        while True:
            path = self.shot(name)
            passed, description = judge(path)
            if passed:
                print('road: %s: %s' % (name, description))
                return
            if time.monotonic() > end:
                raise RoadFailure('%s: %s (%s)' % (name, description, path))
            os.remove(path)
            self.shots -= 1
            time.sleep(0.5)

    def check_score_shown(self, name, min_heads=10):
        self.answer_boxes('reading the page', lambda: self.document('OutputM'), timeout=READ_WAIT)
        score = self.document('OutputM')
        pane = self.view(score, 'Output') or score
        # The engraved score only: the strip of the page image above it shows
        # staves and heads too.
        area = list(pane.client)
        for strip in self.desktop.descendants(score, 'OutImage'):
            if strip.visible and area[1] < strip.client[3] < area[3]:
                area[1] = max(area[1], strip.client[3])
        heads = []

        def judge(picture):
            found = screen.staves(picture)
            heads[:] = screen.noteheads(picture, found)
            return found and len(heads) >= min_heads, '%d staves and %d noteheads' % (len(found), len(heads))
        self.seen(name, 'the score window shows the engraved score', tuple(area), judge)
        # The heads on the screen, for a click.
        left, top = area[:2]
        return score, pane, [(l + left, t + top, r + left, b + top) for l, t, r, b in heads]


    def check_texts_shown(self, name, score, pane):
        """Words engraved beside the staves of the score window: under every stave (lyrics)
        and over the first (chord names, the tempo mark)."""
        area = list(pane.client)
        for strip in self.desktop.descendants(score, 'OutImage'):
            if strip.visible and area[1] < strip.client[3] < area[3]:
                area[1] = max(area[1], strip.client[3])

        def judge(picture):
            found = screen.staves(picture)
            if not found:
                return False, 'no staves'
            below = [screen.words_in_band(picture, bottom + 2 * space, bottom + 5 * space, space)
                     for _, bottom, space in found]
            top, _, space = found[0]
            above = screen.words_in_band(picture, top - 5 * space, top - 1.5 * space, space)
            return (min(below) >= 3 and above >= 2,
                    'words under the staves %s, over the first %d' % (below, above))
        self.seen(name, 'the score window shows the page\'s texts', tuple(area), judge)


PLAY_CURSOR_RGB = (230, 110, 0)  # the frame drawn around the playing bar


def play_cursor_pixels(png, rect):
    left, top, right, bottom = rect
    raw = subprocess.run(['convert', png, '-crop', '%dx%d+%d+%d' % (right - left, bottom - top, left, top),
                          '+repage', '-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout
    target = bytes(PLAY_CURSOR_RGB)
    return sum(1 for i in range(0, len(raw) - 2, 3) if raw[i:i + 3] == target)


def midi_note_ons(path):
    """(milliseconds, key) of every note-on of a format 0 file at a tick a millisecond, and the
    time of its last event."""
    data = open(path, 'rb').read()
    if data[:4] != b'MThd' or data[14:18] != b'MTrk':
        raise RoadFailure('%s is not a Standard MIDI File' % path)
    at, end, tick, running, notes = 22, 22 + int.from_bytes(data[18:22], 'big'), 0, 0, []
    while at < end:
        delta = 0
        while True:
            b = data[at]
            at += 1
            delta = delta << 7 | (b & 0x7F)
            if not b & 0x80:
                break
        tick += delta
        status = data[at]
        if status == 0xFF:
            length = data[at + 2]
            at += 3 + length
            continue
        if status in (0xF0, 0xF7):
            length = data[at + 1]
            at += 2 + length
            continue
        if status & 0x80:
            running = status
            at += 1
        size = 1 if running & 0xF0 in (0xC0, 0xD0) else 2
        if running & 0xF0 == 0x90 and data[at + 1]:
            notes.append((tick, data[at]))
        at += size
    return notes, tick


def check_played(path):
    """The recorded play holds notes from its start; with timidity the rendered sound holds them."""
    notes, last = midi_note_ons(path)
    if len(notes) < 3:
        raise RoadFailure('the play sent %d notes to the MIDI output' % len(notes))
    print('road: the play sent %d notes in %.1f s to the MIDI output' % (len(notes), last / 1000))
    if shutil.which('timidity'):
        seconds = last / 1000
        check = subprocess.run([sys.executable, os.path.join(ROOT, 'tools', 'midilateness', 'render-check.py'),
                                path, '%.2f' % seconds, '--wav', path[:-4] + '.wav'], capture_output=True, text=True)
        print('road: ' + check.stdout.strip().replace('\n', '\nroad: '))
        if check.returncode:
            raise RoadFailure('the played notes do not sound: ' + check.stdout.strip())


def wait_for_file(path):
    end = time.monotonic() + FILE_WAIT
    last = -1
    while time.monotonic() < end:
        size = os.path.getsize(path) if os.path.exists(path) else 0
        if size > 0 and size == last:
            return
        last = size
        time.sleep(0.5)
    raise RoadFailure('%s was not written' % path)


# ---- the scores written ----

def notes_of(path):
    """Each part's notes in order: (measure, chord flag, pitch, duration), rests as pitch None."""
    tree = ElementTree.parse(path)
    parts = []
    for part in tree.getroot().iter('part'):
        notes = []
        for measure in part.iter('measure'):
            for note in measure.iter('note'):
                pitch = note.find('pitch')
                key = None
                if pitch is not None:
                    key = (pitch.findtext('step'), pitch.findtext('alter') or '0', pitch.findtext('octave'))
                notes.append((measure.get('number'), note.find('chord') is not None, key,
                              note.findtext('duration')))
        parts.append(notes)
    return parts


STEPS = 'CDEFGAB'


def key_alter(fifths, step):
    """The alteration a key signature of that many fifths gives a step."""
    if fifths > 0 and step in 'FCGDAEB'[:fifths]:
        return 1
    if fifths < 0 and step in 'BEADGCF'[:-fifths]:
        return -1
    return 0


def raise_first_note(source, target, measure, steps=1):
    """Writes target: source with the first pitched note of that measure of its first part a step
    higher (steps -1: lower), as the Up and Down keys move a note: onto the next line or space,
    altered as the key in force alters it."""
    tree = ElementTree.parse(source)
    fifths = 0
    bar = None
    for m in next(tree.getroot().iter('part')).iter('measure'):
        for key in m.iter('key'):
            fifths = int(key.findtext('fifths') or 0)
        if m.get('number') == measure:
            bar = m
            break
    for pitch in (bar.iter('pitch') if bar is not None else []):
        step = pitch.find('step')
        i = STEPS.index(step.text) + steps
        step.text = STEPS[i % 7]
        octave = pitch.find('octave')
        octave.text = str(int(octave.text) + i // 7)
        alter = pitch.find('alter')
        if alter is not None:
            pitch.remove(alter)
        altered = key_alter(fifths, step.text)
        if altered:
            alter = ElementTree.Element('alter')
            alter.text = str(altered)
            pitch.insert(1, alter)
        break
    tree.write(target, encoding='UTF-8', xml_declaration=True)


def omr_compare():
    path = os.environ.get('MERROWDALE_OMR_COMPARE') or os.path.join(ROOT, '..', 'shared', 'tools', 'omr-compare',
                                                                     'compare')
    return path if os.path.exists(path) else None


def compare_scores(truth, read):
    """Note F1 of read against truth with the project's scorer, when it is there; else None."""
    scorer = omr_compare()
    if not scorer:
        return None
    result = subprocess.run([scorer, '--quiet', truth, read], capture_output=True, text=True, timeout=60)
    try:
        return float(json.loads(result.stdout.strip().splitlines()[-1])['note_f1'])
    except (IndexError, KeyError, ValueError):
        raise RoadFailure('omr-compare could not score %s: %s' % (read, result.stdout + result.stderr))


# ---- the road ----

def fresh_profile():
    """A first start: the program's settings and page store of earlier runs are gone."""
    for key in (r'HKCU\Software\Velkorant', r'HKCU\Software\Wow6432Node\Velkorant'):
        run_wine(['reg', 'delete', key, '/f'])
    unix = run_wine(['winepath', '-u', run_wine(['cmd', '/c', 'echo %APPDATA%']).strip()]).strip()
    if unix and os.path.isdir(os.path.join(unix, 'Velkorant')):
        shutil.rmtree(os.path.join(unix, 'Velkorant'))


def set_setting(group, name, value):
    run_wine(['reg', 'add', r'HKCU\Software\Velkorant\Merrowdale' + '\\' + group, '/v', name, '/d', value, '/f'])


def walk(road):
    pages = os.path.join(ROOT, 'tests', 'fixtures', 'pages')
    page = os.path.join(road.out, ONE_PAGE)
    shutil.copy(os.path.join(pages, ONE_PAGE), page)
    opt = os.path.join(road.out, 'road.opt')
    xml = os.path.join(road.out, 'road.xml')
    mid = os.path.join(road.out, 'road.mid')
    xml_after = os.path.join(road.out, 'reopened.xml')

    fresh_profile()
    # The page is read on the Read command here, not as it is opened, so that
    # the road shows the page window first.
    set_setting('General settings', 'Auto Read Always', 'False')

    road.start('started')

    road.step = 'File > Open of a page'
    road.open_file(page)
    road.check_page_shown('page-window')

    road.step = 'Read > Place at End of Score'
    road.menu('r', 'e')
    road.answer_boxes('reading', lambda: road.document('OutputM'), timeout=READ_WAIT)
    road.check_score_shown('score-window')

    road.step = 'Save As .opt'
    road.save_with_type(lambda: road.menu('f', 'a'), opt, 0)
    road.step = 'Save MusicXML'
    road.save_with_type(lambda: road.menu('f', 'm'), xml, None)
    road.step = 'Save As MIDI'
    road.save_with_type(lambda: road.menu('f', 'a'), mid, 3)

    send_to_guitar_program(road)

    road.step = 'Play with Space, then Play > Stop'
    _, pane, _ = road.check_score_shown('before-play')
    road.keys(pane, 'space')
    road.check_play_cursor('playing', pane, True)
    time.sleep(LISTEN_SECONDS)
    road.menu('p', 's')
    road.check_play_cursor('stopped', pane, False)

    road.step = 'a note selected and moved with the keyboard'
    # A click on the score gives it the keys; Ctrl+Right takes the cursor to
    # the first note or rest after the first bar line, which the check at the
    # end expects a step higher.
    _, pane, heads = road.check_score_shown('before-edit')
    left, top, right, bottom = heads[0]
    road.point_at(pane)
    road.click((left + right) // 2, (top + bottom) // 2)
    road.keys(pane, 'ctrl+Right')
    road.shot('note-selected')
    road.keys(pane, 'Up')
    road.shot('note-moved')
    road.step = 'Undo and Redo'
    road.menu('e', 'u')
    road.shot('undone')
    road.menu('e', 'r')
    road.shot('redone')

    road.step = 'Exit'
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None)
    road.wait_exit()

    road.step = 'what was played'
    played = os.path.join(road.out, 'played-first-run.mid')
    wait_for_file(road.recorded_midi)
    shutil.copy(road.recorded_midi, played)
    check_played(played)

    road.step = 'the saved score opened again'
    road.start('started-again')
    road.open_file(opt)
    road.check_score_shown('reopened')
    road.save_with_type(lambda: road.menu('f', 'm'), xml_after, None)
    score_written_as_ink(road)
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None, yes=False)
    road.wait_exit()

    road.step = 'the edit kept in the saved score'
    expected = os.path.join(road.out, 'expected.xml')
    raise_first_note(xml, expected, EDITED_MEASURE)
    before, want, got = notes_of(xml), notes_of(expected), notes_of(xml_after)
    if got == before:
        raise RoadFailure('the reopened score lost the edit: its notes are those read')
    if got != want:
        raise RoadFailure('the reopened score differs from the one read with the first note of measure %s a step '
                          'higher' % EDITED_MEASURE)
    f1 = compare_scores(expected, xml_after)
    if f1 is not None and f1 < 1.0:
        raise RoadFailure('omr-compare scores the reopened score at note F1 %.3f' % f1)
    print('road: the reopened score holds the edit (note F1 %s)' % ('%.3f' % f1 if f1 is not None else 'not scored'))


def score_written_as_ink(road):
    """Notes > Create Scrivlet Score with a read score open: the score is written as ink into a new
    handwritten score. The overlaid area leaves the written notes to the typeset overlay, so the
    road puts the area at the bottom (Scrivlet > Handwriting Area at Bottom), where the panel shows
    the ink: right of the header its staves carry notes besides their lines (dark pixels in rows
    that are not staff lines)."""
    road.step = 'Notes > Create Scrivlet Score'
    road.menu('n', 's')
    road.answer_boxes('writing the score as ink', lambda: road.document('ScrivletM'), yes=False)
    road.shot('score-written-overlaid')
    road.step = 'Scrivlet > Handwriting Area at Bottom'
    road.menu('s', 'b')
    area, left, top, width = writing_area(road, road.document('ScrivletM'))
    bottom = area.client[3]

    def judge(picture):
        w, h, pixels = picture
        lines, ink = 0, 0
        for y in range(h):
            row = pixels[y * w:(y + 1) * w]
            if w and sum(row) / w < 128:
                lines += 1
            else:
                ink += sum(1 for v in row if v < 96)
        return lines >= 5 and ink >= 300, '%d staff-line rows, %d dark pixels of ink off the lines' % (lines, ink)
    # Right of the header (clef and signatures), where the first bars' notes stand.
    road.seen('score-written-as-ink', 'the handwriting panel shows the score written as ink',
              (left + width * 35 // 100, (top + bottom) // 2, left + width, bottom), judge)


def other_pages(road):
    """Pages of other kinds, each from a first start: a drawn PDF, a grey scan."""
    open_drawn_pdf(road)
    open_grey_tiff(road)


def text_pages(road):
    """Pages read with their texts, each from a first start: staff texts and lyrics, then the
    page's own texts and repeat marks."""
    read_text_page(road)
    read_repeat_page(road)


def handwriting(road):
    """The handwriting mode, from a first start."""
    new_handwritten_score(road)


def handwriting_edits(road):
    """Editing handwritten music, from a first start: a new score and Piano from its instrument
    menu, its staves seen through a placement round trip and its overview bar against the window,
    overlaid and typeset; ink written, undone and redone, and written and undone again in the panel
    at the bottom; a note written with the mouse in the first bar, typeset as ink once its bar is left and given back as
    handwriting by Edit > Undo, then copied into the next bar and given a chord symbol; a flute
    added through the + button below the part, its move buttons labelled, the title faded out
    while they show and back after them; a key signature dragged from the palette into the flute's
    bar, written into that bar of both parts, undone from both and redone into both; the flute
    deleted with its part menu's Delete and given back by Edit > Undo, renamed by a tap on its name
    in the title and given its name back by Edit > Undo, moved above the piano with Move part up
    and put back below it by Edit > Undo, copied with Transposition... > None and the copy taken
    away by Edit > Undo; the score left
    for a new one and chosen again in the Scores pane, its parts and ink back."""
    document = new_scrivlet_score(road, 'File > New Scrivlet Score to edit ink',
                                  'started-for-handwriting-edits')
    handwriting_controls(road, document)
    placement_round_trip(road, road.document('ScrivletM'))
    overview_matches_view(road, road.document('ScrivletM'), 'overview-overlaid')
    road.menu('s', 't')
    overview_matches_view(road, road.document('ScrivletM'), 'overview-typeset')
    road.menu('s', 'o')
    undo_written_ink(road, road.document('ScrivletM'))
    write_in_panel_at_bottom(road, road.document('ScrivletM'))
    road.step = 'a note written to edit'
    typeset_note(road, road.document('ScrivletM'), empty_next_bar=True, pick_up=True)
    clipboard_and_chord(road, road.document('ScrivletM'))
    second_instrument(road, road.document('ScrivletM'))
    palette_signature(road, road.document('ScrivletM'))
    instrument_deleted_and_undone(road, road.document('ScrivletM'))
    instrument_renamed_and_undone(road, road.document('ScrivletM'))
    instrument_moved_and_undone(road, road.document('ScrivletM'))
    instrument_copied_and_undone(road, road.document('ScrivletM'))
    score_chosen_again(road, road.document('ScrivletM'))
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None, yes=False)
    road.wait_exit()


def zoom_round_trip(road):
    """The handwriting and the score window each keep their own zoom, from a first start: a new
    score with a piano and a note written with the mouse (zoomed in with the Size button), then
    Scrivlet > Create Formatted Score; the score window zoomed to 200 % through View > Zoom, the
    handwriting window (Window > 1) comes back at its zoom; zoomed again with the Size button,
    the score window (Window > 2) comes back at its 200 %, and the handwriting window once more
    at its new zoom. A zoom command of either window that lands in the other's zoom shows as a
    staff drawn at the wrong size. Each time the score window is in front, the zoom its title
    names is the one its staves are painted at (the same percent a pixel of staff space)."""
    document = new_scrivlet_score(road, 'File > New Scrivlet Score for the zoom round trip',
                                  'started-for-zoom-round-trip')
    handwriting_controls(road, document)
    write_head_and_stem(road, road.document('ScrivletM'), before_bar_line=2.5)
    area, left, top, width = writing_area(road, road.document('ScrivletM'))
    road.click(left + width - 378, top + 28)  # the eraser: the pen writes no more
    # The recogniser reads the bar on its worker; the command waits for it too.
    time.sleep(2)
    ink_lines = staff_in_view(road, road.document('ScrivletM'))
    road.step = 'Scrivlet > Create Formatted Score for the zoom round trip'
    road.menu('s', 'f')
    road.answer_boxes('creating the formatted score', lambda: road.document('OutputM'), yes=False,
                      timeout=READ_WAIT)
    fitted, per_pixel = score_staff_space(road, 'zoom-score-fitted', None)
    road.step = 'View > Zoom > Zoom to 200% in the score window'
    road.menu('v', 'z', '2')
    zoomed, _ = score_staff_space(road, 'zoom-score-200', lambda s: abs(s - fitted) >= 0.2 * fitted, per_pixel)
    road.step = 'Window > 1: the handwriting at its own zoom'
    road.menu('w', '1')
    road.wait('the handwriting window in front', lambda d: road.frame() and '[Scrivlet' in road.frame().title,
              DIALOG_WAIT)
    handwriting_staff_kept(road, 'zoom-handwriting-kept', ink_lines)
    road.step = "the handwriting zoomed again with the Size button"
    area, left, top, width = writing_area(road, road.document('ScrivletM'))
    road.point_at(area)
    road.click(left + width - 78, top + 28)
    lines = staff_in_view(road, road.document('ScrivletM'))
    space, ink_space = (lines[4] - lines[0]) / 4.0, (ink_lines[4] - ink_lines[0]) / 4.0
    if abs(space - ink_space) < 2:
        raise RoadFailure('the Size button left the staff space at %.1f pixels' % space)
    road.step = 'Window > 2: the score at its own zoom'
    road.menu('w', '2')
    road.wait('the score window in front', lambda d: road.frame() and '[Output' in road.frame().title, DIALOG_WAIT)
    score_staff_space(road, 'zoom-score-kept', lambda s: abs(s - zoomed) <= 1, per_pixel)
    road.step = 'Window > 1 again: the handwriting at its new zoom'
    road.menu('w', '1')
    road.wait('the handwriting window in front', lambda d: road.frame() and '[Scrivlet' in road.frame().title,
              DIALOG_WAIT)
    handwriting_staff_kept(road, 'zoom-handwriting-kept-again', lines)
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None, yes=False)
    road.wait_exit()


def mode_switches(road):
    """The handwritten score taken between the modes, from a first start: a page file of the
    program's own image format imported (import_own_page_file); a new score with a piano
    and a note written with the mouse; File > Send to > Tamberly with the handwriting window in
    front sends it to the stand-in notation program the registry names (a DDE server, asked to
    open the transfer file), the handwriting window staying in front; Scrivlet > Create Formatted
    Score shows it in the score window; Notes > Rescore lays it out again through the dialog's OK;
    File > Open of (a copy of) the formatted score's file shows it again (the rescored score not
    saved); File >
    New Scrivlet Score then opens a new handwritten score in the score window's place, and each
    new score asks again about transposing instruments (transposing_question_per_score)."""
    road.step = 'a stand-in notation program in the registry'
    folder = os.path.join(road.out, 'tamberly')
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    shutil.copy(os.path.join(road.build, 'tests', 'export', 'dde_receiver.exe'), os.path.join(folder, 'Tamberly.exe'))
    fresh_profile()
    run_wine(['reg', 'add', r'HKLM\SOFTWARE\Quil\Tamberly\ApplicationPath', '/ve', '/d', windows_path(folder), '/f'])
    # The page opened to make an own page file of is shown, not read.
    set_setting('General settings', 'Auto Read Always', 'False')
    road.start('started-for-mode-switches')
    import_own_page_file(road)
    road.step = 'File > New Scrivlet Score after the imported page'
    road.menu('f', 'n')
    document = road.wait('the handwriting window', lambda d: road.document('ScrivletM'), DIALOG_WAIT)
    handwriting_controls(road, document)
    write_head_and_stem(road, road.document('ScrivletM'), before_bar_line=2.5)
    area, left, top, width = writing_area(road, road.document('ScrivletM'))
    road.click(left + width - 378, top + 28)  # the eraser: the pen writes no more
    # The recogniser reads the bar on its worker; the commands wait for it too.
    time.sleep(2)
    pages = os.path.dirname(handwriting_state_file(''))

    road.step = 'File > Send to > Tamberly from the handwriting window'
    executes = os.path.join(folder, 'executes.txt')
    road.menu('f', 't', 't')
    road.answer_boxes('Send to Tamberly', lambda: os.path.exists(executes) and os.path.getsize(executes) > 0,
                      timeout=READ_WAIT)
    road.shot('sent-to-tamberly')
    with open(executes, encoding='utf-8') as f:
        received = f.read().splitlines()
    if len(received) != 1 or not re.fullmatch(r'\[open\("[^"]*\\Transfer\.opt"\)\]', received[0]):
        raise RoadFailure('the notation program received %r, not one open of the transfer file' % received)
    # The transfer file is one of the program's internal copies of the score.
    with open(os.path.join(pages, 'Transfer.opt'), 'rb') as f:
        if f.read(6) != b'Backup':
            raise RoadFailure('the transfer file is not a copy of the score')
    if '[Scrivlet' not in road.frame().title:
        raise RoadFailure('the handwriting window is not in front after the send (%s)' % road.frame().title)
    print('road: sent to the stand-in notation program: %s' % received[0])

    road.step = 'Scrivlet > Create Formatted Score before Rescore'
    road.menu('s', 'f')
    road.answer_boxes('creating the formatted score', lambda: road.document('OutputM'), yes=False,
                      timeout=READ_WAIT)
    written = [n for n in os.listdir(pages) if n.endswith('.opt') and n != 'Transfer.opt']
    if len(written) != 1:
        raise RoadFailure('the formatted score was written as %s, not one file of its own' % written)
    written = os.path.join(pages, written[0])
    road.seen('formatted-before-rescore', 'the score window shows the handwritten note',
              road.document('OutputM').client, lambda p: heads_at_pitch(p, WRITTEN_PLACE))

    road.step = 'Notes > Rescore, OK'
    road.menu('n', 'r')
    box = road.wait('the Rescore dialog', lambda d: d.top('#32770', 'Rescore'), DIALOG_WAIT)
    road.shot('rescore-dialog')
    road.press_button(box, 'OK')
    road.answer_boxes('rescoring', lambda: not road.desktop.refresh().top('#32770', 'Rescore'), yes=False)
    score = road.wait('the score window', lambda d: road.document('OutputM'), DIALOG_WAIT)
    zoom_to_100(road)
    road.seen('rescored', 'the rescored score shows the handwritten note', score.client,
              lambda p: heads_at_pitch(p, WRITTEN_PLACE))

    road.step = 'File > Open of the formatted score after Rescore'
    # A copy beside the screenshots: its name is typed into the dialog.
    opened = os.path.join(road.out, 'formatted.opt')
    shutil.copy(written, opened)
    stem = 'formatted'
    road.open_file(opened)
    road.answer_boxes('opening the formatted score', lambda: stem in road.frame().title, yes=False)
    road.seen('opened-after-rescore', 'the opened score shows the handwritten note',
              road.wait('the score window', lambda d: road.document('OutputM'), DIALOG_WAIT).client,
              lambda p: heads_at_pitch(p, WRITTEN_PLACE))

    road.step = 'File > New Scrivlet Score after the opened score'
    road.menu('f', 'n')
    road.answer_boxes('the new handwritten score',
                      lambda: road.document('ScrivletM') and not road.document('OutputM'), yes=False)
    area, left, top, width = writing_area(road, road.document('ScrivletM'))

    def menu_shown(p):
        return dark_pixels(p) > 20, '%d dark pixels where the instrument menu\'s first names are' % dark_pixels(p)
    road.seen('new-after-opened', 'the new score shows its instrument menu',
              (left + 86, top + 102, left + 186, top + 198), menu_shown)
    transposing_question_per_score(road)
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None, yes=False)
    road.wait_exit()


def transposing_question_per_score(road):
    """Each new score answers for itself whether its transposing instruments are written at
    their transposed pitch: Clarinet, chosen from a new score's instrument menu, asks (answered
    Yes); File > New Scrivlet Score, Clarinet again in that score asks again (answered No). A new
    score that kept the last one's answer would ask nothing the second time."""
    for answer in ('Yes', 'No'):
        road.step = 'Clarinet in a new score, answered %s' % answer
        area, left, top, width = writing_area(road, road.document('ScrivletM'))
        # Clarinet: the fourth row of the menu's first column.
        road.click(left + 86 + 20, top + instrument_row_middle(area.client[3] - top, width, 3))
        box = road.wait('the transposed-pitch question', lambda d: road.message_box(), DIALOG_WAIT)
        text = road.box_text(box)
        print('road: the program asks "%s"' % text)
        if 'at their transposed pitch?' not in text:
            raise RoadFailure('Clarinet asked "%s", not the transposed-pitch question' % text)
        road.shot('transposed-pitch-asked')
        road.press_button(box, answer)
        road.wait('the question answered', lambda d: not road.message_box(), DIALOG_WAIT)
        if answer == 'Yes':
            road.step = 'File > New Scrivlet Score after a clarinet'
            title = road.frame().title
            road.menu('f', 'n')
            road.answer_boxes('another new handwritten score', lambda: road.frame().title != title, yes=False)


def own_page_file(name, sections):
    """The bytes of a page file of the program's own image format (".mri"): a format byte, the
    1080-byte page record (little-endian: folder number, the name in UTF-16 from byte 2,
    resolution at 514, state at 516, flags at 520) and three sections, each after its 32-bit
    length: the page image, the page data, the handwriting data."""
    record = bytearray(1080)
    record[0:2] = (7).to_bytes(2, 'little')
    encoded = name.encode('utf-16-le')
    record[2:2 + len(encoded)] = encoded
    record[514:516] = (300).to_bytes(2, 'little')
    out = bytearray([1]) + record
    for section in sections:
        out += len(section).to_bytes(4, 'little') + section
    return bytes(out)


def import_own_page_file(road):
    """File > Open of a page and then of a page file of the program's own image format made from
    it (its page image and data files as the page store keeps them, the page named "Imported"):
    the import adds the page to the store under that name and shows it in the page window, its
    staves on the screen."""
    road.step = 'File > Open of a page to make an own page file of'
    page = os.path.join(road.out, ONE_PAGE)
    shutil.copy(os.path.join(ROOT, 'tests', 'fixtures', 'pages', ONE_PAGE), page)
    road.open_file(page)
    road.check_page_shown('page-to-export')
    pages = os.path.dirname(handwriting_state_file(''))
    scans = sorted(os.path.join(d, n) for d in [os.path.join(pages, e) for e in os.listdir(pages)]
                   if os.path.isdir(d) for n in os.listdir(d) if n.startswith('Scan'))
    if len(scans) != 1:
        raise RoadFailure('the opened page left %d page images in the store, not one' % len(scans))
    sections = []
    for prefix in ('Scan', 'Data', 'QHWI'):
        stored = os.path.join(os.path.dirname(scans[0]), prefix + os.path.basename(scans[0])[4:])
        sections.append(open(stored, 'rb').read() if os.path.exists(stored) else b'')
    mri = os.path.join(road.out, 'imported.mri')
    with open(mri, 'wb') as f:
        f.write(own_page_file('Imported', sections))

    road.step = 'File > Open of an own page file'
    road.open_file(mri)
    road.answer_boxes('importing the page', lambda: 'Imported' in road.frame().title)
    road.check_page_shown('imported-page')
    print('road: the own page file was imported and shown: %s' % road.frame().title)


def score_staff_space(road, name, accept, per_pixel=None):
    """The staff space of the score window's piano (its two staves engraved), once accept(space)
    holds (any space when accept is None), and the zoom percent the frame's title names for the
    score window a pixel of that space. With per_pixel given, the title's percent must name the
    painted zoom: within a tenth of per_pixel a pixel of space. (While the score window opens,
    the handwriting window's staves still show through it, and its title names another zoom;
    the title is read after the screenshot, so a reading counts only when the next screenshot
    a second later shows the same spaces under the same title.)"""
    score = road.wait('the score window', lambda d: road.document('OutputM'), DIALOG_WAIT)
    pane = road.view(score, 'Output') or score
    seen = []
    last = []

    def judge(picture):
        found = screen.staves(picture)
        spaces = [s for _, _, s in found]
        title = road.frame().title
        named = re.search(r'\[Output - .* at (\d+)%\]', title)
        seen[:] = [spaces[0] if spaces else 0, int(named.group(1)) / spaces[0] if named and spaces else 0]
        reading = (title, [round(s, 1) for s in spaces])
        settled = last == [reading]
        last[:] = [reading]
        passed = settled and len(found) == 2 and named and (accept is None or accept(spaces[0]))
        if passed and per_pixel is not None:
            passed = abs(seen[1] - per_pixel) <= 0.1 * per_pixel
        return passed, 'staff spaces %s under the title "%s" (%.1f%% a pixel of space, %s before)' % (
            ', '.join('%.1f' % s for s in spaces[:4]), title, seen[1],
            'none' if per_pixel is None else '%.1f%%' % per_pixel)
    road.seen(name, 'the score window shows its staves at the zoom its title names', pane.client, judge)
    return seen[0], seen[1]


def handwriting_staff_kept(road, name, lines):
    """The handwriting window's staff painted across the area at the rows given: its zoom and
    place kept while the score window was in front."""
    area, left, top, width = writing_area(road, road.document('ScrivletM'))

    def judge(picture):
        rows = staff_rows(picture, top)
        kept = len(rows) >= 5 and all(abs(a - b) <= 2 for a, b in zip(rows, lines))
        return kept, 'staff lines at rows %s, at %s before' % (rows[:5], list(lines))
    road.seen(name, "the handwriting window's staff is painted at the zoom it keeps",
              (left + 60, top, left + width - 60, area.client[3]), judge)


def scanning(road):
    """The scanner's setup and a scan with no scanner, from a first start."""
    fresh_profile()
    road.start('started-for-scanning')
    scanner_setup(road)
    scan_without_scanner(road)
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None, yes=False)
    road.wait_exit()


def scanner_setup(road):
    """File > Scanner Setup: Wine lists no WIA scanner, so the page offers the
    TWAIN source button and keeps the scanner list (1233) hidden and greyed."""
    road.step = 'File > Scanner Setup without a WIA scanner'
    road.menu('f', 'e')
    dialog = road.wait('the scanner setup', lambda d: d.top('#32770', 'preferences'), DIALOG_WAIT)
    road.shot('scanner-setup')
    controls = road.desktop.refresh().descendants(dialog)
    lists = [w for w in controls if w.control == 1233]
    buttons = [w for w in controls if w.control == 1234]
    if not lists or lists[0].visible or lists[0].enabled:
        raise RoadFailure('the WIA scanner list is offered with no WIA scanner: %r' % lists)
    if not buttons or not buttons[0].visible or not buttons[0].enabled:
        raise RoadFailure('no TWAIN source button on the scanner setup page: %r' % buttons)
    road.keys(dialog, 'Escape')
    road.wait('the scanner setup to close', lambda d: not d.top('#32770', 'preferences'), DIALOG_WAIT)


def scan_without_scanner(road):
    """File > Scan Pages with no WIA scanner and no TWAIN source: TWAIN is
    tried, and the program says the scanner does not answer."""
    road.step = 'File > Scan Pages without a scanner'
    road.menu('f', 'p')
    box = road.wait('the scanner message', lambda d: road.message_box(), DIALOG_WAIT)
    text = road.box_text(box)
    road.shot('scan-without-scanner')
    print('road: Scan Pages without a scanner says "%s"' % text)
    if 'not responding' not in text and 'TWAIN Source manager' not in text:
        raise RoadFailure('Scan Pages without a scanner says "%s"' % text)
    road.press_button(box, 'OK')
    road.wait('the scanner message to close', lambda d: not road.message_box(), DIALOG_WAIT)


def send_to_guitar_program(road):
    """Send to Q5 with its key, Ctrl+G (the menus carry no item for the guitar program): the program
    starts the stand-in guitar program (tests/export/receiver, a DDE server) that the registry names,
    and asks it over DDE to open the transfer file it wrote in the pages folder."""
    road.step = 'Send to Q5 (Ctrl+G)'
    folder = os.path.join(road.out, 'q5')
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(road.build, 'tests', 'export', 'dde_receiver.exe'), os.path.join(folder, 'Q5.exe'))
    run_wine(['reg', 'add', r'HKLM\SOFTWARE\Tamberly Software\ApplicationPath', '/ve', '/d', windows_path(folder),
              '/f'])
    _, pane, _ = road.check_score_shown('before-send')
    road.keys(pane, 'ctrl+g')
    executes = os.path.join(folder, 'executes.txt')
    # A score read with timing faults asks first whether to send it anyway.
    road.answer_boxes('Send to Q5', lambda: os.path.exists(executes) and os.path.getsize(executes) > 0)
    road.shot('sent-to-q5')
    with open(executes, encoding='utf-8') as f:
        received = f.read().splitlines()
    if len(received) != 1 or not re.fullmatch(r'\[open\("[^"]*\\Transfer\.opt"\)\]', received[0]):
        raise RoadFailure('the guitar program received %r, not one open of the transfer file' % received)
    print('road: sent to the stand-in guitar program: %s' % received[0])


def open_drawn_pdf(road):
    """A PDF whose page is drawn (paths and text in embedded fonts, not a scan) opened from a
    first start: the resolution question answered with its default, the page rendered and shown in
    the page window."""
    road.step = 'File > Open of a drawn PDF page with text'
    pdf = os.path.join(road.out, TEXT_PDF)
    shutil.copy(os.path.join(ROOT, 'tests', 'fixtures', 'pdf', TEXT_PDF), pdf)
    fresh_profile()
    set_setting('General settings', 'Auto Read Always', 'False')
    road.start('started-for-pdf')
    road.open_file(pdf)
    # The resolution question carries the document's name as its caption.
    box = road.wait('the PDF resolution question', lambda d: d.top('#32770', re.escape(TEXT_PDF)), DIALOG_WAIT)
    road.shot('pdf-resolution')
    road.press_button(box, 'OK')
    road.check_page_shown('pdf-page-window')
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None, yes=False)
    road.wait_exit()


def open_grey_tiff(road):
    """An 8-bit grey TIFF of a clean printed page (the engraved page with soft ink edges) opened
    from a first start: the page stays upright and the page window shows its staves. Then the
    same page scanned at 150 dpi, which preparation reads at 300 dpi: its staves are shown too."""
    road.step = 'File > Open of a grey TIFF page'
    grey = os.path.join(road.out, 'melody-grey.tif')
    subprocess.run(['convert', os.path.join(ROOT, 'tests', 'fixtures', 'pages', ONE_PAGE), '-colorspace', 'Gray',
                    '-blur', '0x0.5', '-depth', '8', '-compress', 'lzw', grey], check=True, timeout=120)
    low = os.path.join(road.out, 'melody-grey-150dpi.tif')
    subprocess.run(['convert', grey, '-resample', '150', '-depth', '8', '-compress', 'lzw', low], check=True,
                   timeout=120)
    fresh_profile()
    set_setting('General settings', 'Auto Read Always', 'False')
    road.start('started-for-grey-tiff')
    road.open_file(grey)
    road.check_page_shown('grey-page-window')
    road.step = 'File > Open of a grey TIFF page scanned at 150 dpi'
    road.open_file(low)
    road.wait('the 150-dpi page in the page window',
              lambda d: d.top('OPT_MAN') and 'melody-grey-150dpi' in d.top('OPT_MAN').title, READ_WAIT)
    road.check_page_shown('grey-150dpi-page-window')
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None, yes=False)
    road.wait_exit()


def handwriting_state_file(suffix):
    """The handwriting mode's state file or marker in the page store of the road's profile."""
    appdata = run_wine(['winepath', '-u', run_wine(['cmd', '/c', 'echo %APPDATA%']).strip()]).strip()
    return os.path.join(appdata, 'Velkorant', 'VazadIvoza_v5', 'ScrivletState' + suffix)


def new_handwritten_score(road):
    """File > New Scrivlet Score from a first start: the handwriting window opens as the active
    document, and no score window is left beside it; its header's time signature is retyped in
    the program's prompt and the change undone. File > Save As writes it as a Scrivlet
    file, and File > Open reads it back in the same run; the program ends cleanly (its state
    saved, no crash marker left) and, started again, opens the saved file in the handwriting
    window with the tool chosen before the exit."""
    road.step = 'File > New Scrivlet Score'
    fresh_profile()
    road.start('started-for-handwriting')
    road.menu('f', 'n')
    road.wait('the handwriting window', lambda d: road.document('ScrivletM'), DIALOG_WAIT)
    if road.document('OutputM'):
        raise RoadFailure('the score window stayed open beside the new handwritten score')
    road.shot('new-handwritten-score')
    unchosen_grey = handwriting_controls(road, road.document('ScrivletM'))
    menus = screen.grey_region(road.shot('handwriting-menu-bar'), menu_bar(road))
    write_and_delete_ink(road, road.document('ScrivletM'))
    retyped_time_signature(road, road.document('ScrivletM'))
    palette_symbol(road, road.document('ScrivletM'))
    typed_text(road, road.document('ScrivletM'))
    road.step = 'File > Save As of the handwritten score'
    saved = os.path.join(road.out, 'handwritten.svl')
    if os.path.exists(saved):
        os.remove(saved)
    road.save_with_type(lambda: road.menu('f', 'a'), saved, None)
    with open(saved, 'rb') as f:
        if not f.read(11) == b'BWPProject\0':
            raise RoadFailure('the saved handwritten score is not a Scrivlet project file')
    reopen_handwritten_score(road, saved)
    typeset_note(road, road.document('ScrivletM'))
    play_written_ink(road, road.document('ScrivletM'))
    formatted_pages(road, road.document('ScrivletM'))
    handwriting_menus_kept(road, 'menu-bar-after-formatted-pages', menus)
    formatted_page_texts(road, road.document('ScrivletM'))
    handwriting_menus_kept(road, 'menu-bar-after-formatted-texts', menus)
    engraved_above_panel(road, road.document('ScrivletM'))
    back_to_handwriting(road, formatted_score(road, road.document('ScrivletM')))
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None, yes=False)
    road.wait_exit()
    ink_played(road)
    if not os.path.exists(handwriting_state_file('.prefs')):
        raise RoadFailure('the handwriting settings were not saved at exit')
    for marker in ('.crash', '.initcrash'):
        if os.path.exists(handwriting_state_file(marker)):
            raise RoadFailure('a clean exit left the marker ' + marker)
    # The note written above was recognised: the library run took the
    # recogniser's profile, which is stored whole at exit (the library's
    # block and its companion together).
    pages = os.path.dirname(handwriting_state_file(''))
    block = os.path.join(pages, 'MainProfile.qhwi')
    companion = block + '.extra'
    if not (os.path.exists(block) and os.path.exists(companion)):
        raise RoadFailure('no recogniser profile was stored: the written note never reached the recogniser')
    if os.path.getsize(block) != 3927 or os.path.getsize(companion) != 10:
        raise RoadFailure('the stored recogniser profile has the wrong size')
    road.step = 'File > Open of the saved handwritten score'
    road.start('started-again-for-handwriting')
    road.open_file(saved)
    road.answer_boxes('opening the handwritten score', lambda: road.document('ScrivletM'), yes=False)
    road.shot('handwritten-score-opened')
    road.seen('handwriting-tool-restored', 'the eraser chosen before the exit is chosen again',
              eraser_box(road, road.document('ScrivletM')),
              lambda p: (mean_grey(p) < unchosen_grey - 20,
                         'its disc is grey %d (%d unchosen)' % (mean_grey(p), unchosen_grey)))
    first_stroke_after_opening(road, road.document('ScrivletM'))
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None, yes=False)
    road.wait_exit()


def menu_bar(road):
    """The frame's menu bar: the row above its client area."""
    left, top, right, _ = road.frame().client
    return left, top - 19, right, top - 1


def handwriting_menus_kept(road, name, menus):
    """The frame's menu bar is the handwriting window's still (menus, a grey picture of it taken
    while the handwriting window was in front): File, Edit, View, Scrivlet, Play, Window and
    Help, not the bar of a frame without a document (File, View and Help)."""
    road.step = "the handwriting window's menus in the frame"

    def judge(picture):
        w, h, pixels = picture
        differing = sum(1 for a, b in zip(pixels, menus[2]) if abs(a - b) > 40)
        return (w, h) == menus[:2] and differing <= 20, '%d pixels of the menu bar differ' % differing
    road.seen(name, "the frame's menu bar is the handwriting window's", menu_bar(road), judge)


def first_stroke_after_opening(road, document):
    """The first stroke written in a score opened with File > Open in a new session, before any
    zoom step: it is kept and painted on the staff where it was written, its head between the
    staff's lines and its stem above it."""
    road.step = 'the first stroke after File > Open in a new session'
    first, last, space, x, mid, r, box, before, ink_before = write_head_and_stem(road, document, before_bar_line=2.5,
                                                                                 zoom=False)
    area, left, top, width = writing_area(road, document)
    road.click(left + width - 378, top + 28)  # the eraser again
    rows = ink_rows(road.shot('first-stroke-after-opening'), box)
    if not rows or not (mid - space <= rows[-1] <= mid + 1.5 * space and rows[0] >= mid - 5 * space):
        raise RoadFailure('the stroke written with its head at row %d (staff %d to %d) is painted at rows %s'
                          % (mid, first, last, rows[:1] + rows[-1:]))


def ink_rows(png, rect):
    """The screen rows of rect holding the handwriting ink's blue (as ink_pixels counts it)."""
    left, top, right, bottom = rect
    w = right - left
    rgb = subprocess.run(['convert', png, '-crop', '%dx%d+%d+%d' % (w, bottom - top, left, top),
                          '+repage', '-depth', '8', 'rgb:-'], capture_output=True, check=True).stdout
    rows = set()
    for i in range(0, len(rgb) - 2, 3):
        if rgb[i + 2] > 160 and rgb[i + 2] - rgb[i] > 60:
            rows.add(top + (i // 3) // w)
    return sorted(rows)


def play_written_ink(road, document):
    """The ink played as a user plays it: with the note written with the mouse in the reopened
    score and recognised (typeset_note wrote it with write_head_and_stem), the toolbar's Play
    button pressed, its tip answered the first time. The one quarter note plays for half a
    second, too short a time for screenshots to catch its marker: what it played is looked at
    in the MIDI output once the program has ended (ink_played). The leg's next steps take
    longer than the note, which has ended before they stop playback."""
    road.step = 'the written ink played with the Play button'
    if os.path.exists(road.recorded_midi):
        os.remove(road.recorded_midi)
    area, left, top, width = writing_area(road, document)
    road.point_at(area)
    road.click(left + 28, top + 28)  # Play, the toolbar's first button
    # The first play ever tells how to play one instrument; the music starts once it is read.
    end = time.monotonic() + 5
    while time.monotonic() < end and not road.message_box():
        time.sleep(0.2)
    road.answer_boxes('the play tip', lambda: road.message_box() is None)


def ink_played(road):
    """Once the program that played the ink has ended, the MIDI output it played into holds the
    written note: an A (MIDI key 69), the note the road writes in the treble staff."""
    road.step = 'what the ink played'
    wait_for_file(road.recorded_midi)
    played = os.path.join(road.out, 'played-ink.mid')
    shutil.copy(road.recorded_midi, played)
    notes, last = midi_note_ons(played)
    keys = [k for _, k in notes]
    if 69 not in keys:
        raise RoadFailure('the Play button did not send the written A to the MIDI output (keys %s)' % keys)
    print('road: the ink played %d notes (keys %s) to the MIDI output' % (len(notes), keys))


def reopen_handwritten_score(road, saved):
    """File > Open of the saved score in the same run: the open score and its window give way
    to it, and the marker that guards the read is gone once it is read."""
    road.step = 'File > Open of the saved handwritten score in the same run'
    before = road.document('ScrivletM').hwnd

    def reopened():
        document = road.document('ScrivletM')
        return document and document.hwnd != before
    road.open_file(saved)
    # The open score's window closes before the file is read; the read score gets a new one.
    road.answer_boxes('reopening the handwritten score', reopened, yes=False)
    if road.document('OutputM'):
        raise RoadFailure('a score window opened beside the reopened handwritten score')
    if os.path.exists(handwriting_state_file('.fopencrash')):
        raise RoadFailure('reading the handwritten score left its marker .fopencrash')
    road.shot('handwritten-score-reopened')


def mean_grey(picture):
    return sum(picture[2]) / max(len(picture[2]), 1)


def writing_area(road, document):
    """The handwriting window's writing area, its client's left and top, and its width."""
    # A window just opened lists its panes a moment after the window itself.
    area = road.wait('the handwriting window\'s writing area', lambda d: road.view(document, 'Scrivlet'), DIALOG_WAIT)
    left, top, right, _ = area.client
    return area, left, top, right - left


def eraser_box(road, document):
    """The eraser's tool button. The right-hand row on the road's display: Full screen, Size, then
    the tools 25 to 30 (a first start keeps them in the toolbar on a window this size); the eraser
    is the sixth."""
    _, left, top, width = writing_area(road, document)
    return left + width - 386, top + 20, left + width - 370, top + 36


def instrument_row_middle(height, width, row):
    """The window y of the middle of row `row` of the instrument menu's first column, opened
    under Add part of a score without parts (the button's bottom at 94): the window fits a menu
    taller than itself as the program does, moving it up (in a portrait window no higher than
    48), dropping up to 4 pixels of its 8-pixel margins, then taking the same height off every
    row. Its first column has 12 rows, the second 10 rows and 3 gaps."""
    top = 94
    tops = [8 + 48 * i for i in range(12)]
    heights = [48] * 12
    bottom = top + 8 + 48 * 12 + 8
    if bottom > height:
        d = min(max(top - (48 if width < height else 0), 0), bottom - height)
        top, bottom = top - d, bottom - d
    if bottom > height:
        over = (bottom - height - 1) // 2
        t = min(over + 1 if over < 3 else 4, tops[0])
        tops = [y - t for y in tops]
        bottom -= 2 * t
    if bottom > height:
        v = (bottom - height - 1) // 12 + 1
        tops = [y - v * i for i, y in enumerate(tops)]
        heights = [h - v for h in heights]
        bottom -= max(12 * v, 10 * v + 3 * (v // 2))
        m = max(min((height - bottom) // 2, 8 - tops[0]), 0)
        tops = [y + m for y in tops]
    return top + tops[row] + heights[row] // 2


def handwriting_controls(road, document):
    """The handwriting window's own-drawn controls and menus react to clicks. A new score has no
    parts: the instrument menu shows by itself under the Add part button (at the left under the
    toolbar), its names painted in a white box. A click elsewhere (on the eraser's tool button)
    only closes it; clicked again, the eraser becomes the chosen tool (its disc turns grey). Add
    part opens the menu again, and Piano, chosen from it, adds the piano: its staff lines are
    painted across the area. Returns the eraser's grey before it was chosen."""
    area, left, top, width = writing_area(road, document)
    height = area.client[3] - top

    def box(x0, y0, x1, y1):
        return left + x0, top + y0, left + x1, top + y1
    # The first two names of the menu's first column, right of its 80-pixel margin.
    names = box(86, 102, 186, 198)

    def menu_shown(p):
        return dark_pixels(p) > 20, '%d dark pixels where the menu\'s first names are' % dark_pixels(p)
    eraser = eraser_box(road, document)
    road.seen('handwriting-controls', 'a score without parts shows the instrument menu', names, menu_shown)
    before = road.shot('handwriting-controls')
    eraser_grey = mean_grey(screen.grey_region(before, eraser))
    road.point_at(area)
    # The first click only closes the menu; the second chooses the tool. Both
    # are looked at once, in the eraser's disc: the leg's time is short.
    road.click(left + width - 378, top + 28)
    road.click(left + width - 378, top + 28)
    road.seen('handwriting-eraser-chosen', "the eraser's tool button is the chosen tool",
              eraser, lambda p: (mean_grey(p) < eraser_grey - 20,
                                 'its disc is grey %d (%d before)' % (mean_grey(p), eraser_grey)))
    road.click(left + 28, top + 72)
    road.seen('handwriting-instrument-menu', 'Add part opens the instrument menu', names, menu_shown)
    # Piano: the last row of the first column.
    road.click(left + 86 + 20, top + instrument_row_middle(height, width, 11))
    road.seen('handwriting-part-added', 'Piano adds a part whose staves are painted',
              box(width // 2 - 20, 0, width // 2 + 20, height), staff_lines_judge)
    return eraser_grey


def dark_pixels(picture):
    return sum(1 for v in picture[2] if v < 128)


def ink_pixels(png, rect):
    """Pixels of the handwriting ink's blue inside rect: bright blue well above red, which
    leaves out the engraved music (black and greys) and the navy bar-range band."""
    left, top, right, bottom = rect
    rgb = subprocess.run(['convert', png, '-crop', '%dx%d+%d+%d' % (right - left, bottom - top, left, top),
                          '+repage', '-depth', '8', 'rgb:-'], capture_output=True, check=True).stdout
    return sum(1 for i in range(0, len(rgb) - 2, 3) if rgb[i + 2] > 160 and rgb[i + 2] - rgb[i] > 60)


def ink_and_pale_pixels(png, rect):
    """Pixels inside rect of the ink's blue (as ink_pixels counts them) and of dimmed ink: a pale
    blue, light and only a little bluer than red."""
    left, top, right, bottom = rect
    rgb = subprocess.run(['convert', png, '-crop', '%dx%d+%d+%d' % (right - left, bottom - top, left, top),
                          '+repage', '-depth', '8', 'rgb:-'], capture_output=True, check=True).stdout
    ink = pale = 0
    for i in range(0, len(rgb) - 2, 3):
        r, b = rgb[i], rgb[i + 2]
        if b > 160 and b - r > 60:
            ink += 1
        elif b > 200 and 20 < b - r <= 60:
            pale += 1
    return ink, pale


def ink_columns(png, rect):
    """The ink's blue pixels (as ink_pixels counts them) in each column of rect, left to right."""
    left, top, right, bottom = rect
    w = right - left
    rgb = subprocess.run(['convert', png, '-crop', '%dx%d+%d+%d' % (w, bottom - top, left, top), '+repage',
                          '-depth', '8', 'rgb:-'], capture_output=True, check=True).stdout
    counts = [0] * w
    for i in range(0, len(rgb) - 2, 3):
        if rgb[i + 2] > 160 and rgb[i + 2] - rgb[i] > 60:
            counts[(i // 3) % w] += 1
    return counts


def engraved_region(png, rect):
    """The screenshot inside rect as a grey picture of the engraved music alone: the engraver's
    black and navy stay dark, also where the ink's translucent blue lies over them; everything
    else, the ink itself among it, is paper."""
    left, top, right, bottom = rect
    w, h = right - left, bottom - top
    rgb = subprocess.run(['convert', png, '-crop', '%dx%d+%d+%d' % (w, h, left, top), '+repage', '-depth', '8',
                          'rgb:-'], capture_output=True, check=True).stdout
    grey = bytearray(b'\xff' * (w * h))
    for i in range(w * h):
        r, g, b = rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]
        if max(r, g, b) < 110 or (r < 80 and g < 80 and 100 <= b < 186):
            grey[i] = 0
    return w, h, bytes(grey)


def zoom_to_100(road):
    """View > Zoom > Zoom to 100% in the score window: a whole page fitted into the window (a
    new score's page reaches down to its copyright line) draws heads too small to tell."""
    road.menu('v', 'z', '1')
    time.sleep(1)


def heads_at_pitch(picture, offset_lines):
    """Judges a picture of engraved music: some filled notehead lies in the second space from the
    bottom of a stave (an A in the treble clef, where the road writes its notes); the heads and
    their places in staff positions (half spaces above the bottom line) are told."""
    found = screen.staves(picture)
    heads = screen.noteheads(picture, found)
    places = []
    for left, top, right, bottom in heads:
        middle = (top + bottom) / 2
        stave = min(found, key=lambda f: abs((f[0] + f[1]) / 2 - middle))
        places.append(round(2 * (stave[1] - middle) / stave[2], 1))
    right = [p for p in places if abs(p - offset_lines) <= 0.6]
    return bool(right), '%d staves, filled heads at positions %s (%s wanted)' % (len(found), places, offset_lines)


# Staff positions (half spaces above the bottom line) of the road's notes: the third space from
# the top, an A in the treble clef.
WRITTEN_PLACE = 3


# The program's process while the road runs it (drag waits for it to be idle).
program_pid = None

# Under load a busy program sees the moves of a stroke late, and Wine's X driver merges the moves
# that wait for it into the last one before the system's mouse history sees them, so the program
# cannot get them back: a stroke begins with a straight cut across its first turns, a head loses
# its loop, a rest its blob. A hand does not write on while the program still takes in the last
# symbol, and rests a moment where it sets the pen down: drag waits up to PEN_IDLE_WAIT seconds
# for the program to idle before the press, and after it up to PEN_DOWN_REST seconds (the press
# makes the program lay the bar out afresh), which stays well under the 350 ms hold that makes a
# still press a long press. On a quiet machine each wait ends after a few looks.
PEN_IDLE_WAIT = 3.0
PEN_DOWN_REST = 0.25
IDLE_LOOK = 0.02      # seconds between two looks at the program's threads
IDLE_LOOKS = 3        # looks in a row that find none of them running
# How long the pen slows at a written symbol's sharp turn, so that the turn is a move of its own.
TURN_REST = 0.12


def program_running(pid):
    """Whether a thread of the process runs or waits for a core (False once it is gone). Its
    share of processor time would not do: on a loaded machine a busy program gets little."""
    try:
        tasks = os.listdir('/proc/%d/task' % pid)
    except OSError:
        return False
    for task in tasks:
        try:
            with open('/proc/%d/task/%s/stat' % (pid, task)) as f:
                if f.read().rsplit(')', 1)[1].split()[0] == 'R':
                    return True
        except (OSError, IndexError):
            pass
    return False


def wait_for_program_idle(longest):
    """Returns once IDLE_LOOKS looks in a row found the program idle, or after longest seconds."""
    if program_pid is None:
        return
    end, idle = time.monotonic() + longest, 0
    while idle < IDLE_LOOKS and time.monotonic() < end:
        idle = 0 if program_running(program_pid) else idle + 1
        if idle < IDLE_LOOKS:
            time.sleep(IDLE_LOOK)


def drag(points, pause=0.03, settle=(), settle_pause=0.5):
    """A press, moves through the points and a release with the left button, as a user's
    mouse gives them: the press once the program is idle, the moves after a rest at the first
    point (PEN_DOWN_REST). One xdotool run gives the moves, so the pauses are the moves' own,
    not the time it takes to start a process for each. The pen rests settle_pause on the
    points whose indices are in settle: moves that reach a busy window are merged into the
    last one, and a lasso keeps its corners only if each is handled on its own."""
    wait_for_program_idle(PEN_IDLE_WAIT)
    subprocess.run(['xdotool', 'mousemove', str(points[0][0]), str(points[0][1]), 'mousedown', '1'], check=True)
    wait_for_program_idle(PEN_DOWN_REST)
    command = ['xdotool']
    for i, (x, y) in enumerate(points[1:], 1):
        if i > 1:
            command += ['sleep', str(pause)]
        command += ['mousemove', str(x), str(y)]
        if i in settle:
            command += ['sleep', str(settle_pause)]
    command += ['sleep', str(pause), 'mouseup', '1']
    subprocess.run(command, check=True)
    time.sleep(0.3)


def sharp_turns(points, degrees=45):
    """Indices of the points where the path turns by more than degrees (a rest's corners, a
    sharp's ends), not the small wobbles of points rounded to whole pixels along a line."""
    turns = []
    for i in range(1, len(points) - 1):
        (x0, y0), (x1, y1), (x2, y2) = points[i - 1], points[i], points[i + 1]
        a, b = math.atan2(y1 - y0, x1 - x0), math.atan2(y2 - y1, x2 - x1)
        turn = abs((b - a + math.pi) % (2 * math.pi) - math.pi)
        if (x0, y0) != (x1, y1) and (x1, y1) != (x2, y2) and math.degrees(turn) > degrees:
            turns.append(i)
    return turns


def staff_rows(picture, top):
    """Screen rows of the dark runs (staff lines) in a strip whose picture starts at row top."""
    w, h, pixels = picture
    rows, inside = [], False
    for y in range(h):
        row = pixels[y * w:(y + 1) * w]
        dark = w > 0 and sum(row) / w < 128
        if dark and not inside:
            rows.append(top + y)
        inside = dark
    return rows


def new_scrivlet_score(road, step, started):
    """The program started afresh on a fresh profile (its first screenshot named started) and File >
    New Scrivlet Score chosen: the handwriting window it opens."""
    road.step = step
    fresh_profile()
    road.start(started)
    road.menu('f', 'n')
    return road.wait('the handwriting window', lambda d: road.document('ScrivletM'), DIALOG_WAIT)


def write_and_delete_ink(road, document):
    """With the writing pen, a note head and its stem written with the mouse in the new part's
    staff are painted as ink where they were written; a lasso around them selects them, dragged
    sideways past the bar line they move into the next bar (painted there, gone from their own),
    and dragging the selection out of the writing area deletes it: held there it is painted
    pale, and let go the ink is gone. A stroke written there is taken away by the eraser dragged
    across it, which stays the chosen tool (the leg's restart checks that the tool is kept)."""
    road.step = 'writing with the mouse'
    area, left, top, width = writing_area(road, document)
    # In the first bar's right half, three and a half spaces before its bar line: the lasso
    # reaches three spaces either side of the note, so it stays clear of the bar line, of the
    # bar's removal marker in its middle and of the header bar (the clef's column, left of the
    # first bar), where a lasso begun selects nothing. A new score opens at the view's origin,
    # with the header bar and its signatures in the window's left half.
    first, last, space, x, mid, r, box, before, ink_before = write_head_and_stem(road, document,
                                                                                 before_bar_line=3.5)
    # The pen-up hands the bar to the recogniser on its worker; give the run
    # time to end before the ink is taken away (the profile it leaves is
    # checked at exit).
    time.sleep(3)
    road.step = 'selecting and deleting ink with the mouse'
    loop = [(int(x - 3 * space), int(first - 5 * space)), (int(x + 3 * space), int(first - 5 * space)),
            (int(x + 3 * space), int(last + space)), (int(x - 3 * space), int(last + space)),
            (int(x - 3 * space), int(first - 5 * space) + 2)]
    lasso = []
    for (x0, y0), (x1, y1) in zip(loop, loop[1:]):
        lasso += [(x0 + (x1 - x0) * k // 6, y0 + (y1 - y0) * k // 6) for k in range(6)]
    lasso.append(loop[-1])
    drag(lasso, settle=range(6, len(lasso), 6))
    lassoed = road.shot('handwriting-ink-lassoed')
    # Sideways from the stem until the head's left lies two spaces past the bar line after the
    # note (the bar grew to fit the note, so the line is found again): let go there, the
    # selection's left edge is in the next bar, which takes it.
    staff = [int(first + k * space) for k in range(4)] + [last]
    found = bar_lines(screen.grey_region(lassoed, (left, 0, left + width, area.client[3])), left, staff)
    after = [b for b in found if b[0] > x + r + 2]
    if not after:
        raise RoadFailure('no bar line is painted after the written note (%s)' % found)
    stem = (int(x + r), int(mid - 2 * space))
    shift = int(after[0][1] + 2 * space - (x - r))
    drag([stem] + [(stem[0] + shift * k // 8, stem[1]) for k in range(1, 9)], settle=(1, 8))
    # The bar it left narrows to its emptiness, so the note is painted in the next bar left of
    # where it was let go: anywhere right of its own column, short of the right chevron.
    beyond = (box[2], box[1], left + width - 60, box[3])
    road.seen('handwriting-ink-moved', 'the selection dragged past the bar line is painted in the next bar', beyond,
              lambda n: (n > ink_before + 2 * space, '%d ink pixels there, %d before' % (n, ink_before)),
              reader=ink_pixels)
    road.seen('handwriting-ink-moved-away', 'the moved selection is gone from its own bar', box,
              lambda n: (n <= ink_before + space, '%d ink pixels left, %d before the ink' % (n, ink_before)),
              reader=ink_pixels)
    # Up out of the part's writing area (the part's panel begins a little above its staff), from
    # the moved stem: the column of the most ink.
    columns = ink_columns(road.shot('handwriting-ink-moved-stem'), beyond)
    stem = (beyond[0] + columns.index(max(columns)), stem[1])
    out = [stem] + [(stem[0], stem[1] - k * (stem[1] - top - 60) // 8) for k in range(1, 9)]
    command = ['xdotool', 'mousemove', str(out[0][0]), str(out[0][1]), 'mousedown', '1']
    for px, py in out[1:]:
        command += ['sleep', '0.03', 'mousemove', str(px), str(py)]
    # Held there, before the button is let go, the selection is painted pale: what letting go
    # will delete.
    subprocess.run(command, check=True)
    try:
        road.seen('handwriting-ink-held-out', 'the selection held out of the area is painted dimmed', beyond,
                  lambda n: (4 * n[0] < n[1] and n[1] > 2 * space,
                             '%d pixels of the ink\'s blue, %d pale blue' % n), reader=ink_and_pale_pixels)
    finally:
        subprocess.run(['xdotool', 'mouseup', '1'], check=True)
    time.sleep(0.3)
    # The ink's own blue is counted: the bar's engraved staves and barlines share the column.
    road.seen('handwriting-ink-deleted', 'the lassoed ink dragged out of the area is gone', beyond,
              lambda n: (n <= ink_before + space, '%d ink pixels, %d before the ink' % (n, ink_before)),
              reader=ink_pixels)
    road.step = 'erasing ink with the mouse'
    # A stem's stroke where the note was, slowly (no flick), then the eraser across it.
    drag([(stem[0], int(mid - 3 * space + k * space * 3 / 8)) for k in range(9)])
    road.seen('handwriting-ink-to-erase', 'a stroke written where the note was is painted', beyond,
              lambda n: (n > ink_before + space, '%d ink pixels, %d before' % (n, ink_before)), reader=ink_pixels)
    road.click(left + width - 378, top + 28)  # the eraser again
    across = int(mid - 1.5 * space)
    drag([(int(stem[0] - 2 * space + k * space / 4), across) for k in range(17)])
    road.seen('handwriting-ink-erased', 'the eraser dragged across the stroke takes it away', beyond,
              lambda n: (n <= ink_before + space, '%d ink pixels, %d before the ink' % (n, ink_before)),
              reader=ink_pixels)


def signature_columns(picture, left, lines, right):
    """The window x ranges, left of x `right`, of the groups of columns whose dark ink (engraved
    or written black, not the grey of a header's dashed line or its key of no accidentals) reaches
    both the staff's top space and its bottom space: a clef and a time signature's two numbers
    do, a rest or a note's head does not."""
    w, h, pixels = picture
    space = (lines[4] - lines[0]) / 4.0
    upper = range(int(lines[0] + 0.2 * space), int(lines[1]))
    lower = range(int(lines[3] + 0.2 * space), int(lines[4]))
    groups = []
    for x in range(60, min(w, right - left)):  # clear of the area's dark left edge
        if any(pixels[y * w + x] < 110 for y in upper) and any(pixels[y * w + x] < 110 for y in lower):
            if groups and groups[-1][1] >= left + x - 2:
                groups[-1][1] = left + x
            else:
                groups.append([left + x, left + x])
    return groups


def retyped_time_signature(road, document):
    """With the writing pen, a tap on the header's time signature (the piano's four-four) selects
    it, painted in the ink's blue, and a second tap a moment later opens the program's prompt for a
    new one, proposing "4 4": "7 3" is refused with a message and the prompt comes back, and "3 4"
    writes three-four: the signature's upper half is painted anew (the 4 become a 3) while its
    lower half stays. Edit > Undo gives four-four back. The eraser is chosen again at the end."""
    road.step = "the header's time signature retyped"
    area, left, top, width = writing_area(road, document)
    bottom = area.client[3]
    road.point_at(area)
    road.click(left + width - 128, top + 28)  # the writing pen
    lines = staff_lines_on_screen(road, document, 'time-signature-before')
    space = (lines[4] - lines[0]) / 4.0
    shot = road.shot('time-signature-pen-chosen')
    picture = screen.grey_region(shot, (left, 0, left + width, bottom))
    # The area's left edge reads as a line across the staff.
    found = [b for b in bar_lines(picture, left, lines) if b[0] > left + 60]
    if not found:
        raise RoadFailure('no bar line across the staff (%s)' % shot)
    # The clef, then the time signature, in the header left of the first bar line.
    columns = signature_columns(picture, left, lines, found[0][0] - 2)
    if len(columns) < 2:
        raise RoadFailure('the header shows no clef and time signature left of x %d: %s (staff rows %s, %s)'
                          % (found[0][0], columns, lines, shot))
    x0, x1 = columns[1]
    on = ((x0 + x1) // 2, int(lines[0] + space))
    upper = (x0 - 2, lines[0] + 1, x1 + 3, lines[2] - 1)
    lower = (x0 - 2, lines[2] + 2, x1 + 3, lines[4])
    road.click(*on)
    road.seen('time-signature-selected', 'a tap on the time signature selects it', (x0 - 2, lines[0], x1 + 3, lines[4]),
              lambda n: (n > space, '%d pixels of the ink colour' % n), reader=ink_pixels)
    selected = road.shot('time-signature-selected-again')
    time.sleep(1)  # no double tap
    road.click(*on)

    def dialog_saying(words):
        box = road.message_box()
        return box if box and words in road.box_text(box) else None
    prompt = road.wait('the time signature prompt', lambda d: dialog_saying('Enter time signature'), DIALOG_WAIT)
    road.shot('time-signature-prompt')
    road.keys(prompt, 'ctrl+a')
    road.type_text(prompt, '7 3')
    road.keys(prompt, 'Return')
    refusal = road.wait('the refusal of 7 3', lambda d: dialog_saying('unsupported time signature'), DIALOG_WAIT)
    road.shot('time-signature-refused')
    road.keys(refusal, 'Return')
    prompt = road.wait('the prompt again', lambda d: dialog_saying('Enter time signature'), DIALOG_WAIT)
    road.keys(prompt, 'ctrl+a')
    road.type_text(prompt, '3 4')
    road.keys(prompt, 'Return')

    def halves_changed(png, _):
        return pixels_painted_differently(selected, png, upper), pixels_painted_differently(selected, png, lower)
    road.seen('time-signature-retyped', 'the time signature is three-four: its upper number changed, its lower not',
              upper, lambda n: (n[0] > 4 * space and n[1] < n[0] / 4,
                                '%d pixels changed in the upper half, %d in the lower' % n), reader=halves_changed)
    road.menu('e', 'u')
    # Four-four as it was, selected or not.
    road.seen('time-signature-undone', 'Edit > Undo gives four-four back', upper,
              lambda n: (n < 2 * space, '%d pixels of the upper half differ from four-four' % n),
              reader=lambda png, _: min(pixels_painted_differently(shot, png, upper),
                                        pixels_painted_differently(selected, png, upper)))
    road.click(left + width - 378, top + 28)  # the eraser again


def undo_written_ink(road, document):
    """A head and stem written with the mouse, then Edit > Undo: no ink is left in the area
    (the earlier ink was deleted); Edit > Redo: it is painted again where it was written (the
    undo narrowed its bar, which must not move the view); a last Undo leaves the bar as it was."""
    road.step = 'undoing and redoing written ink'
    first, last, space, x, mid, r, box, before, ink_before = write_head_and_stem(road, document, x_share=0.45)
    area, left, top, width = writing_area(road, document)
    row = (left, box[1], left + width, box[3])
    # The Edit menu offers Undo once the recogniser has read the bar.
    time.sleep(3)
    road.menu('e', 'u')
    road.seen('handwriting-ink-undone', 'Edit > Undo takes the written head and stem away', row,
              lambda n: (n <= space, '%d ink pixels left in the area' % n), reader=ink_pixels)
    time.sleep(3)
    road.menu('e', 'r')
    road.seen('handwriting-ink-redone', 'Edit > Redo paints the head and stem again where they were written', box,
              lambda n: (n > ink_before + 2 * space, '%d ink pixels where they were written, %d before'
                         % (n, ink_before)), reader=ink_pixels)
    time.sleep(3)
    road.menu('e', 'u')
    road.seen('handwriting-ink-undone-again', 'a second Undo leaves the bar as it was', row,
              lambda n: (n <= space, '%d ink pixels left in the area' % n), reader=ink_pixels)


def open_palette(road, area, name):
    """Chooses the palette tool (its button left of the writing pen) and waits for its bands to
    settle: the screenshot that shows them and the bands, as (top, bottom) window rows. The bands
    are runs of rows across the area that choosing the tool painted differently from the screen
    before (its rows of symbols, fully slid in or still sliding); they are taken where two
    screenshots in a row find them, since a press on a band still sliding can miss its row and
    drag the view instead."""
    left, top, right, bottom = area.client
    width = right - left
    road.point_at(area)
    time.sleep(1)
    before = road.shot(name + '-unchosen')

    def painted_bands(png):
        rows = rows_painted_differently(before, png, (left + 60, top + 60, left + width - 60, bottom))
        found, start, last = [], None, None
        for y in rows + [None]:
            if y is not None and last is not None and y - last <= 3:
                last = y
                continue
            if start is not None and last - start >= 12:
                found.append((start, last + 1))
            start = last = y
        return found
    road.click(left + width - 178, top + 28)
    bands, seen = [], None
    for _ in range(16):
        time.sleep(0.5)
        shot = road.shot(name + '-open')
        bands = painted_bands(shot)
        if bands and bands == seen:
            return shot, bands
        seen = bands
        os.remove(shot)
        road.shots -= 1
    raise RoadFailure('no settled palette band is painted after choosing the palette tool (%s)' % bands)


def palette_row_symbols(png, left, width, band):
    """The window x ranges of the symbols shown in a palette band: its dark columns, grouped."""
    band_top, band_bottom = band
    x0, y0, x1, y1 = left, band_top, left + width, band_bottom
    data = subprocess.run(['convert', png, '-crop', '%dx%d+%d+%d' % (x1 - x0, y1 - y0, x0, y0), '+repage',
                           '-depth', '8', 'rgb:-'], capture_output=True, check=True).stdout
    cells = [sum(data[i:i + 3]) for i in range(0, len(data) - 2, 3)]
    rows = band_bottom - band_top
    # From the band's own colour on: the area's left edge is a dark frame line.
    paper = sorted(cells)[len(cells) // 2]
    dark = [x > 3 and any(cells[y * width + x] < paper - 150 for y in range(rows)) for x in range(width)]
    groups, start = [], None
    for x, d in enumerate(dark + [False]):
        if d and start is None:
            start = x
        if not d and start is not None:
            groups.append((left + start, left + x))
            start = None
    return groups


def drag_out_of_row(entry, target, away):
    """Drags a palette symbol from its entry to the target: straight out of the row towards the
    staff first (away: +1 down, -1 up), which takes the symbol, then to the target. The pen rests
    on each point out of the row and on the last one: a busy window merges moves, and a take-out
    seen as one long move sideways scrolls the row instead of taking the symbol."""
    path = [entry] + [(entry[0], entry[1] + away * k * 10) for k in range(1, 5)]
    last = path[-1]
    path += [(last[0] + (target[0] - last[0]) * k // 10, last[1] + (target[1] - last[1]) * k // 10)
             for k in range(1, 11)]
    drag(path, pause=0.05, settle=(1, 2, 3, 4, len(path) - 1))


def palette_symbol(road, document):
    """The palette tool's button opens its symbol rows in the tool bands around the part's staff; a
    symbol dragged out of its row (the sharp of the upper row, or the fermata of the lower one when
    the upper band lies under the toolbar) and let go in the staff is written there as ink: its
    blue is painted where it was let go. The eraser is chosen again at the end."""
    road.step = 'a palette symbol dragged into a bar'
    area, left, top, width = writing_area(road, document)
    bottom = area.client[3]
    strip = (left + width // 2 - 20, top, left + width // 2 + 20, bottom)
    lines = staff_rows(screen.grey_region(road.shot('palette-before'), strip), top)
    if len(lines) < 5:
        raise RoadFailure('the part has %d staff lines to drop a symbol on' % len(lines))
    space = max((lines[4] - lines[0]) / 4.0, 4.0)
    shot, bands = open_palette(road, area, 'palette')
    # The upper row when its band lies above the staff, else the lower row.
    upper = [b for b in bands if b[1] <= lines[0]]
    band = upper[0] if upper else bands[-1]
    which, index = ('sharp', 5) if upper else ('fermata', 4)
    # The k-th group of dark columns is the k-th symbol.
    groups = palette_row_symbols(shot, left, width, band)
    if len(groups) <= index:
        raise RoadFailure('the palette row shows %d symbols (%s)' % (len(groups), shot))
    entry = ((groups[index][0] + groups[index][1]) // 2, (band[0] + band[1]) // 2)
    # Let go in the staff of the first music bar, three and a half spaces before its bar line,
    # where the note written before was deleted: a new score opens at the view's origin, so the
    # row's symbols stand over the header bar (the clef's column), and a symbol let go past the
    # part's last bar keeps its selection, as any selection does.
    found = bar_lines(screen.grey_region(shot, (left, 0, left + width, bottom)), left, lines)
    room = [b for b in found if b[0] - 6 * space >= left + 60]
    target = (int(room[0][0] - 3.5 * space) if room else entry[0] + int(space), int(lines[0] + 2 * space))
    box = (int(target[0] - 4 * space), int(lines[0] - 3 * space), int(target[0] + 4 * space),
           int(lines[4] + 3 * space))
    ink_before = ink_pixels(shot, box)
    drag_out_of_row(entry, target, 1 if upper else -1)
    road.seen('palette-symbol-placed', 'the dragged %s is written as ink where it was let go' % which, box,
              lambda n: (n > ink_before + 2 * space, '%d ink pixels, %d before' % (n, ink_before)),
              reader=ink_pixels)
    time.sleep(1)
    road.shot('palette-symbol-dropped')
    road.click(left + width - 378, top + 28)  # the eraser again (the restart checks the tool)


def upright_columns(picture, top, staves, least=1.2, most=3.2):
    """For each stave (top line's row, bottom line's row, space), the columns of a picture (window
    top `top`) with an upright run of ink between least and most spaces tall, from two spaces
    above the stave to one below it: a flat's or a sharp's stem (a staff line crossing it does
    not break it), not a rest (flat), a bar line (the stave's height and more) or a note's stem
    (with its head)."""
    w, h, pixels = picture
    counts = []
    for first, last, space in staves:
        y0, y1 = max(0, int(first - 2 * space) - top), min(h, int(last + space) - top)
        columns = 0
        for x in range(w):
            run, found = 0, False
            for y in range(y0, y1 + 1):
                if y < y1 and pixels[y * w + x] < 200:
                    run += 1
                    continue
                found = found or least * space <= run <= most * space
                run = 0
            columns += found
        counts.append(columns)
    return counts


def palette_signature(road, document):
    """With two parts on the screen (the piano's two staves above the flute's, the flute's the
    current part), the key signature of the palette's lower row (its flat, between the clef and
    the common time at the row's end) dragged into the flute's last bar is written into that bar
    of every part: a flat's upright stem stands where it was let go on all three staves (the
    piano's once the recogniser has engraved its bar again). Edit > Undo takes it out of every
    part, and Edit > Redo puts it back into all three."""
    road.step = 'a key signature dragged from the palette into a bar of two parts'
    area, left, top, width = writing_area(road, document)
    bottom = area.client[3]
    shown = (left + 60, top + 60, left + width - 60, bottom)
    first = road.shot('signature-before')
    staves = [(shown[1] + t, shown[1] + b, space)
              for t, b, space in screen.staves(screen.grey_region(first, shown))]
    if len(staves) != 3:
        raise RoadFailure("%d staves are shown, not the piano's two and the flute's (%s)" % (len(staves), first))
    flute_top, flute_bottom, space = staves[-1]
    lines = [int(round(flute_top + k * (flute_bottom - flute_top) / 4)) for k in range(5)]
    shot, bands = open_palette(road, area, 'signature-palette')
    lower = [b for b in bands if b[0] >= flute_bottom]
    if not lower:
        raise RoadFailure("no palette band below the flute's staff: %s (%s)" % (bands, shot))
    groups = palette_row_symbols(shot, left, width, lower[0])
    if len(groups) < 3:
        raise RoadFailure('the lower palette row shows %d symbols (%s)' % (len(groups), shot))
    entry = ((groups[-2][0] + groups[-2][1]) // 2, (lower[0][0] + lower[0][1]) // 2)
    # The last bar line across the flute's staff ends the score: let go three and a half spaces
    # before it, right of the note at the bar's start. The rests in the bar's middle move right
    # when the signature widens the bar; they are flat, and a flat's stem is what is looked for.
    found = bar_lines(screen.grey_region(shot, (left, 0, left + width, bottom)), left, lines)
    if not found:
        raise RoadFailure("no bar line across the flute's staff (%s)" % shot)
    target = (int(found[-1][0] - 3.5 * space), int(flute_top + 2 * space))
    seen_area = (int(target[0] - 2 * space), int(staves[0][0] - 2 * space), int(target[0] + 4 * space),
                 int(flute_bottom + space))
    before = upright_columns(screen.grey_region(first, seen_area), seen_area[1], staves)
    if any(before):
        raise RoadFailure('upright strokes stand where the flat is to go before it is dropped: %s (%s)'
                          % (before, first))
    drag_out_of_row(entry, target, -1)
    # The eraser again: the palette's upper band covers the piano's lower staff.
    road.click(left + width - 378, top + 28)

    def in_every_part(picture):
        counts = upright_columns(picture, seen_area[1], staves)
        return all(counts), 'upright stem columns on the three staves: %s' % counts

    def in_no_part(picture):
        counts = upright_columns(picture, seen_area[1], staves)
        return not any(counts), 'upright stem columns on the three staves: %s' % counts
    road.seen('signature-dropped', "the flat dragged into the flute's bar is written into that bar of both parts",
              seen_area, in_every_part)
    time.sleep(2)
    road.menu('e', 'u')
    road.seen('signature-undone', 'Edit > Undo takes the flat out of both parts', seen_area, in_no_part)
    time.sleep(2)
    road.menu('e', 'r')
    road.seen('signature-redone', 'Edit > Redo writes the flat into both parts again', seen_area, in_every_part)


def instrument_deleted_and_undone(road, document):
    """The flute, the current part, deleted with its part menu: the part menu (the disc above the
    flute's + button) puts Delete, a cross, at the right end of the flute's band, found as the rows
    painted differently there; a click on it leaves the piano's two staves alone in the area.
    Edit > Undo gives the flute back: three staves again, the same distances apart as before."""
    road.step = 'the flute deleted from its part menu and given back by Edit > Undo'
    area, left, top, width = writing_area(road, document)
    bottom = area.client[3]
    shown = (left + 60, top + 60, left + width - 60, bottom)
    before = road.shot('delete-before')
    staves = screen.staves(screen.grey_region(before, shown))
    if len(staves) != 3:
        raise RoadFailure("%d staves are shown, not the piano's two and the flute's (%s)" % (len(staves), before))
    gaps = [b[0] - a[0] for a, b in zip(staves, staves[1:])]
    plus_x, plus_y = plus_button(before, left, top, bottom, 'the flute')
    road.click(plus_x, plus_y - 41)
    # Delete stands 28 pixels left of the band's right end, on the band's middle row.
    column = (left + width - 50, top + 52, left + width - 6, bottom)
    offered, rows = shot_until(road, 'delete-offered', lambda png: rows_painted_differently(before, png, column))
    if not rows:
        raise RoadFailure('the part menu at (%d, %d) put no Delete at the right end (%s)'
                          % (plus_x, plus_y - 41, offered))
    road.click(left + width - 28, (rows[0] + rows[-1]) // 2)

    def piano_alone(picture):
        found = screen.staves(picture)
        return len(found) == 2, '%d staves' % len(found)
    road.seen('instrument-deleted', "Delete takes the flute away, the piano's staves left", shown, piano_alone)
    time.sleep(1)
    road.menu('e', 'u')

    def flute_back(picture):
        found = screen.staves(picture)
        again = [b[0] - a[0] for a, b in zip(found, found[1:])]
        same = len(found) == 3 and all(abs(a - b) <= 2 for a, b in zip(again, gaps))
        return same, '%d staves %s rows apart, %s before' % (len(found), again, gaps)
    road.seen('instrument-undone', 'Edit > Undo gives the flute back below the piano', shown, flute_back)


def instrument_renamed_and_undone(road, document):
    """A tap on the part's name at the right end of the title ("Scrivlet Score 1 - Flute") asks
    for the instrument's new name; "Flute Solo" typed there and Enter: the title shows more
    letters. Edit > Undo gives the flute its name back: the title as before. The title is read
    right of the Undo and Redo buttons (Redo comes and goes with the history)."""
    road.step = 'the flute renamed by a tap on its name in the title, the rename undone'
    area, left, top, width = writing_area(road, document)
    title_box = (left + 160, top + 8, left + width - 400, top + 48)
    before_png = road.shot('rename-before')
    picture = screen.grey_region(before_png, title_box)
    letters = title_pixels(picture)
    dark = [x for x in range(picture[0]) if any(picture[2][y * picture[0] + x] < 170 for y in range(picture[1]))]
    if letters < 100 or not dark:
        raise RoadFailure('no title is shown to tap (%d title pixels, %s)' % (letters, before_png))
    road.click(title_box[0] + dark[-1] - 12, top + 28)
    prompt = road.wait('the rename prompt', lambda d: road.message_box(), DIALOG_WAIT)
    road.shot('rename-prompt')
    road.keys(prompt, 'ctrl+a')
    road.type_text(prompt, 'Flute Solo')
    road.keys(prompt, 'Return')
    road.seen('renamed', 'the title names the flute by its new name', title_box,
              lambda p: (title_pixels(p) > letters + 40, '%d title pixels, %d before' % (title_pixels(p), letters)))
    time.sleep(1)
    road.menu('e', 'u')
    road.seen('rename-undone', 'Edit > Undo gives the flute its name back', title_box,
              lambda p: (abs(title_pixels(p) - letters) <= 15,
                         '%d title pixels, %d before' % (title_pixels(p), letters)))


def instrument_moved_and_undone(road, document):
    """The flute moved above the piano: the part menu (the disc above the flute's + button) puts
    Move part up on the middle of the band's top, found as the first rows painted differently in
    the area's middle column; a click on it moves the flute above both parts of the piano, so the
    wide gap between two instruments now comes before the narrow one between the piano's staves.
    Edit > Undo puts the flute back below the piano."""
    road.step = 'the flute moved above the piano with Move part up, the move undone'
    area, left, top, width = writing_area(road, document)
    bottom = area.client[3]
    shown = (left + 60, top + 60, left + width - 60, bottom)
    before = road.shot('move-before')
    staves = screen.staves(screen.grey_region(before, shown))
    gaps = [b[0] - a[0] for a, b in zip(staves, staves[1:])]
    if len(staves) != 3 or gaps[0] >= gaps[1]:
        raise RoadFailure("not the piano's two staves above the flute's: %d staves %s rows apart (%s)"
                          % (len(staves), gaps, before))
    plus_x, plus_y = plus_button(before, left, top, bottom, 'the flute')
    road.click(plus_x, plus_y - 41)
    middle = left + width // 2
    offered, rows = shot_until(road, 'move-offered', lambda png: rows_painted_differently(
        before, png, (middle - 20, top + 52, middle + 20, bottom)))
    if not rows:
        raise RoadFailure('the part menu at (%d, %d) showed no move buttons (%s)' % (plus_x, plus_y - 41, offered))
    up = [r for r in rows if r < rows[0] + 40]
    road.click(middle, (up[0] + up[-1]) // 2)

    def order(wide_first):
        def judge(picture):
            found = screen.staves(picture)
            apart = [b[0] - a[0] for a, b in zip(found, found[1:])]
            right = len(found) == 3 and (apart[0] > apart[1]) == wide_first
            return right, '%d staves %s rows apart, %s before' % (len(found), apart, gaps)
        return judge
    road.seen('instrument-moved', 'Move part up puts the flute above the piano', shown, order(True))
    time.sleep(1)
    road.menu('e', 'u')
    road.seen('move-undone', 'Edit > Undo puts the flute back below the piano', shown, order(False))


def dark_text_left(png, rect, band):
    """The window x of the leftmost dark text pixel of rect's rows in band."""
    w, h, grey = screen.grey_region(png, rect)
    xs = [x for y in range(band[0] - rect[1], band[1] - rect[1] + 1) for x in range(w) if grey[y * w + x] < 120]
    return rect[0] + min(xs) if xs else None


def instrument_copied_and_undone(road, document):
    """The flute copied through the instrument menu (opened with the flute's + button): its
    "Transposition...", the last name of the menu's right-hand column, opens the transposition menu
    in its place, and "None", the only name of that menu's middle column, copies the flute
    untransposed after it: a fourth staff. Edit > Undo takes the copy away again."""
    road.step = 'the flute copied with Transposition... > None, the copy undone'
    area, left, top, width = writing_area(road, document)
    bottom = area.client[3]
    shown = (left + 60, top + 60, left + width - 60, bottom)
    road.point_at(area)
    before = road.shot('copy-before')
    if len(screen.staves(screen.grey_region(before, shown))) != 3:
        raise RoadFailure("not the piano's two staves and the flute's (%s)" % before)
    plus_x, plus_y = plus_button(before, left, top, bottom, 'the flute')
    road.click(plus_x, plus_y)
    area_box = (left, top + 52, left + width, bottom)
    opened, menu = shot_until(road, 'copy-instrument-menu', lambda png: white_box(before, png, area_box))
    if not menu:
        raise RoadFailure('the + button at (%d, %d) opened no menu (%s)' % (plus_x, plus_y, opened))
    right = ((menu[0] + menu[2]) // 2, menu[1], menu[2] - 4, menu[3])
    bands = text_bands(screen.grey_region(opened, right), right[1])
    x = dark_text_left(opened, right, bands[-1]) if bands else None
    if x is None:
        raise RoadFailure("the instrument menu's right-hand column shows no names (%s)" % opened)
    road.click(x + 20, (bands[-1][0] + bands[-1][1]) // 2)

    def transposition_menu(png):
        box = white_box(before, png, area_box)
        return box if box and box != menu else None
    shifted, box = shot_until(road, 'copy-transposition-menu', transposition_menu)
    if not box:
        raise RoadFailure('Transposition... opened no menu of its own (%s)' % shifted)
    third = (box[2] - box[0]) // 3
    middle = (box[0] + third, box[1], box[2] - third, box[3])
    names = text_bands(screen.grey_region(shifted, middle), middle[1])
    x = dark_text_left(shifted, middle, names[0]) if len(names) == 1 else None
    if x is None:
        raise RoadFailure('the transposition menu\'s middle column shows %d names, not "None" alone (%s)'
                          % (len(names), shifted))
    road.click(x + 10, (names[0][0] + names[0][1]) // 2)

    def staves(count):
        def judge(picture):
            found = screen.staves(picture)
            return len(found) == count, '%d staves' % len(found)
        return judge
    road.seen('instrument-copied', 'None copies the flute as a fourth staff', shown, staves(4))
    time.sleep(1)
    road.menu('e', 'u')
    road.seen('copy-undone', 'Edit > Undo takes the copy away', shown, staves(3))


def scores_section(road):
    """The frame's Scores pane: the page list's lower section, beside the lower of its two scroll
    bars, as a window rectangle."""
    pane = [w for w in road.desktop.refresh().descendants(road.frame(), 'ViewPages') if w.visible]
    if not pane:
        raise RoadFailure('the frame shows no page list pane')
    bars = [w for w in road.desktop.children(pane[0], 'ScrollBar') if w.visible]
    if len(bars) != 2:
        raise RoadFailure('the page list pane has %d scroll bars, not one for each section' % len(bars))
    bar = max(bars, key=lambda w: w.rect[1])
    return pane[0].client[0], bar.rect[1], bar.rect[0], pane[0].client[3]


def listed_scores(png, section):
    """The window y ranges of the entries listed in the Scores section, top to bottom: its rows of
    dark text under the section's "Scores" header."""
    return text_bands(screen.grey_region(png, section), section[1])[1:]


def text_middle(png, left, right, band):
    """The window x of the middle of the dark text in a band of rows between left and right."""
    w, h, pixels = screen.grey_region(png, (left, band[0], right, band[1] + 1))
    inked = [x for x in range(w) if any(pixels[y * w + x] < 120 for y in range(h))]
    return left + (inked[0] + inked[-1]) // 2


def marks_lost(before, after, shift, start, staves):
    """For each stave (top line's row, bottom line's row, space, in a picture's rows), the marks of
    the picture before that the picture after (the same place moved down by shift rows) lacks:
    pixels of the band from six spaces above the stave (a chord symbol) to three below it, from
    column start on, dark before (a faded part's grey included) with no pixel darker than the paper
    within one pixel of their place after. A part painted faded in one picture and in full in the
    other keeps its marks."""
    w, h, old = before
    new = after[2]
    lost = []
    for first, last, space in staves:
        count = 0
        for y in range(max(0, int(first - 6 * space)), min(h, int(last + 3 * space))):
            for x in range(start, w):
                if old[y * w + x] < 170 and not any(
                        0 <= y + shift + j < h and 0 <= x + i < w and new[(y + shift + j) * w + x + i] < 215
                        for j in (-1, 0, 1) for i in (-1, 0, 1)):
                    count += 1
        lost.append(count)
    return lost


def score_chosen_again(road, document):
    """The handwritten score left for a new one (File > New Scrivlet Score) and chosen again with a
    double click on its entry in the Scores pane, found on the screen as the row its entry had
    before, comes back whole: the frame's title names it again, the document's strip and the tool
    buttons are painted as before, its three staves (the piano's two and the flute's) are painted
    the same distances apart, and every mark right of the header
    (the written note, its copy and chord symbol, the rests, the flat in each staff) is painted again
    where it was, the view perhaps moved up or down as a whole. The pointer is kept off the pane
    while it is looked at: an entry under it is painted differently."""
    road.step = 'the handwritten score left and chosen again in the Scores pane'
    area, left, top, width = writing_area(road, document)
    shown = (left + 60, top + 60, left + width - 60, area.client[3])
    status = [w for w in road.desktop.children(road.frame(), 'msctls_statusbar32') if w.visible]
    away = status[0].centre() if status else (left + width // 2, top + 60)
    subprocess.run(['xdotool', 'mousemove', str(away[0]), str(away[1])], check=True)
    time.sleep(0.5)
    named = re.search(r'\[Scrivlet - (.+)\]$', road.frame().title)
    if not named:
        raise RoadFailure('the frame\'s title "%s" names no handwritten score' % road.frame().title)
    name = named.group(1)
    before_png = road.shot('chosen-again-before')
    before = screen.grey_region(before_png, shown)
    staves = screen.staves(before)
    if len(staves) != 3:
        raise RoadFailure("%d staves are shown, not the piano's two and the flute's (%s)" % (len(staves), before_png))
    heads = screen.noteheads(before, staves)
    if not heads:
        raise RoadFailure('no written note is shown before the score is left (%s)' % before_png)
    # The header (clef, signatures and the current part's dashed line) ends left of the first note.
    start = max(0, min(h[0] for h in heads) - int(staves[0][2]))
    # The document's strip and the area's tool buttons (the eraser chosen) look the same in both.
    strip = [w.rect for w in road.desktop.children(document, 'OwnToolbar') if w.visible]
    toolbars = strip + [(left + width - 400, top, left + width, top + 56)]
    section = scores_section(road)
    entries = listed_scores(before_png, section)
    if len(entries) != 1:
        raise RoadFailure('the Scores pane lists %d entries, not the one score (%s)' % (len(entries), before_png))

    own = '[Scrivlet - %s]' % name
    road.menu('f', 'n')
    road.wait('a new handwritten score', lambda d: d.top('OPT_MAN') and not d.top('OPT_MAN').title.endswith(own),
              DIALOG_WAIT)
    subprocess.run(['xdotool', 'mousemove', str(away[0]), str(away[1])], check=True)

    def both_listed(png):
        found = listed_scores(png, section)
        return found if len(found) == 2 else []
    listed_png, listed = shot_until(road, 'chosen-again-listed', both_listed)
    if not listed:
        raise RoadFailure('the Scores pane does not list the new score beside the earlier one (%s)' % listed_png)
    earlier = [e for e in listed if e[0] <= entries[0][1] and entries[0][0] <= e[1]]
    if len(earlier) != 1:
        raise RoadFailure('no entry of the Scores pane stands where %s was listed (%s)' % (name, listed_png))
    x, y = text_middle(listed_png, section[0], section[2], earlier[0]), (earlier[0][0] + earlier[0][1]) // 2
    subprocess.run(['xdotool', 'mousemove', str(x), str(y), 'click', '--repeat', '2', '--delay', '80', '1'],
                   check=True)
    try:
        road.wait('the title naming %s' % name, lambda d: d.top('OPT_MAN') and d.top('OPT_MAN').title.endswith(own),
                  DIALOG_WAIT)
    except RoadFailure:
        raise RoadFailure('%s chosen again in the Scores pane: the frame\'s title is "%s" (%s)'
                          % (name, road.frame().title, road.shot('chosen-again-title')))
    subprocess.run(['xdotool', 'mousemove', str(away[0]), str(away[1])], check=True)

    def whole(png):
        bars = [pixels_painted_differently(before_png, png, box) for box in toolbars]
        if any(n > 20 for n in bars):
            return False, 'pixels of the toolbars painted differently: %s' % bars
        picture = screen.grey_region(png, shown)
        found = screen.staves(picture)
        if len(found) != 3:
            return False, '%d staves' % len(found)
        shift = round(found[0][0] - staves[0][0])
        moved = [round(a[0] - b[0]) for a, b in zip(found, staves)]
        if any(abs(m - shift) > 1 for m in moved):
            return False, 'the staves moved by %s rows, not together' % moved
        lost = marks_lost(before, picture, shift, start, staves)
        return all(n <= 2 for n in lost), ('the toolbars painted as before, the staves moved by %d rows; pixels '
                                           'of their marks missing: %s' % (shift, lost))
    road.seen('chosen-again', '%s chosen again shows its parts and ink' % name, shown, whole,
              reader=lambda png, _: png)


# Pixels: the staff space a user zooms in to before writing a note (at the first start's zoom
# a space is about 6 pixels, too small to write a head the recogniser can read).
WRITING_SPACE = (15, 21)
SIZE_STEPS = 5  # the Size button's zoom steps before it comes back to the first


def staff_lines_on_screen(road, document, name):
    """The rows of the first part's five staff lines across the area, in a new screenshot (across
    its whole width: a removal marker or a bar line covers a narrow strip)."""
    area, left, top, width = writing_area(road, document)
    strip = (left + 60, top, left + width - 60, area.client[3])
    lines = staff_rows(screen.grey_region(road.shot(name), strip), top)
    if len(lines) < 5:
        raise RoadFailure('the part has %d staff lines to write on' % len(lines))
    return lines[:5]


def staff_in_view(road, document):
    """The staff's five line rows. The Size button keeps the window's middle, not the part, so a
    zoom can leave the staff above or below the window: choosing Scrivlet > Handwriting Area
    Overlaid again brings the current part back into view."""
    try:
        return staff_lines_on_screen(road, document, 'handwriting-before-ink')
    except RoadFailure:
        road.menu('s', 'o')
        time.sleep(1)
    return staff_lines_on_screen(road, document, 'handwriting-before-ink')


def zoom_in_to_write(road, document):
    """The toolbar's Size button (left of Full screen) steps the handwriting zoom up and back to
    the smallest, keeping the window's middle where it is: clicked until a staff space is as
    large as a user writes a note in. Gives the staff's five line rows."""
    road.step = "zooming in with the handwriting toolbar's Size button"
    area, left, top, width = writing_area(road, document)
    seen = []
    for _ in range(SIZE_STEPS + 1):
        lines = staff_in_view(road, document)
        space = (lines[4] - lines[0]) / 4.0
        seen.append(space)
        if WRITING_SPACE[0] <= space <= WRITING_SPACE[1]:
            return lines
        road.point_at(area)
        road.click(left + width - 78, top + 28)
    raise RoadFailure('no step of the Size button gives a staff space of %d to %d pixels (spaces seen: %s)'
                      % (WRITING_SPACE + (', '.join('%.1f' % s for s in seen),)))


def filled_head_and_stem(x, mid, space):
    """The points of a filled note head written as a user fills one with the mouse (an oval
    loop turning inwards three times, tilted as a head is) and its stem from the head's right
    side up three and a half spaces, in one stroke."""
    rx, ry, tilt, turns, steps = 0.6 * space, 0.42 * space, -0.35, 3, 16
    points = []
    for k in range(turns * steps + 1):
        a = 2 * math.pi * k / steps
        f = 1.0 - 0.6 * k / (turns * steps)
        ex, ey = rx * f * math.cos(a), ry * f * math.sin(a)
        points.append((int(round(x + ex * math.cos(tilt) - ey * math.sin(tilt))),
                       int(round(mid + ex * math.sin(tilt) + ey * math.cos(tilt)))))
    stem = int(round(x + 0.95 * rx))
    points.append((stem, int(mid)))
    return points + [(stem, int(mid - k * space / 2)) for k in range(1, 8)]


def rows_painted_differently(before, after, strip):
    """Screen rows of the strip whose grey differs between two screenshots."""
    w, h, a = screen.grey_region(before, strip)
    b = screen.grey_region(after, strip)[2]
    return [strip[1] + y for y in range(h)
            if sum(abs(a[y * w + i] - b[y * w + i]) for i in range(0, w, 4)) > w]


def pixels_painted_differently(before, after, rect):
    """Pixels of rect whose grey differs by more than 40 between two screenshots."""
    a = screen.grey_region(before, rect)[2]
    b = screen.grey_region(after, rect)[2]
    return sum(1 for u, v in zip(a, b) if abs(u - v) > 40)


def typed_text(road, document):
    """The text tool's toolbar button opens a band above and one below the part's staff; a tap
    in the lower band asks for a text, and the text typed there ("dolce", then Enter) is painted
    under the staff where the tap was. The eraser is chosen again at the end (the leg's restart
    checks that the tool is kept)."""
    road.step = 'a text typed with the text tool'
    # Zoomed out, the piano's two staves and the band under them fit the window.
    zoom_out(road, document)
    area, left, top, width = writing_area(road, document)
    lines = staff_lines_on_screen(road, document, 'handwriting-before-text-tool')
    before = road.shot('handwriting-pen-chosen')
    road.point_at(area)
    road.click(left + width - 228, top + 28)  # the text tool, third from the right of the tools
    strip = (left + 60, top + 60, left + width - 60, area.client[3])
    # The bands slide in: the lower one is where two screenshots in a row find it.
    below, end = None, min(time.monotonic() + SETTLE_WAIT, road.deadline)
    while True:
        time.sleep(0.5)
        banded = road.shot('handwriting-text-tool-chosen')
        found = [r for r in rows_painted_differently(before, banded, strip) if r > lines[4]]
        if found and found == below:
            break
        if time.monotonic() > end:
            raise RoadFailure('the text tool shows no settled band under the staff (rows %s)' % found)
        below = found
        os.remove(banded)
        road.shots -= 1
    band_top, band_bottom = below[0], below[-1]
    x = left + int(width * 0.6)
    space = (lines[4] - lines[0]) / 4.0
    # From under the staff to the band's bottom: the text stands on the part's bottom edge.
    box = (x - int(2 * space), lines[4] + 3, min(x + int(16 * space), left + width - 4), band_bottom)
    ink_before = ink_pixels(banded, box)
    road.click(x, (band_top + band_bottom) // 2)
    prompt = road.wait('the text prompt', lambda d: road.message_box(), DIALOG_WAIT)
    road.shot('text-prompt')
    road.type_text(prompt, 'dolce')
    road.keys(prompt, 'Return')
    road.seen('typed-text', 'the typed text is painted under the staff', box,
              lambda n: (n > ink_before + 40, '%d pixels of the ink colour, %d before' % (n, ink_before)),
              reader=ink_pixels)
    road.click(left + width - 378, top + 28)  # the eraser again
    zoom_in_to_write(road, document)  # the zoom the score is saved and written in again


def long_press(x, y):
    """The left button held still at (x, y) past the long press (350 ms)."""
    subprocess.run(['xdotool', 'mousemove', str(x), str(y), 'mousedown', '1', 'sleep', '0.8', 'mouseup', '1'],
                   check=True)
    time.sleep(0.5)


def clipboard_and_chord(road, document):
    """Zoomed out, with the writing pen, a stroke from the header across the first music bar
    (which holds the notes written before) into the next selects that bar, and the Copy button
    shown where the stroke ended copies it; a long press just after the first bar line offers
    Paste there, and Paste puts the copied bar after that bar line (in place of the next bar
    when it is empty): its ink is painted there. Then the text tool's band above the staff, tapped over the first bar, opens
    the chord menus centred on the tap: the root menu's first row (C...) and the quality menu's
    first row (the chord so far, C) write the chord symbol, painted above the staff there. The
    eraser is chosen again at the end."""
    road.step = 'a bar copied and pasted into the next bar'
    zoom_out(road, document)
    area, left, top, width = writing_area(road, document)
    bottom = area.client[3]
    lines = staff_lines_on_screen(road, document, 'clipboard-before')
    space = (lines[4] - lines[0]) / 4.0
    # Between the piano's staves: clear of the header's clefs, which a press would pick up.
    mid = int(lines[4] + 3 * space)
    road.point_at(area)
    road.click(left + width - 128, top + 28)  # the writing pen
    shot = road.shot('clipboard-pen-chosen')
    found = [b for b in bar_lines(screen.grey_region(shot, (left, 0, left + width, bottom)), left, lines)
             if b[0] > left + 140]
    if not found:
        raise RoadFailure('no bar line after the first music bar is shown')
    barline = found[0][1]
    pasted_box = (barline + 3, int(lines[0] - 8 * space), min(barline + 400, left + width - 10),
                  int(lines[4] + 14 * space))
    ink_before = ink_pixels(shot, pasted_box)
    # From the header (right of the part names) across the bar into the next one.
    start, end = left + 90, barline + int(4 * space)
    drag([(start + (end - start) * k // 12, mid) for k in range(13)])
    time.sleep(0.5)
    road.shot('clipboard-bar-selected')
    road.click(end, mid - 22)  # Copy, shown above where the stroke ended
    # In the next bar's left half: an empty bar takes the copy's place, one with music gets the
    # copy before it; either way the copy follows the bar line.
    long_press(barline + int(3 * space), mid)
    road.shot('clipboard-paste-offered')
    road.click(barline + int(3 * space), mid - 22)  # Paste, shown above the long press
    road.seen('clipboard-bar-pasted', 'the copied bar is painted in the next bar', pasted_box,
              lambda n: (n > ink_before + 20, '%d ink pixels, %d before' % (n, ink_before)), reader=ink_pixels)

    road.step = 'a chord symbol chosen from the chord menus'
    # The wheel scrolls the part down until the band above it, and the menus centred on a tap
    # in that band, fit under the toolbar.
    def wheel(button, notches):
        subprocess.run(['xdotool', 'mousemove', str(left + width // 2), str(top + 400), 'click', '--repeat',
                        str(notches), '--delay', '100', button], check=True)
        time.sleep(0.5)
        return staff_lines_on_screen(road, document, 'chord-scroll')
    if lines[0] - top < 320:
        moved = wheel('4', 1)
        step = moved[0] - lines[0]
        if step == 0:
            raise RoadFailure('the wheel does not scroll the part')
        button = '4' if step > 0 else '5'
        lines = wheel(button, max(1, -(-(top + 320 - moved[0]) // abs(step))))
    if not top + 320 <= lines[0] <= top + 640:
        raise RoadFailure('the wheel leaves the staff at %d, not under the toolbar with room above' % lines[0])
    space = (lines[4] - lines[0]) / 4.0
    before = road.shot('chord-pen-chosen')
    road.click(left + width - 228, top + 28)  # the text tool
    strip = (left + 60, top + 60, left + width - 60, bottom)
    above, end_wait = None, min(time.monotonic() + SETTLE_WAIT, road.deadline)
    while True:
        time.sleep(0.5)
        banded = road.shot('chord-text-tool-chosen')
        found = [r for r in rows_painted_differently(before, banded, strip) if r < lines[0] - space]
        if found and found == above:
            break
        if time.monotonic() > end_wait:
            raise RoadFailure('the text tool shows no settled band above the staff (rows %s)' % found)
        above = found
        os.remove(banded)
        road.shots -= 1
    # The band's rows nearest the staff: the band just above the part.
    band = [r for r in above if r > above[-1] - 60]
    x, y = (left + 140 + barline) // 2, (band[0] + band[-1]) // 2
    chord_box = (x - 4, int(lines[0] - 9 * space), x + int(12 * space), lines[0] - 2)
    road.click(x, y)
    # The menus are centred on the tap, rows 48 pixels under an 8-pixel margin, two columns of
    # which the first ends 48 pixels left of the tap: the roots in 9 rows at the most, the
    # qualities in 7.
    road.seen('chord-root-menu', 'the root menu opens at the tap', (x - 140, y - 214, x - 48, y - 170),
              lambda p: (dark_pixels(p) > 3, '%d dark pixels of the first root' % dark_pixels(p)))
    road.click(x - 50, y - 224 + 32)  # C...
    road.seen('chord-quality-menu', 'the quality menu follows at the same place', (x - 140, y - 166, x - 48, y - 122),
              lambda p: (dark_pixels(p) > 3, '%d dark pixels of the chord so far' % dark_pixels(p)))
    road.click(x - 50, y - 176 + 32)  # C, the chord so far
    # The chord's text is small and pale when zoomed out: the pixels it changed are counted.
    road.seen('chord-placed', 'the chord symbol is painted above the staff', chord_box,
              lambda n: (n > 10, '%d pixels painted differently' % n),
              reader=lambda png, rect: pixels_painted_differently(banded, png, rect))
    road.click(left + width - 378, top + 28)  # the eraser again


def vertical_strokes(picture, left, top, least):
    """The window (x, y) middles of the dark upright strokes at least `least` and at most 40
    pixels tall, most of whose pixels have no dark pixel 4 pixels to either side (unlike a staff
    line or a glyph's bowl; a line crossing the stroke does not break it), in a picture whose
    window origin is (left, top)."""
    w, h, pixels = picture
    dark = [v < 110 for v in pixels]
    found = []
    for x in range(4, w - 4):
        run = lone = 0
        for y in range(h + 1):
            if y < h and dark[y * w + x]:
                run += 1
                lone += not dark[y * w + x - 4] and not dark[y * w + x + 4]
                continue
            if least <= run <= 40 and 2 * lone >= run:
                found.append((left + x, top + y - (run + 1) // 2))
            run = lone = 0
    return found


def white_box(before, after, rect):
    """The bounding box, in window pixels, of the pixels of rect that turned pure white between
    two screenshots (a menu's box painted over the paper-toned area)."""
    left, top = rect[:2]
    w, h, old = screen.grey_region(before, rect)
    _, _, new = screen.grey_region(after, rect)
    xs, ys = [], []
    for i, (a, b) in enumerate(zip(old, new)):
        if b >= 254 and a < 254:
            xs.append(i % w)
            ys.append(i // w)
    if len(xs) < 2000:
        return None
    xs.sort()
    ys.sort()
    # The few stray pixels of paper that were white already do not widen the box.
    cut = len(xs) // 200
    return left + xs[cut], top + ys[cut], left + xs[-1 - cut], top + ys[-1 - cut]


def text_bands(picture, top):
    """The window y ranges of the rows of a picture (window top `top`) holding dark text."""
    w, h, pixels = picture
    bands, start = [], None
    for y in range(h + 1):
        inked = y < h and any(v < 120 for v in pixels[y * w:(y + 1) * w])
        if inked and start is None:
            start = y
        elif not inked and start is not None:
            bands.append((top + start, top + y - 1))
            start = None
    return bands


def shot_until(road, name, find):
    """Screenshots until find(screenshot) finds something (the display shows a paint some time
    after the program drew it): the last screenshot and what was found, which is empty when
    nothing was found in time."""
    end = min(time.monotonic() + SETTLE_WAIT, road.deadline)
    while True:
        path = road.shot(name)
        found = find(path)
        if found or time.monotonic() > end:
            return path, found
        os.remove(path)
        road.shots -= 1
        time.sleep(0.5)


def title_pixels(picture):
    """The title's dark-grey pixels: darker than the overview bar's pale staff lines."""
    return sum(1 for v in picture[2] if v < 170)


def plus_button(png, left, top, bottom, part):
    """The window point of the lowest + button (Add part) in the part-name column at the
    area's left, found as the lone upright stroke of its cross."""
    column = (left + 6, top + 60, left + 120, bottom - 6)
    crosses = vertical_strokes(screen.grey_region(png, column), column[0], column[1], 12)
    if not crosses:
        raise RoadFailure('no + button is shown left of %s (%s)' % (part, png))
    return max(crosses, key=lambda c: c[1])


def second_instrument(road, document):
    """A second instrument through the part's + button (Add part, left under the piano, found on
    the screen as the lone upright stroke of its cross): the instrument menu opens by it, found as
    the white box that appears, and Flute, the sixth name of its first column, adds a flute after
    the piano. The part menu (the disc above the +) brings up the part-edit buttons: Move part up
    is labelled with the piano's lower part, the part before the flute, and Move part down, with
    no part after the flute, gets no label. While those buttons show, the tap guard fades the
    title out; a tap on the empty area puts them away and the title comes back."""
    road.step = 'a second instrument added through the + button below the part'
    area, left, top, width = writing_area(road, document)
    bottom = area.client[3]
    road.point_at(area)
    before = road.shot('second-instrument-before')
    plus_x, plus_y = plus_button(before, left, top, bottom, 'the part')
    title_box = (left + 106, top + 8, left + width - 400, top + 48)
    title_before = title_pixels(screen.grey_region(before, title_box))
    road.click(plus_x, plus_y)
    opened, menu = shot_until(road, 'second-instrument-menu',
                              lambda png: white_box(before, png, (left, top + 52, left + width, bottom)))
    if not menu:
        raise RoadFailure('the + button at (%d, %d) opened no menu (%s)' % (plus_x, plus_y, opened))
    names = (menu[0] + 60, menu[1], min(menu[0] + 200, menu[2]), menu[3])
    bands = text_bands(screen.grey_region(opened, names), names[1])
    if len(bands) < 12:
        raise RoadFailure('the instrument menu at %s shows %d names in its first column, not 12 (%s)'
                          % (menu, len(bands), opened))
    flute = bands[5]
    road.click(names[0] + 20, (flute[0] + flute[1]) // 2)

    def one_more_staff(picture):
        found = screen.staves(picture)
        return len(found) >= 3, '%d staves' % len(found)
    road.seen('second-instrument-added', 'Flute adds a third staff below the piano',
              (left + 60, top + 60, left + width - 60, bottom), one_more_staff)

    road.step = 'the part-edit buttons of the flute and their labels'
    shown = road.shot('part-edit-before')
    plus_x, plus_y = plus_button(shown, left, top, bottom, 'the flute')
    # The part menu's disc stands right above the + button's (3 pixels apart, 32 pixels tall).
    road.click(plus_x, plus_y - 41)
    # Move part up and down are centred on the part's middle column; their labels end 3 pixels
    # left of them. The rows they changed tell where they stand.
    middle = left + width // 2
    buttons, changed = shot_until(road, 'part-edit-buttons', lambda png: rows_painted_differently(
        shown, png, (middle - 20, top + 52, middle + 20, bottom)))
    if not changed:
        raise RoadFailure('the part menu at (%d, %d) showed no move buttons (%s)' % (plus_x, plus_y - 41, buttons))
    groups, start = [], changed[0]
    for a, b in zip(changed, changed[1:] + [None]):
        if b is None or b > a + 8:
            groups.append((start, a))
            start = b
    up, down = groups[0], groups[-1]

    def label_pixels(rows):
        box = (middle - 240, rows[0] - 4, middle - 26, rows[1] + 4)
        return pixels_painted_differently(shown, buttons, box), box
    up_label, up_box = label_pixels(up)
    down_label, down_box = label_pixels(down) if down != up else (0, None)
    print('road: the move buttons at rows %s and %s: %d and %d label pixels' % (up, down, up_label, down_label))
    if up_label < 30:
        raise RoadFailure("Move part up shows no name of the piano's part before it (%d pixels in %s, %s)"
                          % (up_label, up_box, buttons))
    if down != up and down_label > 10:
        raise RoadFailure('Move part down, with no part after the flute, is labelled (%d pixels in %s, %s)'
                          % (down_label, down_box, buttons))

    road.step = 'the title faded while the part-edit buttons show'
    road.seen('title-faded', 'the title fades out while the part-edit buttons show', title_box,
              lambda p: (title_pixels(p) * 5 < title_before,
                         '%d title pixels, %d before' % (title_pixels(p), title_before)))
    # A tap on the empty area above the part puts the buttons away; the guard then lifts.
    road.click(middle + 200, top + 120)
    road.seen('title-back', 'the title comes back once the buttons are put away', title_box,
              lambda p: (title_pixels(p) * 2 > title_before,
                         '%d title pixels, %d before' % (title_pixels(p), title_before)))


def bar_lines(picture, left, lines):
    """The window x ranges of the bar lines across the staff whose line rows are given, from a
    picture of the screen's rows 0 up starting at window x left."""
    w, h, pixels = picture
    dark = [all(pixels[y * w + x] < 160 for y in range(lines[0], lines[4] + 1)) for x in range(w)]
    found = []
    for x, d in enumerate(dark):
        if d and found and found[-1][1] == left + x - 1:
            found[-1][1] = left + x
        elif d:
            found.append([left + x, left + x])
    return found


def zoom_out(road, document):
    """The Size button clicked on until the zoom is back at its smallest step."""
    road.step = "zooming out with the handwriting toolbar's Size button"
    area, left, top, width = writing_area(road, document)
    for _ in range(SIZE_STEPS + 1):
        lines = staff_lines_on_screen(road, document, 'handwriting-zoom')
        if (lines[4] - lines[0]) / 4.0 < WRITING_SPACE[0] / 2:
            return
        road.point_at(area)
        road.click(left + width - 78, top + 28)
    raise RoadFailure('the Size button does not come back to the smallest zoom')


def write_head_and_stem(road, document, x_share=None, before_bar_line=None, zoom=True):
    """Zoomed in first (unless zoom is false), with the writing pen, a filled head in the third
    space of the first part's staff (an A in the treble clef) and its stem up, in one stroke with the mouse, at
    x_share of the area's width or before_bar_line spaces left of the first bar line on screen
    (in the bar the first note of the new score was written in and deleted from, clear of the
    bar lines and of its removal marker in its middle); waits until the ink is painted. Gives the staff's first and last line rows, the space, x, the head's
    middle, its radius, the column box that was checked and its dark and ink pixels before."""
    if zoom:
        lines = zoom_in_to_write(road, document)
    else:
        lines = staff_lines_on_screen(road, document, 'handwriting-before-ink')
    area, left, top, width = writing_area(road, document)
    bottom = area.client[3]
    first, last = lines[0], lines[4]
    space = (last - first) / 4.0
    road.point_at(area)
    road.click(left + width - 128, top + 28)  # the writing pen, right of the others
    shot = road.shot('handwriting-ink-box')
    if x_share is not None:
        x = left + int(width * x_share)
    else:
        found = bar_lines(screen.grey_region(shot, (left, 0, left + width, bottom)), left, lines)
        # The first bar line with room before it, away from the area's edge and its chevron.
        room = [b for b in found if b[0] - (before_bar_line + 2) * space >= left + 60]
        # With the first bar wider than the window (a piano's header ink widens it), no bar line
        # shows: the first bar reaches past the window's right edge, its time signature's ink
        # in its first half.
        x = int(room[0][0] - before_bar_line * space) if room else left + int(width * 0.85 - before_bar_line * space)
    mid = int(first + 2.5 * space)
    # The whole column under the writing, from below the toolbar to the area's bottom.
    box = (int(x - 4 * space), top + 60, int(x + 4 * space), bottom - 4)
    before = dark_pixels(screen.grey_region(shot, box))
    ink_before = ink_pixels(shot, box)
    r = 0.57 * space  # the stem's offset from the head's middle
    drag(filled_head_and_stem(x, mid, space), pause=0.015)
    # The ink's own blue is counted: the engraved music in the column moves as the bar is typeset.
    road.seen('handwriting-ink-written', 'the head and stem are painted where they were written', box,
              lambda n: (n > ink_before + 2 * space, '%d ink pixels, %d before' % (n, ink_before)),
              reader=ink_pixels)
    return first, last, space, x, mid, r, box, before, ink_before


def write_in_panel_at_bottom(road, document):
    """Scrivlet > Handwriting Area at Bottom, then a filled head and its stem written with the
    mouse in the panel's first music bar (before its first bar line, in the upper staff's third
    space) are painted there as ink; Edit > Undo takes them away again and Scrivlet >
    Handwriting Area Overlaid puts the area back. A press whose height is taken from the
    panel's top twice falls above the panel and writes nothing."""
    road.step = 'writing in the panel at the bottom'
    road.menu('s', 'b')
    time.sleep(1)
    area, left, top, width = writing_area(road, document)
    bottom = area.client[3]
    # The panel fills the lower half; its strip of controls lies at its top.
    panel = (left + 60, top + (bottom - top) // 2 + 60, left + width - 60, bottom - 4)
    shot = road.shot('bottom-panel-before-ink')
    lines = staff_rows(screen.grey_region(shot, panel), panel[1])
    if len(lines) < 5:
        raise RoadFailure('the panel at the bottom has %d staff lines to write on (%s)' % (len(lines), shot))
    lines = lines[:5]
    space = (lines[4] - lines[0]) / 4.0
    # Inside the first bar, as overlaid: the header's clef column lies left of it and writes nothing.
    x = left + int(width * 0.45)
    mid = int(lines[0] + 2.5 * space)
    box = (int(x - 4 * space), int(lines[0] - 4 * space), int(x + 4 * space), int(lines[4] + 2 * space))
    ink_before = ink_pixels(shot, box)
    road.point_at(area)
    drag(filled_head_and_stem(x, mid, space), pause=0.03)
    road.seen('bottom-panel-ink-written', 'the head and stem written in the panel at the bottom are painted there',
              box, lambda n: (n > ink_before + 2 * space, '%d ink pixels, %d before' % (n, ink_before)),
              reader=ink_pixels)
    time.sleep(3)
    road.menu('e', 'u')
    road.seen('bottom-panel-ink-undone', 'Edit > Undo takes the head and stem in the panel away', box,
              lambda n: (n <= ink_before + space, '%d ink pixels, %d before' % (n, ink_before)),
              reader=ink_pixels)
    road.menu('s', 'o')
    time.sleep(1)


def typeset_note(road, document, empty_next_bar=False, pick_up=False):
    """A note written with the mouse and recognised is engraved in its bar where it was written,
    as a filled head (a quarter, not a rest or a half note), once the bar is typeset
    (typeset_left_bar); its handwriting comes back with Edit > Undo for the rest of the leg.
    With empty_next_bar, the bar after the note's holds no music."""
    road.step = 'a recognised note engraved in its bar'
    # The first of the reopened score's notes, each in its own place in one bar: each counted alone.
    written = write_head_and_stem(road, document, before_bar_line=2.5)
    area, left, top, width = writing_area(road, document)
    road.click(left + width - 378, top + 28)  # the eraser again (the restart checks the tool)
    # The recogniser reads the bar on its worker; a bar is typeset once it is read.
    time.sleep(3)
    typeset_left_bar(road, document, written, empty_next_bar, pick_up)
    return written


def engraved_above_panel(road, document):
    """Zoomed out again, Scrivlet > Handwriting Area at Bottom puts the ink in the panel at the
    bottom and leaves the area above it to the engraved part, scrolled so that its staff shows.
    Scrivlet > Handwriting Area Overlaid puts the area back."""
    road.step = 'the engraved part above the panel at the bottom'
    zoom_out(road, document)
    road.menu('s', 'b')
    area, left, top, width = writing_area(road, document)
    # The engraved part lies in the upper half; the panel with the ink fills the lower.
    upper = (left, top + 60, left + width, top + (area.client[3] - top) // 2)

    # The part's staves must show there.
    def judge(picture):
        found = screen.staves(picture)
        heads = screen.noteheads(picture, found)
        return len(found) >= 1, '%d staves and %d noteheads above the panel' % (len(found), len(heads))
    road.seen('typeset-above-panel', 'the part is engraved above the panel', upper, judge)
    road.menu('s', 'o')


def placement_round_trip(road, document):
    """At the zoom a new score starts with, just after its part was added: Scrivlet > Handwriting
    Area at Bottom shows the part engraved in the area above the panel, and Scrivlet > Handwriting
    Area Overlaid, back, shows the part's staves in the area again (overlaid, the staves are the
    engraved ones: the ink draws none of its own there). A part taken as tall as the zoom alone
    makes it was scrolled out of sight both times."""
    road.step = 'the engraved staves through a placement round trip'
    road.menu('s', 'b')
    area, left, top, width = writing_area(road, document)
    bottom = area.client[3]
    upper = (left, top + 60, left + width, top + (bottom - top) // 2)

    def staves_shown(least):
        def judge(picture):
            found = screen.staves(picture)
            return len(found) >= least, '%d staves' % len(found)
        return judge
    road.seen('round-trip-bottom', 'the part is engraved above the panel at the bottom', upper, staves_shown(1))
    road.menu('s', 'o')
    # The piano's two staves, below the toolbar.
    road.seen('round-trip-overlaid', "back overlaid, the part's staves show in the area",
              (left + 60, top + 60, left + width - 60, bottom), staves_shown(2))


def overview_bar(png, rect):
    """The overview bar in rect (the toolbar's free middle): the columns of its visible-region box
    (filled near white across most of the bar's height) and the rightmost column of the part's
    staff lines (neutral grey rows running on from their left end; the title drawn over the bar
    is dark and broken by its white halo). None for what is not found."""
    left, top, right, bottom = rect
    w, h = right - left, bottom - top
    rgb = subprocess.run(['convert', png, '-crop', '%dx%d+%d+%d' % (w, h, left, top), '+repage', '-depth', '8',
                          'rgb:-'], capture_output=True, check=True).stdout

    def pixel(x, y):
        i = 3 * (y * w + x)
        return rgb[i:i + 3]
    # A stroke or a bar line of the part crosses a column of the box here and there.
    white = [sum(1 for y in range(h) if min(pixel(x, y)) >= 250) >= 0.3 * h for x in range(w)]
    runs = []
    for x in range(w):
        if white[x] and runs and x - runs[-1][1] <= 3:
            runs[-1][1] = x
        elif white[x]:
            runs.append([x, x])
    box = max(runs, key=lambda r: r[1] - r[0], default=None)
    line_end = None
    if box is None:
        return None, None, None
    # Inside the box's frame (its top and bottom rows and its left side are grey as well).
    for y in range(2, h - 2):
        grey = [150 <= min(pixel(x, y)) and max(pixel(x, y)) <= 225 and max(pixel(x, y)) - min(pixel(x, y)) <= 6
                for x in range(w)]
        x = grey.index(True, box[0]) if True in grey[box[0]:] else w
        start, gap = x, 0
        while x < w and gap <= 2:
            gap = 0 if grey[x] else gap + 1
            x += 1
        end = x - gap - 1
        if end - start >= 10:
            line_end = max(line_end or 0, end)
    return left + box[0], left + box[1], line_end and left + line_end


def overview_matches_view(road, document, name):
    """The overview bar shows the current part at the scale of its visible-region box: the part's
    staff lines end as far into that box as the part's last bar line stands in the window (the box
    being the window's share of the part)."""
    road.step = 'the overview bar against the part on screen (%s)' % name
    area, left, top, width = writing_area(road, document)
    lines = staff_in_view(road, document)

    def judge(path):
        box_left, box_right, line_end = overview_bar(path, (left + 60, top + 6, left + width // 2, top + 50))
        if box_left is None or line_end is None or box_right - box_left < 20:
            return False, 'no visible-region box or no part lines in the overview bar'
        found = bar_lines(screen.grey_region(path, (left, 0, left + width, area.client[3])), left, lines)
        if not found:
            return False, 'no bar line of the part on screen'
        in_box = (line_end - box_left) / (box_right - box_left)
        in_window = (found[-1][1] - left) / width
        return (abs(in_box - in_window) < 0.05,
                'the part lines end at %.2f of the overview\'s box, the last bar line at %.2f of the window'
                % (in_box, in_window))
    road.seen(name, 'the overview bar shows the part as the window does', None, judge, reader=lambda path, _: path)


def typeset_left_bar(road, document, note, empty_next_bar=False, pick_up=False):
    """The note written with the mouse and recognised in a bar (write_head_and_stem tells of
    it), then Scrivlet > Handwriting Area Overlaid - Typeset: once its bar is left (a tap with
    the pen in the next bar, which writes a dot there, or in the header bar when the bar is
    wider than the window), the bar's handwriting is replaced by
    typeset ink: the ink's blue in the note's column is gone and the engraved note stands there
    at the written pitch. With empty_next_bar, the next bar, read again with the dot, keeps its
    bar rest in its middle. Scrivlet > Handwriting Area Overlaid puts the area back, and Edit >
    Undo gives the bar its handwriting again."""
    road.step = 'a recognised bar typeset as ink once it is left'
    first, last, space, x = note[:4]
    area, left, top, width = writing_area(road, document)
    bottom = area.client[3]
    road.menu('s', 't')
    # The note's column, its staff with room for the head's place to be told, and no other note.
    column = (int(x - 3 * space), int(first - 4 * space), int(x + 3 * space), int(last + 4 * space))
    time.sleep(1)
    shown = road.shot('typeset-before-leaving')
    ink_written = ink_pixels(shown, column)
    if ink_written < 2 * space:
        raise RoadFailure('the note written before shows no handwriting to replace (%d ink pixels, %s)'
                          % (ink_written, shown))
    lines = [first, 0, 0, 0, last]
    after = [b for b in bar_lines(screen.grey_region(shown, (left, 0, left + width, bottom)), left, lines)
             if b[0] > x]
    header_and_pick_up(road, (first, last, space), int(x - 2 * space), left + 60, pick_up)
    road.point_at(area)
    road.click(left + width - 128, top + 28)  # the writing pen
    if after:
        # Under the staff, clear of the next bar's removal marker in its middle.
        road.click(after[0][1] + int(2 * space), int(last + 2 * space))
        undos = 2
    else:
        # A bar wider than the window: the header's clef, the leftmost dark ink reaching above
        # the staff right of the part names; the pen writes nothing in the header bar.
        w, h, above = screen.grey_region(shown, (left + 60, int(first - 1.5 * space), int(x - 3 * space), first - 2))
        clef = [i for i in range(w) if any(above[y * w + i] < 100 for y in range(h))]
        if not clef:
            raise RoadFailure('neither the next bar nor the header is shown beside the note (%s)' % shown)
        road.click(left + 60 + clef[0] + int(space), int(last + 2 * space))
        undos = 1
    road.click(left + width - 378, top + 28)  # the eraser again (the restart checks the tool)

    # The staff's lines are told from a wider strip, where they outweigh the note.
    strip = (int(x - 6 * space), column[1], int(x + 6 * space), column[3])

    def judge(png_column):
        png, rect = png_column
        ink = ink_pixels(png, rect)
        head, heads = heads_at_pitch(engraved_region(png, strip), WRITTEN_PLACE)
        return (ink < ink_written / 2 and head,
                '%d ink pixels (%d before it was left); %s' % (ink, ink_written, heads))
    road.seen('typeset-ink', "the note's handwriting is replaced by typeset ink", column, judge,
              reader=lambda png, rect: (png, rect))
    if after and empty_next_bar:
        next_bar_rest(road, document, (first, last, space), after[0][1])
    road.menu('s', 'o')
    # A tap that left the bar for the next one wrote a dot there, which the first Undo takes
    # away; the last takes the typesetting back and the handwriting is painted again.
    for _ in range(undos):
        road.menu('e', 'u')
        time.sleep(1)
    road.seen('typeset-undone', 'Edit > Undo gives the typeset bar its handwriting back', column,
              lambda n: (n > ink_written / 2, '%d ink pixels, %d written' % (n, ink_written)), reader=ink_pixels)


def header_and_pick_up(road, staff, x, left, pick_up):
    """Overlaid, the part's header is engraved from its recognised clef and time signature
    left of the dashed line that closes it (the piano's line, found between its two staves);
    with pick_up, the note written alone in the first bar makes it a pick-up whose grey length
    marker is engraved inside the bar, clear of that line, before the note."""
    first, last, space = staff

    def judge(png):
        w, h, strip = screen.grey_region(png, (left, first - 2, int(x), int(last + 5 * space)))
        below = int(last - first + 2 * space + 2)  # rows between the two staves, under the first

        def drawn(i, y):
            return strip[y * w + i] < 190

        def off_lines(i):
            return [y for y in range(int(last - first) + 5) if drawn(i, y)
                    and min(abs(y - 2 - k * space) for k in range(5)) > 1.5]
        gap = [sum(1 for y in range(below, min(h, below + int(2 * space))) if drawn(i, y)) for i in range(w)]
        dash = max(range(w), key=lambda i: gap[i])
        if gap[dash] < space / 2:
            return False, 'no dashed line between the staves left of the note'
        header = sum(len(off_lines(i)) for i in range(0, max(0, dash - int(space))))
        beside = sum(len(off_lines(i)) for i in list(range(dash - int(0.6 * space), dash - 2))
                     + list(range(dash + 3, dash + int(0.6 * space))))
        marker = sum(len(off_lines(i)) for i in range(dash + int(0.6 * space), w - int(1.5 * space)))
        passed = header > 3 * space and beside < space / 2 and (marker > space or not pick_up)
        return passed, ('the dashed line at x %d: %d pixels of the engraved header before it, %d beside it, '
                        '%d in the bar before the note' % (left + dash, header, beside, marker))
    road.seen('typeset-header', 'the header is engraved before its dashed line, nothing over the line',
              None, judge, reader=lambda png, rect: png)


def next_bar_rest(road, document, staff, start):
    """The bar after a left one, tapped into with the pen (a dot written there) and read again,
    shows its engraved bar rest in its middle, not towards its end: the rest hangs from the
    staff's second line, the only engraved music between the second and third lines there."""
    first, last, space = staff
    area, left, top, width = writing_area(road, document)
    lines = [first, 0, 0, 0, last]

    def judge(png):
        found = bar_lines(screen.grey_region(png, (left, 0, left + width, area.client[3])), left, lines)
        # The left bar's closing line, where it was before it was left or moved by its typesetting.
        opening = [b for b in found if b[1] >= start - 2 * space]
        if len(opening) < 2:
            return False, 'no bar after the one left at x %d: bar lines %s' % (start, found)
        begin, end = opening[0][1], opening[1][0]
        band = (begin + 3, int(first + 1.15 * space), end - 2, int(first + 1.85 * space))
        w, h, pixels = engraved_region(png, band)
        columns = [x for x in range(w) if any(pixels[y * w + x] == 0 for y in range(h))]
        if not columns:
            return False, 'no bar rest between x %d and %d' % (begin, end)
        middle = band[0] + (columns[0] + columns[-1]) / 2.0
        share = (middle - begin) / float(end - begin)
        return abs(share - 0.5) <= 0.15, 'the rest at %.0f%% of the bar from x %d to %d' % (100 * share, begin, end)
    road.seen('typeset-next-bar-rest', "the next bar's rest stands in its middle", None, judge,
              reader=lambda png, rect: png)


def formatted_pages(road, document):
    """A note written with the mouse, then Scrivlet > Show Formatted Pages: the handwriting
    window shows the handwritten score converted and engraved as a page, in place of the ink,
    and no score window opens; the same command goes back to the ink, whose staff is painted
    again."""
    road.step = 'Scrivlet > Show Formatted Pages'
    first, last = write_head_and_stem(road, document, before_bar_line=5.5)[:2]
    area, left, top, width = writing_area(road, document)
    road.click(left + width - 378, top + 28)  # the eraser again
    # The recogniser reads the bar on its worker; the display waits for it too.
    time.sleep(2)
    bottom = area.client[3]
    road.menu('s', 'p')
    strip = (left + width // 2 - 20, top, left + width // 2 + 20, bottom)

    def ink_staff_shown(picture):
        rows = staff_rows(picture, top)
        near = [r for r in rows if abs(r - first) <= 2 or abs(r - last) <= 2]
        return len(near) >= 2, 'lines at rows %s, the ink staff from %d to %d' % (rows, first, last)

    def judge(picture):
        found = screen.staves(picture)
        heads = screen.noteheads(picture, found)
        w, h, pixels = picture
        x0 = strip[0] - left
        middle = (40, h, [pixels[y * w + x0 + i] for y in range(h) for i in range(40)])
        ink, _ = ink_staff_shown(middle)
        return len(found) >= 1 and not ink, '%d staves and %d noteheads, the ink staff %s' % (
            len(found), len(heads), 'still shown' if ink else 'gone')
    road.seen('formatted-pages', 'the handwriting window shows the handwritten score engraved',
              (left, top, left + width, bottom), judge)
    if road.document('OutputM'):
        raise RoadFailure('a score window opened for the formatted pages')
    marker_on_tapped_note(road, (left, top, left + width, bottom))
    road.step = 'Scrivlet > Show Formatted Pages again: back to the ink'
    road.menu('s', 'p')
    road.seen('formatted-pages-left', "the ink's staff is shown again where it was", strip, ink_staff_shown)


def marker_on_tapped_note(road, region):
    """A tap on the engraved note of the formatted pages: the playback marker, a blue line down
    the staff, stands at that note (not beside it, where the score window would have placed a
    pick-up's note, past a time signature the pages leave out)."""
    road.step = 'a tap on the engraved note: the playback marker'
    left, top = region[0], region[1]
    picture = screen.grey_region(road.shot('formatted-note'), region)
    heads = screen.noteheads(picture, screen.staves(picture))
    if not heads:
        raise RoadFailure('no engraved notehead to tap on the formatted page')
    head_left, head_top, head_right, head_bottom = heads[0]
    road.click(left + (head_left + head_right) // 2, top + (head_top + head_bottom) // 2)

    def blue_columns(path):
        w, h = region[2] - region[0], region[3] - region[1]
        raw = subprocess.run(['convert', path, '-crop', '%dx%d+%d+%d' % (w, h, region[0], region[1]), '+repage',
                              '-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout
        counts = [0] * w
        for i in range(0, min(len(raw), w * h * 3) - 2, 3):
            r, g, b = raw[i], raw[i + 1], raw[i + 2]
            if b > r + 60 and b > g + 30:
                counts[(i // 3) % w] += 1
        return [x for x in range(w) if counts[x] >= 20]

    def at_head(path):
        columns = blue_columns(path)
        if not columns:
            return False, 'no marker line'
        middle = sum(columns) / len(columns)
        return (head_left - 6 <= middle <= head_right + 2,
                'the marker line at x %d, the note from %d to %d' % (middle, head_left, head_right))
    road.seen('formatted-marker', 'the playback marker stands at the tapped note', region, at_head,
              reader=lambda path, rect: path)


TOOLBAR_STRIP = 56  # the formatted display's toolbar at the area's top, which names the page


def signature_groups(picture, top, bottom, space, right):
    """The groups of inked columns inside a stave (its lines left out) from its left end to x
    right: the clef and each signature one group; columns closer than a space join (the digits
    of a number)."""
    w, h, pixels = picture
    rows = [y for y in range(max(0, int(top)), min(h, int(bottom) + 1))]
    lines = {y for y in rows if sum(1 for x in range(w) if pixels[y * w + x] < screen.DARK) > 0.2 * w}
    inner = [y for y in rows if y not in lines and y - 1 not in lines and y + 1 not in lines]
    groups, last = [], None
    for x in range(min(w, right)):
        if any(pixels[y * w + x] < screen.DARK for y in inner):
            if last is not None and x - last <= space:
                groups[-1][1] = x
            else:
                groups.append([x, x])
            last = x
    return groups


def formatted_page_texts(road, document):
    """The formatted pages again: the written pick-up bar's staff shows the clef and one time
    signature before its first note (the bar's own length is no second signature); the page is
    headed by the score's title, and a tap on it asks for a new one (the stored score's name is
    proposed as an empty answer), which the page then shows, longer. Back to the ink at the end."""
    road.step = 'Scrivlet > Show Formatted Pages: one time signature, the title tapped'
    area, left, top, width = writing_area(road, document)
    bottom = area.client[3]
    # Leaving the pages asked for the bars to be read again; the display waits for that too.
    time.sleep(2)
    road.menu('s', 'p')
    region = (left, top, left + width, bottom)

    def one_signature(picture):
        found = screen.staves(picture)
        heads = screen.noteheads(picture, found)
        if not found or not heads:
            return False, '%d staves and %d noteheads' % (len(found), len(heads))
        first_top, first_bottom, space = found[0]
        first_head = min(h[0] for h in heads if h[1] < first_bottom + 3 * space)
        w, h, pixels = picture
        # The staff begins where its top line's longest run of ink does (left of it: the
        # part's name and brace).
        start, longest = 0, 0
        for y in (int(first_top) - 1, int(first_top), int(first_top) + 1, int(round(first_top))):
            run_start = None
            for x in range(w + 1):
                dark = x < w and pixels[y * w + x] < screen.DARK
                if dark and run_start is None:
                    run_start = x
                elif not dark and run_start is not None:
                    if x - run_start > longest:
                        start, longest = run_start, x - run_start
                    run_start = None
        groups = [g for g in signature_groups(picture, first_top - 3 * space, first_bottom + 3 * space, space,
                                              first_head - 1) if g[0] > start + space / 2]
        return len(groups) == 2, '%d groups before the first note (the clef and the time): %s' % (
            len(groups), groups)
    road.seen('formatted-one-signature', 'the formatted staff shows one time signature', region, one_signature)

    # The page's title: below the display's own toolbar (which names the page), above the
    # first staff, in the middle third; measured across the rows it takes, clear of the
    # area's edges.
    def title_rows(path):
        picture = screen.grey_region(path, region)
        found = screen.staves(picture)
        w, h, pixels = picture
        end = int(found[0][0] - 4 * found[0][2]) if found else h // 3
        return [y for y in range(TOOLBAR_STRIP, end)
                if any(pixels[y * w + x] < screen.DARK for x in range(w // 3, 2 * w // 3))]

    def title_columns(path, rows):
        w, h, pixels = screen.grey_region(path, region)
        return [x for x in range(w // 6, 5 * w // 6) if any(pixels[y * w + x] < screen.DARK for y in rows)]
    shot = road.shot('formatted-title')
    rows = title_rows(shot)
    columns = title_columns(shot, rows) if rows else []
    if not columns:
        raise RoadFailure('no title over the formatted staff (%s)' % shot)
    title_width = columns[-1] - columns[0]
    road.click(left + (columns[0] + columns[-1]) // 2, top + (rows[0] + rows[-1]) // 2)
    prompt = road.wait('the title prompt', lambda d: road.message_box(), DIALOG_WAIT)
    road.shot('formatted-title-prompt')
    road.type_text(prompt, 'The Handwritten Road Waltz')
    road.keys(prompt, 'Return')

    middle = (columns[0] + columns[-1]) / 2
    staves = screen.staves(screen.grey_region(shot, region))

    # Centred over the page as the old one was, the page itself neither moved nor zoomed.
    def longer_title(path):
        now_columns = title_columns(path, rows)
        now = now_columns[-1] - now_columns[0] if now_columns else 0
        now_middle = (now_columns[0] + now_columns[-1]) / 2 if now_columns else 0
        now_staves = screen.staves(screen.grey_region(path, region))
        kept = bool(now_staves) and bool(staves) and all(abs(a - b) <= 2 for a, b in zip(now_staves[0], staves[0]))
        return (now > title_width + 20 and abs(now_middle - middle) <= 20 and kept,
                'the title %d pixels wide about x %d, %d wide about %d before; the first stave %s, %s before'
                % (now, now_middle, title_width, middle, now_staves[:1], staves[:1]))
    road.seen('formatted-title-edited', 'the formatted page shows the new title where the old one was', region,
              longer_title, reader=lambda path, rect: path)
    road.menu('s', 'p')


def formatted_score(road, document):
    """The notes written with the mouse in the reopened score, then Scrivlet > Create Formatted
    Score through the menu bar: the handwriting is written as its stored score's score file
    ("handwritten.opt", after the file it was opened from, in the page store) and shown in the
    score window, engraved on its staff with the notes as filled heads where they were written.
    The eraser is chosen again before the command (the restart checks that the tool is kept).
    Gives the rows of the staff's lines in the handwriting window before the command."""
    lines = staff_in_view(road, document)
    road.step = 'Scrivlet > Create Formatted Score'
    area, left, top, width = writing_area(road, document)
    road.click(left + width - 378, top + 28)  # the eraser again
    # The recogniser reads the bar on its worker; the command waits for it too.
    time.sleep(2)
    written = os.path.join(os.path.dirname(handwriting_state_file('')), 'handwritten.opt')
    if os.path.exists(written):
        os.remove(written)
    road.menu('s', 'f')
    road.answer_boxes('creating the formatted score', lambda: road.document('OutputM'), yes=False,
                      timeout=READ_WAIT)
    score = road.document('OutputM')
    if not os.path.exists(written):
        raise RoadFailure('the formatted score was not written as ' + written)
    with open(written, 'rb') as f:
        if f.read(8) != b'Ruvadaze':
            raise RoadFailure('the formatted score is not a saved score file')

    # The notes written with the mouse are filled heads where they were written.
    zoom_to_100(road)
    road.seen('formatted-score', 'the score window shows the handwritten notes engraved where they were written',
              score.client, lambda p: heads_at_pitch(p, WRITTEN_PLACE))
    return lines


def back_to_handwriting(road, lines):
    """Window > 1 from the score window: the handwriting window is the one document of its kind
    and comes back painted, its staff lines drawn across the whole area (the score window's
    picture left behind would cut them where that window stood), at the zoom and place they had
    before the formatted score was made (their rows given in lines)."""
    road.step = 'Window > 1: back to the handwriting window'
    road.menu('w', '1')
    road.wait('the handwriting window in front', lambda d: road.frame() and 'Scrivlet' in road.frame().title,
              DIALOG_WAIT)
    frame = road.desktop.top('OPT_MAN')
    kinds = [w for client in road.desktop.children(frame, 'MDICLIENT')
             for w in road.desktop.children(client, 'ScrivletM')]
    if len(kinds) != 1:
        raise RoadFailure('%d handwriting windows are open after the score window (%s)' % (len(kinds), kinds))
    area, left, top, width = writing_area(road, road.document('ScrivletM'))

    def judge(picture):
        rows = staff_rows(picture, top)
        kept = len(rows) >= 5 and all(abs(a - b) <= 2 for a, b in zip(rows, lines))
        return kept, 'staff lines across the area at rows %s, at %s before' % (rows, list(lines))
    road.seen('handwriting-again', "the handwriting window's staff is painted again across the area",
              (left + 60, top, left + width - 60, area.client[3]), judge)


def dark_row_runs(picture):
    """Runs of rows whose mean grey is below 128: the lines across a narrow strip."""
    w, h, pixels = picture
    runs, inside = 0, False
    for y in range(h):
        row = pixels[y * w:(y + 1) * w]
        dark = w > 0 and sum(row) / w < 128
        if dark and not inside:
            runs += 1
        inside = dark
    return runs


def staff_lines_judge(picture):
    runs = dark_row_runs(picture)
    return runs >= 5, '%d lines cross the middle of the area' % runs


def read_text_page(road):
    """A LilyPond page with a title, tempo and expression words, lyrics and chord names, read with
    "Read text" on (a fresh profile's default): the page's text lines go through the OCR step and
    the read ends in the score window, which shows the interpreted texts: the lyrics under the
    staves and the chord names and tempo mark over the first one."""
    road.step = 'Read of a page with printed texts'
    score, pane = read_fixture_page(road, TEXT_PAGE, 'text-page')
    road.check_texts_shown('text-page-texts', score, pane)
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None, yes=False)
    road.wait_exit()


def read_fixture_page(road, name, shots):
    """A fixture page opened from a first start with "Auto Read Always" off and read with Read >
    Place at End of Score; the score window with its heads shown. Returns the score window and
    its pane."""
    page = os.path.join(road.out, name)
    shutil.copy(os.path.join(ROOT, 'tests', 'fixtures', 'pages', name), page)
    fresh_profile()
    set_setting('General settings', 'Auto Read Always', 'False')
    road.start('started-for-' + shots)
    road.open_file(page)
    road.check_page_shown(shots + '-window')
    road.menu('r', 'e')
    road.answer_boxes('reading', lambda: road.document('OutputM'), timeout=READ_WAIT)
    score, pane, _ = road.check_score_shown(shots + '-score', min_heads=4)
    return score, pane


def read_repeat_page(road):
    """The page of titles, credits and repeat marks, read with "Read text" on: the score window
    shows the title over the first system and the "D.S." words over the last."""
    road.step = 'Read of a page with a title and repeat marks'
    score, pane = read_fixture_page(road, REPEAT_PAGE, 'repeat-page')
    area = list(pane.client)
    for strip in road.desktop.descendants(score, 'OutImage'):
        if strip.visible and area[1] < strip.client[3] < area[3]:
            area[1] = max(area[1], strip.client[3])

    def judge(picture):
        found = screen.staves(picture)
        if len(found) < 2:
            return False, '%d staves' % len(found)
        top, _, space = found[0]
        title = screen.words_in_band(picture, top - 14 * space, top - 4 * space, space)
        last_top, _, last_space = found[-1]
        repeat = screen.words_in_band(picture, last_top - 5 * last_space, last_top - 1.5 * last_space, last_space)
        return (title >= 1 and repeat >= 1,
                'words over the first system %d, over the last %d' % (title, repeat))
    road.seen('repeat-page-texts', 'the score window shows the title and the repeat words', tuple(area), judge)
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None, yes=False)
    road.wait_exit()


def page_count(road):
    """The score window's page count as its toolbar shows it, or None."""
    road.desktop.refresh()
    score = road.document('OutputM')
    fields = [w.title for w in road.desktop.descendants(score, 'MyStatic') if w.visible] if score else []
    return int(fields[0]) if fields and fields[0].isdigit() else None


def measure(road, name, path, pages):
    """Seconds from confirming File > Open of a file of that many pages to the score window
    showing them read, with the program's own settings (pages are read as they are opened)."""
    road.step = 'timing ' + name
    fresh_profile()
    road.start('timing-' + name.replace(' ', '-'))
    chosen = road.open_file(path)
    road.answer_boxes('reading ' + name, lambda: page_count(road) == pages,
                      timeout=READ_WAIT * pages)
    seconds = time.monotonic() - chosen
    road.check_score_shown('timed-' + name.replace(' ', '-'))
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None, yes=False)
    road.wait_exit()
    road.figures.append((name, seconds))


def handwriting_symbols(road):
    """Handwritten music beyond plain notes, from a first start: in a new score with a piano, a bar
    written with the mouse holds two eighth rests, two A's joined by a tie and a C sharp with a
    staccato dot under it (marked_bar); Scrivlet > Create Formatted Score engraves its notes and
    the sharp in the score window, and File > Save MusicXML writes its rests and notes, the tie and
    the staccato back as written (marked_bar_exported)."""
    document = new_scrivlet_score(road, 'File > New Scrivlet Score for the written symbols',
                                  'started-for-handwriting-symbols')
    piano_part(road, document)
    marked_bar(road, road.document('ScrivletM'))
    area, left, top, width = writing_area(road, road.document('ScrivletM'))
    road.click(left + width - 378, top + 28)  # the eraser: the pen writes no more
    # The recogniser reads the bar on its worker; the command waits for it too.
    time.sleep(2)
    road.step = 'Scrivlet > Create Formatted Score of the written symbols'
    road.menu('s', 'f')
    road.answer_boxes('creating the formatted score', lambda: road.document('OutputM'), yes=False,
                      timeout=READ_WAIT)
    score = road.document('OutputM')
    zoom_to_100(road)
    road.seen('formatted-symbols', 'the score window shows the written bar engraved', score.client,
              engraved_marked_bar)
    road.step = 'File > Save MusicXML of the written symbols'
    xml = os.path.join(road.out, 'symbols.xml')
    road.save_with_type(lambda: road.menu('f', 'm'), xml, None)
    marked_bar_exported(xml)
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None, yes=False)
    road.wait_exit()


SHARP_GREY = 225  # an engraved sharp's thin strokes are smoothed to light greys at the fitted zoom


def engraved_marked_bar(picture):
    """Judges the score window's picture of the written bar: on the upper staff, filled heads at
    the A, the A and the C where they were written, and just before the C the sharp, engraved ink
    beside the staff's lines."""
    found = screen.staves(picture)
    if len(found) < 2:
        return False, '%d staves' % len(found)
    top, bottom, space = found[0]
    heads = screen.noteheads(picture, found[:1])
    places = [round(2 * (bottom - (t + b) / 2) / space, 1) for _, t, _, b in heads]
    if len(places) != 3 or any(abs(p - q) > 0.6 for p, q in zip(places, (3, 3, 5))):
        return False, 'filled heads at positions %s on the upper staff (3, 3, 5 wanted)' % places
    w, _, pixels = picture
    lines = [top + k * space for k in range(5)]
    # A space and a half before the C's head: clear of the second A's stem.
    sharp = sum(1 for x in range(max(heads[1][2] + 2, int(heads[2][0] - 1.5 * space)), heads[2][0] - 1)
                for y in range(int(top - space), int(bottom + space))
                if pixels[y * w + x] < SHARP_GREY and min(abs(y - r) for r in lines) > 1)
    return sharp >= 2 * space, 'filled heads at positions %s, %d dark pixels off the lines before the C' % (
        places, sharp)


def piano_part(road, document):
    """A new score's instrument menu shows by itself; Piano, its first column's last row, adds a
    part whose staves are painted."""
    area, left, top, width = writing_area(road, document)
    height = area.client[3] - top
    names = (left + 86, top + 102, left + 186, top + 198)
    road.seen('symbols-instrument-menu', 'a score without parts shows the instrument menu', names,
              lambda p: (dark_pixels(p) > 20, '%d dark pixels where its first names are' % dark_pixels(p)))
    road.point_at(area)
    road.click(left + 86 + 20, top + instrument_row_middle(height, width, 11))
    road.seen('symbols-piano-added', 'Piano adds a part whose staves are painted',
              (left + width // 2 - 20, top, left + width // 2 + 20, top + height), staff_lines_judge)


# The written bar, in staff spaces right of the dashed line that closes the header: each
# symbol's x and its staff position in half spaces above the bottom line (treble: 3 an A, 5 a
# C), in writing order. An eighth rest, two A's tied, a C sharp with a staccato and an eighth
# rest fill the piano's 4/4 bar. The sharp stands after the first note: a run of accidentals
# before it would be the staff's key signature. The first stroke starts three spaces into the
# bar: strokes begun within about a space and a half of the dashed line are lost.
MARKED_BAR = [('eighth-rest', 3.0, None), ('head', 5.5, 3), ('head', 9.0, 3), ('tie', 5.5, 3), ('sharp', 11.4, 5),
              ('head', 13.0, 5), ('staccato', 13.0, 5), ('eighth-rest', 15.5, None)]


def along(points, step):
    """The polyline through points with a point at least every step pixels: a mouse sends its
    moves that densely."""
    out = [points[0]]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        n = max(1, int(math.hypot(x1 - x0, y1 - y0) / step))
        out += [(int(round(x0 + (x1 - x0) * k / n)), int(round(y0 + (y1 - y0) * k / n))) for k in range(1, n + 1)]
    return out


def symbol_strokes(kind, x, y, space, top):
    """The mouse strokes of a symbol as tools/handwriting-ink's templates draw it, scaled to the
    staff space on the screen: x, y the head's middle (an accidental's head, a mark's head), top
    the staff's top line. Each stroke is a list of window points."""
    def placed(pieces, x0, y0):
        return [along([(x0 + px * space, y0 + py * space) for px, py in piece], space / 4) for piece in pieces]
    if kind == 'eighth-rest':  # its blob at the top left, the stem down to the left
        return placed([[(0.0, 0.0), (0.4, 0.31), (1.01, 0.05), (0.2, 1.86)]], x - 0.5 * space, top + 1.1 * space)
    if kind == 'sharp':  # two uprights, two rising bars; its middle on the head's line or space
        return placed([[(0.27, 0.11), (0.23, 2.4)], [(0.68, 0.0), (0.65, 2.29)], [(0.0, 0.99), (0.9, 0.76)],
                       [(0.04, 1.71), (0.94, 1.49)]], x - 0.47 * space, y - 1.2 * space)
    if kind == 'head':
        return [filled_head_and_stem(int(x), y, space)]
    if kind == 'staccato':  # a tap a space under the head, away from its stem
        return [[(int(x), int(y + 0.95 * space))]]
    raise ValueError(kind)


def tie_stroke(a, b, y, space):
    """A tie under two heads at y (stems up), from just right of the first to just left of the
    second, bowing down a third of a space."""
    x0, x1, y0 = a + 0.35 * space, b - 0.35 * space, y + 0.55 * space
    return along([(x0 + (x1 - x0) * k / 12, y0 + 4 * (k / 12) * (1 - k / 12) * 0.33 * space) for k in range(13)],
                 space / 4)


def header_line(picture, left, lines, end):
    """The window x of the dashed line that closes the header, from a picture of the screen's rows
    0 up starting at window x left: the column left of end with the most drawn pixels in the gap
    under the staff whose line rows are given."""
    w, h, pixels = picture
    space = (lines[4] - lines[0]) / 4.0
    rows = range(int(lines[4] + 1.5 * space), int(lines[4] + 3.5 * space))
    # Right of the area's own edge and the part names.
    columns = range(60, max(61, min(w, end - left)))
    x = max(columns, key=lambda i: sum(1 for y in rows if pixels[y * w + i] < 190))
    return left + x if sum(1 for y in rows if pixels[y * w + x] < 190) >= space / 2 else None


def marked_bar(road, document):
    """Zoomed in to write, with the writing pen, the bar of MARKED_BAR in the piano's upper staff,
    symbol by symbol with the mouse, left to right from the header's dashed line. The bar widens
    as it is written in: each symbol waits until its bar line stands two spaces past it. The ink
    is painted across the bar."""
    road.step = 'a bar of rests, a sharp, a staccato and a tie written with the mouse'
    lines = zoom_in_to_write(road, document)
    area, left, top, width = writing_area(road, document)
    bottom = area.client[3]
    first, last = lines[0], lines[4]
    space = (last - first) / 4.0
    road.point_at(area)
    road.click(left + width - 128, top + 28)  # the writing pen
    shot = road.shot('symbols-before-ink')
    picture = screen.grey_region(shot, (left, 0, left + width, bottom))
    # Away from the area's left edge, where the staff may start with a line of its own.
    found = [b for b in bar_lines(picture, left, lines) if b[0] >= left + 60]
    if not found:
        raise RoadFailure('no bar line across the staff on the screen (%s)' % shot)
    start = header_line(picture, left, lines, found[0][0])
    if start is None:
        raise RoadFailure('no dashed line closes the header left of the first bar line (%s)' % shot)
    end = [found[0][0]]
    box = (start, int(first - 4 * space), left + width - 60, int(last + 3 * space))
    ink_before = ink_pixels(shot, box)

    def bar_line_past(x):
        def judge(picture):
            ends = [b[0] for b in bar_lines(picture, left, lines) if b[0] > start]
            end[:] = ends[:1] or end
            return bool(ends) and ends[0] >= x + 2 * space, 'the bar line at x %s, the symbol at %d' % (
                ends[:1], x)
        road.seen('symbols-bar-widened', 'the bar reaches past the next symbol',
                  (left, 0, left + width, bottom), judge)

    for kind, after, position in MARKED_BAR:
        x = start + after * space
        y = int(round(last - position * space / 2.0)) if position is not None else None
        if kind == 'tie':
            heads = [start + a * space for k, a, p in MARKED_BAR if k == 'head' and p == position]
            strokes = [tie_stroke(heads[0], heads[1], y, space)]
        else:
            if x + 2 * space > end[0]:
                bar_line_past(x)
            strokes = symbol_strokes(kind, x, y, space, first)
        for stroke in strokes:
            if len(stroke) == 1:
                road.click(*stroke[0])
            else:
                # Small shapes slower than a head, and a rest that slows at its corners: moves
                # that reach a busy window merge, and a rest's blob or a tie's bow merged away
                # reads as something else.
                drag(stroke, pause=0.015 if kind == 'head' else 0.04,
                     settle=sharp_turns(stroke) if kind == 'eighth-rest' else (), settle_pause=TURN_REST)
    road.seen('symbols-ink-written', 'the bar written with the mouse is painted as ink', box,
              lambda n: (n > ink_before + 40 * space, '%d ink pixels, %d before' % (n, ink_before)),
              reader=ink_pixels)


def marked_bar_exported(xml):
    """The exported score's first bar with notes, upper staff, holds what MARKED_BAR wrote: an
    eighth rest, two quarter A's, a quarter C sharp and an eighth rest, none of them dotted (the
    staccato read as a duration dot would make the C a dotted quarter; the tie read as a stroke of
    a note would add or change one); the tie runs from the first A to the second and the C
    carries the staccato, nothing else carries a tie, slur or mark."""
    tree = ElementTree.parse(xml)
    part = next(tree.getroot().iter('part'))
    for measure in part.iter('measure'):
        notes = [n for n in measure.iter('note') if (n.findtext('staff') or '1') == '1']
        if any(n.find('pitch') is not None for n in notes):
            break
    else:
        raise RoadFailure('the exported score holds no written note')
    events, carried = [], []
    for n in notes:
        pitch = n.find('pitch')
        what = 'rest' if pitch is None else '%s%s%s' % (pitch.findtext('step'),
                                                        {'1': '#', '-1': 'b'}.get(pitch.findtext('alter'), ''),
                                                        pitch.findtext('octave'))
        events.append((what, n.findtext('type'), len(n.findall('dot'))))
        carried.append([e.tag for e in n.iter() if e.tag in ('staccato', 'accent', 'tie', 'slur')])
    print('road: the exported bar %s: %s; their ties and marks %s' % (measure.get('number'), events, carried))
    want = [('rest', 'eighth', 0), ('A4', 'quarter', 0), ('A4', 'quarter', 0), ('C#5', 'quarter', 0),
            ('rest', 'eighth', 0)]
    if events != want:
        raise RoadFailure('the exported bar %s holds %s, not the written %s' % (measure.get('number'), events, want))
    marks = [[], ['tie'], ['tie'], ['staccato'], []]
    if carried != marks:
        raise RoadFailure('the exported bar %s carries the ties and marks %s, not the written %s' % (
            measure.get('number'), carried, marks))


# A generated handwritten page (tools/handwriting-ink/make-handwriting-pages.py, a held-out
# writer): a 1-bit TIFF and its truth.
HANDWRITTEN_PAGE = os.path.join('tests', 'fixtures', 'handwriting', 'page')
# Note F1 the read page must reach against its truth: the library's page figures on held-out
# writers are about 75 % recall and 83 % precision.
HANDWRITTEN_PAGE_F1 = 0.6


def handwritten_page(road):
    """A handwritten page read as handwriting, from a first start: "Handwritten" chosen under
    Read As in the Scans pane, File > Open of a generated handwritten page shows it, Read > Place
    at End of Score reads it into the score window, and File > Save MusicXML writes notes that
    omr-compare scores against the page's truth: its note F1 reaches HANDWRITTEN_PAGE_F1 (the
    page's rests, its chord's both notes and the note at the start of its second stave, written
    where a clef would stand, all read). Reading-errors advice, should the read bring it, is
    closed."""
    road.step = 'Read As: Handwritten in the Scans pane'
    page = os.path.join(road.out, 'handwritten-page.tif')
    shutil.copy(os.path.join(ROOT, HANDWRITTEN_PAGE, 'page-0.tif'), page)
    fresh_profile()
    # The page window shows the page before Read is chosen.
    set_setting('General settings', 'Auto Read Always', 'False')
    road.start('started-for-handwritten-page')
    read_as_handwritten(road)

    road.step = 'File > Open of a handwritten page'
    road.open_file(page)
    road.check_page_shown('handwritten-page-window')
    road.step = 'Read > Place at End of Score of the handwritten page'
    road.menu('r', 'e')
    road.answer_boxes('reading the handwritten page', lambda: road.document('OutputM'), timeout=READ_WAIT)
    # A page read with many bars of wrong timing gets the reading-errors advice over the score.
    road.close_notice('reading the handwritten page', SETTLE_WAIT)
    road.check_score_shown('handwritten-page-read', min_heads=4)
    road.step = 'File > Save MusicXML of the handwritten page'
    xml = os.path.join(road.out, 'handwritten-page.xml')
    road.save_with_type(lambda: road.menu('f', 'm'), xml, None)
    pitched = sum(1 for part in notes_of(xml) for n in part if n[2] is not None)
    if pitched == 0:
        raise RoadFailure('the handwritten page was read without notes')
    truth = os.path.join(road.out, 'handwritten-page-truth.xml')
    with open(truth, 'w', encoding='utf-8') as f:
        f.write(page_truth_musicxml(os.path.join(ROOT, HANDWRITTEN_PAGE, 'pages.truth')))
    f1 = compare_scores(truth, xml)
    if f1 is not None and f1 < HANDWRITTEN_PAGE_F1:
        raise RoadFailure('omr-compare scores the read handwritten page at note F1 %.3f' % f1)
    print('road: the handwritten page read with %d notes (note F1 %s)'
          % (pitched, '%.3f' % f1 if f1 is not None else 'not scored'))
    road.menu('f', 'x')
    road.answer_boxes('Exit', lambda: road.program.poll() is not None, yes=False)
    road.wait_exit()


def read_as_handwritten(road):
    """A click on "Handwritten", the second choice under Read As at the top of the Scans pane,
    fills its box: pages are read as handwriting from now on."""
    pane = [w for w in road.desktop.refresh().descendants(road.frame(), 'ViewPages') if w.visible]
    if not pane:
        raise RoadFailure('the frame shows no page list pane')
    left, top, right, _ = pane[0].client
    # The choice's box and name, painted in the pane's rows 41 to 53.
    band = (left, top + 41, left + 140, top + 54)
    w, h, pixels = screen.grey_region(road.shot('read-as-printed'), band)
    before = mean_grey((w, h, pixels))
    inked = [x for x in range(w) if any(pixels[y * w + x] < 120 for y in range(h))]
    if not inked:
        raise RoadFailure('no "Handwritten" choice under Read As in the Scans pane')
    road.point_at(pane[0])
    road.click(left + inked[-1] - 10, top + 47)
    road.seen('read-as-handwritten', 'the Handwritten choice is chosen', band,
              lambda p: (mean_grey(p) < before - 3, 'its row is grey %.0f (%.0f before)' % (mean_grey(p), before)))


def page_truth_musicxml(path):
    """The page's truth (tools/handwriting-ink's pages.truth) as MusicXML, one measure a bar, with
    that folder's own small writer."""
    here = os.path.join(ROOT, 'tools', 'handwriting-ink')
    scorer = runpy.run_path(os.path.join(here, 'score-held-out.py'))
    with open(path, encoding='utf-8') as f:
        return scorer['ink'].musicxml(scorer['read_events'](f.read().splitlines()))


# The road's legs: each starts the program afresh, so they can run side by
# side (each in its own prefix and display). A leg's budget in seconds ends it
# with its screenshots before CI's time-out (240 s) kills it.
LEG_BUDGET = 220
LEGS = {
    'reading': (walk, LEG_BUDGET),
    'pages': (other_pages, LEG_BUDGET),
    'texts': (text_pages, LEG_BUDGET),
    'handwriting': (handwriting, LEG_BUDGET),
    'handwriting_edits': (handwriting_edits, LEG_BUDGET),
    'zoom_round_trip': (zoom_round_trip, LEG_BUDGET),
    'mode_switches': (mode_switches, LEG_BUDGET),
    'handwriting_symbols': (handwriting_symbols, LEG_BUDGET),
    'handwritten_page': (handwritten_page, LEG_BUDGET),
    'scanning': (scanning, LEG_BUDGET),
}


def legs_of(leg):
    return list(LEGS) if leg == 'all' else [leg]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--build', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--leg', choices=['all'] + list(LEGS), default='all',
                        help='walk one leg of the road (default: all, one after another)')
    parser.add_argument('--measure', action='store_true',
                        help='also time File > Open to the read score for a one-page and a five-page file')
    args = parser.parse_args()
    if os.path.isdir(args.out):
        shutil.rmtree(args.out)
    os.makedirs(args.out)
    road = Road(args)
    budget = sum(LEGS[leg][1] for leg in legs_of(args.leg))
    road.deadline = time.monotonic() + budget * (3 if args.measure else 1)
    try:
        for leg in legs_of(args.leg):
            LEGS[leg][0](road)
        if args.measure:
            five = os.path.join(road.out, 'five-pages.tif')
            subprocess.run(['convert'] + [os.path.join(ROOT, 'tests', 'fixtures', 'pages', p) for p in FIVE_PAGES]
                           + ['-compress', 'Group4', five], check=True)
            one = os.path.join(road.out, ONE_PAGE)
            shutil.copy(os.path.join(ROOT, 'tests', 'fixtures', 'pages', ONE_PAGE), one)
            measure(road, 'one page', one, 1)
            measure(road, 'five pages', five, 5)
            for name, seconds in road.figures:
                print('road: %s: %.1f s from File > Open to the read score' % (name, seconds))
    except (RoadFailure, subprocess.SubprocessError) as failure:
        try:
            road.shot('failed')
        except subprocess.SubprocessError:
            pass
        if road.program and road.program.poll() is None:
            road.program.kill()
        print('road: FAILED at "%s": %s\nroad: the screenshots are in %s' % (road.step, failure, road.out),
              file=sys.stderr)
        return 1
    print('road: walked to the end; the screenshots are in %s' % road.out)
    return 0


if __name__ == '__main__':
    sys.exit(main())
