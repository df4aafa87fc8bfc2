#!/usr/bin/env python3
"""Draws the application's pictures: the three style backgrounds, the header icons, the window
icons and the style selector's pictures, plus the shared fall-backs in assets/.

Only the Python 3 standard library is used (zlib for PNG, a hand-made ICO container), and the
output is deterministic: running it twice gives the same bytes.

    python3 scripts/make_assets.py [assets-folder]
"""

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


# ---------------------------------------------------------------------------------------------
# Backgrounds: rendered row by row. Each layer adds to (or blends over) three lists of floats
# that hold one row in 0..255.


class Background:
    def __init__(self, width, height):
        self.w = width
        self.h = height
        self.layers = []

    def add(self, layer):
        self.layers.append(layer)

    def render(self):
        rows = []
        w = self.w
        for y in range(self.h):
            r = [0.0] * w
            g = [0.0] * w
            b = [0.0] * w
            for layer in self.layers:
                layer(y, r, g, b)
            bayer = BAYER4[y & 3]
            # A quarter-level ordered dither keeps the long dark gradients free of bands.
            row = bytearray(w * 3)
            for x in range(w):
                d = (bayer[x & 3] - 7.5) / 32.0
                row[3 * x] = int(clamp(r[x] + 0.5 + d, 0, 255))
                row[3 * x + 1] = int(clamp(g[x] + 0.5 + d, 0, 255))
                row[3 * x + 2] = int(clamp(b[x] + 0.5 + d, 0, 255))
            rows.append(row)
        return rows


def vertical_base(bg, stops, tilt=None):
    """A vertical gradient; `tilt` (colour, strength) lifts the left side a little."""
    h, w = bg.h, bg.w
    row_colors = [gradient(stops, y / (h - 1)) for y in range(h)]
    lift = [((1.0 - x / (w - 1)) ** 2) for x in range(w)] if tilt else None

    def layer(y, r, g, b):
        cr, cg, cb = row_colors[y]
        if lift is None:
            r[:] = [cr] * w
            g[:] = [cg] * w
            b[:] = [cb] * w
        else:
            (tr, tg, tb), k = tilt
            fy = k * (1.0 - y / (h - 1))
            r[:] = [cr + tr * fy * l for l in lift]
            g[:] = [cg + tg * fy * l for l in lift]
            b[:] = [cb + tb * fy * l for l in lift]

    bg.add(layer)


def glow(bg, cx, cy, sx, sy, color, strength, over=False):
    """An elliptic Gaussian glow centred at (cx, cy) in pixels. Added to the picture (light on
    dark), or blended over it (`over`, for the light style)."""
    gx = [math.exp(-((x - cx) / sx) ** 2) for x in range(bg.w)]
    cr, cg, cb = color

    def layer(y, r, g, b):
        s = strength * math.exp(-((y - cy) / sy) ** 2)
        if s < 1e-4:
            return
        if over:
            r[:] = [v + (cr - v) * s * k for v, k in zip(r, gx)]
            g[:] = [v + (cg - v) * s * k for v, k in zip(g, gx)]
            b[:] = [v + (cb - v) * s * k for v, k in zip(b, gx)]
        else:
            r[:] = [v + cr * s * k for v, k in zip(r, gx)]
            g[:] = [v + cg * s * k for v, k in zip(g, gx)]
            b[:] = [v + cb * s * k for v, k in zip(b, gx)]

    bg.add(layer)


def vignette(bg, amount):
    w, h = bg.w, bg.h
    ax = [((x / (w - 1)) - 0.5) ** 2 for x in range(w)]

    def layer(y, r, g, b):
        ay = ((y / (h - 1)) - 0.5) ** 2
        f = [1.0 - amount * min(1.0, 1.9 * (a + ay)) for a in ax]
        r[:] = [v * k for v, k in zip(r, f)]
        g[:] = [v * k for v, k in zip(g, f)]
        b[:] = [v * k for v, k in zip(b, f)]

    bg.add(layer)


def particles(bg, points, color, over=False):
    """Soft dots: points are (x, y, radius, intensity). Each is stamped on the rows it touches."""
    by_row = {}
    for (px, py, rad, inten) in points:
        reach = rad * 2.5
        for y in range(max(0, int(py - reach)), min(bg.h, int(py + reach) + 1)):
            by_row.setdefault(y, []).append((px, py, rad, inten, reach))
    cr, cg, cb = color

    def layer(y, r, g, b):
        for (px, py, rad, inten, reach) in by_row.get(y, ()):
            dy2 = (y - py) ** 2
            inv = 1.0 / (rad * rad)
            for x in range(max(0, int(px - reach)), min(bg.w, int(px + reach) + 1)):
                a = inten * math.exp(-((x - px) ** 2 + dy2) * inv)
                if over:
                    r[x] += (cr - r[x]) * a
                    g[x] += (cg - g[x]) * a
                    b[x] += (cb - b[x]) * a
                else:
                    r[x] += cr * a
                    g[x] += cg * a
                    b[x] += cb * a

    bg.add(layer)


