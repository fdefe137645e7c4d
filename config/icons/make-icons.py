#!/usr/bin/env python3
"""Draws the application icon: a teal square with soft corners and a white "P" sign.

Without arguments, writes icon-32.png, icon-128.png and icon.ico (PNG entries of 32 and 256
pixels) next to this script; run it again after changing the drawing.

With --hicolor DIR NAME, writes the installed icon theme's PNGs, DIR/NxN/apps/NAME.png for each
size in HICOLOR_SIZES (the build does this; nothing of it is kept in the repository).

Standard library only.
"""

import argparse
import struct
import zlib
from pathlib import Path

TEAL = (0x0B, 0x68, 0x74)
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # per axis; 16 samples a pixel smooth the edges
HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def rounded_square(x, y):
    """Inside the soft-cornered square (unit coordinates, 0..1)."""
    margin, radius = 0.03, 0.22
    lo, hi = margin + radius, 1 - margin - radius
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius**2


def sign(x, y):
    """The white "P": a stem and a bowl ring."""
    stem = 0.30 <= x <= 0.42 and 0.22 <= y <= 0.80
    bx, by, outer, inner = 0.50, 0.405, 0.185, 0.07
    d2 = (x - bx) ** 2 + (y - by) ** 2
    ring = x >= bx and inner**2 <= d2 <= outer**2
    # Straight bars join the stem to the ring.
    bars = 0.36 <= x <= bx and (
        by - outer <= y <= by - outer + 0.115 or by + outer - 0.115 <= y <= by + outer
    )
    return stem or ring or bars


def draw(size):
    """RGBA rows of the icon at one size."""
    rows = []
    step = 1 / SAMPLES
    for py in range(size):
        row = bytearray()
        for px in range(size):
            covered = white = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) * step) / size
                    y = (py + (sy + 0.5) * step) / size
                    if rounded_square(x, y):
                        covered += 1
                        white += sign(x, y)
            n = SAMPLES * SAMPLES
            if covered == 0:
                row += bytes(4)
                continue
            # Colour over the covered samples, alpha from the coverage (straight alpha).
            w = white / covered
            rgb = [round(t + (s - t) * w) for t, s in zip(TEAL, WHITE)]
            row += bytes(rgb) + bytes([round(255 * covered / n)])
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in draw(size))  # filter type 0 on every row
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def ico(images):
    """An icon file whose entries are PNG streams, given as (size, data) pairs."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 means 256
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def write_sources():
    here = Path(__file__).resolve().parent
    small, large = png(32), png(128)
    (here / "icon-32.png").write_bytes(small)
    (here / "icon-128.png").write_bytes(large)
    (here / "icon.ico").write_bytes(ico([(32, small), (256, png(256))]))


def write_hicolor(root, name):
    for size in HICOLOR_SIZES:
        folder = root / f"{size}x{size}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"{name}.png").write_bytes(png(size))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hicolor", nargs=2, metavar=("DIR", "NAME"),
                        help="write DIR/NxN/apps/NAME.png at every icon theme size")
    options = parser.parse_args()
    if options.hicolor:
        write_hicolor(Path(options.hicolor[0]), options.hicolor[1])
    else:
        write_sources()


if __name__ == "__main__":
    main()
