#!/usr/bin/env python3
"""Renders a recorded Standard MIDI File with timidity and checks that the
sound holds the notes: not silent, and as long as the music.

    render-check.py RECORDED.mid SECONDS [--wav OUT.wav] [--tolerance S]

RECORDED.mid is what the player sent (midi-lateness --record, or the file the
program writes when MERROWDALE_MIDI_RECORD is set). SECONDS is the expected
length of the music; timidity adds the release and reverb tail, so the WAV
may be up to --tolerance seconds (default 3) longer, never shorter by more
than half a second. Needs Debian's timidity (not installed by setup.sh: this
check runs outside CI). Exit code 0 when it holds.
"""
import argparse
import array
import math
import os
import subprocess
import sys
import tempfile
import wave


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("midi")
    parser.add_argument("seconds", type=float)
    parser.add_argument("--wav")
    parser.add_argument("--tolerance", type=float, default=3.0)
    args = parser.parse_args()
    wav = args.wav or os.path.join(tempfile.gettempdir(), "render-check.wav")
    subprocess.run(["timidity", "-Ow", "-o", wav, args.midi], check=True, stdout=subprocess.DEVNULL)
    with wave.open(wav, "rb") as w:
        rate, channels, width, frames = w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes()
        data = w.readframes(frames)
    if width != 2:
        sys.exit("expected 16-bit samples, got %d bytes" % width)
    samples = array.array("h", data)
    seconds = frames / rate
    music = samples[:int(args.seconds * rate) * channels]
    rms = math.sqrt(sum(s * s for s in music) / max(1, len(music)))
    # Silence in one-second windows: a play that stopped early shows as a
    # silent stretch inside the music.
    window = rate * channels
    silent = [i for i in range(int(args.seconds)) if
              max((abs(s) for s in samples[i * window:(i + 1) * window]), default=0) < 64]
    print("%s: %.2f s at %d Hz, RMS of the music %.0f, silent seconds within it: %s" %
          (wav, seconds, rate, rms, silent or "none"))
    ok = rms > 100 and args.seconds - 0.5 <= seconds <= args.seconds + args.tolerance and not silent
    print("render check:", "passed" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
