// GDI for systems other than Windows: bitmaps, device contexts and palettes
// held in memory, with the Win32 behaviour the library and its hosts use.
//
// Objects are validated against a registry, so a stale or foreign handle
// fails the call as it does on Windows instead of touching freed memory.
//
// The display is a screen whose size and depth a host or a test chooses
// with RloSetScreen (default 1024 x 768, 32 bits).  Its answers to
// GetDeviceCaps, its default system palette on 8 bits and its 16-bit pixel
// encoding (5-5-5) are those a Windows program gets on such a screen.  Every
// device context belongs to the display: a memory context reports the
// display's capabilities and holds a bitmap of 1 bit or of the display's
// depth (or 32 bits, which every display accepts).

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "rastel/platform/bitmap_to_fill.h"
#include "rastel/platform/test_hooks.h"
#include "rastel/platform/win32.h"

namespace {

enum class Kind { Bitmap, Dc, Palette };

struct GdiObject {
  Kind kind;
  bool stock = false;    // shared default objects: never deleted
  bool deleted = false;  // deleted while selected: goes when deselected
};

// A bitmap's pixels: a plain array, filled once from the caller's bits (or
// with a value) without first clearing it.
//
// A viewer makes and deletes a bitmap of the same size for every paint.  The
// last array given back is kept for the next bitmap that fits it, so large
// views do not fault their pages in afresh each time (not in test builds,
// where the sanitizers must see every array come and go).
class PixelBuffer {
 public:
  PixelBuffer() = default;
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;
  ~PixelBuffer() { clear(); }

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
#ifndef RASTEL_TEST_HOOKS
    if (bytes_) {
      spare_ = std::move(bytes_);
      spareCapacity_ = capacity_;
    }
#endif
    bytes_.reset();
    size_ = capacity_ = 0;
  }
  // False when the memory cannot be had (the buffer is then empty).  With
  // `keep` the pixels are left as they are (the caller writes them all).
  bool Fill(size_t size, const void* from, uint8_t value, bool keep = false) {
    clear();
    if (size == 0) return true;
    if (spare_ && spareCapacity_ >= size && spareCapacity_ / 2 <= size) {
      bytes_ = std::move(spare_);
      capacity_ = spareCapacity_;
      spareCapacity_ = 0;
    } else {
      bytes_.reset(new (std::nothrow) uint8_t[size]);
      if (!bytes_) return false;
      capacity_ = size;
    }
    size_ = size;
    if (from)
      std::memcpy(bytes_.get(), from, size);
    else if (!keep)
      std::memset(bytes_.get(), value, size);
#ifdef RASTEL_TEST_HOOKS
    else
      std::memset(bytes_.get(), 0xA5, size);  // a pixel left unwritten shows
#endif
    return true;
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0, capacity_ = 0;
  static std::unique_ptr<uint8_t[]> spare_;
  static size_t spareCapacity_;
};

std::unique_ptr<uint8_t[]> PixelBuffer::spare_;
size_t PixelBuffer::spareCapacity_ = 0;

struct Bitmap : GdiObject {
  int width = 0, height = 0, bitsPerPixel = 1;
  int stride = 0;  // bytes per row, rows aligned to 16 bits as in device bitmaps
  PixelBuffer bits;
  struct Dc* selectedInto = nullptr;
};

struct Palette : GdiObject {
  std::vector<PALETTEENTRY> entries;
  int selections = 0;  // device contexts holding it
};

struct Dc : GdiObject {
  bool screen = false;       // the display's own context (GetDC), else a memory context
  int depth = 32;            // bits per pixel of the display it belongs to
  Bitmap* bitmap = nullptr;  // memory context: the selected bitmap
  Palette* palette = nullptr;
  COLORREF text = RGB(0, 0, 0);
  COLORREF background = RGB(255, 255, 255);
};

struct Screen {
  int width = 1024, height = 768, depth = 32;
  Bitmap surface;  // what GetDC's context draws on; made at first use
};

std::recursive_mutex gdiLock;
Screen gScreen;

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

void Register(GdiObject* o, bool counted) {
  Objects().insert(o);
#ifdef RASTEL_TEST_HOOKS
  if (counted) RloTestTrackGdiObjects(1);
#else
  (void)counted;
#endif
}

// A new object of `kind`, not yet registered, or null.  In test builds an
// object that counts (one a host creates) is an acquisition, which the test
// hooks may make fail.
template <typename T>
T* NewObject(Kind kind, bool counted) {
#ifdef RASTEL_TEST_HOOKS
  if (counted && RloTestAcquire()) return nullptr;
#else
  (void)counted;
#endif
  auto* o = new (std::nothrow) T();
  if (o) o->kind = kind;
  return o;
}

void Unregister(GdiObject* o, bool counted) {
  Objects().erase(o);
#ifdef RASTEL_TEST_HOOKS
  if (counted) RloTestTrackGdiObjects(-1);
#else
  (void)counted;
#endif
}

// The default system palette of a 256-colour display: the twenty static
// colours at indices 0-9 and 246-255, and between them the colour cube and
// greys laid out as the Windows layer of an X server's 8-bit display gives
// them (a 6 x 7 x 5 cube around indices 10-95 and 160-245, a 4-level cube,
// seven greys and black at 96-159).
const std::vector<PALETTEENTRY>& SystemPalette() {
  static const std::vector<PALETTEENTRY> palette = [] {
    std::vector<PALETTEENTRY> p(256);
    const BYTE low[10][3] = {{0, 0, 0},       {128, 0, 0},    {0, 128, 0},   {128, 128, 0},
                             {0, 0, 128},     {128, 0, 128},  {0, 128, 128}, {192, 192, 192},
                             {192, 220, 192}, {166, 202, 240}};
    const BYTE high[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                              {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                              {0, 255, 255},   {255, 255, 255}};
    auto set = [&p](int i, int r, int g, int b) {
      p[i] = PALETTEENTRY{static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b), 0};
    };
    for (int i = 0; i < 10; ++i) {
      set(i, low[i][0], low[i][1], low[i][2]);
      set(246 + i, high[i][0], high[i][1], high[i][2]);
    }
    int slot = 10;
    for (int b = 0; b < 5 && slot < 246; ++b)
      for (int g = 0; g < 7 && slot < 246; ++g)
        for (int r = 0; r < 6 && slot < 246; ++r) {
          if (r == 0 && g == 0 && b == 0) continue;
          if (slot == 96) slot = 160;
          set(slot++, 63 + 38 * r, 63 + 32 * g, 63 + 38 * b);
        }
    slot = 96;
    const int level[4] = {0, 85, 170, 255};
    for (int r : level)
      for (int g : level)
        for (int b : level) {
          auto corner = [](int v) { return v == 0 || v == 255; };
          if (corner(r) && corner(g) && corner(b)) continue;
          set(slot++, r, g, b);
        }
    for (int v : {21, 42, 64, 106, 149, 191, 213}) set(slot++, v, v, v);
    set(slot, 0, 0, 0);
    return p;
  }();
  return palette;
}

// A stock object of `kind`, filled by `fill` and registered: never deleted,
// never counted.
template <typename T, typename Fill>
T* MakeStock(Kind kind, Fill fill) {
  auto* o = new T();
  o->kind = kind;
  o->stock = true;
  fill(*o);
  Register(o, false);
  return o;
}

// The palette every context holds at first: the twenty static colours.
Palette* DefaultPalette() {
  static Palette* palette = MakeStock<Palette>(Kind::Palette, [](Palette& p) {
    const auto& system = SystemPalette();
    for (int i = 0; i < 10; ++i) p.entries.push_back(system[i]);
    for (int i = 246; i < 256; ++i) p.entries.push_back(system[i]);
  });
  return palette;
}

// The 1 x 1 monochrome bitmap every memory context holds at first.
Bitmap* StockBitmap() {
  static Bitmap* bitmap = MakeStock<Bitmap>(Kind::Bitmap, [](Bitmap& b) {
    b.width = b.height = 1;
    b.stride = 2;
    b.bits.Fill(2, nullptr, 0);
  });
  return bitmap;
}

// A bitmap or palette deleted while a context held it goes once no
// context holds it any more, as on Windows.
void ReleaseIfDeleted(Bitmap* b) {
  if (b && b->deleted && !b->selectedInto) {
    Objects().erase(b);
    delete b;
  }
}

void ReleaseIfDeleted(Palette* p) {
  if (p && p->deleted && p->selections == 0) {
    Objects().erase(p);
    delete p;
  }
}

int NearestIndex(const std::vector<PALETTEENTRY>& entries, COLORREF c) {
  int best = 0;
  long bestDistance = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const long dr = entries[i].peRed - GetRValue(c), dg = entries[i].peGreen - GetGValue(c),
               db = entries[i].peBlue - GetBValue(c);
    const long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

int StrideOf(int width, int bitsPerPixel) { return ((width * bitsPerPixel + 15) / 16) * 2; }

bool EnsureSurface() {
  Bitmap& s = gScreen.surface;
  if (s.width == gScreen.width && s.height == gScreen.height && s.bitsPerPixel == gScreen.depth &&
      !s.bits.empty())
    return true;
  s.kind = Kind::Bitmap;
  s.width = gScreen.width;
  s.height = gScreen.height;
  s.bitsPerPixel = gScreen.depth;
  s.stride = StrideOf(s.width, s.bitsPerPixel);
  return s.bits.Fill(static_cast<size_t>(s.stride) * s.height, nullptr, 0xFF);
}

// Where a context draws: the selected bitmap, or the display's surface.
Bitmap* Surface(Dc* dc) {
  if (!dc->screen) return dc->bitmap;
  return EnsureSurface() ? &gScreen.surface : nullptr;
}

// Pixel values of a surface and their colours.  A 1-bit pixel is 1 for the
// background (white) and 0 for the text colour (black); 8-bit pixels are
// indices of the system palette; 16-bit pixels are 5-5-5; 32-bit pixels
// are blue, green, red, 0.
uint32_t ReadPixel(const Bitmap& b, int x, int y) {
  const uint8_t* row = b.bits.data() + static_cast<size_t>(y) * b.stride;
  switch (b.bitsPerPixel) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 8:
      return row[x];
    case 16:
      return static_cast<uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
    default: {
      const uint8_t* p = row + 4 * x;
      return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    }
  }
}

void WritePixel(Bitmap& b, int x, int y, uint32_t v) {
  uint8_t* row = b.bits.data() + static_cast<size_t>(y) * b.stride;
  switch (b.bitsPerPixel) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>(v ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case 8:
      row[x] = static_cast<uint8_t>(v);
      break;
    case 16:
      row[2 * x] = static_cast<uint8_t>(v);
      row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      break;
    default: {
      uint8_t* p = row + 4 * x;
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      p[3] = 0;
    }
  }
}

uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }

// Pixel value of a colour on a surface; on 1 bit the nearer of black and white.
uint32_t PixelOf(int bitsPerPixel, COLORREF c) {
  switch (bitsPerPixel) {
    case 1:
      return GetRValue(c) + GetGValue(c) + GetBValue(c) >= 384;
    case 8:
      return static_cast<uint32_t>(NearestIndex(SystemPalette(), c));
    case 16:
      return ((GetRValue(c) >> 3u) << 10) | ((GetGValue(c) >> 3u) << 5) | (GetBValue(c) >> 3u);
    default:
      return static_cast<uint32_t>(GetBValue(c)) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
             (static_cast<uint32_t>(GetRValue(c)) << 16);
  }
}

COLORREF ColourOf(int bitsPerPixel, uint32_t v) {
  switch (bitsPerPixel) {
    case 1:
      return v ? RGB(255, 255, 255) : RGB(0, 0, 0);
    case 8: {
      const PALETTEENTRY& e = SystemPalette()[v & 0xFF];
      return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    case 16:
      return RGB(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
    default:
      return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
}

Bitmap* NewBitmap(int width, int height, int bitsPerPixel, const void* bits, bool keep = false) {
  auto* b = NewObject<Bitmap>(Kind::Bitmap, true);
  if (!b) return nullptr;
  b->width = width;
  b->height = height;
  b->bitsPerPixel = bitsPerPixel;
  b->stride = StrideOf(width, bitsPerPixel);
  if (!b->bits.Fill(static_cast<size_t>(b->stride) * height, bits, 0, keep)) {
    delete b;
    return nullptr;
  }
  Register(b, true);
  return b;
}

bool ValidDepth(int bitsPerPixel) {
  return bitsPerPixel == 1 || bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 32;
}

// Eight monochrome pixels (one source byte, leftmost pixel in bit 7) as
// 8, 16 or 32-bit ones: `zero` where a bit is 0, `one` where it is 1.
// SSE2 makes a lane mask of every bit at once and blends the two values.
template <typename Pixel>
[[gnu::target("sse2")]] inline void EightPixels(uint8_t byte, __m128i zero, __m128i one,
                                                uint8_t* out) {
  if constexpr (sizeof(Pixel) == 1) {
    // Eight copies of the byte in the low lanes; the high lanes are unused.
    const __m128i copies = _mm_set1_epi8(static_cast<char>(byte));
    const __m128i bit = _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i clear = _mm_cmpeq_epi8(_mm_and_si128(copies, bit), _mm_setzero_si128());
    const __m128i v = _mm_or_si128(_mm_and_si128(clear, zero), _mm_andnot_si128(clear, one));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
  } else if constexpr (sizeof(Pixel) == 2) {
    const __m128i copies = _mm_set1_epi16(byte);
    const __m128i bit = _mm_setr_epi16(128, 64, 32, 16, 8, 4, 2, 1);
    const __m128i clear = _mm_cmpeq_epi16(_mm_and_si128(copies, bit), _mm_setzero_si128());
    const __m128i v = _mm_or_si128(_mm_and_si128(clear, zero), _mm_andnot_si128(clear, one));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  } else {
    const __m128i copies = _mm_set1_epi32(byte);
    const __m128i high = _mm_setr_epi32(128, 64, 32, 16), low = _mm_setr_epi32(8, 4, 2, 1);
    const __m128i clearHigh = _mm_cmpeq_epi32(_mm_and_si128(copies, high), _mm_setzero_si128());
    const __m128i clearLow = _mm_cmpeq_epi32(_mm_and_si128(copies, low), _mm_setzero_si128());
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm_or_si128(_mm_and_si128(clearHigh, zero), _mm_andnot_si128(clearHigh, one)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                     _mm_or_si128(_mm_and_si128(clearLow, zero), _mm_andnot_si128(clearLow, one)));
  }
}

// A pixel value in every lane of its width.
template <typename Pixel>
[[gnu::target("sse2")]] inline __m128i EveryLane(uint32_t v) {
  if constexpr (sizeof(Pixel) == 1)
    return _mm_set1_epi8(static_cast<char>(v));
  else if constexpr (sizeof(Pixel) == 2)
    return _mm_set1_epi16(static_cast<short>(v));
  else
    return _mm_set1_epi32(static_cast<int>(v));
}

// Monochrome pixels to 8, 16 or 32-bit ones, eight at a time where the
// source is byte-aligned.  The rectangle lies within both surfaces.
template <typename Pixel>
[[gnu::target("sse2")]] [[gnu::force_align_arg_pointer]] void ExpandMono(Bitmap& to, int x, int y,
                                                                         int width, int height,
                                                                         const Bitmap& from, int sx,
                                                                         int sy, uint32_t zero,
                                                                         uint32_t one) {
  const Pixel values[2] = {static_cast<Pixel>(zero), static_cast<Pixel>(one)};
  const __m128i zeros = EveryLane<Pixel>(zero), ones = EveryLane<Pixel>(one);
  for (int r = 0; r < height; ++r) {
    const uint8_t* row = from.bits.data() + static_cast<size_t>(sy + r) * from.stride;
    uint8_t* outRow = to.bits.data() + static_cast<size_t>(y + r) * to.stride +
                      static_cast<size_t>(x) * sizeof(Pixel);
    int c = 0;
    for (; c < width && ((sx + c) & 7); ++c) {
      const int px = sx + c;
      const Pixel v = values[(row[px >> 3] >> (7 - (px & 7))) & 1];
      std::memcpy(outRow + c * sizeof(Pixel), &v, sizeof v);
    }
    for (; c + 8 <= width; c += 8)
      EightPixels<Pixel>(row[(sx + c) >> 3], zeros, ones, outRow + c * sizeof(Pixel));
    for (; c < width; ++c) {
      const int px = sx + c;
      const Pixel v = values[(row[px >> 3] >> (7 - (px & 7))) & 1];
      std::memcpy(outRow + c * sizeof(Pixel), &v, sizeof v);
    }
  }
}

// The eight bits of `row` (of `bytes` bytes, first pixel in the high bit)
// from bit `at` on; bits past the row read as 0.
inline uint8_t BitsAt(const uint8_t* row, size_t bytes, size_t at) {
  const size_t i = at >> 3, shift = at & 7;
  const unsigned hi = i < bytes ? row[i] : 0;
  if (!shift) return static_cast<uint8_t>(hi);
  const unsigned lo = i + 1 < bytes ? row[i + 1] : 0;
  return static_cast<uint8_t>(hi << shift | lo >> (8 - shift));
}

// The 64 bits of `row` from bit `at` on, first pixel in the high bit; the
// caller makes sure that nine bytes from at / 8 lie in the row.
inline uint64_t WordAt(const uint8_t* row, size_t at) {
  uint8_t b[9];
  std::memcpy(b, row + (at >> 3), 9);
  uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v = v << 8 | b[k];
  const unsigned shift = at & 7;
  return shift ? v << shift | b[8] >> (8 - shift) : v;
}

// Copies `width` pixels of a 1-bit row (`srcBytes` bytes) from pixel `sx`
// into a 1-bit row at pixel `x`, leaving the destination's other pixels:
// the partial bytes at either end merged under a mask, whole bytes between
// taken eight at a time as one 64-bit word where nine source bytes are
// there, else a byte at a time.
void CopyBits(uint8_t* to, size_t x, const uint8_t* from, size_t srcBytes, size_t sx,
              size_t width) {
  size_t c = 0;
  // Up to the destination's first whole byte.
  if (x & 7) {
    const size_t n = std::min(width, 8 - (x & 7));
    const uint8_t bits = BitsAt(from, srcBytes, sx);
    const uint8_t mask = static_cast<uint8_t>((0xFF00u >> n) & 0xFF) >> (x & 7);
    uint8_t& out = to[x >> 3];
    out = static_cast<uint8_t>((out & ~mask) | ((bits >> (x & 7)) & mask));
    c = n;
  }
  // Whole destination bytes, eight of them a word where the source allows.
  for (; c + 64 <= width && ((sx + c) >> 3) + 9 <= srcBytes; c += 64) {
    const uint64_t v = WordAt(from, sx + c);
    uint8_t* out = to + ((x + c) >> 3);
    for (int k = 0; k < 8; ++k) out[k] = static_cast<uint8_t>(v >> (56 - 8 * k));
  }
  for (; c + 8 <= width; c += 8) to[(x + c) >> 3] = BitsAt(from, srcBytes, sx + c);
  // The last partial byte.
  if (c < width) {
    const size_t n = width - c;
    const uint8_t mask = static_cast<uint8_t>(0xFF00u >> n);
    uint8_t& out = to[(x + c) >> 3];
    out = static_cast<uint8_t>((out & ~mask) | (BitsAt(from, srcBytes, sx + c) & mask));
  }
}

// Clips one axis of a copy of `extent` pixels from `src` in the source
// (`srcSize` pixels) to `dst` in the destination (`dstSize`): to the
// source first, then to the destination.
void ClipCopyAxis(int& src, int& dst, int& extent, int srcSize, int dstSize) {
  if (src < 0) {
    dst -= src;
    extent += src;
    src = 0;
  }
  if (dst < 0) {
    src -= dst;
    extent += dst;
    dst = 0;
  }
  if (extent > srcSize - src) extent = srcSize - src;
  if (extent > dstSize - dst) extent = dstSize - dst;
}

// Copy with clipping at both surfaces' edges.  Monochrome sources map 0 to
// the destination's text colour and 1 to its background colour; colour
// sources into monochrome give 1 where the source pixel is the source's
// background colour.
void Copy(Dc& dst, Bitmap& to, int x, int y, int width, int height, Dc& src, Bitmap& from, int sx,
          int sy) {
  ClipCopyAxis(sx, x, width, from.width, to.width);
  ClipCopyAxis(sy, y, height, from.height, to.height);
  if (width <= 0 || height <= 0) return;

  if (from.bitsPerPixel == to.bitsPerPixel && from.bitsPerPixel >= 8) {
    const size_t bytes = static_cast<size_t>(from.bitsPerPixel / 8);
    for (int r = 0; r < height; ++r)
      std::memmove(to.bits.data() + static_cast<size_t>(y + r) * to.stride + x * bytes,
                   from.bits.data() + static_cast<size_t>(sy + r) * from.stride + sx * bytes,
                   width * bytes);
    return;
  }
  if (from.bitsPerPixel == 1 && to.bitsPerPixel == 1) {
    for (int r = 0; r < height; ++r)
      CopyBits(to.bits.data() + static_cast<size_t>(y + r) * to.stride, static_cast<size_t>(x),
               from.bits.data() + static_cast<size_t>(sy + r) * from.stride,
               static_cast<size_t>(from.stride), static_cast<size_t>(sx),
               static_cast<size_t>(width));
    return;
  }
  if (from.bitsPerPixel == 1) {
    const uint32_t zero = PixelOf(to.bitsPerPixel, dst.text);
    const uint32_t one = PixelOf(to.bitsPerPixel, dst.background);
    switch (to.bitsPerPixel) {
      case 8:
        ExpandMono<uint8_t>(to, x, y, width, height, from, sx, sy, zero, one);
        break;
      case 16:
        ExpandMono<uint16_t>(to, x, y, width, height, from, sx, sy, zero, one);
        break;
      default:
        ExpandMono<uint32_t>(to, x, y, width, height, from, sx, sy, zero, one);
        break;
    }
    return;
  }
  const uint32_t srcBackground = PixelOf(from.bitsPerPixel, src.background);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      const uint32_t v = ReadPixel(from, sx + c, sy + r);
      if (to.bitsPerPixel == 1)
        WritePixel(to, x + c, y + r, v == srcBackground);
      else
        WritePixel(to, x + c, y + r, PixelOf(to.bitsPerPixel, ColourOf(from.bitsPerPixel, v)));
    }
}

}  // namespace

namespace rastel {

// Natively the bitmap is made at once and its own pixel array is written.
bool StartBitmapToFill(BitmapToFill* fill, int width, int height, UINT bitsPerPixel) {
  *fill = BitmapToFill{nullptr, nullptr, width, height, bitsPerPixel, 0, false};
  if (width < 0 || height < 0 || !ValidDepth(static_cast<int>(bitsPerPixel))) return false;
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  Bitmap* b = NewBitmap(width, height, static_cast<int>(bitsPerPixel), nullptr, true);
  if (!b) return false;
  fill->bitmap = reinterpret_cast<HBITMAP>(static_cast<GdiObject*>(b));
  fill->pixels = b->bits.data();
  fill->stride = static_cast<size_t>(b->stride);
  return true;
}

// Natively a context's surface is the library's own: a view that lies
// wholly inside it is written there, which saves the bitmap and the copy
// (a pass over every pixel of the view, and its memory).  The lock is held
// until the end, so the surface cannot be deleted or resized meanwhile.
bool StartFillOnDevice(BitmapToFill* fill, HDC hdc, int x, int y, int width, int height,
                       UINT bitsPerPixel) {
  *fill = BitmapToFill{nullptr, nullptr, width, height, bitsPerPixel, 0, false};
  if (bitsPerPixel < 8 || width <= 0 || height <= 0 || x < 0 || y < 0) return false;
  gdiLock.lock();
  Dc* d = Lookup<Dc>(hdc, Kind::Dc);
  Bitmap* to = d ? Surface(d) : nullptr;
  if (!to || to->bitsPerPixel != static_cast<int>(bitsPerPixel) || width > to->width - x ||
      height > to->height - y) {
    gdiLock.unlock();
    return false;
  }
  fill->stride = static_cast<size_t>(to->stride);
  fill->pixels = to->bits.data() + static_cast<size_t>(y) * fill->stride +
                 static_cast<size_t>(x) * (bitsPerPixel / 8);
  fill->onDevice = true;
#ifdef RASTEL_TEST_HOOKS
  // A pixel left unwritten shows, as in a bitmap to fill.
  for (int r = 0; r < height; ++r)
    std::memset(static_cast<uint8_t*>(fill->pixels) + r * fill->stride, 0xA5,
                static_cast<size_t>(width) * (bitsPerPixel / 8));
#endif
  return true;
}

void EndFillOnDevice(BitmapToFill* fill) {
  if (!fill->onDevice) return;
  fill->onDevice = false;
  fill->pixels = nullptr;
  gdiLock.unlock();
}

HBITMAP FinishBitmapToFill(BitmapToFill* fill) {
  HBITMAP made = fill->bitmap;
  fill->bitmap = nullptr;
  fill->pixels = nullptr;
  return made;
}

void AbandonBitmapToFill(BitmapToFill* fill) {
  EndFillOnDevice(fill);
  if (fill->bitmap) DeleteObject(fill->bitmap);
  fill->bitmap = nullptr;
  fill->pixels = nullptr;
}

}  // namespace rastel

namespace {
uint32_t gScreenChanges = 0;
}  // namespace

uint32_t rastel::ScreenChanges() {
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  return gScreenChanges;
}

// The desktop window: only its device context is ever asked for.
struct HWND__ {
  int unused;
};
static HWND__ gDesktop;

extern "C" {

BOOL RloSetScreen(int width, int height, int bitsPerPixel) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return FALSE;
  if (bitsPerPixel == 24) bitsPerPixel = 32;  // a 24-bit display draws with 32-bit pixels
  if (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 32)
    return FALSE;
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  gScreen.width = width;
  gScreen.height = height;
  gScreen.depth = bitsPerPixel;
  gScreen.surface.bits.clear();
  ++gScreenChanges;
  return TRUE;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (width < 0 || height < 0 || planes != 1 || !ValidDepth(static_cast<int>(bitsPerPixel)))
    return nullptr;
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  return reinterpret_cast<HBITMAP>(
      static_cast<GdiObject*>(NewBitmap(width, height, static_cast<int>(bitsPerPixel), bits)));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (width < 0 || height < 0) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  Dc* d = Lookup<Dc>(dc, Kind::Dc);
  if (!d) return nullptr;
  // A memory context makes bitmaps like the one it holds, as on Windows.
  const int depth = d->screen ? d->depth : d->bitmap->bitsPerPixel;
  return reinterpret_cast<HBITMAP>(
      static_cast<GdiObject*>(NewBitmap(width, height, depth, nullptr)));
}

LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, LPVOID bits) {
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  auto* b = Lookup<Bitmap>(bitmap, Kind::Bitmap);
  if (!b || bytes < 0) return 0;
  size_t n =
      b->bits.size() < static_cast<size_t>(bytes) ? b->bits.size() : static_cast<size_t>(bytes);
  if (bits) std::memcpy(bits, b->bits.data(), n);
  return static_cast<LONG>(bits ? n : b->bits.size());
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  if (!object || !Objects().count(object)) return FALSE;
  auto* o = static_cast<GdiObject*>(object);
  if (o->kind == Kind::Dc || o->deleted) return FALSE;
  if (o->stock) return TRUE;
  // An object still selected into a context is deleted when it leaves it.
  o->deleted = true;
#ifdef RASTEL_TEST_HOOKS
  RloTestTrackGdiObjects(-1);
#endif
  if (o->kind == Kind::Bitmap)
    ReleaseIfDeleted(static_cast<Bitmap*>(o));
  else
    ReleaseIfDeleted(static_cast<Palette*>(o));
  return TRUE;
}

