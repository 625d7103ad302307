"""rastel for Python: bilevel TIFF pages as run lines, through librastel.

    import rastel
    with rastel.open("scan.tif") as doc:          # a path, or bytes
        print(doc.page_count)
        with doc.page(1) as page:
            print(page.width, page.height, page.resolution)
            if not page.is_blank(10):
                page.rotate(90).write_tiff("turned.tif")

Every page holds the library's blocks for its run lines and releases them
when it is closed, leaves a `with` block, or is collected.  The library is
not re-entrant: one lock keeps threads from overlapping its calls.
"""

import builtins
import ctypes
import os
import threading

from . import _native as _n

__all__ = ["RastelError", "Document", "Page", "open", "page_count"]
__version__ = "1.0.0"

_lock = threading.RLock()

_MESSAGES = {
    100: "the grey probe of the device failed",
    101: "bad argument",
    102: "not enough memory",
    103: "not a TIFF file, or its structure is damaged, or no such page",
    104: "unsupported coding, or the strip data could not be read",
    105: "the coded data is damaged",
    106: "the device has neither 8 nor 16 bits per pixel",
    107: "the encoder failed",
    108: "the file could not be created or written",
}


class RastelError(Exception):
    """A failure of the library: `code` is its result code (100 to 108)."""

    def __init__(self, code, message=None):
        self.code = code
        text = message or _MESSAGES.get(code, "unknown failure")
        super().__init__(f"{text} ({code})")


def _check(code, what=None):
    if code != 0:
        raise RastelError(code, what)


class _Source:
    """The read function the library calls: bytes held in memory."""

    def __init__(self, data):
        self._data = bytes(data)
        self._buffer = ctypes.create_string_buffer(self._data, len(self._data))
        self.callback = _n.READ_FN(self._read)

    def _read(self, _context, offset, buffer, count):
        size = len(self._data)
        if offset >= size:
            return 0
        count = min(count, size - offset)
        ctypes.memmove(buffer, ctypes.addressof(self._buffer) + offset, count)
        return count


def _read_all(source):
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source)
    with builtins.open(os.fspath(source), "rb") as file:
        return file.read()


class Document:
    """A TIFF file, held in memory while it is open."""

    def __init__(self, source):
        self._source = _Source(_read_all(source))
        with _lock:
            count = ctypes.c_uint32(0)
            image = _n.RloImage()
            _check(_n.ReadCompressedImage(ctypes.byref(image), ctypes.byref(count), None,
                                          self._source.callback))
        self.page_count = count.value

    def page(self, number):
        """Page `number` (1 = first), decoded."""
        if not 1 <= number <= max(self.page_count, 1):
            raise RastelError(103, f"no page {number}")
        image = _n.RloImage()
        with _lock:
            wanted = ctypes.c_uint32(number)
            _check(_n.ReadCompressedImage(ctypes.byref(image), ctypes.byref(wanted), None,
                                          self._source.callback))
        return Page(image)

    def pages(self):
        for number in range(1, self.page_count + 1):
            yield self.page(number)

    def close(self):
        self._source = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def open(source):  # noqa: A001 - the module's natural verb
    """Open a TIFF file from a path or from its bytes."""
    return Document(source)


def page_count(source):
    return Document(source).page_count


