"""rastel for Python: bilevel TIFF pages as run lines, through librastel.

    import rastel
    with rastel.open("scan.tif") as doc:          # a path, or bytes
        print(len(doc), doc[0].tags)               # doc[0] is page 1
        for page in doc:
            if page.damaged_lines:
                print(page.number, page.damaged_lines, "damaged lines")
        doc.save("odd.tif", pages=range(1, len(doc) + 1, 2))
    page = rastel.from_array(bits, dpi=300)        # 1 (non-zero) is black

Pages are read as the `rastel` tool reads them, and failures say what the
tool says, naming file and page, as subclasses of `RastelError` by kind.
Multi-page files are written by the tool's own writer.

Every page holds the library's blocks for its run lines and releases them
when it is closed, leaves a `with` block, or is collected.  The library is
not re-entrant: one lock keeps threads from overlapping its calls.
"""

import builtins
import ctypes
import json
import operator
import os
import tempfile
import threading

from . import _native as _n

__all__ = [
    "RastelError", "NotTiffError", "NotBilevelError", "UnsupportedCodingError", "CutShortError",
    "DamagedError", "NoSuchPageError", "Document", "Page", "open", "page_count", "from_array",
    "from_pil", "save",
]
__version__ = "1.0.0"

# One library call at a time in this process.
_lock = threading.RLock()

# The largest blank-test threshold that no page height makes overflow (the
# tool's limit too).
MAX_THRESHOLD = 65537
MAX_WIDTH = 32767  # the widest page the library reads, draws and writes
MAX_HEIGHT = 65535


# -- errors ---------------------------------------------------------------

class RastelError(Exception):
    """A failure of the library or of a file, in the tool's words.

    `code` is the library's result code (100 to 108) where there is one,
    `file` and `page` (1 = first) name what failed where known."""

    def __init__(self, code, message=None, file=None, page=None):
        self.code = code
        self.file = file
        self.page = page
        if not message:
            message = _result_text(code) + (f" ({code})" if code else "")
        self.message = message
        super().__init__(message)


class NotTiffError(RastelError):
    """Not a TIFF file, or its structure is damaged."""


class NotBilevelError(RastelError):
    """The page is grey or colour, not black and white."""


class UnsupportedCodingError(RastelError):
    """The page's coding (or tiling, or width) is one the library does not read."""


class CutShortError(RastelError):
    """The file ends before the page, or before the page's coded data."""


class DamagedError(RastelError):
    """The page's coded data is damaged beyond repair."""


class NoSuchPageError(RastelError, IndexError):
    """The file has no such page."""


_KINDS = {
    _n.KIND_NOT_BILEVEL: NotBilevelError,
    _n.KIND_UNSUPPORTED: UnsupportedCodingError,
    _n.KIND_CUT_SHORT: CutShortError,
    _n.KIND_DAMAGED: DamagedError,
    _n.KIND_NO_SUCH_PAGE: NoSuchPageError,
    _n.KIND_NOT_TIFF: NotTiffError,
}


def _result_text(code):
    with _lock:
        return _n.take_text(_n.RhResultMessage(code))


def _check(code, file=None, page=None):
    if code != 0:
        raise RastelError(code, None, file, page)


# -- arguments --------------------------------------------------------------

def _number(value, name, low, high):
    """`value` as an integer from `low` to `high`; ValueError (or TypeError
    for a non-integer) before any library call otherwise."""
    value = operator.index(value)
    if not low <= value <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {value}")
    return value


def _path(path):
    """A path as bytes for the library: no NUL byte may cut it short."""
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError(f"the path {path!r} holds a NUL byte")
    if not encoded:
        raise ValueError("the path is empty")
    return encoded


def _out(pointer):
    return ctypes.byref(pointer)


# -- documents --------------------------------------------------------------

