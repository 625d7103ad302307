/* spandsp-encode: codes a PBM page with the T.4/T.6 coder of spandsp and
 * writes the raw coded stream exactly as the coder delivers it.
 *
 *   spandsp-encode CODING LINES-PER-MM MIN-BITS IN.pbm OUT.raw
 *
 * CODING is t4-1d, t4-2d or t6.  LINES-PER-MM (3.85, 7.7 or 15.4) is the
 * vertical resolution written into the coder's input file; the coder takes
 * its K factor from it (2 at standard, 4 at fine resolution).  MIN-BITS is
 * the least number of bits per coded row: the coder puts fill bits before
 * the EOL of shorter rows (0 for none).
 *
 * spandsp reads its pages from TIFF files through libtiff, so the PBM is
 * first stored as an uncompressed TIFF (a plain copy of its bits).  The
 * stream comes out in transmission order with the first bit of each byte in
 * its least significant bit. */
#include <spandsp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tiffio.h>

static int fail(const char *what) {
  fprintf(stderr, "spandsp-encode: %s\n", what);
  return 1;
}

static int number(FILE *in) {
  int c, v = 0;
  do {
    c = getc(in);
    if (c == '#')
      while (c != '\n' && c != EOF) c = getc(in);
  } while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
  if (c < '0' || c > '9') return -1;
  while (c >= '0' && c <= '9') {
    v = v * 10 + (c - '0');
    c = getc(in);
  }
  return v;
}

int main(int argc, char **argv) {
  if (argc != 6)
    return fail("usage: spandsp-encode t4-1d|t4-2d|t6 LINES-PER-MM MIN-BITS IN.pbm OUT.raw");
  int coding;
  if (strcmp(argv[1], "t4-1d") == 0)
    coding = T4_COMPRESSION_ITU_T4_1D;
  else if (strcmp(argv[1], "t4-2d") == 0)
    coding = T4_COMPRESSION_ITU_T4_2D;
  else if (strcmp(argv[1], "t6") == 0)
    coding = T4_COMPRESSION_ITU_T6;
  else
    return fail("unknown coding");
  const double linesPerMm = atof(argv[2]);
  const int minBits = atoi(argv[3]);

  FILE *in = fopen(argv[4], "rb");
  if (!in) return fail("cannot open the PBM");
  if (getc(in) != 'P' || getc(in) != '4') return fail("not a raw PBM");
  const int width = number(in), height = number(in);
  if (width <= 0 || height <= 0) return fail("bad PBM size");
  const size_t rowBytes = (size_t)(width + 7) / 8;
  uint8_t *bits = malloc(rowBytes * (size_t)height);
  if (!bits || fread(bits, rowBytes, (size_t)height, in) != (size_t)height)
    return fail("short PBM");
  fclose(in);

  char tiffPath[4096];
  snprintf(tiffPath, sizeof tiffPath, "%s.in.tif", argv[5]);
  TIFF *tif = TIFFOpen(tiffPath, "w");
  if (!tif) return fail("cannot write the coder's input file");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, (uint32_t)height);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 80.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, (float)(linesPerMm * 10.0));
  for (int y = 0; y < height; ++y)
    if (TIFFWriteScanline(tif, bits + rowBytes * (size_t)y, (uint32_t)y, 0) < 0)
      return fail("cannot write a row");
  TIFFClose(tif);
  free(bits);

  t4_tx_state_t *t4 = t4_tx_init(NULL, tiffPath, -1, -1);
  if (!t4) return fail("the coder refuses its input file");
  t4_tx_set_tx_encoding(t4, coding);
  t4_tx_set_min_bits_per_row(t4, minBits);
  t4_tx_set_header_info(t4, NULL);
  if (t4_tx_start_page(t4)) return fail("the coder cannot start the page");
  FILE *out = fopen(argv[5], "wb");
  if (!out) return fail("cannot write the stream");
  uint8_t chunk[4096];
  int n;
  do {
    n = t4_tx_get_chunk(t4, chunk, (int)sizeof chunk);
    if (n > 0 && fwrite(chunk, 1, (size_t)n, out) != (size_t)n) return fail("write error");
  } while (n == (int)sizeof chunk);
  if (fclose(out) != 0) return fail("write error");
  t4_tx_end_page(t4);
  t4_tx_free(t4);
  remove(tiffPath);
  return 0;
}
