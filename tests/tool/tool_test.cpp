// The rastel tool, run as a user runs it, on the bundled samples and on
// damaged files.  Pixels are checked against the library's own expansion
// (in this process) and against netpbm.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "support/images.h"
#include "tool_support.h"

using namespace tool_test;

namespace {

// The number right after `prefix` in `text`, or -1.
long NumberAfter(const std::string& text, const std::string& prefix) {
  size_t at = text.find(prefix);
  if (at == std::string::npos) return -1;
  return std::strtol(text.c_str() + at + prefix.size(), nullptr, 10);
}

// The library's own picture of a view: read, transform, expand.
Grey LibraryView(const std::string& file, uint32_t page, uint32_t xNum = 1, uint32_t xDen = 1,
                 uint32_t yNum = 1, uint32_t yDen = 1, int32_t angle = 0,
                 const ClipRect* crop = nullptr) {
  Grey g;
  std::vector<uint8_t> bytes = testing_rastel::ReadFileBytes(file);
  RloImage image{};
  uint32_t number = page;
  if (ReadCompressedImage(&image, &number, &bytes, testing_rastel::ReadFromVector) != 0) return g;
  ClipRect rect = crop ? *crop : ClipRect{0, 0, image.width - 1, image.height - 1};
  RloImage view{};
  int32_t code = ScaleRotateAndClipImage(&image, &view, xNum, xDen, yNum, yDen, angle, &rect);
  testing_rastel::FreeImage(image);
  if (code != 0) return g;
  int stride = (view.width + 31) / 32 * 4;
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * view.height);
  ExpandRlosToBitmap(&view, bits.data());
  g.width = view.width;
  g.height = view.height;
  g.pixels.resize(static_cast<size_t>(g.width) * g.height);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      g.pixels[y * g.width + x] = (bits[y * stride + x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
  testing_rastel::FreeImage(view);
  return g;
}

class Tool : public ToolFixture {
 protected:
  // The pixels of page `page` of a TIFF file as netpbm reads them.
  Grey NetpbmPage(const std::string& file, uint32_t page) {
    std::string single = work_ + "/page.tif", pnm = work_ + "/page.pnm";
    Grey g;
    if (RunProgram({"tiffcp", file + "," + std::to_string(page - 1), single}).status != 0) return g;
    if (!RunToFile({"tifftopnm", "-quiet", single}, pnm)) return g;
    ReadPnm(pnm, g);
    return g;
  }
  Grey Netpbm(const std::string& converter, const std::string& file) {
    Grey g;
    std::string pnm = work_ + "/converted.pnm";
    if (RunToFile({converter, file}, pnm)) ReadPnm(pnm, g);
    return g;
  }
  // The pages (file, page) that `out` should hold, read back one by one by
  // libtiff and netpbm: the same pixels, PageNumber counted from 0 with the
  // total, and no warning from tiffinfo.
  ::testing::AssertionResult HoldsPages(
      const std::string& out, const std::vector<std::pair<std::string, uint32_t>>& pages) {
    std::string report;
    ::testing::AssertionResult read = TiffinfoPages(out, pages.size(), report);
    if (!read) return read;
    for (size_t k = 0; k < pages.size(); ++k) {
      if (pages.size() > 1 && report.find("Page Number: " + std::to_string(k) + "-" +
                                          std::to_string(pages.size())) == std::string::npos)
        return ::testing::AssertionFailure()
               << out << ": no PageNumber " << k << " of " << pages.size();
      ::testing::AssertionResult same = SamePicture(NetpbmPage(out, static_cast<uint32_t>(k + 1)),
                                                    NetpbmPage(pages[k].first, pages[k].second));
      if (!same) return same << " (" << out << ", page " << k + 1 << ")";
    }
    return ::testing::AssertionSuccess();
  }
  // A run that fails: its arguments, its exit status and a part of its
  // message.
  struct FailureCase {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // The run of `c` ends with its status and says its message.
  void ExpectFailure(const FailureCase& c) {
    Result r = Rastel(c.args);
    EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
  }
  // No temporary or partial file left in the scratch folder.
  ::testing::AssertionResult OnlyFiles(std::vector<std::string> expected) {
    std::vector<std::string> names = ListFolder(dir_);
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    if (names == expected) return ::testing::AssertionSuccess();
    std::string list;
    for (const auto& n : names) list += " " + n;
    return ::testing::AssertionFailure() << "folder holds:" << list;
  }
};

const char* const kPages[] = {"page-t6.tif", "page-t4-2d.tif", "page-packbits.tif",
                              "two-pages.tif"};

bool WordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool NameCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Every option word in `text`: "-x" (a letter or digit) or "--name", not
// inside another word or a path ("a-b", "./-x", "--x" in "---x").
std::set<std::string> OptionWords(const std::string& text) {
  std::set<std::string> words;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '-') continue;
    const char before = i ? text[i - 1] : ' ';
    if (WordCharacter(before) || before == '/' || before == '.' || before == '-') continue;
    size_t end = i + 1;
    if (end + 1 < text.size() && text[end] == '-' && text[end + 1] >= 'a' && text[end + 1] <= 'z') {
      end += 2;
      while (end < text.size() && (NameCharacter(text[end]) || text[end] == '-')) ++end;
    } else if (end < text.size() && NameCharacter(text[end])) {
      ++end;
    } else {
      continue;
    }
    if (end < text.size() && (WordCharacter(text[end]) || text[end] == '-')) continue;
    words.insert(text.substr(i, end - i));
    i = end - 1;
  }
  return words;
}

// The option names a command's --help lists: those in the name column of
// its rows (the lines that start "  -", up to two spaces).
std::set<std::string> ListedOptions(const std::string& help) {
  std::set<std::string> names;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 3, "  -") != 0) continue;
    for (const std::string& w : OptionWords(line.substr(2, line.find("  ", 2) - 2)))
      names.insert(w);
  }
  return names;
}

// The code spans of `text` (`...` within a line).
std::vector<std::string> CodeSpans(const std::string& text) {
  std::vector<std::string> spans;
  for (size_t i = text.find('`'); i != std::string::npos; i = text.find('`', i + 1)) {
    const size_t end = text.find('`', i + 1);
    if (end == std::string::npos) break;
    const std::string span = text.substr(i + 1, end - i - 1);
    if (span.empty() || span.find('\n') != std::string::npos) continue;
    spans.push_back(span);
    i = end;
  }
  return spans;
}

// --- usage, help, version -------------------------------------------------

