/* rastel: bilevel page images as run lines.
 *
 * The chief header of the library: the image record, the type tags, coding
 * codes and result codes, and every export.  Usable from C and C++.
 *
 * Memory: every block the library hands out (the `runs` and `lineIndex` of
 * a decoded image, the coded bytes of Compress, the bits of a bitmap) is a
 * movable global block, locked, and known by its locked address.  Release it
 * with
 *     HGLOBAL h = GlobalHandle(address); GlobalUnlock(h); GlobalFree(h);
 * (on Linux these three functions are exported by librastel.so itself).
 * Bitmaps are released with DeleteObject.
 *
 * The library is not re-entrant: call it from one thread at a time. */
#ifndef RASTEL_IMAGE_RLO_IMAGE_H
#define RASTEL_IMAGE_RLO_IMAGE_H

#include <stdint.h>

#include "rastel/platform/win32.h"

#ifdef _WIN32
#define RLO_API __stdcall
#define RLO_EXPORT
#else
#define RLO_API
#define RLO_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The image record: 64 bytes on 32-bit targets, in this order and with
 * natural alignment (2 bytes of padding after `photometric`).  On 64-bit
 * targets the pointers take their native width. */
typedef struct RloImage {
  uint32_t type;         /* type tag, Type... below; 0 before anything is read */
  uint32_t reserved1;    /* 0 from the TIFF reader; not read by the library */
  uint32_t dataOffset;   /* file offset of the coded data (StripOffsets value) */
  uint32_t dataBitStart; /* dataOffset * 8 */
  uint32_t dataBitEnd;   /* (dataOffset + dataLength) * 8 */
  uint32_t dataLength;   /* StripByteCounts value; sizes the decoder's run store */
  uint16_t width;        /* pixels per line (below 32768) */
  uint16_t height;       /* lines */
  uint32_t xResolution;  /* resolution as an integer, unit not converted */
  uint32_t yResolution;
  uint32_t rowsPerStrip;
  uint16_t msbFirst; /* 1: first pixel in the most significant bit (FillOrder 1) */
  uint16_t reserved2;
  uint16_t photometric; /* 0: a 0 bit / white code run is white; 1: it is black */
  int32_t t6Marker;     /* -1 when the TIFF file declares T.6 coding */
  int16_t* runs;        /* decoded: the run store; coded by Compress: the bytes */
  uint32_t* lineIndex;  /* decoded: height + 1 offsets into runs, in values */
  uint32_t runsLength;  /* decoded: values in the run store; coded: bytes */
} RloImage;

/* Type tags (RloImage.type). */
enum {
  TypeCcittRle = 27256, /* TIFF Compression 2 */
  TypeRaw = 27257,      /* TIFF Compression 1 */
  TypeT4OneD = 27258,   /* T.4 one-dimensional (Compression 3) */
  TypeT4TwoD = 27259,   /* T.4 with two-dimensional coding */
  TypeT6 = 27260,       /* T.6 (Compression 4) */
  TypeRuns = 27261,     /* decoded: runs, lineIndex, runsLength hold run lines */
  TypePackBits = 27262  /* TIFF Compression 32773 */
};

/* Coding codes (Decompress, Compress, WriteTiffFromImage). */
enum {
  CodeT6 = 4,
  CodeRaw = 8,
  CodeT4OneD = 16,
  CodeT4TwoD = 32,
  CodeCcittRle = 512,
  CodePackBits = 1024
};

/* Result codes of the exports. */
typedef enum RloError {
  RloSuccess = 0,
  RloErrorProbe = 100,       /* the grey probe of the device failed */
  RloErrorBadArgument = 101, /* empty rectangle, scale number 0, reduction too strong, ... */
  RloErrorNoMemory = 102,    /* a block or a device object could not be had */
  RloErrorBadTiff = 103,     /* TIFF structure damaged, not supported, or no such page */
  RloErrorUnsupported = 104, /* unknown type or code, or strip data could not be read */
  RloErrorDamagedData = 105, /* a coded line could not be decoded */
  RloErrorDeviceDepth = 106, /* grey drawing on a device of 1, 4 or another depth */
  RloErrorEncoder = 107,     /* Compress failed */
  RloErrorFile = 108         /* a file could not be created or written */
} RloError;

