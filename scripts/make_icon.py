#!/usr/bin/env python3
"""Draws Veldrith's window icon and writes resources/ico_ymap.ico (16, 32, 48 and 256 px).

The picture: a map tile with three entity bars sorted by length. Standard library only; run it
again after changing the drawing and commit the result.
"""
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 32, 48, 256)
SUPERSAMPLE = 4

BACKGROUND = (0x2B, 0x4C, 0x6F)
BORDER = (0x1A, 0x30, 0x48)
BARS = ((0x5C, 0xD6, 0x7A), (0xF2, 0xF2, 0xF2), (0xF2, 0xF2, 0xF2))


def inside_rounded(x, y, x0, y0, x1, y1, radius):
    cx = min(max(x, x0 + radius), x1 - radius)
    cy = min(max(y, y0 + radius), y1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(u, v):
    """RGBA of the point (u, v) in the unit square."""
    if not inside_rounded(u, v, 0.04, 0.04, 0.96, 0.96, 0.18):
        return (0, 0, 0, 0)
    if not inside_rounded(u, v, 0.09, 0.09, 0.91, 0.91, 0.14):
        return BORDER + (255,)
    for index, (length, colour) in enumerate(zip((0.38, 0.52, 0.66), BARS)):
        top = 0.24 + index * 0.19
        if inside_rounded(u, v, 0.17, top, 0.17 + length, top + 0.13, 0.05):
            return colour + (255,)
    return BACKGROUND + (255,)


def render(size):
    """Rows of RGBA tuples, top row first, anti-aliased by supersampling."""
    n = size * SUPERSAMPLE
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            total = [0, 0, 0, 0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    r, g, b, a = colour_at((x * SUPERSAMPLE + sx + 0.5) / n,
                                           (y * SUPERSAMPLE + sy + 0.5) / n)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            alpha = total[3] / SUPERSAMPLE ** 2
            if total[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(c / total[3]) for c in total[:3]) + (round(alpha),))
        rows.append(row)
    return rows


def bmp_entry(rows):
    """A 32-bit DIB as icons store it: bottom-up BGRA, then a 1-bit AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def png_entry(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else (
        Path(__file__).resolve().parent.parent / "resources" / "ico_ymap.ico")
    images = [(size, png_entry(render(size)) if size >= 256 else bmp_entry(render(size)))
              for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    target.write_bytes(directory + entries + b"".join(data for _, data in images))
    print(f"wrote {target} ({offset} bytes)")


if __name__ == "__main__":
    main()
