// convert keeps every page, its shape and its tags: every page of every
// input by default, pages chosen per input, one page per image of PBM and
// PGM streams, salvage with --keep-going, the tags of each page carried
// (read back by tiffdump), clockwise turns and --upright.  Pixels are
// read back by libtiff and netpbm.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/images.h"
#include "tool_support.h"

using namespace tool_test;

namespace {

using Pages = std::vector<std::pair<std::string, uint32_t>>;

[[maybe_unused]] std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = testing_rastel::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class ToolConvert : public ToolFixture {
 protected:
  void SetUp() override {
    ToolFixture::SetUp();
    two_ = Sample("two-pages.tif");
    t6_ = Sample("page-t6.tif");
    // three.tif: the two pages of two-pages.tif, then page-t6; its first
    // page carries every text tag and Orientation 6, its third an Artist.
    three_ = Work("three.tif");
    Make({"tiffcp", two_, t6_, three_});
    for (const auto& [tag, value] : kTags) Make({"tiffset", "-d", "0", "-s", tag, value, three_});
    Make({"tiffset", "-d", "0", "-s", "274", "6", three_});
    Make({"tiffset", "-d", "2", "-s", "315", "Third Artist", three_});
    // Its pages as a PBM stream: a raw image, then a plain one.
    MakeTo({"tifftopnm", "-quiet", t6_}, Work("a.pbm"));
    MakeTo({"tifftopnm", "-quiet", Sample("page-t4-2d.tif")}, Work("b.pbm"));
    MakeTo({"pnmtopnm", "-plain", Work("b.pbm")}, Work("b-plain.pbm"));
    std::vector<uint8_t> stream = testing_rastel::ReadFileBytes(Work("a.pbm"));
    std::vector<uint8_t> plain = testing_rastel::ReadFileBytes(Work("b-plain.pbm"));
    stream.insert(stream.end(), plain.begin(), plain.end());
    WriteBytes(Work("stream.pbm"), stream);
    // The same with the second image cut short.
    std::vector<uint8_t> raw = testing_rastel::ReadFileBytes(Work("a.pbm"));
    std::vector<uint8_t> cut = raw;
    cut.insert(cut.end(), raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(raw.size() / 2));
    WriteBytes(Work("cut-stream.pbm"), cut);
  }
  // Page `page` of a TIFF file as netpbm shows it (its Orientation
  // applied), or a netpbm file.
  Grey Page(const std::string& file, uint32_t page) {
    Grey g;
    if (file.size() > 4 && (file.substr(file.size() - 4) == ".pbm")) {
      ReadPnm(file, g);
      return g;
    }
    std::string single = Work("page.tif"), pnm = Work("page.pnm");
    if (RunProgram({"tiffcp", file + "," + std::to_string(page - 1), single}).status != 0) return g;
    if (!RunToFile({"tifftopnm", "-quiet", "-byrow", single}, pnm)) return g;
    ReadPnm(pnm, g);
    return g;
  }
  // `out` holds exactly `pages`, each with the pixels of its source.
  ::testing::AssertionResult Holds(const std::string& out, const Pages& pages) {
    std::string report;
    ::testing::AssertionResult read = TiffinfoPages(out, pages.size(), report);
    if (!read) return read;
    for (size_t k = 0; k < pages.size(); ++k) {
      ::testing::AssertionResult same = SamePicture(Page(out, static_cast<uint32_t>(k + 1)),
                                                    Page(pages[k].first, pages[k].second));
      if (!same) return same << " (" << out << ", page " << k + 1 << ")";
    }
    return ::testing::AssertionSuccess();
  }
  static constexpr std::pair<const char*, const char*> kTags[] = {
      {"269", "The Document"}, {"270", "first page"},        {"271", "Maker"},
      {"272", "Model 7"},      {"285", "Page One"},          {"306", "2026:12:31 23:59:58"},
      {"315", "An Artist"},    {"316", "the host computer"},
  };
  std::string two_, t6_, three_;
};

// Every page by default (today: page 1 of 3), selections bound to the
// input they follow or written FILE:LIST, one before all inputs for every
// input, PBM streams a page per image.
TEST_F(ToolConvert, EveryPageAndPagesPerInput) {
  const std::string three = three_, two = two_, t6 = t6_;
  struct Case {
    std::vector<std::string> args;
    Pages pages;
  };
  const Case cases[] = {
      {{three}, {{three, 1}, {three, 2}, {three, 3}}},
      {{three, "--pages", "3,1", t6, two, "--pages", "2"},
       {{three, 3}, {three, 1}, {t6, 1}, {two, 2}}},
      {{three + ":2-3", two + ":1"}, {{three, 2}, {three, 3}, {two, 1}}},
      {{"--pages", "2", three, two}, {{three, 2}, {two, 2}}},
      {{"--pages", "2", three, t6 + ":1"}, {{three, 2}, {t6, 1}}},
      {{Work("stream.pbm"), t6}, {{Work("a.pbm"), 1}, {Work("b.pbm"), 1}, {t6, 1}}},
      {{Work("stream.pbm") + ":2"}, {{Work("b.pbm"), 1}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", Out("out.tif")});
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Result r = Rastel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Holds(Out("out.tif"), c.pages));
    // The same with worker processes.
    args.insert(args.begin() + 1, {"-j", "3"});
    r = Rastel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Holds(Out("out.tif"), c.pages));
  }
  // A selection that may be meant for one input or all is refused.
  Result r = Rastel({"convert", three, two, "--pages", "2", "-o", Out("x.tif")});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "--pages 2 follows only the last of the 2 inputs")) << r.err;
  WriteBytes(three + ":2", testing_rastel::ReadFileBytes(t6));
  r = Rastel({"convert", three + ":2", "-o", Out("x.tif")});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "three.tif:2 names a file, and also pages 2 of")) << r.err;
  EXPECT_TRUE(Rastel({"convert", "--help"}).out.find("a.tif:1-3") != std::string::npos);
}

