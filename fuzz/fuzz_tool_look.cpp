// The rastel tool's own look at the directories of a TIFF file, over
// arbitrary bytes: every read must stay inside the file, a looping
// directory chain must end, and the reasons and names it gives must be
// made without reading outside what it found.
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
  rastel_tool::FileLook look;
  if (rastel_tool::LookAtFile(source, look)) {
    for (size_t i = 0; i < look.pages.size(); ++i) {
      const rastel_tool::PageLook& page = look.pages[i];
      (void)rastel_tool::ReadableAlone(look, i);
      (void)rastel_tool::UnsupportedReason(page, static_cast<uint32_t>(i + 1), "f");
      (void)rastel_tool::CodingName(page);
      (void)rastel_tool::CodingToken(page);
      // The rebased view of the file reads what the file holds, with the
      // header naming this directory.
      rastel_tool::RebasedSource view{&source, page.offset, look.bigEndian};
      uint8_t header[8];
      if (rastel_tool::ReadRebased(&view, 0, header, 8) != (size < 8 ? size : 8)) __builtin_trap();
    }
  }
  (void)rastel_tool::ReadableAlone(look, look.pages.size());
  std::fclose(file);
  return 0;
}
