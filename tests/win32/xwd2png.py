#!/usr/bin/env python3
"""Turns an X window dump (xwd -silent, 24/32-bit TrueColor) into a PNG, with the
standard library only.  xwd2png.py IN.xwd OUT.png [X Y W H]"""
import struct
import sys
import zlib


def read_xwd(data):
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, depth, width, height = fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    offset = header_size + ncolors * 12
    # A depth-24 screen keeps each pixel in 32 bits, whatever the header says.
    if bits_per_pixel == 24 and bytes_per_line >= width * 4:
        bits_per_pixel = 32
    if bits_per_pixel != 32:
        sys.exit("xwd2png: only 32 bits per pixel")
    pixels = data[offset:]
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        s = 0
        while mask and not mask & 1:
            mask >>= 1
            s += 1
        return s

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line: y * bytes_per_line + width * 4]
        values = struct.unpack(order + "%dI" % width, line)
        rows.append(bytes(b for v in values for b in ((v >> rs) & 255, (v >> gs) & 255, (v >> bs) & 255)))
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    width, height, rows = read_xwd(open(sys.argv[1], "rb").read())
    if len(sys.argv) == 7:
        x, y, w, h = map(int, sys.argv[3:7])
        rows = [r[x * 3:(x + w) * 3] for r in rows[y:y + h]]
        width, height = w, h
    write_png(sys.argv[2], width, height, rows)


if __name__ == "__main__":
    main()
