"""The binding's errors, API and argument checks, read back with the tool,
libtiff, netpbm and Pillow."""

import json
import os

import numpy as np
import pytest

import rastel
from conftest import read_pnm, run, tiff_directories, tiff_pixels, tool


# -- errors: the tool's words, by kind -------------------------------------

def _error_of(material, name, page):
    path = str(material[name])
    with pytest.raises(rastel.RastelError) as caught:
        with rastel.open(path) as doc:
            doc.page(page)
    return caught.value


@pytest.mark.parametrize("name,page,kind,words", [
    ("rgb", 1, rastel.NotBilevelError, "is not black and white"),
    ("lzw", 1, rastel.UnsupportedCodingError, "LZW"),
    ("cut", 12, rastel.CutShortError, "cut short"),
    ("damaged", 1, rastel.DamagedError, "damaged beyond repair (105)"),
    ("all", 13, rastel.NoSuchPageError, "there is no page 13 (the file has 12)"),
])
def test_error_kinds_say_what_the_tool_says(material, name, page, kind, words):
    error = _error_of(material, name, page)
    assert type(error) is kind
    text = str(error)
    assert words in text and str(material[name]) in text
    assert error.file == str(material[name]) and error.page == page
    # The same words as the tool's own message for the same page.
    _, _, err = tool("convert", material[name], "--pages", page, "-o",
                     material["dir"] / "never.tif")
    assert text.split(": warning: ")[-1].split(": ", 1)[-1] in err
    assert not (material["dir"] / "never.tif").exists()


def test_error_details(material):
    with pytest.raises(IndexError):  # a missing page is an IndexError too
        rastel.open(material["all"])[12]
    with pytest.raises(rastel.NotTiffError) as caught:
        rastel.open(b"II*\0garbage", name="junk.tif")
    assert caught.value.code == 103 and "junk.tif" in str(caught.value)
    with rastel.open(material["cut"]) as doc:
        assert doc.incomplete and 0 < len(doc) < 12
        assert any("cut short" in w for w in doc.warnings)
        assert doc[0].width  # the pages before the break are read
        with pytest.raises(rastel.CutShortError, match="lies beyond the end of the file"):
            doc[len(doc) - 1]  # its data is cut


# -- the document as a sequence, tags, damaged lines -------------------------

def test_sequence_and_tags(material):
    _, out, _ = tool("info", "--json", "--no-blank", material["all"])
    expected = json.loads(out)["files"][0]["pages"]
    with rastel.open(material["all"]) as doc:
        assert len(doc) == 12
        numbers = [page.number for page in doc]
        assert numbers == list(range(1, 13))
        assert doc[-1].number == 12 and [p.number for p in doc[2:5]] == [3, 4, 5]
        for page, tags in zip(doc, expected):
            assert page.tags == tags
        first = doc[0]
        assert first.tags["coding"] == "t6"
        assert (first.width, first.height) == (first.tags["width"], first.tags["height"])
    info = run("tiffinfo", "-0", material["all"]).stdout.decode()
    assert "Resolution: 100, 100 pixels/inch" in info


def test_damaged_lines_are_counted_as_the_tool_counts_them(material):
    _, out, _ = tool("info", "--json", material["damaged-lines"])
    expected = json.loads(out)["files"][0]["pages"][0]["damagedLines"]
    assert expected > 0
    with rastel.open(material["damaged-lines"]) as doc:
        assert doc[0].damaged_lines == expected
    with rastel.open(material["g3"]) as doc:
        assert doc[0].damaged_lines == 0


def test_bytes_name_the_file_as_given(material):
    with rastel.open(material["rgb"].read_bytes(), name="scan.tif") as doc:
        with pytest.raises(rastel.NotBilevelError) as caught:
            doc[0]
    assert str(caught.value).startswith("scan.tif: page 1 is not black and white")


# -- pages from pixels, multi-page files ----------------------------------------

def test_from_array_and_save_read_back(material, tmp_path):
    rnd = np.random.default_rng(26)
    pages = [rnd.random((97, 131)) < 0.3, np.zeros((40, 8), bool), np.ones((5, 33), bool)]
    made = [rastel.from_array(a, dpi=(300, 150)) for a in pages]
    for coding, scheme in (("t6", "CCITT Group 4"), ("t4", "CCITT Group 3")):
        path = tmp_path / f"made-{coding}.tif"
        rastel.save(path, made, coding=coding)
        assert tiff_directories(path) == 3
        info = run("tiffinfo", path).stdout.decode()
        assert info.count(scheme) == 3 and "Resolution: 300, 150" in info
        for k, a in enumerate(pages):
            assert np.array_equal(tiff_pixels(path, k + 1), a.astype(np.uint8))
    assert np.array_equal(made[0].to_numpy(), pages[0])