TEST_F(Tool, HelpVersionAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  std::string t6 = Sample("page-t6.tif");
  const Case cases[] = {
      {{"--help"}, 0, "Usage: rastel COMMAND", ""},
      {{"--version"}, 0, "rastel ", ""},
      {{"info", "--help"}, 0, "Usage: rastel info", ""},
      {{"render", "--help"}, 0, "Usage: rastel render", ""},
      {{"convert", "--help"}, 0, "Usage: rastel convert", ""},
      {{"blank", "--help"}, 0, "Usage: rastel blank", ""},
      {{}, 2, "", "Usage: rastel COMMAND"},
      {{"frobnicate"}, 2, "", "no such command: frobnicate"},
      {{"info"}, 2, "", "no file given"},
      {{"info", "--colour", t6}, 2, "", "unknown option: --colour"},
      {{"blank", "--threshold", "many", t6}, 2, "", "--threshold"},
      {{"render", t6}, 2, "", "no output file given"},
      {{"render", t6, "-o", Out("x.jpg")}, 2, "", ".png, .bmp, .pbm or .pgm"},
      {{"render", t6, "--rotate", "45", "-o", Out("x.png")},
       2,
       "",
       "--rotate is 0, 90, 180 or 270"},
      {{"render", t6, "--scale", "0/3", "-o", Out("x.png")}, 2, "", "--scale"},
      {{"render", t6, "--scale", "1/2", "--fit", "10x10", "-o", Out("x.png")},
       2,
       "",
       "exclude each other"},
      {{"render", t6, "--crop", "10,10,5,20", "-o", Out("x.png")}, 2, "", "RIGHT > LEFT"},
      {{"render", t6, "--depth", "24", "--grey", "-o", Out("x.png")}, 2, "", "--depth is 8 or 16"},
      {{"render", t6, "--page", "0", "-o", Out("x.png")}, 2, "", "--page"},
      {{"convert", t6, "--page", "1", "--pages", "2", "-o", Out("x.tif")},
       2,
       "",
       "pages of " + t6 + " are chosen twice"},
      {{"convert", "--pages", "1", "--pages", "2", t6, "-o", Out("x.tif")},
       2,
       "",
       "pages are chosen twice before the inputs"},
      {{"convert", t6, "-o", Out("x.tif"), "--rotate", "45"}, 2, "", "degrees clockwise"},
      {{"convert", t6, "-o", Out("x.tif"), "--coding", "lzw"}, 2, "", "--coding is t6 or t4"},
      {{"convert", t6, "-o", Out("x.png")}, 2, "", ".tif"},
  };
  for (const Case& c : cases) {
    Result r = Rastel(c.args);
    std::string what =
        c.args.empty() ? "(no arguments)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
    EXPECT_TRUE(Contains(r.out, c.out)) << what << ": " << r.out;
    EXPECT_TRUE(Contains(r.err, c.err)) << what << ": " << r.err;
  }
  EXPECT_TRUE(OnlyFiles({})) << "a usage error wrote a file";
}

// The help is made from each command's option table: its layout rules
// (a long name column followed by two spaces or a line break, two options
// sharing one text, other spellings left out), and the manual naming every
// option in its command's section, as the examples there and in the README
// use only options the command has.
TEST_F(Tool, HelpRowsAndTheManualFollowTheOptionTables) {
  const std::string render = Rastel({"render", "--help"}).out,
                    convert = Rastel({"convert", "--help"}).out,
                    info = Rastel({"info", "--help"}).out;
  EXPECT_TRUE(
      Contains(render, "\n  --crop LEFT,TOP,RIGHT,BOTTOM\n                            draw"));
  EXPECT_TRUE(Contains(render, "\n  --scale NUM/DEN           scale both ways"));
  EXPECT_TRUE(Contains(render, "\n  --scale XN/XD,YN/YD       scale across"));
  EXPECT_TRUE(Contains(convert, "\n  --ignore-top N, --ignore-bottom N  rows (or Nmm)"));
  EXPECT_TRUE(Contains(convert, "\n  --format tiff|pdf the output's"));
  EXPECT_TRUE(Contains(info, "\n  --max-memory MB refuse pages"));
  EXPECT_TRUE(Contains(info, "\n  -j, --jobs N    files read"));
  EXPECT_FALSE(Contains(render, "--gray"));
  EXPECT_EQ(Rastel({"help", "convert"}).out, convert);

  const std::string root = Env("RASTEL_SOURCE");
  ASSERT_FALSE(root.empty()) << "RASTEL_SOURCE is not set";
  auto text = [](const std::string& path) {
    std::vector<uint8_t> bytes = testing_rastel::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string manual = text(root + "/docs/tool.md"), readme = text(root + "/README.md");
  std::map<std::string, std::string> helps;
  std::set<std::string> every;
  for (const char* command : {"info", "render", "convert", "blank"}) {
    helps[command] = Rastel({command, "--help"}).out;
    for (const std::string& w : OptionWords(helps[command])) every.insert(w);
  }
  for (const auto& [command, help] : helps) {
    // The section "### `rastel COMMAND ...`", up to the next heading.
    const size_t start = manual.find("\n### `rastel " + command + " ");
    ASSERT_NE(start, std::string::npos) << command;
    const size_t end = manual.find("\n#", start + 1);
    const std::string section = manual.substr(start, end - start);
    // The options named in code spans that begin with one.
    std::set<std::string> named;
    for (const std::string& span : CodeSpans(section)) {
      if (span[0] != '-') continue;
      for (const std::string& w : OptionWords(span)) named.insert(w);
    }
    for (const std::string& option : ListedOptions(help))
      EXPECT_TRUE(named.count(option)) << "docs/tool.md does not name " << command << " " << option;
    for (const std::string& option : named)
      EXPECT_TRUE(every.count(option))
          << "docs/tool.md names " << option << ", which no command has";
  }
  // Every example "rastel COMMAND ..." (to the end of its line, code span
  // or comment) uses options of that command.
  for (const std::string* doc : {&manual, &readme})
    for (size_t at = doc->find("rastel "); at != std::string::npos; at = doc->find("rastel ", at)) {
      at += 7;
      const std::string command = doc->substr(at, doc->find(' ', at) - at);
      if (!helps.count(command)) continue;
      at += command.size() + 1;
      const std::string rest = doc->substr(at, doc->find_first_of("`|#\n", at) - at);
      const std::set<std::string> known = OptionWords(helps[command]);
      for (const std::string& w : OptionWords(rest))
        EXPECT_TRUE(known.count(w)) << "example \"rastel " << command << " " << rest << "\": " << w;
    }
}

// --- info -----------------------------------------------------------------

TEST_F(Tool, InfoDescribesEverySample) {
  struct Case {
    const char* file;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"page-t6.tif",
       {"page-t6.tif: 1 page\n", "page 1: 1167 x 1653 pixels, 200 x 200 dpi", "coding        T.6\n",
        "fill order    most significant bit first", "photometric   min-is-white",
        "strips        1\n", "blank         no"}},
      {"page-t4-2d.tif",
       {"coding        T.4 two-dimensional\n", "strips        13, 128 rows each"}},
      {"page-packbits.tif", {"coding        PackBits\n", "strips        7, 256 rows each"}},
      {"two-pages.tif",
       {"two-pages.tif: 2 pages\n", "page 2: 1167 x 1653", "coding        T.4 one-dimensional\n",
        "fill order    least significant bit first", "blank         yes"}},
  };
  for (const Case& c : cases) {
    Result r = Rastel({"info", Sample(c.file)});
    EXPECT_EQ(r.status, 0) << c.file << "\n" << r.err;
    for (const auto& line : c.lines)
      EXPECT_TRUE(Contains(r.out, line)) << c.file << " lacks [" << line << "]\n" << r.out;
  }
  // The coded bytes are those libtiff counts: the sum of the strips.
  Result r = Rastel({"info", Sample("page-t4-2d.tif")});
  Result dump = RunProgram({"tiffinfo", "-s", Sample("page-t4-2d.tif")});
  long total = 0;
  std::istringstream lines(dump.out);
  for (std::string line; std::getline(lines, line);) {
    // "    N: [offset, byte count]"
    size_t open = line.find(": ["), comma = line.find(',');
    if (open != std::string::npos && comma != std::string::npos && comma > open)
      total += std::strtol(line.c_str() + comma + 1, nullptr, 10);
  }
  EXPECT_GT(total, 0);
  EXPECT_EQ(NumberAfter(r.out, "coded bytes   "), total);
}

