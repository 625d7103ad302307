// The GDI the library draws with, as Win32 behaves: natively these check
// our own layer, under Wine they check that the expectations are Win32's.
#include <gtest/gtest.h>

#include <vector>

#include "rastel/platform/test_hooks.h"
#include "rastel/render/grey.h"
#include "screen.h"

using namespace render_test;

namespace {

TEST(Screen, DeviceCapsAndProbeAreThoseOfWin32) {
  const RecordedScreen* r = Recorded();
  // Without recorded answers for this screen there is nothing to compare with, so the test is
  // skipped, not failed.
  if (!r) GTEST_SKIP() << "no recorded answers for screen '" << EnsureScreen().name << "'";
  HDC screen = GetDC(GetDesktopWindow());
  ASSERT_NE(screen, nullptr);
  HDC memory = CreateCompatibleDC(screen);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(GetDeviceCaps(screen, kCapIndices[i]), r->caps[i]) << kCapNames[i];
    EXPECT_EQ(GetDeviceCaps(memory, kCapIndices[i]), r->caps[i]) << "memory " << kCapNames[i];
  }
  DeleteDC(memory);

  rastel::RloTestForgetGrey();
  // The probe leaves its findings in the shared result that GreyProbe() returns, so this call has
  // to come before the checks on `probe`.
  EXPECT_EQ(rastel::ProbeGreyDevice(screen), r->probeDepth);
  const rastel::GreyProbeResult& probe = rastel::GreyProbe();
  EXPECT_TRUE(probe.probed);
  EXPECT_EQ(probe.fullLadder, r->fullLadder);
  // The 17 levels are compared only when the full ladder was found; the 5 short levels are
  // compared in either case.
  if (r->fullLadder) {
    EXPECT_EQ(std::vector<uint32_t>(probe.ladderLevels, probe.ladderLevels + 17),
              std::vector<uint32_t>(r->ladder, r->ladder + 17));
  }
  EXPECT_EQ(std::vector<uint32_t>(probe.shortLevels, probe.shortLevels + 5),
            std::vector<uint32_t>(r->shortLevels, r->shortLevels + 5));
  ReleaseDC(GetDesktopWindow(), screen);

  // Forgotten once more, so that IsScaleToGreySupported has to probe for itself instead of reusing
  // the answer left by the direct call above.
  rastel::RloTestForgetGrey();
  EXPECT_EQ(IsScaleToGreySupported(), r->greySupported);
  // Remembered: a second question does not probe again.
  RloTestSetFailAt(1);
  EXPECT_EQ(IsScaleToGreySupported(), r->greySupported);
  // With the first acquisition set to fail, a count of 0 shows that the second answer came from
  // memory and not from a probe that failed.
  EXPECT_EQ(RloTestAcquisitions(), 0);
  RloTestSetFailAt(0);
  rastel::RloTestForgetGrey();
}

TEST(Screen, SystemPaletteOfA256ColourScreen) {
  HDC screen = GetDC(GetDesktopWindow());
  EnsureScreen();
  if (GetDeviceCaps(screen, BITSPIXEL) != 8) {
    PALETTEENTRY e[4];
    EXPECT_EQ(GetSystemPaletteEntries(screen, 0, 4, e), 0u);
    // GTEST_SKIP returns from the test, so the screen's context is released first.
    ReleaseDC(GetDesktopWindow(), screen);
    GTEST_SKIP() << "not a palette screen";
  }
  std::vector<PALETTEENTRY> entries(256);
  ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, entries.data()), 256u);
  // Samples of the twenty static colours, which Windows keeps in the first ten and last ten
  // entries of a 256-colour palette.
  struct Static {
    int index, r, g, b;
  } statics[] = {{0, 0, 0, 0},         {7, 192, 192, 192},   {8, 192, 220, 192},
                 {9, 166, 202, 240},   {246, 255, 251, 240}, {247, 160, 160, 164},
                 {248, 128, 128, 128}, {249, 255, 0, 0},     {252, 0, 0, 255},
                 {255, 255, 255, 255}};
  for (const Static& s : statics) {
    EXPECT_EQ(entries[s.index].peRed, s.r) << s.index;
    EXPECT_EQ(entries[s.index].peGreen, s.g) << s.index;
    EXPECT_EQ(entries[s.index].peBlue, s.b) << s.index;
  }
  // A logical palette of it finds the ladder's ends at white and black.
  std::vector<uint8_t> storage(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
  // LOGPALETTE already contains one entry, so the storage adds 255 to hold 256.
  auto* logical = reinterpret_cast<LOGPALETTE*>(storage.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = 256;
  std::copy(entries.begin(), entries.end(), logical->palPalEntry);
  HPALETTE palette = CreatePalette(logical);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(255, 255, 255)), 255u);
  EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(0, 0, 0)), 0u);
  EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(160, 160, 164)), 247u);
  HDC memory = CreateCompatibleDC(screen);
  HPALETTE previous = SelectPalette(memory, palette, TRUE);
  EXPECT_NE(previous, nullptr);
  EXPECT_NE(RealizePalette(memory), GDI_ERROR);
  // The earlier palette goes back in before the context and the logical palette are deleted, so
  // the palette is not deleted while selected.
  SelectPalette(memory, previous, TRUE);
  DeleteDC(memory);
  EXPECT_TRUE(DeleteObject(palette));
  ReleaseDC(GetDesktopWindow(), screen);
}

