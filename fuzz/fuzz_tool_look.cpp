// The rastel tool's own look at the directories of a TIFF file, over
// arbitrary bytes: every read must stay inside the file, a looping
// directory chain must end, and the reasons and names it gives must be
// made without reading outside what it found.  The same bytes go through
// the tool's reader of PBM scans and its copy of pages into a multi-page
// file.
#include <cstdint>
#include <cstdio>

#include "tools/rastel/file_reader.cpp"
#include "tools/rastel/scan_input.cpp"
#include "tools/rastel/tiff_chain.cpp"
#include "tools/rastel/tiff_look.cpp"

namespace {

// The bytes as a scan (PBM or PGM, one image after another; PNG needs
// libpng, which this build lacks): the index finds only images whose
// pixels are in the file, and every run line made from one must be well
// formed and within its width.
void LookAtScan(rastel_tool::FileSource& source) {
  rastel_tool::ScanKind kind = rastel_tool::ScanKindOf(source);
  if (kind == rastel_tool::ScanKind::None) return;
  rastel_tool::ScanIndex index;
  std::string error, warning;
  if (!rastel_tool::IndexScan(source, kind, index, error, warning)) return;
  for (size_t k = 0; k < index.images.size() && k < 4; ++k) {
    const rastel_tool::ScanImage& at = index.images[k];
    if (uint64_t{at.width} * at.height > 4000000) continue;  // keep each input quick
    rastel_tool::Scan scan;
    if (!rastel_tool::ReadScanImage(source, index, k, 128, scan, error)) continue;
    if (scan.width != at.width || scan.height != at.height) __builtin_trap();
    RloImage image{};
    if (rastel_tool::MakeRunImage(scan, 200, 200, image) != 0) continue;
    for (uint32_t y = 0; y < image.height; ++y) {
      const int16_t* p = image.runs + image.lineIndex[y];
      if (p[0] != -1) __builtin_trap();
      size_t i = 1;
      while (p[i] < p[i + 1]) i += 2;
      const int w = static_cast<int>(scan.width);
      if (p[i] != w || p[i + 1] != w) __builtin_trap();
    }
    for (const void* block :
         {static_cast<const void*>(image.runs), static_cast<const void*>(image.lineIndex)}) {
      HGLOBAL handle = GlobalHandle(block);
      GlobalUnlock(handle);
      GlobalFree(handle);
    }
  }
}

// The bytes as a page file to copy into a multi-page file: the copy reads
// only what lies in the file.
void CopyAsPage(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  rastel_tool::TiffChain chain;
  std::string error;
  (void)chain.AppendAll(bytes, error);
  (void)chain.Finish();
}

}  // namespace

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
  LookAtScan(source);
  CopyAsPage(data, size);
  std::fclose(file);
  return 0;
}
