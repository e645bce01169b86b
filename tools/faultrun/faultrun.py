#!/usr/bin/env python3
"""The real program killed at random moments and started again: is anything lost?

Runs inside a Wine environment of its own (faultrun.sh makes it), on the
road's machinery (tools/road/road.py): keys and clicks through xdotool,
windows through road-windows.exe. The auto save period is set to its
shortest (1 minute). Each round starts the program, does one thing a user
does and kills the program's Wine process (SIGKILL) at a random moment of it:

  read     File > Open of a five-page file, the pages being read
  save     File > Save of the score (.opt)
  xml      File > Save MusicXML
  midi     File > Save As, MIDI
  edit     a note moved, then a pause past the auto save period
  rescore  Notes > Rescore..., OK

and checks, at the next start and after:
  - no message box at the start other than the offer to recover the backup;
  - the offer is taken and the recovered score is shown; after an edit
    followed by an auto save the recovered score holds the edit;
  - every file saved before is whole (the score file opens, the MusicXML
    file parses to its end, the MIDI file's chunks add up);
  - no temporary file of a killed save ("*.~XXXX.tmp") stays after the next
    start (page store) or the next save of that file (the user's folder).

Failed saves: rounds started with MERROWDALE_WRITE_FAULT (the foundation's
fault switch: a full disk or a refused write after N bytes, for the user's
files only) expect one message box per save, the file saved before whole and
the program going on. Where the machine allows mounts, a real size-limited
tmpfs takes a save too; a sandbox that refuses them is said so.

  faultrun.py --build BUILD --out DIR [--kills N] [--failed-saves M] [--seed S] [--moments M,...] [--short]

--short is the CI version (two kills, one failed save). The figures go to standard output
and DIR/figures.json. Exit status 0 when nothing was lost, damaged or left.
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.realpath(__file__))
ROOT = os.path.realpath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'road'))
import road  # noqa: E402
from road import RoadFailure, windows_path, run_wine  # noqa: E402

AUTO_SAVE_MINUTES = 1
PAUSE_PAST_AUTO_SAVE = AUTO_SAVE_MINUTES * 60 + 8
TEMP_PATTERN = re.compile(r'\.~[0-9A-F]{4}\.tmp$')
PAGES = os.path.join(ROOT, 'tests', 'fixtures', 'pages')
BACKUP_QUESTION = 'backup'  # the start's question names the backup score


class FaultRun(road.Road):
    def __init__(self, args):
        super().__init__(args)
        self.figures = {'kills': 0, 'kills survived': 0, 'work lost': 0, 'files damaged': 0,
                        'temporary files left': 0, 'failed saves': 0, 'failed saves told': 0,
                        'messages shown': 0, 'error boxes at start': 0, 'by moment': {}}
        self.problems = []
        self.messages = []
        self.env = {}

    # ---- the program ----

    def start_program(self, name, recover=True):
        """Starts the program; the offer to recover the backup is taken (or refused), any other box
        at the start counts as an error box. True when the offer came."""
        self.step = name
        log = open(os.path.join(self.out, 'program.log'), 'ab')
        env = dict(os.environ, MERROWDALE_MIDI_RECORD=windows_path(self.recorded_midi), **self.env)
        self.program = subprocess.Popen(['wine', self.exe], cwd=self.out, stdin=subprocess.DEVNULL, stdout=log,
                                        stderr=log, env=env)
        offered = False
        end = time.monotonic() + road.START_WAIT
        while not self.desktop.refresh().top('OPT_MAN'):
            if self.program.poll() is not None:
                raise RoadFailure('the program ended (status %d) at its start' % self.program.returncode)
            box = self.message_box()
            if box:
                text = self.box_text(box)
                self.shot('start-box')
                if BACKUP_QUESTION in text.lower() and 'Yes' in self.buttons(box):
                    offered = True
                    self.press_button(box, 'Yes' if recover else 'No')
                else:
                    self.figures['error boxes at start'] += 1
                    self.problem('a message box at the start: "%s"' % text)
                    self.press_button(box, 'OK' if 'OK' in self.buttons(box) else 'No')
            if time.monotonic() > end:
                raise RoadFailure('no main window within %d s' % road.START_WAIT)
            time.sleep(0.3)
        self.answer_boxes_counted('the start', lambda: self.document('OutputM') or not offered, 10)
        return offered

    def answer_boxes_counted(self, what, done, timeout):
        """Answers boxes until done(); each one counts as a message shown. The texts seen."""
        seen = []
        end = time.monotonic() + timeout
        while not done():
            if self.program and self.program.poll() is not None:
                raise RoadFailure('the program ended (status %d) during %s' % (self.program.returncode, what))
            box = self.message_box()
            if box:
                text = self.box_text(box)
                seen.append(text)
                self.messages.append(text)
                self.figures['messages shown'] += 1
                buttons = self.buttons(box)
                self.press_button(box, 'OK' if 'OK' in buttons else 'No' if 'No' in buttons else 'Yes')
            if time.monotonic() > end:
                break
            time.sleep(0.3)
        return seen

    def kill(self, counted=True):
        """SIGKILL of the program's Wine process (the process the loader became) and of any child
        it has: a power cut as the program sees it."""
        if not self.program or self.program.poll() is not None:
            return False
        pid = self.program.pid
        children = subprocess.run(['pgrep', '-P', str(pid)], capture_output=True, text=True).stdout.split()
        os.kill(pid, signal.SIGKILL)
        for child in children:
            try:
                os.kill(int(child), signal.SIGKILL)
            except (ProcessLookupError, ValueError):
                pass
        self.program.wait(timeout=30)
        self.program = None
        if counted:
            self.figures['kills'] += 1
        return True

    def exit_program(self):
        self.menu('f', 'x')
        self.answer_boxes('Exit', lambda: self.program.poll() is not None, yes=False)
        self.wait_exit()

    def problem(self, text):
        print('faultrun: PROBLEM: ' + text)
        self.problems.append(text)


# ---- the files' own checks ----

def opt_looks_whole(path):
    """The first look only (a score file's magic and more than its header); the real check is the
    next round's File > Open of it in the program."""
    data = open(path, 'rb').read()
    return data[:8] == b'Ruvadaze' and len(data) > 40


def xml_whole(path):
    try:
        ElementTree.parse(path)
        return open(path, 'rb').read().rstrip().endswith(b'</score-partwise>')
    except ElementTree.ParseError:
        return False


def midi_whole(path):
    data = open(path, 'rb').read()
    if data[:4] != b'MThd':
        return False
    at = 8 + int.from_bytes(data[4:8], 'big')
    tracks = int.from_bytes(data[10:12], 'big')
    for _ in range(tracks):
        if data[at:at + 4] != b'MTrk':
            return False
        at += 8 + int.from_bytes(data[at + 4:at + 8], 'big')
    return at == len(data)


WHOLE = {'.opt': opt_looks_whole, '.xml': xml_whole, '.mid': midi_whole}


def temporaries(folder):
    found = []
    for base, _, names in os.walk(folder):
        found += [os.path.join(base, n) for n in names if TEMP_PATTERN.search(n)]
    return found


def app_data():
    unix = run_wine(['winepath', '-u', run_wine(['cmd', '/c', 'echo %APPDATA%']).strip()]).strip()
    return os.path.join(unix, 'Velkorant')


def set_dword(group, name, value):
    run_wine(['reg', 'add', r'HKCU\Software\Velkorant\Merrowdale' + '\\' + group, '/v', name, '/t', 'REG_DWORD',
              '/d', str(value), '/f'])


# ---- the rounds ----

MOMENTS = ['read', 'save', 'xml', 'midi', 'edit', 'rescore']


class Rounds:
    def __init__(self, run, rng):
        self.run = run
        self.rng = rng
        self.work = os.path.join(run.out, 'work')
        os.makedirs(self.work, exist_ok=True)
        self.saved = {ext: os.path.join(self.work, 'song' + ext) for ext in WHOLE}
        self.one_page = os.path.join(self.work, road.ONE_PAGE)
        shutil.copy(os.path.join(PAGES, road.ONE_PAGE), self.one_page)
        self.five_pages = os.path.join(self.work, 'five-pages.tif')
        subprocess.run(['convert'] + [os.path.join(PAGES, p) for p in road.FIVE_PAGES]
                       + ['-compress', 'Group4', self.five_pages], check=True, timeout=120)
        # After an edit and an auto save: the notes the recovered score must hold.
        self.expected_after_edit = None
        # The last edit's direction: +1 Up, -1 Down.
        self.edit_steps = -1
        # Saved files whose killed save left a temporary file: the next save of each removes it.
        self.pending = set()
        self.after_kill = False

    # ---- saving ----

    def save(self, ext, path=None, wait=True):
        """Saves the score as a user does; the dialog's replace question is answered Yes."""
        r = self.run
        path = path or self.saved[ext]
        if ext == '.opt' and path == self.saved['.opt'] and r.score_named_song:
            r.keys(r.frame(), 'ctrl+s')
        else:
            keys = (lambda: r.menu('f', 'm')) if ext == '.xml' else (lambda: r.menu('f', 'a'))
            steps = {'.opt': 0, '.xml': None, '.mid': 3}[ext]
            box = None
            keys()
            box = r.wait('the save dialog', lambda d: d.top('#32770', 'Save'), road.DIALOG_WAIT)
            if steps is not None:
                combo = [w for w in r.desktop.children(box, 'ComboBox') if w.control == 1136]
                x, y = combo[0].centre()
                r.click(x, y)
                r.keys(box, 'Home', *(['Down'] * steps), 'Return')
            r.keys(box, 'alt+n', 'ctrl+a')
            r.type_text(box, windows_path(path))
            r.keys(box, 'Return')
            if ext == '.opt' and path == self.saved['.opt']:
                r.score_named_song = True
            end = time.monotonic() + 3
            while time.monotonic() < end:
                # The replace question: a box with a Yes button (the dialog's own
                # inner pane is a #32770 too, without one).
                question = [w for w in r.desktop.refresh().all if w.cls == '#32770' and w.visible
                            and 'Yes' in r.buttons(w)]
                if question:
                    r.press_button(question[0], 'Yes')
                    break
                if not r.desktop.top('#32770', 'Save'):
                    break
                time.sleep(0.1)
        if wait:
            started = time.monotonic()
            while time.monotonic() - started < road.FILE_WAIT:
                if os.path.exists(path) and os.path.getmtime(path) >= started - 1 and WHOLE[ext](path):
                    break
                time.sleep(0.3)
            self.saved_again(path)

    def saved_again(self, path):
        if path in self.pending:
            self.pending.discard(path)
            left = [t for t in temporaries(self.work) if t.startswith(path + '.~')]
            if left:
                self.run.figures['temporary files left'] += len(left)
                self.run.problem('the next save of %s left %s' % (path, left))

    # ---- one round ----

    def start(self, name):
        """The program started; the backup, when offered, taken and checked."""
        r = self.run
        r.score_named_song = False
        boxes = r.figures['error boxes at start']
        offered = r.start_program(name)
        if self.after_kill:
            # Survived: no box but the backup offer, and the backup shown when taken.
            if r.figures['error boxes at start'] == boxes and (not offered or r.document('OutputM')):
                r.figures['kills survived'] += 1
            self.after_kill = False
        left = temporaries(os.path.join(app_data(), 'VazadIvoza_v5'))
        if left:
            r.figures['temporary files left'] += len(left)
            r.problem('temporary files in the page store after the start: %s' % left)
        if offered:
            if not r.document('OutputM'):
                r.figures['work lost'] += 1
                r.problem('the backup was taken but no score is shown')
            elif self.expected_after_edit:
                probe = os.path.join(self.work, 'recovered.xml')
                if os.path.exists(probe):
                    os.remove(probe)
                self.save('.xml', probe)
                if not os.path.exists(probe) or road.notes_of(probe) != road.notes_of(self.expected_after_edit):
                    r.figures['work lost'] += 1
                    r.problem('the recovered score lacks the edit made before the auto save')
                else:
                    print('faultrun: the recovered score holds the edit made before the auto save')
        self.expected_after_edit = None
        return offered

    def last_saved_score(self):
        """The score saved last, opened from File > Open: it must open whole; without one, a page is
        read."""
        r = self.run
        source = self.saved['.opt'] if os.path.exists(self.saved['.opt']) else self.one_page
        r.keys(r.frame(), 'ctrl+o')
        box = r.wait('the Open dialog', lambda d: d.top('#32770', 'Open'), road.DIALOG_WAIT)
        r.keys(box, 'alt+n', 'ctrl+a')
        r.type_text(box, windows_path(source))
        r.keys(box, 'Return')
        # The recovered score is not kept: "save it first?" is answered No.
        seen = []
        end = time.monotonic() + road.READ_WAIT
        while time.monotonic() < end:
            score = r.document('OutputM')
            if score and (source == self.one_page or 'song' in score.title):
                break
            box = r.message_box()
            if box:
                text = r.box_text(box)
                buttons = r.buttons(box)
                if 'No' in buttons:
                    r.press_button(box, 'No')
                else:
                    # A page brings advice (how it was scanned); a score file brings nothing.
                    if source == self.saved['.opt']:
                        seen.append(text)
                    r.press_button(box, 'OK')
            time.sleep(0.3)
        r.answer_boxes_counted('after opening', lambda: False, 1.5)
        if seen or not r.document('OutputM'):
            r.figures['files damaged'] += 1
            r.problem('%s did not open whole: %s' % (source, seen))
            return False
        if source == self.saved['.opt']:
            r.score_named_song = True
        else:
            r.check_score_shown('page-read')
            self.save('.opt')
        return True

    def round(self, moment):
        r = self.run
        before = {p: open(p, 'rb').read() for p in self.saved.values() if os.path.exists(p)}
        self.start('round %d: %s' % (r.figures['kills'] + 1, moment))
        if not self.last_saved_score():
            r.kill(counted=False)
            return
        baseline = None
        if moment == 'read':
            r.keys(r.frame(), 'ctrl+o')
            box = r.wait('the Open dialog', lambda d: d.top('#32770', 'Open'), road.DIALOG_WAIT)
            r.keys(box, 'alt+n', 'ctrl+a')
            r.type_text(box, windows_path(self.five_pages))
            r.keys(box, 'Return')
            time.sleep(self.rng.uniform(0.2, 20))
        elif moment in ('save', 'xml', 'midi'):
            ext = {'save': '.opt', 'xml': '.xml', 'midi': '.mid'}[moment]
            if moment == 'save':
                self.edit_note()  # something to save
            self.save(ext, wait=False)
            time.sleep(self.rng.uniform(0, 0.6))
        elif moment == 'edit':
            baseline = os.path.join(self.work, 'before-edit.xml')
            if os.path.exists(baseline):
                os.remove(baseline)
            self.save('.xml', baseline)
            self.edit_note()
            time.sleep(PAUSE_PAST_AUTO_SAVE + self.rng.uniform(0, 4))
        elif moment == 'rescore':
            r.menu('n', 'r')
            box = r.wait('the Rescore dialog', lambda d: d.top('#32770', 'Rescore'), road.DIALOG_WAIT)
            r.press_button(box, 'OK')
            time.sleep(self.rng.uniform(0, 3))
        if not r.kill():
            r.problem('the program had ended before its kill (%s)' % moment)
            return
        self.after_kill = True
        r.figures['by moment'][moment] = r.figures['by moment'].get(moment, 0) + 1
        if baseline:
            self.expected_after_edit = os.path.join(self.work, 'expected-after-edit.xml')
            road.raise_first_note(baseline, self.expected_after_edit, road.EDITED_MEASURE, self.edit_steps)
        self.check_files(before)

    def edit_note(self):
        r = self.run
        _, pane, heads = r.check_score_shown('before-edit')
        left, top, right, bottom = heads[0]
        r.point_at(pane)
        r.click((left + right) // 2, (top + bottom) // 2)
        r.keys(pane, 'ctrl+Right')
        # Up and Down in turn: the note stays near the stave however many rounds edit it.
        self.edit_steps = -self.edit_steps
        r.keys(pane, 'Up' if self.edit_steps > 0 else 'Down')

    def check_files(self, before):
        r = self.run
        for ext, path in self.saved.items():
            if not os.path.exists(path):
                if path in before:
                    r.figures['files damaged'] += 1
                    r.problem('%s is gone after the kill' % path)
                continue
            if not WHOLE[ext](path):
                r.figures['files damaged'] += 1
                r.problem('%s is damaged after the kill' % path)
        for temp in temporaries(self.work):
            self.pending.add(TEMP_PATTERN.sub('', temp))

    # ---- failed saves ----

    def failed_save(self, fault, ext):
        """The program started with a fault for the user's files: the save is told, the file saved
        before stays, the program goes on (a second save of another kind works... or is told too)
        and ends normally."""
        r = self.run
        path = self.saved[ext]
        before = open(path, 'rb').read() if os.path.exists(path) else None
        r.env = {'MERROWDALE_WRITE_FAULT': fault + ':song'}
        try:
            self.start('failed save: %s, %s' % (fault, ext))
            self.last_saved_score()
            if ext == '.opt':
                self.edit_note()
            self.save(ext, wait=False)
            told = r.answer_boxes_counted('the failed save', lambda: False, 8)
            r.figures['failed saves'] += 1
            if any(re.search('not stored|could not be opened', t) for t in told):
                r.figures['failed saves told'] += 1
            else:
                r.problem('a failed save of %s told nothing (%s)' % (ext, told))
            after = open(path, 'rb').read() if os.path.exists(path) else None
            if after != before:
                r.figures['files damaged'] += 1
                r.problem('a failed save changed %s' % path)
            if not r.frame():
                r.problem('the program did not go on after a failed save')
            r.menu('f', 'x')
            r.answer_boxes('Exit', lambda: r.program.poll() is not None, yes=False)
            r.wait_exit()
        finally:
            r.env = {}

    def real_small_disk(self):
        """A real size-limited disk, where the machine allows a mount."""
        r = self.run
        mount = os.path.join(r.out, 'small-disk')
        os.makedirs(mount, exist_ok=True)
        made = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', mount], capture_output=True,
                              text=True)
        if made.returncode:
            print('faultrun: a real size-limited disk is skipped: this machine refuses the mount (%s)'
                  % (made.stderr.strip() or made.returncode))
            return
        try:
            path = os.path.join(mount, 'song.xml')
            with open(path, 'wb') as f:
                f.write(b'<?xml version="1.0"?><score-partwise></score-partwise>\n')
            with open(os.path.join(mount, 'filler'), 'wb') as f:
                f.write(b'\0' * (56 * 1024))
            before = open(path, 'rb').read()
            self.start('a real full disk')
            self.last_saved_score()
            self.save('.xml', path, wait=False)
            told = r.answer_boxes_counted('the save to a full disk', lambda: False, 8)
            r.figures['failed saves'] += 1
            if told:
                r.figures['failed saves told'] += 1
            else:
                r.problem('a save to a real full disk told nothing')
            if open(path, 'rb').read() != before:
                r.figures['files damaged'] += 1
                r.problem('a save to a real full disk changed the file')
            r.menu('f', 'x')
            r.answer_boxes('Exit', lambda: r.program.poll() is not None, yes=False)
            r.wait_exit()
        finally:
            subprocess.run(['umount', mount])


FAULTS = ['disk-full:0', 'disk-full:100', 'access-denied:0', 'access-denied:300']


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--build', required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--kills', type=int, default=200)
    parser.add_argument('--failed-saves', type=int, default=20)
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--moments', help='comma-separated moments to kill at in turn (default: drawn at random)')
    parser.add_argument('--short', action='store_true', help='the CI version: a kill while saving and while '
                        'reading, one failed save')
    args = parser.parse_args()
    if os.path.isdir(args.out):
        shutil.rmtree(args.out)
    os.makedirs(args.out)
    rng = random.Random(args.seed)
    run = FaultRun(args)
    started = time.monotonic()
    try:
        road.fresh_profile()
        road.set_setting('General settings', 'Auto Read Always', 'True')
        set_dword('General settings', 'Auto save period', AUTO_SAVE_MINUTES)
        rounds = Rounds(run, rng)
        if args.short:
            plan = ['save', 'read']
            faults = [('disk-full:100', '.xml')]
        else:
            weights = [3, 3, 3, 3, 1, 3]  # the edit's pause is long
            plan = [rng.choices(MOMENTS, weights)[0] for _ in range(args.kills)]
            if args.moments:
                chosen = args.moments.split(',')
                plan = [chosen[i % len(chosen)] for i in range(args.kills)]
            faults = [(FAULTS[i % len(FAULTS)], ['.opt', '.xml', '.mid'][i % 3]) for i in range(args.failed_saves)]
        for moment in plan:
            try:
                rounds.round(moment)
            except RoadFailure as failure:
                run.problem('round %s: %s' % (moment, failure))
                run.shot('failed')
                run.kill(counted=False)
        for fault, ext in faults:
            try:
                rounds.failed_save(fault, ext)
            except RoadFailure as failure:
                run.problem('failed save %s %s: %s' % (fault, ext, failure))
                run.kill(counted=False)
        if not args.short:
            rounds.real_small_disk()
        # The last start after the last kill: the checks of a start.
        rounds.start('the last start')
        rounds.last_saved_score()
        run.exit_program()
    except (RoadFailure, subprocess.SubprocessError) as failure:
        run.problem('stopped at "%s": %s' % (run.step, failure))
        if run.program and run.program.poll() is None:
            run.kill(counted=False)
    run.figures['seconds'] = round(time.monotonic() - started)
    run.figures['problems'] = run.problems
    run.figures['messages'] = sorted(set(run.messages))
    with open(os.path.join(args.out, 'figures.json'), 'w') as f:
        json.dump(run.figures, f, indent=1)
    for key, value in run.figures.items():
        if key not in ('problems', 'messages'):
            print('faultrun: %s: %s' % (key, value))
    for text in run.figures['messages']:
        print('faultrun: message shown: %s' % text)
    if run.problems:
        print('faultrun: %d problems (see above); screenshots in %s' % (len(run.problems), args.out),
              file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