TEST(Gdi, MonochromeOntoColourThroughTextAndBackgroundColours) {
  // Pixels 0-3 black, 4-15 white, copied to x = -2: the destination shows
  // source pixels 2..15 from its column 0, clipped at both edges.
  const uint8_t mono[4] = {0x0F, 0xFF, 0, 0};
  HBITMAP source = CreateBitmap(16, 1, 1, 1, mono);
  Canvas target = MakeCanvas(12, 2, 0);
  if (target.bitsPerPixel == 1) {
    FreeCanvas(target);
    DeleteObject(source);
    GTEST_SKIP() << "a monochrome screen has no colours";
  }
  // Starts from black, so that white pixels can only come from the copy and row 0 shows whether
  // the copy strayed from row 1.
  FillCanvas(target, 0);
  HDC dc = CreateCompatibleDC(target.dc);
  HGDIOBJ old = SelectObject(dc, source);
  ASSERT_NE(old, nullptr);
  EXPECT_TRUE(BitBlt(target.dc, -2, 1, 16, 1, dc, 0, 0, SRCCOPY));
  // Column x shows source pixel x + 2: columns 0 and 1 are black from pixels 2 and 3, columns 2 to
  // 11 white from pixels 4 to 13.
  for (int x = 0; x < 12; ++x) {
    EXPECT_EQ(GetPixel(target.dc, x, 0), RGB(0, 0, 0)) << x;  // untouched row
    EXPECT_EQ(GetPixel(target.dc, x, 1), x < 2 ? RGB(0, 0, 0) : RGB(255, 255, 255)) << x;
  }
  // Other colours: 0 bits take the text colour, 1 bits the background.
  SetTextColor(target.dc, RGB(0, 0, 255));
  SetBkColor(target.dc, RGB(255, 0, 0));
  // The colours are those of the destination context. Now unshifted, column 0 takes a 0 bit and
  // turns blue, column 11 a 1 bit and turns red.
  EXPECT_TRUE(BitBlt(target.dc, 0, 0, 16, 1, dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(target.dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(target.dc, 11, 0), RGB(255, 0, 0));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(source);
  FreeCanvas(target);
}

// Monochrome onto monochrome at every bit offset of source and target:
// exactly the rectangle's pixels change, each the source's.
TEST(Gdi, MonochromeCopiesAtAnyOffset) {
  EnsureScreen();
  // Rows of a CreateBitmap bitmap are padded to 16 bits: 200 pixels take 13 units, 26 bytes, with
  // 8 filler bits that the comparison leaves out.
  const int W = 200, H = 3, stride = (W + 15) / 16 * 2;
  std::vector<uint8_t> a(static_cast<size_t>(stride) * H), b(a.size());
  uint32_t seed = 12345;
  auto next = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  for (uint8_t& v : a) v = next();
  for (uint8_t& v : b) v = next();
  // The leftmost pixel is the high bit of its byte: x = 10 is in byte 1, shifted down by 5.
  auto bit = [&](const std::vector<uint8_t>& bits, int x, int y) {
    return (bits[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1;
  };
  HDC src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
  const struct {
    int x, y, width, height, sx, sy;
  } cases[] = {{0, 0, 200, 3, 0, 0},  {3, 1, 150, 2, 5, 0},   {8, 0, 64, 1, 0, 2},
               {7, 2, 1, 1, 190, 1},  {1, 0, 199, 3, 9, 0},   {13, 1, 130, 2, 2, 1},
               {0, 0, 72, 3, 127, 0}, {150, 0, 80, 3, 60, 0}, {-5, 0, 20, 2, 0, 0}};
  for (const auto& c : cases) {
    // Made afresh for each case, because the copy overwrites the target; `b` stays as it was and
    // serves as the expected background.
    HBITMAP from = CreateBitmap(W, H, 1, 1, a.data()), to = CreateBitmap(W, H, 1, 1, b.data());
    HGDIOBJ oldSrc = SelectObject(src, from), oldDst = SelectObject(dst, to);
    EXPECT_TRUE(BitBlt(dst, c.x, c.y, c.width, c.height, src, c.sx, c.sy, SRCCOPY));
    std::vector<uint8_t> got(a.size());
    SelectObject(dst, oldDst);
    ASSERT_EQ(GetBitmapBits(to, static_cast<LONG>(got.size()), got.data()),
              static_cast<LONG>(got.size()));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // Finds the source pixel for a target pixel. For the copy to x = 1 from 9, x = 191 reads
        // column 199, while x = 192 would read column 200, off the source, and must keep its old
        // bit.
        const int fx = x - c.x + c.sx, fy = y - c.y + c.sy;
        const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height &&
                            fx >= 0 && fx < W && fy >= 0 && fy < H;
        ASSERT_EQ(bit(got, x, y), inside ? bit(a, fx, fy) : bit(b, x, y))
            << "pixel " << x << ", " << y << " of the copy at " << c.x << " from " << c.sx;
      }
    SelectObject(src, oldSrc);
    DeleteObject(from);
    DeleteObject(to);
  }
  DeleteDC(src);
  DeleteDC(dst);
}

TEST(Gdi, BitmapsSelectionAndDeletion) {
  EnsureScreen();
  HDC screen = GetDC(GetDesktopWindow());
  const int depth = GetDeviceCaps(screen, BITSPIXEL);
  HDC dc = CreateCompatibleDC(screen);
  // A memory context takes monochrome bitmaps and those of the screen's depth.
  for (int bpp : {1, 8, 16, 32}) {
    HBITMAP b = CreateBitmap(16, 2, 1, static_cast<UINT>(bpp), nullptr);
    ASSERT_NE(b, nullptr) << bpp;
    HGDIOBJ old = SelectObject(dc, b);
    if (bpp == 1 || bpp == depth) {
      EXPECT_NE(old, nullptr) << bpp;
    } else if (bpp != 32) {
      // A 32-bit bitmap on a screen of another depth may be taken or refused; the code below
      // follows whichever happened.
      EXPECT_EQ(old, nullptr) << bpp;
    }
    if (old) {
      // A selected bitmap cannot be selected elsewhere; deleted, it stays
      // usable until it leaves its context, and then it is gone.
      HDC other = CreateCompatibleDC(screen);
      EXPECT_EQ(SelectObject(other, b), nullptr);
      DeleteDC(other);
      // Deleting a selected bitmap reports success but only takes effect once `old` is put back,
      // which is why the second DeleteObject must fail.
      EXPECT_TRUE(DeleteObject(b)) << bpp;
      EXPECT_NE(SetPixel(dc, 0, 0, RGB(255, 255, 255)), CLR_INVALID);
      SelectObject(dc, old);
      EXPECT_FALSE(DeleteObject(b)) << bpp;
    } else {
      EXPECT_TRUE(DeleteObject(b)) << bpp;
    }
  }
  // A compatible bitmap has the screen's depth; its bits are rows of 16-bit units.
  HBITMAP c = CreateCompatibleBitmap(screen, 3, 2);
  const LONG rowBytes = ((3 * depth + 15) / 16) * 2;
  // With a null buffer the call returns the size needed. At depth 24 a row of 3 pixels is 72 bits,
  // 5 units or 10 bytes, so two rows make 20.
  EXPECT_EQ(GetBitmapBits(c, 1 << 20, nullptr), rowBytes * 2);
  DeleteObject(c);
  DeleteDC(dc);
  ReleaseDC(GetDesktopWindow(), screen);
}

TEST(Gdi, SixteenBitPixelsAreFiveFiveFive) {
  Canvas c = MakeCanvas(4, 1, 0);
  if (c.bitsPerPixel != 16) {
    FreeCanvas(c);
    GTEST_SKIP() << "not a 16-bit screen";
  }
  EXPECT_EQ(SetPixel(c.dc, 0, 0, RGB(255, 255, 255)), RGB(255, 255, 255));
  // Each channel keeps its top 5 bits, and the answer refills the low 3 from the highest of those:
  // 160 and 164 both become 20, read back as 20 * 8 + 5 = 165.
  EXPECT_EQ(SetPixel(c.dc, 1, 0, RGB(160, 160, 164)), RGB(165, 165, 165));
  EXPECT_EQ(SetPixel(c.dc, 2, 0, RGB(240, 8, 0)), RGB(247, 8, 0));
  // Outside the bitmap nothing is set, yet the answer is the colour.
  EXPECT_EQ(SetPixel(c.dc, 9, 0, RGB(255, 255, 255)), RGB(255, 255, 255));
  const auto raw = RawPixels(c);
  EXPECT_EQ(raw[0][0], 0x7FFFu);
  EXPECT_EQ(raw[0][1], 0x5294u);
  // Red is in the high bits: 240 becomes 30 and 8 becomes 1, so 30 << 10 plus 1 << 5 gives 0x7820.
  // The top bit stays clear, hence 0x7FFF for white.
  EXPECT_EQ(raw[0][2], 0x7820u);
  EXPECT_EQ(GetPixel(c.dc, 2, 0), RGB(247, 8, 0));
  FreeCanvas(c);
}

}  // namespace
