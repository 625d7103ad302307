// Copy, export, save with turns, print (actions.cpp).
#pragma once

namespace rastel_view {

// Ctrl+C: what the window shows, as a 24-bit DIB on the clipboard.
void CopyView();
// Ctrl+Shift+C: the page's own pixels with its turn, as a 1-bit DIB.
void CopyPage();
// File > Export pages: a page or a range to a T.6 TIFF file or BMP files.
void ExportPages();
// File > Save turned pages: every page with its turn into a new TIFF file.
void SaveTurnedPages();
// File > Print: each page scaled to the paper at its resolution.
void PrintPages();

}  // namespace rastel_view
