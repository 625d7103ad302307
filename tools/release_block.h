// Releasing a block the library handed out (the runs or line index of an
// image, a coded buffer): every such block is a locked movable global block
// known by its locked address, so it is unlocked and freed through the
// handle of that address.  One helper for the tool, its PDF writer and the
// viewer.
#pragma once

#include "rastel/image/rlo_image.h"

// True when the block was freed; false for a null address or one that is
// no block.
inline bool RloReleaseBlock(const void* address) {
  if (!address) return false;
  HGLOBAL handle = GlobalHandle(address);
  if (!handle) return false;
  GlobalUnlock(handle);
  return GlobalFree(handle) == nullptr;
}
