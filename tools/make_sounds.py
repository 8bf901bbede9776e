#!/usr/bin/env python3
"""Writes the interface sounds (assets/sounds/*.wav): short synthesised tones, 16 kHz mono 16-bit PCM.

Run it again after changing a sound here; the WAV files are committed. Standard library only.
"""
import math
import os
import struct
import sys

RATE = 16000

# Each sound is a list of notes: (frequency in Hz, seconds, level 0..1); a frequency of 0 is a pause.
# A note may glide: (start Hz, seconds, level, end Hz).
SOUNDS = {
    "app-open.wav": [(523, 0.09, 0.5), (659, 0.09, 0.5), (784, 0.16, 0.5)],
    "voice-join.wav": [(587, 0.08, 0.5), (880, 0.14, 0.5)],
    "voice-leave.wav": [(880, 0.08, 0.5), (587, 0.14, 0.5)],
    "stream-start.wav": [(440, 0.07, 0.45), (660, 0.07, 0.45), (990, 0.12, 0.45)],
    "stream-stop.wav": [(990, 0.07, 0.45), (660, 0.07, 0.45), (440, 0.12, 0.45)],
    "message-new.wav": [(1046, 0.06, 0.45), (1318, 0.12, 0.45)],
    "boing-poke.wav": [(220, 0.30, 0.6, 660)],
    "error.wav": [(330, 0.12, 0.5), (0, 0.04, 0), (262, 0.20, 0.5)],
    "call-incoming.wav": [(660, 0.25, 0.5), (880, 0.25, 0.5), (0, 0.60, 0)],
    "call-outgoing.wav": [(440, 0.40, 0.4), (0, 0.70, 0)],
    "call-end.wav": [(494, 0.10, 0.5), (392, 0.10, 0.5), (330, 0.18, 0.5)],
    "call-room-knock.wav": [(180, 0.05, 0.7), (0, 0.08, 0), (180, 0.05, 0.7)],
    "ptt-on.wav": [(1200, 0.05, 0.4)],
    "ptt-off.wav": [(800, 0.05, 0.4)],
    "mic-mute.wav": [(700, 0.06, 0.4, 450)],
    "mic-unmute.wav": [(450, 0.06, 0.4, 700)],
    "deafen.wav": [(600, 0.05, 0.4), (400, 0.07, 0.4)],
    "undeafen.wav": [(400, 0.05, 0.4), (600, 0.07, 0.4)],
    "afk-on.wav": [(500, 0.10, 0.35, 300)],
    "afk-off.wav": [(300, 0.10, 0.35, 500)],
}


def render(notes):
    samples = []
    for note in notes:
        start, seconds, level = note[:3]
        end = note[3] if len(note) > 3 else start
        count = int(RATE * seconds)
        phase = 0.0
        for i in range(count):
            t = i / RATE
            freq = start + (end - start) * (i / max(count - 1, 1))
            phase += 2 * math.pi * freq / RATE
            # 5 ms fades keep the notes free of clicks.
            envelope = min(1.0, t / 0.005, (seconds - t) / 0.005)
            samples.append(int(round(level * envelope * math.sin(phase) * 32767)) if start else 0)
    return samples


def wav(samples):
    data = struct.pack("<%dh" % len(samples), *samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
    header += struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
    return header + b"data" + struct.pack("<I", len(data)) + data


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "assets", "sounds")
    os.makedirs(folder, exist_ok=True)
    for name, notes in SOUNDS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(wav(render(notes)))


if __name__ == "__main__":
    main()
