// Quarter turns, half turns and cuts of real pages (Ghostscript renderings
// from RASTEL_PAGES), pixel for pixel against netpbm's pnmflip and pnmcut.
// Natively the tools are started here with an argument vector; under Wine
// the references come from make-references.sh (RASTEL_GEOMETRY_REFS).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/images.h"
#include "support/run_program.h"

using namespace testing_rastel;

namespace {

// Joins text and numbers (g++ 12 at -O3 misreads some string additions).
template <typename... Parts>
std::string Join(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

const char* const kPages[] = {"text200", "text300", "dense200", "dense300"};

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

#ifndef _WIN32
// Runs argv[0] (found on PATH) with its output in `outPath`; no shell.
bool RunTool(const std::vector<std::string>& args, const std::string& outPath) {
  return RunProgramToFile(args, outPath).status == 0;
}

std::string WorkDir() {
  static std::string dir;
  if (dir.empty()) {
    std::string base = Env("TMPDIR").empty() ? "/tmp" : Env("TMPDIR");
    std::string pattern = base + "/geometry-interop-XXXXXX";
    if (mkdtemp(pattern.data())) dir = pattern;
  }
  return dir;
}

// The references made natively are removed when the program ends.
struct RemoveWorkDir : ::testing::Environment {
  void TearDown() override {
    std::error_code ignored;
    if (!WorkDir().empty()) std::filesystem::remove_all(WorkDir(), ignored);
  }
};
const auto* const kRemoveWorkDir = ::testing::AddGlobalTestEnvironment(new RemoveWorkDir);
#endif

// The reference picture `name` of `page`: made now by running the tool
// natively, or read from the folder the script filled beforehand.
bool Reference(const std::string& page, const std::string& name,
               const std::vector<std::string>& tool, Pixels& pixels) {
#ifdef _WIN32
  (void)tool;
  const std::string refs = Env("RASTEL_GEOMETRY_REFS");
  if (refs.empty()) {
    ADD_FAILURE() << "RASTEL_GEOMETRY_REFS is not set (make-references.sh writes the references)";
    return false;
  }
  const std::string path = Join(refs, "/", page, ".", name, ".pbm");
#else
  const std::string path = Join(WorkDir(), "/", page, ".", name, ".pbm");
  if (!RunTool(tool, path)) {
    ADD_FAILURE() << "could not run " << tool[0] << " for " << path;
    return false;
  }
#endif
  if (!ReadPbm(path, pixels)) {
    ADD_FAILURE() << "cannot read " << path;
    return false;
  }
  return true;
}

struct Page {
  std::string name, path;
  Pixels pixels;
  RloImage image;
};

bool LoadPage(const char* name, Page& page) {
  const std::string dir = Env("RASTEL_PAGES");
  if (dir.empty()) {
    ADD_FAILURE()
        << "RASTEL_PAGES is not set: run scripts/make-pages.sh DIR and export RASTEL_PAGES=DIR";
    return false;
  }
  page.name = name;
  page.path = Join(dir, "/", name, ".pbm");
  if (!ReadPbm(page.path, page.pixels)) {
    ADD_FAILURE() << "cannot read " << page.path;
    return false;
  }
  page.image = MakeImage(LinesFromPixels(page.pixels), static_cast<int>(page.pixels[0].size()));
  return true;
}

::testing::AssertionResult SamePixels(const Pixels& ours, const Pixels& theirs) {
  if (ours.size() != theirs.size() || (!ours.empty() && ours[0].size() != theirs[0].size()))
    return ::testing::AssertionFailure()
           << "size " << (ours.empty() ? 0 : ours[0].size()) << "x" << ours.size() << " against "
           << (theirs.empty() ? 0 : theirs[0].size()) << "x" << theirs.size();
  for (size_t y = 0; y < ours.size(); ++y)
    if (ours[y] != theirs[y]) {
      size_t x = 0;
      while (ours[y][x] == theirs[y][x]) ++x;
      return ::testing::AssertionFailure() << "first difference at column " << x << ", line " << y;
    }
  return ::testing::AssertionSuccess();
}

TEST(GeometryInterop, TurnsEqualPnmflip) {
  // Angles count counter-clockwise, as pnmflip's -rN does: 270 is clockwise.
  for (const char* name : kPages) {
    Page page;
    if (!LoadPage(name, page)) continue;
    const Lines source = LinesOf(page.image);
    for (int angle : {90, 180, 270}) {
      RloImage turned{}, back{};
      ASSERT_EQ(Rotate(&page.image, &turned, angle), 0) << name << " " << angle;
      Pixels reference;
      if (Reference(name, Join("r", angle), {"pnmflip", Join("-r", angle), page.path}, reference)) {
        EXPECT_TRUE(SamePixels(PixelsFromLines(LinesOf(turned), turned.width), reference))
            << name << " turned by " << angle;
      }
      // The inverse turn gives the source lines back.
      ASSERT_EQ(Rotate(&turned, &back, 360 - angle), 0);
      EXPECT_EQ(LinesOf(back), source) << name << " turned by " << angle << " and back";
      FreeImage(back);
      FreeImage(turned);
    }
    FreeImage(page.image);
  }
}

TEST(GeometryInterop, ClipsEqualPnmcut) {
  std::ifstream rects(GEOMETRY_RECTS);
  ASSERT_TRUE(rects) << GEOMETRY_RECTS;
  struct Rect {
    std::string name;
    int left, top, right, bottom;
  };
  std::vector<Rect> list;
  for (std::string text; std::getline(rects, text);) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream in(text);
    Rect r;
    if (in >> r.name >> r.left >> r.top >> r.right >> r.bottom) list.push_back(r);
  }
  ASSERT_FALSE(list.empty());
  for (const char* name : kPages) {
    Page page;
    if (!LoadPage(name, page)) continue;
    const int w = page.image.width, h = page.image.height;
    for (const Rect& r : list) {
      RloImage cut{};
      ASSERT_EQ(ClipRlo(&page.image, &cut, r.left, r.top, r.right, r.bottom), 0)
          << name << " " << r.name;
      // netpbm refuses edges beyond the page: it gets the clamped rectangle.
      const int left = std::max(r.left, 0), top = std::max(r.top, 0);
      const int right = std::min(r.right, w - 1), bottom = std::min(r.bottom, h - 1);
      Pixels reference;
      if (Reference(name, Join("cut-", r.name),
                    {"pnmcut", "-left", std::to_string(left), "-top", std::to_string(top), "-right",
                     std::to_string(right), "-bottom", std::to_string(bottom), page.path},
                    reference)) {
        EXPECT_TRUE(SamePixels(PixelsFromLines(LinesOf(cut), cut.width), reference))
            << name << " " << r.name;
      }
      FreeImage(cut);
    }
    FreeImage(page.image);
  }
}

}  // namespace
