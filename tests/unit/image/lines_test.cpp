#include <gtest/gtest.h>

#include "rastel/image/rlo_lines.h"
#include "support/images.h"

using namespace testing_rastel;

namespace {

struct LineCase {
  Line line;
  int length;
  int edge;
  uint32_t black;
};

TEST(RunLines, LengthEdgeAndBlackCountWithoutTheIndex) {
  // In the last case black runs from 2 to 5 and from 9 to 20, 3 + 11 = 14 pixels; its length of 7
  // includes the -1 and the three end values.
  const LineCase cases[] = {
      {{-1, 8, 8, 8}, 4, 8, 0},
      {{-1, 0, 8, 8, 8}, 5, 8, 8},
      {{-1, 2, 5, 8, 8, 8}, 6, 8, 3},
      {{-1, 7, 8, 8, 8}, 5, 8, 1},
      {{-1, 0, 1, 8, 8, 8}, 6, 8, 1},
      {{-1, 0, 1, 7, 8, 8, 8}, 7, 8, 2},
      {{-1, 2, 5, 9, 20, 20, 20}, 7, 20, 14},
  };
  for (const LineCase& c : cases) {
    // A following line must not be read: put one behind.
    Line stored = c.line;
    stored.insert(stored.end(), {-1, 0, 3, 3, 3});
    EXPECT_EQ(rastel::RloLineLength(stored.data()), c.length) << Describe(c.line);
    EXPECT_EQ(rastel::RloLineEdge(stored.data()), c.edge) << Describe(c.line);
    EXPECT_EQ(rastel::RloLineBlackCount(stored.data(), c.length), c.black) << Describe(c.line);
  }
}

TEST(RunLines, LengthOfALineThatIsNoRunLineStaysInsideIt) {
  // Nothing before the -1 may be read, whatever follows it.
  const int16_t stored[] = {7, -1, -1, 0, 0, 0};
  // Four is the shortest line, -1 and three end values, and stays within the five values from the
  // pointer on.
  EXPECT_EQ(rastel::RloLineLength(stored + 1), 4);
}

TEST(RunLines, InversionGrowsOrShrinksByOneAndIsItsOwnInverse) {
  const Line cases[] = {
      {-1, 8, 8, 8}, {-1, 0, 8, 8, 8}, {-1, 2, 5, 8, 8, 8}, {-1, 0, 1, 7, 8, 8, 8}};
  const Line inverted[] = {
      {-1, 0, 8, 8, 8}, {-1, 8, 8, 8}, {-1, 0, 2, 5, 8, 8, 8}, {-1, 1, 7, 8, 8, 8}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Inversion adds or drops a leading 0, so it can need one value more than its input; a second
    // pass gets room for another.
    Line out(cases[i].size() + 1), back(cases[i].size() + 2);
    const int n =
        rastel::InvertRloLine(cases[i].data(), static_cast<int>(cases[i].size()), out.data());
    out.resize(n);
    EXPECT_EQ(out, inverted[i]) << Describe(cases[i]);
    const int m = rastel::InvertRloLine(out.data(), n, back.data());
    back.resize(m);
    EXPECT_EQ(back, cases[i]);
  }
  // A line of width 0 has nothing to invert.
  const Line empty = {-1, 0, 0, 0};
  Line out(5);
  out.resize(rastel::InvertRloLine(empty.data(), 4, out.data()));
  EXPECT_EQ(out, empty);
}

TEST(RunLines, ClassifiedOnceForTheWholeImage) {
  using Form = rastel::RloLinesForm;
  struct Case {
    const char* what;
    Lines lines;
    Form form;
  };
  const Case cases[] = {
      {"tight lines", {{-1, 8, 8, 8}, {-1, 0, 8, 8, 8}, {-1, 2, 5, 8, 8, 8}}, Form::kTight},
      {"lines of width 0 and of other edges", {{-1, 0, 0, 0}, {-1, 3, 9, 9, 9}}, Form::kTight},
      {"a line whose own end values come before those of its share",
       {{-1, 2, 5, 8, 8, 8}, {-1, 2, 4, 4, 4, 8, 8, 8}},
       Form::kCleanWithLeftovers},
      {"a run ending beyond the next one's start",
       {{-1, 2, 5, 8, 8, 8}, {-1, 5, 2, 8, 8, 8}},
       Form::kOther},
      {"no -1", {{-1, 8, 8, 8}, {0, 2, 8, 8, 8}}, Form::kOther},
      {"two end values", {{-1, 2, 5, 8, 8}, {-1, 8, 8, 8}}, Form::kOther},
      {"a first column below 0", {{-1, -1, 8, 8, 8}}, Form::kOther},
      // Not clean, whatever comes after it: the first line that is neither
      // decides, before a share that leaves the values in use.
      {"a broken line before a clean one with leftovers",
       {{-1, 5, 2, 8, 8, 8}, {-1, 2, 4, 4, 4, 8, 8, 8}},
       Form::kOther},
  };
  for (const Case& c : cases) {
    RloImage image = MakeImage(c.lines);
    EXPECT_EQ(rastel::ClassifyRloLines(image), c.form) << c.what;
    FreeImage(image);
  }

  // Shares that run backwards, past the values in use, or hold fewer than
  // four values, whatever the values are.
  const Lines lines = {{-1, 8, 8, 8}, {-1, 2, 5, 8, 8, 8}, {-1, 8, 8, 8}};
  // (index[at] = to; the index is 0, 4, 10, 14.)
  const std::pair<uint32_t, uint32_t> shares[] = {{2, 2}, {1, 7}, {1, 3}, {2, 40}};
  for (const auto& [at, to] : shares) {
    RloImage image = MakeImage(lines);
    image.lineIndex[at] = to;
    EXPECT_EQ(rastel::ClassifyRloLines(image), rastel::RloLinesForm::kIndexOutOfRange)
        << "index[" << at << "] = " << to;
    FreeImage(image);
  }
}

}  // namespace