/* The host's read function: copy up to `count` bytes of the source starting
 * at `offset` into `buffer`, return the number copied (0 at the end).  The
 * library never asks for more than 65535 bytes at once. */
#ifdef _WIN32
#define RLO_CALLBACK __stdcall
#else
#define RLO_CALLBACK
#endif
typedef uint32_t(RLO_CALLBACK* RloReadFn)(void* context, uint32_t offset, void* buffer,
                                          uint32_t count);

/* How ReadCompressedImage passes the host's read function down. */
typedef struct ReadProc {
  RloReadFn readFn;
  void* context;
  uint32_t baseOffset; /* added to every offset */
} ReadProc;

/* Strip layout of an image stored in several strips. */
typedef struct StripIndex {
  uint32_t stripCount;
  uint32_t byteCountCount;
  uint32_t offsetsValue;
  uint32_t byteCountsValue;
  uint8_t** stripStarts;     /* window address of each strip's first byte, once read */
  uint32_t* stripOffsets;    /* file offset of each strip */
  uint32_t* stripByteCounts; /* length of each strip */
  uint16_t offsetsType;
  uint16_t byteCountsType;
} StripIndex;

/* Inclusive rectangle in source pixels (the layout of RECT). */
typedef struct ClipRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} ClipRect;

/* Whether a decoded page is blank: *isWhite = 1 when it holds at most
 * height * threshold / 100 black pixels.  Reads height, runs, lineIndex.
 * Returns 0. */
RLO_EXPORT int32_t RLO_API IsWhiteImage(const RloImage* image, uint32_t threshold,
                                        int32_t* isWhite);

/* Paint a decoded image into `bits`: rows of ((width + 31) / 32) * 4 bytes,
 * top row first, most significant bit leftmost, 1 white, 0 black, padding
 * white.  `bits` must hold stride * height bytes.  The result means nothing. */
RLO_EXPORT int32_t RLO_API ExpandRlosToBitmap(const RloImage* image, uint8_t* bits);

/* Expand into a new movable block (*bits, the host's to free) and make a
 * monochrome bitmap of it (*bitmap, the host's to DeleteObject).  0, or 102
 * with *bits null and nothing left allocated. */
RLO_EXPORT int32_t RLO_API CreateBitmapForImage(const RloImage* image, HBITMAP* bitmap,
                                                uint8_t** bits);

/* Decode coded data delivered by `readFunction` into a run-line image.
 * width, height and code count in their low 16 bits.  `sizeHint` (the coded
 * length, if known) only sizes the run store.  Reads image->msbFirst,
 * photometric, rowsPerStrip; on success writes runs, lineIndex, runsLength
 * and type = TypeRuns (not width/height).  *stripIndexRef is null for one
 * contiguous stream.  0, 102, 104 or 105 (101 for a width of 32768 or more,
 * which run lines cannot hold); on failure the record is as it was. */
RLO_EXPORT int32_t RLO_API Decompress(void* readContext, RloReadFn readFunction, uint32_t sizeHint,
                                      uint32_t width, uint32_t height, uint32_t code,
                                      RloImage* image, StripIndex** stripIndexRef);

/* Read page *pageRef (1 = first) of a TIFF file and decode it into `image`;
 * with *pageRef 0 write the number of pages to *pageRef instead.
 * 0, 102, 103, 104, 105. */
RLO_EXPORT int32_t RLO_API ReadCompressedImage(RloImage* image, uint32_t* pageRef,
                                               void* readContext, RloReadFn readFunction);

/* Encode a decoded image as T.6 (code 4) or T.4 one-dimensional (code 16)
 * data, most significant bit first, into `destination` (a copy of the source
 * record with type TypeT6/TypeT4OneD, runs = the bytes, lineIndex null,
 * runsLength = byte count).  0, 104 or 107. */
