/* Reading many pages of one file without walking its chain of directories
 * from the start for each page, for hosts that link the library's own
 * build (the rastel tool).
 *
 * ReadCompressedImage walks from the first directory at every call, as a
 * page may take fields it lacks from the directories before it; reading
 * every page of a long file that way costs time in the square of its
 * length.  A walk keeps what the directories it has passed carry to the
 * pages after them, and where it stopped, so that reading the pages in
 * rising order visits each directory once.
 *
 * Not an export of rastel.dll, which keeps exactly the exports of its .def
 * file; librastel.so exports these under their plain names with C linkage.
 * A Windows host links the library's objects to call them. */
#ifndef RASTEL_TIFF_PAGE_WALK_H
#define RASTEL_TIFF_PAGE_WALK_H

#include <stdint.h>

#include "rastel/image/rlo_image.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RloPageWalk RloPageWalk;

/* A new walk, not yet on any file; null when memory runs out.  Release it
 * with RloEndPageWalk. */
RLO_EXPORT RloPageWalk* RloBeginPageWalk(void);

/* Reads page `page` (1 = first directory; the low 16 bits count) as
 * ReadCompressedImage(image, &page, readContext, readFunction) does, with
 * the same results and the same record, as long as the walk is used for
 * one file and the file does not change between calls.  A page after the
 * last one read goes on from there; an earlier one, or another file (its
 * header names another first directory), starts the walk again.  Page 0
 * (the count) is not read here: 103.  102 also when the walk cannot
 * remember one more directory. */
RLO_EXPORT int32_t RloReadPageOfWalk(RloPageWalk* walk, RloImage* image, uint32_t page,
                                     void* readContext, RloReadFn readFunction);

/* Releases the walk and everything it holds.  Null is ignored. */
RLO_EXPORT void RloEndPageWalk(RloPageWalk* walk);

#ifdef __cplusplus
}
#endif

#endif
