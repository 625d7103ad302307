// WriteTiffFromImage: one image as a single-page, single-strip TIFF file in
// T.4 one-dimensional or T.6 coding.
//
// Layout (N coded bytes, numbers in the machine's byte order, which the
// header names): header 8, the strip at 8, the two resolutions at 8 + N and
// 16 + N, the software text at 24 + N, the directory of thirteen entries at
// 43 + N (not padded to an even offset), 205 + N bytes in all.
//
// A resolution of 0 (the image has none) is not written as an entry, so
// that readers see no resolution rather than 0 dots per inch, and without
// either resolution there is no ResolutionUnit either: down to ten
// entries, 169 + N bytes, everything else at the same place (the unused
// resolution bytes stay where they are).
#include <cstring>

#include "rastel/encode/encoder.h"
#include "rastel/image/codings.h"
#include "rastel/image/rlo_image.h"
#include "rastel/platform/platform.h"
#include "rastel/platform/rlo_memory.h"
#include "rastel/tiff/tiff_tags.h"

namespace {

using rastel::BlockAlloc;
using rastel::BlockFree;
using namespace rastel::tiff;

constexpr char kSoftwareText[] = "Quib Software GmbH";
constexpr uint32_t kSoftwareBytes = sizeof kSoftwareText;  // with its NUL: 19
static_assert(kSoftwareBytes == 19);
constexpr uint16_t kEntries = 13;    // at most; 10 without resolutions
constexpr size_t kEntryBlock = 160;  // 13 entries and the next-directory offset
static_assert(kEntryBlock == kEntryBytes * kEntries + 4);
constexpr size_t kFileRecordBytes = 136;

// The open file of one write, kept in its own small block for the call.
struct FileRecord {
  HANDLE file;
};
static_assert(sizeof(FileRecord) <= kFileRecordBytes);

void PutEntry(uint8_t* entries, int index, uint16_t tag, uint16_t type, uint32_t count,
              uint32_t value) {
  uint8_t* e = entries + kEntryBytes * index;
  std::memcpy(e, &tag, 2);
  std::memcpy(e + 2, &type, 2);
  std::memcpy(e + 4, &count, 4);
  if (type == kShort) {
    const auto v = static_cast<uint16_t>(value);
    std::memcpy(e + 8, &v, 2);  // SHORT values lie in the first two bytes
  } else {
    std::memcpy(e + 8, &value, 4);
  }
}

bool WriteAll(HANDLE file, const void* data, uint32_t bytes) {
  DWORD written = 0;
  return WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
}

}  // namespace

extern "C" RLO_EXPORT int32_t RLO_API WriteTiffFromImage(const RloImage* image, uint32_t code,
                                                         const char* fileName) {
  RloImage coded;
  bool made = false;
  if (image->type == TypeT4OneD || image->type == TypeT6) {
    if ((image->type == TypeT4OneD) != (code == CodeT4OneD) ||
        (image->type == TypeT6) != (code == CodeT6))
      return RloErrorBadArgument;
    // T.4 lines wider than the one-dimensional decoder reads would make a
    // file that this library cannot read back.
    if (image->type == TypeT4OneD && image->width > rastel::kT4OneDMaxWidth) {
      return RloErrorBadArgument;
    }
    std::memcpy(&coded, image, sizeof coded);
  } else {
    const int32_t r = Compress(image, &coded, code);
    if (r != RloSuccess) return r;
    made = true;
  }
  auto release = [&] {
    if (made) BlockFree(coded.runs);
  };

  auto* entries = static_cast<uint8_t*>(BlockAlloc(kEntryBlock, true));
  auto* header = static_cast<uint8_t*>(BlockAlloc(kHeaderBytes, true));
  if (!entries || !header) {
    BlockFree(entries);
    BlockFree(header);
    release();
    return RloErrorNoMemory;
  }

  const uint32_t n = coded.runsLength;
  const uint32_t probe = 0x11223344;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  header[0] = header[1] = first == 0x44 ? 'I' : 'M';
  const uint16_t magic = 42;
  std::memcpy(header + 2, &magic, 2);
  const uint32_t directory = 43 + n;
  std::memcpy(header + 4, &directory, 4);

  const bool t6 = code == CodeT6;
  int count = 0;
  PutEntry(entries, count++, kNewSubfileType, kLong, 1, 0);
  PutEntry(entries, count++, kImageWidth, kLong, 1, coded.width);
  PutEntry(entries, count++, kImageLength, kLong, 1, coded.height);
  // The code is one that Compress codes (or the coded image's own): it has a row.
  PutEntry(entries, count++, kCompression, kShort, 1, rastel::CodingOfCode(code)->compression);
  // Black runs are coded as black.
  PutEntry(entries, count++, kPhotometric, kShort, 1, kWhiteIsZero);
  PutEntry(entries, count++, kStripOffsets, kLong, 1, kHeaderBytes);
  PutEntry(entries, count++, kRowsPerStrip, kLong, 1, coded.height);
  PutEntry(entries, count++, kStripByteCounts, kLong, 1, n);
  if (coded.xResolution) PutEntry(entries, count++, kXResolution, kRational, 1, 8 + n);
  if (coded.yResolution) PutEntry(entries, count++, kYResolution, kRational, 1, 16 + n);
  PutEntry(entries, count++, t6 ? kT6Options : kT4Options, kLong, 1, 0);
  if (coded.xResolution || coded.yResolution) {
    PutEntry(entries, count++, kResolutionUnit, kShort, 1, kUnitInch);
  }
  PutEntry(entries, count++, kSoftware, kAscii, kSoftwareBytes, 24 + n);
  // The next-directory offset (0) follows the last entry in the zeroed block.
  const auto entryCount = static_cast<uint16_t>(count);
  const uint32_t entryBytes = kEntryBytes * entryCount + 4;

  uint32_t resolutions[4] = {coded.xResolution, 1, coded.yResolution, 1};

  int32_t result = RloSuccess;
  auto* record = static_cast<FileRecord*>(BlockAlloc(kFileRecordBytes, true));
  if (!record) {
    result = RloErrorFile;
  } else {
    record->file = CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (record->file == INVALID_HANDLE_VALUE) {
      result = RloErrorFile;
    } else {
      // Every write is checked: a short write anywhere leaves a damaged
      // file, which must not be reported as written.
      const bool ok =
          WriteAll(record->file, header, kHeaderBytes) && WriteAll(record->file, coded.runs, n) &&
          WriteAll(record->file, resolutions, sizeof resolutions) &&
          WriteAll(record->file, kSoftwareText, kSoftwareBytes) &&
          WriteAll(record->file, &entryCount, 2) && WriteAll(record->file, entries, entryBytes);
      if (!CloseHandle(record->file) || !ok) result = RloErrorFile;
    }
    BlockFree(record);
  }
  BlockFree(entries);
  BlockFree(header);
  release();
  return result;
}