def test_document_save_selects_and_orders_pages(material, tmp_path):
    from PIL import Image
    out = tmp_path / "picked.tif"
    with rastel.open(material["all"]) as doc:
        doc.save(out, pages=[3, 1, 12])
        expected = [doc.page(n).to_numpy() for n in (3, 1, 12)]
        with pytest.raises(rastel.NoSuchPageError):
            doc.save(tmp_path / "never.tif", pages=[1, 13])
    # What the tool's convert makes of the same selection, byte for byte.
    tool("convert", material["all"], "--pages", "3,1,12", "-q", "-o", tmp_path / "ref.tif")
    assert out.read_bytes() == (tmp_path / "ref.tif").read_bytes()
    assert not (tmp_path / "never.tif").exists()
    with Image.open(out) as picture:
        assert picture.n_frames == 3
        for k in range(3):
            picture.seek(k)
            assert np.array_equal(np.asarray(picture) == 0, expected[k] == 1)
    assert np.array_equal(tiff_pixels(out, 2), expected[1])


def test_pdf_as_the_tool_writes_it(material, tmp_path):
    out = tmp_path / "doc.pdf"
    with rastel.open(material["all"]) as doc:
        doc.save(out, pages=[2, 1], pdfa=True, now="2027-01-02T03:04:05")
        expected = [doc.page(n).to_numpy() for n in (2, 1)]
    tool("convert", material["all"], "--pages", "2,1", "--pdfa", "--pdf-date",
         "2027-01-02T03:04:05", "-q", "-o", tmp_path / "ref.pdf")
    assert out.read_bytes() == (tmp_path / "ref.pdf").read_bytes()
    run("qpdf", "--check", out)
    images = run("pdfimages", "-list", out).stdout.decode().splitlines()[2:]
    assert [line.split()[3:5] + [line.split()[8]] for line in images] == \
        [["826", "1169", "ccitt"]] * 2
    run("pdftoppm", "-mono", "-r", "100", out, tmp_path / "shown")
    for k in (1, 2):
        shown = read_pnm((tmp_path / f"shown-{k}.pbm").read_bytes())
        assert np.array_equal(shown, expected[k - 1])
    made = tmp_path / "made.pdf"
    rastel.save(made, [rastel.from_array(expected[0], dpi=100)])
    run("qpdf", "--check", made)


def test_from_pil(tmp_path):
    from PIL import Image
    rnd = np.random.default_rng(7)
    grey = Image.fromarray((rnd.random((30, 50)) * 255).astype(np.uint8))
    grey.info["dpi"] = (200, 100)
    page = rastel.from_pil(grey)
    assert np.array_equal(page.to_numpy(), np.asarray(grey) < 128)
    assert page.resolution == (200, 100)
    bilevel = grey.convert("1")  # dithered by Pillow: taken as it is
    assert np.array_equal(rastel.from_pil(bilevel, dpi=300).to_numpy(), np.asarray(bilevel) == 0)


def test_grey_views_and_pixels_against_pillow_and_netpbm(material):
    from PIL import Image
    with rastel.open(material["all"]) as doc:
        page = doc[0]
        bits = page.to_numpy()
        assert np.array_equal(bits, tiff_pixels(material["all"], 1))
        white = Image.fromarray((1 - bits) * 255)
        h, w = bits.shape[0] // 2 * 2, bits.shape[1] // 2 * 2
        reduced = np.asarray(white.crop((0, 0, w, h)).reduce(2), dtype=int)
        grey = page.to_grey(1, 2).astype(int)
        # Pillow rounds the box mean the same way, up to its halves.
        assert np.abs(grey[:h // 2, :w // 2] - reduced).max() <= 1
        turned = page.to_grey(1, 4, angle=90)
        assert turned.shape == ((page.width + 2) // 4, (page.height + 2) // 4)


# -- arguments checked before any library call ---------------------------------

def test_bad_arguments_are_refused(material, tmp_path):
    with rastel.open(material["all"]) as doc:
        page = doc[0]
        cases = [
            lambda: page.is_blank(-1),
            lambda: page.is_blank(2 ** 32),
            lambda: page.scale(65537, 65537),
            lambda: page.scale(1, 2 ** 32 + 3),
            lambda: page.scale(0, 1),
            lambda: page.scale(1, 32767),       # no pixels left
            lambda: page.scale(40, 1),          # wider than the library's pages
            lambda: page.rotate(45),
            lambda: page.clip(0, 0, 2 ** 31, 10),
            lambda: page.to_grey(2, 1),
            lambda: page.write_tiff(tmp_path / "x\0.tif"),
            lambda: rastel.open(str(tmp_path / "a\0b.tif")),
            lambda: rastel.save(tmp_path / "y\0.tif", [page]),
            lambda: rastel.from_array(np.zeros((2, 40000))),
        ]
        for number, case in enumerate(cases):
            with pytest.raises(ValueError):
                case()
            assert not any(n.startswith(("x", "y")) for n in os.listdir(tmp_path)), number
        with pytest.raises(TypeError):
            page.scale(1.5, 2)
        assert page.scale(1, 2).width == page.width // 2
    with pytest.raises(ValueError, match="closed"):
        doc.page(1)
    with pytest.raises(ValueError, match="closed"):
        len(doc)
    assert page.width  # a page outlives its document until it is closed itself
    page.close()
    with pytest.raises(ValueError, match="closed"):
        page.width
