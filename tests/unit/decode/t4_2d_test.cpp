/*
 * Checks the decoder for pages that mix one- and two-dimensional lines, where a tag bit behind
 * each EOL tells which kind follows. The tests pack coded lines into a window and decode them call
 * by call into one store, passing each decoded line as the reference for the next. A result above
 * 0 is the number of values in the line, end values included, so it is also the step to the next
 * line. A result of 1 stands for a line without codes, 0 for a failure.
 */
#include <gtest/gtest.h>

#include "rastel/decode/line_decoders.h"
#include "unit/decode/fax_tables_support.h"

namespace {

using namespace faxlines_testing;
using rastel::DecodeT4Line2D;
using testing_rastel::Describe;
using testing_rastel::LineFromPixels;
using testing_rastel::Lines;

// Twelve lines, the first and every fourth one-dimensional, the others
// two-dimensional against their predecessors, then the six EOL + 1 codes
// that close a T.4 page.  `fill` pads before every EOL so that it ends on a
// byte boundary.
std::string Tagged(std::string head, const std::string& rest) { return head.append(rest); }

std::string TwelveLines(const Pixels& px, bool fill) {
  std::string bits;
  // Twelve EOL bits are still to come, so 0 bits are added until the total is a multiple of 8: a
  // string of 21 bits gets 7 and the EOL ends at bit 40. The tag then opens the next byte.
  auto eol = [&](const std::string& tag) {
    if (fill)
      while ((bits.size() + 12) % 8) bits += '0';
    bits += Eol() + tag;
  };
  for (size_t y = 0; y < px.size(); ++y) {
    if (y % 4 == 0) {
      eol("1");
      bits += Encode1DLine(px[y]);
    } else {
      eol("0");
      bits += Encode2DLine(px[y - 1], px[y]);
    }
  }
  for (int k = 0; k < 6; ++k) eol("1");
  return bits;
}

TEST(DecodeT4Line2D, TwelveLinesAndTheClosingEols) {
  const int width = 777;
  Pixels px = RandomLines(width, 12, 7);
  for (bool fill : {false, true}) {
    SCOPED_TRACE(fill ? "with fill bits" : "plain");
    Window w = Pack(TwelveLines(px, fill));
    std::vector<int16_t> store(14 * 14030, 0x5555);
    // The first line has no predecessor; its tag is 1, so it needs no reference.
    const int16_t* ref = nullptr;
    size_t at = 0;
    uint32_t pos = 0;
    for (int y = 0; y < 12; ++y) {
      int16_t* out = store.data() + at;
      int r = DecodeT4Line2D(w.data(), &pos, ref, out, w.valid);
      Line want = LineFromPixels(px[size_t(y)]);
      ASSERT_EQ(r, int(want.size())) << "line " << y;
      ASSERT_EQ(Line(out, out + r), want) << "line " << y;
      ref = out;
      at += size_t(r);
    }
    // Reads two of the six closing codes. Each is an EOL and a tag with no run before the next
    // EOL, hence the result 1 and the lone -1. Without fill that takes 12 + 1 bits; with fill the
    // distance includes padding and is not checked.
    for (int k = 0; k < 2; ++k) {
      uint32_t before = pos;
      EXPECT_EQ(DecodeT4Line2D(w.data(), &pos, ref, store.data() + at, w.valid), 1);
      EXPECT_EQ(store[at], -1);
      if (!fill) {
        EXPECT_EQ(pos, before + 13);
      }
    }
  }
}

// Some coders write a white run 0 behind every line that ends black, just
// before the next EOL (also with fill bits between): it adds no pixel,
// after a one-dimensional line and after a two-dimensional one alike.
TEST(DecodeT4Line2D, AWhiteRunOfZeroBeforeTheEol) {
  const std::string w0 = RunCode(false, 0);
  // The second line repeats the changes 10 and 100 with two V0 codes. The third codes its last run
  // as horizontal mode with black 90 and white 0, so a 0 run inside the mode and another behind it
  // meet at column 100.
  const std::string bits = Eol() + "1" + RunCode(false, 10) + RunCode(true, 90) + w0 +  //
                           Eol() + "0" + V(0) + V(0) + w0 + "0000" +                    //
                           Eol() + "0" + V(0) + H(true, 90, 0) + w0 +                   //
                           Eol() + "1" + RunCode(false, 100) + Eol();
  const Lines want = {{-1, 10, 100, 100, 100},
                      {-1, 10, 100, 100, 100},
                      {-1, 10, 100, 100, 100},
                      {-1, 100, 100, 100}};
  Window w = Pack(bits);
  std::vector<int16_t> store(5 * 14030, 0x5555);
  const int16_t* ref = nullptr;
  size_t at = 0;
  uint32_t pos = 0;
  for (size_t y = 0; y < want.size(); ++y) {
    int16_t* out = store.data() + at;
    int r = DecodeT4Line2D(w.data(), &pos, ref, out, w.valid);
    ASSERT_EQ(r, int(want[y].size())) << "line " << y;
    EXPECT_EQ(Line(out, out + r), want[y]) << "line " << y;
    ref = out;
    at += size_t(r);
  }
  // A white run 0 that no EOL follows is no line start.
  Window bad = Pack(RunCode(false, 0) + RunCode(true, 3) + Eol());
  pos = 0;
  EXPECT_EQ(DecodeT4Line2D(bad.data(), &pos, nullptr, store.data(), bad.valid), 0);
}

TEST(DecodeT4Line2D, Lines) {
  const Line white = {-1, 100, 100, 100};
  const Line wide = {-1, 14021, 14021, 14021};
  // The columns fall from 50 to 40, and the call refuses such a reference.
  const Line broken = {-1, 50, 40, 100, 100, 100};
  struct Case {
    const char* name;
    const Line* ref;
    std::string bits;
    int result;
    Line line;
  } cases[] = {
      {"one-dimensional",
       nullptr,
       Eol() + "1" + RunCode(false, 7) + RunCode(true, 3) + Eol(),
       5,
       {-1, 7, 10, 10, 10}},
      {"one-dimensional, end column 0",
       nullptr,
       Eol() + "1" + RunCode(false, 0) + Eol(),
       4,
       {-1, 0, 0, 0}},
      {"two-dimensional", &white, Eol() + "0" + V(-2) + V(0), 5, {-1, 98, 100, 100, 100}},
      {"two-dimensional without a reference", nullptr, Eol() + "0" + V(0), 0, {}},
      {"EOL right behind a 2-D tag", &white, Eol() + "0" + Eol(), 1, {-1}},
      {"no 1 bit behind the EOL's 0 bits", nullptr, std::string(30, '0'), 0, {}},
      {"not on eleven 0 bits", &white, Tagged("1", Eol() + "0" + V(0)), 0, {}},
      {"reference ending beyond 14020", &wide, Eol() + "0" + V(0), 0, {}},
      {"reference without its end values", &broken, Eol() + "0" + V(0), 0, {}},
      {"a failing two-dimensional line", &white, Eol() + "0" + Pass(), 0, {}},
      {"a failing one-dimensional line",
       &white,
       Eol() + "1" + RunCode(false, 7) + "11011" + Eol(),
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w = Pack(c.bits);
    std::vector<int16_t> store(14030 * 2, 0x5555);
    size_t at = 0;
    // Puts the reference directly in front of the output, the layout that decoding line after line
    // into one store produces.
    if (c.ref) {
      std::copy(c.ref->begin(), c.ref->end(), store.begin());
      at = c.ref->size();
    }
    uint32_t pos = 0;
    int r =
        DecodeT4Line2D(w.data(), &pos, c.ref ? store.data() : nullptr, store.data() + at, w.valid);
    EXPECT_EQ(r, c.result);
    if (r > 0) {
      Line got(store.begin() + long(at), store.begin() + long(at) + long(c.line.size()));
      EXPECT_EQ(got, c.line) << Describe(got);
    }
  }
}

}  // namespace
