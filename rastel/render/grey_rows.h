// Bit rows kept between grey views of one image, so that a redraw of a
// view (the same image, rectangle columns and reduction across) counts its
// dense rows from bits made before instead of expanding their runs again.
//
// A view of an image starts keeping rows from its second drawing: a first
// view (another image, or another rectangle or reduction across) keeps
// nothing, and what was kept for the view before is released.  Every kept
// row holds a copy of its line's values and is used only while the line
// still has exactly those values, so an image changed or freed and another
// decoded at the same addresses is drawn from its own runs.  Rows are kept
// only for views of at least kKeptRowsMinPixels source pixels (smaller
// ones are drawn in well under a millisecond, and keeping does not pay),
// up to kKeptRowsMaxBytes in all, in movable blocks obtained as rows are
// kept.  Process-wide state, unguarded, like the rest of the grey drawing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rastel {

constexpr int64_t kKeptRowsMinPixels = int64_t{1} << 20;
constexpr size_t kKeptRowsMaxBytes = size_t{32} << 20;

// What a view's bit rows depend on: the image, the columns of the
// rectangle, and where a row's first column lies in its bits.
struct KeptRowsView {
  const int16_t* runs;
  const uint32_t* lineIndex;
  uint32_t height;
  int32_t left, right, offset, words;
  int64_t pixels;  // the rectangle's source pixels
};

// Start drawing a view whose dense rows are counted by bits: whether its
// rows are looked up and kept (else FindKeptRow and KeepRow need not be
// asked).
bool StartKeptRows(const KeptRowsView& view);

// The kept bit row of source line `line` when it was made from exactly
// these values, else null.
const uint64_t* FindKeptRow(uint32_t line, const int16_t* values, uint32_t length);

// Room to expand source line `line` into and keep it with these values,
// or null when this view keeps no rows or the room cannot be had (the row
// is then made where the drawer makes its others).  After expanding into
// it, call FinishKeptRow.
uint64_t* KeepRow(uint32_t line, const int16_t* values, uint32_t length);

// The row of `line` was expanded into its room and `runs` runs were read
// (values 0 .. 2 runs): kept only when those all lay within the values
// copied (a line without its end mark reads on into the next one).
void FinishKeptRow(uint32_t line, int32_t runs);

// Release every kept row.
void ForgetKeptRows();

}  // namespace rastel
