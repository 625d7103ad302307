// The page walk (RloReadPageOfWalk): every page of a file read through one
// walk gives exactly what ReadCompressedImage gives for it, in any order of
// reading, however the pages take fields from earlier directories; and a
// walk read in rising order visits each directory once, so the reads it
// asks for grow with the pages, not with their square.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "rastel/tiff/page_walk.h"
#include "support/images.h"
#include "unit/tiff/reader_builder.h"

namespace {

using namespace tiff_builder;
using testing_rastel::FreeImage;
using testing_rastel::LinesOf;
using testing_rastel::ReadFromVector;

// Callback context that counts the read requests, whatever their size, so the test of growth does
// not depend on timing.
struct Counted {
  const std::vector<uint8_t>* bytes;
  uint32_t reads = 0;
};

uint32_t RLO_CALLBACK ReadCounted(void* context, uint32_t offset, void* buffer, uint32_t count) {
  auto* c = static_cast<Counted*>(context);
  ++c->reads;
  return ReadFromVector(const_cast<std::vector<uint8_t>*>(c->bytes), offset, buffer, count);
}

// A page of 16 x 2 raw pixels whose rows are `fill`.
uint32_t AddRaw(File& file, Entries e, uint8_t fill, bool withResolution = true) {
  // 16 pixels take 2 bytes, so two rows are 4 bytes.
  const uint32_t d = file.AddData(std::vector<uint8_t>(4, fill));
  Entries page = RawPage(16, 2, d, 4);
  if (!withResolution) {
    Drop(page, 282);
    Drop(page, 283);
  }
  // The caller's entries go in after the drops, so they can put one resolution back: 282 passed
  // with withResolution false gives a page with a horizontal resolution but no vertical one.
  for (const Entry& x : e) Set(page, x);
  return file.AddDirectory(page);
}

// Files whose later pages rely on earlier directories, each as a maker.
struct Case {
  const char* name;
  // Builds the file anew on each call, so a test may damage what it gets without touching the next
  // trial.
  std::function<std::vector<uint8_t>()> make;
};

std::vector<Case> Cases() {
  return {
      {"resolution from page 1 only",
       [] {
         File f;
         AddRaw(f, {}, 0x0F);
         // Six pages in a row without tags 282 and 283, so the value has to reach page 7 across
         // five directories that lack it too.
         for (int i = 0; i < 6; ++i) AddRaw(f, {}, static_cast<uint8_t>(0x11 * i), false);
         return f.bytes;
       }},
      {"width, coding and photometric from earlier pages, MM",
       [] {
         File f(true);
         AddRaw(f, {Num(262, Short, {1})}, 0xF0);
         const uint32_t d = f.AddData({0xAA, 0x55, 0xAA, 0x55});
         // Only the strip's place and length; width, height and coding must come from earlier
         // pages. The same entries are used before and after a page that sets 282 to 300/2, so the
         // two bare pages differ in what they can take over.
         Entries bare{Num(273, Long, {d}), Num(279, Long, {4})};
         f.AddDirectory(bare);
         AddRaw(f, {Num(282, Rational, {300, 2})}, 0x3C, false);
         f.AddDirectory(bare);
         return f.bytes;
       }},
      {"a colour page in between passes its values over",
       [] {
         File f;
         AddRaw(f, {}, 0x81);
         AddRaw(f,
                {Num(258, Short, {8}), Num(259, Short, {5}), Num(262, Short, {2}),
                 Num(256, Short, {40000})},
                0x42);
         // This page also names only its strip, directly after a directory with width 40000, 8
         // bits, compression 5 and photometric 2.
         const uint32_t d = f.AddData({0x01, 0x80, 0x01, 0x80});
         f.AddDirectory({Num(273, Long, {d}), Num(279, Long, {4})});
         return f.bytes;
       }},
      {"strips and rows per strip carried, refused rows per strip",
       [] {
         File f;
         const uint32_t a = f.AddData({0xFF, 0x00}), b = f.AddData({0x0F, 0xF0});
         Entries two = RawPage(16, 2, 0, 0);
         Set(two, Num(273, Long, {a, b}));
         Set(two, Num(278, Long, {1}));
         Set(two, Num(279, Long, {2, 2}));
         f.AddDirectory(two);
         f.AddDirectory({Num(256, Short, {16}), Num(278, Long, {5})});  // 5 >= height: refused
         // 9 pixels still take 2 bytes per row, so the one-row strips of 2 bytes from the first
         // page fit this width as well.
         f.AddDirectory({Num(256, Short, {9})});
         return f.bytes;
       }},
      {"a chain that leads back",
       [] {
         File f;
         AddRaw(f, {}, 0x01);
         const uint32_t second = AddRaw(f, {}, 0x02, false);
         const uint32_t third = AddRaw(f, {}, 0x03, false);
         // The chain now runs 1, 2, 3, 2, 3 and so on, with no link of zero to end it.
         f.SetNext(third, second);
         return f.bytes;
       }},
      {"an empty directory ends the chain",
       [] {
         File f;
         AddRaw(f, {}, 0x01);
         const uint32_t second = AddRaw(f, {}, 0x02, false);
         // Six zero bytes are a directory with an entry count of 0 and a link of 0.
         f.SetNext(second, f.AddData({0, 0, 0, 0, 0, 0}));
         return f.bytes;
       }},
      {"a link past the end of the file",
       [] {
         File f;
         AddRaw(f, {}, 0x01);
         const uint32_t last = AddRaw(f, {}, 0x02, false);
         f.SetNext(last, f.Size() + 100);
         return f.bytes;
       }},
  };
}

// What a read gave, in a form that outlives its blocks: the lines are decoded into a copy and the
// record keeps no pointers.
struct Outcome {
  int32_t code;
  RloImage record;
  testing_rastel::Lines lines;
};

// `image` must be a reference. The callers pass the read and its record in one argument list,
// whose order of evaluation is not fixed; through the reference the record is copied only here,
// after the read has run.
Outcome Take(int32_t code, RloImage& image) {
  Outcome o{code, image, {}};
  if (code == 0) o.lines = LinesOf(image);
  FreeImage(image);
  // The two reads being compared own different blocks, so their addresses would differ even for
  // equal pages. Cleared, the records can be compared byte by byte.
  o.record.runs = nullptr;
  o.record.lineIndex = nullptr;
  return o;
}

void ExpectSame(const Outcome& walked, const Outcome& plain, const std::string& where) {
  EXPECT_EQ(walked.code, plain.code) << where;
  // Holds for failed reads too: what a failure leaves in the record must be the same both ways.
  EXPECT_EQ(0, std::memcmp(&walked.record, &plain.record, sizeof(RloImage))) << where;
  EXPECT_EQ(walked.lines, plain.lines) << where;
}

TEST(TiffPageWalk, EveryPageInAnyOrderReadsAsTheWalkFromPageOne) {
  for (const Case& c : Cases()) {
    const std::vector<uint8_t> bytes = c.make();
    uint32_t pages = 0;
    RloImage scratch{};
    ReadCompressedImage(&scratch, &pages, const_cast<std::vector<uint8_t>*>(&bytes),
                        ReadFromVector);
    std::vector<uint32_t> rising, mixed;
    // Goes two pages past the counted end, so the failures there are compared as well.
    for (uint32_t p = 1; p <= pages + 2; ++p) rising.push_back(p);
    // Downwards in twos, then upwards in threes: for 7 pages 9, 7, 5, 3, 1, 1, 4, 7. That has
    // steps back, a page read twice and pages left out. The signed counter lets the loop end below
    // 1.
    for (int p = static_cast<int>(pages) + 2; p >= 1; p -= 2)
      mixed.push_back(static_cast<uint32_t>(p));
    for (uint32_t p = 1; p <= pages + 2; p += 3) mixed.push_back(p);
    for (const auto& order : {rising, mixed}) {
      // Each order gets a walk of its own, so nothing learned in rising order helps the mixed one.
      RloPageWalk* walk = RloBeginPageWalk();
      ASSERT_NE(walk, nullptr);
      for (uint32_t page : order) {
        const std::string where = std::string(c.name) + ", page " + std::to_string(page);
        RloImage a{}, b{};
        uint32_t number = page;
        Outcome plain =
            Take(ReadCompressedImage(&b, &number, const_cast<std::vector<uint8_t>*>(&bytes),
                                     ReadFromVector),
                 b);
        Outcome walked =
            Take(RloReadPageOfWalk(walk, &a, page, const_cast<std::vector<uint8_t>*>(&bytes),
                                   ReadFromVector),
                 a);
        ExpectSame(walked, plain, where);
      }
      RloEndPageWalk(walk);
    }
  }
}

// Damaged files: bytes of the directories and links changed at random
// (seeded), every page read through one walk in rising order and compared
// with the walk from page 1.
TEST(TiffPageWalk, DamagedChainsReadAsTheWalkFromPageOne) {
  std::mt19937 random(2027);
  const std::vector<Case> cases = Cases();
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<uint8_t> bytes = cases[trial % cases.size()].make();
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < changes; ++k) {
      // The first 4 bytes, byte order and version, stay whole; otherwise many trials would stop at
      // the header. The offset of the first directory can be hit.
      const size_t at = 4 + random() % (bytes.size() - 4);
      // About one change in three writes a random byte; the others flip a single bit, which keeps
      // counts, tags and offsets close to their old values.
      bytes[at] =
          static_cast<uint8_t>(random() % 3 == 0 ? random() : bytes[at] ^ (1u << (random() % 8)));
    }
    RloPageWalk* walk = RloBeginPageWalk();
    ASSERT_NE(walk, nullptr);
    // A fixed range, as damage can shorten or lengthen the chain. The longest undamaged file
    // without a loop has 7 pages.
    for (uint32_t page = 1; page <= 9; ++page) {
      RloImage a{}, b{};
      uint32_t number = page;
      Outcome plain = Take(ReadCompressedImage(&b, &number, &bytes, ReadFromVector), b);
      Outcome walked = Take(RloReadPageOfWalk(walk, &a, page, &bytes, ReadFromVector), a);
      ExpectSame(walked, plain,
                 "trial " + std::to_string(trial) + ", page " + std::to_string(page));
    }
    RloEndPageWalk(walk);
  }
}