def line_alpha(distance, half_width):
    """Coverage of a line of half_width pixels at a given distance from its centre."""
    return clamp(half_width + 0.5 - abs(distance))


# --- premium: gold on warm black -------------------------------------------------------------


def sunburst(bg, ox, oy, color, ray_step_deg, rings, strength):
    """Art-deco fan around a point below the picture: long and short rays, and arcs that glow.
    rings: [(radius, strength, glow width in pixels)]."""
    cr, cg, cb = color
    step = math.radians(ray_step_deg)
    atan2, hypot, exp = math.atan2, math.hypot, math.exp
    outer = max(radius for radius, _, _ in rings) + 200.0

    def layer(y, r, g, b):
        dy = y - oy
        for x in range(bg.w):
            dx = x - ox
            dist = hypot(dx, dy)
            if dist < 200.0 or dist > outer + 900.0:
                continue
            theta = atan2(dy, dx)
            k = round(theta / step)
            ray = dist * abs(theta - k * step)
            a = 0.0
            if ray < 2.0:
                long_ray = k % 3 == 0
                reach = 1500.0 if long_ray else 820.0
                fade = smoothstep(200.0, 560.0, dist) * exp(-(dist / reach) ** 2)
                a = line_alpha(ray, 0.45) * fade * (1.0 if long_ray else 0.6)
            for radius, ring_strength, width in rings:
                edge = abs(dist - radius)
                if edge < width * 3.0:
                    a += ring_strength * (line_alpha(edge, 0.6) + 0.5 * exp(-(edge / width) ** 2))
            if a > 0.0:
                s = a * strength
                r[x] += cr * s
                g[x] += cg * s
                b[x] += cb * s

    bg.add(layer)


def band(bg, x0, y0, x1, y1, width, color, strength):
    """A soft straight band of light through (x0, y0) and (x1, y1)."""
    cr, cg, cb = color
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)
    nx, ny = -dy / length, dx / length
    inv = 1.0 / (width * width)
    col = [nx * (x - x0) for x in range(bg.w)]

    def layer(y, r, g, b):
        off = ny * (y - y0)
        f = [strength * math.exp(-((c + off) ** 2) * inv) for c in col]
        r[:] = [v + cr * k for v, k in zip(r, f)]
        g[:] = [v + cg * k for v, k in zip(g, f)]
        b[:] = [v + cb * k for v, k in zip(b, f)]

    bg.add(layer)


def lattice(bg, spacing, angle_deg, color, strength, cx, cy, reach):
    """Two crossing sets of thin lines (a diamond lattice) fading out around (cx, cy)."""
    cr, cg, cb = color
    a = math.radians(angle_deg)
    ca, sa = math.cos(a), math.sin(a)

    def layer(y, r, g, b):
        dy = y - cy
        if abs(dy) > reach:
            return
        for x in range(max(0, int(cx - reach)), min(bg.w, int(cx + reach))):
            dx = x - cx
            fall = 1.0 - (dx * dx + dy * dy) / (reach * reach)
            if fall <= 0.0:
                continue
            u = (x * ca + y * sa) % spacing
            v = (-x * ca + y * sa) % spacing
            d = min(u, spacing - u, v, spacing - v)
            if d < 1.5:
                s = line_alpha(d, 0.4) * fall * fall * strength
                r[x] += cr * s
                g[x] += cg * s
                b[x] += cb * s

    bg.add(layer)


