/* Fault injection and resource accounting for test builds.
 *
 * Compiled in only when RASTEL_TEST_HOOKS is defined (the static library the
 * tests link; never the shipped librastel.so or rastel.dll).  Every
 * acquisition of a resource by the library (a global or local block, a
 * reallocation, a GDI bitmap, device context or palette) counts as one step;
 * RloTestSetFailAt(n) makes the n-th step from now fail the way the platform
 * reports failure (a null handle).  The live counters let a test prove that a
 * failure path released everything. */
#ifndef RASTEL_PLATFORM_TEST_HOOKS_H
#define RASTEL_PLATFORM_TEST_HOOKS_H

#ifdef RASTEL_TEST_HOOKS

#ifdef __cplusplus
extern "C" {
#endif

/* The n-th acquisition from now fails (1 = the next one); 0 turns failures off.
 * Also restarts the acquisition count. */
void RloTestSetFailAt(long n);
/* Acquisitions since the last RloTestSetFailAt. */
long RloTestAcquisitions(void);
/* Global and local blocks that are currently allocated. */
long RloTestLiveBlocks(void);
/* GDI objects (bitmaps, device contexts, palettes) that currently exist. */
long RloTestLiveGdiObjects(void);

/* For the platform layer: count one acquisition; non-zero when it must fail. */
int RloTestAcquire(void);
void RloTestTrackBlocks(long delta);
void RloTestTrackGdiObjects(long delta);

#ifdef __cplusplus
}
#endif

#endif /* RASTEL_TEST_HOOKS */
#endif /* RASTEL_PLATFORM_TEST_HOOKS_H */
