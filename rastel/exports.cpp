// The library's entry point and the checks of the record layout that hosts
// compile against.
#include <cstddef>

#include "rastel/image/rlo_image.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(RloImage) == 64);
static_assert(offsetof(RloImage, type) == 0);
static_assert(offsetof(RloImage, reserved1) == 4);
static_assert(offsetof(RloImage, dataOffset) == 8);
static_assert(offsetof(RloImage, dataBitStart) == 12);
static_assert(offsetof(RloImage, dataBitEnd) == 16);
static_assert(offsetof(RloImage, dataLength) == 20);
static_assert(offsetof(RloImage, width) == 24);
static_assert(offsetof(RloImage, height) == 26);
static_assert(offsetof(RloImage, xResolution) == 28);
static_assert(offsetof(RloImage, yResolution) == 32);
static_assert(offsetof(RloImage, rowsPerStrip) == 36);
static_assert(offsetof(RloImage, msbFirst) == 40);
static_assert(offsetof(RloImage, reserved2) == 42);
static_assert(offsetof(RloImage, photometric) == 44);
static_assert(offsetof(RloImage, t6Marker) == 48);
static_assert(offsetof(RloImage, runs) == 52);
static_assert(offsetof(RloImage, lineIndex) == 56);
static_assert(offsetof(RloImage, runsLength) == 60);
static_assert(sizeof(ReadProc) == 12);
static_assert(sizeof(StripIndex) == 32);
static_assert(sizeof(ClipRect) == 16);
#endif

#ifdef _WIN32
// Nothing to set up or tear down: the static work areas are made at first use.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