def make_warm_background(w, h, palette, seed):
    """Premium (gold) and the shared fall-back (the same design in another metal)."""
    bg = Background(w, h)
    vertical_base(bg, [(0.0, palette["top"]), (0.55, palette["mid"]), (1.0, palette["bottom"])],
                  tilt=(palette["tilt"], 1.0))
    glow(bg, 0.80 * w, 0.08 * h, 0.32 * w, 0.40 * h, palette["glow"], 0.40)
    glow(bg, 0.06 * w, 0.98 * h, 0.34 * w, 0.30 * h, palette["deep"], 0.55)
    glow(bg, 0.55 * w, 0.55 * h, 0.50 * w, 0.45 * h, palette["pale"], 0.045)
    band(bg, 0.0, 0.95 * h, w, 0.05 * h, 0.07 * h, palette["glow"], 0.07)
    band(bg, 0.0, 1.10 * h, w, 0.22 * h, 0.025 * h, palette["pale"], 0.05)
    sunburst(bg, 0.70 * w, 1.18 * h, palette["line"], 4.0,
             [(430.0, 0.35, 5.0), (660.0, 0.9, 9.0), (700.0, 0.35, 4.0), (980.0, 0.3, 5.0)], 0.16)
    lattice(bg, 46.0, 34.0, palette["line"], 0.10, 0.16 * w, 0.20 * h, 0.30 * w)
    rnd = Random(seed)
    dust = []
    for _ in range(420):
        # Gold dust drifts along the diagonal from the top right glow toward the lower left.
        t = rnd.next()
        x = (0.95 - 0.85 * t) * w + rnd.uniform(-0.16, 0.16) * w
        y = (0.05 + 0.75 * t) * h + rnd.uniform(-0.18, 0.18) * h
        dust.append((x, y, rnd.uniform(0.7, 1.9), rnd.uniform(0.10, 0.55) * (1.0 - 0.6 * t)))
    particles(bg, dust, palette["pale"])
    bokeh = [(rnd.uniform(0.45, 0.98) * w, rnd.uniform(0.02, 0.5) * h, rnd.uniform(14, 42),
              rnd.uniform(0.03, 0.09)) for _ in range(22)]
    particles(bg, bokeh, palette["glow"])
    vignette(bg, 0.30)
    return bg.render()


PREMIUM_BG = {
    "top": (16, 12, 10), "mid": (10, 8, 7), "bottom": (5, 4, 4), "tilt": (10, 6, 2),
    "glow": (201, 163, 91), "deep": (111, 84, 34), "pale": (247, 223, 155), "line": (241, 211, 138),
}

SHARED_BG = {
    "top": (14, 15, 20), "mid": (9, 10, 14), "bottom": (5, 5, 8), "tilt": (6, 7, 10),
    "glow": (148, 163, 184), "deep": (71, 85, 105), "pale": (226, 232, 240), "line": (203, 213, 225),
}

# --- gamer: neon over a dark floor grid ------------------------------------------------------


def neon_grid(bg, horizon, cx, color, spacing_x, depth_k, depth_step, strength):
    """A floor of glowing lines running to a vanishing point on the horizon."""
    cr, cg, cb = color
    w = bg.w

    def layer(y, r, g, b):
        dy = y - horizon
        if dy <= 0:
            return
        near = smoothstep(0.0, 140.0, dy)
        # Across lines: depth z = k / dy, lines at whole multiples of depth_step.
        z = depth_k / dy
        n = max(1, round(z / depth_step))
        y_line = horizon + depth_k / (n * depth_step)
        across = abs(y - y_line)
        a_across = line_alpha(across, 0.6) + 0.35 * math.exp(-(across / 3.0) ** 2)
        slope = spacing_x * dy
        for x in range(w):
            u = (x - cx) / slope
            m = round(u)
            dist = abs(u - m) * slope / math.sqrt(1.0 + (m * spacing_x) ** 2)
            a = line_alpha(dist, 0.55) + 0.3 * math.exp(-(dist / 3.0) ** 2)
            a = max(a, a_across)
            if a > 0.002:
                s = min(a, 1.3) * near * strength * (0.55 + 0.45 * dy / (bg.h - horizon))
                r[x] += cr * s
                g[x] += cg * s
                b[x] += cb * s

    bg.add(layer)


def neon_sun(bg, cx, cy, radius, top, bottom, horizon):
    """A ring of light with a striped, faintly filled disc, cut by the horizon."""
    sqrt = math.sqrt

    def layer(y, r, g, b):
        if y >= horizon:
            return
        dy = y - cy
        if abs(dy) > radius + 40:
            return
        t = clamp((y - (cy - radius)) / (2.0 * radius))
        cr, cg, cb = mix(top, bottom, t)
        # Stripes widen toward the bottom of the disc, as on a retro sunset.
        band = (y - cy) / radius + 0.6
        stripe = 1.0
        if band > 0.0:
            period = 24.0
            phase = ((y - cy) % period) / period
            stripe = 0.0 if phase < min(0.7, band * 0.45) else 1.0
        half = sqrt(max(0.0, (radius + 40) ** 2 - dy * dy))
        for x in range(max(0, int(cx - half)), min(bg.w, int(cx + half) + 1)):
            dist = sqrt((x - cx) ** 2 + dy * dy)
            edge = abs(dist - radius)
            a = line_alpha(edge, 1.2) * 0.9 + 0.45 * math.exp(-(edge / 9.0) ** 2)
            if dist < radius:
                a += (0.08 + 0.10 * t) * stripe
            if a > 0.002:
                r[x] += cr * a
                g[x] += cg * a
                b[x] += cb * a

    bg.add(layer)