class Document:
    """A TIFF file, open while the document is.  `len(doc)` pages;
    `doc[i]` is page i + 1 (a sequence counts from 0, negative from the end);
    `doc.page(n)` is page n counted from 1; iterating yields every page."""

    def __init__(self, source, name=None):
        self._handle = None
        self._memory = None
        self._tags = None
        if isinstance(source, (bytes, bytearray, memoryview)):
            # The tool's reader opens files: the bytes become an unnamed
            # file in memory, named in messages as `name`.
            self._memory = builtins.open(os.memfd_create("rastel", os.MFD_CLOEXEC), "w+b")
            self._memory.write(source)
            self._memory.flush()
            self._path = f"/proc/self/fd/{self._memory.fileno()}".encode()
            self.name = name or "<bytes>"
        else:
            self._path = _path(source)
            self.name = name or os.fsdecode(source)
        kind, code, message = _n.i32(0), _n.i32(0), _n.P_CHAR()
        with _lock:
            handle = _n.RhOpen(self._path, _out(kind), _out(code), _out(message))
        text = self._named(_n.take_text(message))
        if not handle:
            self._drop_memory()
            raise _KINDS.get(kind.value, RastelError)(code.value, text, self.name)
        self._handle = handle
        self.page_count = _n.RhPageCount(handle)
        # The chain of directories breaks off after the pages counted.
        self.incomplete = bool(_n.RhIncomplete(handle))
        self.warnings = [line for line in text.splitlines() if line]

    def _named(self, text):
        """A text of the tool with the file named as the caller named it."""
        path = os.fsdecode(self._path)
        return text.replace(path, self.name) if self.name != path else text

    def _drop_memory(self):
        if self._memory is not None:
            self._memory.close()
            self._memory = None

    def _live(self):
        if self._handle is None:
            raise ValueError("the document is closed")
        return self._handle

    @property
    def closed(self):
        return self._handle is None

    def __len__(self):
        self._live()
        return self.page_count

    def __getitem__(self, index):
        if isinstance(index, slice):
            return [self.page(n + 1) for n in range(*index.indices(len(self)))]
        index = operator.index(index)
        count = len(self)
        if index < 0:
            index += count
        if not 0 <= index < count:
            raise self._no_page(index + 1)
        return self.page(index + 1)

    def __iter__(self):
        for number in range(1, len(self) + 1):
            yield self.page(number)

    def _no_page(self, number):
        if self.incomplete and number > self.page_count and self.warnings:
            # The pages after the break are not readable: the tool's warning
            # says why.
            text = self.warnings[0].replace(": warning: ", ": ", 1)
            return CutShortError(0, text, self.name, number)
        with _lock:
            text = _n.take_text(_n.RhNoPageMessage(self.name.encode("utf-8", "surrogateescape"),
                                                   max(number, 0), self.page_count))
        return NoSuchPageError(0, text, self.name, number)

    def page(self, number):
        """Page `number` (1 = first), decoded."""
        handle = self._live()
        number = operator.index(number)
        if not 1 <= number <= self.page_count:
            raise self._no_page(number)
        image = _n.RloImage()
        damaged, kind, message = _n.u32(0), _n.i32(0), _n.P_CHAR()
        with _lock:
            code = _n.RhReadPage(handle, number, ctypes.byref(image), _out(damaged), _out(kind),
                                 _out(message))
        if code != 0:
            text = self._named(_n.take_text(message))
            raise _KINDS.get(kind.value, RastelError)(code, text, self.name, number)
        page = Page(image)
        page.number = number
        page.file = self.name
        page.damaged_lines = damaged.value
        page._document = self
        return page

    def pages(self):
        return iter(self)

    def tags(self, number):
        """What `rastel info --json` says of page `number` (1 = first)."""
        if self._tags is None:
            handle_path = self._path
            self._live()
            status, out, err = run_command("info", "--json", "--no-blank", "-j", "1",
                                           os.fsdecode(handle_path))
            files = json.loads(out).get("files", []) if out.strip() else []
            pages = files[0].get("pages", []) if files else []
            self._tags = {entry.get("page"): entry for entry in pages}
        return dict(self._tags.get(number, {}))

    def save(self, path, pages=None, coding="t6", **options):
        """Writes pages of this document (numbers counted from 1, all of
        them by default) into one file, atomically.  TIFF ("t6" or "t4") is
        written by the tool's own convert, so the file is what `rastel
        convert FILE --pages LIST -o PATH` makes of it, tags and all; so is
        PDF, for a path ending in .pdf (options `pdfa`, `paper` "fit", "a4"
        or "letter", `now` the time to record, "YYYY-MM-DDTHH:MM:SS" UTC)."""
        self._live()
        if pages is None:
            pages = range(1, self.page_count + 1)
        pages = list(pages)
        if any(isinstance(p, Page) for p in pages):
            return save(path, pages, coding, **options)
        numbers = [operator.index(p) for p in pages]
        for number in numbers:
            if not 1 <= number <= self.page_count:
                raise self._no_page(number)
        if not numbers:
            raise ValueError("no pages to write")
        target = _path(path)
        extra = []
        if target.lower().endswith(b".pdf"):
            extra = _pdf_arguments(**options)
        elif options:
            raise TypeError("unknown options for TIFF: " + ", ".join(sorted(options)))
        elif coding not in _CODINGS:
            raise ValueError(f"unknown coding {coding!r} (t6 or t4)")
        else:
            extra = ["--coding", coding]
        status, _, err = run_command("convert", os.fsdecode(self._path), "--pages",
                                     _page_list(numbers), *extra, "-q", "-j", "1",
                                     "-o", os.fsdecode(target))
        if status != 0:
            text = self._named("\n".join(_unprefixed(err)))
            # A page that cannot be read fails as reading it fails.
            for number in numbers:
                if f", page {number}:" in text.splitlines()[0]:
                    self.page(number).close()
            raise RastelError(0, text or "the file could not be written", self.name)

    def close(self):
        handle, self._handle = self._handle, None
        if handle:
            with _lock:
                _n.RhClose(handle)
        self._drop_memory()

    def __del__(self):
        try:
            self.close()
        except Exception:  # interpreter shutdown
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        if self._handle is None:
            return f"<rastel.Document {self.name!r} closed>"
        return f"<rastel.Document {self.name!r}, {self.page_count} pages>"


