/* A host program as a developer would write one against an installed
 * rastel: plain C, only the installed headers, linked through the CMake
 * package, pkg-config or the Windows SDK archive.
 *
 *   host PAGE.tif PAGE.pbm WORKDIR
 *
 * Reads page 1 of PAGE.tif, checks its pixels against PAGE.pbm (netpbm's
 * rendering of the same page), turns it a quarter, makes a device bitmap of
 * it, releases every block as the README says, and merges a small INI file
 * with instaid.  Prints "ok WIDTH x HEIGHT" and exits 0, or says what
 * failed and exits 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "instaid/instaid.h"
#include "rastel/image/rlo_image.h"
#ifndef _WIN32
/* librastel.so also says how many lines the last decode had to replace. */
#include "rastel/decode/decode_report.h"
#endif

static uint32_t RLO_CALLBACK ReadFromFile(void* file, uint32_t offset, void* buffer,
                                          uint32_t count) {
  if (fseek((FILE*)file, (long)offset, SEEK_SET) != 0) return 0;
  return (uint32_t)fread(buffer, 1, count, (FILE*)file);
}

static void ReleaseBlock(const void* address) {
  if (!address) return;
  HGLOBAL handle = GlobalHandle(address);
  GlobalUnlock(handle);
  GlobalFree(handle);
}

static int Fail(const char* what) {
  printf("FAIL: %s\n", what);
  return 1;
}

/* A P4 file's size and rows (1 = black, rows padded to bytes). */
static unsigned char* ReadPbm(const char* path, int* width, int* height) {
  FILE* f = fopen(path, "rb");
  char magic[3] = {0};
  unsigned char* rows;
  size_t bytes;
  if (!f) return NULL;
  if (fscanf(f, "%2s %d %d", magic, width, height) != 3 || strcmp(magic, "P4") != 0 ||
      *width <= 0 || *height <= 0) {
    fclose(f);
    return NULL;
  }
  fgetc(f);
  bytes = (size_t)((*width + 7) / 8) * (size_t)*height;
  rows = (unsigned char*)malloc(bytes);
  if (rows && fread(rows, 1, bytes, f) != bytes) {
    free(rows);
    rows = NULL;
  }
  fclose(f);
  return rows;
}

static int SamePixels(const RloImage* page, const unsigned char* pbm) {
  const size_t stride = (size_t)((page->width + 31) / 32) * 4;
  const size_t pbmStride = (size_t)((page->width + 7) / 8);
  unsigned char* bits = (unsigned char*)malloc(stride * page->height);
  int same = 1;
  uint32_t y, x;
  if (!bits) return 0;
  ExpandRlosToBitmap(page, bits);
  for (y = 0; y < page->height && same; ++y)
    for (x = 0; x < page->width; ++x) {
      const int white = (bits[y * stride + x / 8] >> (7 - x % 8)) & 1;
      const int black = (pbm[y * pbmStride + x / 8] >> (7 - x % 8)) & 1;
      if (white == black) {
        printf("pixel %u,%u differs\n", (unsigned)x, (unsigned)y);
        same = 0;
        break;
      }
    }
  free(bits);
  return same;
}

static int MergeIni(const char* dir) {
  char source[1024], target[1024], line[256];
  FILE* f;
  int found = 0;
  snprintf(source, sizeof source, "%s/source.ini", dir);
  snprintf(target, sizeof target, "%s/target.ini", dir);
  f = fopen(source, "wb");
  if (!f) return 0;
  fputs("[Viewer]\r\nZoom=fit\r\n", f);
  fclose(f);
  f = fopen(target, "wb");
  if (!f) return 0;
  fputs("[Viewer]\r\nGrey=1\r\n", f);
  fclose(f);
  if (FastMergeINIFiles(0, source, target) != 1) return 0;
  f = fopen(target, "rb");
  if (!f) return 0;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "Zoom=fit", 8) == 0) found = 1;
  fclose(f);
  return found;
}

int main(int argc, char** argv) {
  RloImage page, turned;
  uint32_t number = 1;
  int32_t result;
  int width = 0, height = 0;
  unsigned char* pbm;
  HBITMAP bitmap = NULL;
  uint8_t* bits = NULL;
  FILE* file;
  if (argc != 4) return Fail("usage: host PAGE.tif PAGE.pbm WORKDIR");
  pbm = ReadPbm(argv[2], &width, &height);
  if (!pbm) return Fail("cannot read the reference PBM");
  file = fopen(argv[1], "rb");
  if (!file) return Fail("cannot open the page");
  memset(&page, 0, sizeof page);
  result = ReadCompressedImage(&page, &number, file, ReadFromFile);
  fclose(file);
  if (result != 0) return Fail("ReadCompressedImage failed");
  if ((int)page.width != width || (int)page.height != height) return Fail("wrong page size");
  if (!SamePixels(&page, pbm)) return Fail("pixels differ from the reference");
#ifndef _WIN32
  if (RloDamagedLineCount() != 0) return Fail("a clean page reported damaged lines");
#endif

  memset(&turned, 0, sizeof turned);
  if (Rotate(&page, &turned, 90) != 0) return Fail("Rotate failed");
  if (turned.width != page.height || turned.height != page.width) return Fail("turned size");
  ReleaseBlock(turned.runs);
  ReleaseBlock(turned.lineIndex);

  if (CreateBitmapForImage(&page, &bitmap, &bits) != 0 || !bitmap || !bits)
    return Fail("CreateBitmapForImage failed");
  DeleteObject(bitmap);
  ReleaseBlock(bits);

  if (!MergeIni(argv[3])) return Fail("FastMergeINIFiles did not add the key");

  printf("ok %u x %u\n", (unsigned)page.width, (unsigned)page.height);
  ReleaseBlock(page.runs);
  ReleaseBlock(page.lineIndex);
  free(pbm);
  return 0;
}
