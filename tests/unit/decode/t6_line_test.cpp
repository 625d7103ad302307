#include <gtest/gtest.h>

#include "rastel/decode/line_decoders.h"
#include "rastel/fax/fax_codes.h"
#include "unit/decode/fax_tables_support.h"

namespace {

using namespace faxlines_testing;
using rastel::DecodeT6Line;
using rastel::FaxLineBackwards;
using rastel::FaxLineBadCode;
using rastel::FaxLineBadRun;
using rastel::FaxLineEarlyEnd;
using rastel::FaxLinePastEnd;
using testing_rastel::Describe;
using testing_rastel::LineFromPixels;

// The prefix has six 0 bits before its 1, two fewer than among run codes, where these same ten
// bits are the black make-up code for 64.
const std::string kEntry = "0000001111";  // extension 111: uncompressed mode

// Decodes `bits` against `ref` with the reference line directly before the
// output, as in the run store.  Returns the result; `line` gets the values
// up to and with the end values (or up to `show` values after a failure).
struct T6Outcome {
  int result;
  Line line;
  uint32_t pos;
};
T6Outcome Decode6(const Line& ref, const std::string& bits, size_t show = 0) {
  Window w = Pack(bits);
  int width = ref.back();
  // The decoder may use width + 8 values; the 32 behind them are a guard zone that must keep its
  // fill value.
  std::vector<int16_t> store(ref.size() + size_t(width) + 8 + 32, 0x5555);
  std::copy(ref.begin(), ref.end(), store.begin());
  int16_t* out = store.data() + ref.size();
  const int16_t* refEnd = store.data() + ref.size() - 3;
  uint32_t pos = 0;
  int r = DecodeT6Line(w.data(), &pos, store.data(), out, refEnd, w.valid);
  // Two more copies of the width follow the one at index r, hence r + 3. After a failure the
  // result gives no length, so the caller says how many values to look at.
  size_t n = r > 0 ? size_t(r) + 3 : show;
  for (size_t k = size_t(width) + 8; k < size_t(width) + 8 + 32; ++k)
    EXPECT_EQ(out[k], 0x5555) << "written beyond width + 8 at " << k;
  return {r, Line(out, out + n), pos};
}

TEST(DecodeT6Line, Lines) {
  const Line white = {-1, 100, 100, 100};
  // V2, V-2, V-1 and V0 find b1 at 20, 30, 100 and 100 and give 22, 28, 99, 100. After horizontal
  // white 0 and black 20, a0 stands on 20 itself; that change no longer counts as b1, and V0 goes
  // straight to 100.
  const Line ref = {-1, 20, 30, 100, 100, 100};
  // In the case of uncompressed mode behind a pass, a0 moves to 30 without a change. The bits 0011
  // then make 30 and 31 white and 32 and 33 black, the exit tag 1 keeps the colour black, and V0
  // ends that run at 100.
  struct Case {
    const char* name;
    const Line& ref;
    std::string bits;
    int result;
    Line line;
    // Bits read, or -1 where the position is not checked. A failing code is not counted: VR3 on a
    // white line would reach 103 and leaves the position at 0.
    int pos = -1;
  } cases[] = {
      {"V0 on white", white, V(0), 1, {-1, 100, 100, 100}, 1},
      {"V0 V0 V0, a fourth left unread",
       ref,
       V(0) + V(0) + V(0) + V(0),
       3,
       {-1, 20, 30, 100, 100, 100},
       3},
      {"VR3 first", white, V(3), FaxLinePastEnd, {0}, 0},
      {"VL1 then 0 bits", white, V(-1) + "00000000", FaxLineEarlyEnd, {1, 99}, 3},
      {"horizontal from column 0, then V0",
       ref,
       H(false, 0, 20) + V(0) + V(0),
       3,
       {-1, 0, 20, 100, 100, 100}},
      {"horizontal to the end, black 0", white, H(false, 100, 0), 1, {-1, 100, 100, 100}},
      {"horizontal past the end", white, H(false, 60, 50), FaxLinePastEnd, {0}},
      {"horizontal, second run ends the line", white, H(false, 60, 40), 2, {-1, 60, 100, 100, 100}},
      {"pass on white", white, Pass(), FaxLineBadRun, {0}},
      {"pass, then V0", ref, Pass() + V(-1) + V(0), 2, {-1, 99, 100, 100, 100}},
      {"VR and VL move b1", ref, V(2) + V(-2) + V(-1) + V(0), 4, {-1, 22, 28, 99, 100, 100, 100}},
      {"EOL at the start", white, Eol(), 0, {-1}, 0},
      {"EOL after one V0", ref, V(0) + Eol(), FaxLineEarlyEnd, {1, 20}, 1},
      {"0000000 1", ref, "00000001", FaxLineBadCode, {0}},
      {"extension other than uncompressed", ref, "0000001000", FaxLineBadCode, {0}},
      {"no code in horizontal mode",
       ref,
       ModeCode(rastel::FaxHorizontal, 0) + "00000000",
       FaxLineBadRun,
       {0}},
      {"uncompressed mode",
       white,
       H(false, 10, 5) + kEntry +
           "001"
           "1"
           "000001"
           "01" +
           "00000000"
           "1"
           "0" +
           H(false, 2, 70),
       8,
       {-1, 10, 15, 17, 19, 25, 26, 30, 100, 100, 100}},
      {"uncompressed at the start, to the end",
       Line{-1, 10, 10, 10},
       kEntry + "0011111111" +
           "0000001"
           "1",
       2,
       {-1, 2, 10, 10, 10}},
      {"uncompressed past the end",
       Line{-1, 10, 10, 10},
       kEntry + "11111111111",
       FaxLinePastEnd,
       {}},
      {"uncompressed behind a pass",
       ref,
       Pass() + kEntry +
           "0011"
           "000000"
           "1"
           "1" +
           V(0),
       2,
       {-1, 32, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Passing the expected length as `show` lets a failed line be compared by its index and the
    // columns stored before the failure.
    T6Outcome o = Decode6(c.ref, c.bits, c.line.size());
    EXPECT_EQ(o.result, c.result);
    if (!c.line.empty()) {
      EXPECT_EQ(o.line, c.line) << Describe(o.line);
    }
    if (c.pos >= 0) {
      EXPECT_EQ(o.pos, uint32_t(c.pos));
    }
  }
}

// Either run of a horizontal mode may have length 0, anywhere in the line:
// its change cancels the change before it, the columns stay strictly
// increasing, and the colour at a0 after the mode is what it was before.
TEST(DecodeT6Line, HorizontalRunsOfLengthZero) {
  const Line white = {-1, 100, 100, 100};
  // V0 stores 20 and starts black. Horizontal black 0, white 5 then removes 20 and starts black
  // again at 25, so the next two V0 codes give 30 and 100.
  const Line ref = {-1, 20, 30, 100, 100, 100};
  // After two 0 runs a0 is the real column 0 and b1 must lie to its right, so V0 gives 100. As the
  // first code of the line, V0 would give 0.
  const Line edge = {-1, 0, 40, 100, 100, 100};  // starts black
  // With b1 at 2, VL2 gives column 0, equal to a0, and the line starts black there.
  const Line nearEdge = {-1, 2, 30, 100, 100, 100};
  // V0 stores 20, and VL2 from b1 at 22 comes back to 20. The black run is empty, so 20 is removed
  // and white goes on to 100. VL3 would give 19, left of a0, and fails with 20 still stored.
  const Line closeRun = {-1, 20, 22, 100, 100, 100};
  struct Case {
    const char* name;
    const Line& ref;
    std::string bits;
    int result;
    Line line;
  } cases[] = {
      {"white 0, black 0 at the start, then V0",
       white,
       H(false, 0, 0) + V(0),
       1,
       {-1, 100, 100, 100}},
      {"white 0, black 0 before the line's codes",
       ref,
       H(false, 0, 0) + V(0) + V(0) + V(0),
       3,
       {-1, 20, 30, 100, 100, 100}},
      {"white 0, black 0 twice, then horizontal",
       ref,
       H(false, 0, 0) + H(false, 0, 0) + H(false, 0, 20) + V(0),
       3,
       {-1, 0, 20, 100, 100, 100}},
      {"white 0, black 0 against a line that starts black: b1 lies beyond column 0",
       edge,
       H(false, 0, 0) + V(0),
       1,
       {-1, 100, 100, 100}},
      {"black 0 in the middle takes the change back",
       ref,
       V(0) + H(true, 0, 5) + V(0) + V(0),
       3,
       {-1, 25, 30, 100, 100, 100}},
      {"white 0 in the middle: the black run goes on",
       ref,
       V(0) + H(true, 5, 0) + V(0) + V(0),
       3,
       {-1, 20, 30, 100, 100, 100}},
      {"black 0, white 0 in the middle",
       ref,
       V(0) + H(true, 0, 0) + V(0) + V(0),
       3,
       {-1, 20, 30, 100, 100, 100}},
      {"white run, black 0 in the middle",
       ref,
       V(0) + V(0) + H(false, 30, 0) + V(0),
       3,
       {-1, 20, 30, 100, 100, 100}},
      {"black 0 at the end", white, H(false, 100, 0), 1, {-1, 100, 100, 100}},
      {"white 0 at the end", ref, V(0) + H(true, 80, 0), 2, {-1, 20, 100, 100, 100}},
      {"white 0 after pass mode",
       ref,
       Pass() + H(false, 0, 10) + V(0),
       3,
       {-1, 30, 40, 100, 100, 100}},
      {"white 0, black 0 after pass mode",
       ref,
       Pass() + H(false, 0, 0) + V(-1) + V(0),
       2,
       {-1, 99, 100, 100, 100}},
      {"black 0 behind a make-up white run", white, H(false, 64, 0) + V(0), 1, {-1, 100, 100, 100}},
      {"white 0 behind a make-up black run",
       white,
       H(false, 10, 64) + H(false, 0, 26),
       2,
       {-1, 10, 100, 100, 100}},
      {"white 0 then a make-up black run",
       white,
       H(false, 0, 64) + V(0),
       3,
       {-1, 0, 64, 100, 100, 100}},
      {"uncompressed mode behind a 0 run",
       ref,
       V(0) + H(true, 5, 0) + kEntry +
           "11"
           "0000001"
           "0" +
           H(false, 3, 70),
       4,
       {-1, 20, 27, 30, 100, 100, 100}},
      {"a 0 run that leaves the line short", white, H(false, 50, 0) + Eol(), FaxLineEarlyEnd, {}},
      // A vertical code may close a run of 0 at a0 too, never one left of it.
      {"white 0, black 0, then VL2 to column 0",
       nearEdge,
       H(false, 0, 0) + V(-2) + V(0) + V(0),
       3,
       {-1, 0, 30, 100, 100, 100}},
      {"VL2 back to a0 takes the change back",
       closeRun,
       V(0) + V(-2) + V(0),
       1,
       {-1, 100, 100, 100}},
      {"VL3 left of a0", closeRun, V(0) + V(-3), FaxLineBackwards, {1, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    T6Outcome o = Decode6(c.ref, c.bits, c.line.size());
    EXPECT_EQ(o.result, c.result);
    if (!c.line.empty()) {
      EXPECT_EQ(o.line, c.line) << Describe(o.line);
    }
    // The finished cases hold no bits beyond the last code they need, so the whole string must
    // have been read.
    if (c.result > 0) {
      EXPECT_EQ(o.pos, c.bits.size()) << "behind the last code";
    }
  }
}

// A line that codes a pair of changes at one column (a run of length 0
// between two changes) is stored with the pair joined, but the next line is
// decoded against its changes as coded: pass mode and every vertical code
// find b1 and b2 on the pair, and b1 never lies at or before a0.  Each case:
// the first line (against `ref`), its stored values, then the second line
// against the first as coded, and its stored values.
TEST(DecodeT6Line, TheNextLineRefersToPairsAsCoded) {
  const Line white = {-1, 100, 100, 100};
  const Line ref = {-1, 20, 30, 100, 100, 100};
  // Pair at the start (the line a scanning coder writes), in the middle of
  // a white run, just before the end, and inside a black run.
  const std::string atStart = H(false, 0, 0) + H(false, 20, 10) + V(0);
  const Line atStartStored = {-1, 20, 30, 100, 100, 100};
  const std::string inWhite = H(false, 20, 10) + H(false, 20, 0) + H(false, 10, 10) + V(0);
  const Line inWhiteStored = {-1, 20, 30, 60, 70, 100, 100, 100};
  const std::string nearEnd = H(false, 20, 10) + H(false, 60, 0) + V(0);
  const Line nearEndStored = {-1, 20, 30, 100, 100, 100};
  const std::string inBlack = V(0) + H(true, 5, 0) + H(true, 5, 10) + V(0);
  const Line inBlackStored = {-1, 20, 30, 40, 100, 100, 100};
  struct Case {
    const char* name;
    const Line& ref;
    const std::string& first;
    const Line& firstStored;
    std::string second;
    Line secondStored;
  } cases[] = {
      // Coded [0 0 20 30]: b1 = b2 = 0 at the start.
      {"start, pass",
       white,
       atStart,
       atStartStored,
       Pass() + V(0) + V(0) + V(0),
       {-1, 20, 30, 100, 100, 100}},
      {"start, pass, VR1",
       white,
       atStart,
       atStartStored,
       Pass() + V(1) + V(0) + V(0),
       {-1, 21, 30, 100, 100, 100}},
      {"start, V0 (the 0 after it is no b1)",
       white,
       atStart,
       atStartStored,
       V(0) + V(0) + V(0),
       {-1, 0, 30, 100, 100, 100}},
      {"start, VR1",
       white,
       atStart,
       atStartStored,
       V(1) + V(-1) + V(0),
       {-1, 1, 29, 100, 100, 100}},
      // Coded [20 30 50 50 60 70]: b1 = b2 = 50 behind a0 = 30.
      {"middle, pass",
       white,
       inWhite,
       inWhiteStored,
       V(0) + V(0) + Pass() + V(0) + V(0) + V(0),
       {-1, 20, 30, 60, 70, 100, 100, 100}},
      {"middle, V0 (then b1 is 70, behind the pair)",
       white,
       inWhite,
       inWhiteStored,
       V(0) + V(0) + V(0) + V(0) + V(0),
       {-1, 20, 30, 50, 70, 100, 100, 100}},
      {"middle, VR1",
       white,
       inWhite,
       inWhiteStored,
       V(0) + V(0) + V(1) + V(0) + V(0),
       {-1, 20, 30, 51, 70, 100, 100, 100}},
      {"middle, VR2",
       white,
       inWhite,
       inWhiteStored,
       V(0) + V(0) + V(2) + V(0) + V(0),
       {-1, 20, 30, 52, 70, 100, 100, 100}},
      {"middle, VR3",
       white,
       inWhite,
       inWhiteStored,
       V(0) + V(0) + V(3) + V(0) + V(0),
       {-1, 20, 30, 53, 70, 100, 100, 100}},
      {"middle, VL1 (b1 then the pair's second change)",
       white,
       inWhite,
       inWhiteStored,
       V(0) + V(0) + V(-1) + V(0) + V(0) + V(0) + V(0),
       {-1, 20, 30, 49, 50, 60, 70, 100, 100, 100}},
      {"middle, VL2",
       white,
       inWhite,
       inWhiteStored,
       V(0) + V(0) + V(-2) + V(0) + V(0) + V(0) + V(0),
       {-1, 20, 30, 48, 50, 60, 70, 100, 100, 100}},
      {"middle, VL3",
       white,
       inWhite,
       inWhiteStored,
       V(0) + V(0) + V(-3) + V(1) + V(0) + V(0) + V(0),
       {-1, 20, 30, 47, 51, 60, 70, 100, 100, 100}},
      // Coded [20 30 90 90]: pass mode ends on the pair.
      {"end, pass",
       white,
       nearEnd,
       nearEndStored,
       V(0) + V(0) + Pass() + V(0),
       {-1, 20, 30, 100, 100, 100}},
      // Coded [20 25 25 30 40]: a pair inside the black run 20..30.
      {"black, pass",
       ref,
       inBlack,
       inBlackStored,
       V(0) + Pass() + V(0) + V(0) + V(0),
       {-1, 20, 30, 40, 100, 100, 100}},
      {"black, V0",
       ref,
       inBlack,
       inBlackStored,
       V(0) + V(0) + V(0) + V(0),
       {-1, 20, 25, 40, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w1 = Pack(c.first);
    const int width = c.ref.back();
    std::vector<int16_t> refStore(c.ref.begin(), c.ref.end());
    refStore.resize(refStore.size() + 8, int16_t(width));
    std::vector<int16_t> line1(size_t(width) + 8), coded(2 * size_t(width) + 32, 0x5555);
    rastel::CodedLine keep{coded.data(), 0};
    uint32_t pos = 0;
    const int r1 = DecodeT6Line(w1.data(), &pos, refStore.data(), line1.data(),
                                refStore.data() + c.ref.size() - 3, w1.valid, false, &keep);
    ASSERT_GT(r1, 0);
    EXPECT_EQ(Line(line1.begin(), line1.begin() + r1 + 3), c.firstStored);
    ASSERT_GT(keep.end, 0) << "the pair is kept as coded";

    Window w2 = Pack(c.second);
    std::vector<int16_t> line2(size_t(width) + 8);
    pos = 0;
    const int r2 = DecodeT6Line(w2.data(), &pos, coded.data(), line2.data(),
                                coded.data() + keep.end, w2.valid, true);
    ASSERT_GT(r2, 0);
    EXPECT_EQ(Line(line2.begin(), line2.begin() + r2 + 3), c.secondStored)
        << Describe(Line(line2.begin(), line2.begin() + r2 + 3));
    EXPECT_EQ(pos, c.second.size()) << "behind the last code";
  }
}

// A dense line with more pairs than its stored room (width + 8 values)
// holds: the stored line joins them all, and the coded copy, which has room
// for them, keeps every one (before, the pairs beyond the room were joined
// there too, and the next line was decoded against a different line).
TEST(DecodeT6Line, TheCodedCopyKeepsPairsBeyondTheStoredLinesRoom) {
  const Line white = {-1, 8, 8, 8};
  // Runs of one pixel, with two runs of 0 at columns 0, 2, 4 and 6.
  const std::string codes = H(false, 0, 0) + H(false, 1, 1) + H(false, 0, 0) + H(false, 1, 1) +
                            H(false, 0, 0) + H(false, 1, 1) + H(false, 0, 0) + H(false, 1, 1);
  const Line asCoded = {-1, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7, 8};
  const Line stored = {-1, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8};
  Window w = Pack(codes);
  std::vector<int16_t> ref(white.begin(), white.end());
  ref.resize(ref.size() + 8, 8);
  std::vector<int16_t> line(8 + 8, 0x5555), coded(2 * 8 + 32, 0x5555);
  rastel::CodedLine keep{coded.data(), 0};
  uint32_t pos = 0;
  const int r =
      DecodeT6Line(w.data(), &pos, ref.data(), line.data(), ref.data() + 1, w.valid, false, &keep);
  ASSERT_GT(r, 0);
  EXPECT_EQ(Line(line.begin(), line.begin() + r + 3), stored);
  ASSERT_EQ(keep.end, int(asCoded.size()) - 1);
  EXPECT_EQ(Line(coded.begin(), coded.begin() + keep.end + 1), asCoded);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(coded[size_t(keep.end + k)], 8);
  EXPECT_EQ(pos, codes.size());
}

// Random lines coded by the standard procedure decode back exactly, line
// after line against their predecessors, with the bit position behind the
// last code of every line.
TEST(DecodeT6Line, RoundTrip) {
  for (int width : {1728, 2432, 5000, 14020}) {
    SCOPED_TRACE(width);
    const int height = 60;
    Pixels px = RandomLines(width, height, uint32_t(width));
    std::string bits;
    std::vector<size_t> ends;
    // The page starts against an imaginary white line: a row of 0 pixels for the encoder, -1 and
    // three times the width for the decoder.
    PixelRow prev(size_t(width), 0);
    for (const PixelRow& row : px) {
      bits += Encode2DLine(prev, row);
      // Nothing separates the lines in the bits, so each end is noted to show that the decoder
      // takes no bit of the next line.
      ends.push_back(bits.size());
      prev = row;
    }
    Window w = Pack(bits);
    std::vector<int16_t> store(size_t(height + 1) * size_t(width + 8) + 64, 0x5555);
    store[0] = -1;
    store[1] = store[2] = store[3] = int16_t(width);
    const int16_t* ref = store.data();
    const int16_t* refEnd = ref + 1;
    size_t at = 4;
    uint32_t pos = 0;
    for (int y = 0; y < height; ++y) {
      int16_t* out = store.data() + at;
      int r = DecodeT6Line(w.data(), &pos, ref, out, refEnd, w.valid);
      Line want = LineFromPixels(px[size_t(y)]);
      ASSERT_GT(r, 0) << "line " << y;
      ASSERT_EQ(Line(out, out + r + 3), want) << "line " << y;
      ASSERT_EQ(pos, ends[size_t(y)]) << "line " << y;
      // Checked before the next line is decoded, because that one starts at out + r + 3 and may
      // cover this place.
      EXPECT_EQ(out[width + 8], 0x5555) << "line " << y;
      ref = out;
      refEnd = out + r;
      at += size_t(r) + 3;
    }
  }
}

}  // namespace