def open(source, name=None):  # noqa: A001 - the module's natural verb
    """Open a TIFF file from a path or from its bytes."""
    return Document(source, name)


def page_count(source):
    with Document(source) as doc:
        return doc.page_count


def _unprefixed(err):
    """The tool's messages without its "rastel COMMAND: " prefix."""
    lines = []
    for line in err.splitlines():
        if line.startswith("rastel"):
            head, sep, rest = line.partition(": ")
            line = rest if sep else line
        if line:
            lines.append(line)
    return lines


def _page_list(numbers):
    """1,3-5,8 for [1, 3, 4, 5, 8]: runs of consecutive pages as ranges."""
    parts, start = [], 0
    for k in range(1, len(numbers) + 1):
        if k == len(numbers) or numbers[k] != numbers[k - 1] + 1:
            first, last = numbers[start], numbers[k - 1]
            parts.append(str(first) if first == last else f"{first}-{last}")
            start = k
    return ",".join(parts)


def run_command(*args):
    """Runs a command of the `rastel` tool in this process: (status, what it
    printed on standard output, on standard error)."""
    encoded = [_path(a) if i else os.fsencode(a) for i, a in enumerate(args)]
    argv = (ctypes.c_char_p * len(encoded))(*encoded)
    out, err = _n.P_CHAR(), _n.P_CHAR()
    with _lock:
        status = _n.RhRunCommand(len(encoded), argv, _out(out), _out(err))
    return status, _n.take_text(out), _n.take_text(err)


# -- writing many pages -----------------------------------------------------

_CODINGS = {"t6": _n.CODE_T6, "t4": _n.CODE_T4_ONE_D}


def save(path, pages, coding="t6", **options):
    """Writes `pages` (Page objects, in order) into one file at `path`,
    written atomically: TIFF through the tool's chaining writer (every
    page coded by the library's writer, "t6" or "t4"), or PDF for a path
    ending in .pdf."""
    target = _path(path)
    if target.lower().endswith(b".pdf"):
        return _save_pdf(target, pages, **options)
    if options:
        raise TypeError("unknown options for TIFF: " + ", ".join(sorted(options)))
    if coding not in _CODINGS:
        raise ValueError(f"unknown coding {coding!r} (t6 or t4)")
    chain = _n.RhChainNew()
    if not chain:
        raise MemoryError("no memory for the writer")
    try:
        with tempfile.TemporaryDirectory(prefix="rastel-") as scratch_dir:
            scratch = os.path.join(scratch_dir, "page.tif").encode()
            for page in pages:
                error = _n.P_CHAR()
                with _lock:
                    code = _n.RhChainAddImage(chain, ctypes.byref(page._live()), _CODINGS[coding],
                                              scratch, _out(error))
                text = _n.take_text(error)
                if code:
                    raise RastelError(code if code > 0 else 0, text or None,
                                      getattr(page, "file", None), getattr(page, "number", None))
        if _n.RhChainPages(chain) == 0:
            raise ValueError("no pages to write")
        error = _n.P_CHAR()
        with _lock:
            code = _n.RhChainWrite(chain, target, _out(error))
        if code:
            raise RastelError(_n.CODE_FILE_ERROR, _n.take_text(error), os.fsdecode(target))
    finally:
        _n.RhChainFree(chain)