HDC CreateCompatibleDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  int depth = gScreen.depth;
  if (dc) {
    Dc* d = Lookup<Dc>(dc, Kind::Dc);
    if (!d) return nullptr;
    depth = d->depth;
  }
  auto* m = NewObject<Dc>(Kind::Dc, true);
  if (!m) return nullptr;
  m->depth = depth;
  m->bitmap = StockBitmap();
  m->palette = DefaultPalette();
  ++m->palette->selections;
  Register(m, true);
  return reinterpret_cast<HDC>(static_cast<GdiObject*>(m));
}

BOOL DeleteDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  Dc* d = Lookup<Dc>(dc, Kind::Dc);
  if (!d || d->screen) return FALSE;
  Bitmap* bitmap = d->bitmap;
  Palette* palette = d->palette;
  if (bitmap && bitmap->selectedInto == d) bitmap->selectedInto = nullptr;
  if (palette) --palette->selections;
  Unregister(d, true);
  delete d;
  ReleaseIfDeleted(bitmap);
  ReleaseIfDeleted(palette);
  return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  Dc* d = Lookup<Dc>(dc, Kind::Dc);
  auto* b = Lookup<Bitmap>(object, Kind::Bitmap);
  if (!d || !b || d->screen || b->deleted) return nullptr;
  if (b == d->bitmap) return b;
  if (b->selectedInto) return nullptr;
  if (b->bitsPerPixel != 1 && b->bitsPerPixel != d->depth && b->bitsPerPixel != 32) return nullptr;
  Bitmap* previous = d->bitmap;
  if (previous && !previous->stock) previous->selectedInto = nullptr;
  if (!b->stock) b->selectedInto = d;
  d->bitmap = b;
  ReleaseIfDeleted(previous);
  return previous;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  Dc* to = Lookup<Dc>(dst, Kind::Dc);
  Dc* from = Lookup<Dc>(src, Kind::Dc);
  if (!to || !from || rop != SRCCOPY || width < 0 || height < 0) return FALSE;
  Bitmap* toBits = Surface(to);
  Bitmap* fromBits = Surface(from);
  if (!toBits || !fromBits) return FALSE;
  Copy(*to, *toBits, x, y, width, height, *from, *fromBits, sx, sy);
  return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  Dc* d = Lookup<Dc>(dc, Kind::Dc);
  if (!d) return CLR_INVALID;
  Bitmap* b = Surface(d);
  if (!b) return CLR_INVALID;
  const uint32_t v = PixelOf(b->bitsPerPixel, colour);
  // Outside the surface nothing is set, but the answer is still the colour
  // the pixel would have got, as Windows gives it.
  if (x >= 0 && y >= 0 && x < b->width && y < b->height) WritePixel(*b, x, y, v);
  return ColourOf(b->bitsPerPixel, v);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  Dc* d = Lookup<Dc>(dc, Kind::Dc);
  if (!d) return CLR_INVALID;
  Bitmap* b = Surface(d);
  if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return CLR_INVALID;
  return ColourOf(b->bitsPerPixel, ReadPixel(*b, x, y));
}

