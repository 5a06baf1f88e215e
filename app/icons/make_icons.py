#!/usr/bin/env python3
"""Draws the printer application's icons: a receipt printer and a label
printer, each at the three sizes PAPPL serves (48, 128 and 512 pixels),
as RGBA PNG files beside this script.

    python3 app/icons/make_icons.py

The pictograms are a few rounded rectangles, drawn with 4 x 4 samples per
pixel for smooth edges, so the script needs nothing beyond Python itself.
The PNG files are committed; the build embeds them (embed_icons.cmake).
"""

import os
import struct
import zlib

SIZES = {"sm": 48, "md": 128, "lg": 512}
SAMPLES = 4  # per pixel in each direction

BODY = (55, 71, 79)  # the printer's case
SLOT = (28, 36, 40)
PAPER = (255, 255, 255)
EDGE = (120, 134, 141)
INK = (38, 50, 56)
LIGHT = (102, 187, 106)  # the ready light
LABEL_BACKING = (255, 204, 128)


def rounded_box(x0, y0, x1, y1, radius):
    """The test of a rounded rectangle: whether point (x, y) is inside."""

    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius

    return (x0, y0, x1, y1), inside


def zigzag_paper(x0, y0, x1, y1, teeth):
    """A paper strip whose top edge is torn into teeth."""
    depth = (x1 - x0) / teeth / 2

    def inside(x, y):
        if x < x0 or x > x1 or y > y1:
            return False
        phase = ((x - x0) / (x1 - x0) * teeth) % 1.0
        return y >= y0 + depth * abs(phase * 2 - 1)

    return (x0, y0, x1, y1), inside


def receipt_printer():
    """Shapes (box, colour) of the receipt printer, back to front."""
    shapes = [
        (zigzag_paper(0.27, 0.06, 0.73, 0.52, 6), EDGE),
        (zigzag_paper(0.29, 0.08, 0.71, 0.52, 6), PAPER),
    ]
    for row in range(5):
        top = 0.17 + row * 0.055
        width = 0.34 if row % 2 == 0 else 0.24
        shapes.append((rounded_box(0.33, top, 0.33 + width, top + 0.022, 0.008), INK))
    shapes += [
        (rounded_box(0.10, 0.44, 0.90, 0.90, 0.08), BODY),
        (rounded_box(0.22, 0.48, 0.78, 0.53, 0.02), SLOT),
        (rounded_box(0.72, 0.76, 0.80, 0.82, 0.03), LIGHT),
    ]
    return shapes


def label_printer():
    """Shapes (box, colour) of the label printer, back to front: labels on
    their backing strip, the first one with a bar code."""
    shapes = [
        (rounded_box(0.25, 0.04, 0.75, 0.55, 0.02), LABEL_BACKING),
        (rounded_box(0.29, 0.07, 0.71, 0.18, 0.03), PAPER),
        (rounded_box(0.29, 0.22, 0.71, 0.52, 0.03), PAPER),
    ]
    bars = [2, 1, 3, 1, 1, 2, 1, 3, 2, 1, 1, 2]
    x = 0.34
    for index, width in enumerate(bars):
        w = width * 0.009
        if index % 2 == 0:
            shapes.append((rounded_box(x, 0.26, x + w, 0.40, 0.0), INK))
        x += w + 0.012
    shapes.append((rounded_box(0.34, 0.44, 0.60, 0.465, 0.008), INK))
    shapes += [
        (rounded_box(0.08, 0.40, 0.92, 0.90, 0.10), BODY),
        (rounded_box(0.20, 0.46, 0.80, 0.51, 0.02), SLOT),
        (rounded_box(0.74, 0.76, 0.82, 0.82, 0.03), LIGHT),
    ]
    return shapes


def render(shapes, size):
    """RGBA rows of the shapes at size x size pixels (straight alpha)."""
    pixels = [[(0.0, 0.0, 0.0, 0.0)] * size for _ in range(size)]
    step = 1.0 / (size * SAMPLES)
    for (box, inside), colour in shapes:
        x0, y0, x1, y1 = box
        for py in range(max(0, int(y0 * size)), min(size, int(y1 * size) + 1)):
            for px in range(max(0, int(x0 * size)), min(size, int(x1 * size) + 1)):
                hits = 0
                for sy in range(SAMPLES):
                    y = (py * SAMPLES + sy + 0.5) * step
                    for sx in range(SAMPLES):
                        if inside((px * SAMPLES + sx + 0.5) * step, y):
                            hits += 1
                if not hits:
                    continue
                cover = hits / (SAMPLES * SAMPLES)
                r, g, b, a = pixels[py][px]
                out = cover + a * (1 - cover)
                mix = [(c * cover + old * a * (1 - cover)) / out for c, old in zip(colour, (r, g, b))]
                pixels[py][px] = (mix[0], mix[1], mix[2], out)
    return pixels


def png(pixels):
    """The PNG file of RGBA rows."""
    size = len(pixels)
    raw = b"".join(
        b"\0" + bytes(v for p in row for v in (round(p[0]), round(p[1]), round(p[2]), round(p[3] * 255)))
        for row in pixels
    )

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for kind, shapes in (("receipt", receipt_printer()), ("label", label_printer())):
        for name, size in SIZES.items():
            path = os.path.join(folder, f"{kind}-{name}.png")
            with open(path, "wb") as out:
                out.write(png(render(shapes, size)))
            print(path)


if __name__ == "__main__":
    main()
