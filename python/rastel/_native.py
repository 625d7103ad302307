"""Loading librastel and the tool's host library, and declaring their C
functions for ctypes.

Both libraries lie beside this module: in the build tree's copy of the
package (build/python, made by CMake) and in every installed copy (the
wheel holds them).  So the binding always loads the library it was built
and installed with, without any setting.
"""

import ctypes
import os


# The record every call works on.  ctypes lays fields out with natural
# alignment, as the C compiler does, so this matches the native header on
# 32- and 64-bit systems alike.
class RloImage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_uint32),
        ("reserved1", ctypes.c_uint32),
        ("dataOffset", ctypes.c_uint32),
        ("dataBitStart", ctypes.c_uint32),
        ("dataBitEnd", ctypes.c_uint32),
        ("dataLength", ctypes.c_uint32),
        ("width", ctypes.c_uint16),
        ("height", ctypes.c_uint16),
        ("xResolution", ctypes.c_uint32),
        ("yResolution", ctypes.c_uint32),
        ("rowsPerStrip", ctypes.c_uint32),
        ("msbFirst", ctypes.c_uint16),
        ("reserved2", ctypes.c_uint16),
        ("photometric", ctypes.c_uint16),
        ("t6Marker", ctypes.c_int32),
        ("runs", ctypes.POINTER(ctypes.c_int16)),
        ("lineIndex", ctypes.POINTER(ctypes.c_uint32)),
        ("runsLength", ctypes.c_uint32),
    ]


READ_FN = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p,
                           ctypes.c_uint32)

TYPE_RUNS = 27261
CODE_T6 = 4
CODE_T4_ONE_D = 16
GMEM_MOVEABLE = 0x0002
CODE_FILE_ERROR = 108  # the file could not be created or written

# Kinds of failure the host library tells apart (rastel_host.h).
KIND_NONE, KIND_OTHER, KIND_NOT_BILEVEL, KIND_UNSUPPORTED, KIND_CUT_SHORT, KIND_DAMAGED, \
    KIND_NO_SUCH_PAGE, KIND_NOT_TIFF, KIND_CANNOT_OPEN = range(9)

HERE = os.path.dirname(os.path.abspath(__file__))


def _load(name):
    path = os.path.join(HERE, name)
    try:
        # Global, so that the host library's dependency on librastel.so.1
        # resolves to this very copy.
        return ctypes.CDLL(path, mode=ctypes.RTLD_GLOBAL)
    except OSError as error:
        raise ImportError(
            f"rastel: {path} could not be loaded ({error}); import the package from the build "
            "tree's copy (BUILD/python) or install that copy (see python/README.md)") from None


lib = _load("librastel.so.1")
host = _load("librastel_host.so")

P_IMAGE = ctypes.POINTER(RloImage)
u32, i32 = ctypes.c_uint32, ctypes.c_int32
P_CHAR = ctypes.POINTER(ctypes.c_char)
PP_CHAR = ctypes.POINTER(P_CHAR)


def _declare(library, name, restype, *argtypes):
    function = getattr(library, name)
    function.restype = restype
    function.argtypes = list(argtypes)
    return function


ReadCompressedImage = _declare(lib, "ReadCompressedImage", i32, P_IMAGE, ctypes.POINTER(u32),
                               ctypes.c_void_p, READ_FN)
IsWhiteImage = _declare(lib, "IsWhiteImage", i32, P_IMAGE, u32, ctypes.POINTER(i32))
ExpandRlosToBitmap = _declare(lib, "ExpandRlosToBitmap", i32, P_IMAGE, ctypes.c_void_p)
ClipRlo = _declare(lib, "ClipRlo", i32, P_IMAGE, P_IMAGE, i32, i32, i32, i32)
Rotate = _declare(lib, "Rotate", i32, P_IMAGE, P_IMAGE, i32)
Scale = _declare(lib, "Scale", i32, P_IMAGE, P_IMAGE, u32, u32, u32, u32)
WriteTiffFromImage = _declare(lib, "WriteTiffFromImage", i32, P_IMAGE, u32, ctypes.c_char_p)
WriteBmpFromImage = _declare(lib, "WriteBmpFromImage", i32, P_IMAGE, ctypes.c_char_p)
GlobalAlloc = _declare(lib, "RloGlobalAlloc", ctypes.c_void_p, u32, ctypes.c_size_t)
GlobalLock = _declare(lib, "RloGlobalLock", ctypes.c_void_p, ctypes.c_void_p)
GlobalHandle = _declare(lib, "RloGlobalHandle", ctypes.c_void_p, ctypes.c_void_p)
GlobalUnlock = _declare(lib, "RloGlobalUnlock", ctypes.c_int, ctypes.c_void_p)
GlobalFree = _declare(lib, "RloGlobalFree", ctypes.c_void_p, ctypes.c_void_p)



