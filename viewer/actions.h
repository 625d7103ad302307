// Copy, export, save with turns, print, and the page dialogs (actions.cpp).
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
// Asks for one page (`last` 0) or a range of pages in dialog `dialogId`,
// whose number fields are `first` and `last`, labelled "LABEL (1 to N):";
// `logName` goes to the test log when it opens.  True with the numbers
// typed (`to` equal to `from` for one page), false when cancelled.
bool AskPages(int dialogId, const char* label, int first, int last, const char* logName,
              unsigned& from, unsigned& to);

}  // namespace rastel_view
