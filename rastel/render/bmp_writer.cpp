// WriteBmpFromImage: a run-line image as an uncompressed 1-bit BMP file.
// The raster of CreateBitmapForImage already has the BMP row layout (rows
// padded to 4 bytes, most significant bit leftmost, 0 black, 1 white); the
// rows are written bottom line first.
#include <cstring>

#include "rastel/image/rlo_image.h"
#include "rastel/platform/platform.h"
#include "rastel/platform/rlo_memory.h"

namespace {

constexpr uint32_t kPixelOffset = 62;  // file header, information header, two colours
constexpr size_t kFileRecordBytes = 136;

struct FileRecord {
  HANDLE file;
};
static_assert(sizeof(FileRecord) <= kFileRecordBytes);

void Le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Le32(uint8_t* p, uint32_t v) {
  Le16(p, v);
  Le16(p + 2, v >> 16);
}

bool WriteAll(HANDLE file, const void* data, uint32_t bytes) {
  DWORD written = 0;
  return WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
}

}  // namespace

extern "C" RLO_EXPORT int32_t RLO_API WriteBmpFromImage(const RloImage* image,
                                                        const char* fileName) {
  // A coded image (the output of Compress) has no run lines to render.
  if (image->height && (!image->runs || !image->lineIndex)) return RloErrorUnsupported;
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  const int32_t made = CreateBitmapForImage(image, &bitmap, &bits);
  if (made != RloSuccess) return made;
  DeleteObject(bitmap);  // only the raster is needed

  const uint32_t stride = ((image->width + 31u) / 32u) * 4u, height = image->height;
  uint8_t head[kPixelOffset] = {};
  head[0] = 'B';
  head[1] = 'M';
  Le32(head + 2, kPixelOffset + stride * height);
  Le32(head + 10, kPixelOffset);
  Le32(head + 14, 40);
  Le32(head + 18, image->width);
  Le32(head + 22, height);  // positive: bottom-up rows
  Le16(head + 26, 1);
  Le16(head + 28, 1);
  // Compression, image size, resolutions and colour counts stay 0.
  // Colour 0 black (0, 0, 0, 0), colour 1 white.
  head[58] = head[59] = head[60] = 255;

  auto* record = static_cast<FileRecord*>(rastel::BlockAlloc(kFileRecordBytes, true));
  if (!record) {
    rastel::BlockFree(bits);
    return RloErrorNoMemory;
  }
  int32_t result = RloSuccess;
  record->file = CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (record->file == INVALID_HANDLE_VALUE) {
    result = RloErrorFile;
  } else {
    bool ok = WriteAll(record->file, head, 14) && WriteAll(record->file, head + 14, 40) &&
              WriteAll(record->file, head + 54, 8);
    for (uint32_t i = height; ok && i-- > 0;)
      ok = WriteAll(record->file, bits + static_cast<size_t>(i) * stride, stride);
    if (!CloseHandle(record->file) || !ok) result = RloErrorFile;
  }
  rastel::BlockFree(record);
  rastel::BlockFree(bits);
  return result;
}
