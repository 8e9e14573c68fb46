#!/usr/bin/env python3
"""Draws the program's icon and writes it as a 32-bit .ico file.

Usage: make-icon.py OUT.ico [--sizes 32,16] [--color RRGGBB]

Each size becomes one image: a rounded square in the given colour with a white
upward arrow (the "update" sign), 32 bits per pixel with an alpha channel and
the AND mask that the format still asks for.
"""
import argparse
import struct


def draw(size, color):
    r, g, b = color
    px = []
    radius = max(2, size // 6)
    for y in range(size):
        row = []
        for x in range(size):
            # Rounded square: outside the corners is transparent.
            cx = min(max(x, radius), size - 1 - radius)
            cy = min(max(y, radius), size - 1 - radius)
            inside = (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
            if not inside:
                row.append((0, 0, 0, 0))
                continue
            # The arrow: a triangle head over a shaft, centred.
            mid = (size - 1) / 2
            head_top, head_bottom = size * 0.18, size * 0.52
            shaft_half = size * 0.10
            in_head = head_top <= y <= head_bottom and abs(x - mid) <= (y - head_top) * 0.9
            in_shaft = head_bottom <= y <= size * 0.82 and abs(x - mid) <= shaft_half
            row.append((255, 255, 255, 255) if (in_head or in_shaft) else (r, g, b, 255))
        px.append(row)
    return px


def image(size, color):
    px = draw(size, color)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(px) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(px):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + xor + bytes(mask)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--sizes", default="32,16")
    ap.add_argument("--color", default="2b6cb0")
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    color = tuple(int(args.color[i:i + 2], 16) for i in (0, 2, 4))
    images = [image(s, color) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(args.out, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
