#!/usr/bin/env python3
"""Writes rastel-view.ico: a scanned page (white, a folded corner, lines of
black text) at 16, 32 and 48 pixels, 32-bit images with alpha.

  make-icon.py OUT.ico
"""
import struct
import sys


def page(size):
    """Rows (top first) of (r, g, b, a) for one size."""
    s = size / 32.0
    left, right = int(6 * s), int(26 * s)
    top, bottom = int(2 * s), int(30 * s)
    fold = max(2, int(7 * s))
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            inside = left <= x < right and top <= y < bottom
            corner = x - (right - fold) > y - top  # above the fold's diagonal
            if not inside or corner:
                row.append((0, 0, 0, 0))
                continue
            edge = x in (left, right - 1) or y in (top, bottom - 1) or x - (right - fold) == y - top
            in_fold = x >= right - fold and y < top + fold
            line = (y - top - int(9 * s)) % max(2, int(4 * s)) == 0 and y > top + int(8 * s) \
                and y < bottom - int(3 * s) and left + int(3 * s) <= x < right - int(3 * s) \
                and not (y > bottom - int(8 * s) and x > left + int(12 * s))
            if edge:
                row.append((40, 40, 40, 255))
            elif in_fold:
                row.append((200, 200, 200, 255))
            elif line:
                row.append((0, 0, 0, 255))
            else:
                row.append((255, 255, 255, 255))
        rows.append(row)
    return rows


def entry(size):
    rows = page(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(line)
    return header + pixels + mask


def main():
    sizes = [16, 32, 48]
    images = [entry(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
