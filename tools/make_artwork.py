#!/usr/bin/env python3
"""Draws the wizard's two brand pictures and writes them as PNG files.

    tools/make_artwork.py [output-folder]   (default: app/assets/branding/backgrounds)

wizard_backdrop.png  the full-bleed backdrop behind every page: dark navy with
                     soft glows, faint arcs and a light diagonal band, calm
                     enough for light text (#F2F6FC, #9FB0CC) to read on it.
hero_rings.png       faint concentric rings on transparency, shown behind the
                     welcome page's tiles and beside the finish page's message.

Plain Python (zlib only), deterministic: the same script always gives the same
bytes. The PNGs are committed, so a build never needs to run this.
"""
import math
import os
import random
import struct
import sys
import zlib


def write_png(path, width, height, rows, channels):
    """rows: one bytes object per row, `channels` (3 or 4) bytes per pixel."""
    color_type = 2 if channels == 3 else 6
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def rgb(hex_value):
    return ((hex_value >> 16) & 0xFF, (hex_value >> 8) & 0xFF, hex_value & 0xFF)


NAVY_DARK = rgb(0x0A162E)   # page background
NAVY = rgb(0x0D1D3D)        # header fill
NAVY_LIGHT = rgb(0x13284F)
ACCENT = rgb(0x37C8F0)
PRIMARY = rgb(0x2D7FF9)
LIGHT = rgb(0xF2F6FC)
MUTED = rgb(0x9FB0CC)


def over(base, color, alpha):
    return tuple(b + (c - b) * alpha for b, c in zip(base, color))


def smoothstep(e0, e1, x):
    t = min(1.0, max(0.0, (x - e0) / (e1 - e0)))
    return t * t * (3 - 2 * t)


def backdrop(width=1600, height=1040):
    rnd = random.Random(20240517)
    # Arcs of large circles whose centre lies beyond the right edge: only
    # their left flanks cross the picture, on its right half, away from the
    # text the pages put on the left.
    arc_centre = (width * 1.08, height * 0.58)
    arc_radii = [width * f for f in (0.30, 0.42, 0.54, 0.66)]
    arc_half_width = 1.4
    rows = []
    for y in range(height):
        v = y / (height - 1)
        row = bytearray()
        for x in range(width):
            u = x / (width - 1)
            # Base: darkest at the left, a touch lighter towards the lower right.
            t = 0.55 * u + 0.45 * v
            c = over(NAVY_DARK, NAVY, smoothstep(0.0, 1.0, t))
            c = over(c, NAVY_LIGHT, 0.35 * smoothstep(0.55, 1.2, t))
            # Cyan glow in the upper right, blue glow in the lower left.
            d = math.hypot((u - 0.88) * width, (v - 0.08) * height) / (width * 0.62)
            c = over(c, ACCENT, 0.11 * max(0.0, 1 - d) ** 2)
            d = math.hypot((u - 0.05) * width, (v - 1.05) * height) / (width * 0.55)
            c = over(c, PRIMARY, 0.08 * max(0.0, 1 - d) ** 2)
            # A wide, barely lighter band running diagonally.
            band = abs((x - width * 0.35) * 0.5 + (y - height * 0.0) * 0.866 - height * 0.55) / (width * 0.09)
            c = over(c, LIGHT, 0.018 * max(0.0, 1 - band * band))
            # Faint arcs, anti-aliased by their distance to the circle.
            r = math.hypot(x - arc_centre[0], y - arc_centre[1])
            for i, radius in enumerate(arc_radii):
                cover = max(0.0, min(1.0, arc_half_width + 0.5 - abs(r - radius)))
                if cover > 0:
                    c = over(c, ACCENT, cover * (0.10 - 0.018 * i))
            # A little noise keeps the soft gradients from banding.
            row += bytes(max(0, min(255, int(ch + rnd.random() - 0.5 + 0.5))) for ch in c)
        rows.append(bytes(row))
    return width, height, rows


def rings(size=760):
    centre = (size - 1) / 2
    radii = [70 + 48 * i for i in range(7)]  # 70 .. 358
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r = math.hypot(x - centre, y - centre)
            angle = math.atan2(y - centre, x - centre)
            alpha = 0.0
            color = ACCENT
            for i, radius in enumerate(radii):
                half = 2.2 if i % 2 == 0 else 1.2
                cover = max(0.0, min(1.0, half + 0.5 - abs(r - radius)))
                if i == 3:
                    # One dashed ring: 36 dashes round the circle.
                    cover *= 1.0 if math.cos(angle * 36) > -0.2 else 0.0
                if cover > 0:
                    fade = 1 - i / (len(radii) + 1)
                    a = cover * (0.55 + 0.45 * fade)
                    if a > alpha:
                        alpha = a
                        color = over(ACCENT, MUTED, i / (len(radii) - 1))
            # A soft disc of light at the centre.
            glow = 0.22 * max(0.0, 1 - r / (size * 0.3)) ** 2
            if glow > alpha:
                alpha, color = glow, ACCENT
            row += bytes((*(int(ch + 0.5) for ch in color), int(alpha * 255 + 0.5)))
        rows.append(bytes(row))
    return size, size, rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "app", "assets", "branding", "backgrounds")
    os.makedirs(out, exist_ok=True)
    w, h, r = backdrop()
    write_png(os.path.join(out, "wizard_backdrop.png"), w, h, r, 3)
    w, h, r = rings()
    write_png(os.path.join(out, "hero_rings.png"), w, h, r, 4)


if __name__ == "__main__":
    main()
