// GDI for systems other than Windows: bitmaps held in memory.
//
// Objects are validated against a registry, so a stale or foreign handle
// fails the call as it does on Windows instead of touching freed memory.
#ifndef _WIN32

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "rastel/platform/test_hooks.h"
#include "rastel/platform/win32.h"

namespace {

enum class Kind { Bitmap };

struct GdiObject {
  Kind kind;
};

struct Bitmap : GdiObject {
  int width = 0, height = 0, planes = 1, bitsPerPixel = 1;
  int stride = 0;  // bytes per row, rows aligned to 16 bits as in device bitmaps
  std::vector<uint8_t> bits;
};

std::mutex gdiLock;
std::unordered_set<const void*>& Objects() {
  static auto* objects = new std::unordered_set<const void*>();
  return *objects;
}

template <typename T>
T* Lookup(const void* handle, Kind kind) {
  if (!handle || !Objects().count(handle)) return nullptr;
  auto* o = static_cast<GdiObject*>(const_cast<void*>(handle));
  return o->kind == kind ? static_cast<T*>(o) : nullptr;
}

}  // namespace

extern "C" {

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (width < 0 || height < 0 || planes != 1 ||
      (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 32))
    return nullptr;
#ifdef RASTEL_TEST_HOOKS
  if (RloTestAcquire()) return nullptr;
#endif
  auto* b = new (std::nothrow) Bitmap();
  if (!b) return nullptr;
  b->kind = Kind::Bitmap;
  b->width = width;
  b->height = height;
  b->bitsPerPixel = static_cast<int>(bitsPerPixel);
  b->stride = ((width * static_cast<int>(bitsPerPixel) + 15) / 16) * 2;
  try {
    b->bits.assign(static_cast<size_t>(b->stride) * height, 0);
  } catch (...) {
    delete b;
    return nullptr;
  }
  if (bits && !b->bits.empty()) std::memcpy(b->bits.data(), bits, b->bits.size());
  std::lock_guard<std::mutex> guard(gdiLock);
  Objects().insert(b);
#ifdef RASTEL_TEST_HOOKS
  RloTestTrackGdiObjects(1);
#endif
  return reinterpret_cast<HBITMAP>(static_cast<GdiObject*>(b));
}

LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, LPVOID bits) {
  std::lock_guard<std::mutex> guard(gdiLock);
  auto* b = Lookup<Bitmap>(bitmap, Kind::Bitmap);
  if (!b || bytes < 0) return 0;
  size_t n = b->bits.size() < static_cast<size_t>(bytes) ? b->bits.size() : static_cast<size_t>(bytes);
  if (bits) std::memcpy(bits, b->bits.data(), n);
  return static_cast<LONG>(bits ? n : b->bits.size());
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> guard(gdiLock);
  if (!object || !Objects().count(object)) return FALSE;
  auto* o = static_cast<GdiObject*>(object);
  Objects().erase(object);
  if (o->kind == Kind::Bitmap) delete static_cast<Bitmap*>(o);
#ifdef RASTEL_TEST_HOOKS
  RloTestTrackGdiObjects(-1);
#endif
  return TRUE;
}

}  // extern "C"

#endif  // !_WIN32
