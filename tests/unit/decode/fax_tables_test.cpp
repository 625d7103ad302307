/*
 * Checks the decoder's lookup tables twice: selected entries against literal values, then the run
 * codes of FaxCodeList by decoding them through the tables. The second test repeats the lookup
 * order itself, so a change to the entry layout must be made there too.
 */
#include "rastel/decode/fax_tables.h"

#include <gtest/gtest.h>

#include "rastel/fax/fax_codes.h"

namespace {

using namespace rastel;

TEST(FaxTables, TellingRows) {
  // An index holds the first transmitted bit lowest. An entry holds the code length in its high
  // byte and the run in its low byte, or 64 plus a multiple of 64: 0x065A is 6 bits and 26 * 64 =
  // 1664.
  struct Row {
    const char* name;
    uint16_t got, want;
  } rows[] = {
      {"WhiteTable8 1000 = run 3 in 4", WhiteTable8[0x01], 0x0403},
      {"WhiteTable8 00110101 (run 0) is not there", WhiteTable8[0xAC], 0},
      {"WhiteTable9 011000 = make-up 1664 in 6", WhiteTable9[0x006], 0x065A},
      {"WhiteTable9 00110101 = run 0 in 8", WhiteTable9[0x0AC], 0x0800},
      {"WhiteTable9 00000001 = extended prefix", WhiteTable9[0x080], 0x0840},
      {"WhiteTable9 eight 0 bits", WhiteTable9[0x100], 0x0040},
      {"ExtMakeupTable4 000 = 1792 in 3", ExtMakeupTable4[0], 0x031C},
      {"ExtMakeupTable4 0100 = 2112 in 4", ExtMakeupTable4[2], 0x0421},
      {"ExtMakeupTable4 1111 = 2560 in 4", ExtMakeupTable4[15], 0x0428},
      {"BlackTable8 10 = run 3 in 2", BlackTable8[0x01], 0x0203},
      {"BlackTable8 00001100 = skip four 0 bits", BlackTable8[0x30], 0x0400},
      {"BlackTable8 00000111 = run 14 in 8", BlackTable8[0xE0], 0x080E},
      {"BlackTable8 eight 0 bits", BlackTable8[0x00], 0},
      {"BlackTable9 0000 11000 = run 15 in 4+5", BlackTable9[3], 0x050F},
      {"BlackTable9 0000 0001000 = make-up 1792 in 4+7", BlackTable9[8], 0x075C},
      {"BlackTable9 0000 110111 = run 0 in 4+6", BlackTable9[0x3B], 0x0600},
      {"BlackTable9 0000 001111 = make-up 64 in 4+6", BlackTable9[0x3C], 0x0641},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
  EXPECT_EQ(ZeroCountTable[0], 8);
  EXPECT_EQ(ZeroCountTable[0x28], 3);
  // The upper four bits of the index must make no difference, hence x % 16.
  const uint8_t v0[16] = {1, 1, 1, 2, 1, 1, 1, 3, 1, 1, 1, 2, 1, 1, 1, 4};
  for (int x = 0; x < 256; ++x) EXPECT_EQ(V0RunTable[x], v0[x % 16]) << x;
}

// Every run code of the list, followed by any bits, is read back through
// the tables (8-bit lookup first, as the decoders do) as its own run and
// length.
TEST(FaxTables, EveryRunCodeReadsBack) {
  int checked = 0;
  for (const FaxCode& c : FaxCodeList) {
    if (c.kind != FaxTerminating && c.kind != FaxMakeup && c.kind != FaxExtended) continue;
    for (int colour = 0; colour < 2; ++colour) {
      if (!FaxIsRunCodeOf(c, colour ? FaxBlack : FaxWhite)) continue;
      for (uint32_t tail : {0u, 0xFFFFFFFFu, 0x5A5A5A5Au}) {
        // The tail fills the bits above the code, so an entry missing for some following bits
        // shows up as a wrong run or length.
        uint32_t w = FaxCodeLsbFirst(c) | (tail << c.length);
        int run = -1, length = 0;
        if (colour == 0) {
          uint32_t e = WhiteTable8[w & 0xFF];
          // A zero entry means the code is not in the short table; run 0 itself is 0x0800 here, so
          // it is not mistaken for a gap.
          if (!e) e = WhiteTable9[w & 0x1FF];
          if (e == FaxEntryExtPrefix) {
            // The prefix takes 8 bits and the next four select the entry: 0x031C gives 28 * 64 =
            // 1792 in 8 + 3 bits.
            uint32_t x = ExtMakeupTable4[(w >> 8) & 0xF];
            run = 64 * int(x & 63), length = 8 + int(x >> 8);
          } else {
            length = int(e >> 8);
            run = (e & 64) ? 64 * int(e & 63) : int(e & 0xFF);
          }
        } else {
          uint32_t e = BlackTable8[w & 0xFF];
          // Only the low byte is tested, because 0x0400 has a length but no run and must go on to
          // the second table.
          if (e & 0xFF) {
            run = int(e & 0xFF), length = int(e >> 8);
          } else {
            // The four leading 0 bits are shifted out, and the entry's length leaves them out as
            // well.
            e = BlackTable9[(w >> 4) & 0x1FF];
            length = 4 + int(e >> 8);
            run = (e & 64) ? 64 * int(e & 63) : int(e & 0xFF);
          }
        }
        EXPECT_EQ(run, c.value) << "colour " << colour << " run " << c.value;
        EXPECT_EQ(length, c.length) << "colour " << colour << " run " << c.value;
        // Shared codes are counted once per colour, giving 3 * (182 + 26) = 624.
        ++checked;
      }
    }
  }
  // 64 + 27 codes of each colour and the 13 shared ones, three tails each.
  EXPECT_EQ(checked, 3 * (2 * (64 + 27) + 2 * 13));
}

}  // namespace
