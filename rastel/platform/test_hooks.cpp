/*
 * Counts acquisitions to choose the one that fails, and separately keeps live totals moved by the
 * callers' signed deltas.
 */
#include "rastel/platform/test_hooks.h"

namespace {
long failAt = 0;
long acquisitions = 0;
long liveBlocks = 0;
long liveGdiObjects = 0;
}  // namespace

extern "C" {

void RloTestSetFailAt(long n) {
  failAt = n;
  acquisitions = 0;
}

long RloTestAcquisitions(void) { return acquisitions; }
long RloTestLiveBlocks(void) { return liveBlocks; }
long RloTestLiveGdiObjects(void) { return liveGdiObjects; }

int RloTestAcquire(void) {
  ++acquisitions;
  // Equality makes a single step fail: after RloTestSetFailAt(2) the second acquisition fails and
  // the third succeeds.
  return failAt != 0 && acquisitions == failAt;
}

void RloTestTrackBlocks(long delta) { liveBlocks += delta; }
void RloTestTrackGdiObjects(long delta) { liveGdiObjects += delta; }

}  // extern "C"
