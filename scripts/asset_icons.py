"""Header icons, window icons and the style selector pictures of the artwork generator."""

from asset_common import *  # noqa: F401,F403  (helpers and math)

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


