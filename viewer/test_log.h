// The viewer's test mode: with --test-log FILE the viewer appends one line
// per event to FILE, so that a test driving it from outside (xdotool under
// Xvfb) knows what it shows and can draw the same view with `rastel render`:
//
//   start grey-supported=G depth=D
//   open NAME pages=N                       a file was opened
//   message TEXT                            a message box was shown (lines joined by " | ")
//   draw page=P rect=L,T,R,B at=X,Y scale=S angle=A grey=G result=R
//                                           one DrawClipImageAtPoint call (point in device
//                                           pixels); S is N/D, or XN/XD,YN/YD when across and
//                                           down differ (true shape)
//   painted full=F page=P scale=S angle=A grey=G origin=X,Y view=W,H client=SX,SY,W,H us=T
//                                           a WM_PAINT ended; F: the whole client was painted;
//                                           origin, view: the view's top-left in client pixels
//                                           and its size; client: the client area on the
//                                           screen; T: microseconds the paint took
//   first-paint page=P pages=N open-us=T start-us=U
//                                           the first full paint after a file was opened: T
//                                           microseconds after the open began, U after the
//                                           process was created
//   status PART | PART | ...                the status bar's parts, when they changed
//   decoded all pages=N                     the background decoder has decoded every page
//   thumbnails client=SX,SY,W,H cell=C scroll=Y pages=A-B
//                                           the thumbnails pane was painted
//   dialog go-to | dialog range | dialog save TITLE | dialog print
//                                           a dialog was opened
//   copied view=W,H ok=K | copied page=P ok=K
//                                           Ctrl+C / Ctrl+Shift+C put a DIB on the clipboard
//   wrote pages=N file=PATH                 an export or Save turned pages ended
//   printed page=P scale=S angle=A at=X,Y view=W,H paper=W,H result=R
//                                           a page drawn on paper (or the test's bitmap)
//   about VERSION                           the About box was shown
//   tip TEXT                                the status bar shows the tip of a greyed-out item
//   exit blocks=B gdi=G                     closing: blocks still held, GDI objects of the process
//                                           (0 where the system does not count them)
//   library blocks=L gdi=O received=R       a build on the library's test hooks, after a file
//                                           was closed: the library's live blocks and GDI
//                                           objects, and the page blocks handed to the viewer
//
// Without --test-log nothing is written.
#pragma once

#include <string>

namespace rastel_view {

void OpenTestLog(const std::string& path);
bool TestLogging();
void TestLog(const std::string& line);

}  // namespace rastel_view