_PAPERS = {"fit": 0, "a4": 1, "letter": 2}


def _pdf_arguments(pdfa=False, paper="fit", now=None):
    """The options of the PDF writer as the tool's convert takes them."""
    if paper not in _PAPERS:
        raise ValueError(f"unknown paper {paper!r} (fit, a4 or letter)")
    extra = ["--paper", paper] + (["--pdfa"] if pdfa else [])
    if now is not None:
        if "\0" in now:
            raise ValueError("now holds a NUL byte")
        extra += ["--pdf-date", now]
    return extra


def _save_pdf(target, pages, pdfa=False, paper="fit", now=None, title=None):
    """The pages through the tool's PDF writer: each a T.6 image coded by
    the library, at its resolution, with its orientation, DocumentName and
    DateTime where it was read from a file."""
    if paper not in _PAPERS:
        raise ValueError(f"unknown paper {paper!r} (fit, a4 or letter)")
    for value, name in ((now, "now"), (title, "title")):
        if value is not None and "\0" in value:
            raise ValueError(f"{name} holds a NUL byte")
    error = _n.P_CHAR()
    fallback = b""
    pdf = None
    try:
        for page in pages:
            image = page._live()
            tags = page.tags if page.number is not None else {}
            if pdf is None:
                fallback = os.fsencode(os.path.basename(page.file or ""))
                with _lock:
                    pdf = _n.RhPdfBegin(target, bool(pdfa), _PAPERS[paper],
                                        (now or "").encode(), (title or "").encode(), fallback,
                                        _out(error))
                if not pdf:
                    raise RastelError(_n.CODE_FILE_ERROR, _n.take_text(error),
                                      os.fsdecode(target))
            x, y = page.resolution
            with _lock:
                code = _n.RhPdfAddImage(pdf, ctypes.byref(image), float(x), float(y),
                                        int(tags.get("orientation", 1)),
                                        str(tags.get("documentName", "")).encode(),
                                        str(tags.get("dateTime", "")).encode(), _out(error))
            if code:
                raise RastelError(0, _n.take_text(error), page.file, page.number)
        if pdf is None:
            raise ValueError("no pages to write")
        ended, pdf = pdf, None
        with _lock:
            code = _n.RhPdfEnd(ended, 1, _out(error))
        if code:
            raise RastelError(_n.CODE_FILE_ERROR, _n.take_text(error), os.fsdecode(target))
    finally:
        if pdf:
            with _lock:
                _n.RhPdfEnd(pdf, 0, _out(error))
            _n.take_text(error)


# -- pages ------------------------------------------------------------------

