#!/usr/bin/env python3
"""Draws the program's main icon (the same picture as app/AppIcon.cpp: a terminal
with a prompt above a 9-pin connector) into a Windows .ico file with 16, 24, 32 and
48 pixel images, for the Windows build's resources. Standard library only.

    make-icon.py OUTPUT.ico
"""
import math
import struct
import sys

GRID = 64.0
SAMPLES = 4  # per axis, for smooth edges


def in_round_rect(x, y, left, top, width, height, radius):
    if not (left <= x <= left + width and top <= y <= top + height):
        return False
    cx = min(max(x, left + radius), left + width - radius)
    cy = min(max(y, top + radius), top + height - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def near_segment(x, y, a, b, half):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= half * half


def in_polygon(x, y, points):
    inside = False
    for i in range(len(points)):
        (ax, ay), (bx, by) = points[i], points[i - 1]
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return inside


def colour_at(x, y, size):
    """The picture's colour at grid point (x, y), or None for transparent."""
    shell = [(18, 45), (46, 45), (42, 58), (22, 58)]
    if in_polygon(x, y, shell):
        if size >= 32:
            pins = [(23.5 + i * 4.25, 49.5) for i in range(5)] + [(25.6 + i * 4.25, 54.0) for i in range(4)]
            if any((x - px) ** 2 + (y - py) ** 2 <= 1.3 ** 2 for px, py in pins):
                return (0x4A, 0x55, 0x60)
        return (0xC9, 0xCE, 0xD3)
    if not in_round_rect(x, y, 3, 3, 58, 44, 7):
        return None
    if not in_round_rect(x, y, 5, 5, 54, 40, 5):
        return (0x11, 0x18, 0x1E)
    if not in_round_rect(x, y, 9, 9, 46, 32, 3):
        return (0x2B, 0x3A, 0x47)
    for a, b in (((16, 17), (25, 25)), ((25, 25), (16, 33)), ((31, 33), (44, 33))):
        if near_segment(x, y, a, b, 2.25):
            return (0x5F, 0xD3, 0x8D)
    return (0x0C, 0x16, 0x10)


def draw(size):
    """Rows of BGRA pixels, top row first."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * GRID / size
                    y = (py + (sy + 0.5) / SAMPLES) * GRID / size
                    c = colour_at(x, y, size)
                    if c:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            n = SAMPLES * SAMPLES
            if a:
                row += bytes((b // a, g // a, r // a, 255 * a // n))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def image_entry(size):
    rows = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(reversed(rows))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # the alpha channel decides
    return header + pixels + mask


def main():
    sizes = [16, 24, 32, 48]
    images = [image_entry(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