// The tags of each page reach its output page; NewSubfileType 2,
// PageNumber n/N and Software in every page of a multi-page file
// (today: all dropped, NewSubfileType 0).  --upright stores a turned page
// upright; --rotate turns clockwise.
TEST_F(ToolConvert, TagsOfEachPageAreCarried) {
  ASSERT_EQ(Rastel({"convert", three_, "-o", Out("out.tif")}).status, 0);
  Result dump = RunProgram({"tiffdump", Out("out.tif")});
  ASSERT_EQ(dump.status, 0) << dump.err;
  // The directories in order: the text of each.
  std::vector<std::string> dirs;
  for (size_t at = dump.out.find("Directory "); at != std::string::npos;) {
    size_t next = dump.out.find("Directory ", at + 1);
    dirs.push_back(dump.out.substr(at, next == std::string::npos ? next : next - at));
    at = next;
  }
  ASSERT_EQ(dirs.size(), 3u) << dump.out;
  for (size_t k = 0; k < dirs.size(); ++k) {
    EXPECT_TRUE(Contains(dirs[k], "SubFileType (254) LONG (4) 1<2>")) << dirs[k];
    EXPECT_TRUE(Contains(dirs[k], "PageNumber (297) SHORT (3) 2<" + std::to_string(k) + " 3>"))
        << dirs[k];
    EXPECT_TRUE(Contains(dirs[k], "Software (305) ASCII (2) 13<rastel 1.0.0\\0>")) << dirs[k];
  }
  for (const auto& [tag, value] : kTags)
    EXPECT_TRUE(Contains(dirs[0], std::string(" (") + tag + ") ASCII (2) " +
                                      std::to_string(std::string(value).size() + 1) + "<" + value +
                                      "\\0>"))
        << tag << "\n"
        << dirs[0];
  EXPECT_TRUE(Contains(dirs[0], "Orientation (274) SHORT (3) 1<6>")) << dirs[0];
  EXPECT_TRUE(Contains(dirs[2], "Artist (315) ASCII (2) 13<Third Artist\\0>")) << dirs[2];
  EXPECT_FALSE(Contains(dirs[1], "Artist")) << dirs[1];
  // info shows them, in --json too.
  Result info = Rastel({"info", "--json", "--no-blank", Out("out.tif")});
  EXPECT_TRUE(Contains(info.out,
                       "\"newSubfileType\": 2, \"documentName\": \"The Document\", "
                       "\"imageDescription\": \"first page\""))
      << info.out;
  EXPECT_TRUE(Contains(Rastel({"info", "--no-blank", Out("out.tif")}).out,
                       "    host computer the host computer\n"));
  // A single page: NewSubfileType 0, the page as it is seen.
  ASSERT_EQ(Rastel({"convert", three_ + ":1", "--upright", "-o", Out("up.tif")}).status, 0);
  dump = RunProgram({"tiffdump", Out("up.tif")});
  EXPECT_TRUE(Contains(dump.out, "SubFileType (254) LONG (4) 1<0>")) << dump.out;
  EXPECT_TRUE(Contains(dump.out, "Orientation (274) SHORT (3) 1<1>")) << dump.out;
  EXPECT_TRUE(SamePicture(Page(Out("up.tif"), 1), Page(three_, 1)));
  // Clockwise turns, as pnmflip makes them.
  for (const auto& [angle, flip] :
       {std::pair<const char*, const char*>{"90", "-cw"}, {"180", "-r180"}, {"270", "-ccw"}}) {
    SCOPED_TRACE(angle);
    ASSERT_EQ(Rastel({"convert", t6_, "--rotate", angle, "-o", Out("turned.tif")}).status, 0);
    MakeTo({"pnmflip", flip, Work("a.pbm")}, Work("turned.pbm"));
    EXPECT_TRUE(Holds(Out("turned.tif"), {{Work("turned.pbm"), 1}}));
  }
}

