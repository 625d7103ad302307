#!/usr/bin/env python3
"""many_pages.py N PAGE.tif OUT.tif: a TIFF file of N pages, each the first
page of PAGE.tif (one strip, any coding).  The pages share the one copy of
the coded bytes, so a file of thousands of pages stays small; each page has
its own directory (with PageNumber), as a long fax archive has."""
import struct
import sys


def main():
    n, src, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    data = open(src, "rb").read()
    e = "<" if data[:2] == b"II" else ">"
    (first,) = struct.unpack(e + "I", data[4:8])
    (count,) = struct.unpack(e + "H", data[first:first + 2])
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8}
    tags = {}
    for k in range(count):
        at = first + 2 + 12 * k
        tag, typ, cnt = struct.unpack(e + "HHI", data[at:at + 8])
        size = sizes.get(typ, 1) * cnt
        raw = data[at + 8:at + 12] if size <= 4 else None
        if raw is None:
            (off,) = struct.unpack(e + "I", data[at + 8:at + 12])
            raw = data[off:off + size]
        tags[tag] = (typ, cnt, raw[:size])
    if tags[273][1] != 1:
        sys.exit("the page must be one strip")
    strip_at = struct.unpack(e + ("H" if tags[273][0] == 3 else "I"), tags[273][2])[0]
    strip_len = struct.unpack(e + ("H" if tags[279][0] == 3 else "I"), tags[279][2])[0]
    strip = data[strip_at:strip_at + strip_len]
    keep = [t for t in sorted(tags) if t not in (273, 279, 297)]
    body = bytearray(b"II*\x00\x00\x00\x00\x00")
    body += strip
    if len(body) % 2:
        body += b"\x00"
    # The values too long for an entry, once for every page.
    values = {}
    for t in keep:
        typ, cnt, raw = tags[t]
        if len(raw) > 4:
            values[t] = len(body)
            body += raw + (b"\x00" if len(raw) % 2 else b"")
    struct.pack_into("<I", body, 4, len(body))
    for p in range(n):
        entries = []
        for t in keep:
            typ, cnt, raw = tags[t]
            if t in values:
                entries.append(struct.pack("<HHII", t, typ, cnt, values[t]))
            else:
                raw = raw if e == "<" or typ not in (3, 4) else (
                    struct.pack("<H", struct.unpack(">H", raw[:2])[0]) if typ == 3 else
                    struct.pack("<I", struct.unpack(">I", raw)[0]))
                entries.append(struct.pack("<HHI", t, typ, cnt) + raw.ljust(4, b"\x00"))
        entries.append(struct.pack("<HHII", 273, 4, 1, 8))
        entries.append(struct.pack("<HHII", 279, 4, 1, strip_len))
        entries.append(struct.pack("<HHIHH", 297, 3, 2, p, n))
        entries.sort(key=lambda b: struct.unpack("<H", b[:2])[0])
        here = len(body)
        nxt = here + 2 + 12 * len(entries) + 4 if p + 1 < n else 0
        body += struct.pack("<H", len(entries)) + b"".join(entries) + struct.pack("<I", nxt)
    open(out, "wb").write(body)


main()