TEST(TiffPageWalk, ReadsGrowWithThePagesNotTheirSquare) {
  // Pages 2.. without resolution: each relies on page 1.
  for (uint32_t pages : {100u, 400u}) {
    File f;
    AddRaw(f, {}, 0x0F);
    for (uint32_t i = 1; i < pages; ++i) AddRaw(f, {}, 0x33, false);
    // One counter for the whole walk, so the bound below is on the sum over the pages.
    Counted counted{&f.bytes};
    RloPageWalk* walk = RloBeginPageWalk();
    ASSERT_NE(walk, nullptr);
    for (uint32_t page = 1; page <= pages; ++page) {
      RloImage image{};
      ASSERT_EQ(RloReadPageOfWalk(walk, &image, page, &counted, ReadCounted), 0) << page;
      // Shows that the value of page 1 still arrives on the last page, so the low number of reads
      // is not gained by dropping it.
      EXPECT_EQ(image.xResolution, 200u);
      FreeImage(image);
    }
    RloEndPageWalk(walk);
    // Each page: the header, its directory twice (walked and selected), the
    // resolutions and its strip; the walk from page 1 would ask for about
    // pages / 2 directories more per page.
    EXPECT_LE(counted.reads, 10 * pages) << pages << " pages";
  }
}

TEST(TiffPageWalk, ArgumentsAndAnEmptyWalk) {
  File f;
  AddRaw(f, {}, 0x0F);
  RloImage image{};
  EXPECT_EQ(RloReadPageOfWalk(nullptr, &image, 1, &f.bytes, ReadFromVector), RloErrorBadTiff);
  RloPageWalk* walk = RloBeginPageWalk();
  ASSERT_NE(walk, nullptr);
  // Page 0 means counting in ReadCompressedImage; a walk has no such mode and refuses it.
  EXPECT_EQ(RloReadPageOfWalk(walk, &image, 0, &f.bytes, ReadFromVector), RloErrorBadTiff);
  RloEndPageWalk(walk);  // never used on a file
  RloEndPageWalk(nullptr);
}

}  // namespace