def hex_outline(bg, size, color, strength, cx, cy, reach):
    """A faint honeycomb fading out around (cx, cy)."""
    cr, cg, cb = color
    sqrt3 = math.sqrt(3.0)

    def layer(y, r, g, b):
        dy = y - cy
        if abs(dy) > reach:
            return
        for x in range(max(0, int(cx - reach)), min(bg.w, int(cx + reach))):
            dx = x - cx
            fall = 1.0 - (dx * dx + dy * dy) / (reach * reach)
            if fall <= 0.0:
                continue
            # Axial coordinates of pointy-top hexagons, rounded to the nearest centre.
            q = (sqrt3 / 3.0 * x - y / 3.0) / size
            rr = (2.0 / 3.0 * y) / size
            xq, zq = q, rr
            yq = -xq - zq
            rx, ry, rz = round(xq), round(yq), round(zq)
            ddx, ddy, ddz = abs(rx - xq), abs(ry - yq), abs(rz - zq)
            if ddx > ddy and ddx > ddz:
                rx = -ry - rz
            elif ddy > ddz:
                ry = -rx - rz
            else:
                rz = -rx - ry
            hx = size * sqrt3 * (rx + rz / 2.0)
            hy = size * 1.5 * rz
            px, py = abs(x - hx), abs(y - hy)
            # Distance to the hexagon's edge (inradius minus the largest projection).
            inner = size * sqrt3 / 2.0
            proj = max(px, px * 0.5 + py * sqrt3 / 2.0)
            d = inner - proj
            if d < 1.6:
                s = line_alpha(d, 0.5) * fall * strength
                r[x] += cr * s
                g[x] += cg * s
                b[x] += cb * s

    bg.add(layer)


def make_gamer_background(w, h):
    bg = Background(w, h)
    horizon = 0.63 * h
    vertical_base(bg, [(0.0, (6, 8, 26)), (0.6, (16, 8, 42)), (0.64, (10, 6, 30)), (1.0, (3, 5, 17))])
    glow(bg, 0.10 * w, 0.12 * h, 0.26 * w, 0.30 * h, (0, 229, 255), 0.16)
    glow(bg, 0.90 * w, 0.30 * h, 0.24 * w, 0.34 * h, (124, 60, 255), 0.24)
    glow(bg, 0.50 * w, horizon, 0.60 * w, 0.07 * h, (255, 42, 109), 0.30)
    glow(bg, 0.74 * w, horizon - 0.1 * h, 0.16 * w, 0.22 * h, (255, 42, 109), 0.14)
    rnd = Random(77)
    stars = [(rnd.uniform(0, w), rnd.uniform(0, horizon - 30), rnd.uniform(0.5, 1.2),
              rnd.uniform(0.15, 0.7)) for _ in range(340)]
    particles(bg, stars, (200, 235, 255))
    hex_outline(bg, 30.0, (124, 60, 255), 0.35, 0.14 * w, 0.22 * h, 0.26 * w)
    neon_sun(bg, 0.74 * w, horizon - 18, 0.15 * w, (0, 229, 255), (255, 42, 109), horizon)
    neon_grid(bg, horizon, 0.5 * w, (0, 229, 255), 0.9, 5200.0, 40.0, 0.42)
    band(bg, 0.0, horizon, w, horizon, 1.6, (255, 120, 190), 0.55)
    band(bg, 0.0, horizon, w, horizon, 9.0, (255, 42, 109), 0.22)
    sparks = [(rnd.uniform(0.05, 0.95) * w, rnd.uniform(horizon + 20, h - 10), rnd.uniform(1.0, 2.2),
               rnd.uniform(0.3, 0.8)) for _ in range(26)]
    particles(bg, sparks, (182, 255, 50))
    vignette(bg, 0.38)
    return bg.render()


# --- classic: light blue ribbons -------------------------------------------------------------


def ribbon(bg, base, waves, fill, fill_alpha, edge, edge_alpha):
    """Fills everything below a wavy line (a sum of sines) and draws a fine edge on it."""
    w = bg.w
    line = []
    for x in range(w):
        v = base
        for amp, length, phase in waves:
            v += amp * math.sin(2.0 * math.pi * x / length + phase)
        line.append(v)
    fr, fg, fb = fill
    er, eg, eb = edge

    def layer(y, r, g, b):
        for x in range(w):
            d = y - line[x]
            if d < -2.0:
                continue
            # Soft inside the band, deepening slowly below its crest.
            cover = clamp(d + 0.5)
            a = fill_alpha * cover * (0.65 + 0.35 * smoothstep(0.0, 260.0, d))
            if a > 0.0:
                r[x] += (fr - r[x]) * a
                g[x] += (fg - g[x]) * a
                b[x] += (fb - b[x]) * a
            e = line_alpha(d, 0.6) * edge_alpha
            if e > 0.0:
                r[x] += (er - r[x]) * e
                g[x] += (eg - g[x]) * e
                b[x] += (eb - b[x]) * e

    bg.add(layer)