namespace {

// Sets one of a context's two colours: the one it had, or CLR_INVALID for
// a handle that is no context.
COLORREF SetDcColour(HDC dc, COLORREF Dc::*which, COLORREF colour) {
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  Dc* d = Lookup<Dc>(dc, Kind::Dc);
  if (!d) return CLR_INVALID;
  const COLORREF previous = d->*which;
  d->*which = colour;
  return previous;
}

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF colour) { return SetDcColour(dc, &Dc::text, colour); }

COLORREF SetBkColor(HDC dc, COLORREF colour) { return SetDcColour(dc, &Dc::background, colour); }

int GetDeviceCaps(HDC dc, int index) {
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  Dc* d = Lookup<Dc>(dc, Kind::Dc);
  if (!d) return 0;
  const int depth = d->depth;
  switch (index) {
    case HORZRES:
      return gScreen.width;
    case VERTRES:
      return gScreen.height;
    case BITSPIXEL:
      return depth;
    case PLANES:
      return 1;
    case NUMCOLORS:
      return depth == 1 ? 2 : -1;
    case RASTERCAPS:
      return depth == 8 ? 0xBF99 : 0xBE99;
    case SIZEPALETTE:
      return depth == 8 ? 256 : 0;
    case NUMRESERVED:
      return depth == 1 ? 0 : 20;
    case COLORRES:
      return depth == 8 ? 18 : depth == 16 ? 16 : depth == 32 ? 24 : 0;
    default:
      return 0;
  }
}

UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries) {
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  Dc* d = Lookup<Dc>(dc, Kind::Dc);
  if (!d || d->depth != 8) return 0;
  if (!entries) return 256;
  if (start >= 256) return 0;
  if (count > 256 - start) count = 256 - start;
  for (UINT i = 0; i < count; ++i) entries[i] = SystemPalette()[start + i];
  return count;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  auto* p = NewObject<Palette>(Kind::Palette, true);
  if (!p) return nullptr;
  try {
    p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  } catch (...) {
    delete p;
    return nullptr;
  }
  Register(p, true);
  return reinterpret_cast<HPALETTE>(static_cast<GdiObject*>(p));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background) {
  (void)background;
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  Dc* d = Lookup<Dc>(dc, Kind::Dc);
  auto* p = Lookup<Palette>(palette, Kind::Palette);
  if (!d || !p || p->deleted) return nullptr;
  Palette* previous = d->palette;
  --previous->selections;
  ++p->selections;
  d->palette = p;
  ReleaseIfDeleted(previous);
  return reinterpret_cast<HPALETTE>(static_cast<GdiObject*>(previous));
}

UINT RealizePalette(HDC dc) {
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  Dc* d = Lookup<Dc>(dc, Kind::Dc);
  if (!d) return GDI_ERROR;
  // The system palette is fixed: realizing maps every entry onto it.
  if (d->depth != 8 || d->palette->stock) return 0;
  return static_cast<UINT>(d->palette->entries.size());
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour) {
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  auto* p = Lookup<Palette>(palette, Kind::Palette);
  if (!p) return CLR_INVALID;
  return static_cast<UINT>(NearestIndex(p->entries, colour));
}

HWND GetDesktopWindow(void) { return &gDesktop; }

HDC GetDC(HWND window) {
  if (window && window != &gDesktop) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  auto* d = NewObject<Dc>(Kind::Dc, false);
  if (!d) return nullptr;
  d->screen = true;
  d->depth = gScreen.depth;
  d->palette = DefaultPalette();
  ++d->palette->selections;
  Register(d, false);
  return reinterpret_cast<HDC>(static_cast<GdiObject*>(d));
}

int ReleaseDC(HWND window, HDC dc) {
  (void)window;
  std::lock_guard<std::recursive_mutex> guard(gdiLock);
  Dc* d = Lookup<Dc>(dc, Kind::Dc);
  if (!d || !d->screen) return 0;
  Palette* palette = d->palette;
  --palette->selections;
  Unregister(d, false);
  delete d;
  ReleaseIfDeleted(palette);
  return 1;
}

}  // extern "C"