TEST_F(Tool, InfoJsonForScripts) {
  Result r = Rastel({"info", "--json", Sample("two-pages.tif"), Sample("page-t6.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  const char* const parts[] = {
      "{\"files\": [{\"file\": ",
      "\"pageCount\": 2",
      "\"page\": 1, \"width\": 1167, \"height\": 1653",
      "\"xResolution\": 200, \"yResolution\": 200, \"resolutionUnit\": \"inch\"",
      "\"fillOrder\": \"lsb-first\"",
      "\"coding\": \"t4-1d\"",
      "\"blank\": true",
      "\"coding\": \"t6\"",
      "\"strips\": 1"};
  for (const char* p : parts) EXPECT_TRUE(Contains(r.out, p)) << p << "\n" << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 3), "]}\n");
  // A valid document also with failures and names that need escaping.
  WriteBytes(Out("odd \"name\"\\.tif"), std::vector<uint8_t>{'x'});
  std::string json = work_ + "/info.json";
  RunToFile(
      {tool_, "info", "--json", Sample("page-t6.tif"), Out("odd \"name\"\\.tif"), Out("none.tif")},
      json);
  Result check = RunProgram({"python3", "-c",
                             "import json, sys; d = json.load(open(sys.argv[1])); "
                             "print(len(d['files']), d['files'][1]['code'], "
                             "d['files'][1]['file'].endswith('\"name\"\\\\.tif'))",
                             json});
  EXPECT_EQ(check.out, "3 103 True\n") << check.err;
}

// A copy of a little-endian sample whose first directory entry with tag
// `from` is renamed `to`.
std::vector<uint8_t> RenameTag(std::vector<uint8_t> d, uint16_t from, uint16_t to) {
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); };
  size_t dir = d[4] | d[5] << 8 | d[6] << 16 | static_cast<size_t>(d[7]) << 24;
  for (size_t k = 0, n = u16(dir); k < n; ++k) {
    size_t e = dir + 2 + 12 * k;
    if (u16(e) == from) {
      d[e] = static_cast<uint8_t>(to);
      d[e + 1] = static_cast<uint8_t>(to >> 8);
      break;
    }
  }
  return d;
}

// Damaged and foreign files: a message naming the file (and page) and the
// code, exit status 1, and the other files still handled.
TEST_F(Tool, InfoOnDamagedAndForeignFiles) {
  std::vector<uint8_t> t6 = testing_rastel::ReadFileBytes(Sample("page-t6.tif"));
  ASSERT_GT(t6.size(), 4000u);
  WriteBytes(Out("notes.txt"), std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
  WriteBytes(Out("empty.tif"), {});
  std::vector<uint8_t> header = t6;
  header[2] = 43;  // not 42
  WriteBytes(Out("header.tif"), header);
  // Without a Compression entry (renamed to an unknown tag).
  WriteBytes(Out("nocoding.tif"), RenameTag(t6, 259, 260));
  WriteWiped("wiped.tif");
  struct Case {
    std::string file, message;
  };
  const Case cases[] = {
      {Out("notes.txt"), "notes.txt: not a TIFF file, or its structure is damaged (103)"},
      {Out("empty.tif"), "empty.tif: not a TIFF file, or its structure is damaged (103)"},
      {Out("header.tif"), "header.tif: not a TIFF file, or its structure is damaged (103)"},
      {Out("nocoding.tif"), "nocoding.tif, page 1: coding not supported (104)"},
      {Out("wiped.tif"), "wiped.tif, page 1: coded data damaged beyond repair (105)"},
      {Out("missing.tif"), "missing.tif: cannot open: No such file or directory"},
      {dir_, ": cannot open: is a folder"},
  };
  for (const Case& c : cases) {
    Result r = Rastel({"info", c.file, Sample("page-t6.tif")});
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_TRUE(Contains(r.err, "rastel info: ")) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_TRUE(Contains(r.out, "page-t6.tif: 1 page")) << "the good file after it was skipped:\n"
                                                        << r.out;
  }
}

// --- render ---------------------------------------------------------------

// At 1/1 every sample page is drawn exactly as netpbm and the library's
// own expansion see it, in every black-and-white format.
TEST_F(Tool, RenderMatchesNetpbmAndTheLibrary) {
  struct Case {
    const char* file;
    uint32_t page;
  };
  const Case cases[] = {{"page-t6.tif", 1},
                        {"page-t4-2d.tif", 1},
                        {"page-packbits.tif", 1},
                        {"two-pages.tif", 1},
                        {"two-pages.tif", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page));
    Grey reference = NetpbmPage(Sample(c.file), c.page);
    EXPECT_TRUE(SamePicture(LibraryView(Sample(c.file), c.page), reference));
    for (const char* ext : {"pbm", "pgm", "png", "bmp"}) {
      std::string out = Out(std::string("page.") + ext);
      Result r = Rastel({"render", Sample(c.file), "--page", std::to_string(c.page), "-o", out});
      ASSERT_EQ(r.status, 0) << ext << ": " << r.err;
      Grey g;
      if (std::string(ext) == "png")
        g = Netpbm("pngtopnm", out);
      else if (std::string(ext) == "bmp")
        g = Netpbm("bmptopnm", out);
      else
        ReadPnm(out, g);
      EXPECT_TRUE(SamePicture(g, reference)) << ext;
    }
  }
}

// Scaled, turned and cut-out views are the library's own transform.
TEST_F(Tool, RenderViewsAreTheLibrarysTransform) {
  struct Case {
    std::vector<std::string> options;
    uint32_t xNum, xDen, yNum, yDen;
    int32_t angle;
    ClipRect crop;
  };
  const ClipRect page{0, 0, 1166, 1652};
  const Case cases[] = {
      {{"--scale", "1/3"}, 1, 3, 1, 3, 0, page},
      {{"--scale", "2/1"}, 2, 1, 2, 1, 0, page},
      {{"--scale", "1/2,3/4"}, 1, 2, 3, 4, 0, page},
      // --rotate turns clockwise; the library's angle counter-clockwise.
      {{"--rotate", "90"}, 1, 1, 1, 1, 270, page},
      {{"--rotate", "180", "--scale", "2/3"}, 2, 3, 2, 3, 180, page},
      {{"--rotate", "270"}, 1, 1, 1, 1, 90, page},
      {{"--crop", "100,200,699,799"}, 1, 1, 1, 1, 0, {100, 200, 699, 799}},
      // A rectangle reaching beyond the page is cut to it.
      {{"--crop", "-50,1500,5000,9000", "--rotate", "90"}, 1, 1, 1, 1, 270, {0, 1500, 1166, 1652}},
      // --fit: the same scale both ways, the larger side filling the box.
      {{"--fit", "300x300"}, 300, 1653, 300, 1653, 0, page},
      {{"--fit", "400x200", "--rotate", "90"}, 200, 1167, 200, 1167, 270, page},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const auto& o : c.options) what += o + " ";
    SCOPED_TRACE(what);
    std::vector<std::string> args = {"render", Sample("page-t6.tif"), "-o", Out("view.pbm")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Result r = Rastel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Grey g;
    ASSERT_TRUE(ReadPnm(Out("view.pbm"), g));
    EXPECT_TRUE(SamePicture(g, LibraryView(Sample("page-t6.tif"), 1, c.xNum, c.xDen, c.yNum, c.yDen,
                                           c.angle, &c.crop)));
  }
  // The BMP of a view comes from the library's writer and shows the same.
  ASSERT_EQ(Rastel({"render", Sample("page-t4-2d.tif"), "--scale", "1/2", "--rotate", "90", "-o",
                    Out("v.bmp")})
                .status,
            0);
  EXPECT_TRUE(SamePicture(Netpbm("bmptopnm", Out("v.bmp")),
                          LibraryView(Sample("page-t4-2d.tif"), 1, 1, 2, 1, 2, 270)));
}

