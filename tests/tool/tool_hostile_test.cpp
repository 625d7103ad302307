// The tool on hostile and heavy input: special files as outputs are
// written into and never replaced, failed standard output is never
// success, memory is capped before it is allocated, no output replaces an
// input, inputs are opened one at a time, and odd chains and pages are
// named for what they are.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "support/images.h"
#include "tool_support.h"

using namespace tool_test;

namespace {

void Put16(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  d[at] = static_cast<uint8_t>(v), d[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) d[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// A little-endian file of `pages` white T.6 pages of width x height, each
// a whole directory pointing at one shared strip (one 1 bit a line), the
// last leading to `lastNext` (0: the end).  `emptyStrips`: PackBits
// pages whose strips hold no byte.
std::vector<uint8_t> WhitePages(uint32_t pages, uint16_t width, uint16_t height,
                                uint32_t lastNext = 0, bool emptyStrips = false) {
  std::vector<uint8_t> d = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const uint32_t bytes = (height + 7u) / 8;
  const uint32_t strip = 8;
  d.insert(d.end(), bytes, 0xFF);
  if (d.size() % 2) d.push_back(0);
  Put32(d, 4, static_cast<uint32_t>(d.size()));
  const uint32_t entries[][3] = {
      {256, 3, width}, {257, 3, height}, {258, 3, 1},
      {259, 3, 4},     {262, 3, 0},      {273, 4, strip},
      {277, 3, 1},     {278, 3, height}, {279, 4, emptyStrips ? 0 : bytes},
      {282, 4, 0},     {283, 4, 0},      {296, 3, 2}};
  const size_t dirBytes = 2 + 12 * (sizeof entries / sizeof entries[0]) + 4;
  // The resolution (204/1, 196/1) shared by every page, after the directories.
  const uint32_t rational = static_cast<uint32_t>(d.size() + dirBytes * pages);
  for (uint32_t p = 0; p < pages; ++p) {
    const size_t dir = d.size();
    d.resize(dir + dirBytes, 0);
    Put16(d, dir, sizeof entries / sizeof entries[0]);
    for (size_t k = 0; k < sizeof entries / sizeof entries[0]; ++k) {
      const size_t e = dir + 2 + 12 * k;
      Put16(d, e, entries[k][0]);
      Put16(
          d, e + 2,
          entries[k][1] == 4 && (entries[k][0] == 282 || entries[k][0] == 283) ? 5 : entries[k][1]);
      Put32(d, e + 4, 1);
      uint32_t v = entries[k][2];
      if (entries[k][0] == 259 && emptyStrips) v = 32773;  // PackBits
      if (entries[k][0] == 282) v = rational;
      if (entries[k][0] == 283) v = rational + 8;
      Put32(d, e + 8, v);
    }
    Put32(d, dir + dirBytes - 4, p + 1 < pages ? static_cast<uint32_t>(dir + dirBytes) : lastNext);
  }
  const size_t at = d.size();
  d.resize(at + 16, 0);
  Put32(d, at, 204), Put32(d, at + 4, 1), Put32(d, at + 8, 196), Put32(d, at + 12, 1);
  return d;
}

class ToolHostile : public ToolFixture {
 protected:
  // Runs the tool under sh with `redirect` (e.g. ">/dev/full").
  Result Shell(const std::string& redirect, const std::vector<std::string>& args,
               const std::string& before = "") {
    std::string script = before + "\"$@\" " + redirect + "; s=$?; wait; exit $s";
    std::vector<std::string> argv = {"sh", "-c", script, "sh", tool_};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
  }
  bool IsKind(const std::string& path, mode_t kind) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
  }
};

// Outputs that are no regular file: a FIFO and a character device are
// written into, never replaced (today: replaced by a regular file, status
// 0); /dev/stdout is standard output; a folder and a socket are refused.
TEST_F(ToolHostile, SpecialOutputsAreWrittenIntoNeverReplaced) {
  const std::string t6 = Sample("page-t6.tif");
  ASSERT_EQ(Rastel({"render", t6, "--scale", "1/4", "-o", Out("plain.png")}).status, 0);
  const std::vector<uint8_t> png = testing_rastel::ReadFileBytes(Out("plain.png"));
  ASSERT_EQ(mkfifo(Out("fifo").c_str(), 0600), 0);
  const bool device = mknod(Out("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  ASSERT_EQ(mkdir(Out("folder").c_str(), 0700), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, Out("socket").c_str(), sizeof address.sun_path - 1);
  const bool socketMade =
      sock >= 0 && bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  struct Case {
    std::string output;
    std::string before;  // shell commands before the tool (a FIFO's reader)
    int status;
    std::string message;
    mode_t kind;  // what the output is afterwards
  };
  const Case cases[] = {
      {Out("fifo"), "timeout 20 cat '" + Out("fifo") + "' >'" + Out("read.png") + "' & ", 0, "",
       S_IFIFO},
      {Out("null"), "", 0, "", S_IFCHR},
      {Out("folder"), "", 1, "folder: cannot write: is a folder", S_IFDIR},
      {Out("socket"), "", 1, "socket: cannot write: is a socket", S_IFSOCK},
  };
  for (const Case& c : cases) {
    if ((c.kind == S_IFCHR && !device) || (c.kind == S_IFSOCK && !socketMade)) continue;
    SCOPED_TRACE(c.output);
    Result r =
        Shell("", {"render", t6, "--scale", "1/4", "--format", "png", "-o", c.output}, c.before);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_TRUE(IsKind(c.output, c.kind));
  }
  if (sock >= 0) close(sock);
  // The FIFO's reader got the whole picture.
  EXPECT_EQ(testing_rastel::ReadFileBytes(Out("read.png")), png);
  // /dev/stdout into a pipe is standard output (today: "No such file or
  // directory"); the report goes to standard error.
  Result r = Rastel({"convert", t6, "-o", "/dev/stdout"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.compare(0, 2, "II"), 0);
  EXPECT_TRUE(Contains(r.err, "-: 1 page, T.6")) << r.err;
}

// Standard output that fails: a full device, a closed descriptor.  Status
// 1 and one message (today: status 0).
TEST_F(ToolHostile, FailedStandardOutputIsAFailure) {
  const std::string two = Sample("two-pages.tif");
  const struct {
    std::vector<std::string> args;
    std::string redirect, message;
  } cases[] = {
      {{"info", two}, ">/dev/full", "rastel info: standard output: write failed: No space left"},
      {{"info", "--json", two}, ">/dev/full", "standard output: write failed"},
      {{"blank", "--threshold", "100", two}, ">/dev/full", "rastel blank: standard output: write"},
      {{"info", "--json", two}, ">&-", "write failed: Bad file descriptor"},
      {{"render", two, "--format", "pbm", "-o", "-"}, ">/dev/full", "standard output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.redirect);
    Result r = Shell(c.redirect, c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
  }
}

// Memory: a page whose decoded form could pass the cap is refused before
// anything is allocated, naming the page and the option; a PBM header
// alone allocates nothing (today: 310 MB, then "cut short").
TEST_F(ToolHostile, MemoryIsCappedBeforeItIsTaken) {
  WriteBytes(Out("huge.tif"), WhitePages(1, 32767, 65535));
  const std::string message =
      "huge.tif, page 1: 32767 x 65535 pixels may take up to 4097 MB decoded, more than the memory "
      "cap of 100 MB (--max-memory MB allows more)";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"blank", "--max-memory", "100", Out("huge.tif")},
        {"info", "--max-memory", "100", Out("huge.tif")},
        {"convert", "--max-memory=100", "--recode", Out("huge.tif"), "-o", Out("x.tif")},
        {"render", Out("huge.tif"), "--max-memory", "100", "--scale", "1/64", "-o",
         Out("x.png")}}) {
    SCOPED_TRACE(args[0]);
    Result r = Rastel(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, message)) << r.err;
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#endif
  const std::string header = "P4\n32767 65535\n";
  WriteBytes(Out("header.pbm"), std::vector<uint8_t>(header.begin(), header.end()));
  Result r = Shell("", {"convert", Out("header.pbm"), "-o", Out("x.tif")}, "ulimit -v 60000; ");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err,
                       "header.pbm: the PBM image is cut short (32767 x 65535 pixels need "
                       "268431360 bytes, the file holds 0)"))
      << r.err;
}

// No output may be any input's file, whatever its page (today: the split
// wrote page 2 of a.tif over the input x-002.tif, status 0).
TEST_F(ToolHostile, NoOutputReplacesAnInput) {
  const std::vector<uint8_t> t6 = testing_rastel::ReadFileBytes(Sample("page-t6.tif"));
  WriteBytes(Out("x-002.tif"), t6);
  Result r = Rastel(
      {"convert", Sample("two-pages.tif"), Out("x-002.tif"), "--split", "-o", Out("x-%03d.tif")});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "x-002.tif: is the input file; not written over")) << r.err;
  EXPECT_EQ(testing_rastel::ReadFileBytes(Out("x-002.tif")), t6);
  EXPECT_EQ(ListFolder(dir_), std::vector<std::string>{"x-002.tif"});
  // render's numbered outputs too.
  Result render = Rastel({"render", Out("x-002.tif"), "--pages", "1", "-o", Out("x.tif")});
  EXPECT_NE(render.status, 0);
}

