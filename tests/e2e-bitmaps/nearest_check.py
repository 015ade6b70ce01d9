#!/usr/bin/env python3
"""Checks a bitmap converted from a true-colour picture, independently of Kel's code.

    nearest_check.py PICTURE.png BITMAP.png

PICTURE is the true-colour PNG that was imported (RGB or RGBA, 8 or 16 bits per sample,
16-bit samples taken to the nearest 8-bit value); BITMAP is the bitmap as kel-tool
export-bitmaps writes it: paletted, in the collection's colour table, transparent pixels
as entry 0 or 1. Every pixel of PICTURE whose alpha is below 128 must be transparent in
BITMAP; every other must show the entry of the table nearest to it in CIELAB (CIE 1976)
among the entries an opaque pixel may take (2-255, except those of the colour of entry 0
or 1). Ties within a rounding error count as nearest. Prints what it found; exit 1 on the
first pixel that breaks the rule."""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG"
    pos, idat, palette, trns = 8, b"", None, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
    assert interlace == 0, path + ": interlaced"
    samples = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    assert depth in (8, 16), path + ": %d bits" % depth
    bpp = samples * depth // 8
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        f, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    pixels = []
    for line in rows:
        for x in range(width):
            if depth == 16:
                v = [struct.unpack(">H", line[x * bpp + 2 * s:x * bpp + 2 * s + 2])[0]
                     for s in range(samples)]
                v = [(s * 255 + 32767) // 65535 for s in v]
            else:
                v = list(line[x * bpp:(x + 1) * bpp])
            pixels.append(v)
    return width, height, ctype, palette, trns, pixels


def lab(rgb):
    def linear(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (linear(c) for c in rgb)
    x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047
    y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b
    z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883

    def f(t):
        return t ** (1.0 / 3) if t > 216.0 / 24389 else (24389.0 / 27 * t + 16) / 116

    fx, fy, fz = f(x), f(y), f(z)
    return (116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz))


def distance(p, q):
    return sum((a - b) ** 2 for a, b in zip(p, q))


def main():
    pw, ph, ptype, _, _, picture = read_png(sys.argv[1])
    bw, bh, btype, table, trns, bitmap = read_png(sys.argv[2])
    assert (pw, ph) == (bw, bh), "sizes differ: %dx%d and %dx%d" % (pw, ph, bw, bh)
    assert btype == 3 and len(table) == 256, "the bitmap is not in a 256-colour table"
    allowed = [i for i in range(2, 256) if table[i] != table[0] and table[i] != table[1]]
    labs = {i: lab(table[i]) for i in allowed}
    transparent = opaque = 0
    for n, (source, shown) in enumerate(zip(picture, bitmap)):
        alpha = source[3] if ptype == 6 else 255
        entry = shown[0]
        if alpha < 128:
            if entry > 1:
                sys.exit("pixel %d: alpha %d, but entry %d (not transparent)" % (n, alpha, entry))
            transparent += 1
            continue
        if entry not in labs:
            sys.exit("pixel %d: opaque, but entry %d" % (n, entry))
        q = lab(source[:3])
        best = min(distance(labs[i], q) for i in allowed)
        if distance(labs[entry], q) > best + 1e-3:
            nearest = min(allowed, key=lambda i: distance(labs[i], q))
            sys.exit("pixel %d: %s shows entry %d %s, the nearest is %d %s" %
                     (n, source[:3], entry, table[entry], nearest, table[nearest]))
        opaque += 1
    print("%d pixels: %d transparent, %d the nearest table colour" % (len(picture), transparent,
                                                                       opaque))


main()