// Pages already in the coding asked for go out with their coded strips
// copied as they are (today: every page decoded and coded again), in
// either byte order; --recode codes them again.
TEST_F(ToolConvert, PagesInTheirCodingAreCopied) {
  const std::string t4 = Work("t4-1d.tif");
  Make({"tiffcp", "-c", "g3", t6_, t4});
  auto stripBytes = [&](const std::string& file) {
    Result dump = RunProgram({"tiffdump", file});
    std::vector<std::string> counts;
    for (size_t at = 0; (at = dump.out.find("StripByteCounts (279) ", at)) != std::string::npos;
         ++at)
      counts.push_back(dump.out.substr(at, dump.out.find('\n', at) - at));
    return counts;
  };
  const struct {
    std::vector<std::string> args;
    Pages pages;
    std::vector<bool> copied;
  } cases[] = {
      {{t6_}, {{t6_, 1}}, {true}},
      {{t6_, "--recode"}, {{t6_, 1}}, {false}},
      {{t6_, "--rotate", "0"}, {{t6_, 1}}, {true}},
      // Big-endian pages copied into a little-endian file, and back.
      {{t4, two_, "--coding", "t4"}, {{t4, 1}, {two_, 1}, {two_, 2}}, {true, true, true}},
      {{two_, t4, "--coding", "t4"}, {{two_, 1}, {two_, 2}, {t4, 1}}, {true, true, true}},
      {{two_, t6_}, {{two_, 1}, {two_, 2}, {t6_, 1}}, {false, false, true}},
      {{t6_, Sample("page-t4-2d.tif")}, {{t6_, 1}, {Sample("page-t4-2d.tif"), 1}}, {true, false}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", Out("c.tif")});
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    Result r = Rastel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Holds(Out("c.tif"), c.pages));
    const std::vector<std::string> out = stripBytes(Out("c.tif"));
    ASSERT_EQ(out.size(), c.pages.size());
    for (size_t k = 0; k < c.pages.size(); ++k) {
      const std::string line = ", page " + std::to_string(k + 1) + " (copied)";
      EXPECT_EQ(Contains(r.out, line), c.copied[k]) << r.out;
      const std::vector<std::string> in = stripBytes(c.pages[k].first);
      if (c.copied[k]) {
        EXPECT_EQ(out[k], in[c.pages[k].second - 1]) << k;
      }
    }
  }
  // The same in one file per page.
  Result r = Rastel({"convert", t6_, "--split", "-o", Out("s.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "s-001.tif: T.6 (copied)")) << r.out;
  EXPECT_EQ(stripBytes(Out("s-001.tif")), stripBytes(t6_));
}

// Pages that cannot be read: without --keep-going nothing is written and
// the message says how to salvage; with it the rest is written, one
// warning per page left out, status 1 (today: refused, or no way at all).
TEST_F(ToolConvert, KeepGoingSalvagesTheReadablePages) {
  // A file cut short in its third directory.
  std::vector<uint8_t> bytes = testing_rastel::ReadFileBytes(three_);
  Result dump = RunProgram({"tiffinfo", three_});
  size_t at = dump.out.rfind("TIFF Directory at offset 0x");
  ASSERT_NE(at, std::string::npos);
  const size_t third = std::stoul(dump.out.substr(at + 27), nullptr, 16);
  WriteBytes(Work("cut.tif"),
             std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(third) + 6));
  // An RGB page among fax pages.
  MakeTo({"pnmscale", "0.05", Work("a.pbm")}, Work("small.pgm"));
  Make({"convert", Work("small.pgm"), "-type", "TrueColor", "-depth", "8", Work("rgb.tif")});
  Make({"tiffcp", two_, Work("rgb.tif"), t6_, Work("mixed.tif")});
  const std::string cut = Work("cut.tif"), mixed = Work("mixed.tif");
  struct Case {
    std::vector<std::string> args;
    std::string message;
    Pages pages;  // none: nothing written
  };
  const Case cases[] = {
      {{cut}, "not written, as an input is incomplete; --keep-going writes", {}},
      {{cut, "--keep-going"}, "cut.tif: warning: the file is cut short", {{cut, 1}, {cut, 2}}},
      {{cut + ":2-3", "--keep-going"},
       "cut.tif: the pages chosen after page 2 are not in the file (it breaks off there); left out",
       {{cut, 2}}},
      {{mixed}, "not written; --keep-going writes the pages that can be read", {}},
      {{mixed, "--keep-going"},
       "warning: " + mixed + ": page 3 is not black and white (RGB, 3 samples of 8 bits); left out",
       {{two_, 1}, {two_, 2}, {t6_, 1}}},
      {{mixed, "--keep-going", "--split"},
       "page 3 is not black and white (RGB, 3 samples of 8 bits); left out",
       {}},
      {{Work("cut-stream.pbm"), "--keep-going"},
       "cut-stream.pbm: warning: image 2: the PBM image is cut short",
       {{Work("a.pbm"), 1}}},
      // Every page blank: one status and message in both forms.
      {{two_ + ":2", "--drop-blank"}, "every page is blank; nothing written", {}},
      {{two_ + ":2", "--drop-blank", "--split"}, "every page is blank; nothing written", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    RemoveTree(dir_);
    ASSERT_EQ(system(("mkdir -p '" + dir_ + "'").c_str()), 0);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", Out("out.tif")});
    Result r = Rastel(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    const bool split = std::find(c.args.begin(), c.args.end(), "--split") != c.args.end();
    if (split) {
      if (Contains(c.message, "blank")) {
        EXPECT_TRUE(ListFolder(dir_).empty());
      }
      continue;
    }
    if (c.pages.empty()) {
      EXPECT_TRUE(ListFolder(dir_).empty());
    } else {
      EXPECT_TRUE(Holds(Out("out.tif"), c.pages));
    }
  }
  // The split of the mixed file: its pages 1, 2 and 4, numbered as read.
  RemoveTree(dir_);
  ASSERT_EQ(system(("mkdir -p '" + dir_ + "'").c_str()), 0);
  ASSERT_EQ(Rastel({"convert", mixed, "--split", "-o", Out("s.tif")}).status, 1);
  std::vector<std::string> names = ListFolder(dir_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"s-001.tif", "s-002.tif", "s-004.tif"}));
}

// Grey netpbm scans: PGM pages cut at a level, named for what they are
// where a TIFF file is needed.
TEST_F(ToolConvert, PgmScans) {
  Grey page;
  ASSERT_TRUE(ReadPnm(Work("a.pbm"), page));
  std::string pgm =
      "P5\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n255\n";
  for (uint8_t v : page.pixels) pgm += static_cast<char>(v ? 200 : 60);
  pgm += pgm;  // two images
  WriteBytes(Work("grey.pgm"), std::vector<uint8_t>(pgm.begin(), pgm.end()));
  Result r = Rastel({"convert", Work("grey.pgm"), "--grey-threshold", "128", "-o", Out("g.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Holds(Out("g.tif"), {{Work("a.pbm"), 1}, {Work("a.pbm"), 1}}));
  r = Rastel({"convert", Work("grey.pgm"), "-o", Out("g.tif")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "the PGM image has grey levels; --grey-threshold N")) << r.err;
  for (const char* command : {"info", "blank"}) {
    r = Rastel({command, Work("grey.pgm")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "grey.pgm: a PGM file, not a TIFF file")) << r.err;
  }
}

// A fax page at 204 x 98 dpi shows in its true shape: rows scaled so that
// pixels come out square, in --fit too (today: half as high, landscape);
// --no-aspect keeps the rows as stored.
TEST_F(ToolConvert, FaxPagesShowInTheirTrueShape) {
  const std::string fax = Work("fax.tif");
  Make({"tiffcp", t6_, fax});
  Make({"tiffset", "-s", "282", "204", fax});
  Make({"tiffset", "-s", "283", "98", fax});
  const std::string square = Work("square.tif");
  Make({"tiffcp", t6_, square});
  Make({"tiffset", "-s", "282", "204", square});
  Make({"tiffset", "-s", "283", "196", square});
  const struct {
    std::vector<std::string> args;
    int width, height;
  } cases[] = {
      {{fax}, 1167, 3441},  // 1653 rows x 204/98
      {{fax, "--fit", "300x300"}, 102, 300},
      {{fax, "--fit", "300x300", "--rotate", "90"}, 300, 102},
      {{fax, "--no-aspect"}, 1167, 1653},
      {{fax, "--no-aspect", "--fit", "300x300"}, 212, 300},
      {{square, "--fit", "300x300"}, 212, 300},  // within 5 %: as stored
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", Out("v.pbm")});
    SCOPED_TRACE(args[2] + (args.size() > 5 ? " " + args[3] + " " + args[4] : ""));
    Result r = Rastel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Grey g;
    ASSERT_TRUE(ReadPnm(Out("v.pbm"), g));
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
  }
  // The stretched view is the library's scale of the rows, nothing else.
  ASSERT_EQ(Rastel({"render", fax, "--fit", "300x300", "-o", Out("fit.pbm")}).status, 0);
  ASSERT_EQ(Rastel({"render", fax, "--no-aspect", "--scale", "2450/28101,100/551", "-o",
                    Out("scaled.pbm")})
                .status,
            0);
  EXPECT_TRUE(SamePicture(Page(Out("fit.pbm"), 1), Page(Out("scaled.pbm"), 1)));
}

// Batch work: a fax header line left out of the blank test, failed pages
// in blank --json, the default -j from the CPUs the process may use, and
// progress for every command that runs over many pages.
TEST_F(ToolConvert, BatchWork) {
  // A white page with a header line of 12 rows at the top.
  Grey header;
  ASSERT_TRUE(ReadPnm(Work("a.pbm"), header));
  std::string pbm =
      "P1\n" + std::to_string(header.width) + " " + std::to_string(header.height) + "\n";
  for (int y = 0; y < header.height; ++y) {
    for (int x = 0; x < header.width; ++x) pbm += (y >= 20 && y < 32 && x % 3 == 0) ? "1" : "0";
    pbm += "\n";
  }
  WriteBytes(Work("header.pbm"), std::vector<uint8_t>(pbm.begin(), pbm.end()));
  ASSERT_EQ(
      Rastel({"convert", Work("header.pbm"), "--dpi", "204x196", "-o", Work("header.tif")}).status,
      0);
  const std::string page = Work("header.tif");
  const struct {
    std::vector<std::string> args;
    std::string out;
  } blank[] = {
      {{"blank", page}, ""},
      {{"blank", "--ignore-top", "40", page}, "header.tif: page 1\n"},
      {{"blank", "--ignore-top", "5mm", page}, "header.tif: page 1\n"},      // 39 rows
      {{"blank", "--ignore-top", "2mm", page}, ""},                          // 15 rows
      {{"blank", "--ignore-bottom", "2000", page}, "header.tif: page 1\n"},  // the whole page
      {{"info", "--ignore-top", "5mm", page}, "blank         yes"},
  };
  for (const auto& c : blank) {
    SCOPED_TRACE(c.args[1]);
    Result r = Rastel(c.args);
    EXPECT_TRUE(c.out.empty() ? r.out.empty() : Contains(r.out, c.out)) << r.out;
  }
  Result r = Rastel({"convert", page, "--drop-blank", "--ignore-top", "5mm", "-o", Out("x.tif")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "every page is blank; nothing written")) << r.err;
  // Failed pages in blank --json.
  MakeTo({"pnmscale", "0.05", Work("a.pbm")}, Work("small.pgm"));
  Make({"convert", Work("small.pgm"), "-type", "TrueColor", "-depth", "8", Work("rgb.tif")});
  Make({"tiffcp", two_, Work("rgb.tif"), Work("mixed.tif")});
  r = Rastel({"blank", "--json", Work("mixed.tif")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.out, "\"blank\": [2], \"failed\": [{\"page\": 3, \"error\": \"" +
                                  Work("mixed.tif") + ": page 3 is not black and white (RGB"))
      << r.out;
  // -j by default: as many workers as CPUs the process may run on (one
  // CPU: no worker at all; today one per core of the machine).  (The leak
  // checker of a sanitizer build does not run under strace.)
#if !defined(__SANITIZE_ADDRESS__)
  for (const auto& [cpus, workers] : {std::pair<const char*, bool>{"0", false}, {"0,1", true}}) {
    Result traced = RunProgram({"taskset", "-c", cpus, "strace", "-f", "-qq", "-e", "trace=execve",
                                "-o", Work("trace"), tool_, "blank", two_, two_, two_, two_});
    ASSERT_EQ(traced.status, 0) << traced.err;
    const std::string trace = ReadText(Work("trace"));
    int execs = 0;
    for (size_t at = 0; (at = trace.find("execve(\"/proc/self/exe\"", at)) != std::string::npos;
         ++at)
      ++execs;
    EXPECT_EQ(execs > 0, workers) << cpus << ": " << execs << " workers started";
  }
#endif
  // Progress on a terminal for every command over many pages.
  setenv("RASTEL_PROGRESS_AFTER_MS", "0", 1);
  const std::vector<std::vector<std::string>> many = {
      {tool_, "convert", three_, "-o", Out("p.tif")},
      {tool_, "convert", three_, "--split", "-o", Out("s.tif")},
      {tool_, "render", three_, "--pages", "1-", "--scale", "1/8", "-o", Out("r.pbm")},
      {tool_, "info", "--json", three_},
  };
  for (const auto& argv : many) {
    Result shown = RunWithTerminal(argv);
    EXPECT_EQ(shown.status, 0) << argv[1];
    EXPECT_TRUE(Contains(shown.err, "\r[")) << argv[1] << ": " << shown.err;
    EXPECT_TRUE(Contains(shown.err, "/3 pages")) << argv[1] << ": " << shown.err;
    EXPECT_FALSE(Contains(shown.out, "\r")) << argv[1];
  }
  unsetenv("RASTEL_PROGRESS_AFTER_MS");
}

}  // namespace