// A grey view: a picture of the reduced size whose darkness follows the
// share of black pixels it stands for, on both screen depths, the same in
// PGM, PNG and BMP.
TEST_F(Tool, RenderGreyViews) {
  Grey full = LibraryView(Sample("page-t6.tif"), 1);
  ASSERT_GT(full.width, 0);
  double black = 0;
  for (uint8_t p : full.pixels) black += p == 0;
  black /= full.pixels.size();
  for (const char* depth : {"16", "8"}) {
    SCOPED_TRACE(std::string("depth ") + depth);
    Result r = Rastel({"render", Sample("page-t6.tif"), "--scale", "1/3", "--grey", "--depth",
                       depth, "-o", Out("g.pgm")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "389 x 551 pixels in grey")) << r.out;
    Grey g;
    ASSERT_TRUE(ReadPnm(Out("g.pgm"), g));
    ASSERT_EQ(g.width, 389);
    ASSERT_EQ(g.height, 551);
    double darkness = 0;
    bool greys = false;
    for (uint8_t p : g.pixels) {
      darkness += (255 - p) / 255.0;
      greys |= p != 0 && p != 255;
    }
    darkness /= g.pixels.size();
    EXPECT_TRUE(greys) << "no grey level between black and white";
    EXPECT_NEAR(darkness, black, 0.3 * black + 0.005);
    ASSERT_EQ(Rastel({"render", Sample("page-t6.tif"), "--scale", "1/3", "--grey", "--depth", depth,
                      "-o", Out("g.png")})
                  .status,
              0);
    EXPECT_TRUE(SamePicture(Netpbm("pngtopnm", Out("g.png")), g));
    ASSERT_EQ(Rastel({"render", Sample("page-t6.tif"), "--scale", "1/3", "--grey", "--depth", depth,
                      "-o", Out("g.bmp")})
                  .status,
              0);
    EXPECT_TRUE(SamePicture(Netpbm("bmptopnm", Out("g.bmp")), g));
  }
  // Turned grey views are the unturned one turned clockwise (pnmflip -rN
  // turns counter-clockwise).
  ASSERT_EQ(
      Rastel({"render", Sample("page-t6.tif"), "--scale", "1/3", "--grey", "-o", Out("g.pgm")})
          .status,
      0);
  for (const char* angle : {"90", "180", "270"}) {
    Result r = Rastel({"render", Sample("page-t6.tif"), "--scale", "1/3", "--grey", "--rotate",
                       angle, "-o", Out("t.pgm")});
    ASSERT_EQ(r.status, 0) << r.err;
    Grey turned, expected;
    ASSERT_TRUE(ReadPnm(Out("t.pgm"), turned));
    ASSERT_TRUE(RunToFile({"pnmflip", "-r" + std::to_string(360 - std::stoi(angle)), Out("g.pgm")},
                          work_ + "/flipped.pgm"));
    ASSERT_TRUE(ReadPnm(work_ + "/flipped.pgm", expected));
    EXPECT_TRUE(SamePicture(turned, expected)) << angle;
  }
  // Grey asked for a view that is not reduced both ways: black and white, said so.
  Result r = Rastel(
      {"render", Sample("page-t6.tif"), "--scale", "1/2,1/1", "--grey", "-o", Out("bw.pbm")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "drawn in black and white")) << r.err;
  Grey bw;
  EXPECT_TRUE(ReadPnm(Out("bw.pbm"), bw));
  EXPECT_TRUE(SamePicture(bw, LibraryView(Sample("page-t6.tif"), 1, 1, 2, 1, 1)));
  // A grey view has no PBM form; nothing is written.
  r = Rastel({"render", Sample("page-t6.tif"), "--scale", "1/3", "--grey", "-o", Out("grey.pbm")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "write .pgm or .png")) << r.err;
  EXPECT_TRUE(OnlyFiles({"g.pgm", "g.png", "g.bmp", "t.pgm", "bw.pbm"}));
}

// A failed render leaves no file behind and an existing target untouched;
// the input is never written over.
// The resolution a PNG (pHYs, per metre) or BMP file carries: x, y, or
// 0, 0 when it carries none.
std::pair<uint32_t, uint32_t> StoredResolution(const std::vector<uint8_t>& f) {
  auto big = [&](size_t at) {
    return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | f[at + 2] << 8 | f[at + 3];
  };
  auto little = [&](size_t at) {
    return uint32_t{f[at + 3]} << 24 | uint32_t{f[at + 2]} << 16 | f[at + 1] << 8 | f[at];
  };
  if (f.size() > 54 && f[0] == 'B' && f[1] == 'M') return {little(38), little(42)};
  for (size_t at = 8; at + 12 <= f.size(); at += 12 + big(at)) {
    if (std::string(f.begin() + at + 4, f.begin() + at + 8) == "pHYs" && f[at + 16] == 1)
      return {big(at + 8), big(at + 12)};
  }
  return {0, 0};
}

