/*
 * Lets libtiff read and write a TIFF in a byte vector through client callbacks. OpenMemory passes
 * the MemoryFile as the handle, and the read, write and seek callbacks share its position, so the
 * MemoryFile must outlive the open TIFF.
 */
#include "tiff_memory.h"

#include <cstdio>
#include <cstring>

namespace bench_tiff {

namespace {

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  const uint64_t left = f->at < f->bytes.size() ? f->bytes.size() - f->at : 0;
  const uint64_t k = left < static_cast<uint64_t>(n) ? left : static_cast<uint64_t>(n);
  std::memcpy(buf, f->bytes.data() + f->at, static_cast<size_t>(k));
  f->at += k;
  return static_cast<tmsize_t>(k);
}
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  // Grows only when the write runs past the end; a gap left by an earlier seek is filled with
  // zeros.
  if (f->at + static_cast<uint64_t>(n) > f->bytes.size())
    f->bytes.resize(f->at + static_cast<uint64_t>(n));
  std::memcpy(f->bytes.data() + f->at, buf, static_cast<size_t>(n));
  f->at += static_cast<uint64_t>(n);
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  if (whence == SEEK_SET) f->at = off;
  if (whence == SEEK_CUR) f->at += off;
  if (whence == SEEK_END) f->at = f->bytes.size() + off;
  return f->at;
}
// The bytes stay with the caller after TIFFClose.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// 0 tells libtiff there is no mapping, so it reads through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

}  // namespace

TIFF* OpenMemory(MemoryFile& file, const char* mode) {
  file.at = 0;
  return TIFFClientOpen("page", mode, &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                        MemUnmap);
}

}  // namespace bench_tiff