class Page:
    """A decoded page: run lines in the library's blocks."""

    number = None         # its number in the file (1 = first), for pages read from one
    file = None           # the file's name, for pages read from one
    damaged_lines = 0     # lines the decoder replaced by blank lines
    _document = None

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

    @property
    def tags(self):
        """What `rastel info --json` shows of the page (width, height,
        resolutions and their unit, coding, orientation, software, ...);
        for a page made here, its size and resolution."""
        if self._document is not None and self.number is not None:
            return self._document.tags(self.number)
        image = self._live()
        return {"width": image.width, "height": image.height,
                "xResolution": image.xResolution, "yResolution": image.yResolution}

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
        threshold = _number(threshold, "threshold", 0, MAX_THRESHOLD)
        white = ctypes.c_int32(0)
        with _lock:
            _n.IsWhiteImage(ctypes.byref(self._live()), threshold, ctypes.byref(white))
        return bool(white.value)

    # -- pixels -----------------------------------------------------------
    def _bitmap(self):
        """The library's monochrome raster (1 white, 0 black) and its stride."""
        image = self._live()
        stride = (image.width + 31) // 32 * 4
        buffer = ctypes.create_string_buffer(stride * max(image.height, 1))
        with _lock:
            _n.ExpandRlosToBitmap(ctypes.byref(image), buffer)
        return stride, buffer

    def to_pbm_rows(self):
        """The page as PBM rows: (width + 7) // 8 bytes a row, 1 = black."""
        stride, buffer = self._bitmap()
        row_bytes = (self.width + 7) // 8
        out = bytearray()
        mask = (0xFF << (8 - self.width % 8)) & 0xFF if self.width % 8 else 0xFF
        for row in range(self.height):
            line = bytearray(b ^ 0xFF for b in buffer.raw[row * stride:row * stride + row_bytes])
            line[-1] &= mask
            out += line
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

    def _packed_black(self):
        """The raster with 1 for black, (height, stride) bytes."""
        import numpy as np
        stride, buffer = self._bitmap()
        bits = np.frombuffer(buffer, dtype=np.uint8, count=stride * self.height)
        return np.bitwise_not(bits).reshape(self.height, stride)

    def to_numpy(self):
        """The pixels as a (height, width) uint8 array of 0 (white) and 1 (black)."""
        import numpy as np
        return np.unpackbits(self._packed_black(), axis=1, count=self.width)

    def to_grey(self, num, den, angle=0, rect=None):
        """A view reduced to num/den both ways (num <= den), each pixel the
        share of white in the page pixels it covers, as 8-bit grey (255
        white, 0 black), by the library's exact coverage: the view is
        (w num + den / 2) / den pixels across, h likewise down, its last
        column and row covering what is left.  `rect` (left, top, right,
        bottom, inclusive) cuts out part of the page first; `angle` (0, 90,
        180, 270) turns the view counter-clockwise."""
        import numpy as np
        num = _number(num, "num", 1, 65535)
        den = _number(den, "den", num, 65535)
        angle = _number(angle, "angle", -2 ** 31, 2 ** 31 - 1)
        if angle % 360 not in (0, 90, 180, 270):
            raise ValueError(f"views turn by 0, 90, 180 or 270 degrees, not {angle}")
        image = self._live()
        low, high = -2 ** 31, 2 ** 31 - 1
        if rect is None:
            rect = (0, 0, image.width - 1, image.height - 1)
        clip = _n.ClipRect(*(_number(v, name, low, high)
                             for v, name in zip(rect, ("left", "top", "right", "bottom"))))
        width, height = _n.u32(0), _n.u32(0)
        args = (ctypes.byref(image), num, den, num, den, angle % 360, ctypes.byref(clip))
        with _lock:
            _check(_n.RloCoverage(*args, None, 0, _out(width), _out(height)))
            grey = np.empty((height.value, width.value), dtype=np.uint8)
            _check(_n.RloCoverage(*args, grey.ctypes.data, width.value, _out(width),
                                  _out(height)))
        return grey

    # -- new pages --------------------------------------------------------
    def _derive(self, call, *args):
        result = _n.RloImage()
        with _lock:
            code = call(ctypes.byref(self._live()), ctypes.byref(result), *args)
        _check(code)
        page = Page(result)
        if page.width == 0 or page.height == 0:
            page.close()
            raise ValueError("the result would have no pixels")
        return page

    def clip(self, left, top, right, bottom):
        """The inclusive rectangle as a new page."""
        low, high = -2 ** 31, 2 ** 31 - 1
        return self._derive(_n.ClipRlo, _number(left, "left", low, high),
                            _number(top, "top", low, high), _number(right, "right", low, high),
                            _number(bottom, "bottom", low, high))

    def rotate(self, angle):
        """Turned counter-clockwise by a multiple of 90 degrees, as a new page."""
        angle = _number(angle, "angle", -2 ** 31, 2 ** 31 - 1)
        if angle % 90:
            raise ValueError(f"turns are quarter turns, not {angle} degrees")
        return self._derive(_n.Rotate, angle)

    def scale(self, num, den, y_num=None, y_den=None):
        """Scaled by num/den across and y_num/y_den (default the same) down."""
        y_num = num if y_num is None else y_num
        y_den = den if y_den is None else y_den
        values = [_number(v, name, 1, 65535)
                  for v, name in ((num, "num"), (den, "den"), (y_num, "y_num"), (y_den, "y_den"))]
        image = self._live()
        width = image.width * values[0] // values[1]
        height = image.height * values[2] // values[3]
        if width > MAX_WIDTH or height > MAX_HEIGHT:
            raise ValueError(f"the scaled page would be {width} x {height} pixels, more than "
                             f"{MAX_WIDTH} x {MAX_HEIGHT}")
        return self._derive(_n.Scale, *values)

    # -- files ------------------------------------------------------------
    def write_tiff(self, path, coding="t6"):
        """A single-page TIFF file, T.6 ("t6") or T.4 one-dimensional ("t4")."""
        if coding not in _CODINGS:
            raise ValueError(f"unknown coding {coding!r} (t6 or t4)")
        target = _path(path)
        with _lock:
            _check(_n.WriteTiffFromImage(ctypes.byref(self._live()), _CODINGS[coding], target),
                   os.fsdecode(target))

    def write_bmp(self, path):
        target = _path(path)
        with _lock:
            _check(_n.WriteBmpFromImage(ctypes.byref(self._live()), target), os.fsdecode(target))

    def save(self, path, coding="t6", **options):
        """This page alone as TIFF (or PDF for a .pdf path), as Document.save."""
        save(path, [self], coding, **options)

    def __repr__(self):
        if self._image is None:
            return "<rastel.Page closed>"
        return f"<rastel.Page {self.width} x {self.height}>"


