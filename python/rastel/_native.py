"""Loading librastel and declaring its C functions for ctypes."""

import ctypes
import ctypes.util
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


def _candidates():
    """Where the library may be, most specific first."""
    explicit = os.environ.get("RASTEL_LIBRARY")
    if explicit:
        yield explicit
        return
    here = os.path.dirname(os.path.abspath(__file__))
    yield os.path.join(here, "librastel.so.1")
    found = ctypes.util.find_library("rastel")
    if found:
        yield found
    yield "librastel.so.1"
    yield "librastel.so"


def _load():
    errors = []
    for name in _candidates():
        try:
            return ctypes.CDLL(name)
        except OSError as error:
            errors.append(f"{name}: {error}")
    raise OSError("librastel could not be loaded (set RASTEL_LIBRARY to its path): "
                  + "; ".join(errors))


def _bind(lib, names):
    """The first of `names` that the library exports (its memory calls may
    carry the library's prefix)."""
    for name in names:
        function = getattr(lib, name, None)
        if function is not None:
            return function
    raise OSError("librastel lacks " + " / ".join(names))


lib = _load()
P_IMAGE = ctypes.POINTER(RloImage)
u32, i32 = ctypes.c_uint32, ctypes.c_int32


def _declare(name, restype, *argtypes):
    function = getattr(lib, name)
    function.restype = restype
    function.argtypes = list(argtypes)
    return function


ReadCompressedImage = _declare("ReadCompressedImage", i32, P_IMAGE, ctypes.POINTER(u32),
                               ctypes.c_void_p, READ_FN)
IsWhiteImage = _declare("IsWhiteImage", i32, P_IMAGE, u32, ctypes.POINTER(i32))
ExpandRlosToBitmap = _declare("ExpandRlosToBitmap", i32, P_IMAGE, ctypes.c_void_p)
ClipRlo = _declare("ClipRlo", i32, P_IMAGE, P_IMAGE, i32, i32, i32, i32)
Rotate = _declare("Rotate", i32, P_IMAGE, P_IMAGE, i32)
Scale = _declare("Scale", i32, P_IMAGE, P_IMAGE, u32, u32, u32, u32)
WriteTiffFromImage = _declare("WriteTiffFromImage", i32, P_IMAGE, u32, ctypes.c_char_p)
WriteBmpFromImage = _declare("WriteBmpFromImage", i32, P_IMAGE, ctypes.c_char_p)

GlobalHandle = _bind(lib, ["RloGlobalHandle", "GlobalHandle"])
GlobalHandle.restype = ctypes.c_void_p
GlobalHandle.argtypes = [ctypes.c_void_p]
GlobalUnlock = _bind(lib, ["RloGlobalUnlock", "GlobalUnlock"])
GlobalUnlock.restype = ctypes.c_int
GlobalUnlock.argtypes = [ctypes.c_void_p]
GlobalFree = _bind(lib, ["RloGlobalFree", "GlobalFree"])
GlobalFree.restype = ctypes.c_void_p
GlobalFree.argtypes = [ctypes.c_void_p]


def free_block(address):
    """Release a movable block the library handed out, known by its locked
    address."""
    if not address:
        return
    handle = GlobalHandle(address)
    if handle:
        GlobalUnlock(handle)
        GlobalFree(handle)
