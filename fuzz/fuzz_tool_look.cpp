// The rastel tool's own look at a TIFF directory (coding, strips, coded
// bytes), over arbitrary bytes: every read must stay inside the file, and
// a looping directory chain must end.
#include <cstdint>
#include <cstdio>

#include "tools/rastel/file_reader.cpp"
#include "tools/rastel/tiff_look.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  rastel_tool::FileSource source;
  source.file = file;
  source.size = size;
  for (uint32_t page = 1; page <= 3; ++page) {
    rastel_tool::PageLook look;
    if (rastel_tool::LookAtPage(source, page, look)) {
      (void)rastel_tool::CodingName(look);
      (void)rastel_tool::CodingToken(look);
    }
  }
  std::fclose(file);
  return 0;
}
