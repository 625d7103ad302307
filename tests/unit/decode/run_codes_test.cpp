/*
 * Checks the decoders for lines made of alternating white and black run codes. Test lines are
 * written as strings of 0 and 1, packed into a window and decoded from bit 0 into a list of
 * columns where the colour changes. DecodeRunCodes is told the column to stop at and returns, for
 * a finished line, the index of the first end value. DecodeT4Line1D starts at an EOL, takes the
 * width from the codes and returns the length of the whole list. The tables compare the result,
 * the columns and the bit position.
 */
#include <gtest/gtest.h>

#include "rastel/decode/line_decoders.h"
#include "unit/decode/fax_tables_support.h"

namespace {

using namespace faxlines_testing;
using rastel::DecodeRunCodes;
using rastel::DecodeT4Line1D;
using rastel::FaxLineBadCode;
using rastel::FaxLineEarlyEnd;
using rastel::FaxLinePastEnd;
using testing_rastel::Describe;

std::string W(int run) { return RunCode(false, run); }
std::string B(int run) { return RunCode(true, run); }
const std::string kEntry = "000000001111";  // into uncompressed mode
// Builds the code that leaves uncompressed mode: six 0 bits, one more for each white pixel still
// to be added, a 1, then the colour of the next run, 0 for white and 1 for black. Exit(2, 0) gives
// 0000000010.
std::string Exit(int whitePixels, int tag) {
  return std::string(size_t(6 + whitePixels), '0') + "1" + (tag ? "1" : "0");
}

struct RunCase {
  const char* name;
  std::string bits;
  uint32_t limit;
  int result;
  Line line;        // values from out[0] on (out[0] is an index after a failure)
  int bitPos = -1;  // expected position, -1: not checked
};

TEST(DecodeRunCodes, Lines) {
  const std::string eol = Eol();
  // From column 15 the raw bits give two white and one black pixel (001), another black (1), five
  // white with no black (000001), then one white and one black (01). That reaches 26. The exit
  // adds two white pixels and the white run of 2 joins them, so the next black starts at 30.
  const std::string uncompressed = W(10) + B(5) + kEntry +
                                   "001"
                                   "1"
                                   "000001"
                                   "01" +
                                   Exit(2, 0);
  // A finished line holds -1, the changes and the limit three times. White 10, black 5, white 30
  // and black 55 give 10, 15, 45, 100, so the result is 4, the index of the first 100. The same
  // bits end too early for limit 14021 and too late for limit 90; both failures leave 4 in out[0],
  // the index of the last column reached.
  const RunCase cases[] = {
      {"starts black", W(0) + B(5) + W(95) + eol, 100, 3, {-1, 0, 5, 100, 100, 100}},
      {"white 64 is make-up and run 0", W(64) + B(36) + eol, 100, 2, {-1, 64, 100, 100, 100}},
      {"black 64 after white 10", W(10) + B(64) + W(26) + eol, 100, 3, {-1, 10, 74, 100, 100, 100}},
      {"make-ups add up",
       "11011"
       "11011" +
           W(4) + B(68) + eol,
       200,
       2,
       {-1, 132, 200, 200, 200}},
      {"3000 white: 2560 + 384 + 56", W(3000) + eol, 3000, 1, {-1, 3000, 3000, 3000}},
      {"ends at the limit",
       W(10) + B(5) + W(30) + B(55) + eol,
       100,
       4,
       {-1, 10, 15, 45, 100, 100, 100},
       int((W(10) + B(5) + W(30) + B(55)).size())},
      {"before the limit",
       W(10) + B(5) + W(30) + B(55) + eol,
       14021,
       FaxLineEarlyEnd,
       {4, 10, 15, 45, 100, 100, 100}},
      {"past the limit",
       W(10) + B(5) + W(30) + B(55) + eol,
       90,
       FaxLinePastEnd,
       {4, 10, 15, 45, 100}},
      {"fill bits before the EOL",
       W(10) + B(90) + "0000000" + eol,
       100,
       2,
       {-1, 10, 100, 100, 100},
       int((W(10) + B(90)).size())},
      {"make-up then EOL", W(10) + B(5) + "11011" + eol, 100, FaxLineBadCode, {2, 10, 15}},
      {"black make-up then EOL", W(10) + "0000001111" + eol, 100, FaxLineBadCode, {1, 10}},
      {"no code", W(10) + "000000001000000", 100, FaxLineBadCode, {1, 10}},
      {"EOL first", eol + W(10), 100, 0, {-1}, 0},
      {"nothing but 0 bits", "", 100, 0, {-1}, 0},
      {"uncompressed mode",
       uncompressed + W(2) + B(70) + eol,
       100,
       8,
       {-1, 10, 15, 17, 19, 25, 26, 30, 100, 100, 100}},
      {"uncompressed: ones extend the black run",
       W(10) + B(5) + kEntry + "11111111111" + Exit(0, 1) + B(74) + eol,
       100,
       2,
       {-1, 10, 100, 100, 100}},
      {"uncompressed: T of the other colour keeps the column",
       W(10) + B(5) + kEntry + "0011" + Exit(1, 1) + B(10) + W(70) + eol,
       100,
       7,
       {-1, 10, 15, 17, 19, 20, 30, 100, 100, 100}},
      {"uncompressed from the start of a line",
       W(0) + kEntry + "1100" + Exit(0, 0) + W(96) + eol,
       100,
       3,
       {-1, 0, 2, 100, 100, 100}},
      {"uncompressed to the limit",
       W(90) + kEntry + "1111111100" + Exit(0, 0),
       100,
       3,
       {-1, 90, 98, 100, 100, 100}},
      {"uncompressed past the limit",
       W(95) + kEntry + "11111111",
       100,
       FaxLinePastEnd,
       {2, 95, 103}},
      {"uncompressed: bad exit", W(10) + B(5) + kEntry + "0000000000001", 100, FaxLineBadCode, {}},
      {"uncompressed after a make-up code",
       W(10) + B(5) + "11011" + kEntry,
       100,
       FaxLineBadCode,
       {2, 10, 15}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    Window w = Pack(c.bits);
    std::vector<int16_t> out(c.limit + 8, 0x5555);
    uint32_t pos = 0;
    int r = DecodeRunCodes(w.data(), &pos, out.data(), c.limit, w.valid);
    EXPECT_EQ(r, c.result);
    if (!c.line.empty()) {
      Line got(out.begin(), out.begin() + long(c.line.size()));
      EXPECT_EQ(got, c.line) << Describe(got);
    }
    // A position is given where the decoder stops in front of fill bits or reads nothing.
    // Otherwise a finished line must stop at its closing EOL; the size test comes first because
    // size() - 12 would wrap for a shorter string.
    if (c.bitPos >= 0) {
      EXPECT_EQ(pos, uint32_t(c.bitPos));
    } else if (c.result > 0 && c.bits.size() >= 12 && c.bits.substr(c.bits.size() - 12) == eol) {
      EXPECT_EQ(pos, c.bits.size() - 12) << "stops at the EOL";
    }
  }
}

// A run of length 0 adds no pixel: its change cancels the one before it,
// the runs on both sides join, and the columns stay strictly increasing.
TEST(DecodeRunCodes, RunsOfLengthZero) {
  const std::string eol = Eol();
  const std::string m64 = "11011";  // white make-up 64
  // In the case beside make-up codes the columns run 10, 74, 74, 138, 138, 138, 200. Equal
  // neighbours cancel in pairs, which leaves 10, 138, 200 and the result 3. A white 0 behind a
  // black run that ends at the limit is still read, so the position lies behind it.
  const RunCase cases[] = {
      {"white 0, black 0 at the start", W(0) + B(0) + W(100) + eol, 100, 1, {-1, 100, 100, 100}},
      {"white 0, black 0, white 0 at the start",
       W(0) + B(0) + W(0) + B(30) + W(70) + eol,
       100,
       3,
       {-1, 0, 30, 100, 100, 100}},
      {"black 0 between white runs",
       W(10) + B(0) + W(30) + B(60) + eol,
       100,
       2,
       {-1, 40, 100, 100, 100}},
      {"white 0 between black runs",
       W(10) + B(5) + W(0) + B(20) + W(65) + eol,
       100,
       3,
       {-1, 10, 35, 100, 100, 100}},
      {"a pair of 0 runs in the middle",
       W(10) + B(5) + W(0) + B(0) + W(85) + eol,
       100,
       3,
       {-1, 10, 15, 100, 100, 100}},
      {"white 0 after a line that ends black",
       W(10) + B(90) + W(0) + eol,
       100,
       2,
       {-1, 10, 100, 100, 100},
       int((W(10) + B(90) + W(0)).size())},
      {"white 0 after black, then fill bits",
       W(10) + B(90) + W(0) + "00000" + eol,
       100,
       2,
       {-1, 10, 100, 100, 100},
       int((W(10) + B(90) + W(0)).size())},
      {"black 0 after white to the end", W(100) + B(0) + eol, 100, 1, {-1, 100, 100, 100}},
      {"0 runs beside make-up codes",
       W(10) + B(64) + W(0) + B(64) + W(0) + B(0) + W(62) + eol,
       200,
       3,
       {-1, 10, 138, 200, 200, 200}},
      {"black 0 before a make-up white run",
       W(10) + B(0) + W(64) + B(26) + eol,
       100,
       2,
       {-1, 74, 100, 100, 100}},
      {"before the limit: the line's own end",
       W(10) + B(5) + W(0) + eol,
       14021,
       FaxLineEarlyEnd,
       {2, 10, 15, 15, 15}},
      {"a make-up code behind a 0 run, then EOL",
       W(10) + B(0) + m64 + eol,
       100,
       FaxLineBadCode,
       {}},
      {"uncompressed mode behind a 0 run",
       W(10) + B(5) + W(0) + kEntry + "11" + Exit(0, 0) + W(83) + eol,
       100,
       3,
       {-1, 10, 17, 100, 100, 100}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    Window w = Pack(c.bits);
    std::vector<int16_t> out(c.limit + 8, 0x5555);
    uint32_t pos = 0;
    int r = DecodeRunCodes(w.data(), &pos, out.data(), c.limit, w.valid);
    EXPECT_EQ(r, c.result);
    if (!c.line.empty()) {
      Line got(out.begin(), out.begin() + long(c.line.size()));
      EXPECT_EQ(got, c.line) << Describe(got);
    }
    // Used for finished lines only: without a position of its own, a case must be read up to the
    // closing EOL.
    const int at = c.bitPos >= 0 ? c.bitPos : int(c.bits.size() - eol.size());
    if (c.result > 0) {
      EXPECT_EQ(pos, uint32_t(at));
    }
  }
}

// Any number of make-up codes keeps the column bounded: the line fails as
// soon as it passes the limit, without wrapping the 16-bit column.
TEST(DecodeRunCodes, EndlessMakeUpCodes) {
  std::string bits;
  // Five codes give 12800, still below 14021, and the sixth gives 15360, so the other 34 stay
  // unread. Thirteen would already exceed the 32767 that an int16_t can hold.
  for (int i = 0; i < 40; ++i) bits += "000000011111";  // 2560 each
  Window w = Pack(bits);
  std::vector<int16_t> out(14021 + 8);
  uint32_t pos = 0;
  EXPECT_EQ(DecodeRunCodes(w.data(), &pos, out.data(), 14021, w.valid), FaxLinePastEnd);
  EXPECT_EQ(pos, 6u * 12) << "behind the make-up code that passed the limit";
  // No run was completed, so no change was stored and the index stays 0.
  EXPECT_EQ(out[0], 0);
}

TEST(DecodeT4Line1D, Lines) {
  const std::string eol = Eol();
  // The result counts -1 and the three end values too: changes at 10, 15, 45 and 100 give 7, where
  // DecodeRunCodes gives 4. An empty line, an end column of 0 and a failure give 0 alike.
  struct Case {
    const char* name;
    std::string bits;
    int result;
    Line line;
  } cases[] = {
      {"EOL, line, EOL",
       eol + W(10) + B(5) + W(30) + B(55) + eol,
       7,
       {-1, 10, 15, 45, 100, 100, 100}},
      {"the line's own width", eol + W(2000) + B(20) + eol, 5, {-1, 2000, 2020, 2020, 2020}},
      {"fill bits before the EOL", "0000" + eol + W(3) + B(7) + eol, 5, {-1, 3, 10, 10, 10}},
      {"EOL, EOL", eol + eol, 0, {}},
      {"end column 0", eol + W(0) + eol, 0, {}},
      {"end column 0 from two 0 runs", eol + W(0) + B(0) + eol, 0, {}},
      {"white 0 behind a line that ends black",
       eol + W(10) + B(5) + W(0) + eol,
       5,
       {-1, 10, 15, 15, 15}},
      {"no code behind the line", eol + W(10) + "000000001000000", 0, {}},
      {"no EOL at all", W(10), 0, {}},
      {"line wider than 14020", eol + W(14021) + eol, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w = Pack(c.bits);
    std::vector<int16_t> out(14021 + 8);
    uint32_t pos = 0;
    int r = DecodeT4Line1D(w.data(), &pos, out.data(), w.valid);
    EXPECT_EQ(r, c.result);
    if (r > 0) {
      EXPECT_EQ(Line(out.begin(), out.begin() + r), c.line);
      EXPECT_EQ(pos, c.bits.size() - 12) << "stops at the next EOL";
    }
  }
}

TEST(DecodeT4Line1D, EmptyLineMovesOnToTheNextEol) {
  // Nothing stands between the first two EOLs. The call still moves the position from 0 to 12, in
  // front of the second EOL, so a caller that calls again gets the next line and not the same
  // empty one.
  Window w = Pack(Eol() + Eol() + W(4) + B(4) + Eol());
  std::vector<int16_t> out(14029);
  uint32_t pos = 0;
  EXPECT_EQ(DecodeT4Line1D(w.data(), &pos, out.data(), w.valid), 0);
  EXPECT_EQ(pos, 12u);
  EXPECT_EQ(DecodeT4Line1D(w.data(), &pos, out.data(), w.valid), 5);
  EXPECT_EQ(Line(out.begin(), out.begin() + 5), (Line{-1, 4, 8, 8, 8}));
}

}  // namespace
