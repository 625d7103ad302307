#!/usr/bin/env python3
"""Writes a TIFF file of N one-strip raw pages of 8 x 1 pixels in which only
page 1 has XResolution and YResolution: every later page takes them from it.

usage: inherit-pages.py N OUT
"""
import struct
import sys


def main():
    pages, out = int(sys.argv[1]), sys.argv[2]
    data = bytearray(b"II*\x00\x00\x00\x00\x00")
    strip = len(data)
    data += b"\x55\x00"
    fraction = len(data)
    data += struct.pack("<II", 200, 1)
    link = 4
    for n in range(pages):
        entries = [(256, 3, 8), (257, 3, 1), (258, 3, 1), (259, 3, 1), (262, 3, 0),
                   (273, 4, strip), (277, 3, 1), (278, 3, 1), (279, 4, 1)]
        if n == 0:
            entries += [(282, 5, fraction), (283, 5, fraction)]
        entries.sort()
        struct.pack_into("<I", data, link, len(data))
        data += struct.pack("<H", len(entries))
        for tag, kind, value in entries:
            field = struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
            data += struct.pack("<HHI", tag, kind, 1) + field
        link = len(data)
        data += b"\x00\x00\x00\x00"
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
