// The thumbnails pane: a column of small views of the pages at the left of
// the window, in grey where the library draws grey, the current page
// framed; a click goes to the page.  Only the thumbnails in sight are
// drawn (decoding their pages if need be).
#pragma once

#include <windows.h>

namespace rastel_view {

extern const char kThumbnailsClass[];
constexpr int kThumbnailsWidth = 156;  // the pane's width, scroll bar included

// Registers the pane's window class.
void RegisterThumbnails(HINSTANCE instance);
// After the document or the current page changed: the scroll range, the
// current page in sight, and a repaint.
void UpdateThumbnails();

}  // namespace rastel_view
