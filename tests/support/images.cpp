/*
 * Converts test pictures between pixels, run lines and RloImage blocks, and moves them to and from
 * Netpbm files. A picture usually goes from pixels through LinesFromPixels into MakeImage, and
 * comes back through LinesOf and PixelsFromLines, so that tests can compare either form. A run
 * line is -1, then the positions where the colour changes, starting with the first black pixel,
 * then the width repeated. Images own two allocated blocks, which FreeImage releases; the other
 * forms are plain vectors.
 */
#include "support/images.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "rastel/platform/rlo_memory.h"

namespace testing_rastel {

// Lines {-1, 3, 9, 40, 40, 40} and {-1, 40, 40, 40} give width 40, lineIndex 0, 6, 10 and
// runsLength 10. Without a given width the first line must not be empty, as its last entry is
// used. Fields not set here, such as the resolutions, stay 0.
RloImage MakeImage(const Lines& lines, int width) {
  RloImage image{};
  size_t total = 0;
  for (const Line& l : lines) total += l.size();
  image.type = TypeRuns;
  image.height = static_cast<uint16_t>(lines.size());
  if (width < 0) width = lines.empty() ? 0 : lines[0].back();
  image.width = static_cast<uint16_t>(width);
  // Runs take two bytes each; with no runs at all, one entry is still allocated.
  image.runs = static_cast<int16_t*>(rastel::BlockAlloc(total ? total * 2 : 2));
  image.lineIndex = static_cast<uint32_t*>(rastel::BlockAlloc((lines.size() + 1) * 4));
  uint32_t at = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    image.lineIndex[i] = at;
    std::memcpy(image.runs + at, lines[i].data(), lines[i].size() * 2);
    at += static_cast<uint32_t>(lines[i].size());
  }
  // The extra index entry marks the end of the last line, so that line i reaches from entry i to
  // entry i + 1 without a special case.
  image.lineIndex[lines.size()] = at;
  image.runsLength = at;
  return image;
}

// Height and width keep their values, so LinesOf must not be called on the image afterwards.
void FreeImage(RloImage& image) {
  rastel::BlockFree(image.runs);
  rastel::BlockFree(image.lineIndex);
  image.runs = nullptr;
  image.lineIndex = nullptr;
}

Lines LinesOf(const RloImage& image) {
  Lines lines;
  for (uint32_t i = 0; i < image.height; ++i)
    lines.emplace_back(image.runs + image.lineIndex[i], image.runs + image.lineIndex[i + 1]);
  return lines;
}

// Pixels 0 1 1 0 give -1, 1, 3, 4, 4, 4 and pixels 0 0 1 1 give -1, 2, 4, 4, 4. A line starts
// white, so a black first pixel yields a change at 0.
Line LineFromPixels(const PixelRow& row) {
  Line line{-1};
  uint8_t colour = 0;
  for (size_t x = 0; x < row.size(); ++x)
    if ((row[x] != 0) != (colour != 0)) {
      line.push_back(static_cast<int16_t>(x));
      colour ^= 1;
    }
  const auto w = static_cast<int16_t>(row.size());
  // A black run touching the right edge is closed by the width, and two more follow; otherwise
  // three do. Either way the line ends in three widths.
  if (colour) line.push_back(w);
  line.insert(line.end(), colour ? 2 : 3, w);
  return line;
}

Lines LinesFromPixels(const Pixels& pixels) {
  Lines lines;
  for (const PixelRow& r : pixels) lines.push_back(LineFromPixels(r));
  return lines;
}

Pixels PixelsFromLines(const Lines& lines, int width) {
  Pixels pixels;
  for (const Line& l : lines) {
    PixelRow row(width, 0);
    // Odd indexes start black runs and the next entry ends them. The loop stops at the repeated
    // widths, where start and end are equal: -1, 2, 4, 4, 4 fills pixels 2 and 3, then meets 4, 4.
    for (size_t k = 1; k + 1 < l.size() && l[k] < l[k + 1]; k += 2)
      for (int x = l[k]; x < l[k + 1] && x < width; ++x) row[x] = 1;
    pixels.push_back(row);
  }
  return pixels;
}

Pixels PixelsFromRaster(const uint8_t* bits, int width, int height, int stride) {
  Pixels pixels(height, PixelRow(width, 0));
  // Pixel 10 of a row is bit 5 of its byte 1; the bit is inverted because a set bit is white here
  // and black in Pixels.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[y][x] = ((bits[y * stride + x / 8] >> (7 - x % 8)) & 1) ? 0 : 1;
  return pixels;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

namespace {
// Skips white space and comments, then collects up to the next white space or "#". It leaves `at`
// on that delimiter, which the P4 branch of ReadPbm relies on.
bool ReadToken(const std::vector<uint8_t>& d, size_t& at, std::string& token) {
  token.clear();
  while (at < d.size()) {
    if (d[at] == '#') {
      while (at < d.size() && d[at] != '\n') ++at;
    } else if (std::isspace(d[at])) {
      ++at;
    } else {
      break;
    }
  }
  while (at < d.size() && !std::isspace(d[at]) && d[at] != '#')
    token.push_back(static_cast<char>(d[at++]));
  return !token.empty();
}
}  // namespace

bool ReadPbm(const std::string& path, Pixels& pixels) {
  std::vector<uint8_t> d = ReadFileBytes(path);
  size_t at = 0;
  std::string magic, ws, hs;
  if (!ReadToken(d, at, magic) || !ReadToken(d, at, ws) || !ReadToken(d, at, hs)) return false;
  const int w = std::atoi(ws.c_str()), h = std::atoi(hs.c_str());
  // atoi gives 0 for text that is not a number, so a broken header ends here too.
  if (w <= 0 || h <= 0) return false;
  pixels.assign(h, PixelRow(w, 0));
  if (magic == "P4") {
    // Exactly one byte is skipped, since the first pixel byte may itself have the value of a white
    // space character.
    ++at;  // the single white space after the height
    const size_t stride = (w + 7) / 8;
    if (d.size() < at + stride * h) return false;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[y][x] = (d[at + y * stride + x / 8] >> (7 - x % 8)) & 1;
    return true;
  }
  if (magic == "P1") {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        while (at < d.size() && (std::isspace(d[at]))) ++at;
        if (at >= d.size()) return false;
        pixels[y][x] = d[at++] == '1';
      }
    return true;
  }
  return false;
}

bool WritePbm(const std::string& path, const Pixels& pixels) {
  std::ofstream out(path, std::ios::binary);
  if (!out || pixels.empty()) return false;
  const size_t w = pixels[0].size();
  out << "P4\n" << w << " " << pixels.size() << "\n";
  std::vector<uint8_t> row((w + 7) / 8);
  for (const PixelRow& r : pixels) {
    // The buffer is reused and bits are only ever set, so black pixels of the row before would
    // otherwise remain.
    std::fill(row.begin(), row.end(), 0);
    for (size_t x = 0; x < w; ++x)
      if (r[x]) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out);
}

uint32_t RLO_CALLBACK ReadFromVector(void* context, uint32_t offset, void* buffer, uint32_t count) {
  const auto* data = static_cast<const std::vector<uint8_t>*>(context);
  if (offset >= data->size()) return 0;
  const size_t n = std::min<size_t>(count, data->size() - offset);
  std::memcpy(buffer, data->data() + offset, n);
  return static_cast<uint32_t>(n);
}

std::string Describe(const Line& line) {
  std::ostringstream s;
  s << "[";
  for (size_t i = 0; i < line.size(); ++i) s << (i ? ", " : "") << line[i];
  s << "]";
  return s.str();
}

}  // namespace testing_rastel
