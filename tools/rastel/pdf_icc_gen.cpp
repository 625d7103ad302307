// Build-time generator: writes the grey output-intent profile as the body
// of a C array (for builds that cannot link Little CMS, the Windows tool).
#include <cstdio>

#include "pdf_icc.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pdf_icc_gen OUT.inc\n");
    return 2;
  }
  const std::vector<uint8_t> icc = rastel_pdf::MakeGreyIccProfile();
  if (icc.empty()) return 1;
  std::FILE* f = std::fopen(argv[1], "w");
  if (!f) return 1;
  for (size_t k = 0; k < icc.size(); ++k)
    std::fprintf(f, "%u,%s", icc[k], k % 16 == 15 ? "\n" : "");
  std::fprintf(f, "\n");
  return std::fclose(f) == 0 ? 0 : 1;
}