class Page:
    """A decoded page: run lines in the library's blocks."""

    def __init__(self, image):
        if image.type != _n.TYPE_RUNS:
            raise RastelError(104, "not a decoded page")
        self._image = image

    # -- life -------------------------------------------------------------
    def close(self):
        image = getattr(self, "_image", None)
        if image is None:
            return
        with _lock:
            _n.free_block(ctypes.cast(image.runs, ctypes.c_void_p).value)
            _n.free_block(ctypes.cast(image.lineIndex, ctypes.c_void_p).value)
        self._image = None

    def __del__(self):
        try:
            self.close()
        except Exception:  # interpreter shutdown
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def closed(self):
        return self._image is None

    def _live(self):
        if self._image is None:
            raise ValueError("the page is closed")
        return self._image

    # -- what it is -------------------------------------------------------
    @property
    def width(self):
        return self._live().width

    @property
    def height(self):
        return self._live().height

    @property
    def resolution(self):
        """(horizontal, vertical) in dots per inch; 0 where the file gives none."""
        image = self._live()
        return image.xResolution, image.yResolution

    def run_lines(self):
        """Every row as a list of the columns where black runs start and end:
        [s0, e0, s1, e1, ...] (the library's -1 and right-edge marks left out)."""
        image = self._live()
        index, runs = image.lineIndex, image.runs
        lines = []
        for row in range(image.height):
            values = runs[index[row] + 1:index[row + 1]]
            pairs = []
            for k in range(0, len(values) - 1, 2):
                if values[k] >= values[k + 1]:
                    break
                pairs += [values[k], values[k + 1]]
            lines.append(pairs)
        return lines

    def run_store(self):
        """The run store and line index as NumPy arrays (copies)."""
        import numpy as np
        image = self._live()
        index = np.ctypeslib.as_array(image.lineIndex, shape=(image.height + 1,)).copy()
        used = int(index[-1])
        runs = np.ctypeslib.as_array(image.runs, shape=(max(used, 1),))[:used].copy()
        return runs, index

    def is_blank(self, threshold=10):
        """Whether the page holds at most height * threshold / 100 black pixels."""
        white = ctypes.c_int32(0)
        with _lock:
            _n.IsWhiteImage(ctypes.byref(self._live()), threshold, ctypes.byref(white))
        return bool(white.value)

    # -- pixels -----------------------------------------------------------
    def _bitmap(self):
        image = self._live()
        stride = (image.width + 31) // 32 * 4
        buffer = ctypes.create_string_buffer(stride * max(image.height, 1))
        with _lock:
            _n.ExpandRlosToBitmap(ctypes.byref(image), buffer)
        return stride, buffer.raw

    def to_pbm_rows(self):
        """The page as PBM rows: (width + 7) // 8 bytes a row, 1 = black."""
        stride, raw = self._bitmap()
        row_bytes = (self.width + 7) // 8
        out = bytearray()
        for row in range(self.height):
            line = raw[row * stride:row * stride + row_bytes]
            out += bytes(b ^ 0xFF for b in line)
        if self.width % 8:
            mask = (0xFF << (8 - self.width % 8)) & 0xFF
            for row in range(self.height):
                out[row * row_bytes + row_bytes - 1] &= mask
        return bytes(out)

    def to_bits(self):
        """The pixels, row by row, one byte each: 1 black, 0 white."""
        packed = self.to_pbm_rows()
        row_bytes = (self.width + 7) // 8
        out = bytearray(self.width * self.height)
        for row in range(self.height):
            base = row * row_bytes
            for col in range(self.width):
                out[row * self.width + col] = (packed[base + (col >> 3)] >> (7 - (col & 7))) & 1
        return bytes(out)

    def to_numpy(self):
        """The pixels as a (height, width) uint8 array of 0 (white) and 1 (black)."""
        import numpy as np
        stride, raw = self._bitmap()
        bits = np.frombuffer(raw, dtype=np.uint8)[:stride * self.height]
        bits = np.unpackbits(bits.reshape(self.height, stride), axis=1)[:, :self.width]
        return (1 - bits).astype(np.uint8)

    def to_grey(self, num, den):
        """A view reduced to num/den both ways (num <= den), each pixel the
        exact fraction of black it covers, as 8-bit grey (255 white, 0 black)."""
        import numpy as np
        if num <= 0 or den <= 0 or num > den:
            raise RastelError(101, "to_grey reduces: 0 < num <= den")
        black = self.to_numpy().astype(np.uint32)
        height, width = black.shape
        out_h, out_w = height * num // den, width * num // den
        if out_h == 0 or out_w == 0:
            raise RastelError(101, "the view is empty at this scale")
        # Each source pixel split into num x num parts; each target pixel
        # covers den x den parts, so coverage is an exact area ratio.
        fine = np.repeat(np.repeat(black, num, axis=0), num, axis=1)
        fine = fine[:out_h * den, :out_w * den]
        sums = fine.reshape(out_h, den, out_w, den).sum(axis=(1, 3))
        coverage = sums / float(den * den)
        return np.rint(255.0 * (1.0 - coverage)).astype(np.uint8)

    # -- new pages --------------------------------------------------------
    def _derive(self, call, *args):
        result = _n.RloImage()
        with _lock:
            _check(call(ctypes.byref(self._live()), ctypes.byref(result), *args))
        return Page(result)

    def clip(self, left, top, right, bottom):
        """The inclusive rectangle as a new page."""
        return self._derive(_n.ClipRlo, left, top, right, bottom)

    def rotate(self, angle):
        """Turned counter-clockwise by a multiple of 90 degrees, as a new page."""
        if angle % 90:
            raise RastelError(101, "turns are quarter turns")
        return self._derive(_n.Rotate, angle)

    def scale(self, num, den, y_num=None, y_den=None):
        """Scaled by num/den across and y_num/y_den (default the same) down."""
        return self._derive(_n.Scale, num, den, num if y_num is None else y_num,
                            den if y_den is None else y_den)

    # -- files ------------------------------------------------------------
    def write_tiff(self, path, coding="t6"):
        """A single-page TIFF file, T.6 ("t6") or T.4 one-dimensional ("t4")."""
        codes = {"t6": _n.CODE_T6, "t4": _n.CODE_T4_ONE_D}
        if coding not in codes:
            raise RastelError(101, f"unknown coding {coding!r} (t6 or t4)")
        with _lock:
            _check(_n.WriteTiffFromImage(ctypes.byref(self._live()), codes[coding],
                                         os.fsencode(path)))

    def write_bmp(self, path):
        with _lock:
            _check(_n.WriteBmpFromImage(ctypes.byref(self._live()), os.fsencode(path)))

    def __repr__(self):
        if self._image is None:
            return "<rastel.Page closed>"
        return f"<rastel.Page {self.width} x {self.height}>"
