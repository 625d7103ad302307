// The gopher picture as coded by an independent encoder (Go's image
// library): T.6 and T.4 one-dimensional streams, most significant bit
// first, decoded line by line and compared with the picture's pixels.
#include <gtest/gtest.h>

#include "rastel/decode/line_decoders.h"
#include "unit/decode/fax_tables_support.h"

namespace {

using namespace faxlines_testing;
using testing_rastel::LineFromPixels;
using testing_rastel::ReadFileBytes;
using testing_rastel::ReadPbm;

// The streams of tests/fixtures/gopher.
std::string Fixture(const std::string& name) {
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of("/\\") + 1) + "../../fixtures/gopher/" + name;
}

Pixels Gopher(bool inverted) {
  Pixels px;
  EXPECT_TRUE(ReadPbm(Fixture("bw-gopher.pbm"), px));
  if (inverted)
    for (PixelRow& row : px)
      for (uint8_t& p : row) p = uint8_t(1 - p);
  return px;
}

TEST(GopherStreams, T6) {
  for (const char* name :
       {"bw-gopher.ccitt_group4", "bw-gopher-inverted.ccitt_group4",
        "bw-gopher-truncated0.ccitt_group4", "bw-gopher-truncated1.ccitt_group4"}) {
    SCOPED_TRACE(name);
    Pixels px = Gopher(std::string(name).find("inverted") != std::string::npos);
    ASSERT_EQ(px.size(), 55u);
    const int width = int(px[0].size());
    ASSERT_EQ(width, 153);
    std::vector<uint8_t> data = ReadFileBytes(Fixture(name));
    ASSERT_FALSE(data.empty());
    Window w = WindowOf(data, true);
    std::vector<int16_t> store(56 * size_t(width + 8), 0);
    store[0] = -1;
    store[1] = store[2] = store[3] = int16_t(width);
    const int16_t* ref = store.data();
    const int16_t* refEnd = ref + 1;
    size_t at = 8;
    uint32_t pos = 0;
    for (size_t y = 0; y < px.size(); ++y) {
      int16_t* out = store.data() + at;
      int r = rastel::DecodeT6Line(w.data(), &pos, ref, out, refEnd, w.valid);
      ASSERT_GT(r, 0) << "line " << y;
      ASSERT_EQ(Line(out, out + r + 3), LineFromPixels(px[y])) << "line " << y;
      ref = out;
      refEnd = out + r;
      at += size_t(r) + 3;
    }
  }
}

// The "aligned" stream of the same source is left out: it puts its fill
// bits behind each EOL, before the line's first code, where T.4 has none
// (g3topbm rejects it as well); fill before the EOL is covered by the
// DecodeT4Line1D cases.  So is "truncated1": its last line runs into 1
// bits, and a one-dimensional line takes its length from its codes.
TEST(GopherStreams, T4OneDimensional) {
  for (const char* name : {"bw-gopher.ccitt_group3", "bw-gopher-inverted.ccitt_group3",
                           "bw-gopher-truncated0.ccitt_group3"}) {
    SCOPED_TRACE(name);
    Pixels px = Gopher(std::string(name).find("inverted") != std::string::npos);
    std::vector<uint8_t> data = ReadFileBytes(Fixture(name));
    ASSERT_FALSE(data.empty());
    Window w = WindowOf(data, true);
    std::vector<int16_t> out(14021 + 8);
    uint32_t pos = 0;
    for (size_t y = 0; y < px.size(); ++y) {
      int r = rastel::DecodeT4Line1D(w.data(), &pos, out.data(), w.valid);
      ASSERT_GT(r, 0) << "line " << y;
      ASSERT_EQ(Line(out.begin(), out.begin() + r), LineFromPixels(px[y])) << "line " << y;
    }
  }
}

}  // namespace
