#!/usr/bin/env python3
"""Draws the application's icon art: a speech bubble holding a "T", on a rounded square whose ground
runs diagonally through three shades of a colour scheme.

Writes, under --out:
  assets/icon/scheme_icon_masks.bin   the masks the client draws a custom scheme's icon from (zlib stream of
                                      "TLIM" version 1: per size a coverage plane, a kind plane and the
                                      blend weights of the bubble's anti-aliased edge)
  icons/<scheme id>.ico               one icon per preset scheme, drawn from the same masks
  assets/icon/talemo-icon-mark-256.png  the raster mark of the client's logo (the default scheme, 256 px)
  hicolor/<n>x<n>/apps/talemo.png     the freedesktop theme icon (the default scheme, "graphite")
  hicolor/scalable/apps/talemo.svg

Python 3 standard library only; the output depends on nothing but this file.
"""

import argparse
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)

# (id, background, accent, light) of the preset schemes, as the client's scheme table has them.
PRESETS = (
    ("graphite", 0xFF17181B, 0xFFD7DBE2, False),
    ("dill", 0xFF221B20, 0xFF5CB87A, False),
    ("tarragon", 0xFF171D22, 0xFF55BFC2, False),
    ("beet", 0xFF251420, 0xFFDB6FA0, False),
    ("night", 0xFF1A1B2B, 0xFF9D8FE4, False),
    ("steel", 0xFF1B2027, 0xFF7FB2C9, False),
    ("soot", 0xFF0E0F14, 0xFFAB9BF2, False),
    ("fog", 0xFFF0F1F5, 0xFF6B5FCC, True),
    ("pine", 0xFF12211B, 0xFF7FD6B2, False),
    ("ember", 0xFF121012, 0xFFE0433C, False),
    ("quorvel", 0xFF3A1019, 0xFFF0C987, False),
    ("neon", 0xFF0A0A0F, 0xFFFF3FA8, False),
    ("ocean", 0xFF0D1B2A, 0xFF3EB6E8, False),
    ("amber", 0xFF1C1710, 0xFFF2A93B, False),
    ("sunset", 0xFF221420, 0xFFFF7E5F, False),
    ("paper", 0xFFF4EFE6, 0xFF9C5B2E, True),
)

# ---- the shapes, in a unit square (x right, y down)

TILE = (0.04, 0.04, 0.96, 0.96, 0.22)  # left, top, right, bottom, corner radius
BUBBLE = (0.19, 0.20, 0.81, 0.68, 0.17)
TAIL = ((0.30, 0.64), (0.47, 0.64), (0.24, 0.83))
T_BAR = (0.33, 0.31, 0.67, 0.39)
T_STEM = (0.455, 0.31, 0.545, 0.59)


def in_rounded(x, y, box):
    left, top, right, bottom, r = box
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_rect(x, y, box):
    left, top, right, bottom = box
    return left <= x <= right and top <= y <= bottom


def in_triangle(x, y, tri):
    (x1, y1), (x2, y2), (x3, y3) = tri

    def side(ax, ay, bx, by):
        return (x - bx) * (ay - by) - (ax - bx) * (y - by)

    d1, d2, d3 = side(x1, y1, x2, y2), side(x2, y2, x3, y3), side(x3, y3, x1, y1)
    negative = d1 < 0 or d2 < 0 or d3 < 0
    positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (negative and positive)


def inked(x, y):
    bubble = in_rounded(x, y, BUBBLE) or in_triangle(x, y, TAIL)
    return bubble and not (in_rect(x, y, T_BAR) or in_rect(x, y, T_STEM))


def frame_of(n):
    """Coverage (0..255) and ink share (0..1) of every pixel of an n x n frame."""
    samples = 4 if n <= 64 else 2
    step = 1.0 / (n * samples)
    coverage, ink = [], []
    for py in range(n):
        for px in range(n):
            inside = inks = 0
            for sy in range(samples):
                y = (py * samples + sy + 0.5) * step
                for sx in range(samples):
                    x = (px * samples + sx + 0.5) * step
                    if in_rounded(x, y, TILE):
                        inside += 1
                        if inked(x, y):
                            inks += 1
            total = samples * samples
            coverage.append(round(255 * inside / total))
            ink.append(inks / inside if inside else 0.0)
    return coverage, ink


# ---- the mask file


def masks(frames):
    out = bytearray(b"TLIM")
    out += bytes((1, len(frames)))
    for n, (coverage, ink) in frames:
        out += struct.pack("<H", n)
        out += bytes(coverage)
        kinds = bytearray()
        blends = bytearray()
        for share in ink:
            if share <= 0:
                kinds.append(0)
            elif share >= 1:
                kinds.append(1)
            else:
                kinds.append(3)
                # Background and ink weights in units of 1/16384, no colour offset.
                ink_weight = round(share * 16384)
                blends += struct.pack("<hhhhh", 16384 - ink_weight, ink_weight, 0, 0, 0)
        out += kinds
        out += blends
    return zlib.compress(bytes(out), 9)


