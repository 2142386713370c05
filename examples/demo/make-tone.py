#!/usr/bin/env python3
"""Writes the demo's background music: a few seconds of a soft two-note chime as a WAV file.

Made at build time rather than kept in the tree: a generated tone needs no licence and no
binary in the repository. Usage: make-tone.py OUT.wav [SECONDS]"""
import math
import os
import struct
import sys
import wave

RATE = 11025


def main():
    out = sys.argv[1]
    # A fresh clone has no music folder: the file is made, not kept.
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 4.0
    frames = bytearray()
    count = int(RATE * seconds)
    for i in range(count):
        t = i / RATE
        # A new note every half second, fading out so the steps do not click.
        note = (440.0, 554.37, 659.25, 554.37)[int(t * 2) % 4]
        fade = 1.0 - (t * 2) % 1.0
        sample = 0.3 * fade * math.sin(2 * math.pi * note * t)
        frames += struct.pack("<h", int(sample * 32767))
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
