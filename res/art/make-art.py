#!/usr/bin/env python3
"""Draws NAVUL's icons and about banner from simple shapes.

Writes, next to this folder:
  res/navul-main.ico   main window and executable icon: 32x32, 16 colours
  res/navul-error.ico  error list window icon: 32x32 and 16x16, 16 colours
  res/navul-about.ico  about window icon: 32x32 and 16x16, 16 colours
  res/navul-banner.bmp about window banner: 240x53, 24-bit
  res/icons/*.png      the same pictures for the Linux program (smooth edges, alpha)

Only the standard library is used, so the pictures can be redrawn anywhere:
    python3 res/art/make-art.py
The generated files are committed; the build never runs this script.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.dirname(HERE)

# The 16 colours every Windows display has.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)


# --- shapes: each is a predicate on a point in design units -------------------------------------

def seg_dist(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length2))
    qx, qy = x0 + t * dx, y0 + t * dy
    return math.hypot(px - qx, py - qy)


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def poly(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            xa, ya = points[i]
            xb, yb = points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / (yb - ya):
                hit = not hit
        return hit
    return inside


def strokes(segments, w):
    return lambda x, y: any(seg_dist(x, y, *s) <= w / 2 for s in segments)


def outline(points, w):
    n = len(points)
    return strokes([(*points[i], *points[(i + 1) % n]) for i in range(n)], w)


def arc(cx, cy, r, a0, a1, steps=12):
    """Segments along a circle from angle a0 to a1 (degrees, y downwards)."""
    pts = [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
            cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]
    return [(*pts[i], *pts[i + 1]) for i in range(steps)]


# --- the three icons, drawn on a 32 by 32 grid; later layers cover earlier ones -------------------
# Each layer: (shape, colour index, is_line). Lines win small pixels so outlines survive at 16x16.

def main_icon():
    """An opened archive box with an arrow springing out of it."""
    front = [(3, 16), (21, 16), (21, 30), (3, 30)]
    side = [(21, 16), (29, 10.5), (29, 24.5), (21, 30)]
    mouth = [(3, 16), (11, 10.5), (29, 10.5), (21, 16)]
    arrow = [(16, 1), (26.5, 11), (20.5, 11), (20.5, 17), (11.5, 17), (11.5, 11), (5.5, 11)]
    return [
        (poly(side), OLIVE, False),
        (poly(mouth), BLACK, False),
        (poly(arrow), LIME, False),
        (strokes([(16, 3.2, 23.5, 10.3)], 1.3), WHITE, True),
        (outline(arrow, 1.4), GREEN, True),
        (poly(front), YELLOW, False),
        (rect(10.5, 16, 13.5, 30), OLIVE, False),  # tape over the lid's seam
        (outline(front, 1.4), BLACK, True),
        (outline(side, 1.4), BLACK, True),
        (strokes([(3, 16, 11, 10.5), (11, 10.5, 12, 10.5), (26, 10.5, 29, 10.5)], 1.4), BLACK, True),
    ]


def error_icon():
    """A list of files with a red stop mark."""
    sheet = [(5, 2), (19, 2), (25, 8), (25, 30), (5, 30)]
    fold = [(19, 2), (19, 8), (25, 8)]
    layers = [
        (poly(sheet), WHITE, False),
        (poly(fold), SILVER, False),
        (outline(sheet, 1.4), BLACK, True),
        (outline(fold, 1.2), BLACK, True),
    ]
    for y in (11, 15, 19, 23):
        layers.append((rect(8.5, y, 21.5, y + 1.6), GREY, True))
    layers += [
        (circle(22, 22.5, 8.8), MAROON, False),
        (circle(22, 22.5, 7.4), RED, False),
        (strokes([(18.3, 18.8, 25.7, 26.2), (25.7, 18.8, 18.3, 26.2)], 2.8), WHITE, True),
    ]
    return layers


def about_icon():
    """A blue information disc."""
    return [
        (circle(16, 16, 15), NAVY, False),
        (circle(16, 16, 13.4), BLUE, False),
        (strokes(arc(16, 16, 10.8, 200, 250), 1.5), AQUA, True),
        (circle(16, 8.6, 2.6), WHITE, False),
        (rect(13.7, 13, 18.3, 25), WHITE, False),
        (rect(11.5, 23.2, 20.5, 25.6), WHITE, False),
        (rect(11.5, 13, 16, 15.2), WHITE, False),
    ]


# --- rendering -------------------------------------------------------------------------------

def top_layer(layers, x, y):
    for i in range(len(layers) - 1, -1, -1):
        shape, colour, line = layers[i]
        if shape(x, y):
            return colour, line
    return None, False


def render_indexed(layers, size, design=32.0, ss=4):
    """16-colour pixels (None = transparent): the colour covering most of each pixel, lines counted double."""
    scale = design / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            votes = {}
            for sy in range(ss):
                for sx in range(ss):
                    colour, line = top_layer(layers, (px + (sx + 0.5) / ss) * scale,
                                             (py + (sy + 0.5) / ss) * scale)
                    votes[colour] = votes.get(colour, 0) + (2 if line else 1)
            row.append(max(votes.items(), key=lambda kv: (kv[1], kv[0] is not None))[0])
        rows.append(row)
    return rows


def render_rgba(layers, size, design=32.0, ss=4, colours=PALETTE):
    """Smooth RGBA pixels, for the PNG copies and the banner."""
    scale = design / size
    rows = []
    n = ss * ss
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(ss):
                for sx in range(ss):
                    colour, _ = top_layer(layers, (px + (sx + 0.5) / ss) * scale,
                                          (py + (sy + 0.5) / ss) * scale)
                    if colour is not None:
                        cr, cg, cb = colours[colour] if isinstance(colour, int) else colour
                        r, g, b, a = r + cr, g + cg, b + cb, a + 1
            row.append((0, 0, 0, 0) if a == 0 else (round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        rows.append(row)
    return rows


# --- file formats ----------------------------------------------------------------------------

def png_bytes(rows):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_image(rows):
    """One 4-bit icon image: header, palette, colour bits and transparency mask, rows bottom-up."""
    size = len(rows)
    xor_stride = ((size * 4 + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(xor_stride)
        bits = bytearray(and_stride)
        for x, colour in enumerate(row):
            index = 0 if colour is None else colour
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if colour is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += line
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(xor) + bytes(mask)


def ico_bytes(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for rows in images:
        blob = ico_image(rows)
        size = len(rows)
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    return out + b"".join(blobs)


def bmp24_bytes(rows):
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    bits = bytearray()
    for row in reversed(rows):
        line = bytearray(b"".join(struct.pack("BBB", b, g, r) for r, g, b in row))
        bits += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(bits), 3780, 3780, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(bits), 0, 0, 14 + len(info))
    return head + info + bytes(bits)


def indexed_to_rgba(rows):
    return [[(0, 0, 0, 0) if c is None else (*PALETTE[c], 255) for c in row] for row in rows]


# --- the banner --------------------------------------------------------------------------------

# Capital letters for the subtitle, 5 by 7 dots.
FONT5x7 = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "J": ["00111", "00010", "00010", "00010", "00010", "10010", "01100"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    " ": ["00000"] * 7,
}

# The title's letters as strokes in a box 0.72 wide and 1 high.
TITLE = {
    "N": [(0, 1, 0, 0), (0, 0, 0.72, 1), (0.72, 1, 0.72, 0)],
    "A": [(0, 1, 0.36, 0), (0.36, 0, 0.72, 1), (0.16, 0.64, 0.56, 0.64)],
    "V": [(0, 0, 0.36, 1), (0.36, 1, 0.72, 0)],
    "U": [(0, 0, 0, 0.64), (0.72, 0.64, 0.72, 0)] + arc(0.36, 0.64, 0.36, 0, 180),
    "L": [(0, 0, 0, 1), (0, 1, 0.66, 1)],
}


def banner():
    w, h = 240, 53
    top, bottom = (18, 36, 104), (10, 96, 136)
    rows = []
    for y in range(h):
        t = y / (h - 1)
        row = []
        for x in range(w):
            u = x / (w - 1)
            k = 0.55 * t + 0.45 * u
            row.append(tuple(round(top[i] + (bottom[i] - top[i]) * k) for i in range(3)))
        rows.append(row)

    def blend(x0, y0, pixels):
        for y, line in enumerate(pixels):
            for x, (r, g, b, a) in enumerate(line):
                if a and 0 <= y0 + y < h and 0 <= x0 + x < w:
                    base = rows[y0 + y][x0 + x]
                    rows[y0 + y][x0 + x] = tuple(round((c * a + base[i] * (255 - a)) / 255)
                                                 for i, c in enumerate((r, g, b)))

    # A soft light pool behind the box.
    for y in range(h):
        for x in range(60):
            d = math.hypot(x - 27, y - 27) / 30
            if d < 1:
                base = rows[y][x]
                k = 0.35 * (1 - d) ** 2
                rows[y][x] = tuple(round(c + (255 - c) * k) for c in base)
    blend(4, 3, render_rgba(main_icon(), 47, ss=4))

    # The name, white over a dark shadow.
    height, left, top_y, advance = 29, 64, 6, 27
    segs = []
    for i, ch in enumerate("NAVUL"):
        ox = left + i * advance
        segs += [(ox + a * height, top_y + b * height, ox + c * height, top_y + d * height)
                 for a, b, c, d in TITLE[ch]]
    stroke = 5.2
    shadow = [(strokes([(a + 2, b + 2, c + 2, d + 2) for a, b, c, d in segs], stroke), (4, 14, 48), False)]
    face = [(strokes(segs, stroke), (255, 255, 255), False)]
    for layers in (shadow, face):
        blend(0, 0, render_box(layers, w, 42, ss=3))

    # The kinds it unpacks, in small capitals under the name.
    text, x0, y0 = "LZH ZIP ARJ TAR CAB", 65, 42
    for i, ch in enumerate(text):
        for gy, bits in enumerate(FONT5x7[ch]):
            for gx, bit in enumerate(bits):
                if bit == "1":
                    rows[y0 + gy][x0 + i * 6 + gx] = (176, 226, 255)

    # Three chevrons running out to the right: out of the archive, into the folder.
    for i, colour in enumerate([(70, 150, 70), (120, 210, 90), (190, 255, 120)]):
        cx = 204 + i * 10
        chevron = [(strokes([(cx, 12, cx + 8, 21), (cx + 8, 21, cx, 30)], 3.6), colour, False)]
        blend(0, 0, render_box(chevron, w, 34, ss=3))
    return rows


def render_box(layers, w, h, ss=3):
    """RGBA pixels of a w by h area in pixel units (design = pixels)."""
    out = []
    n = ss * ss
    for py in range(h):
        row = []
        for px in range(w):
            r = g = b = a = 0
            for sy in range(ss):
                for sx in range(ss):
                    colour, _ = top_layer(layers, px + (sx + 0.5) / ss, py + (sy + 0.5) / ss)
                    if colour is not None:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            row.append((0, 0, 0, 0) if a == 0 else (round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        out.append(row)
    return out


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    print(os.path.relpath(path, os.path.dirname(RES)), len(data), "bytes")


def main():
    icons = os.path.join(RES, "icons")
    os.makedirs(icons, exist_ok=True)

    main32 = render_indexed(main_icon(), 32)
    write(os.path.join(RES, "navul-main.ico"), ico_bytes([main32]))
    for size in (16, 32, 48, 64, 128, 256):
        write(os.path.join(icons, f"navul-{size}.png"), png_bytes(render_rgba(main_icon(), size)))

    for name, layers in (("error", error_icon()), ("about", about_icon())):
        images = [render_indexed(layers, 32), render_indexed(layers, 16)]
        write(os.path.join(RES, f"navul-{name}.ico"), ico_bytes(images))
        for size in (16, 32, 48):
            write(os.path.join(icons, f"navul-{name}-{size}.png"), png_bytes(render_rgba(layers, size)))

    pixels = banner()
    write(os.path.join(RES, "navul-banner.bmp"), bmp24_bytes(pixels))
    write(os.path.join(icons, "navul-banner.png"), png_bytes([[(*p, 255) for p in row] for row in pixels]))


if __name__ == "__main__":
    main()
