#!/usr/bin/env python3
"""Seeded damage of real fax pages, decoded by rastel and by libtiff.

For every trial one page of the fax corpus (pages of Ghostscript, netpbm,
spandsp, efix, mgetty and fax2tiff coders) gets one damage inside its coded
data: a changed byte, a changed bit, a run of zero bytes, or the data cut
short.  The damaged file is read by `rastel render` and by libtiff's
`tifftopnm`; for each the rows that differ from the undamaged page (the
source picture the page was coded from, as the corpus's manifest names it)
are counted.  Where libtiff's own reading of the undamaged page is not the
source, its rows wrong count that too, and the pages are listed.  Printed: a table per coding (trials, pages lost, rows wrong
median and worst, trials at most libtiff's, at most libtiff's + 2).

Checked (exit 1 otherwise): rastel never loses a page that libtiff
returns.  The other figures are printed for the record.

Usage: damage_compare.py RASTEL_TOOL [FAXCORPUS_DIR [TRIALS [SEED]]]
(without a seed: the trials for seed 21 and again for seed 2027)
(the corpus from RASTEL_FAXCORPUS when not given; scripts/make-fax-corpus.sh
makes it)
"""
import os
import random
import re
import statistics
import struct
import subprocess
import sys
import tempfile

CODINGS = {1: "raw", 2: "modified Huffman", 3: "T.4", 4: "T.6", 32773: "PackBits"}


def tiff_layout(data):
    """Compression (T.4 split by its 2-D bit), width, height and strip spans."""
    bo = "<" if data[:2] == b"II" else ">"
    (ifd,) = struct.unpack(bo + "I", data[4:8])
    (n,) = struct.unpack(bo + "H", data[ifd:ifd + 2])
    tags = {}
    for i in range(n):
        e = data[ifd + 2 + 12 * i: ifd + 14 + 12 * i]
        tag, typ, count = struct.unpack(bo + "HHI", e[:8])
        size = {3: 2, 4: 4}.get(typ, 1)
        if count * size <= 4:
            raw = e[8:8 + count * size]
        else:
            (off,) = struct.unpack(bo + "I", e[8:12])
            raw = data[off:off + count * size]
        fmt = {3: "H", 4: "I"}.get(typ)
        if fmt:
            tags[tag] = list(struct.unpack(bo + fmt * count, raw))
    comp = tags.get(259, [1])[0]
    name = CODINGS.get(comp, str(comp))
    if comp == 3:
        name = "T.4 2-D" if tags.get(292, [0])[0] & 1 else "T.4 1-D"
    spans = list(zip(tags.get(273, []), tags.get(279, [])))
    return name, tags[256][0], tags[257][0], spans


def read_pbm(blob, width, height):
    """Rows of a P4 file as bytes objects, or None."""
    m = re.match(rb"P4\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s", blob)
    if not m or int(m.group(1)) != width or int(m.group(2)) != height:
        return None
    stride = (width + 7) // 8
    body = blob[m.end():]
    if len(body) < stride * height:
        return None
    return [body[y * stride:(y + 1) * stride] for y in range(height)]


def libtiff_rows(path, width, height):
    r = subprocess.run(["tifftopnm", path], capture_output=True)
    return read_pbm(r.stdout, width, height) if r.returncode == 0 or r.stdout else None


def rastel_rows(tool, path, out, width, height):
    if os.path.exists(out):
        os.remove(out)
    r = subprocess.run([tool, "render", path, "--no-aspect", "-o", out], capture_output=True, text=True)
    m = re.search(r"warning: (\d+) damaged lines? w", r.stderr)
    damaged = int(m.group(1)) if m else 0
    if r.returncode != 0 or not os.path.exists(out):
        return None, damaged
    with open(out, "rb") as f:
        return read_pbm(f.read(), width, height), damaged


def sources(corpus):
    """The source picture of each page, from the corpus's manifest."""
    found = {}
    manifest = os.path.join(corpus, "manifest.tsv")
    if os.path.exists(manifest):
        with open(manifest) as f:
            for line in f:
                cols = line.rstrip("\n").split("\t")
                if len(cols) > 1 and cols[1].endswith(".pbm"):
                    found[cols[0] + ".tif"] = os.path.join(corpus, cols[1])
    return found


def truth(name, path, width, height, srcs):
    """The undamaged page's rows: its source, else libtiff's reading."""
    src = srcs.get(name)
    if src and os.path.exists(src):
        with open(src, "rb") as f:
            rows = read_pbm(f.read(), width, height)
        if rows is not None:
            return rows
    return libtiff_rows(path, width, height)


def wrong(rows, clean):
    return sum(1 for a, b in zip(rows, clean) if a != b)


