// A multi-page TIFF file built from single-page files of the library's
// writer: each page's directory and data are copied in, the directories
// chained in order, and PageNumber set on every page (counted from 0, with
// the total).  The bytes are kept in memory until the file is complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_reader.h"

namespace rastel_tool {

// A field set on a page as it joins the chain, in place of the page's own
// field of that tag: text (ASCII, NUL added) or one SHORT or LONG number.
struct ChainField {
  uint16_t tag = 0, type = 2;
  std::string text;
  uint32_t number = 0;
  static ChainField Text(uint16_t tag, std::string text) { return {tag, 2, std::move(text), 0}; }
  static ChainField Short(uint16_t tag, uint32_t v) { return {tag, 3, "", v}; }
};

class TiffChain {
 public:
  // Appends the first directory of `file` (a whole TIFF file) and the data
  // it points to, with `fields` set on it.  False with `error` set when
  // the file is not one this can copy (checked against its size) or the
  // result would pass 4 GB.
  bool Append(const std::vector<uint8_t>& file, std::string& error,
              const std::vector<ChainField>& fields = {});
  // Appends the directory at `offset` of an input file (`bigEndian` its
  // byte order) with its strips copied as they are, and `fields` set on
  // it: a page that goes out in the coding it came in.  Fields that point
  // into the file elsewhere (sub-directories, free space) are left out.
  // False with `error` set when a field or strip does not lie in the file.
  bool AppendCopied(FileSource& source, uint32_t offset, bool bigEndian, std::string& error,
                    const std::vector<ChainField>& fields = {});
  // Appends every directory of `file` (a multi-page file of this class).
  bool AppendAll(const std::vector<uint8_t>& file, std::string& error);
  // The pages so far.
  uint32_t Pages() const { return static_cast<uint32_t>(pageNumberAt_.size()); }
  // The finished file: PageNumber (from 0, with the total) on every page,
  // NewSubfileType 2 (a page of a multi-page document) on every page of a
  // file of several, 0 on a single page.
  const std::vector<uint8_t>& Finish();

 private:
  struct Field {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> value;  // count values, in the chain's byte order
  };
  // Writes the strips, the values and the directory of one page.
  bool Emit(std::vector<Field>& fields, const std::vector<std::vector<uint8_t>>& strips,
            const std::vector<ChainField>& extra, std::string& error);
  // The directory at `at` (0: the first) of `file`, a whole file in memory.
  bool AppendDirectory(const std::vector<uint8_t>& file, uint32_t at, std::string& error,
                       const std::vector<ChainField>& fields);
  // The directory at `offset` of `source` and its strips, every read
  // checked against the source's size; `readError` is the error when one
  // does not lie in it.
  bool AppendFrom(FileSource& source, uint32_t offset, bool bigEndian, const char* readError,
                  std::string& error, const std::vector<ChainField>& fields);
  std::vector<uint8_t> out_;
  bool big_ = false;
  size_t nextAt_ = 4;                 // where the offset of the next directory goes
  std::vector<size_t> pageNumberAt_;  // where each page's PageNumber values lie
  std::vector<size_t> subfileAt_;     // where each page's NewSubfileType value lies
  void Put16(size_t at, uint32_t v);
  void Put32(size_t at, uint32_t v);
  size_t Grow(size_t bytes);  // word-aligned room at the end; its position
};

// Reads a whole file into `bytes`; false with `error` set.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace rastel_tool