RLO_EXPORT int32_t RLO_API Compress(const RloImage* source, RloImage* destination, uint32_t code);

/* Write a single-page TIFF file (T.4 one-dimensional for code 16, T.6 for
 * code 4) of a decoded or Compress-coded image.  0, 101, 102, 104, 107, 108. */
RLO_EXPORT int32_t RLO_API WriteTiffFromImage(const RloImage* image, uint32_t code,
                                              const char* fileName);

/* Write a 1-bit BMP file of a decoded image.  0, 102 or 108. */
RLO_EXPORT int32_t RLO_API WriteBmpFromImage(const RloImage* image, const char* fileName);

/* Cut the inclusive rectangle out of `src` into `dst`.  0, 101, 102. */
RLO_EXPORT int32_t RLO_API ClipRlo(const RloImage* src, RloImage* dst, int32_t left, int32_t top,
                                   int32_t right, int32_t bottom);

/* Turn `src` by `angle` degrees (counter-clockwise, rounded to quarter
 * turns) into `dst`.  0, 102, or non-zero for an angle of no turn. */
RLO_EXPORT int32_t RLO_API Rotate(const RloImage* src, RloImage* dst, int32_t angle);

/* Scale by xNum/xDen across and yNum/yDen down (low 16 bits each).
 * 0, 101, 102. */
RLO_EXPORT int32_t RLO_API Scale(const RloImage* src, RloImage* dst, uint32_t xNum, uint32_t xDen,
                                 uint32_t yNum, uint32_t yDen);

/* Clip to `rect`, scale, then turn by `angle`, into `dst`. */
RLO_EXPORT int32_t RLO_API ScaleRotateAndClipImage(const RloImage* src, RloImage* dst,
                                                   uint32_t xNum, uint32_t xDen, uint32_t yNum,
                                                   uint32_t yDen, int32_t angle,
                                                   const ClipRect* rect);

/* Draw the whole image, scaled and turned, at the origin of `hdc`. */
RLO_EXPORT int32_t RLO_API DrawImage(HDC hdc, const RloImage* image, uint32_t xNum, uint32_t xDen,
                                     uint32_t yNum, uint32_t yDen, int32_t angle);

/* Draw the part `rect` of the image, scaled and turned, at (x, y); in grey
 * when `grey` is set and the view is reduced both ways. */
RLO_EXPORT int32_t RLO_API DrawClipImageAtPoint(HDC hdc, const RloImage* image, uint32_t xNum,
                                                uint32_t xDen, uint32_t yNum, uint32_t yDen,
                                                int32_t angle, const ClipRect* rect, int32_t x,
                                                int32_t y, uint32_t grey);

/* Make a monochrome bitmap of the part `rect`, scaled and turned; the host
 * owns *bitmap (DeleteObject) and *bits (a movable block). */
RLO_EXPORT int32_t RLO_API GetBitmapOfRect(const RloImage* image, uint32_t xNum, uint32_t xDen,
                                           uint32_t yNum, uint32_t yDen, int32_t angle,
                                           const ClipRect* rect, HBITMAP* bitmap, uint8_t** bits);

/* Draw a reduced view with grey levels on an 8-, 16-, 24- or 32-bit device. */
RLO_EXPORT int32_t RLO_API DrawGreyClipImageAtPoint(HDC hdc, const RloImage* image, uint32_t xNum,
                                                    uint32_t xDen, uint32_t yNum, uint32_t yDen,
                                                    int32_t angle, const ClipRect* rect, int32_t x,
                                                    int32_t y);

/* 1 when the screen allows grey drawing (8, 16, 24 or 32 bits per pixel), else 0. */
RLO_EXPORT int32_t RLO_API IsScaleToGreySupported(void);

#ifdef __cplusplus
}
#endif

#endif /* RASTEL_IMAGE_RLO_IMAGE_H */
