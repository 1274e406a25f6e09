#!/usr/bin/env python3
"""Draws the program's pictures (button glyphs, menu pictures, the About window's pictures)
and its icon (icon/ru.skladgp.Warehouse.svg and PNGs of the sizes desktops use).

    python3 tools/draw_assets.py [OUTDIR]      (default: assets/ of the source tree)

Needs Pillow (Debian: python3-pil). Every shape is drawn at a larger scale and reduced, so edges
are smoothed; the sizes written are exactly the sizes the windows lay out. Running it again
writes the same pictures.
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

SCALE = 8


class Canvas:
    """A picture drawn in target pixel coordinates at SCALE times the size, then reduced."""

    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.width, self.height = width, height
        self.image = Image.new("RGBA", (width * SCALE, height * SCALE), background)
        self.draw = ImageDraw.Draw(self.image)

    def _box(self, x0, y0, x1, y1):
        return [x0 * SCALE, y0 * SCALE, x1 * SCALE - 1, y1 * SCALE - 1]

    def rect(self, x0, y0, x1, y1, fill=None, outline=None, width=1.0, radius=0):
        box = self._box(x0, y0, x1, y1)
        w = max(1, round(width * SCALE)) if outline else 0
        if radius:
            self.draw.rounded_rectangle(box, radius * SCALE, fill=fill, outline=outline, width=w)
        else:
            self.draw.rectangle(box, fill=fill, outline=outline, width=w)

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=None, width=1.0):
        w = max(1, round(width * SCALE)) if outline else 0
        self.draw.ellipse(self._box(x0, y0, x1, y1), fill=fill, outline=outline, width=w)

    def polygon(self, points, fill=None, outline=None, width=1.0):
        pts = [(x * SCALE, y * SCALE) for x, y in points]
        self.draw.polygon(pts, fill=fill)
        if outline:
            self.line(points + [points[0]], outline, width)

    def line(self, points, color, width=1.0):
        pts = [(x * SCALE, y * SCALE) for x, y in points]
        w = max(1, round(width * SCALE))
        self.draw.line(pts, fill=color, width=w, joint="curve")
        r = w / 2
        for x, y in pts:  # round caps
            self.draw.ellipse([x - r, y - r, x + r, y + r], fill=color)

    def gradient(self, x0, y0, x1, y1, top, bottom):
        """A vertical gradient from colour top to colour bottom."""
        for y in range(int(y0 * SCALE), int(y1 * SCALE)):
            t = (y - y0 * SCALE) / max(1, (y1 - y0) * SCALE - 1)
            c = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
            self.draw.line([(x0 * SCALE, y), (x1 * SCALE - 1, y)], fill=c)

    def result(self):
        return self.image.resize((self.width, self.height), Image.LANCZOS)


# Colours
NAVY = (24, 52, 122, 255)
BLUE = (38, 92, 196, 255)
LIGHT_BLUE = (120, 170, 235, 255)
STEEL = (170, 178, 190, 255)
DARK = (40, 40, 48, 255)
WHITE = (255, 255, 255, 255)
PAPER = (252, 252, 246, 255)
GREEN = (32, 150, 56, 255)
DARK_GREEN = (16, 96, 32, 255)
WOOD = (176, 112, 56, 255)
DARK_WOOD = (110, 64, 28, 255)
CARD = (250, 240, 200, 255)
CARDBOARD = (200, 150, 90, 255)
DARK_CARDBOARD = (140, 96, 50, 255)
ORANGE = (236, 160, 32, 255)


def save_png():
    """A floppy disk: dark blue body, metal shutter at the top, white label below."""
    c = Canvas(24, 24)
    c.polygon([(2, 2), (19, 2), (22, 5), (22, 22), (2, 22)], fill=NAVY, outline=(10, 24, 64, 255),
              width=1)
    c.rect(6, 2.5, 17, 9.5, fill=STEEL, outline=(90, 96, 110, 255), width=0.8)
    c.rect(13, 3.5, 15.5, 8.5, fill=NAVY)
    c.rect(5, 12.5, 19, 21.5, fill=WHITE, outline=(140, 150, 170, 255), width=0.6)
    for y in (15, 17.5, 20):
        c.line([(7, y), (17, y)], (90, 110, 170, 255), 0.8)
    return c.result()


def close_png():
    """A blue cross."""
    c = Canvas(22, 22)
    c.line([(5, 5), (17, 17)], NAVY, 6)
    c.line([(17, 5), (5, 17)], NAVY, 6)
    c.line([(5, 5), (17, 17)], BLUE, 4)
    c.line([(17, 5), (5, 17)], BLUE, 4)
    c.line([(5.6, 5.0), (9, 8.4)], LIGHT_BLUE, 1.2)
    c.line([(16.4, 5.0), (13, 8.4)], LIGHT_BLUE, 1.2)
    return c.result()


def exit_png():
    """An exit: an open door in its frame and a green arrow leading out."""
    c = Canvas(28, 28)
    c.rect(3, 3, 16, 26, fill=(60, 40, 24, 255), outline=DARK_WOOD, width=1.5)  # doorway
    c.polygon([(3.5, 3.5), (11, 6), (11, 27), (3.5, 25.5)], fill=WOOD, outline=DARK_WOOD, width=1)
    c.ellipse(8.3, 15, 10.1, 16.8, fill=(250, 210, 60, 255))
    c.line([(1, 26), (18, 26)], DARK, 1.2)  # threshold
    c.polygon([(13, 12), (20, 12), (20, 7.5), (27, 14.5), (20, 21.5), (20, 17), (13, 17)],
              fill=GREEN, outline=DARK_GREEN, width=1)
    return c.result()


def report_png():
    """A report sheet with a heading and rows."""
    c = Canvas(28, 28)
    c.polygon([(5, 2), (19, 2), (24, 7), (24, 26), (5, 26)], fill=PAPER, outline=(80, 80, 90, 255),
              width=1)
    c.polygon([(19, 2), (19, 7), (24, 7)], fill=(210, 210, 200, 255), outline=(80, 80, 90, 255),
              width=0.8)
    c.rect(8, 5, 17, 7.5, fill=NAVY)
    for i, y in enumerate((11, 14, 17, 20, 23)):
        c.line([(8, y), (12, y)], BLUE, 1.3)
        c.line([(14, y), (21 if i % 2 == 0 else 19, y)], (90, 90, 100, 255), 1.3)
    return c.result()


def index_png():
    """A card index box: a wooden box with cards and their tabs standing up in it."""
    c = Canvas(29, 29)
    # cards, back to front, each with a tab at a different place
    cards = [(5, 4, 11), (6.5, 7, 16), (8, 10, 21)]
    for x, top, tab in cards:
        c.rect(x, top + 2, x + 17, 20, fill=CARD, outline=(120, 100, 60, 255), width=0.8)
        c.rect(tab - 2.5, top, tab + 2.5, top + 2.8, fill=(230, 90, 60, 255) if tab == 21 else
               (90, 150, 220, 255), outline=(90, 70, 50, 255), width=0.6)
    # box: front wall and a side seen at an angle
    c.polygon([(2, 15), (22, 15), (22, 27), (2, 27)], fill=WOOD, outline=DARK_WOOD, width=1)
    c.polygon([(22, 15), (27, 11), (27, 23), (22, 27)], fill=DARK_WOOD, outline=(80, 44, 16, 255),
              width=1)
    c.rect(8, 19, 16, 22.5, fill=(235, 225, 200, 255), outline=(80, 44, 16, 255), width=0.8)
    c.line([(11, 23.5), (13, 23.5)], (60, 40, 20, 255), 1.2)  # handle
    return c.result()


def list_png():
    """A list: a sheet with bulleted lines."""
    c = Canvas(29, 29)
    c.rect(3, 2, 26, 27, fill=PAPER, outline=(80, 80, 90, 255), width=1, radius=1.5)
    for y in (6.5, 11.5, 16.5, 21.5):
        c.ellipse(5.8, y - 1.6, 9, y + 1.6, fill=GREEN)
        c.line([(11.5, y), (23, y)], NAVY, 1.6)
    return c.result()


def magnifier(c, cx, cy, r, handle_to):
    """A magnifying glass: lens centred at cx, cy with radius r, handle to the given point."""
    hx, hy = handle_to
    dx, dy = (hx - cx), (hy - cy)
    n = (dx * dx + dy * dy) ** 0.5
    sx, sy = cx + dx / n * r, cy + dy / n * r
    c.line([(sx, sy), (hx, hy)], DARK, 4.2)
    c.line([(sx + dx / n * 1.5, sy + dy / n * 1.5), (hx - dx / n * 0.5, hy - dy / n * 0.5)],
           (150, 90, 40, 255), 2.4)
    c.ellipse(cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1, fill=DARK)
    c.ellipse(cx - r + 0.5, cy - r + 0.5, cx + r - 0.5, cy + r - 0.5, fill=(200, 230, 255, 230))
    c.ellipse(cx - r * 0.6, cy - r * 0.65, cx - r * 0.05, cy - r * 0.15,
              fill=(255, 255, 255, 230))


def find_jpg():
    """A magnifier on a light tile with a thin rim, so that it reads as a button on the pale
    main window and on the sky-blue card index alike. The find pictures are laid out 25 pixels
    wide, so the tile ends there and the two rightmost columns stay plain."""
    c = Canvas(27, 30, (240, 251, 255, 255))
    c.rect(0, 1, 25, 29, fill=(250, 253, 255, 255), outline=(150, 170, 200, 255), width=1,
           radius=3)
    magnifier(c, 10.5, 11, 7, (20.5, 24.5))
    return c.result().convert("RGB")


def search_menu_png():
    """A magnifier over a list: the search result."""
    c = Canvas(27, 30)
    c.rect(2, 2, 21, 27, fill=PAPER, outline=(80, 80, 90, 255), width=1)
    for y in (6, 10, 14, 18, 22):
        c.line([(5, y), (18, y)], (110, 120, 150, 255), 1.3)
    c.rect(4, 12.5, 19, 15.5, fill=(255, 220, 80, 255))  # the found row
    c.line([(5, 14), (18, 14)], NAVY, 1.5)
    magnifier(c, 15.5, 15, 5.5, (25, 28))
    return c.result()


def about_menu_png():
    """An information sign: a blue disc with a white letter i."""
    c = Canvas(29, 29)
    c.ellipse(1.5, 1.5, 27.5, 27.5, fill=NAVY)
    c.ellipse(2.8, 2.8, 26.2, 26.2, fill=BLUE)
    c.ellipse(5, 4.5, 11.5, 10, fill=(90, 140, 225, 255))
    c.ellipse(12.2, 6, 16.8, 10.6, fill=WHITE)
    c.polygon([(11, 12.5), (16.5, 12.5), (16.5, 21.5), (18, 21.5), (18, 23.5), (11, 23.5),
               (11, 21.5), (12.5, 21.5), (12.5, 14.5), (11, 14.5)], fill=WHITE)
    return c.result()


# Warehouse scenes

def box(c, x0, y0, x1, y1, shade=0):
    """A cardboard box with tape across the top flap."""
    col = tuple(max(0, v - shade) for v in CARDBOARD[:3]) + (255,)
    c.rect(x0, y0, x1, y1, fill=col, outline=DARK_CARDBOARD, width=0.8)
    mid = (x0 + x1) / 2
    c.rect(mid - (x1 - x0) * 0.09, y0, mid + (x1 - x0) * 0.09, y0 + (y1 - y0) * 0.45,
           fill=(226, 196, 140, 255))
    c.line([(x0 + 0.6, y0 + (y1 - y0) * 0.45), (x1 - 0.6, y0 + (y1 - y0) * 0.45)],
           DARK_CARDBOARD, 0.5)


def pallet(c, x0, x1, y, h=2.5):
    c.rect(x0, y, x1, y + h * 0.45, fill=(150, 104, 60, 255))
    n = max(2, int((x1 - x0) / 10) + 1)
    for i in range(n):
        bx = x0 + (x1 - x0 - 3) * i / (n - 1)
        c.rect(bx, y + h * 0.45, bx + 3, y + h, fill=(120, 80, 40, 255))


def rack(c, x0, x1, y_top, y_floor, levels, color=(230, 110, 30, 255), fill_boxes=True,
         seed=0):
    """A pallet rack: uprights, beams, and boxes on each level."""
    beam_ys = [y_floor - (y_floor - y_top) * i / levels for i in range(1, levels + 1)]
    levels_y = [y_floor] + beam_ys
    if fill_boxes:
        for li in range(levels):
            base = levels_y[li]
            ceiling = levels_y[li + 1] + 3
            x = x0 + 3
            k = seed + li * 7
            while x < x1 - 8:
                w = 8 + (k * 37 % 7)
                h = min(base - ceiling - 2, 7 + (k * 13 % 6))
                if x + w > x1 - 3:
                    break
                if k % 5 != 3:  # some places stay empty
                    box(c, x, base - h, x + w, base - 0.6, shade=(k * 17 % 30))
                x += w + 1.5
                k += 1
    for by in beam_ys:
        c.rect(x0, by, x1, by + 2, fill=color)
    c.rect(x0 - 1, y_top - 2, x0 + 1.5, y_floor, fill=(60, 80, 140, 255))
    c.rect(x1 - 1.5, y_top - 2, x1 + 1, y_floor, fill=(60, 80, 140, 255))


def forklift(c, x, y_floor, scale=1.0, color=(245, 190, 30, 255), load=True, facing=1,
             silhouette=None):
    """A forklift seen from the side, forks towards facing (1: right, -1: left)."""
    s = scale

    def P(px, py):
        return (x + facing * px * s, y_floor - py * s)

    body = silhouette or color
    dark = silhouette or DARK
    # mast and forks
    c.polygon([P(30, 0), P(32, 0), P(32, 34), P(30, 34)], fill=dark)
    c.polygon([P(32, 2), P(46, 2), P(46, 3.5), P(32, 3.5)], fill=dark)
    if load:
        lx0, lx1 = sorted([P(33, 0)[0], P(46, 0)[0]])
        ly = P(0, 3.5)[1]
        pallet(c, lx0, lx1, ly - 2.5 * s, 2.5 * s) if not silhouette else \
            c.rect(lx0, ly - 2.5 * s, lx1, ly, fill=silhouette)
        if silhouette:
            c.rect(lx0 + 0.5 * s, ly - 14 * s, lx1 - 0.5 * s, ly - 2.5 * s, fill=silhouette)
        else:
            box(c, lx0 + 0.5 * s, ly - 14 * s, lx1 - 0.5 * s, ly - 2.5 * s)
    # body, counterweight and cab
    c.polygon([P(0, 5), P(0, 16), P(6, 18), P(29, 18), P(29, 5)], fill=body)
    pts = [P(8, 18), P(11, 34), P(27, 34), P(29, 18)]
    c.line(pts, dark, 1.6 * s)
    c.line([P(11, 34), P(27, 34)], dark, 2.2 * s)
    c.polygon([P(6, 18), P(14, 18), P(14, 24), P(6, 24)], fill=dark)  # seat back
    c.line([P(22, 18), P(25, 26)], dark, 1.2 * s)  # steering column
    for wx, r in ((7, 5), (24, 4.5)):
        cx, cy = P(wx, r)
        c.ellipse(cx - r * s, cy - r * s, cx + r * s, cy + r * s, fill=silhouette or (30, 30, 30, 255))
        if not silhouette:
            c.ellipse(cx - r * 0.45 * s, cy - r * 0.45 * s, cx + r * 0.45 * s, cy + r * 0.45 * s,
                      fill=(170, 170, 170, 255))


def about_top_jpg():
    """The About window's top strip: a blue band with racks at the left, a forklift
    silhouette at the right, and a plain white middle (x 136 to 192) under the label."""
    c = Canvas(367, 36, (255, 255, 255, 255))
    c.gradient(0, 0, 367, 36, (30, 70, 150), (110, 160, 225))
    # racks silhouettes along the left
    for i, x in enumerate(range(4, 120, 38)):
        rack(c, x, x + 32, 5, 33, 3, color=(250, 170, 60, 255), seed=i * 3)
    c.rect(0, 33, 367, 36, fill=(70, 80, 100, 255))  # floor
    # the label's place: plain white, with a soft edge
    c.rect(133, 0, 195, 36, fill=(255, 255, 255, 255))
    c.gradient(130, 0, 133, 36, (200, 220, 245), (220, 232, 250))
    c.gradient(195, 0, 198, 36, (200, 220, 245), (220, 232, 250))
    # stacked boxes and a forklift on the right (only up to x 313 is on screen)
    for x in (205, 221):
        pallet(c, x, x + 14, 30.5, 2.5)
        box(c, x + 0.5, 21, x + 13.5, 30.5)
        box(c, x + 1.5, 12, x + 12.5, 21, shade=20)
    forklift(c, 244, 33, scale=0.8, silhouette=(20, 36, 80, 255))
    for x in (286, 300, 330, 345):
        box(c, x, 22, x + 12, 33, shade=10)
    return c.result().convert("RGB")


def about_main_jpg():
    """The warehouse inside: racks of boxes along the back wall, a forklift carrying a
    pallet in front. Laid out 305 x 185, so the right 35 pixels are off screen."""
    c = Canvas(340, 182, (255, 255, 255, 255))
    c.gradient(0, 0, 340, 130, (214, 224, 236), (236, 240, 244))  # back wall
    # roof trusses and lamps
    c.rect(0, 0, 340, 6, fill=(120, 130, 150, 255))
    for x in range(10, 340, 40):
        c.line([(x, 6), (x + 20, 16), (x + 40, 6)], (150, 160, 175, 255), 1.2)
    for x in (60, 160, 260):
        c.polygon([(x - 8, 18), (x + 8, 18), (x + 5, 14), (x - 5, 14)], fill=(80, 86, 100, 255))
        c.line([(x, 6), (x, 14)], (80, 86, 100, 255), 0.8)
        c.ellipse(x - 4, 16, x + 4, 21, fill=(255, 246, 200, 255))
    # floor
    c.gradient(0, 130, 340, 182, (170, 172, 170), (130, 132, 130))
    c.line([(0, 130), (340, 130)], (110, 110, 110, 255), 1)
    c.rect(0, 160, 340, 162.5, fill=(240, 200, 40, 255))  # floor marking
    # three racks on the back wall
    for i, x0 in enumerate((10, 110, 210)):
        rack(c, x0, x0 + 90, 26, 130, 4, seed=i * 5 + 1)
    # stacked pallets on the floor, left
    for x, n in ((14, 2), (40, 1)):
        for k in range(n):
            base = 156 - k * 17
            pallet(c, x, x + 22, base, 3)
            box(c, x + 1, base - 14, x + 21, base, shade=k * 15)
    # the forklift, bringing a pallet of boxes to the racks, with a soft shadow under it
    shadow = Image.new("RGBA", c.image.size, (0, 0, 0, 0))
    sd = ImageDraw.Draw(shadow)
    sd.ellipse([112 * SCALE, 155 * SCALE, 200 * SCALE, 161 * SCALE], fill=(0, 0, 0, 70))
    shadow = shadow.filter(ImageFilter.GaussianBlur(2 * SCALE))
    c.image = Image.alpha_composite(c.image, shadow)
    c.draw = ImageDraw.Draw(c.image)
    forklift(c, 120, 158, scale=1.6, facing=1)
    # boxes waiting at the right
    for x in (232, 258):
        pallet(c, x, x + 24, 155, 3)
        box(c, x + 1, 140, x + 23, 155, shade=10)
        box(c, x + 3, 127, x + 21, 140, shade=25)
    return c.result().convert("RGB")


def about_bottom_jpg():
    """The About window's bottom strip: the loading bay floor with a row of pallets and
    boxes at both sides of the middle (the "ОК" button covers x 128 to 209)."""
    c = Canvas(340, 55, (255, 255, 255, 255))
    c.gradient(0, 0, 340, 38, (214, 224, 236), (236, 240, 244))
    c.gradient(0, 38, 340, 55, (170, 172, 170), (130, 132, 130))
    c.line([(0, 38), (340, 38)], (110, 110, 110, 255), 1)
    # black and yellow stripes of the loading edge
    for x in range(-10, 340, 12):
        c.polygon([(x, 50), (x + 6, 50), (x + 10, 55), (x + 4, 55)], fill=(30, 30, 30, 255))
    c.rect(0, 47, 340, 50, fill=(240, 200, 40, 255))
    xs = [(6, 2), (34, 1), (62, 2), (90, 1), (218, 1), (246, 2), (274, 1), (302, 2)]
    for i, (x, n) in enumerate(xs):
        pallet(c, x, x + 24, 40, 3)
        for k in range(n):
            box(c, x + 1 + k, 40 - 13 * (k + 1), x + 23 - k, 40 - 13 * k, shade=(i * 9 + k * 20) % 35)
    return c.result().convert("RGB")


# The program's icon: a warehouse with boxes in its open gate. One list of shapes on a 64-unit
# square gives both the SVG and the PNGs, so every size shows the same picture.

ICON_ID = "ru.skladgp.Warehouse"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
WALL = (214, 222, 234, 255)
GATE = (52, 62, 84, 255)
ROOF = (176, 40, 36, 255)
DARK_ROOF = (116, 22, 20, 255)


def icon_shapes():
    shapes = [
        ("rect", (8, 27, 56, 59), WALL, NAVY, 2.0, 1),
        ("polygon", [(3, 30), (32, 7), (61, 30), (56, 33), (32, 14), (8, 33)], ROOF, DARK_ROOF, 1.5),
        ("rect", (16, 34, 48, 59), GATE, NAVY, 1.5, 0),
    ]
    for x0, y0, x1, y1 in ((18, 47, 31, 59), (33, 47, 46, 59), (25, 36, 39, 47)):
        shapes.append(("rect", (x0, y0, x1, y1), CARDBOARD, DARK_CARDBOARD, 1.2, 0))
        mid = (x0 + x1) / 2
        shapes.append(("rect", (mid - 1.5, y0, mid + 1.5, y0 + (y1 - y0) * 0.45),
                       (226, 196, 140, 255), None, 0, 0))
    shapes.append(("line", [(4, 59), (60, 59)], NAVY, 2.0))
    return shapes


def icon_png(size):
    k = size / 64
    c = Canvas(size, size)
    for shape in icon_shapes():
        kind = shape[0]
        if kind == "rect":
            (x0, y0, x1, y1), fill, outline, width, radius = shape[1:]
            c.rect(x0 * k, y0 * k, x1 * k, y1 * k, fill=fill, outline=outline,
                   width=max(0.6, width * k), radius=radius * k)
        elif kind == "polygon":
            points, fill, outline, width = shape[1:]
            c.polygon([(x * k, y * k) for x, y in points], fill=fill, outline=outline,
                      width=max(0.6, width * k))
        else:
            points, color, width = shape[1:]
            c.line([(x * k, y * k) for x, y in points], color, max(0.6, width * k))
    return c.result()


def icon_svg():
    def colour(rgba):
        return "#%02x%02x%02x" % rgba[:3]

    def stroke(outline, width):
        return (f' stroke="{colour(outline)}" stroke-width="{width:g}" stroke-linejoin="round"'
                if outline else "")

    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">']
    for shape in icon_shapes():
        kind = shape[0]
        if kind == "rect":
            (x0, y0, x1, y1), fill, outline, width, radius = shape[1:]
            out.append(f'  <rect x="{x0:g}" y="{y0:g}" width="{x1 - x0:g}" height="{y1 - y0:g}"'
                       f' rx="{radius:g}" fill="{colour(fill)}"{stroke(outline, width)}/>')
        elif kind == "polygon":
            points, fill, outline, width = shape[1:]
            pts = " ".join(f"{x:g},{y:g}" for x, y in points)
            out.append(f'  <polygon points="{pts}" fill="{colour(fill)}"{stroke(outline, width)}/>')
        else:
            points, color, width = shape[1:]
            pts = " ".join(f"{x:g},{y:g}" for x, y in points)
            out.append(f'  <polyline points="{pts}" fill="none" stroke="{colour(color)}"'
                       f' stroke-width="{width:g}" stroke-linecap="round"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def write_icon(out):
    folder = os.path.join(out, "icon")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, ICON_ID + ".svg"), "w", encoding="utf-8") as f:
        f.write(icon_svg())
    print(f"icon/{ICON_ID}.svg")
    for size in ICON_SIZES:
        icon_png(size).save(os.path.join(folder, f"{ICON_ID}-{size}.png"), "PNG", optimize=True)
        print(f"icon/{ICON_ID}-{size}.png: {size}x{size}")


PICTURES = {
    "save.png": save_png,
    "close.png": close_png,
    "exit.png": exit_png,
    "report.png": report_png,
    "index.png": index_png,
    "list.png": list_png,
    "find.jpg": find_jpg,
    "search_menu.png": search_menu_png,
    "about_menu.png": about_menu_png,
    "about_top.jpg": about_top_jpg,
    "about_main.jpg": about_main_jpg,
    "about_bottom.jpg": about_bottom_jpg,
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets")
    os.makedirs(out, exist_ok=True)
    for name, draw in PICTURES.items():
        image = draw()
        path = os.path.join(out, name)
        if name.endswith(".jpg"):
            image.convert("RGB").save(path, "JPEG", quality=92, optimize=True)
        else:
            image.save(path, "PNG", optimize=True)
        print(f"{name}: {image.size[0]}x{image.size[1]}")
    write_icon(out)


if __name__ == "__main__":
    main()
