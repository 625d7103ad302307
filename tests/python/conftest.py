"""Test material for the binding and the batch, made by Ghostscript and
libtiff (independent of rastel): a 12-page text document and files derived
from it in every coding, seeded damage, and non-bilevel pages by Pillow."""

import os
import random
import subprocess

import numpy as np
import pytest

TOOL = os.environ.get("RASTEL_TOOL", "rastel")

PAGES_PS = """%!PS
/Times-Roman findfont 14 scalefont setfont
1 1 12 { /p exch def
  40 740 moveto (Page ) show p 10 string cvs show
  1 1 p 3 mul 8 add { /l exch def 40 720 l 16 mul sub moveto
    (The quick brown fox jumps over the lazy dog, line ) show l 10 string cvs show
    ( of page ) show p 10 string cvs show } for
  showpage } for
"""


def run(*args, **kw):
    return subprocess.run([str(a) for a in args], capture_output=True, check=True, **kw)


def tool(*args):
    """The rastel tool: (status, stdout, stderr)."""
    r = subprocess.run([TOOL] + [str(a) for a in args], capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr


def read_pnm(data):
    """A PBM (P4) or PGM (P5) from bytes: a uint8 array, 1 black for PBM."""
    fields, pos = [], 0
    while len(fields) < (3 if data[:2] == b"P4" else 4):
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    body = data[pos + 1:]
    if fields[0] == b"P4":
        row = (width + 7) // 8
        bits = np.frombuffer(body[:row * height], dtype=np.uint8).reshape(height, row)
        return np.unpackbits(bits, axis=1)[:, :width]
    return np.frombuffer(body[:width * height], dtype=np.uint8).reshape(height, width)


def tiff_pixels(path, page=1):
    """Page `page` of a TIFF file by libtiff and netpbm: 1 black."""
    folder = os.path.dirname(str(path))
    out = os.path.join(folder, f".split-{os.path.basename(str(path))}-")
    run("tiffsplit", path, out)
    names = sorted(n for n in os.listdir(folder or ".")
                   if n.startswith(os.path.basename(out)))
    try:
        return read_pnm(run("tifftopnm", os.path.join(folder, names[page - 1])).stdout)
    finally:
        for n in names:
            os.unlink(os.path.join(folder, n))


def tiff_directories(path):
    return run("tiffinfo", path).stdout.decode().count("TIFF Directory at offset")


def damage(source, target, start, count, seed):
    """`source` with `count` bytes from `start` replaced by seeded noise."""
    data = bytearray(open(source, "rb").read())
    rnd = random.Random(seed)
    for k in range(start, start + count):
        data[k] = rnd.randrange(256)
    open(target, "wb").write(data)


@pytest.fixture(scope="session")
def material(tmp_path_factory):
    """Files made once: 'all' (12 pages, T.6, 100 dpi), 'g3' (its first page
    in T.4), 'damaged-lines' (T.4 with noise: lines replaced),
    'damaged' (beyond repair), 'cut' (all, cut in
    half), 'rgb' and 'lzw' (by Pillow)."""
    from PIL import Image
    d = tmp_path_factory.mktemp("material")
    (d / "pages.ps").write_text(PAGES_PS)
    m = {"dir": d, "all": d / "all.tif"}
    run("gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=tiffg4", "-r100",
        f"-sOutputFile={m['all']}", d / "pages.ps")
    m["g3"] = d / "g3.tif"
    run("tiffcp", "-c", "g3", f"{m['all']},0", m["g3"])
    m["damaged-lines"] = d / "damaged-lines.tif"
    damage(m["g3"], m["damaged-lines"], 2000, 400, 5)
    # Damage beyond repair: T.4 two-dimensional data of ones only, in
    # which not one line can be found (tiffcp puts the data before the
    # directory, from byte 8).
    two_d = d / "t4-2d.tif"
    run("tiffcp", "-c", "g3:2d", f"{m['all']},0", two_d)
    data = bytearray(two_d.read_bytes())
    directory = int.from_bytes(data[4:8], "little")
    data[8:directory] = b"\xff" * (directory - 8)
    m["damaged"] = d / "damaged.tif"
    m["damaged"].write_bytes(bytes(data))
    m["cut"] = d / "cut.tif"
    data = m["all"].read_bytes()
    m["cut"].write_bytes(data[:len(data) // 2])
    m["rgb"] = d / "rgb.tif"
    Image.new("RGB", (64, 48), (200, 30, 30)).save(m["rgb"])
    m["lzw"] = d / "lzw.tif"
    Image.new("1", (64, 48), 1).save(m["lzw"], compression="tiff_lzw")
    return m
