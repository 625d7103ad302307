// What each result code of the library means, in the words the tool and
// the viewer show their users (one wording for both hosts).
#pragma once

#include <cstdint>
#include <string>

#include "rastel/image/rlo_image.h"

inline const char* RloResultText(int32_t code) {
  switch (code) {
    case RloErrorProbe:
      return "the screen's grey levels could not be measured";
    case RloErrorBadArgument:
      return "bad argument: an empty rectangle, a scale of 0, a view of 32768 pixels or more, "
             "or a reduction too strong for grey levels";
    case RloErrorNoMemory:
      return "out of memory, or a bitmap or device context could not be made";
    case RloErrorBadTiff:
      return "not a TIFF file, or its structure is damaged";
    case RloErrorUnsupported:
      return "coding not supported";
    case RloErrorDamagedData:
      return "coded data damaged beyond repair";
    case RloErrorDeviceDepth:
      return "grey views need a screen of 8, 16, 24 or 32 bits per pixel";
    case RloErrorEncoder:
      return "the encoder failed";
    case RloErrorFile:
      return "the file could not be created or written";
    default:
      return "failed";
  }
}

// A file whose chain of directories breaks off after `found` pages (cut
// short, or the next directory damaged): the warning, after "FILE: ".
inline std::string RloIncompleteFileText(bool cutShort, uint32_t found) {
  return "warning: " +
         (cutShort ? std::string("the file is cut short")
                   : "the directory of page " + std::to_string(found + 1) + " is damaged") +
         (found == 1 ? std::string("; only the first page is read")
                     : "; only the first " + std::to_string(found) + " pages are read");
}

// A page whose coded data, or strip `strip` of `strips`, lies beyond the
// end of the file: the failure, after "FILE, page N: ".
inline std::string RloStripBeyondEndText(uint32_t strip, uint32_t strips, int32_t code) {
  const std::string what = strips > 1
                               ? "strip " + std::to_string(strip) + " of " + std::to_string(strips)
                               : std::string("the coded data");
  return what + " lies beyond the end of the file, which is cut short or damaged (" +
         std::to_string(code) + ")";
}

// A page whose table of strips lies beyond the end of the file.
inline std::string RloStripTableBeyondEndText(int32_t code) {
  return "its table of strips lies beyond the end of the file, which is cut short or damaged (" +
         std::to_string(code) + ")";
}
