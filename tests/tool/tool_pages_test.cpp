// The tool on files that the library cannot read, or can read only in
// part: foreign kinds of page named for what they are, pages of long and
// mixed files read without walking the chain, damaged, cut short and
// mis-sized pages, turned pages, and the limits that keep a small file
// from taking the machine (memory, pipes, killed runs, T.4 widths).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "support/images.h"
#include "tool_support.h"

extern char** environ;

using namespace tool_test;

namespace {

// --- little-endian TIFF bytes, for faults that no writer makes ------------

uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}
void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) d[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// The offsets of the directories of a little-endian file, in chain order.
std::vector<uint32_t> Directories(const std::vector<uint8_t>& d) {
  std::vector<uint32_t> offsets;
  for (uint32_t at = U32(d, 4); at != 0 && at + 2 < d.size() && offsets.size() < 100;) {
    offsets.push_back(at);
    at = U32(d, at + 2 + 12u * U16(d, at));
  }
  return offsets;
}

// The entry of `tag` in the directory at `dir`, or 0.
size_t EntryOf(const std::vector<uint8_t>& d, uint32_t dir, uint16_t tag) {
  for (size_t k = 0, n = U16(d, dir); k < n; ++k)
    if (U16(d, dir + 2 + 12 * k) == tag) return dir + 2 + 12 * k;
  return 0;
}

// A single-strip T.6 page of `width` x `height` all white: one vertical
// code (a 1 bit) per line, so a few kilobytes stand for a huge page.
std::vector<uint8_t> BlankT6Page(uint16_t width, uint16_t height) {
  std::vector<uint8_t> d = {'I', 'I', 42, 0, 0, 0, 0, 0};
  const uint32_t bytes = (height + 7u) / 8;
  d.insert(d.end(), bytes, 0xFF);
  const uint32_t dir = static_cast<uint32_t>(d.size());
  Put32(d, 4, dir);
  const uint32_t entries[][3] = {{256, 3, width}, {257, 3, height}, {258, 3, 1},
                                 {259, 3, 4},     {262, 3, 0},      {273, 4, 8},
                                 {277, 3, 1},     {278, 3, height}, {279, 4, bytes}};
  d.push_back(9);
  d.push_back(0);
  for (const auto& e : entries) {
    size_t at = d.size();
    d.resize(at + 12, 0);
    d[at] = static_cast<uint8_t>(e[0]), d[at + 1] = static_cast<uint8_t>(e[0] >> 8);
    d[at + 2] = static_cast<uint8_t>(e[1]);
    d[at + 4] = 1;
    Put32(d, at + 8, e[2]);  // a SHORT sits in the low bytes of the field
  }
  d.resize(d.size() + 4, 0);
  return d;
}

class ToolPages : public ToolFixture {
 protected:
  // Page `page` of a TIFF file as netpbm reads it (-byrow: the raster as
  // the directory's orientation lays it out).
  Grey NetpbmPage(const std::string& file, uint32_t page) {
    Grey g;
    std::string single = Work("page.tif"), pnm = Work("page.pnm");
    if (RunProgram({"tiffcp", file + "," + std::to_string(page - 1), single}).status != 0) return g;
    if (!RunToFile({"tifftopnm", "-quiet", "-byrow", single}, pnm)) return g;
    ReadPnm(pnm, g);
    return g;
  }
  Grey Pnm(const std::string& file) {
    Grey g;
    ReadPnm(file, g);
    return g;
  }
  // The page sample as a PBM, the source of the files made here.
  std::string SourcePbm() {
    std::string pbm = Work("source.pbm");
    if (!RunToFile({"tifftopnm", "-quiet", Sample("page-t6.tif")}, pbm)) return "";
    return pbm;
  }
  bool Has(const std::string& name) {
    std::vector<std::string> names = ListFolder(dir_);
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  std::vector<std::string> FolderNames() {
    std::vector<std::string> names = ListFolder(dir_);
    std::sort(names.begin(), names.end());
    return names;
  }
};

// --- what a page is, when the library does not read it ---------------------

// Every kind of page the library refuses with one code is named for what
// it is, by info and render alike (the library's 103 said "not a TIFF
// file"), and info shows what its directory says.
TEST_F(ToolPages, ForeignPagesAreNamedForWhatTheyAre) {
  std::string pbm = SourcePbm();
  ASSERT_FALSE(pbm.empty());
  std::string small = Work("small.pgm");
  MakeTo({"pamscale", "0.25", pbm}, small);
  MakeTo({"pnmtotiff", "-quiet", "-xresolution", "200", "-yresolution", "200", "-g4", pbm},
         Work("bw.tif"));
  Make({"convert", small, "-type", "TrueColor", "-depth", "8", Out("rgb.tif")});
  MakeTo({"pnmtotiff", "-quiet", small}, Out("grey.tif"));
  Make({"convert", small, "-colors", "16", "-type", "Palette", Out("palette.tif")});
  Make({"tiffcp", "-c", "lzw", Work("bw.tif"), Out("lzw.tif")});
  Make({"tiffcp", "-c", "zip", Work("bw.tif"), Out("deflate.tif")});
  Make({"tiffcp", "-t", Work("bw.tif"), Out("tiled.tif")});
  Make({"tiffcp", "-8", Work("bw.tif"), Out("bigtiff.tif")});
  MakeTo({"pbmmake", "-white", "32768", "16"}, Work("wide.pbm"));
  MakeTo({"pnmtotiff", "-quiet", "-g4", Work("wide.pbm")}, Out("wide.tif"));
  struct Case {
    std::string file, message;
    std::vector<std::string> info;  // lines of info's description
  };
  const Case cases[] = {
      {"rgb.tif",
       "rgb.tif: page 1 is not black and white (RGB, 3 samples of 8 bits)",
       {"photometric   RGB\n", "pixel         3 samples of 8 bits\n"}},
      {"grey.tif",
       "grey.tif: page 1 is not black and white (grey, 1 sample of 8 bits)",
       {"photometric   min-is-black\n"}},
      {"palette.tif",
       "palette.tif: page 1 is not black and white (palette, 1 sample of ",
       {"photometric   palette\n"}},
      {"lzw.tif",
       "lzw.tif: page 1 uses LZW coding, which rastel does not read",
       {"coding        LZW\n", "200 x 200 dpi", "strips        "}},
      {"deflate.tif",
       "deflate.tif: page 1 uses Deflate coding, which rastel does not read",
       {"coding        Deflate\n"}},
      {"tiled.tif",
       "tiled.tif, page 1: tiled pages are not supported",
       {"tiles         ", ", 256 x 256 pixels each"}},
      {"bigtiff.tif", "bigtiff.tif: BigTIFF files are not supported", {}},
      {"wide.tif",
       "wide.tif, page 1: pages wider than 32767 pixels are not supported",
       {"32768 x 16 pixels"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Result info = Rastel({"info", Out(c.file)});
    EXPECT_EQ(info.status, 1);
    EXPECT_TRUE(Contains(info.err, "rastel info: " + Out(c.message))) << info.err;
    EXPECT_FALSE(Contains(info.err, "(103)")) << info.err;
    for (const auto& line : c.info)
      EXPECT_TRUE(Contains(info.out, line)) << "[" << line << "]\n" << info.out;
    Result render = Rastel({"render", Out(c.file), "-o", Out("view.png")});
    EXPECT_EQ(render.status, 1);
    EXPECT_TRUE(Contains(render.err, "rastel render: " + Out(c.message))) << render.err;
  }
  EXPECT_FALSE(Has("view.png")) << "a refused page was drawn";
  // What the file says and nothing else: byte order, software, page number;
  // a directory without a resolution shows none.
  Make({"tiffcp", "-B", Sample("two-pages.tif"), Out("mm.tif")});
  Result r = Rastel({"info", Out("mm.tif"), Out("wide.tif")});
  for (const char* line : {"byte order      big-endian (MM)\n", "software      GPL Ghostscript",
                           "page number   1 ", "32768 x 16 pixels, no resolution\n"})
    EXPECT_TRUE(Contains(r.out, line)) << line << "\n" << r.out;
  Result json = Rastel({"info", "--json", Out("lzw.tif")});
  for (const char* part : {"\"byteOrder\": \"little-endian\"", "\"coding\": \"lzw\"",
                           "\"codingName\": \"LZW\"", "\"xResolution\": 200", "\"error\": "})
    EXPECT_TRUE(Contains(json.out, part)) << part << "\n" << json.out;
}

// --- pages of long and mixed files ----------------------------------------

// A page is read on its own, not by walking the chain to it: a bilevel page
// after a colour one is read (the walk failed at the colour page), pages in
// either byte order are the pages netpbm sees, and a page that relies on a
// field of an earlier directory still gets it.
TEST_F(ToolPages, PagesOfMixedFilesAreReadOnTheirOwn) {
  std::string pbm = SourcePbm();
  ASSERT_FALSE(pbm.empty());
  MakeTo({"pamscale", "0.25", pbm}, Work("small.pgm"));
  Make({"convert", Work("small.pgm"), "-type", "TrueColor", "-depth", "8", Work("rgb.tif")});
  Make({"tiffcp", "-c", "lzw", Sample("page-t6.tif"), Work("lzw.tif")});
  Make({"tiffcp", Work("rgb.tif"), Sample("two-pages.tif"), Work("lzw.tif"),
        Sample("page-packbits.tif"), Out("mixed.tif")});
  Make({"tiffcp", "-B", Sample("page-t4-2d.tif"), Sample("two-pages.tif"), Sample("page-t6.tif"),
        Out("mm.tif")});
  Result info = Rastel({"info", Out("mixed.tif")});
  EXPECT_EQ(info.status, 1);
  EXPECT_TRUE(
      Contains(info.err, "mixed.tif: page 1 is not black and white (RGB, 3 samples of 8 bits)"))
      << info.err;
  EXPECT_TRUE(Contains(info.err, "mixed.tif: page 4 uses LZW coding, which rastel does not read"))
      << info.err;
  EXPECT_TRUE(Contains(info.out, "mixed.tif: 5 pages\n")) << info.out;
  struct Case {
    std::string file;
    uint32_t page;
  };
  const Case cases[] = {{"mixed.tif", 2}, {"mixed.tif", 3}, {"mixed.tif", 5},
                        {"mm.tif", 1},    {"mm.tif", 3},    {"mm.tif", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " page " + std::to_string(c.page));
    Result r =
        Rastel({"render", Out(c.file), "--page", std::to_string(c.page), "-o", Out("p.pbm")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(SamePicture(Pnm(Out("p.pbm")), NetpbmPage(Out(c.file), c.page)));
  }
  Result blank = Rastel({"blank", Out("mixed.tif")});
  EXPECT_EQ(blank.out, Out("mixed.tif") + ": page 3\n");
  // Page 2 of the sample without its ImageWidth (the tag renamed to one
  // the reader skips): the walk gives it page 1's width, as the library
  // reads it.
  Make({"tiffcp", "-L", Sample("two-pages.tif"), Work("le.tif")});
  std::vector<uint8_t> d = testing_rastel::ReadFileBytes(Work("le.tif"));
  std::vector<uint32_t> dirs = Directories(d);
  ASSERT_EQ(dirs.size(), 2u);
  size_t width = EntryOf(d, dirs[1], 256);
  ASSERT_NE(width, 0u);
  d[width] = 255;
  d[width + 1] = 0;
  WriteBytes(Out("inherits.tif"), d);
  Result r = Rastel({"render", Out("inherits.tif"), "--page", "2", "-o", Out("p.pbm")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(SamePicture(Pnm(Out("p.pbm")), NetpbmPage(Sample("two-pages.tif"), 2)));
  // Without decoding, info describes every page and tests none.
  Result quick = Rastel({"info", "--no-blank", Out("mm.tif")});
  EXPECT_EQ(quick.status, 0) << quick.err;
  EXPECT_TRUE(Contains(quick.out, "page 4: 1167 x 1653 pixels")) << quick.out;
  EXPECT_FALSE(Contains(quick.out, "blank ")) << quick.out;
}

// A file cut short, or a chain leading to a damaged directory: the pages
// before are read as they are, the break is named, and info and blank
// fail (the library refused the whole file, or counted a directory that
// is not there).
TEST_F(ToolPages, FilesCutShortKeepTheirGoodPages) {
  Make({"tiffcp", Sample("page-t6.tif"), Sample("two-pages.tif"), Sample("page-packbits.tif"),
        Work("four.tif")});
  std::vector<uint8_t> d = testing_rastel::ReadFileBytes(Work("four.tif"));
  std::vector<uint32_t> dirs = Directories(d);
  ASSERT_EQ(dirs.size(), 4u);
  // Each page's data precedes its directory (as tiffcp writes them).
  ASSERT_LT(dirs[2], dirs[3]);
  struct Case {
    size_t length;
    uint32_t pages;
  };
  const Case cases[] = {{dirs[3] + 30, 3}, {dirs[3] - 100, 3}, {dirs[2] + 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    WriteBytes(Out("cut.tif"),
               std::vector<uint8_t>(d.begin(), d.begin() + static_cast<long>(c.length)));
    Result info = Rastel({"info", Out("cut.tif")});
    EXPECT_EQ(info.status, 1);
    std::string warning = "cut.tif: warning: the file is cut short; only the first " +
                          std::to_string(c.pages) + " pages are read";
    EXPECT_TRUE(Contains(info.err, warning)) << info.err;
    EXPECT_TRUE(Contains(info.out, "cut.tif: " + std::to_string(c.pages) + " pages\n")) << info.out;
    EXPECT_FALSE(Contains(info.out, "error ")) << info.out;
    for (uint32_t page = 1; page <= c.pages; ++page) {
      Result r =
          Rastel({"render", Out("cut.tif"), "--page", std::to_string(page), "-o", Out("p.pbm")});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(SamePicture(Pnm(Out("p.pbm")), NetpbmPage(Work("four.tif"), page))) << page;
    }
    EXPECT_EQ(Rastel({"blank", Out("cut.tif")}).status, 1);
  }
  // A chain that leads to a directory without entries.
  std::vector<uint8_t> empty = d;
  empty[dirs[1]] = empty[dirs[1] + 1] = 0;
  WriteBytes(Out("empty.tif"), empty);
  Result info = Rastel({"info", Out("empty.tif")});
  EXPECT_EQ(info.status, 1);
  EXPECT_TRUE(Contains(
      info.err,
      "empty.tif: warning: the directory of page 2 is damaged; only the first page is read"))
      << info.err;
  EXPECT_TRUE(Contains(info.out, "empty.tif: 1 page\n")) << info.out;
}

// Strips that are not in the file fail the page instead of drawing white
// lines (a single strip drew a blank page with status 0), and a strip
// table cut off is named as such.
TEST_F(ToolPages, MissingStripsFailThePage) {
  std::vector<uint8_t> single = testing_rastel::ReadFileBytes(Sample("page-t6.tif"));
  size_t offsets = EntryOf(single, U32(single, 4), 273);
  ASSERT_NE(offsets, 0u);
  ASSERT_EQ(U32(single, offsets + 4), 1u);
  Put32(single, offsets + 8, static_cast<uint32_t>(single.size()) + 1000);
  WriteBytes(Out("gone.tif"), single);
  std::vector<uint8_t> strips = testing_rastel::ReadFileBytes(Sample("page-t4-2d.tif"));
  offsets = EntryOf(strips, U32(strips, 4), 273);
  ASSERT_NE(offsets, 0u);
  ASSERT_EQ(U16(strips, offsets + 2), 4);  // LONG offsets
  Put32(strips, U32(strips, offsets + 8) + 4 * 5, static_cast<uint32_t>(strips.size()) + 5);
  WriteBytes(Out("hole.tif"), strips);
  // The strip tables of this sample follow its directory: cut in them.
  std::vector<uint8_t> tables = testing_rastel::ReadFileBytes(Sample("page-packbits.tif"));
  offsets = EntryOf(tables, U32(tables, 4), 273);
  ASSERT_NE(offsets, 0u);
  ASSERT_GT(U32(tables, offsets + 8), U32(tables, 4));
  tables.resize(U32(tables, offsets + 8) + 6);
  WriteBytes(Out("table.tif"), tables);
  struct Case {
    std::string file, message;
  };
  const Case cases[] = {
      {"gone.tif",
       "gone.tif, page 1: the coded data lies beyond the end of the file, which is cut short or "
       "damaged (105)"},
      {"hole.tif",
       "hole.tif, page 1: strip 6 of 13 lies beyond the end of the file, which is cut short or "
       "damaged (105)"},
      {"table.tif",
       "table.tif, page 1: its table of strips lies beyond the end of the file, which is cut short "
       "or damaged (103)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", Out(c.file), "-o", Out("p.png")},
          std::vector<std::string>{"info", Out(c.file)},
          std::vector<std::string>{"blank", Out(c.file)},
          std::vector<std::string>{"convert", Out(c.file), "-o", Out("p.tif")}}) {
      Result r = Rastel(args);
      EXPECT_EQ(r.status, 1) << args[0];
      EXPECT_TRUE(Contains(r.err, c.message)) << args[0] << ": " << r.err;
    }
  }
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"gone.tif", "hole.tif", "table.tif"}));
}

// Coded lines longer than the directory's width: every command sees the
// page at its declared width (render wrote 1728 columns of a 1000-wide
// page, even cut out to 1000), and the pixels are the source's.
TEST_F(ToolPages, LinesLongerThanThePageAreCut) {
  std::string pbm = SourcePbm();
  ASSERT_FALSE(pbm.empty());
  MakeTo({"pnmpad", "-white", "-right", "561", pbm}, Work("fax.pbm"));  // 1728 wide
  MakeTo({"pamcut", "-width", "1000", "-height", "1300", Work("fax.pbm")}, Work("fax-cut.pbm"));
  MakeTo({"pamcut", "-height", "1300", Work("fax.pbm")}, Work("fax1300.pbm"));
  MakeTo({"pnmtotiff", "-quiet", "-g3", Work("fax1300.pbm")}, Out("long.tif"));
  Make({"tiffset", "-s", "256", "1000", Out("long.tif")});
  Grey source = Pnm(Work("fax-cut.pbm"));
  ASSERT_EQ(source.width, 1000);
  Result info = Rastel({"info", Out("long.tif")});
  EXPECT_TRUE(Contains(info.out, "page 1: 1000 x 1300 pixels")) << info.out;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--crop", "0,0,999,1299"}}) {
    std::vector<std::string> args = {"render", Out("long.tif"), "-o", Out("p.pbm")};
    args.insert(args.end(), extra.begin(), extra.end());
    Result r = Rastel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "1000 x 1300 pixels")) << r.out;
    EXPECT_TRUE(SamePicture(Pnm(Out("p.pbm")), source));
  }
  ASSERT_EQ(Rastel({"convert", Out("long.tif"), "-o", Out("c.tif")}).status, 0);
  EXPECT_TRUE(SamePicture(NetpbmPage(Out("c.tif"), 1), source));
  // T.6 lines against a reference cut at the width have no one right
  // reading, but the page keeps its size.
  MakeTo({"pnmtotiff", "-quiet", "-g4", Work("fax1300.pbm")}, Out("long6.tif"));
  Make({"tiffset", "-s", "256", "1000", Out("long6.tif")});
  Result r = Rastel({"render", Out("long6.tif"), "-o", Out("p.pbm")});
  ASSERT_EQ(r.status, 0) << r.err;
  Grey t6 = Pnm(Out("p.pbm"));
  EXPECT_EQ(t6.width, 1000);
  EXPECT_EQ(t6.height, 1300);
}

// --- damage and orientation -------------------------------------------------

// Damaged lines that the decoder replaced by blank lines are reported:
// a warning naming file, page and count, and the count in info --json.
TEST_F(ToolPages, DamagedLinesAreReported) {
  struct Case {
    const char* file;
    size_t at;  // where 400 random bytes replace the coded data
  };
  const Case cases[] = {{"page-t6.tif", 3000},
                        {"two-pages.tif", 9000}};  // T.6; T.4 one-dimensional
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> d = testing_rastel::ReadFileBytes(Sample(c.file));
    std::mt19937 random(4);
    for (size_t i = c.at; i < c.at + 400; ++i) d[i] = static_cast<uint8_t>(random());
    WriteBytes(Out("damaged.tif"), d);
    Result r = Rastel({"render", Out("damaged.tif"), "-o", Out("p.pbm")});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string prefix = "rastel render: " + Out("damaged.tif") + ", page 1: warning: ";
    ASSERT_TRUE(Contains(r.err, prefix)) << r.err;
    long lines = std::strtol(r.err.c_str() + r.err.find(prefix) + prefix.size(), nullptr, 10);
    EXPECT_GT(lines, 0);
    EXPECT_TRUE(Contains(r.err, " damaged lines were replaced by blank lines")) << r.err;
    Result json = Rastel({"info", "--json", Out("damaged.tif")});
    EXPECT_TRUE(Contains(json.out, "\"damagedLines\": " + std::to_string(lines))) << json.out;
    EXPECT_TRUE(Contains(json.err, "page 1: warning: " + std::to_string(lines))) << json.err;
  }
  // A clean page says nothing and counts 0.
  Result clean = Rastel({"info", "--json", Sample("two-pages.tif")});
  EXPECT_TRUE(Contains(clean.out, "\"damagedLines\": 0")) << clean.out;
  EXPECT_FALSE(Contains(clean.err, "warning")) << clean.err;
}