def dot_grid(bg, spacing, radius, color, strength, cx, cy, reach):
    cr, cg, cb = color

    def layer(y, r, g, b):
        dy = y - cy
        if abs(dy) > reach:
            return
        gy = (y % spacing) - spacing / 2.0
        if abs(gy) > radius + 1.0:
            return
        for x in range(max(0, int(cx - reach)), min(bg.w, int(cx + reach))):
            dx = x - cx
            fall = 1.0 - (dx * dx + dy * dy) / (reach * reach)
            if fall <= 0.0:
                continue
            gx = (x % spacing) - spacing / 2.0
            d = math.sqrt(gx * gx + gy * gy) - radius
            a = clamp(0.5 - d) * fall * strength
            if a > 0.0:
                r[x] += (cr - r[x]) * a
                g[x] += (cg - g[x]) * a
                b[x] += (cb - b[x]) * a

    bg.add(layer)


def circles(bg, cx, cy, radii, color, strength):
    """Fine circle outlines blended over the picture."""
    cr, cg, cb = color
    outer = max(radii) + 2.0

    def layer(y, r, g, b):
        dy = y - cy
        if abs(dy) > outer:
            return
        for x in range(max(0, int(cx - outer)), min(bg.w, int(cx + outer) + 1)):
            dist = math.hypot(x - cx, dy)
            a = 0.0
            for radius in radii:
                a = max(a, line_alpha(dist - radius, 0.5))
            if a > 0.0:
                a *= strength
                r[x] += (cr - r[x]) * a
                g[x] += (cg - g[x]) * a
                b[x] += (cb - b[x]) * a

    bg.add(layer)


def make_classic_background(w, h):
    bg = Background(w, h)
    vertical_base(bg, [(0.0, (238, 244, 251)), (0.6, (217, 227, 238)), (1.0, (196, 212, 231))])
    glow(bg, 0.14 * w, 0.08 * h, 0.36 * w, 0.36 * h, (255, 255, 255), 0.70, over=True)
    glow(bg, 0.94 * w, 0.42 * h, 0.30 * w, 0.40 * h, (147, 197, 253), 0.55, over=True)
    glow(bg, 0.30 * w, 1.00 * h, 0.40 * w, 0.25 * h, (96, 165, 250), 0.30, over=True)
    dot_grid(bg, 26, 1.7, (37, 99, 235), 0.30, 0.86 * w, 0.18 * h, 0.24 * w)
    circles(bg, 0.06 * w, 0.02 * h, [240.0, 360.0, 480.0, 600.0], (96, 165, 250), 0.30)
    circles(bg, 0.06 * w, 0.02 * h, [300.0, 540.0], (255, 255, 255), 0.8)
    ribbon(bg, 0.66 * h, [(34, 1500, 0.4), (12, 610, 1.3)], (147, 197, 253), 0.34, (255, 255, 255), 0.85)
    ribbon(bg, 0.74 * h, [(42, 1800, 2.1), (10, 520, 0.2)], (96, 165, 250), 0.30, (239, 246, 255), 0.75)
    ribbon(bg, 0.82 * h, [(30, 1350, 4.0), (14, 700, 2.6)], (37, 99, 235), 0.26, (219, 234, 254), 0.70)
    ribbon(bg, 0.91 * h, [(24, 1650, 5.2), (9, 480, 3.9)], (29, 78, 216), 0.30, (191, 219, 254), 0.60)
    rnd = Random(5)
    motes = [(rnd.uniform(0.0, 1.0) * w, rnd.uniform(0.05, 0.6) * h, rnd.uniform(6, 26),
              rnd.uniform(0.05, 0.16)) for _ in range(30)]
    particles(bg, motes, (255, 255, 255), over=True)
    return bg.render()


# ---------------------------------------------------------------------------------------------
# Small pictures: signed distances in a unit square, anti-aliased by coverage, composed in
# premultiplied RGBA.


