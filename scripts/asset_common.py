"""Picture encoding (PNG, ICO) and small numeric helpers shared by the artwork generator."""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------------
# Files


def _png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _paeth_row(row, prev, bpp):
    out = bytearray(len(row))
    for i in range(len(row)):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        pred = a if (pa <= pb and pa <= pc) else (b if pb <= pc else c)
        out[i] = (row[i] - pred) & 0xFF
    return out


def _sub_row(row, bpp):
    shifted = bytes(bpp) + row[:-bpp]
    return bytearray((x - y) & 0xFF for x, y in zip(row, shifted))


def _up_row(row, prev):
    return bytearray((x - y) & 0xFF for x, y in zip(row, prev))


def _filter_cost(data):
    # Signed magnitude: small differences either way compress best.
    return sum(v if v < 128 else 256 - v for v in data)


def encode_png(width, height, rows, channels):
    """rows: `height` byte strings of width * channels bytes (RGB or RGBA, 8 bits)."""
    bpp = channels
    raw = bytearray()
    prev = bytes(width * channels)
    for row in rows:
        row = bytes(row)
        candidates = [
            (0, bytearray(row)),
            (1, _sub_row(row, bpp)),
            (2, _up_row(row, prev)),
            (4, _paeth_row(row, prev, bpp)),
        ]
        kind, data = min(candidates, key=lambda c: _filter_cost(c[1]))
        raw.append(kind)
        raw += data
        prev = row
    color_type = 6 if channels == 4 else 2
    header = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", header) +
            _png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _png_chunk(b"IEND", b""))


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print(f"{path}: {len(data) / 1024:.0f} KiB")


def encode_ico(pngs):
    """pngs: list of (size, png bytes); entries of 256 are written as 0 as the format wants."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(header) + 16 * len(pngs)
    entries = b""
    blobs = b""
    for size, data in pngs:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return header + entries + blobs


# ---------------------------------------------------------------------------------------------
# Small maths


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else (hi if v > hi else v)


def smoothstep(e0, e1, x):
    t = clamp((x - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def gradient(stops, t):
    """stops: [(position, (r, g, b)), ...] sorted by position."""
    if t <= stops[0][0]:
        return stops[0][1]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, smoothstep(0.0, 1.0, (t - p0) / (p1 - p0)))
    return stops[-1][1]


class Random:
    """A small linear congruential generator, so the pictures never change between runs."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 4294967296.0

    def uniform(self, a, b):
        return a + (b - a) * self.next()


BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


