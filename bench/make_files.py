# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the firmware files that bench/compare.sh times, into the folder given as argument."""
import os
import random
import sys

BLOCK = 16384
MIB = 1024 * 1024
MARKER = b"BENQ2\0\0\0"


def checksum(image):
    byte_sum = rotated = 0
    for b in image:
        byte_sum = (byte_sum + b) & 0xFFFF
        rotated = (((rotated >> 1) | ((rotated & 1) << 15)) + b) & 0xFFFF
    swap = lambda v: ((v & 0xFF) << 8) | (v >> 8)
    return ((swap(byte_sum) << 16) | swap(rotated)).to_bytes(4, "big")


def header(model, version):
    return model.ljust(24).encode()[:24] + version.encode()[:4] + bytes(8)


def cvt(path, blocks):
    image = random.randbytes(blocks * BLOCK)
    with open(path, "wb") as f:
        f.write(header("BENCH LARGEST CVT", "B%03d" % blocks) + image + checksum(image))


def record(blocks):
    """The marker and what follows it in an updater."""
    image = random.randbytes(blocks * BLOCK)
    return (MARKER + header("BENCH UPDATER", "U%03d" % blocks) + bytes(12) + checksum(image)
            + len(image).to_bytes(4, "little") + image)


def filler(kind, size):
    if kind == "random":
        return random.randbytes(size)
    pattern = {"allB": b"B", "B2222": b"BBBB2222", "nearmiss": b"BENQ2\0\0"}[kind]
    return (pattern * (size // len(pattern) + 1))[:size]


def updater(path, size, kind, marker_at, blocks):
    """A file of size bytes whose only marker lies at marker_at, the bytes before it of the kind
    named, the bytes after what the marker leads to zero (sparse: a hole)."""
    tail = record(blocks)
    with open(path, "wb") as f:
        if kind == "sparse":
            f.seek(marker_at)
        else:
            f.write(filler(kind, marker_at))
        f.write(tail)
        f.truncate(size)
    return marker_at + len(MARKER)


def main():
    folder = sys.argv[1]
    random.seed(14)
    cvt(os.path.join(folder, "largest.cvt"), 255)
    # name, size, filler, where the marker lies, image blocks
    files = [("late.exe", 64 * MIB, "random", 63 * MIB, 63)]
    for kind in ("allB", "B2222", "nearmiss", "random"):
        files.append((kind + ".exe", 64 * MIB, kind, 64 * MIB - len(record(1)) - 1, 1))
    for mib in (64, 256, 1024):
        files.append(("sparse%d.exe" % mib, mib * MIB, "sparse", mib * MIB - MIB, 1))
    for name, size, kind, marker_at, blocks in files:
        offset = updater(os.path.join(folder, name), size, kind, marker_at, blocks)
        print(name, offset)


main()
