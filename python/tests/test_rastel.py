"""The binding on real pages: every corpus page against libtiff's pixels."""

import os
import subprocess
import threading

import numpy as np
import pytest

import rastel

CORPUS = os.environ.get("RASTEL_CORPUS", "")


def read_pbm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 3:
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
    assert fields[0] == b"P4"
    width, height = int(fields[1]), int(fields[2])
    row = (width + 7) // 8
    bits = np.frombuffer(data[pos + 1:pos + 1 + row * height], dtype=np.uint8)
    return np.unpackbits(bits.reshape(height, row), axis=1)[:, :width]


def corpus_pages():
    if not os.path.isdir(CORPUS):
        return []
    pairs = []
    for name in sorted(os.listdir(CORPUS)):
        if name.endswith(".tif"):
            stem = name[:-4]
            page = 1
            while os.path.exists(os.path.join(CORPUS, f"{stem}-{page}.pbm")):
                pairs.append((name, page))
                page += 1
    return pairs


needs_corpus = pytest.mark.skipif(not corpus_pages(), reason="RASTEL_CORPUS not made")


@needs_corpus
@pytest.mark.parametrize("name,number", corpus_pages())
def test_corpus_page_equals_libtiff(name, number):
    with rastel.open(os.path.join(CORPUS, name)) as doc:
        with doc.page(number) as page:
            expected = read_pbm(os.path.join(CORPUS, f"{name[:-4]}-{number}.pbm"))
            assert (page.height, page.width) == expected.shape
            assert np.array_equal(page.to_numpy(), expected)


@pytest.fixture(scope="module")
def text_page():
    if not corpus_pages():
        pytest.skip("RASTEL_CORPUS not made")
    name, number = corpus_pages()[0]
    doc = rastel.open(os.path.join(CORPUS, name))
    page = doc.page(number)
    yield page
    page.close()


def test_bytes_and_path_agree(text_page):
    name, number = corpus_pages()[0]
    with open(os.path.join(CORPUS, name), "rb") as f:
        data = f.read()
    with rastel.open(data).page(number) as again:
        assert np.array_equal(again.to_numpy(), text_page.to_numpy())


def test_pixels_runs_and_bits_agree(text_page):
    bits = text_page.to_numpy()
    flat = np.frombuffer(text_page.to_bits(), dtype=np.uint8).reshape(bits.shape)
    assert np.array_equal(flat, bits)
    lines = text_page.run_lines()
    for row in (0, len(lines) // 2, len(lines) - 1):
        rebuilt = np.zeros(text_page.width, dtype=np.uint8)
        pairs = lines[row]
        for s, e in zip(pairs[0::2], pairs[1::2]):
            rebuilt[s:e] = 1
        assert np.array_equal(rebuilt, bits[row])
    runs, index = text_page.run_store()
    assert index[0] == 0 and len(index) == text_page.height + 1 and runs[0] == -1


def test_geometry_matches_numpy(text_page):
    bits = text_page.to_numpy()
    with text_page.rotate(90) as turned:
        assert np.array_equal(turned.to_numpy(), np.rot90(bits, 1))
    with text_page.rotate(180) as turned:
        assert np.array_equal(turned.to_numpy(), np.rot90(bits, 2))
    with text_page.clip(10, 20, 309, 219) as part:
        assert np.array_equal(part.to_numpy(), bits[20:220, 10:310])
    with text_page.scale(1, 2) as half:
        assert (half.width, half.height) == (text_page.width // 2, text_page.height // 2)


def test_grey_is_exact_coverage():
    sample = os.path.join(os.path.dirname(__file__), "..", "..", "samples", "page-t6.tif")
    with rastel.open(sample) as doc, doc.page(1) as page:
        grey = page.to_grey(1, 2)
        bits = page.to_numpy().astype(float)
        h, w = bits.shape[0] // 2 * 2, bits.shape[1] // 2 * 2
        expected = bits[:h, :w].reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))
        assert np.array_equal(grey[:h // 2, :w // 2], np.rint(255 * (1 - expected)).astype(np.uint8))
        third = page.to_grey(2, 3)
        assert third.shape == ((page.height * 2 + 1) // 3, (page.width * 2 + 1) // 3)


def test_blank_test(tmp_path, text_page):
    assert not text_page.is_blank(10)
    with text_page.clip(0, 0, 9, 9) as corner:   # the page's margin is white
        assert corner.is_blank(0)


def test_write_and_read_back(tmp_path, text_page):
    for coding in ("t6", "t4"):
        path = tmp_path / f"out-{coding}.tif"
        text_page.write_tiff(path, coding)
        with rastel.open(path) as doc, doc.page(1) as back:
            assert np.array_equal(back.to_numpy(), text_page.to_numpy())
        pnm = subprocess.run(["tifftopnm", str(path)], capture_output=True, check=True).stdout
        ref = tmp_path / "ref.pbm"
        ref.write_bytes(pnm)
        assert np.array_equal(read_pbm(ref), text_page.to_numpy())
    bmp = tmp_path / "out.bmp"
    text_page.write_bmp(bmp)
    assert bmp.read_bytes()[:2] == b"BM"


def test_errors_carry_the_code(tmp_path, text_page):
    with pytest.raises(rastel.RastelError) as error:
        rastel.open(b"II*\0garbage")
    assert error.value.code == 103
    with pytest.raises(rastel.RastelError) as error:
        text_page.clip(50, 50, 10, 10)
    assert error.value.code == 101
    with pytest.raises(rastel.RastelError) as error:
        text_page.write_tiff(tmp_path / "missing" / "x.tif")
    assert error.value.code == 108


def test_closing_releases_and_guards():
    blank_tif = os.path.join(os.path.dirname(__file__), "..", "..", "samples", "page-t6.tif")
    with rastel.open(blank_tif) as doc:
        with doc.page(1) as page:
            pass
        assert page.closed
        with pytest.raises(ValueError):
            page.width
        page.close()  # twice is harmless


def test_threads_do_not_overlap(text_page):
    expected = text_page.to_numpy()
    name, number = corpus_pages()[0]
    path = os.path.join(CORPUS, name)
    failures = []

    def work():
        for _ in range(3):
            with rastel.open(path) as doc, doc.page(number) as page:
                with page.rotate(90) as turned, turned.rotate(270) as back:
                    if not np.array_equal(back.to_numpy(), expected):
                        failures.append("mismatch")

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures
