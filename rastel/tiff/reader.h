// Internals of the TIFF reader (ReadCompressedImage): the parse of one page
// and the page count, each usable on its own.
//
// Both read the file only through `read`(context, offset, buffer, count)
// with offsets from the start of the file.  A read that delivers fewer bytes
// than asked leaves the rest of the buffer zero, so damaged or short input
// fails through the structure checks below and never through a stale byte.
// A directory that the file holds only in part (its entries, or the link
// to the next one, not delivered) ends the chain there: a file cut short
// keeps the pages it holds whole.
// Neither is re-entrant: the directory window, the fraction buffer and the
// byte-order selection are static.
#pragma once

#include <cstdint>

#include "rastel/image/rlo_image.h"
#include "rastel/tiff/page_walk.h"

namespace rastel {

// Why a parse stopped (ReadCompressedImage reports every one as 103).
enum TiffReason : int32_t {
  TiffNoNumber = -1,         // a handled tag whose entry yields no number
  TiffEmptyDirectory = -4,   // a directory of 0 entries (or one that could not be read)
  TiffBadStrips = -7,        // zero denominator; strip layout inconsistent or unusable
  TiffBadCompression = -8,   // a Compression value the library cannot decode
  TiffRationalTag = -9,      // a handled tag given as RATIONAL
  TiffResolutionType = -10,  // XResolution or YResolution not RATIONAL
  TiffNoStrips = -11,        // no usable StripOffsets (also a tiled page)
  TiffBadHeader = -20,       // byte-order letters or 42 missing
  TiffNotBilevel = -21,      // not one sample of one bit, or photometric above 1
  TiffNoWidth = -22,         // width 0 (or too wide for run lines)
  TiffNoHeight = -23,        // height 0 (or too tall for the record)
  TiffNoPage = -30,          // the chain ends before the requested page
  TiffNoMemory = -40         // a walk could not remember another directory
};

// The most directories a walk visits: the highest page number a host can
// ask for.  Longer chains are cut there.
constexpr uint32_t kTiffMaxDirectories = 65535;

// Parse page `page` (1 = first directory; the low 16 bits count) into
// `image`: every field is cleared, then filled from the directories up to the
// selected one (a field the page lacks keeps what an earlier page set).  Only
// the selected directory's own values can fail the parse: a value refused
// in an earlier directory (another bit depth, colour, coding) is passed over
// and not carried.  Resolutions are in dots per inch, whatever the unit.
// `*stripIndexRef` is a zero-filled StripIndex block of the caller; for a
// one-strip page it is released and set to null, for a page of several
// strips its three arrays are made (movable blocks) and filled.  0 on
// success, else a TiffReason; on failure the caller releases what
// *stripIndexRef holds (FreeStripIndex).
int32_t ParseTiffPage(RloImage* image, uint32_t page, void* context, RloReadFn read,
                      StripIndex** stripIndexRef);

// ParseTiffPage of `page` on the same file as the walk's earlier parses,
// going on from the directories `walk` has passed (or from the first one
// when the page is not after them, or the header names another first
// directory): the same record and reason as ParseTiffPage.  TiffNoMemory
// when the walk cannot remember another directory.
int32_t ParseTiffPageOfWalk(RloPageWalk* walk, RloImage* image, uint32_t page, void* context,
                            RloReadFn read, StripIndex** stripIndexRef);

// The number of directories in the chain that can be read, supported pages
// or not (a chain that leads back to an earlier directory counts each
// directory once; an empty or partly held directory ends it), or a
// TiffReason: bad header, or no readable first directory.
int32_t CountTiffPages(void* context, RloReadFn read);

// Whether every strip of a parsed page that holds data starts within the
// file, as far as the read function tells: one read of one byte, at the
// strip that starts furthest in (`strips` null: the one strip at
// dataOffset).  A strip cut short is the decoder's to find.
bool StripsInFile(const RloImage* image, const StripIndex* strips, void* context, RloReadFn read);

// Release a StripIndex block and the arrays it holds; sets *ref to null.
void FreeStripIndex(StripIndex** ref);

}  // namespace rastel
