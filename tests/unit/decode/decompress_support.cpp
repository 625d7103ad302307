/*
 * Turns pixel rows into the coded bytes the decoding tests need, and supplies the source and strip
 * layout that feed them to a decoder. For the fax codings a row becomes alternating run lengths,
 * each run becomes codes looked up in the library's list, and the codes collect as single bits.
 * Raw and PackBits rows skip the runs and write their pixels as bits. Bits become bytes only when
 * packed, so the coders need not care about bit order before that.
 */
#include "decompress_support.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "rastel/fax/fax_codes.h"
#include "rastel/platform/rlo_memory.h"

namespace decode_testing {

using rastel::FaxCode;
using rastel::FaxCodeList;

namespace {

// Throws when the list has no such code, so a bad request stops the test instead of leaving a gap
// in the stream.
const FaxCode& Find(rastel::FaxColour colour, rastel::FaxKind kind, int value) {
  for (const FaxCode& c : FaxCodeList)
    if (c.colour == colour && c.kind == kind && c.value == value) return c;
  throw std::logic_error("no such fax code");
}

void PutCode(BitWriter& w, const FaxCode& c) { w.Put(c.bits, c.length); }

void PutHorizontalLine(BitWriter& w, const PixelRow& row) {
  std::vector<int> runs = RunsOf(row);
  // A horizontal mode carries a white and a black run, but a row that ends white has an odd number
  // of runs. Runs {3, 2, 5} are written as the pairs 3, 2 and 5, 0.
  if (runs.size() % 2) runs.push_back(0);
  for (size_t i = 0; i < runs.size(); i += 2) {
    PutCode(w, Find(rastel::FaxMode, rastel::FaxHorizontal, 0));
    w.Run(false, runs[i]);
    w.Run(true, runs[i + 1]);
  }
}

void PutRunLine(BitWriter& w, const PixelRow& row) {
  const std::vector<int> runs = RunsOf(row);
  for (size_t i = 0; i < runs.size(); ++i) w.Run(i % 2 == 1, runs[i]);
}

}  // namespace

void BitWriter::Put(uint32_t value, int length) {
  for (int i = length - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
}

void BitWriter::Run(bool black, int run) {
  const auto colour = black ? rastel::FaxBlack : rastel::FaxWhite;
  // Leaves at most 2623, which one make-up code of up to 2560 and a terminating code can hold. A
  // run of 5200 takes 2560 twice and leaves 80, coded as 64 and 16.
  while (run >= 2560 + 64) {
    PutCode(*this, Find(rastel::FaxBoth, rastel::FaxExtended, 2560));
    run -= 2560;
  }
  if (run >= 1792)
    PutCode(*this, Find(rastel::FaxBoth, rastel::FaxExtended, run & ~63));
  else if (run >= 64)
    PutCode(*this, Find(colour, rastel::FaxMakeup, run & ~63));
  // Written even for 0, because a make-up code alone does not end a run: 64 is make-up 64, then
  // terminating 0.
  PutCode(*this, Find(colour, rastel::FaxTerminating, run & 63));
}

Bytes BitWriter::Pack(bool msbFirst) const {
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] |= static_cast<uint8_t>(msbFirst ? 0x80 >> (i % 8) : 1 << (i % 8));
  return out;
}

// Counting starts in white, so a row that starts black gets a leading run of 0: pixels 1 1 0 give
// {0, 2, 1}. An empty row gives {0}.
std::vector<int> RunsOf(const PixelRow& row) {
  std::vector<int> runs;
  int colour = 0, length = 0;
  for (uint8_t p : row) {
    if (p != colour) {
      runs.push_back(length);
      colour = p;
      length = 0;
    }
    ++length;
  }
  runs.push_back(length);
  return runs;
}

Bytes EncodeT41D(const Pixels& px, bool msbFirst, bool aligned) {
  BitWriter w;
  for (const PixelRow& row : px) {
    // Makes the 12-bit EOL end on a byte boundary: after 17 bits, 3 zeros are added and the EOL
    // ends at bit 32. The closing EOLs get no such padding.
    if (aligned) w.AlignBefore(12);
    w.Eol();
    PutRunLine(w, row);
  }
  for (int i = 0; i < 6; ++i) w.Eol();
  return w.Pack(msbFirst);
}

Bytes EncodeT42D(const Pixels& px, bool msbFirst) {
  BitWriter w;
  for (size_t y = 0; y < px.size(); ++y) {
    w.Eol();
    const bool oneD = y % 2 == 0;
    // The tag bit behind the EOL tells the decoder how the line is coded, 1 for one-dimensional.
    w.Put(oneD ? 1 : 0, 1);
    if (oneD)
      PutRunLine(w, px[y]);
    else
      PutHorizontalLine(w, px[y]);
  }
  for (int i = 0; i < 6; ++i) {
    w.Eol();
    w.Put(1, 1);
  }
  return w.Pack(msbFirst);
}

Bytes EncodeT6(const Pixels& px, bool msbFirst) {
  BitWriter w;
  PixelRow ref(px.empty() ? 0 : px[0].size(), 0);  // the imaginary white line
  for (const PixelRow& row : px) {
    // Runs {3, 2, 5} take three V0 codes, for the changes at 3 and 5 and the end at 10.
    if (row == ref) {
      // A line equal to its reference: one V0 for every change and the end.
      for (size_t i = 0; i < RunsOf(row).size(); ++i) w.Put(1, 1);
    } else {
      PutHorizontalLine(w, row);
    }
    ref = row;
  }
  w.Eol();
  w.Eol();
  return w.Pack(msbFirst);
}

Bytes EncodeRle(const Pixels& px) {
  BitWriter w;
  for (const PixelRow& row : px) {
    PutRunLine(w, row);
    // These rows carry no EOL; the next one is found by its byte boundary.
    w.Align();
  }
  return w.Pack(true);
}

Bytes EncodeRaw(const Pixels& px, bool msbFirst, bool blackIsZero) {
  BitWriter w;
  for (const PixelRow& row : px) {
    for (uint8_t p : row) w.Put(blackIsZero ? !p : p, 1);
    w.Align();
  }
  return w.Pack(msbFirst);
}

Bytes EncodePackBits(const Pixels& px, bool blackIsZero) {
  Bytes out;
  for (const PixelRow& row : px) {
    BitWriter w;
    for (uint8_t p : row) w.Put(blackIsZero ? !p : p, 1);
    // Padding bits are 0 whichever value stands for black.
    w.Align();
    const Bytes raw = w.Pack(true);
    size_t i = 0;
    while (i < raw.size()) {
      size_t same = 1;
      while (i + same < raw.size() && same < 128 && raw[i + same] == raw[i]) ++same;
      if (same >= 2) {
        // A repeat of 3 gets header -2, stored as 0xFE. The limit of 128 gives -127, so the
        // no-operation header 0x80 is never written.
        out.push_back(static_cast<uint8_t>(1 - static_cast<int>(same)));
        out.push_back(raw[i]);
        i += same;
        continue;
      }
      size_t n = 1;
      // A literal stops before two equal bytes, leaving them to a repeat: 7 8 8 becomes 00 07, FF
      // 08.
      while (i + n < raw.size() && n < 128 &&
             !(i + n + 1 < raw.size() && raw[i + n] == raw[i + n + 1]))
        ++n;
      out.push_back(static_cast<uint8_t>(n - 1));
      out.insert(out.end(), raw.begin() + static_cast<long>(i),
                 raw.begin() + static_cast<long>(i + n));
      i += n;
    }
  }
  return out;
}

Pixels RandomPixels(int width, int height, uint32_t seed, int meanRun) {
  // The added 1 keeps seed 0 from giving state 0, which the shifts below could never leave.
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  Pixels px(static_cast<size_t>(height), PixelRow(static_cast<size_t>(width), 0));
  for (PixelRow& row : px) {
    uint8_t colour = next() % 2;
    int x = 0;
    while (x < width) {
      int run = 1 + static_cast<int>(next() % static_cast<uint32_t>(2 * meanRun));
      if (next() % 16 == 0) run *= 40;  // now and then a long run
      for (int i = 0; i < run && x < width; ++i) row[static_cast<size_t>(x++)] = colour;
      colour ^= 1;
    }
  }
  return px;
}

uint32_t RLO_CALLBACK ReadSource(void* context, uint32_t offset, void* buffer, uint32_t count) {
  auto* s = static_cast<Source*>(context);
  s->calls.emplace_back(offset, count);
  if (s->scribble) std::memset(buffer, 0xFF, count);
  // Must come before the subtractions below, which would wrap for an offset past the end.
  if (offset >= s->failAt || offset >= s->data.size()) return 0;
  size_t n = std::min<size_t>(count, s->data.size() - offset);
  if (s->failAt != UINT32_MAX) n = std::min<size_t>(n, s->failAt - offset);
  std::memcpy(buffer, s->data.data() + offset, n);
  return static_cast<uint32_t>(n);
}

Strips::~Strips() {
  if (!index) return;
  // The arrays are reached through the index, so it is freed last.
  rastel::BlockFree(index->stripStarts);
  rastel::BlockFree(index->stripOffsets);
  rastel::BlockFree(index->stripByteCounts);
  rastel::BlockFree(index);
}

void MakeStrips(Strips& s, Bytes& file, const std::vector<Bytes>& strips, size_t gap) {
  const size_t n = strips.size();
  s.index = static_cast<StripIndex*>(rastel::BlockAlloc(sizeof(StripIndex), true));
  s.index->stripCount = s.index->byteCountCount = static_cast<uint32_t>(n);
  s.index->offsetsValue = 1234;
  s.index->byteCountsValue = 5678;
  s.index->offsetsType = s.index->byteCountsType = 4;
  s.index->stripStarts = static_cast<uint8_t**>(rastel::BlockAlloc(n * sizeof(uint8_t*), true));
  s.index->stripOffsets = static_cast<uint32_t*>(rastel::BlockAlloc(n * 4, true));
  s.index->stripByteCounts = static_cast<uint32_t*>(rastel::BlockAlloc(n * 4, true));
  for (size_t i = 0; i < n; ++i) {
    // The filler also precedes the first strip: with a gap of 3 and an empty file, strips of 5 and
    // 2 bytes start at 3 and 11.
    file.insert(file.end(), gap, 0xA5);
    s.index->stripOffsets[i] = static_cast<uint32_t>(file.size());
    s.index->stripByteCounts[i] = static_cast<uint32_t>(strips[i].size());
    file.insert(file.end(), strips[i].begin(), strips[i].end());
  }
}

}  // namespace decode_testing