# ---- colours of a scheme (shade, ground, tint, ink), as the client derives them


def channels(argb):
    return ((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF)


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def scheme_colours(bg, accent, light):
    ground = channels(bg)
    shade = lerp(ground, (255, 255, 255) if light else (0, 0, 0), 0.12)
    tint = lerp(ground, channels(accent), 0.22)
    ink = channels(0xFF302A24 if light else 0xFFF0EAE4)
    return shade, ground, tint, ink


def render(n, coverage, ink, colours):
    """RGBA bytes of one frame: the diagonal ground (shade, ground at 0.44, tint) and the ink over it."""
    shade, ground, tint, ink_colour = colours
    out = bytearray(n * n * 4)
    for i in range(n * n):
        a = coverage[i]
        if a == 0:
            continue
        x, y = i % n, i // n
        h = (x + y + 1) / (2.0 * n)
        if h <= 0.44:
            base = tuple(s + (h / 0.44) * (m - s) for s, m in zip(shade, ground))
        else:
            t = min((h - 0.44) / 0.56, 1.0)
            base = tuple(m + t * (e - m) for m, e in zip(ground, tint))
        share = ink[i]
        pixel = tuple(max(0, min(255, round(b * (1 - share) + k * share))) for b, k in zip(base, ink_colour))
        out[i * 4:i * 4 + 4] = bytes((*pixel, a))
    return bytes(out)


# ---- file formats


def png(n, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + rgba[y * n * 4:(y + 1) * n * 4] for y in range(n))
    header = struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(
        b"IEND", b"")


def ico(images):
    """An .ico holding one PNG per size."""
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    payload = bytearray()
    for n, data in images:
        side = 0 if n >= 256 else n
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset + len(payload))
        payload += data
    return bytes(out + payload)


def svg(colours):
    shade, ground, tint, ink = colours

    def hexof(c):
        return "#%02x%02x%02x" % c

    def scaled(v):
        return round(v * 256, 2)

    l, t, r, b, rad = TILE
    bl, bt, br, bb, brad = BUBBLE
    tail = " ".join("%s,%s" % (scaled(x), scaled(y)) for x, y in TAIL)
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="ground" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="{hexof(shade)}"/>
      <stop offset="0.44" stop-color="{hexof(ground)}"/>
      <stop offset="1" stop-color="{hexof(tint)}"/>
    </linearGradient>
    <mask id="letter">
      <rect width="256" height="256" fill="white"/>
      <rect x="{scaled(T_BAR[0])}" y="{scaled(T_BAR[1])}" width="{scaled(T_BAR[2] - T_BAR[0])}"
            height="{scaled(T_BAR[3] - T_BAR[1])}" fill="black"/>
      <rect x="{scaled(T_STEM[0])}" y="{scaled(T_STEM[1])}" width="{scaled(T_STEM[2] - T_STEM[0])}"
            height="{scaled(T_STEM[3] - T_STEM[1])}" fill="black"/>
    </mask>
  </defs>
  <rect x="{scaled(l)}" y="{scaled(t)}" width="{scaled(r - l)}" height="{scaled(b - t)}" rx="{scaled(rad)}"
        fill="url(#ground)"/>
  <g fill="{hexof(ink)}" mask="url(#letter)">
    <rect x="{scaled(bl)}" y="{scaled(bt)}" width="{scaled(br - bl)}" height="{scaled(bb - bt)}"
          rx="{scaled(brad)}"/>
    <polygon points="{tail}"/>
  </g>
</svg>
"""


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="the folder the art goes into")
    parser.add_argument("--stamp", help="a file touched when everything is written")
    args = parser.parse_args()
    frames = [(n, frame_of(n)) for n in SIZES]
    write(os.path.join(args.out, "assets", "icon", "scheme_icon_masks.bin"), masks(frames))
    for scheme_id, bg, accent, light in PRESETS:
        colours = scheme_colours(bg, accent, light)
        images = [(n, png(n, render(n, coverage, ink, colours))) for n, (coverage, ink) in frames]
        write(os.path.join(args.out, "icons", scheme_id + ".ico"), ico(images))
        if scheme_id == "graphite":
            for n, data in images:
                write(os.path.join(args.out, "hicolor", "%dx%d" % (n, n), "apps", "talemo.png"), data)
                if n == 256:
                    # The raster mark the client's logo shows (the loading screen, the sign-in brand).
                    write(os.path.join(args.out, "assets", "icon", "talemo-icon-mark-256.png"), data)
            write(os.path.join(args.out, "hicolor", "scalable", "apps", "talemo.svg"), svg(colours).encode())
    if args.stamp:
        write(args.stamp, b"")


if __name__ == "__main__":
    main()