// A page is drawn as its Orientation says: turned for 3, 6 and 8, as netpbm
// lays the raster out; mirrored orientations are drawn as stored, with a
// note.  --rotate turns the shown page further.
TEST_F(ToolPages, OrientationIsHonoured) {
  struct Case {
    const char* orientation;
    bool mirrored;
  };
  const Case cases[] = {{"1", false}, {"3", false}, {"6", false}, {"8", false}, {"2", true}};
  Grey stored = Pnm(SourcePbm());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("orientation ") + c.orientation);
    std::string file = Out(std::string("o") + c.orientation + ".tif");
    Make({"tiffcp", Sample("page-t6.tif"), file});
    Make({"tiffset", "-s", "274", c.orientation, file});
    Result r = Rastel({"render", file, "-o", Out("p.pbm")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Contains(r.err, "is mirrored, which rastel cannot show; drawn as stored"), c.mirrored)
        << r.err;
    EXPECT_TRUE(SamePicture(Pnm(Out("p.pbm")), c.mirrored ? stored : NetpbmPage(file, 1)));
  }
  ASSERT_EQ(Rastel({"render", Out("o6.tif"), "-o", Out("p.pbm")}).status, 0);
  ASSERT_EQ(Rastel({"render", Out("o6.tif"), "--rotate", "90", "-o", Out("q.pbm")}).status, 0);
  MakeTo({"pnmflip", "-cw", Out("p.pbm")}, Work("turned.pbm"));
  EXPECT_TRUE(SamePicture(Pnm(Out("q.pbm")), Pnm(Work("turned.pbm"))));
}

