#!/usr/bin/env python3
"""Writes the application's short sounds as plain generated tones.

Usage: make_tones.py OUTPUT_FOLDER

Each sound is a few sine notes with a short fade, 16-bit mono PCM at
22050 Hz: WAV files, CAF files (Core Audio Format, linear PCM) for the
names that end in .caf and AIFF files for those that end in .aiff.

Besides, "microphone.wav" is what the device's microphone hears when the
machine has no sound card: a voice-like hum at the recorder's 8000 Hz,
syllables of a gliding pitch with a few harmonics and short pauses.
"""

import math
import os
import struct
import sys

RATE = 22050

# name: list of (frequency in Hz, seconds); 0 Hz is silence.
SOUNDS = {
    "sms-received1.caf": [(1318.5, 0.09), (0, 0.03), (1760.0, 0.14)],
    "voice_refresh.wav": [(880.0, 0.05)],
    "people_show.wav": [(659.3, 0.06), (987.8, 0.08)],
    "sent_daub.wav": [(1046.5, 0.05), (1568.0, 0.07)],
    "play_over.wav": [(783.99, 0.08), (523.25, 0.1)],
    "push_add.wav": [(440.0, 0.12), (0, 0.38)],
    "hold.wav": [(392.0, 0.25), (493.9, 0.25), (587.3, 0.25), (0, 0.25)],
    "beep_sound.caf": [(1000.0, 0.15)],
    # The scanner's "found it".
    "beep-beep.aiff": [(1760.0, 0.06), (0, 0.04), (1760.0, 0.06)],
    # The SIP core's ringtone, ringback tone (heard by the caller) and hold
    # music are looped by the core itself.
    "ring.wav": [(1046.5, 0.12), (1318.5, 0.12)] * 4 + [(0, 1.0)],
    "ringback.wav": [(450.0, 1.0), (0, 4.0)],
}


def samples(notes):
    out = []
    fade = int(RATE * 0.005)
    for freq, seconds in notes:
        n = int(RATE * seconds)
        for i in range(n):
            if freq == 0:
                out.append(0)
                continue
            gain = min(1.0, i / fade if fade else 1.0, (n - 1 - i) / fade if fade else 1.0)
            out.append(int(12000 * gain * math.sin(2 * math.pi * freq * i / RATE)))
    return out


# What the microphone hears: 8000 Hz, as the recorder captures.
MICROPHONE_RATE = 8000
MICROPHONE_SECONDS = 6.0


def voice_samples(rate=MICROPHONE_RATE, seconds=MICROPHONE_SECONDS):
    """Syllables of 0.18 to 0.36 s with pauses between, each a pitch that
    glides around 140 Hz, its harmonics weighted like a vowel."""
    out = []
    syllable = 0
    phase = 0.0
    while len(out) < int(rate * seconds):
        length = 0.18 + 0.06 * (syllable % 4)
        pause = 0.08 if syllable % 5 != 4 else 0.3
        base = 120.0 + 25.0 * ((syllable * 7) % 5) / 4.0
        n = int(rate * length)
        for i in range(n):
            t = i / n
            pitch = base * (1.0 + 0.15 * math.sin(math.pi * t))
            phase += 2 * math.pi * pitch / rate
            envelope = math.sin(math.pi * t) ** 0.6
            v = (math.sin(phase) + 0.6 * math.sin(2 * phase) + 0.45 * math.sin(3 * phase) +
                 0.25 * math.sin(5 * phase) + 0.12 * math.sin(8 * phase))
            out.append(int(9000 * envelope * v / 2.42))
        out.extend([0] * int(rate * pause))
        syllable += 1
    return out[:int(rate * seconds)]


def wav_bytes(pcm, rate=RATE):
    data = struct.pack("<%dh" % len(pcm), *pcm)
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" +
            b"fmt " + struct.pack("<I", len(fmt)) + fmt +
            b"data" + struct.pack("<I", len(data)) + data)


def caf_bytes(pcm):
    # Big-endian header fields; flag 2 says the samples are little-endian.
    data = struct.pack("<%dh" % len(pcm), *pcm)
    desc = struct.pack(">d4sIIIII", float(RATE), b"lpcm", 2, 2, 1, 1, 16)
    return (b"caff" + struct.pack(">HH", 1, 0) +
            b"desc" + struct.pack(">q", len(desc)) + desc +
            b"data" + struct.pack(">q", 4 + len(data)) + struct.pack(">I", 0) + data)


def extended80(value):
    """A positive whole number as AIFF's 80-bit extended float."""
    exponent = value.bit_length() - 1
    return struct.pack(">HQ", 16383 + exponent, value << (63 - exponent))


def aiff_bytes(pcm):
    data = struct.pack(">%dh" % len(pcm), *pcm)
    comm = struct.pack(">hIh", 1, len(pcm), 16) + extended80(RATE)
    ssnd = struct.pack(">II", 0, 0) + data
    body = (b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm +
            b"SSND" + struct.pack(">I", len(ssnd)) + ssnd)
    return b"FORM" + struct.pack(">I", len(body)) + body


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, notes in SOUNDS.items():
        pcm = samples(notes)
        if name.endswith(".caf"):
            body = caf_bytes(pcm)
        elif name.endswith(".aiff"):
            body = aiff_bytes(pcm)
        else:
            body = wav_bytes(pcm)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(body)
    with open(os.path.join(folder, "microphone.wav"), "wb") as f:
        f.write(wav_bytes(voice_samples(), MICROPHONE_RATE))
    return 0


if __name__ == "__main__":
    sys.exit(main())
