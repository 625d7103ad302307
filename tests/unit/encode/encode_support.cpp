/*
 * Turns run lines into coded bytes and back for the encoder tests, and supplies the bit strings,
 * random pages and file paths they compare or write. Compressed and LibraryDecodes are the two
 * directions: each copies its result into standard containers before it frees the image or block
 * it came from. TempPath serves the tests that write files, from one folder shared by the whole
 * process.
 */
#include "encode_support.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>

#include "rastel/platform/rlo_memory.h"

namespace encode_test {

std::string Bits(const std::string& spaced) {
  std::string s;
  for (char c : spaced)
    if (c == '0' || c == '1') s.push_back(c);
  return s;
}

std::string BitsOf(const std::vector<uint8_t>& bytes, long count) {
  std::string s;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) s.push_back(((b >> i) & 1) ? '1' : '0');
  // A count beyond the end leaves the string as it is, without padding; byte 0x35 with count 4
  // gives 0011.
  if (count >= 0 && static_cast<size_t>(count) < s.size()) s.resize(count);
  return s;
}

std::string Padded(std::string bits) {
  while (bits.size() % 8) bits.push_back('0');
  return bits;
}

std::vector<uint8_t> Compressed(const testing_rastel::Lines& lines, uint32_t code, int width,
                                int32_t* result) {
  RloImage image = testing_rastel::MakeImage(lines, width);
  RloImage coded{};
  const int32_t r = Compress(&image, &coded, code);
  // Freed before the result is looked at, so that a failed Compress releases the source image too.
  testing_rastel::FreeImage(image);
  if (result) *result = r;
  if (r != 0) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(coded.runs);
  std::vector<uint8_t> bytes(p, p + coded.runsLength);
  rastel::BlockFree(coded.runs);
  return bytes;
}

bool LibraryDecodes(const std::vector<uint8_t>& bytes, uint32_t code, int width, int height,
                    testing_rastel::Lines& lines) {
  RloImage image{};
  image.msbFirst = 1;
  StripIndex* strips = nullptr;
  const int32_t r =
      Decompress(const_cast<std::vector<uint8_t>*>(&bytes), testing_rastel::ReadFromVector,
                 static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(width),
                 static_cast<uint32_t>(height), code, &image, &strips);
  if (r != 0) return false;
  image.height = static_cast<uint16_t>(height);
  lines = testing_rastel::LinesOf(image);
  testing_rastel::FreeImage(image);
  return true;
}

testing_rastel::Lines AtWidth(const testing_rastel::Lines& lines, int width) {
  return testing_rastel::LinesFromPixels(testing_rastel::PixelsFromLines(lines, width));
}

testing_rastel::Pixels RandomPixels(int width, int height, int maxRun, uint32_t seed) {
  testing_rastel::Pixels pixels(height, testing_rastel::PixelRow(width, 0));
  for (auto& row : pixels) {
    int x = 0;
    // The seed runs on from row to row, so each row draws its own first colour; seed 77 starts the
    // page black, since 77 >> 3 is 9, an odd number.
    uint8_t colour = (seed >> 3) & 1;
    while (x < width) {
      seed = seed * 1103515245u + 12345u;
      // The low 8 bits are dropped because they repeat soonest in a generator of this kind. maxRun
      // must be at least 1, as it is the divisor here.
      const int run = 1 + static_cast<int>((seed >> 8) % static_cast<uint32_t>(maxRun));
      for (int i = 0; i < run && x < width; ++i) row[x++] = colour;
      colour ^= 1;
    }
  }
  return pixels;
}

namespace {

// This run's own folder in the temporary folder, made on first use with a
// name no other run holds (creating it fails when the name is taken, and
// another is drawn), and removed with everything in it when the run ends.
class RunFolder {
 public:
  RunFolder() {
    std::random_device device;
    std::mt19937_64 draw(
        (uint64_t{device()} << 32) ^ device() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      char name[40];
      std::snprintf(name, sizeof name, "rastel-encode-%016llx",
                    static_cast<unsigned long long>(draw()));
      std::error_code ec;
      // False without an error means that the folder exists already, and the loop draws another
      // name; a real error leaves by the throw below.
      if (std::filesystem::create_directory(base / name, ec)) {
        path_ = base / name;
        return;
      }
      if (ec) throw std::filesystem::filesystem_error("temporary folder", base / name, ec);
    }
  }
  ~RunFolder() {
    // The error_code form does not throw, so a file that cannot be removed does not end the
    // process from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::string TempPath(const std::string& name) {
  static const RunFolder folder;
  const auto p = folder.path() / name;
  std::error_code ec;
  // A second call with the same name deletes what the first call's user wrote there. A file that
  // does not exist is no error.
  std::filesystem::remove(p, ec);
  return p.string();
}

}  // namespace encode_test
