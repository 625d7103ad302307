/*
 * Builds one TIFF file in memory out of pages taken from other TIFF files. The ways to append a
 * page meet in AppendFrom, which reads a directory, its values and its strips, and hands them to
 * Emit to be laid out at the end of out_ and linked to the page before. The first page fixes the
 * byte order of the output, and values from files of the other order are swapped. Page numbers
 * depend on the final count, so Emit only notes where they go and Finish, called after the last
 * page, fills them in.
 */
#include "tiff_chain.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "tiff_bytes.h"

namespace rastel_tool {

namespace {

using namespace tiff;

// The numbers of a whole file in memory.
struct Reader {
  const std::vector<uint8_t>& b;
  ByteOrder order;
  // Subtracts instead of adding, so a large `at` or `n` cannot wrap. U16 and U32 do no check of
  // their own and need this, or a size test, before them.
  bool Has(uint64_t at, uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
  uint32_t U16(size_t at) const { return order.U16(&b[at]); }
  uint32_t U32(size_t at) const { return order.U32(&b[at]); }
};

// Fields whose values point elsewhere into their file, which a copy of
// the page cannot carry: sub-directories, free space, EXIF, GPS and
// interoperability directories.
constexpr const char* kNotCopyable = "not a TIFF file the tool can copy";

// The test of the type catches directory pointers under tags not named here.
bool PointsElsewhere(uint16_t tag, uint16_t type) {
  return tag == kFreeOffsets || tag == kFreeByteCounts || tag == kSubIfds || tag == kExifIfd ||
         tag == kGpsIfd || tag == kInteroperabilityIfd || type == kIfd;
}

// Reverses the bytes of each value of a field of `type` (RATIONALs: each
// of their two LONGs).
void SwapValues(std::vector<uint8_t>& value, uint16_t type) {
  // A RATIONAL is swapped as two units of 4; reversing all 8 bytes would also exchange numerator
  // and denominator. A DOUBLE is one unit of 8.
  const uint32_t unit = type == kRational || type == kSRational ? 4 : TypeSize(type);
  // Also stops a type of unknown size, whose unit of 0 would keep the loop below from advancing.
  if (unit < 2) return;
  for (size_t at = 0; at + unit <= value.size(); at += unit)
    std::reverse(value.begin() + static_cast<std::ptrdiff_t>(at),
                 value.begin() + static_cast<std::ptrdiff_t>(at + unit));
}

}  // namespace

void TiffChain::Put16(size_t at, uint32_t v) { ByteOrder{big_}.Put(&out_[at], v, 2); }

void TiffChain::Put32(size_t at, uint32_t v) { ByteOrder{big_}.Put(&out_[at], v, 4); }

// Pads to an even offset, as TIFF asks of what its offsets point to: with 9 bytes written the
// block starts at 10. The block is zero-filled. It returns an offset, not a pointer, because the
// next growth may move the buffer.
size_t TiffChain::Grow(size_t bytes) {
  if (out_.size() % 2) out_.push_back(0);
  size_t at = out_.size();
  out_.resize(at + bytes, 0);
  return at;
}

bool TiffChain::Append(const std::vector<uint8_t>& file, std::string& error,
                       const std::vector<ChainField>& fields) {
  // Offset 0 stands for the first directory named in the header; no directory can lie there
  // itself.
  return AppendDirectory(file, 0, error, fields);
}

bool TiffChain::AppendAll(const std::vector<uint8_t>& file, std::string& error) {
  // Set in advance so that each bare return below already has its message. The text stays there on
  // success too, so callers must go by the return value.
  error = kNotCopyable;
  if (file.size() < kHeaderBytes || !(file[0] == file[1] && (file[0] == 'I' || file[0] == 'M')))
    return false;
  Reader r{file, {file[0] == 'M'}};
  // Every directory of the chain, each once (a loop ends it).
  std::vector<uint32_t> seen;
  for (uint32_t ifd = r.U32(4); ifd != 0;) {
    // Meeting a directory twice fails the whole call. Pages appended before that stay in the
    // output.
    if (std::find(seen.begin(), seen.end(), ifd) != seen.end() || seen.size() >= 65535)
      return false;
    seen.push_back(ifd);
    if (!AppendDirectory(file, ifd, error, {})) return false;
    if (!r.Has(ifd, 2)) return false;
    // The link to the next directory follows the last entry. It is computed in 64 bits so that an
    // offset near 4 GB does not wrap before Has tests it.
    const uint64_t next = uint64_t{ifd} + 2 + uint64_t{r.U16(ifd)} * kEntryBytes;
    if (!r.Has(next, 4)) return false;
    ifd = r.U32(static_cast<size_t>(next));
  }
  return !seen.empty();
}

bool TiffChain::AppendDirectory(const std::vector<uint8_t>& file, uint32_t at, std::string& error,
                                const std::vector<ChainField>& extra) {
  error = kNotCopyable;
  if (file.size() < kHeaderBytes || !(file[0] == file[1] && (file[0] == 'I' || file[0] == 'M')))
    return false;
  const bool big = file[0] == 'M';
  Reader r{file, {big}};
  if (r.U16(2) != kClassicVersion) return false;
  // Wraps the caller's bytes without copying them, so that pages in memory and pages in a file
  // share AppendFrom.
  FileSource memory;
  memory.size = file.size();
  memory.memory = file.data();
  return AppendFrom(memory, at ? at : r.U32(4), big, kNotCopyable, error, extra);
}

bool TiffChain::AppendCopied(FileSource& source, uint32_t offset, bool big, std::string& error,
                             const std::vector<ChainField>& extra) {
  // Nothing checks a header on this path: the caller supplies the directory's offset and the byte
  // order.
  return AppendFrom(source, offset, big, "its directory or strips do not lie in the file", error,
                    extra);
}

bool TiffChain::AppendFrom(FileSource& source, uint32_t offset, bool big, const char* readError,
                           std::string& error, const std::vector<ChainField>& extra) {
  error = readError;
  const ByteOrder order{big};
  auto u16 = [order](const uint8_t* p) { return order.U16(p); };
  auto u32 = [order](const uint8_t* p) { return order.U32(p); };
  if (out_.empty()) {
    big_ = big;
    out_ = {static_cast<uint8_t>(big ? 'M' : 'I'),
            static_cast<uint8_t>(big ? 'M' : 'I'),
            0,
            0,
            0,
            0,
            0,
            0};
    Put16(2, kClassicVersion);
  }
  uint8_t countBytes[2];
  if (!ReadExactly(source, offset, countBytes, 2)) return false;
  const uint32_t entries = u16(countBytes);
  std::vector<uint8_t> dir(size_t{entries} * kEntryBytes);
  if (!ReadExactly(source, uint64_t{offset} + 2, dir.data(), static_cast<uint32_t>(dir.size())))
    return false;
  std::vector<Field> fields;
  std::vector<uint32_t> offsets, counts;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* e = &dir[size_t{i} * kEntryBytes];
    Field f;
    f.tag = static_cast<uint16_t>(u16(e));
    f.type = static_cast<uint16_t>(u16(e + 2));
    f.count = u32(e + 4);
    // Such fields are left out of the copy without an error.
    if (TypeSize(f.type) == 0 || PointsElsewhere(f.tag, f.type)) continue;
    const uint64_t bytes = uint64_t{TypeSize(f.type)} * f.count;
    // Tested before the allocation, since a damaged count could otherwise ask for up to 32 GB.
    if (bytes > source.size) return false;
    f.value.resize(static_cast<size_t>(bytes));
    if (bytes == 0) {
      // A field of no values: nothing to copy.
    } else if (bytes <= 4) {
      // Values of up to 4 bytes sit in the entry itself, where larger ones have their offset.
      std::memcpy(f.value.data(), e + 8, static_cast<size_t>(bytes));
    } else if (!ReadExactly(source, u32(e + 8), f.value.data(), static_cast<uint32_t>(bytes))) {
      return false;
    }
    if (f.tag == kStripOffsets || f.tag == kStripByteCounts) {
      if (f.type != kShort && f.type != kLong) return false;
      std::vector<uint32_t>& list = f.tag == kStripOffsets ? offsets : counts;
      for (uint32_t k = 0; k < f.count; ++k)
        list.push_back(f.type == kShort ? u16(&f.value[2 * k]) : u32(&f.value[4 * k]));
    }
    // Must come after the strip lists are decoded, which read the value in the input's byte order.
    if (big != big_) SwapValues(f.value, f.type);
    fields.push_back(std::move(f));
  }
  // Pages without strips, such as tiled ones, end here.
  if (offsets.empty() || offsets.size() != counts.size()) return false;
  // All strips are in memory before Emit starts, so a failed read leaves no half-written page
  // behind.
  std::vector<std::vector<uint8_t>> strips(offsets.size());
  for (size_t k = 0; k < offsets.size(); ++k) {
    if (counts[k] > source.size) return false;
    strips[k].resize(counts[k]);
    if (counts[k] && !ReadExactly(source, offsets[k], strips[k].data(), counts[k])) return false;
  }
  return Emit(fields, strips, extra, error);
}

bool TiffChain::Emit(std::vector<Field>& given, const std::vector<std::vector<uint8_t>>& strips,
                     const std::vector<ChainField>& extra, std::string& error) {
  std::vector<Field> fields;
  // An upper bound, checked before anything is written because offsets have 32 bits. The extra 1
  // per block allows for the padding of Grow, and the 64 for the directory's count, its link and
  // the two fields added below.
  uint64_t total = out_.size() + 64;
  for (const auto& strip : strips) total += strip.size() + 1;
  for (Field& f : given) {
    bool replaced = f.tag == kPageNumber || f.tag == kNewSubfileType;
    for (const ChainField& x : extra) replaced = replaced || x.tag == f.tag;
    // Has to precede the move below, which empties the value.
    total += f.value.size() + kEntryBytes + 1;
    if (!replaced) fields.push_back(std::move(f));
  }
  for (const ChainField& x : extra) total += x.text.size() + kEntryBytes + 2;
  if (total > 0xFFFFFFF0u) {
    error = "the output would be larger than 4 GB";
    return false;
  }
  // The strips, then the values that do not fit their entries, then the
  // directory.
  std::vector<uint32_t> moved(strips.size());
  for (size_t k = 0; k < strips.size(); ++k) {
    size_t at = Grow(strips[k].size());
    if (!strips[k].empty()) std::memcpy(out_.data() + at, strips[k].data(), strips[k].size());
    moved[k] = static_cast<uint32_t>(at);
  }
  for (Field& f : fields) {
    if (f.tag != kStripOffsets) continue;
    // The new offsets may pass 65535 even where the input used SHORT. The byte counts can stay as
    // they were, because the strips are copied unchanged.
    f.type = kLong;
    f.count = static_cast<uint32_t>(moved.size());
    f.value.assign(size_t{4} * moved.size(), 0);
    for (size_t k = 0; k < moved.size(); ++k) ByteOrder{big_}.Put(&f.value[4 * k], moved[k], 4);
  }
  // Their values are set by Finish, when the count of pages is known.
  fields.push_back(Field{kPageNumber, kShort, 2, std::vector<uint8_t>(4, 0)});
  fields.push_back(Field{kNewSubfileType, kLong, 1, std::vector<uint8_t>(4, 0)});
  for (const ChainField& x : extra) {
    Field f;
    f.tag = x.tag;
    f.type = x.type;
    if (x.type == kAscii) {
      f.value.assign(x.text.begin(), x.text.end());
      // The closing zero is part of the count: "abc" has count 4 and still fits in its entry.
      f.value.push_back(0);
      f.count = static_cast<uint32_t>(f.value.size());
    } else {
      f.count = 1;
      f.value.assign(x.type == kShort ? 2 : 4, 0);
      ByteOrder{big_}.Put(f.value.data(), x.number, static_cast<int>(f.value.size()));
    }
    fields.push_back(std::move(f));
  }
  // TIFF wants the entries in ascending order of tag. The sort has to come before valueAt, which
  // is matched to the fields by position.
  std::stable_sort(fields.begin(), fields.end(),
                   [](const Field& a, const Field& b) { return a.tag < b.tag; });
  std::vector<uint32_t> valueAt(fields.size(), 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].value.size() <= 4) continue;
    size_t at = Grow(fields[i].value.size());
    std::memcpy(out_.data() + at, fields[i].value.data(), fields[i].value.size());
    valueAt[i] = static_cast<uint32_t>(at);
  }
  const size_t dir = Grow(2 + fields.size() * kEntryBytes + 4);
  // Fills the link the previous page left at zero. This page's own link, noted at the end, stays
  // zero and closes the chain until another page follows.
  Put32(nextAt_, static_cast<uint32_t>(dir));
  Put16(dir, static_cast<uint32_t>(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t e = dir + 2 + i * kEntryBytes;
    const Field& f = fields[i];
    Put16(e, f.tag);
    Put16(e + 2, f.type);
    Put32(e + 4, f.count);
    if (f.value.size() <= 4) {
      // Short values are left-aligned in the 4 bytes; the rest is already zero from Grow.
      if (!f.value.empty()) std::memcpy(out_.data() + e + 8, f.value.data(), f.value.size());
    } else {
      Put32(e + 8, valueAt[i]);
    }
    if (f.tag == kPageNumber) pageNumberAt_.push_back(e + 8);
    if (f.tag == kNewSubfileType) subfileAt_.push_back(e + 8);
  }
  nextAt_ = dir + 2 + fields.size() * kEntryBytes;
  return true;
}

const std::vector<uint8_t>& TiffChain::Finish() {
  // Works from the noted places alone, so it can run again after more pages are added. Of three
  // pages the second gets number 1 and total 3; NewSubfileType is 2, a page of several, unless the
  // page is alone.
  for (size_t k = 0; k < pageNumberAt_.size(); ++k) {
    Put16(pageNumberAt_[k], static_cast<uint32_t>(k));
    Put16(pageNumberAt_[k] + 2, static_cast<uint32_t>(pageNumberAt_.size()));
    Put32(subfileAt_[k], pageNumberAt_.size() > 1 ? 2 : 0);
  }
  return out_;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  // A count of 0 from fread means either the end or an error, and ferror has to be asked before
  // the file is closed.
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) error = "read error";
  return ok;
}

}  // namespace rastel_tool
