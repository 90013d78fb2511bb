#!/usr/bin/env python3
"""Renders the program icon (256 x 256 RGBA PNG): a rounded tile with a cool gradient and a
white eighth-note pair. Run it to regenerate icon.png after changing the drawing; with a size as
second argument it renders the same drawing smaller (tray.png is `make_icon.py tray.png 32`)."""
import math
import struct
import sys
import zlib

SIZE = 256
SS = 4  # samples per axis for anti-aliasing


def inside_rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_ellipse(x, y, cx, cy, rx, ry, angle):
    c, s = math.cos(angle), math.sin(angle)
    dx, dy = x - cx, y - cy
    u = dx * c + dy * s
    v = -dx * s + dy * c
    return (u / rx) ** 2 + (v / ry) ** 2 <= 1.0


def inside_note(x, y):
    # Two note heads, two stems and a slanted beam.
    if inside_ellipse(x, y, 92, 182, 26, 19, -0.45):
        return True
    if inside_ellipse(x, y, 176, 164, 26, 19, -0.45):
        return True
    if 108 <= x <= 120 and 78 <= y <= 178:
        return True
    if 192 <= x <= 204 and 60 <= y <= 160:
        return True
    # beam between (108, 78) and (204, 60), 22 px thick
    if 108 <= x <= 204:
        top = 78 + (60 - 78) * (x - 108) / 96.0
        if top <= y <= top + 22:
            return True
    return False


def pixel(px, py, size):
    r = g = b = a = 0.0
    scale = SIZE / size
    for sy in range(SS):
        for sx in range(SS):
            x = (px + (sx + 0.5) / SS) * scale
            y = (py + (sy + 0.5) / SS) * scale
            if not inside_rounded_rect(x, y, 8, 8, 248, 248, 52):
                continue
            t = (x + y) / (2 * SIZE)
            if inside_note(x, y):
                cr, cg, cb = 1.0, 1.0, 1.0
            else:
                cr = 0.16 + 0.22 * t
                cg = 0.42 + 0.30 * t
                cb = 0.78 + 0.18 * t
            r += cr
            g += cg
            b += cb
            a += 1.0
    n = SS * SS
    if a == 0:
        return (0, 0, 0, 0)
    return (round(255 * r / a), round(255 * g / a), round(255 * b / a), round(255 * a / n))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(out, size):
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows.extend(pixel(x, y, size))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "icon.png",
         int(sys.argv[2]) if len(sys.argv) > 2 else SIZE)