// 300 inputs with 64 descriptors: each opened when it is read (today:
// "Too many open files" and nothing written).
TEST_F(ToolHostile, InputsAreOpenedOneAtATime) {
  std::vector<std::string> args = {"convert", "-q", "-j", "1", "-o", Out("many.tif")};
  for (int k = 0; k < 300; ++k) args.push_back(Sample("page-t6.tif"));
  Result r = Shell("", args, "ulimit -n 64; ");
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
  Result info = RunProgram({"tiffinfo", Out("many.tif")});
  EXPECT_TRUE(Contains(info.out, "Page Number: 299-300")) << info.err.substr(0, 300);
  args = {"blank", "-q", "-j", "1"};
  for (int k = 0; k < 300; ++k) args.push_back(Sample("two-pages.tif"));
  r = Shell("", args, "ulimit -n 64; ");
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 300);
}

// Chains and pages that were counted or named wrongly.
TEST_F(ToolHostile, OddChainsAndPagesAreNamed) {
  WriteBytes(Out("many.tif"), WhitePages(65536, 8, 8));
  WriteBytes(Out("loop.tif"), WhitePages(3, 8, 8, 8 + 2));  // back to the first directory
  WriteBytes(Out("empty.tif"), WhitePages(1, 64, 64, 0, true));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"info", "--no-blank", Out("many.tif")},
       "many.tif: warning: the file holds more than 65535 pages; only the first 65535 are read"},
      {{"blank", Out("loop.tif")},
       "loop.tif: warning: the chain of pages leads back from page 3 to page 1"},
      {{"info", Out("empty.tif")},
       "empty.tif, page 1: its strips are all empty (no coded data at all)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Result r = Rastel(c.args);
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err.substr(0, 400);
  }
}

}  // namespace
