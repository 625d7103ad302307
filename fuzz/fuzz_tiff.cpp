// ReadCompressedImage on arbitrary bytes through an in-memory read
// function: the page count, then one of pages 1 to 4 (chosen by the
// input's last byte), so that pages behind refused or damaged directories
// are reached too.  Any result but the reader's codes, a decoded image whose run
// lines do not expand, or a block left behind is a failure.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rastel/image/rlo_image.h"
#include "rastel/platform/rlo_memory.h"
#include "rastel/platform/test_hooks.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
};

uint32_t RLO_CALLBACK ReadInput(void* context, uint32_t offset, void* buffer, uint32_t count) {
  const auto* in = static_cast<const Input*>(context);
  if (offset >= in->size) return 0;
  const size_t n = in->size - offset < count ? in->size - offset : count;
  std::memcpy(buffer, in->data + offset, n);
  return static_cast<uint32_t>(n);
}

bool IsReaderResult(int32_t r) { return r == 0 || (r >= 102 && r <= 105); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{data, size};
  const long blocks = RloTestLiveBlocks();

  uint32_t pages = 0;
  RloImage image{};
  const int32_t counted = ReadCompressedImage(&image, &pages, &input, ReadInput);
  if (counted != 0 && counted != 103) __builtin_trap();
  if (counted == 0 && pages > 65535) __builtin_trap();

  uint32_t page = 1 + (size ? data[size - 1] & 3 : 0);
  const int32_t result = ReadCompressedImage(&image, &page, &input, ReadInput);
  if (!IsReaderResult(result)) __builtin_trap();
  if (result == 0) {
    if (image.type != TypeRuns || !image.runs || !image.lineIndex) __builtin_trap();
    if (image.lineIndex[image.height] != image.runsLength) __builtin_trap();
    // Expanding walks every run line: a malformed one shows under ASan.
    const size_t stride = static_cast<size_t>((image.width + 31) / 32) * 4;
    if (stride * image.height <= (size_t{1} << 20)) {
      std::vector<uint8_t> bits(stride * image.height);
      ExpandRlosToBitmap(&image, bits.data());
    }
    rastel::BlockFree(image.runs);
    rastel::BlockFree(image.lineIndex);
  } else if (image.runs || image.lineIndex) {
    __builtin_trap();
  }
  if (RloTestLiveBlocks() != blocks) __builtin_trap();
  return 0;
}
