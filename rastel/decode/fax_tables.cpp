// Compile-time proof that the tables derived from FaxCodeList have the
// shape the decoders rely on.  Nothing here exists at run time.
#include "rastel/decode/fax_tables.h"

namespace rastel {
namespace {

static_assert(!WhiteTable8Build.clash && !WhiteTable9Build.clash && !ExtMakeupTable4Build.clash &&
                  !BlackTable8Build.clash && !BlackTable9Build.clash,
              "fax code list: two codes claim one table index, or a code has an unexpected shape");

constexpr bool ExtCovered() {
  for (uint16_t e : ExtMakeupTable4)
    if (e == 0) return false;
  return true;
}
static_assert(ExtCovered(), "the extended make-up codes cover all 16 indexes");

// Every black index whose first four bits are not all 0 holds a code of at
// most 8 bits, so BlackTable9 is needed only after four 0 bits.
constexpr bool BlackShortCovered() {
  for (int i = 0; i < 256; ++i)
    if ((i & 0xF) != 0 && (BlackTable8[i] & 0xFF) == 0) return false;
  return true;
}
static_assert(BlackShortCovered(), "black codes not beginning with 0000 fit in 8 bits");

// White terminating runs 1..63 all fit the 8-bit table.
constexpr bool WhiteShortComplete() {
  bool seen[64] = {};
  for (uint16_t e : WhiteTable8)
    if (e) seen[e & 0xFF] = true;
  for (int r = 1; r < 64; ++r)
    if (!seen[r]) return false;
  return true;
}
static_assert(WhiteShortComplete(), "every white terminating run 1..63 is in WhiteTable8");

static_assert(WhiteTable9[0x000] == FaxEntryZeros && WhiteTable9[0x080] == FaxEntryExtPrefix);
static_assert(ZeroCountTable[0] == 8 && ZeroCountTable[0x80] == 7 && ZeroCountTable[1] == 0);
static_assert(V0RunTable[0] == 1 && V0RunTable[3] == 2 && V0RunTable[15] == 4 &&
              V0RunTable[31] == 4 && V0RunTable[0x17] == 3);

}  // namespace
}  // namespace rastel