def sd_round_rect(px, py, x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - radius, (y1 - y0) / 2.0 - radius
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def sd_segment(px, py, ax, ay, bx, by, radius):
    vx, vy = bx - ax, by - ay
    wx, wy = px - ax, py - ay
    t = clamp((wx * vx + wy * vy) / (vx * vx + vy * vy))
    return math.hypot(wx - vx * t, wy - vy * t) - radius


def sd_circle(px, py, cx, cy, radius):
    return math.hypot(px - cx, py - cy) - radius


def sd_polygon(px, py, pts):
    d = (px - pts[0][0]) ** 2 + (py - pts[0][1]) ** 2
    sign = 1.0
    n = len(pts)
    j = n - 1
    for i in range(n):
        (xi, yi), (xj, yj) = pts[i], pts[j]
        ex, ey = xj - xi, yj - yi
        wx, wy = px - xi, py - yi
        t = clamp((wx * ex + wy * ey) / (ex * ex + ey * ey))
        bx, by = wx - ex * t, wy - ey * t
        d = min(d, bx * bx + by * by)
        c1 = py >= yi
        c2 = py < yj
        c3 = ex * wy > ey * wx
        if (c1 and c2 and c3) or (not c1 and not c2 and not c3):
            sign = -sign
        j = i
    return sign * math.sqrt(d)


class Sprite:
    def __init__(self, size):
        self.size = size
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]

    def paint(self, sdf, color_at, alpha=1.0, soften=1.0):
        """Blends a shape over the sprite. sdf(u, v) gives the distance in unit coordinates;
        color_at(u, v) its colour (r, g, b) or (r, g, b, a)."""
        n = self.size
        pixel = 1.0 / n
        for y in range(n):
            v = (y + 0.5) / n
            for x in range(n):
                u = (x + 0.5) / n
                d = sdf(u, v)
                cover = clamp(0.5 - d / (pixel * soften))
                if cover <= 0.0:
                    continue
                c = color_at(u, v)
                a = cover * alpha * (c[3] if len(c) > 3 else 1.0)
                p = self.px[y * n + x]
                k = 1.0 - a
                p[0] = c[0] * a + p[0] * k
                p[1] = c[1] * a + p[1] * k
                p[2] = c[2] * a + p[2] * k
                p[3] = a + p[3] * k

    def glow(self, sdf, color, strength, spread):
        """A soft halo outside a shape, spread in unit coordinates."""
        n = self.size
        for y in range(n):
            v = (y + 0.5) / n
            for x in range(n):
                u = (x + 0.5) / n
                d = sdf(u, v)
                if d <= 0.0:
                    continue
                a = strength * math.exp(-(d / spread) ** 2)
                p = self.px[y * n + x]
                k = 1.0 - a
                p[0] = color[0] * a + p[0] * k
                p[1] = color[1] * a + p[1] * k
                p[2] = color[2] * a + p[2] * k
                p[3] = a + p[3] * k

    def rows(self, alpha=True):
        n = self.size
        out = []
        for y in range(n):
            row = bytearray()
            for x in range(n):
                r, g, b, a = self.px[y * n + x]
                if a > 0.0:
                    r, g, b = r / a, g / a, b / a
                vals = [r, g, b, a * 255.0] if alpha else [r, g, b]
                row += bytes(int(clamp(v + 0.5, 0, 255)) for v in vals)
            out.append(row)
        return out


def linear_color(stops, ux, uy):
    """A gradient along the direction (ux, uy) through the unit square."""
    def color_at(u, v):
        t = clamp((u - 0.5) * ux + (v - 0.5) * uy + 0.5)
        return gradient(stops, t)
    return color_at


def vertical_color(stops, top, bottom):
    """A gradient from v = top to v = bottom, so a small shape gets all of its colours."""
    return lambda u, v: gradient(stops, clamp((v - top) / (bottom - top)))


def solid(color):
    return lambda u, v: color


def arrow_sdf(width):
    """Download arrow over a tray, as one distance function."""
    def sdf(u, v):
        stem = sd_segment(u, v, 0.5, 0.24, 0.5, 0.56, width)
        left = sd_segment(u, v, 0.33, 0.42, 0.5, 0.59, width)
        right = sd_segment(u, v, 0.67, 0.42, 0.5, 0.59, width)
        tray = min(sd_segment(u, v, 0.27, 0.63, 0.27, 0.73, width * 0.85),
                   sd_segment(u, v, 0.27, 0.73, 0.73, 0.73, width * 0.85),
                   sd_segment(u, v, 0.73, 0.73, 0.73, 0.63, width * 0.85))
        return min(stem, left, right, tray)
    return sdf


def badge_sdf(u, v):
    return sd_round_rect(u, v, 0.06, 0.06, 0.94, 0.94, 0.22)


def badge_ring_sdf(width):
    return lambda u, v: abs(badge_sdf(u, v) + width) - width