def damage(data, spans, rng):
    """One damage inside the coded bytes; its kind and the new bytes."""
    off, count = rng.choice([s for s in spans if s[1] > 16])
    at = off + count // 8 + rng.randrange(count * 3 // 4)
    kind = rng.choice(["byte", "bit", "zeros", "cut"])
    d = bytearray(data)
    if kind == "byte":
        d[at] ^= rng.randrange(1, 256)
    elif kind == "bit":
        d[at] ^= 1 << rng.randrange(8)
    elif kind == "zeros":
        for i in range(at, min(at + rng.randrange(1, 9), off + count)):
            d[i] = 0
    else:
        # The coded data cut short: the rest of the strip is lost.
        for i in range(at, off + count):
            d[i] = 0
    return kind, bytes(d)


def pages(corpus):
    """Single-page files of the corpus, by coding, blank pages left out."""
    chosen = {}
    for name in sorted(os.listdir(corpus)):
        if not name.endswith(".tif"):
            continue
        if not re.search(r"-(text|dither|photo)-", name):
            continue
        path = os.path.join(corpus, name)
        with open(path, "rb") as f:
            data = f.read()
        try:
            coding, width, height, spans = tiff_layout(data)
        except (struct.error, KeyError, IndexError):
            continue
        chosen.setdefault(coding, []).append((name, path, data, width, height, spans))
    return chosen


def main():
    tool = sys.argv[1]
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.environ.get("RASTEL_FAXCORPUS", "")
    trials = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    if not corpus or not os.path.isdir(corpus):
        print("RASTEL_FAXCORPUS is not set: make it with scripts/make-fax-corpus.sh DIR")
        return 1
    # The seed the decoder's bounds were chosen on, and a fresh one that
    # shows whether what they gain holds.
    seeds = [int(sys.argv[4])] if len(sys.argv) > 4 else [21, 2027]
    failed = 0
    for seed in seeds:
        print(f"seed {seed}:")
        failed |= run(tool, corpus, trials, seed)
    return failed


def run(tool, corpus, trials, seed):
    rng = random.Random(seed)
    by_coding = pages(corpus)
    srcs = sources(corpus)
    libtiff_off = {}
    codings = [c for c in ("T.4 1-D", "T.4 2-D", "modified Huffman", "T.6") if c in by_coding]
    results = {c: [] for c in codings}
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        clean_cache = {}
        for t in range(trials):
            coding = codings[t % len(codings)]
            name, path, data, width, height, spans = rng.choice(by_coding[coding])
            if name not in clean_cache:
                clean_cache[name] = truth(name, path, width, height, srcs)
                lt_clean = libtiff_rows(path, width, height)
                if clean_cache[name] is not None and lt_clean is not None:
                    off = wrong(lt_clean, clean_cache[name])
                    if off:
                        libtiff_off[name] = off
            clean = clean_cache[name]
            if clean is None:
                continue
            kind, bad = damage(data, spans, rng)
            bad_path = os.path.join(tmp, "d.tif")
            with open(bad_path, "wb") as f:
                f.write(bad)
            lt = libtiff_rows(bad_path, width, height)
            ours, damaged = rastel_rows(tool, bad_path, os.path.join(tmp, "d.pbm"), width, height)
            ours_wrong = wrong(ours, clean) if ours is not None else None
            lt_wrong = wrong(lt, clean) if lt is not None else None
            results[coding].append((name, kind, ours_wrong, lt_wrong, damaged))
            keep = os.environ.get("DAMAGE_KEEP")
            if keep and ours_wrong is not None and lt_wrong is not None and ours_wrong > lt_wrong + 2:
                os.makedirs(keep, exist_ok=True)
                with open(os.path.join(keep, f"t{t}-{name}"), "wb") as f:
                    f.write(bad)
            if ours is None and lt is not None:
                failures.append(f"trial {t}: {name} ({kind}): page lost, libtiff returns it")
    print(f"{'coding':18} {'trials':>6} {'lost':>9} {'ours med/worst':>15} "
          f"{'libtiff med/worst':>18} {'<= libtiff':>10} {'<= +2':>6}")
    for coding in codings:
        rows = results[coding]
        if not rows:
            continue
        lost_ours = sum(1 for r in rows if r[2] is None)
        lost_lt = sum(1 for r in rows if r[3] is None)
        both = [r for r in rows if r[2] is not None and r[3] is not None]
        ours = [r[2] for r in both] or [0]
        lt = [r[3] for r in both] or [0]
        at_most = sum(1 for r in both if r[2] <= r[3])
        plus2 = sum(1 for r in both if r[2] <= r[3] + 2)
        print(f"{coding:18} {len(rows):6} {lost_ours:4}/{lost_lt:<4} "
              f"{statistics.median(ours):7.0f}/{max(ours):<7} {statistics.median(lt):9.0f}/{max(lt):<8} "
              f"{at_most:5}/{len(both):<4} {plus2:6}")
    for coding in codings:
        worst = sorted((r for r in results[coding] if r[2] is not None and r[3] is not None),
                       key=lambda r: r[3] - r[2])[:3]
        for name, kind, o, l, d in worst:
            if o > l + 2:
                print(f"  {coding}: {name} {kind}: ours {o} rows wrong ({d} reported), libtiff {l}")
    for name in sorted(libtiff_off):
        print(f"  libtiff reads the undamaged {name} wrong in {libtiff_off[name]} rows")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