// --- limits -----------------------------------------------------------------

// A 4 KB file declaring a blank 32767 x 32767 page: the view is refused
// before drawing; allowed, and with too little memory, every format fails
// with the memory message and status 1, and nothing is left behind (it
// took 2.2 GB and aborted with status 134).
TEST_F(ToolPages, MemoryIsBounded) {
  WriteBytes(Out("huge.tif"), BlankT6Page(32767, 32767));
  Result r = Rastel({"render", Out("huge.tif"), "-o", Out("huge.png")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      Contains(r.err,
               "huge.tif, page 1: the view is 32767 x 32767 pixels, more than 500 megapixels "
               "(--max-pixels to allow more)"))
      << r.err;
  r = Rastel(
      {"render", Out("huge.tif"), "--max-pixels", "1", "--scale", "1/16", "-o", Out("small.png")});
  EXPECT_EQ(r.status, 1) << "2048 x 2048 is more than one megapixel";
  EXPECT_TRUE(Contains(r.err, "more than 1 megapixels")) << r.err;
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#else
  for (const char* ext : {"png", "pgm", "pbm", "bmp"}) {
    SCOPED_TRACE(ext);
    std::string out = Out(std::string("huge.") + ext);
    Result limited = RunProgram({"sh", "-c", "ulimit -v 150000 && exec \"$@\"", "sh", tool_,
                                 "render", Out("huge.tif"), "--max-pixels", "2000", "-o", out});
    EXPECT_EQ(limited.status, 1);
    EXPECT_TRUE(
        Contains(limited.err, "huge.tif: not enough memory for page 1, 32767 x 32767 pixels (102)"))
        << limited.err;
  }
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"huge.tif"});
#endif
}