def make_icon(size, style):
    s = Sprite(size)
    thin = max(0.025, 1.0 / size)
    if style == "premium":
        s.paint(badge_sdf, linear_color([(0.0, (250, 230, 170)), (0.45, (207, 168, 94)),
                                         (1.0, (104, 76, 30))], 0.7, 0.9))
        s.paint(lambda u, v: max(badge_sdf(u, v), v - 0.45),
                lambda u, v: (255, 250, 235, 0.22 * (1.0 - v / 0.45)))
        s.paint(badge_ring_sdf(thin), solid((255, 243, 205)), 0.75)
        s.paint(arrow_sdf(0.055), linear_color([(0.0, (40, 28, 10)), (1.0, (18, 13, 5))], 0.0, 1.0))
        # A small diamond glint in the corner.
        s.paint(lambda u, v: sd_polygon(u, v, [(0.80, 0.12), (0.86, 0.20), (0.80, 0.28), (0.74, 0.20)]),
                solid((255, 252, 240)), 0.9)
    elif style == "gamer":
        s.glow(badge_sdf, (0, 229, 255), 0.55, 0.05)
        s.paint(badge_sdf, linear_color([(0.0, (40, 27, 84)), (1.0, (7, 10, 26))], 0.5, 0.9))
        s.paint(badge_ring_sdf(thin * 1.2), linear_color([(0.0, (0, 229, 255)), (1.0, (255, 42, 109))], 0.6, 0.8))
        s.glow(arrow_sdf(0.05), (0, 229, 255), 0.30, 0.03)
        s.paint(arrow_sdf(0.05), vertical_color([(0.0, (0, 229, 255)), (0.5, (124, 120, 255)),
                                                 (1.0, (255, 42, 109))], 0.2, 0.78))
        s.paint(lambda u, v: sd_circle(u, v, 0.80, 0.20, 0.045), solid((182, 255, 50)))
    elif style == "classic":
        s.paint(badge_sdf, linear_color([(0.0, (96, 165, 250)), (0.55, (37, 99, 235)), (1.0, (29, 78, 216))],
                                        0.4, 1.0))
        s.paint(lambda u, v: max(badge_sdf(u, v), v - 0.48),
                lambda u, v: (255, 255, 255, 0.25 * (1.0 - v / 0.48)))
        s.paint(badge_ring_sdf(thin), solid((191, 219, 254)), 0.8)
        s.paint(arrow_sdf(0.055), solid((255, 255, 255)))
    else:  # shared fall-back: graphite and silver
        s.paint(badge_sdf, linear_color([(0.0, (100, 116, 139)), (1.0, (30, 41, 59))], 0.5, 0.9))
        s.paint(badge_ring_sdf(thin), solid((203, 213, 225)), 0.7)
        s.paint(arrow_sdf(0.055), solid((241, 245, 249)))
    return s


def make_diamond(size):
    s = Sprite(size)
    outline = [(0.30, 0.20), (0.70, 0.20), (0.90, 0.40), (0.50, 0.88), (0.10, 0.40)]
    gold = [(0.0, (255, 240, 190)), (0.5, (230, 190, 105)), (1.0, (140, 100, 36))]
    s.glow(lambda u, v: sd_polygon(u, v, outline), (241, 211, 138), 0.35, 0.06)
    s.paint(lambda u, v: sd_polygon(u, v, outline) - 0.02, solid((70, 48, 14)))
    s.paint(lambda u, v: sd_polygon(u, v, outline), linear_color(gold, 0.5, 1.0))
    # Facets: the crown's table and bezels lighter, the pavilion split in darker halves.
    facets = [
        ([(0.30, 0.20), (0.70, 0.20), (0.62, 0.40), (0.38, 0.40)], (255, 246, 214, 0.85)),
        ([(0.10, 0.40), (0.30, 0.20), (0.38, 0.40)], (250, 228, 160, 0.7)),
        ([(0.90, 0.40), (0.70, 0.20), (0.62, 0.40)], (214, 170, 86, 0.7)),
        ([(0.10, 0.40), (0.38, 0.40), (0.50, 0.88)], (201, 156, 72, 0.75)),
        ([(0.62, 0.40), (0.90, 0.40), (0.50, 0.88)], (150, 108, 40, 0.75)),
        ([(0.38, 0.40), (0.62, 0.40), (0.50, 0.88)], (235, 200, 120, 0.6)),
    ]
    for pts, color in facets:
        s.paint(lambda u, v, pts=pts: sd_polygon(u, v, pts) + 0.004, solid(color))
    line = (120, 84, 26)
    for (ax, ay), (bx, by) in [((0.10, 0.40), (0.90, 0.40)), ((0.38, 0.40), (0.50, 0.88)),
                               ((0.62, 0.40), (0.50, 0.88)), ((0.38, 0.40), (0.30, 0.20)),
                               ((0.62, 0.40), (0.70, 0.20))]:
        s.paint(lambda u, v, a=(ax, ay, bx, by): sd_segment(u, v, *a, 0.006), solid(line), 0.55)
    # A four-pointed glint on the table.
    s.paint(lambda u, v: min(sd_segment(u, v, 0.58, 0.23, 0.58, 0.35, 0.014),
                             sd_segment(u, v, 0.52, 0.29, 0.64, 0.29, 0.014)), solid((255, 255, 255)), 0.9)
    return s


