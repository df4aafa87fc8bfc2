"""The three style backgrounds of the artwork generator."""

from asset_common import *  # noqa: F401,F403  (helpers and math)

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


