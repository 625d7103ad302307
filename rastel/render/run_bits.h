// Run lines to rows of bits by toggles, shared by the monochrome expansion
// and the grey drawer's counting by bits.
//
// Every run start and end toggles one bit of a row of 64-bit words, and a
// running parity along the row then sets exactly the bits inside runs.  A
// dense line (dithered greys, halftones) costs two toggles a run and a few
// steps a word this way, against a partial-byte fill or two and their
// mispredicted branches per run when its runs are painted one by one.
#pragma once

#include <cstdint>

#include "rastel/image/bit_order.h"

namespace rastel {

// Toggles gathered in a register for the word they fall in and added to the
// row (XOR) when the next toggle falls in another word, so that consecutive
// toggles of one word do not wait on each other through memory.  Toggles in
// any order give the same row as toggling each bit in memory.  kMsbFirst
// numbers the bits of a word from its most significant one.
template <bool kMsbFirst>
class RowToggles {
 public:
  explicit RowToggles(uint64_t* row) : row_(row) {}
  void Toggle(int32_t bit) {
    const int32_t word = bit >> 6;
    if (word != word_) {
      row_[word_] ^= bits_;
      bits_ = 0;
      word_ = word;
    }
    bits_ ^= uint64_t{1} << ((kMsbFirst ? ~bit : bit) & 63);
  }
  // Toggle every bit of `bits` in word `word`.
  void ToggleWord(int32_t word, uint64_t bits) {
    if (word != word_) {
      row_[word_] ^= bits_;
      bits_ = 0;
      word_ = word;
    }
    bits_ ^= bits;
  }
  // Add the last word's toggles to the row: call once, after the last Toggle.
  void Finish() { row_[word_] ^= bits_; }

 private:
  uint64_t* row_;
  int32_t word_ = 0;
  uint64_t bits_ = 0;
};

// One word of toggles to the bits inside runs, least significant bit first:
// every bit becomes the parity of the toggles up to it, and of `carry` (all
// ones when a run is open at the word's start), which passes on to the next
// word.
inline uint64_t ParityFromLsb(uint64_t v, uint64_t* carry) {
  v = PrefixXor(v) ^ *carry;
  *carry = 0 - (v >> 63);
  return v;
}

// The same with the bits numbered from the most significant one.
inline uint64_t ParityFromMsb(uint64_t v, uint64_t* carry) {
  v ^= v >> 1;
  v ^= v >> 2;
  v ^= v >> 4;
  v ^= v >> 8;
  v ^= v >> 16;
  v ^= v >> 32;
  v ^= *carry;
  *carry = 0 - (v & 1);
  return v;
}

// Whole groups of eight runs (sixteen values) of a line, from value k on,
// toggled at once with AVX2 while every value of a group lies in
// left..right + 1, every start lies below its end and the group's bits
// (value + at) fall in the word of its first value and the next: exactly
// the toggles the run-by-run loop would make for those runs.  Reads values
// k .. length - 1 only.  Returns the index of the first value not taken
// (k itself when the first group does not qualify).  Call only where
// RunGroupsAvx2() is true.
int32_t ToggleRunGroupsAvx2(const int16_t* line, int32_t k, uint32_t length, int32_t left,
                            int32_t right, int32_t at, RowToggles<false>& toggles);

// The same for the monochrome raster (bits from the most significant one,
// bit = value): groups whose values lie in 0..width, whose runs are in
// order (each start at or after the end before it, the first at or after
// `before`) and whose bits fall in the word of the first value and the
// next, which are exactly the runs a run-by-run fill of the line paints.
// Reads values k .. length - 1 only; *before becomes the last end taken.
int32_t ToggleOrderedGroupsAvx2(const int16_t* line, int32_t k, uint32_t length, int32_t width,
                                int32_t* before, RowToggles<true>& toggles);

// Whether this processor and system run AVX2 (asked once).  The portable
// loop gives the same rows.
bool RunGroupsAvx2();

#ifdef RASTEL_TEST_HOOKS
// Use the AVX2 groups where the processor has them (true), or never.
void RloTestUseRunGroupsAvx2(bool use);
#endif

}  // namespace rastel