def make_window(size):
    s = Sprite(size)
    frame = lambda u, v: sd_round_rect(u, v, 0.10, 0.16, 0.90, 0.84, 0.09)
    s.paint(lambda u, v: frame(u, v) - 0.025, solid((15, 35, 80)), 0.35)
    s.paint(frame, linear_color([(0.0, (255, 255, 255)), (1.0, (224, 236, 250))], 0.0, 1.0))
    title = lambda u, v: max(frame(u, v), v - 0.34)
    s.paint(title, linear_color([(0.0, (59, 130, 246)), (1.0, (29, 78, 216))], 0.0, 1.0))
    for cx, color in [(0.22, (254, 226, 226)), (0.31, (254, 243, 199)), (0.40, (220, 252, 231))]:
        s.paint(lambda u, v, cx=cx: sd_circle(u, v, cx, 0.25, 0.035), solid(color))
    # Two panes in the body.
    s.paint(lambda u, v: sd_round_rect(u, v, 0.18, 0.42, 0.46, 0.76, 0.03), solid((191, 219, 254)))
    s.paint(lambda u, v: sd_round_rect(u, v, 0.52, 0.42, 0.82, 0.56, 0.03), solid((147, 197, 253)))
    s.paint(lambda u, v: sd_round_rect(u, v, 0.52, 0.62, 0.82, 0.76, 0.03), solid((219, 234, 254)))
    s.paint(lambda u, v: abs(frame(u, v)) - 0.012, solid((29, 78, 216)))
    return s


def make_glasses(size):
    s = Sprite(size)
    left = lambda u, v: sd_round_rect(u, v, 0.08, 0.34, 0.46, 0.66, 0.11)
    right = lambda u, v: sd_round_rect(u, v, 0.54, 0.34, 0.92, 0.66, 0.11)
    bridge = lambda u, v: sd_segment(u, v, 0.44, 0.43, 0.56, 0.43, 0.035)
    shape = lambda u, v: min(left(u, v), right(u, v), bridge(u, v))
    s.glow(shape, (0, 229, 255), 0.55, 0.07)
    s.paint(lambda u, v: shape(u, v) - 0.04, solid((7, 10, 26)))
    lens = linear_color([(0.0, (0, 229, 255)), (0.55, (124, 60, 255)), (1.0, (255, 42, 109))], 1.0, 0.4)
    s.paint(lambda u, v: min(left(u, v), right(u, v)), lens)
    # Scan lines across the lenses.
    s.paint(lambda u, v: max(min(left(u, v), right(u, v)) + 0.03,
                             abs(((v - 0.36) % 0.08) - 0.04) - 0.008),
            solid((7, 10, 26)), 0.35)
    s.paint(lambda u, v: sd_segment(u, v, 0.15, 0.41, 0.28, 0.41, 0.018), solid((182, 255, 50)), 0.95)
    s.paint(lambda u, v: sd_segment(u, v, 0.61, 0.41, 0.74, 0.41, 0.018), solid((182, 255, 50)), 0.95)
    s.paint(lambda u, v: abs(min(left(u, v), right(u, v))) - 0.012, solid((0, 229, 255)))
    return s


# ---------------------------------------------------------------------------------------------


def write_sprite(path, sprite):
    write_file(path, encode_png(sprite.size, sprite.size, sprite.rows(), 4))


def write_icon_set(folder, style):
    write_sprite(os.path.join(folder, "icon.png"), make_icon(52, style))
    pngs = []
    for size in (16, 32, 48, 256):
        sprite = make_icon(size, style)
        pngs.append((size, encode_png(size, size, sprite.rows(), 4)))
    write_file(os.path.join(folder, "orlume_downloader.ico"), encode_ico(pngs))


def write_background(folder, rows, w, h):
    write_file(os.path.join(folder, "background.png"), encode_png(w, h, rows, 3))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "assets")
    only = set(sys.argv[2:])
    w, h = 1920, 1080

    def wanted(name):
        return not only or name in only

    if wanted("selector"):
        selector = os.path.join(root, "theme_selector")
        write_sprite(os.path.join(selector, "premium_diamond.png"), make_diamond(34))
        write_sprite(os.path.join(selector, "classic_window.png"), make_window(34))
        write_sprite(os.path.join(selector, "gamer_glasses.png"), make_glasses(34))
    if wanted("icons"):
        for style in ("premium", "gamer", "classic"):
            write_icon_set(os.path.join(root, style), style)
        write_icon_set(root, "shared")
    if wanted("premium"):
        write_background(os.path.join(root, "premium"), make_warm_background(w, h, PREMIUM_BG, 11), w, h)
    if wanted("gamer"):
        write_background(os.path.join(root, "gamer"), make_gamer_background(w, h), w, h)
    if wanted("classic"):
        write_background(os.path.join(root, "classic"), make_classic_background(w, h), w, h)
    if wanted("shared"):
        write_background(root, make_warm_background(w, h, SHARED_BG, 23), w, h)


if __name__ == "__main__":
    main()