// Inputs that are no regular file are refused at once, without reading
// (info on a FIFO without a writer waited forever).
TEST_F(ToolPages, PipesAndDevicesAreRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(Out("fifo").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"info", Out("fifo")}, "fifo: cannot open: is a pipe (FIFO), not a regular file"},
      {{"blank", Out("fifo")}, "fifo: cannot open: is a pipe (FIFO), not a regular file"},
      {{"render", Out("fifo"), "-o", Out("p.png")},
       "fifo: cannot open: is a pipe (FIFO), not a regular file"},
      {{"info", "/dev/zero"}, "/dev/zero: cannot open: is a device, not a regular file"},
      {{"info", dir_}, ": cannot open: is a folder"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"timeout", "20", tool_};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Result r = RunProgram(argv);
    EXPECT_EQ(r.status, 1) << c.message << (r.status == 124 ? ": still waiting after 20 s" : "");
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
  }
}

// A run killed while it writes leaves nothing beside the target: its file
// has no name until it is complete.  Where only named temporaries can be
// made, the next run for the same target removes those of dead runs.
TEST_F(ToolPages, KilledRunsLeaveNoTemporaries) {
  WriteBytes(Work("big.tif"), BlankT6Page(20000, 20000));
  auto killWhileWriting = [&](bool named) {
    std::vector<std::string> argv = {tool_,  "render", Work("big.tif"), "--max-pixels",
                                     "1000", "-o",     Out("big.pgm")};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    if (named) env.push_back("RASTEL_TOOL_NAMED_TEMPORARY=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Wait until the output is open: a named temporary in the folder, or
    // an unnamed file of the folder among the process's descriptors.
    bool writing = false;
    for (int i = 0; i < 2000 && !writing; ++i) {
      if (named) {
        for (const auto& n : ListFolder(dir_)) writing |= n.rfind(".big.pgm.part-", 0) == 0;
      } else {
        std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        for (const auto& n : ListFolder(fds)) {
          char target[4096];
          ssize_t len = readlink((fds + "/" + n).c_str(), target, sizeof target - 1);
          if (len > 0 && std::string(target, static_cast<size_t>(len)).rfind(dir_ + "/", 0) == 0)
            writing = true;
        }
      }
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(writing) << "the run never began its output";
    EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
  };
  killWhileWriting(false);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{}) << "a killed run left a file";
  killWhileWriting(true);
  std::vector<std::string> left = FolderNames();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".big.pgm.part-", 0), 0u) << left[0];
  Result r = Rastel({"render", Sample("page-t6.tif"), "--scale", "1/4", "-o", Out("big.pgm")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"big.pgm"})
      << "the dead run's temporary stayed";
}

