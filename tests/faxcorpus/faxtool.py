#!/usr/bin/env python3
"""Helpers of the fax corpus (scripts/make-fax-corpus.sh).

  faxtool.py pattern WIDTH HEIGHT SEED OUT.pbm
      a page of hard lines: all white, all black, one-pixel runs in both
      phases, lines that begin and end black, edges that move by every
      vertical offset, long runs that need make-up codes, random dots.
  faxtool.py wrap OUT.tif [options] W:H:STREAM...
      a TIFF file with one page per stream, each stream stored as it is (no
      re-coding) in one strip.  Options: --compression 2|3|4, --t4options N,
      --fillorder 1|2, --photometric 0|1, --dpi X[,Y], --big-endian.
  faxtool.py crop IN.pbm X Y WIDTH HEIGHT OUT.pbm
      the part of a page at column X, row Y, padded with white where it
      runs past the page; written with a plain header (no comments).
  faxtool.py finish DIR
      for every line of DIR/raw/jobs-*.tsv (name, source PBM relative to DIR,
      coder, then "tiff" for a page that is already DIR/NAME.tif or the wrap
      options), wraps DIR/raw/NAME into DIR/NAME.tif, reads the page with
      libtiff's tifftopnm (and raw one-dimensional streams with netpbm's
      g3topbm), and writes DIR/manifest.tsv: name, source, coder and what
      tifftopnm and g3topbm read ("same", how it differs, or its error).
  faxtool.py render-check TOOL [DIR]
      draws every page of the manifest of DIR (default $RASTEL_FAXCORPUS)
      with "TOOL render NAME.tif -o OUT.pbm" and compares it with its source
      PBM; lists the pages that differ and fails when there are any.
  faxtool.py each
      the commands of standard input, one a line (arguments split at
      white space), in one process.
  faxtool.py compare A.pbm B.pbm
      "same", or how many rows differ and the first of them.
"""
import glob
import os
import random
import struct
import subprocess
import sys
import tempfile


def read_pbm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    i = 0
    while len(fields) < 3:
        if i >= len(data):
            raise SystemExit(f"{path}: not a raw PBM")
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            while data[i:i + 1] not in (b"\n", b""):
                i += 1
            continue
        j = i
        while j < len(data) and not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    if fields[0] != b"P4":
        raise SystemExit(f"{path}: not a raw PBM")
    width, height = int(fields[1]), int(fields[2])
    i += 1
    stride = (width + 7) // 8
    rows = [data[i + y * stride:i + (y + 1) * stride] for y in range(height)]
    if len(rows[-1]) != stride:
        raise SystemExit(f"{path}: short PBM")
    return width, height, rows


def write_pbm(path, width, rows):
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (width, len(rows)))
        for r in rows:
            f.write(r)