# -- pages from pixels ------------------------------------------------------

def _resolution(dpi):
    if dpi is None:
        return 0, 0
    if isinstance(dpi, (tuple, list)):
        x, y = dpi
    else:
        x = y = dpi
    x, y = round(float(x)), round(float(y))
    return _number(x, "dpi", 0, 2 ** 32 - 1), _number(y, "dpi", 0, 2 ** 32 - 1)


def from_array(array, dpi=None):
    """A page from a 2-D array (height, width): non-zero (or True) is black,
    as `to_numpy` gives.  `dpi` is one resolution or (across, down)."""
    import numpy as np
    black = np.asarray(array)
    if black.ndim != 2:
        raise ValueError(f"a page is a 2-D array, not {black.ndim}-D")
    height, width = black.shape
    _number(width, "width", 1, MAX_WIDTH)
    _number(height, "height", 1, MAX_HEIGHT)
    xdpi, ydpi = _resolution(dpi)
    # Every change of colour along a row is a column of its run line.
    padded = np.zeros((height, width + 2), dtype=np.int8)
    padded[:, 1:-1] = black != 0
    rows, columns = np.nonzero(np.diff(padded, axis=1))
    per_row = np.bincount(rows, minlength=height)
    # A run reaching the right edge ends at it: the first of the three edges.
    row_ends = np.cumsum(per_row)
    last_is_edge = np.zeros(height, dtype=bool)
    has_runs = per_row > 0
    last_is_edge[has_runs] = columns[row_ends[has_runs] - 1] == width
    lengths = 1 + per_row + 3 - last_is_edge
    index = np.zeros(height + 1, dtype=np.uint32)
    np.cumsum(lengths, out=index[1:])
    total = int(index[-1])
    store = np.full(total, width, dtype=np.int16)
    store[index[:-1]] = -1
    row_starts = row_ends - per_row
    within = np.arange(len(columns)) - np.repeat(row_starts, per_row)
    store[index[:-1][rows] + 1 + within] = columns
    image = _n.RloImage()
    image.type = _n.TYPE_RUNS
    image.width, image.height = width, height
    image.xResolution, image.yResolution = xdpi, ydpi
    image.msbFirst = 1
    runs = _n.new_block(store.nbytes)
    lines = _n.new_block(index.nbytes)
    ctypes.memmove(runs, store.ctypes.data, store.nbytes)
    ctypes.memmove(lines, index.ctypes.data, index.nbytes)
    image.runs = ctypes.cast(runs, ctypes.POINTER(ctypes.c_int16))
    image.lineIndex = ctypes.cast(lines, ctypes.POINTER(ctypes.c_uint32))
    image.runsLength = total
    return Page(image)


def from_pil(picture, dpi=None):
    """A page from a PIL image: a bilevel image as it is; others turned
    black and white at half intensity (no dithering).  The resolution is the
    image's own unless `dpi` is given."""
    import numpy as np
    if dpi is None:
        dpi = picture.info.get("dpi")
    if picture.mode != "1":
        picture = picture.convert("L").point(lambda v: 255 if v >= 128 else 0).convert("1")
    return from_array(np.asarray(picture) == 0, dpi=dpi)