// T.4 one-dimensional coding of a page wider than the decoder reads back is
// refused with advice (it was written and could not be read); up to that
// width it is written and reads back as it was.
TEST_F(ToolPages, WideT4IsRefused) {
  std::string pbm = SourcePbm();
  ASSERT_FALSE(pbm.empty());
  for (const char* width : {"14020", "14021"}) {
    MakeTo({"pnmtile", width, "64", pbm}, Work("wide.pbm"));
    MakeTo({"pnmtotiff", "-quiet", "-g4", Work("wide.pbm")},
           Out(std::string("w") + width + ".tif"));
  }
  Result r = Rastel({"convert", Out("w14021.tif"), "--coding", "t4", "-o", Out("t4.tif")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      Contains(r.err,
               "w14021.tif, page 1 is 14021 pixels wide, too wide for T.4 one-dimensional coding; "
               "use T.6 (--coding t6)"))
      << r.err;
  EXPECT_FALSE(Has("t4.tif")) << "a refused file was written";
  r = Rastel({"convert", Out("w14021.tif"), "--coding", "t6", "-o", Out("t6.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(SamePicture(NetpbmPage(Out("t6.tif"), 1), NetpbmPage(Out("w14021.tif"), 1)));
  r = Rastel({"convert", Out("w14020.tif"), "--coding", "t4", "-o", Out("t4.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Rastel({"render", Out("t4.tif"), "-o", Out("back.pbm")}).status, 0);
  EXPECT_TRUE(SamePicture(Pnm(Out("back.pbm")), NetpbmPage(Out("w14020.tif"), 1)));
}

}  // namespace