TEST_F(Tool, RenderKeepsResolutionLinksAndModes) {
  // 200 dpi is 7874 pixels per metre; at half scale 3937.  A scale that
  // differs across and down shows the quarter turn swapping the two.
  const struct {
    std::string file, scale, rotate, out;
    uint32_t x, y;
  } cases[] = {
      {Sample("page-t6.tif"), "1/1", "0", "a.png", 7874, 7874},
      {Sample("page-t6.tif"), "1/2", "0", "b.bmp", 3937, 3937},
      {Sample("page-t6.tif"), "1/3", "0", "c.png", 2625, 2625},
      {Sample("page-t6.tif"), "1/2,1/4", "90", "d.bmp", 1969, 3937},
      {Sample("page-t6.tif"), "1/2,1/4", "90", "e.png", 1969, 3937},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render",   c.file,   "--scale", c.scale,
                                     "--rotate", c.rotate, "-o",      Out(c.out)};
    if (c.out == "c.png") args.push_back("--grey");
    Result r = Rastel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(StoredResolution(testing_rastel::ReadFileBytes(Out(c.out))), std::make_pair(c.x, c.y))
        << c.out;
  }
  Grey bmp = Netpbm("bmptopnm", Out("b.bmp"));
  EXPECT_TRUE(SamePicture(bmp, LibraryView(Sample("page-t6.tif"), 1, 1, 2, 1, 2)));
  // Written through a link: the link stays and its target is replaced,
  // keeping its mode.
  WriteBytes(Out("target.pbm"), {'x'});
  ASSERT_EQ(chmod(Out("target.pbm").c_str(), 0600), 0);
  ASSERT_EQ(symlink("target.pbm", Out("link.pbm").c_str()), 0);
  ASSERT_EQ(Rastel({"render", Sample("page-t6.tif"), "-o", Out("link.pbm")}).status, 0);
  struct stat link {
  }, target{};
  ASSERT_EQ(lstat(Out("link.pbm").c_str(), &link), 0);
  ASSERT_EQ(stat(Out("target.pbm").c_str(), &target), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(target.st_mode & 07777, 0600u);
  Grey drawn;
  ASSERT_TRUE(ReadPnm(Out("target.pbm"), drawn));
  EXPECT_TRUE(SamePicture(drawn, LibraryView(Sample("page-t6.tif"), 1)));
  // The same for convert's multi-page file.
  ASSERT_EQ(symlink("many.tif", Out("many-link.tif").c_str()), 0);
  WriteBytes(Out("many.tif"), {'x'});
  ASSERT_EQ(chmod(Out("many.tif").c_str(), 0640), 0);
  ASSERT_EQ(
      Rastel({"convert", Sample("two-pages.tif"), "--pages", "1-", "-o", Out("many-link.tif")})
          .status,
      0);
  ASSERT_EQ(lstat(Out("many-link.tif").c_str(), &link), 0);
  ASSERT_EQ(stat(Out("many.tif").c_str(), &target), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(target.st_mode & 07777, 0640u);
  EXPECT_TRUE(
      HoldsPages(Out("many.tif"), {{Sample("two-pages.tif"), 1}, {Sample("two-pages.tif"), 2}}));
}

// --coverage: each pixel's grey is the white share of the page rectangle
// under it, rounded; here counted pixel by pixel from netpbm's reading of
// the page, for reductions that do and do not divide the page, turned and
// cut out.
TEST_F(Tool, RenderCoverageIsTheShareOfBlack) {
  const Grey page = NetpbmPage(Sample("page-t6.tif"), 1);
  ASSERT_GT(page.width, 0);
  const struct {
    uint32_t den;
    int rotate;
    std::vector<long> crop;  // LEFT,TOP,RIGHT,BOTTOM or empty
  } cases[] = {{2, 0, {}}, {3, 90, {}}, {5, 180, {101, 203, 700, 999}}, {4, 270, {}}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {
        "render",      Sample("page-t6.tif"),    "--scale",    "1/" + std::to_string(c.den),
        "--rotate",    std::to_string(c.rotate), "--coverage", "-o",
        Out("cov.pgm")};
    long l = 0, t = 0, w = page.width, h = page.height;
    if (!c.crop.empty()) {
      args.insert(args.end(),
                  {"--crop", std::to_string(c.crop[0]) + "," + std::to_string(c.crop[1]) + "," +
                                 std::to_string(c.crop[2]) + "," + std::to_string(c.crop[3])});
      l = c.crop[0], t = c.crop[1], w = c.crop[2] - l + 1, h = c.crop[3] - t + 1;
    }
    Result r = Rastel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Unturned: pixel (i, j) covers page columns [j*d, (j+1)*d) and rows
    // [i*d, (i+1)*d), cut to the view.
    const long d = c.den, W = (w + d / 2) / d, H = (h + d / 2) / d;
    Grey want;
    want.width = c.rotate % 180 ? H : W;
    want.height = c.rotate % 180 ? W : H;
    want.pixels.assign(static_cast<size_t>(W * H), 0);
    for (long i = 0; i < H; ++i)
      for (long j = 0; j < W; ++j) {
        long white = 0, area = 0;
        for (long y = i * d; y < std::min((i + 1) * d, h); ++y)
          for (long x = j * d; x < std::min((j + 1) * d, w); ++x) {
            ++area;
            white += page.pixels[(t + y) * page.width + l + x] != 0;
          }
        uint8_t v = area ? static_cast<uint8_t>((255 * white * 2 + area) / (2 * area)) : 255;
        long x = j, y = i;  // where the clockwise turn puts it
        if (c.rotate == 270) x = i, y = W - 1 - j;
        if (c.rotate == 180) x = W - 1 - j, y = H - 1 - i;
        if (c.rotate == 90) x = H - 1 - i, y = j;
        want.pixels[y * want.width + x] = v;
      }
    Grey got;
    ASSERT_TRUE(ReadPnm(Out("cov.pgm"), got));
    EXPECT_TRUE(SamePicture(got, want)) << "1/" << c.den << " turned " << c.rotate;
  }
  // At full size it is the library's own view, turned the same way.
  ASSERT_EQ(Rastel({"render", Sample("page-t4-2d.tif"), "--rotate", "90", "--coverage", "-o",
                    Out("c.pgm")})
                .status,
            0);
  ASSERT_EQ(
      Rastel({"render", Sample("page-t4-2d.tif"), "--rotate", "90", "-o", Out("v.pgm")}).status, 0);
  EXPECT_EQ(testing_rastel::ReadFileBytes(Out("c.pgm")),
            testing_rastel::ReadFileBytes(Out("v.pgm")));
  EXPECT_EQ(
      Rastel({"render", Sample("page-t6.tif"), "--coverage", "--grey", "-o", Out("x.png")}).status,
      2);
  EXPECT_EQ(Rastel({"render", Sample("page-t6.tif"), "--coverage", "-o", Out("x.pbm")}).status, 2);
}

TEST_F(Tool, FailedRenderLeavesNothing) {
  std::vector<uint8_t> keep = {'k', 'e', 'e', 'p'};
  WriteBytes(Out("target.png"), keep);
  WriteBytes(Out("notes.txt"), std::vector<uint8_t>{'x'});
  WriteWiped("wiped.tif");
  const FailureCase cases[] = {
      {{"render", Out("notes.txt"), "-o", Out("target.png")},
       1,
       "not a TIFF file, or its structure is damaged (103)"},
      {{"render", Out("wiped.tif"), "-o", Out("target.png")},
       1,
       "wiped.tif, page 1: coded data damaged beyond repair (105)"},
      {{"render", Sample("page-t6.tif"), "--page", "2", "-o", Out("target.png")},
       1,
       "there is no page 2 (the file has 1)"},
      {{"render", Sample("page-t6.tif"), "--crop", "5000,5000,6000,6000", "-o", Out("target.png")},
       1,
       "outside the page"},
      {{"render", Sample("page-t6.tif"), "-o", Out("no/such/folder/x.png")}, 1, "cannot write"},
      {{"render", Sample("page-t6.tif"), "--scale", "30/1", "-o", Out("target.png")},
       1,
       "a view of 32768 pixels or more"},
      {{"render", Sample("page-t6.tif"), "--scale", "1/3000", "-o", Out("target.png")},
       1,
       "the view is empty at this scale (0 x 1 pixels)"},
  };
  for (const FailureCase& c : cases) {
    ExpectFailure(c);
    EXPECT_EQ(testing_rastel::ReadFileBytes(Out("target.png")), keep);
    EXPECT_TRUE(OnlyFiles({"target.png", "notes.txt", "wiped.tif"}));
  }
  // The input named as output, also through a second name (a hard link).
  std::vector<uint8_t> t6 = testing_rastel::ReadFileBytes(Sample("page-t6.tif"));
  WriteBytes(Out("in.bmp"), t6);
  ASSERT_EQ(link(Out("in.bmp").c_str(), Out("alias.bmp").c_str()), 0);
  for (const char* target : {"in.bmp", "alias.bmp"}) {
    Result r = Rastel({"render", Out("in.bmp"), "-o", Out(target)});
    EXPECT_EQ(r.status, 2) << target;
    EXPECT_TRUE(Contains(r.err, "is the input file")) << r.err;
    EXPECT_EQ(testing_rastel::ReadFileBytes(Out("in.bmp")), t6);
  }
}

// --- convert --------------------------------------------------------------

TEST_F(Tool, ConvertReencodesEveryPage) {
  for (const char* file : kPages) {
    for (const char* coding : {"t6", "t4"}) {
      SCOPED_TRACE(std::string(file) + " " + coding);
      Result r = Rastel({"convert", Sample(file), "--coding", coding, "-o", Out("c.tif")});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string after =
          std::string(std::string(file) == "two-pages.tif" ? "2 pages, " : "1 page, ") +
          (coding[1] == '6' ? "T.6, " : "T.4 one-dimensional, ");
      EXPECT_TRUE(Contains(r.out, ", page 1: ")) << r.out;
      EXPECT_TRUE(Contains(r.out, " coded bytes -> ")) << r.out;
      EXPECT_GT(NumberAfter(r.out, after), 0) << r.out;
      EXPECT_TRUE(SamePicture(NetpbmPage(Out("c.tif"), 1), NetpbmPage(Sample(file), 1)));
      Result info = RunProgram({"tiffinfo", Out("c.tif")});
      EXPECT_TRUE(Contains(info.out, coding[1] == '6' ? "CCITT Group 4" : "CCITT Group 3"))
          << info.out;
    }
  }
  // --all: one file per page, each the page it names; an existing file of
  // the same name is replaced whole.
  WriteBytes(Out("all-002.tif"), std::vector<uint8_t>(200000, 0xAB));
  Result r = Rastel({"convert", Sample("two-pages.tif"), "--all", "-o", Out("all.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (uint32_t p : {1u, 2u}) {
    std::string name = Out("all-00" + std::to_string(p) + ".tif");
    EXPECT_TRUE(SamePicture(NetpbmPage(name, 1), NetpbmPage(Sample("two-pages.tif"), p))) << name;
  }
  EXPECT_LT(testing_rastel::ReadFileBytes(Out("all-002.tif")).size(), 10000u);
  // --page picks one page.
  ASSERT_EQ(
      Rastel({"convert", Sample("two-pages.tif"), "--page", "2", "-o", Out("second.tif")}).status,
      0);
  EXPECT_TRUE(
      SamePicture(NetpbmPage(Out("second.tif"), 1), NetpbmPage(Sample("two-pages.tif"), 2)));
}

TEST_F(Tool, FailedConvertLeavesNothing) {
  std::vector<uint8_t> t6 = testing_rastel::ReadFileBytes(Sample("page-t6.tif"));
  WriteBytes(Out("in.tif"), t6);
  WriteBytes(Out("in-001.tif"), t6);
  WriteWiped("wiped.tif");
  const FailureCase cases[] = {
      {{"convert", Out("in.tif"), "-o", Out("in.tif")}, 2, "is the input file"},
      // Every name a split would write is checked before anything is.
      {{"convert", Out("in-001.tif"), "--all", "-o", Out("in.tif")},
       2,
       "in-001.tif: is the input file"},
      {{"convert", Out("wiped.tif"), "-o", Out("x.tif")},
       1,
       "wiped.tif, page 1: coded data damaged beyond repair (105)"},
      {{"convert", Out("in.tif"), "--page", "3", "-o", Out("x.tif")}, 1, "there is no page 3"},
      {{"convert", Out("in.tif"), "-o", Out("missing/x.tif")},
       1,
       "missing/x.tif: cannot write: the folder " + Out("missing") + " does not exist"},
      {{"convert", Out("nothing.tif"), "-o", Out("x.tif")}, 1, "cannot open"},
  };
  for (const FailureCase& c : cases) {
    ExpectFailure(c);
    EXPECT_TRUE(OnlyFiles({"in.tif", "in-001.tif", "wiped.tif"}));
    EXPECT_EQ(testing_rastel::ReadFileBytes(Out("in.tif")), t6);
    EXPECT_EQ(testing_rastel::ReadFileBytes(Out("in-001.tif")), t6);
  }
}

// --- convert: many pages into one file, split, blank pages left out -------

TEST_F(Tool, ConvertCombinesSelectsAndSplits) {
  const std::string two = Sample("two-pages.tif"), t6 = Sample("page-t6.tif"),
                    t4 = Sample("page-t4-2d.tif");
  // Several inputs, every page, in order; T.4 as asked.
  Result r = Rastel({"convert", two, t6, t4, "--coding", "t4", "-o", Out("all.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "all.tif: 4 pages, T.4 one-dimensional, ")) << r.out;
  EXPECT_TRUE(HoldsPages(Out("all.tif"), {{two, 1}, {two, 2}, {t6, 1}, {t4, 1}}));
  EXPECT_TRUE(Contains(RunProgram({"tiffinfo", Out("all.tif")}).out, "CCITT Group 3"));
  // A selection of pages, in the order given.
  r = Rastel({"convert", two, "--pages", "2,1-", "-o", Out("sel.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(HoldsPages(Out("sel.tif"), {{two, 2}, {two, 1}, {two, 2}}));
  // --page N before the inputs takes that page of each input.
  r = Rastel({"convert", "--page", "2", two, two, "-o", Out("second.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(HoldsPages(Out("second.tif"), {{two, 2}, {two, 2}}));
  // Blank pages left out, and named.
  r = Rastel({"convert", two, t6, "--drop-blank", "-o", Out("kept.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, two + ", page 2: blank, left out")) << r.out;
  EXPECT_TRUE(HoldsPages(Out("kept.tif"), {{two, 1}, {t6, 1}}));
  // With no tolerance the specks of page 2 keep it.
  r = Rastel({"convert", two, "--drop-blank", "--threshold", "0", "-o", Out("none.tif")});
  EXPECT_TRUE(HoldsPages(Out("none.tif"), {{two, 1}, {two, 2}}));
  // One file per page: a template, or NAME-001.tif.
  r = Rastel({"convert", two, t6, "--split", "-o", Out("p%02d.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(HoldsPages(Out("p02.tif"), {{two, 2}}));
  EXPECT_TRUE(HoldsPages(Out("p03.tif"), {{t6, 1}}));
  r = Rastel({"convert", two, t6, "--split", "--drop-blank", "-o", Out("s.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(HoldsPages(Out("s-002.tif"), {{t6, 1}}));
  EXPECT_TRUE(OnlyFiles({"all.tif", "sel.tif", "second.tif", "kept.tif", "none.tif", "p01.tif",
                         "p02.tif", "p03.tif", "s-001.tif", "s-002.tif"}));
}

TEST_F(Tool, ConvertOfManyWritesNothingOnAFault) {
  const std::string two = Sample("two-pages.tif"), t6 = Sample("page-t6.tif");
  WriteWiped("wiped.tif");
  WriteBytes(Out("blank.tif"), testing_rastel::ReadFileBytes(two));
  const FailureCase cases[] = {
      {{"convert", "--pages", "1-2", two, t6, "-o", Out("x.tif")},
       1,
       "page-t6.tif: there is no page 2 (the file has 1)"},
      {{"convert", two, Out("nothing.tif"), t6, "-o", Out("x.tif")}, 1, "nothing.tif: cannot open"},
      {{"convert", two, Out("wiped.tif"), "-o", Out("x.tif")},
       1,
       "wiped.tif, page 1: coded data damaged beyond repair"},
      {{"convert", two, "--pages", "2", "--drop-blank", "-o", Out("x.tif")},
       1,
       "every page is blank; nothing written"},
      {{"convert", two, t6, "-o", Out("blank.tif"), "--frob"}, 2, "unknown option: --frob"},
      {{"convert", two, "--pages", "3-1", "-o", Out("x.tif")},
       2,
       "--pages needs page numbers and ranges"},
      {{"convert", two, "--pages", "1,,2", "-o", Out("x.tif")}, 2, "--pages needs"},
      {{"convert", two, "--pages", "1", "--page", "1", "-o", Out("x.tif")}, 2, "are chosen twice"},
      {{"convert", two, "--split", "-o", Out("x%d%d.tif")}, 2, "only one page number"},
      {{"convert", two, "--split", "-o", Out("x%s.tif")}, 2, "must be %d"},
      {{"convert", two, t6, "-o", Out("x%d.tif")}, 2, "needs --split"},
      {{"convert", two, "--threshold", "3", "-o", Out("x.tif")},
       2,
       "--threshold goes with --drop-blank"},
      {{"convert", two, t6, "-o", Out("blank.tif"), "--pages", "2"},
       2,
       "--pages 2 follows only the last of the 2 inputs"},
      {{"convert", two, t6 + ":2", "-o", Out("blank.tif")}, 1, "there is no page 2"},
      {{"convert", two, Out("blank.tif"), "-o", Out("blank.tif")}, 2, "is the input file"},
  };
  for (const FailureCase& c : cases) {
    ExpectFailure(c);
    EXPECT_TRUE(OnlyFiles({"wiped.tif", "blank.tif"}));
  }
  EXPECT_EQ(testing_rastel::ReadFileBytes(Out("blank.tif")), testing_rastel::ReadFileBytes(two));
}

TEST_F(Tool, RenderDrawsManyPagesInOneCall) {
  const std::string two = Sample("two-pages.tif");
  // A template names each page by its number; without one, NAME-001.EXT.
  Result r = Rastel({"render", two, "--pages", "2,1", "--scale", "1/2", "-o", Out("r%d.pbm")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "page 2, 584 x 827 pixels -> " + Out("r2.pbm"))) << r.out;
  r = Rastel({"render", two, "--pages", "1-", "--scale", "1/2", "-o", Out("all.pbm")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (uint32_t p : {1u, 2u}) {
    Grey a, b;
    ASSERT_TRUE(ReadPnm(Out("all-00" + std::to_string(p) + ".pbm"), a));
    ASSERT_TRUE(ReadPnm(Out("r" + std::to_string(p) + ".pbm"), b));
    EXPECT_TRUE(SamePicture(a, LibraryView(two, p, 1, 2, 1, 2)));
    EXPECT_TRUE(SamePicture(b, a));
  }
  // A page the file lacks: nothing drawn.  Other usage errors.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"render", two, "--pages", "1,3", "-o", Out("x.png")},
       1,
       "there is no page 3 (the file has 2)"},
      {{"render", two, "--pages", "1", "--page", "2", "-o", Out("x.png")}, 2, "exclude each other"},
      {{"render", two, "--pages", "x", "-o", Out("x.png")}, 2, "--pages needs"},
      {{"render", two, "-o", Out("x%d%d.png")}, 2, "only one page number"},
  };
  for (const auto& c : cases) {
    r = Rastel(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
  }
  EXPECT_TRUE(OnlyFiles({"r1.pbm", "r2.pbm", "all-001.pbm", "all-002.pbm"}));
}

// Standard input and output: a pipe through convert, info and render, read
// back by libtiff and netpbm; refusals where a stream cannot serve.
TEST_F(Tool, PipesThroughStandardInputAndOutput) {
  const std::string two = Sample("two-pages.tif"), t6 = Sample("page-t6.tif");
  // sh runs the pipe; the paths reach it as arguments, never as code.
  auto pipe = [&](const std::string& script, std::vector<std::string> args) {
    args.insert(args.begin(), {"sh", "-c", script, "sh", tool_});
    return RunProgram(args);
  };
  Result r = pipe("\"$1\" convert - \"$3\" -o - < \"$2\" > \"$4\"", {two, t6, Out("piped.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Contains(r.err, "-: 3 pages, T.6, ")) << r.err;
  EXPECT_TRUE(HoldsPages(Out("piped.tif"), {{two, 1}, {two, 2}, {t6, 1}}));
  r = pipe("\"$1\" info --no-blank - < \"$2\"", {Out("piped.tif")});
  EXPECT_TRUE(Contains(r.out, "-: 3 pages\n")) << r.out;
  r = pipe("\"$1\" render - --page 2 --scale 1/2 --format pbm -o - < \"$2\" > \"$3\"",
           {two, Out("page2.pbm")});
  ASSERT_EQ(r.status, 0) << r.err;
  Grey drawn;
  ASSERT_TRUE(ReadPnm(Out("page2.pbm"), drawn));
  EXPECT_TRUE(SamePicture(drawn, LibraryView(two, 2, 1, 2, 1, 2)));
  r = pipe("\"$1\" blank - < \"$2\"", {two});
  EXPECT_EQ(r.out, "-: page 2\n");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"render", two, "-o", "-"}, 2, "standard output (-o -) needs --format"},
      {{"render", two, "--pages", "1-", "--format", "png", "-o", "-"},
       2,
       "standard output (-o -) cannot take"},
      {{"convert", two, "--split", "-o", "-"}, 2, "standard output (-o -) cannot take"},
      {{"convert", "-", "-", "-o", Out("x.tif")},
       1,
       "-: cannot open: standard input can be read only once"},
      {{"info", "-"}, 1, "-: not a TIFF file"},
  };
  for (const auto& c : cases) {
    r = Rastel(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
  }
  EXPECT_TRUE(OnlyFiles({"piped.tif", "page2.pbm"}));
}

// Scans in: PBM (raw and plain) and PNG (black and white, or grey cut at
// a level) become T.6 pages with the file's resolution or --dpi; libtiff
// reads back exactly the scan's pixels.
TEST_F(Tool, ConvertTakesScans) {
  // A real page as netpbm's PBM: the page-t6 sample through tifftopnm.
  const std::string pbm = Out("scan.pbm");
  ASSERT_TRUE(RunToFile({"tifftopnm", "-quiet", Sample("page-t6.tif")}, pbm));
  Grey page;
  ASSERT_TRUE(ReadPnm(pbm, page));
  ASSERT_TRUE(RunToFile({"pnmtopnm", "-plain", pbm}, Out("plain.pbm")));
  ASSERT_TRUE(RunToFile({"pnmtopng", "-size", "11811 11811 1", pbm}, Out("bw.png")));
  // The page in two greys (60 for black, 200 for white) as a PNG.
  std::string pgm =
      "P5\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n255\n";
  for (uint8_t v : page.pixels) pgm += static_cast<char>(v ? 200 : 60);
  WriteBytes(Out("grey.pgm"), std::vector<uint8_t>(pgm.begin(), pgm.end()));
  ASSERT_TRUE(RunToFile({"pnmtopng", Out("grey.pgm")}, Out("grey.png")));
  const struct {
    std::vector<std::string> args;
    std::string resolution;
  } cases[] = {
      {{pbm}, "Resolution: 200, 200 pixels/inch"},
      {{Out("plain.pbm"), "--dpi", "204x98"}, "Resolution: 204, 98 pixels/inch"},
      {{Out("bw.png")}, "Resolution: 300, 300 pixels/inch"},
      {{Out("grey.png"), "--grey-threshold", "128", "--dpi", "300"},
       "Resolution: 300, 300 pixels/inch"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", Out("scan.tif")});
    Result r = Rastel(args);
    ASSERT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_TRUE(Contains(r.out, " scan, " + std::to_string(page.width) + " x ")) << r.out;
    EXPECT_TRUE(SamePicture(NetpbmPage(Out("scan.tif"), 1), page)) << c.args[0];
    Result info = RunProgram({"tiffinfo", Out("scan.tif")});
    EXPECT_TRUE(Contains(info.out, c.resolution)) << c.args[0] << ": " << info.out;
    EXPECT_TRUE(Contains(info.out, "CCITT Group 4")) << info.out;
  }
  // A scan among TIFF pages, in one file.
  ASSERT_EQ(Rastel({"convert", Sample("two-pages.tif"), pbm, "-o", Out("mixed.tif")}).status, 0);
  EXPECT_TRUE(HoldsPages(
      Out("mixed.tif"),
      {{Sample("two-pages.tif"), 1}, {Sample("two-pages.tif"), 2}, {Sample("page-t6.tif"), 1}}));
  // Refusals: grey without a level, a cut PBM, an empty page.
  WriteBytes(Out("cut.pbm"), {'P', '4', '\n', '8', ' ', '9', '\n', 0});
  WriteBytes(Out("empty.pbm"), {'P', '1', '\n', '0', ' ', '5', '\n'});
  const struct {
    std::string file, message;
  } bad[] = {
      {Out("grey.png"), "grey.png: the PNG file has grey levels; --grey-threshold N"},
      {Out("cut.pbm"), "cut.pbm: the PBM image is cut short"},
      {Out("empty.pbm"), "empty.pbm: a scan of 0 x 5 pixels does not fit"},
  };
  for (const auto& b : bad) {
    Result r = Rastel({"convert", b.file, "-o", Out("bad.tif")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, b.message)) << r.err;
  }
  for (const std::string& name : ListFolder(dir_)) EXPECT_NE(name, "bad.tif");
}

// --- blank ----------------------------------------------------------------

TEST_F(Tool, BlankListsTheBlankPages) {
  std::vector<std::string> args = {"blank"};
  for (const char* f : kPages) args.push_back(Sample(f));
  Result r = Rastel(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Sample("two-pages.tif") + ": page 2\n");
  EXPECT_TRUE(Contains(r.err, "1 of 5 pages blank")) << r.err;
  // The blank page has a few specks: with no tolerance it is not blank.
  r = Rastel({"blank", "--threshold", "0", Sample("two-pages.tif")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(Contains(r.err, "\r")) << "a progress bar although standard error is no terminal";
  // A foreign file among them: named, status 1, the others still listed.
  WriteBytes(Out("notes.txt"), std::vector<uint8_t>{'x', 'y'});
  r = Rastel({"blank", Out("notes.txt"), Sample("two-pages.tif")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "notes.txt: not a TIFF file, or its structure is damaged (103)"))
      << r.err;
  EXPECT_EQ(r.out, Sample("two-pages.tif") + ": page 2\n");
}

// Blank pages for scripts: JSON, or records ended by NUL; names that are
// not UTF-8 stay valid JSON and can still be found through their bytes.
TEST_F(Tool, BlankAndInfoForScripts) {
  const std::string odd =
      Out("n\xff"
          "a\nme.tif");
  WriteBytes(odd, testing_rastel::ReadFileBytes(Sample("two-pages.tif")));
  Result r = Rastel({"blank", "--json", odd, Sample("page-t6.tif"), Out("nothing.tif")});
  EXPECT_EQ(r.status, 1);
  std::string hex;
  for (unsigned char c : odd) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
  EXPECT_EQ(r.out, "{\"files\": [{\"file\": " + std::string("\"") +
                       Out("n\xEF\xBF\xBD"
                           "a\\nme.tif") +
                       "\", \"fileHex\": \"" + hex +
                       "\", \"pageCount\": 2, \"blank\": [2]}, {\"file\": \"" +
                       Sample("page-t6.tif") +
                       "\", \"pageCount\": 1, \"blank\": []}, {\"file\": \"" + Out("nothing.tif") +
                       "\", \"error\": \"cannot open: No such file or directory\"}], "
                       "\"blankPages\": 1, \"pages\": 3}\n");
  EXPECT_EQ(RunProgram({"python3", "-c", "import json,sys; json.loads(sys.argv[1])", r.out}).status,
            0)
      << r.out;
  r = Rastel({"blank", "-0", odd, Sample("two-pages.tif")});
  EXPECT_EQ(r.out, odd + ": page 2" + std::string(1, '\0') + Sample("two-pages.tif") + ": page 2" +
                       std::string(1, '\0'));
  r = Rastel({"info", "--json", "--no-blank", odd});
  EXPECT_TRUE(Contains(r.out, "\"fileHex\": \"" + hex + "\"")) << r.out;
  EXPECT_EQ(Rastel({"blank", "--json", "-0", odd}).status, 2);
  EXPECT_TRUE(
      Contains(Rastel({"blank", "--threshold", "65538", odd}).err,
               "--threshold needs a number of black pixels per 100 lines, from 0 to 65537"));
  // One row per strip is "1 row each".
  ASSERT_EQ(RunProgram({"tiffcp", "-r", "1", Sample("page-t6.tif"), Out("rows.tif")}).status, 0);
  r = Rastel({"info", "--no-blank", Out("rows.tif")});
  EXPECT_TRUE(Contains(r.out, "strips        1653, 1 row each\n")) << r.out;
}

// Worker processes: the same lists, documents, messages and status as one
// process, in the order of the files, also with a bad file among many.
TEST_F(Tool, WorkersKeepOrderAndStatus) {
  std::vector<std::string> files;
  for (int i = 0; i < 30; ++i) files.push_back(Sample(kPages[i % 4]));
  WriteBytes(Out("notes.txt"), {'x'});
  files.insert(files.begin() + 17, Out("notes.txt"));
  files.push_back(Out("nothing.tif"));
  for (const std::vector<std::string>& command : {std::vector<std::string>{"blank"},
                                                  {"blank", "--json"},
                                                  {"blank", "-0"},
                                                  {"info"},
                                                  {"info", "--json"},
                                                  {"info", "--no-blank", "--threshold", "3"}}) {
    std::vector<std::string> one = command, many = command;
    one.insert(one.end(), {"-j", "1"});
    many.insert(many.end(), {"-j", "4"});
    one.insert(one.end(), files.begin(), files.end());
    many.insert(many.end(), files.begin(), files.end());
    Result a = Rastel(one), b = Rastel(many);
    EXPECT_EQ(a.status, 1) << command[0];
    EXPECT_EQ(b.status, a.status) << command[0];
    EXPECT_EQ(b.out, a.out) << command[0];
    EXPECT_EQ(b.err, a.err) << command[0];
  }
  // convert: the same multi-page file, byte for byte, and the same report.
  std::vector<std::string> tiffs(files.begin(), files.begin() + 17);
  std::vector<std::string> one = {"convert", "-j", "1", "-o", Out("one.tif")},
                           many = {"convert", "-j", "4", "-o", Out("many.tif")};
  one.insert(one.end(), tiffs.begin(), tiffs.end());
  many.insert(many.end(), tiffs.begin(), tiffs.end());
  Result a = Rastel(one), b = Rastel(many);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(testing_rastel::ReadFileBytes(Out("many.tif")),
            testing_rastel::ReadFileBytes(Out("one.tif")));
  std::string renamed = b.out;
  for (size_t at; (at = renamed.find("many.tif")) != std::string::npos;)
    renamed.replace(at, 8, "one.tif");
  EXPECT_EQ(renamed, a.out);
  // A file among them that is not TIFF: named, status 1, nothing written.
  many.push_back(Out("notes.txt"));
  many[4] = Out("bad.tif");
  b = Rastel(many);
  EXPECT_EQ(b.status, 1);
  EXPECT_TRUE(Contains(b.err, "notes.txt: not a TIFF file")) << b.err;
  for (const std::string& name : ListFolder(dir_)) EXPECT_NE(name, "bad.tif");

  Result q = Rastel({"blank", "-q", "-j", "3", Sample("two-pages.tif"), Sample("page-t6.tif")});
  EXPECT_EQ(q.status, 0);
  EXPECT_EQ(q.out, Sample("two-pages.tif") + ": page 2\n");
  EXPECT_EQ(q.err, "");
  EXPECT_EQ(Rastel({"blank", "-j", "0", Sample("page-t6.tif")}).status, 2);
}

// On a terminal, long work shows a progress bar on standard error, which
// is taken off the line before each listed page; standard output stays
// plain.
TEST_F(Tool, BlankShowsProgressOnATerminal) {
  // In one process (-j 1): spread over the cores the work would end before
  // the bar shows.
  std::vector<std::string> args = {tool_, "blank", "-j", "1"};
  // Long enough (about two seconds here) to pass the half second before a
  // bar shows, with room for faster machines.
  for (int i = 0; i < 4000; ++i) args.push_back(Sample("two-pages.tif"));
  Result r = RunWithTerminal(args);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 400);
  EXPECT_TRUE(Contains(r.err, "] 8000/8000 pages")) << r.err.substr(0, 400);
  EXPECT_TRUE(Contains(r.err, "\r[")) << r.err.substr(0, 400);
  EXPECT_TRUE(Contains(r.err, "4000 of 8000 pages blank"));
  EXPECT_FALSE(Contains(r.out, "\r"));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4000);
}

}  // namespace
