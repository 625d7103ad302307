// What each result code of the library means, in the words the tool and
// the viewer show their users (one wording for both hosts).
#pragma once

#include <cstdint>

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
      return "grey views need a screen of 8 or 16 bits per pixel";
    case RloErrorEncoder:
      return "the encoder failed";
    case RloErrorFile:
      return "the file could not be created or written";
    default:
      return "failed";
  }
}