class ClipRect(ctypes.Structure):
    _fields_ = [("left", i32), ("top", i32), ("right", i32), ("bottom", i32)]


RloCoverage = _declare(lib, "RloCoverage", i32, P_IMAGE, u32, u32, u32, u32, i32,
                       ctypes.POINTER(ClipRect), ctypes.c_void_p, ctypes.c_size_t,
                       ctypes.POINTER(u32), ctypes.POINTER(u32))

RhOpen = _declare(host, "RhOpen", ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(i32),
                  ctypes.POINTER(i32), PP_CHAR)
RhPageCount = _declare(host, "RhPageCount", u32, ctypes.c_void_p)
RhIncomplete = _declare(host, "RhIncomplete", i32, ctypes.c_void_p)
RhClose = _declare(host, "RhClose", None, ctypes.c_void_p)
RhReadPage = _declare(host, "RhReadPage", i32, ctypes.c_void_p, u32, P_IMAGE, ctypes.POINTER(u32),
                      ctypes.POINTER(i32), PP_CHAR)
RhNoPageMessage = _declare(host, "RhNoPageMessage", P_CHAR, ctypes.c_char_p, u32, u32)
RhResultMessage = _declare(host, "RhResultMessage", P_CHAR, i32)
RhRunCommand = _declare(host, "RhRunCommand", i32, i32, ctypes.POINTER(ctypes.c_char_p), PP_CHAR,
                        PP_CHAR)
RhChainNew = _declare(host, "RhChainNew", ctypes.c_void_p)
RhChainAddImage = _declare(host, "RhChainAddImage", i32, ctypes.c_void_p, P_IMAGE, u32,
                           ctypes.c_char_p, PP_CHAR)
RhChainAddFile = _declare(host, "RhChainAddFile", i32, ctypes.c_void_p, ctypes.c_char_p, PP_CHAR)
RhChainPages = _declare(host, "RhChainPages", u32, ctypes.c_void_p)
RhChainWrite = _declare(host, "RhChainWrite", i32, ctypes.c_void_p, ctypes.c_char_p, PP_CHAR)
RhChainFree = _declare(host, "RhChainFree", None, ctypes.c_void_p)
RhPdfBegin = _declare(host, "RhPdfBegin", ctypes.c_void_p, ctypes.c_char_p, i32, i32,
                      ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, PP_CHAR)
RhPdfAddImage = _declare(host, "RhPdfAddImage", i32, ctypes.c_void_p, P_IMAGE, ctypes.c_double,
                         ctypes.c_double, i32, ctypes.c_char_p, ctypes.c_char_p, PP_CHAR)
RhPdfEnd = _declare(host, "RhPdfEnd", i32, ctypes.c_void_p, i32, PP_CHAR)
RhFree = _declare(host, "RhFree", None, ctypes.c_void_p)


def take_text(pointer):
    """The text of a malloc'd C string from the host library, released."""
    if not pointer:
        return ""
    text = ctypes.cast(pointer, ctypes.c_char_p).value.decode("utf-8", "replace")
    RhFree(ctypes.cast(pointer, ctypes.c_void_p))
    return text


def new_block(size):
    """A movable block of the library, locked: its address (the host's to
    release by free_block)."""
    handle = GlobalAlloc(GMEM_MOVEABLE, max(size, 1))
    if not handle:
        raise MemoryError("the library could not allocate a block")
    return GlobalLock(handle)


def free_block(address):
    """Release a movable block the library handed out, known by its locked
    address."""
    if not address:
        return
    handle = GlobalHandle(address)
    if handle:
        GlobalUnlock(handle)
        GlobalFree(handle)