def row_from_runs(width, runs):
    """A row from alternating run lengths, white first (1 = black)."""
    bits = bytearray((width + 7) // 8)
    x, black = 0, False
    for n in runs:
        if black:
            for c in range(x, min(x + n, width)):
                bits[c >> 3] |= 0x80 >> (c & 7)
        x += n
        black = not black
    return bytes(bits)


def row_from_pixels(width, black):
    bits = bytearray((width + 7) // 8)
    for c in range(width):
        if black(c):
            bits[c >> 3] |= 0x80 >> (c & 7)
    return bytes(bits)


def pattern(width, height, seed):
    rnd = random.Random(seed)
    W = width
    kinds = []
    white = bytes((W + 7) // 8)
    black = row_from_pixels(W, lambda c: True)
    # Bands of lines, each kind repeated so that two-dimensional coders code
    # it against itself and against its neighbours.
    kinds.append([white] * 6)
    kinds.append([black] * 6)
    kinds.append([white, black, white, black, black, white])
    alt0 = row_from_pixels(W, lambda c: c % 2 == 1)
    alt1 = row_from_pixels(W, lambda c: c % 2 == 0)
    kinds.append([alt0] * 4 + [alt1] * 4 + [alt0, alt1] * 6)
    two = row_from_pixels(W, lambda c: (c // 2) % 2 == 1)
    three = row_from_pixels(W, lambda c: (c // 3) % 2 == 0)
    kinds.append([two, three, two, alt0, three, alt1, white, alt0, black, alt1])
    # Lines that begin black, end black, or both.
    kinds.append([row_from_pixels(W, lambda c, k=k: c < k or c >= W - k) for k in (1, 2, 3, 7, 64, 65, 640)])
    kinds.append([row_from_pixels(W, lambda c, k=k: c < k) for k in (1, 63, 64, 1727, W - 1)])
    kinds.append([row_from_pixels(W, lambda c, k=k: c >= W - k) for k in (1, 2, 63, 64, 1792, W - 1)])
    kinds.append([row_from_pixels(W, lambda c: 0 < c < W - 1)] * 3)
    # Long runs of both colours: every extended make-up code and runs longer
    # than the longest make-up code.
    longs = []
    for n in (1792, 1856, 1920, 1984, 2048, 2112, 2176, 2240, 2304, 2368, 2432, 2496, 2560, 1728, 1727, 1729):
        if n < W - 1:
            longs.append(row_from_runs(W, [1, n]))
            longs.append(row_from_runs(W, [n]))
            longs.append(row_from_runs(W, [0, n]))
    kinds.append(longs)
    # Edges that move by 0, +-1, +-2, +-3 and more from line to line, so that
    # every vertical mode, pass mode and horizontal mode appears.
    moving = []
    for step in (0, 1, -1, 2, -2, 3, -3, 4, -4, 7, -9):
        edges = sorted(rnd.sample(range(1, W), 24))
        for _ in range(5):
            runs, x = [], 0
            for e in edges:
                runs.append(e - x)
                x = e
            moving.append(row_from_runs(W, runs))
            edges = sorted({min(W - 1, max(1, e + step * (1 if i % 2 else -1) + rnd.choice((0, 0, 1, -1))))
                            for i, e in enumerate(edges)})
    kinds.append(moving)
    # Thin strokes that vanish and appear (pass modes), and a staircase.
    strokes = []
    for y in range(12):
        strokes.append(row_from_pixels(W, lambda c, y=y: (c // 16) % 2 == 0 and (c + y) % 5 == 0))
    kinds.append(strokes)
    kinds.append([row_from_runs(W, [y * 7, 5]) for y in range(1, 40)])
    # Random dots and random short runs, as on a dithered page.
    def noise(p):
        return row_from_pixels(W, lambda c: rnd.random() < p)
    kinds.append([noise(0.5) for _ in range(8)] + [noise(0.1) for _ in range(8)])
    rows = []
    while len(rows) < height:
        for band in kinds:
            rows.extend(band)
        rows.extend([white] * 3)
    return rows[:height]


def crop(path, x, y, width, height, out):
    w, h, rows = read_pbm(path)
    stride = (w + 7) // 8
    keep = max(0, min(width, w - x))
    mask = ((1 << keep) - 1) << (width - keep) if keep else 0
    result = []
    for r in range(y, y + height):
        if r >= h:
            result.append(bytes((width + 7) // 8))
            continue
        bits = int.from_bytes(rows[r], "big") >> (stride * 8 - w)  # the row's w pixels
        bits = (bits >> max(0, w - x - width)) if w - x >= width else bits << (width - (w - x))
        bits &= mask
        pad = (8 - width % 8) % 8
        result.append((bits << pad).to_bytes((width + 7) // 8, "big"))
    write_pbm(out, width, result)


def wrap(out, pages, compression, t4options, fillorder, photometric, dpi, big):
    end = ">" if big else "<"
    data = bytearray(b"MM\x00\x2a" if big else b"II\x2a\x00")
    data += b"\0\0\0\0"
    streams = []
    for p in pages:
        w, h, path = p.split(":", 2)
        with open(path, "rb") as f:
            streams.append((int(w), int(h), f.read()))
    first_link = 4
    link = first_link
    for number, (w, h, coded) in enumerate(streams):
        if len(data) % 2:
            data += b"\0"
        strip = len(data)
        data += coded
        if len(data) % 2:
            data += b"\0"
        res = len(data)
        data += struct.pack(end + "IIII", dpi[0], 1, dpi[1], 1)
        entries = [
            (254, 4, 1, 2 if len(streams) > 1 else 0),  # NewSubfileType: page of a document
            (256, 4, 1, w),
            (257, 4, 1, h),
            (258, 3, 1, 1),
            (259, 3, 1, compression),
            (262, 3, 1, photometric),
            (266, 3, 1, fillorder),
            (273, 4, 1, strip),
            (277, 3, 1, 1),
            (278, 4, 1, h),
            (279, 4, 1, len(coded)),
            (282, 5, 1, res),
            (283, 5, 1, res + 8),
            (296, 3, 1, 2),
        ]
        if compression == 3:
            entries.append((292, 4, 1, t4options))
        if compression == 4:
            entries.append((293, 4, 1, 0))
        if len(streams) > 1:
            entries.append((297, 3, 2, None))
        entries.sort()
        ifd = len(data)
        struct.pack_into(end + "I", data, link, ifd)
        data += struct.pack(end + "H", len(entries))
        for tag, kind, count, value in entries:
            data += struct.pack(end + "HHI", tag, kind, count)
            if tag == 297:
                data += struct.pack(end + "HH", number, len(streams))
            elif kind == 3:
                data += struct.pack(end + "HH", value, 0)
            else:
                data += struct.pack(end + "I", value)
        link = len(data)
        data += b"\0\0\0\0"
    with open(out, "wb") as f:
        f.write(data)


def compare(a, b):
    return compare_pages(read_pbm(a), read_pbm(b))


def compare_pages(pa, pb):
    wa, ha, ra = pa
    wb, hb, rb = pb
    if (wa, ha) != (wb, hb):
        return f"size {wa}x{ha} instead of {wb}x{hb}"
    mask = 0xFF if wa % 8 == 0 else (0xFF00 >> (wa % 8)) & 0xFF
    bad = [y for y in range(ha) if ra[y][:-1] != rb[y][:-1] or (ra[y][-1] ^ rb[y][-1]) & mask]
    if not bad:
        return "same"
    return f"{len(bad)} rows differ, first {bad[0]}"


def wrap_args(args):
    """The wrap options and page list of a command line, as wrap's arguments."""
    compression, t4options, fillorder, photometric, dpi, big = 3, 0, 1, 0, (200, 200), False
    pages = []
    args = list(args)
    while args:
        a = args.pop(0)
        if a == "--compression":
            compression = int(args.pop(0))
        elif a == "--t4options":
            t4options = int(args.pop(0))
        elif a == "--fillorder":
            fillorder = int(args.pop(0))
        elif a == "--photometric":
            photometric = int(args.pop(0))
        elif a == "--dpi":
            v = [int(x) for x in args.pop(0).split(",")]
            dpi = (v[0], v[-1])
        elif a == "--big-endian":
            big = True
        else:
            pages.append(a)
    return pages, compression, t4options, fillorder, photometric, dpi, big


def reading(command, d, name, src):
    """What a decoder of another library reads from a page: "same", how it
    differs from the source, or "fails", with its messages."""
    got = subprocess.run(command, capture_output=True)
    if got.returncode != 0 or not got.stdout.startswith(b"P4"):
        verdict = "fails"
    else:
        tmp = os.path.join(d, "raw", name + ".other.pbm")
        with open(tmp, "wb") as f:
            f.write(got.stdout)
        verdict = compare_pages(read_pbm(tmp), src)
        os.remove(tmp)
    errors = [e for e in got.stderr.decode(errors="replace").splitlines()
              if "writing PBM" not in e and "overriding FILLORDER" not in e]
    if errors:
        verdict += " (" + "; ".join(errors)[:160] + ")"
    return verdict


def finish(d):
    jobs = []
    for path in sorted(glob.glob(os.path.join(d, "raw", "jobs-*.tsv"))):
        with open(path) as f:
            jobs += [line.rstrip("\n").split("\t") for line in f if line.strip()]
    lines = ["name\tsource\tcoder\tlibtiff\tg3topbm"]
    for name, source, coder, options in jobs:
        tif = os.path.join(d, name + ".tif")
        src = read_pbm(os.path.join(d, source))
        if options != "tiff":
            stream = "%d:%d:%s" % (src[0], src[1], os.path.join(d, "raw", name))
            pages, *rest = wrap_args(options.split() + [stream])
            wrap(tif, pages, *rest)
        verdict = reading(["tifftopnm", tif], d, name, src)
        # netpbm's own decoder for the raw one-dimensional T.4 streams.
        g3 = "-"
        opts = options.split()
        if options != "tiff" and opts[opts.index("--compression") + 1] == "3" and \
                int(opts[opts.index("--t4options") + 1]) & 1 == 0:
            reverse = ["-reversebits"] if "--fillorder" in opts and opts[opts.index("--fillorder") + 1] == "2" else []
            g3 = reading(["g3topbm"] + reverse + [os.path.join(d, "raw", name)], d, name, src)
        lines.append("\t".join((name, source, coder, verdict, g3)))
    with open(os.path.join(d, "manifest.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return len(jobs)


def render_check(tool, d):
    with open(os.path.join(d, "manifest.tsv")) as f:
        pages = [line.rstrip("\n").split("\t") for line in f.readlines()[1:] if line.strip()]
    if not pages:
        raise SystemExit(f"no pages in {d}/manifest.tsv")
    scratch = tempfile.TemporaryDirectory()
    out = os.path.join(scratch.name, "page.pbm")
    bad = 0
    for name, source, coder, libtiff, *_ in pages:
        if os.path.exists(out):
            os.remove(out)
        run = subprocess.run([tool, "render", os.path.join(d, name + ".tif"), "--no-aspect", "-o", out],
                             capture_output=True, text=True)
        if run.returncode != 0:
            verdict = f"exit {run.returncode}: {run.stderr.strip()[:200]}"
        else:
            verdict = compare_pages(read_pbm(out), read_pbm(os.path.join(d, source)))
        if verdict != "same":
            bad += 1
            print(f"{name} ({coder}): {verdict}; libtiff reads: {libtiff}")
    print(f"{len(pages) - bad} of {len(pages)} pages drawn exactly")
    return bad == 0


def main(argv):
    cmd = argv[1] if len(argv) > 1 else ""
    if cmd == "pattern":
        width, height, seed, out = int(argv[2]), int(argv[3]), int(argv[4]), argv[5]
        write_pbm(out, width, pattern(width, height, seed))
    elif cmd == "wrap":
        pages, *rest = wrap_args(argv[3:])
        wrap(argv[2], pages, *rest)
    elif cmd == "finish":
        print(f"fax corpus: {finish(argv[2])} pages in {argv[2]}")
    elif cmd == "crop":
        crop(argv[2], *(int(v) for v in argv[3:7]), argv[7])
    elif cmd == "compare":
        print(compare(argv[2], argv[3]))
    elif cmd == "render-check":
        d = argv[3] if len(argv) > 3 else os.environ.get("RASTEL_FAXCORPUS", "")
        if not d:
            raise SystemExit("RASTEL_FAXCORPUS is not set: run scripts/test.sh, or make the corpus with "
                             "scripts/make-fax-corpus.sh DIR and export RASTEL_FAXCORPUS=DIR")
        sys.exit(0 if render_check(argv[2], d) else 1)
    elif cmd == "each":
        for line in sys.stdin:
            if line.strip():
                main([argv[0]] + line.split())
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
