/* What the last decoding of a page had to mend, for hosts that link the
 * library's own build (the rastel tool) and want to tell their user.
 *
 * Not an export of rastel.dll, which keeps exactly the exports of its .def
 * file; librastel.so exports it under this plain name with C linkage.  A
 * Windows host links the library's objects to call it. */
#ifndef RASTEL_DECODE_DECODE_REPORT_H
#define RASTEL_DECODE_DECODE_REPORT_H

#include <stdint.h>

#include "rastel/image/rlo_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The number of lines that the last call of Decompress (made directly or
 * by ReadCompressedImage) replaced by blank lines of the image width: lines
 * whose codes were damaged, and lines never reached because the coded data
 * ended early.  0 after a page that decoded cleanly and after a call that
 * failed.  A call of ReadCompressedImage that fails before it decodes, or
 * only counts pages, does not call Decompress and leaves the number as it
 * was. */
RLO_EXPORT uint32_t RloDamagedLineCount(void);

#ifdef __cplusplus
}
#endif

#endif
