/* The exact share of black under each pixel of a reduced (or enlarged)
 * view, as 8-bit greys, straight from the run lines, for hosts that link
 * the library's own build (the rastel tool, the Python binding) and want a
 * grey picture rather than a drawing on a device.
 *
 * Not an export of rastel.dll, which keeps exactly the exports of its .def
 * file; librastel.so exports it under this plain name with C linkage.  A
 * Windows host links the library's objects to call it. */
#ifndef RASTEL_RENDER_COVERAGE_H
#define RASTEL_RENDER_COVERAGE_H

#include <stddef.h>
#include <stdint.h>

#include "rastel/image/rlo_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A view pixel covers a rectangle of xDen/xNum by yDen/yNum page pixels of
 * the cut-out `rect` (inclusive edges, clipped to the image); its grey is
 * 255 times the white share of that rectangle, rounded to nearest (0 all
 * black, 255 all white).  The view is (w xNum + xDen/2) / xDen pixels
 * across and (h yNum + yDen/2) / yDen down (each at least 1), w x h the
 * clipped cut-out, then turned counter-clockwise by `angle` (0, 90, 180 or
 * 270), as ScaleRotateAndClipImage turns; the last column and row cover
 * what is left of the cut-out.  The scale numbers count in their low 16
 * bits.
 *
 * *width and *height receive the turned view's size.  With `grey` null
 * nothing else is done (ask for the size first); otherwise row r of the
 * view is written at grey + r * stride, `stride` at least *width.
 *
 * Results: 0; 101 a scale number of 0, an angle other than the four, a
 * cut-out with nothing of the image in it, a view of 32768 pixels or more
 * across or down, or a stride below the width; 102 no memory for the
 * counters.  Nothing is written on failure. */
RLO_EXPORT int32_t RloCoverage(const RloImage* image, uint32_t xNum, uint32_t xDen, uint32_t yNum,
                               uint32_t yDen, int32_t angle, const ClipRect* rect, uint8_t* grey,
                               size_t stride, uint32_t* width, uint32_t* height);

#ifdef __cplusplus
}
#endif

#endif
