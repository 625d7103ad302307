// Decoding real pages: Decompress of one T.6, T.4 one-dimensional, T.4
// two-dimensional, PackBits and uncompressed strip beside libtiff decoding
// the same strip
// (TIFFReadEncodedStrip) and beside libtiff's decoding followed by the run
// extraction a host that needs run lines would add (libtiff_runs), and
// Decompress followed by ExpandRlosToBitmap, which ends with a bitmap as
// libtiff does.
//
// At start every page is coded by libtiff into an in-memory TIFF file of one
// strip per coding.
//
// Damaged pages (decode_damaged10): the same strips, and a modified Huffman
// strip coded here (libtiff cannot write that coding), with one byte
// changed in each tenth of the coded data, read by Decompress and by libtiff
// (its messages silenced); both must return the page.  Decompress reads the strip's bytes
// (TIFFReadRawStrip) through an in-memory read function; libtiff reads the same file from memory.
// Before timing, both decodings of every page are compared.  The
// decode_between entries put other work between two calls, as a program
// does (the caches and branch history not the decoder's own).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "between.h"
#include "pages.h"
#include "rastel/decode/decode_report.h"
#include "rastel/fax/fax_codes.h"
#include "tiff_memory.h"

namespace {

// Files are read with mode "rc", the file's own strips: libtiff would
// otherwise cut a large uncompressed strip into several of its own.
using bench_tiff::MemoryFile;
using bench_tiff::OpenMemory;

struct Coding {
  const char* op;  // benchmark operation name
  int compression;
  uint32_t t4Options;
  uint32_t code;  // for Decompress
};
const Coding kCodings[] = {
    {"t6", COMPRESSION_CCITTFAX4, 0, CodeT6},
    {"t4_1d", COMPRESSION_CCITTFAX3, 0, CodeT4OneD},
    {"t4_2d", COMPRESSION_CCITTFAX3, 1, CodeT4TwoD},
    {"packbits", COMPRESSION_PACKBITS, 0, CodePackBits},
    {"raw", COMPRESSION_NONE, 0, CodeRaw},
};

// One page in one coding: the TIFF file and its strip's coded bytes.
struct Coded {
  const bench_pages::Page* page = nullptr;
  const Coding* coding = nullptr;
  MemoryFile file;
  std::vector<uint8_t> strip;
};

uint32_t RLO_CALLBACK ReadStrip(void* context, uint32_t offset, void* buffer, uint32_t count) {
  const auto* s = static_cast<const std::vector<uint8_t>*>(context);
  if (offset >= s->size()) return 0;
  const size_t n = count < s->size() - offset ? count : s->size() - offset;
  std::memcpy(buffer, s->data() + offset, n);
  return static_cast<uint32_t>(n);
}

void Release(const void* p) {
  if (!p) return;
  HGLOBAL h = GlobalHandle(p);
  GlobalUnlock(h);
  GlobalFree(h);
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "bench_decode: %s\n", why.c_str());
  std::exit(2);
}

// Decompress of a page's one strip (`code` its coding) into `image`.
int32_t DecodeStrip(const bench_pages::Page& page, const std::vector<uint8_t>& strip, uint32_t code,
                    RloImage& image) {
  image = RloImage{};
  image.width = static_cast<uint16_t>(page.width);
  image.height = static_cast<uint16_t>(page.height);
  image.rowsPerStrip = static_cast<uint32_t>(page.height);
  image.msbFirst = 1;
  return Decompress(const_cast<std::vector<uint8_t>*>(&strip), ReadStrip,
                    static_cast<uint32_t>(strip.size()), image.width, image.height, code, &image,
                    nullptr);
}

int32_t DecodeOurs(const Coded& c, RloImage& image) {
  return DecodeStrip(*c.page, c.strip, c.coding->code, image);
}

// A TIFF file in `file` for one strip of the whole page, its fields set
// for `compression` (and `t4Options` for T.4): the caller writes the strip.
TIFF* StartStripFile(MemoryFile& file, const bench_pages::Page& page, int compression,
                     uint32_t t4Options) {
  TIFF* t = OpenMemory(file, "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, t4Options);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(page.height));
  return t;
}

// The page coded by libtiff, and the check that both decoders agree on it.
const Coded& CodedPage(const char* name, const Coding& coding) {
  static std::map<std::string, Coded> cache;
  const std::string key = std::string(name) + ":" + coding.op;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Coded& c = cache[key];
  c.page = &bench_pages::LoadPage(name);
  c.coding = &coding;
  TIFF* t = StartStripFile(c.file, *c.page, coding.compression, coding.t4Options);
  if (TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(c.page->packed.data()),
                            static_cast<tmsize_t>(c.page->packed.size())) < 0)
    Fail("libtiff cannot code " + key);
  TIFFClose(t);

  t = OpenMemory(c.file, "rc");
  c.strip.resize(static_cast<size_t>(TIFFRawStripSize(t, 0)));
  if (TIFFReadRawStrip(t, 0, c.strip.data(), static_cast<tmsize_t>(c.strip.size())) < 0)
    Fail("cannot read the strip of " + key);
  std::vector<uint8_t> rows(static_cast<size_t>(TIFFStripSize(t)));
  if (TIFFReadEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(rows.size())) < 0)
    Fail("libtiff cannot decode " + key);
  TIFFClose(t);

  // Both decoders must give the page's pixels: ours expanded (1 white)
  // against libtiff's rows (1 black).
  RloImage image;
  if (DecodeOurs(c, image) != 0) Fail("Decompress fails on " + key);
  const int stride = (c.page->width + 31) / 32 * 4;
  const int bytes = (c.page->width + 7) / 8;
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * c.page->height);
  ExpandRlosToBitmap(&image, bits.data());
  Release(image.runs);
  Release(image.lineIndex);
  for (int y = 0; y < c.page->height; ++y)
    for (int x = 0; x < c.page->width; ++x) {
      const int mask = 0x80 >> (x % 8);
      const bool page = c.page->packed[static_cast<size_t>(y) * bytes + x / 8] & mask;
      const bool theirs = rows[static_cast<size_t>(y) * bytes + x / 8] & mask;
      const bool ours = !(bits[static_cast<size_t>(y) * stride + x / 8] & mask);
      if (page != theirs || page != ours)
        Fail(key + ": pixel " + std::to_string(x) + "," + std::to_string(y) + " differs");
    }
  return c;
}

void Counters(benchmark::State& state, const Coded& c) {
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(c.page->width) * c.page->height / 1e6,
                         benchmark::Counter::kIsIterationInvariantRate);
  state.counters["coded_kB"] = static_cast<double>(c.strip.size()) / 1024.0;
}

void Ours(benchmark::State& state, const char* name, const Coding* coding, bool expand,
          bool between) {
  const Coded& c = CodedPage(name, *coding);
  std::vector<uint8_t> bits(static_cast<size_t>((c.page->width + 31) / 32 * 4) * c.page->height);
  for (auto _ : state) {
    if (between) {
      state.PauseTiming();
      bench_pages::OtherWork();
      state.ResumeTiming();
    }
    RloImage image;
    if (DecodeOurs(c, image) != 0) {
      state.SkipWithError("Decompress failed");
      break;
    }
    if (expand) ExpandRlosToBitmap(&image, bits.data());
    benchmark::DoNotOptimize(image.runs);
    benchmark::DoNotOptimize(bits.data());
    Release(image.runs);
    Release(image.lineIndex);
  }
  Counters(state, c);
}

void Theirs(benchmark::State& state, const char* name, const Coding* coding, bool between) {
  Coded& c = const_cast<Coded&>(CodedPage(name, *coding));
  TIFF* t = OpenMemory(c.file, "rc");
  std::vector<uint8_t> rows(static_cast<size_t>(TIFFStripSize(t)));
  for (auto _ : state) {
    if (between) {
      state.PauseTiming();
      bench_pages::OtherWork();
      state.ResumeTiming();
    }
    if (TIFFReadEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(rows.size())) < 0) {
      state.SkipWithError("libtiff failed");
      break;
    }
    benchmark::DoNotOptimize(rows.data());
  }
  TIFFClose(t);
  Counters(state, c);
}

// What a host that needs run lines adds to libtiff's decoding: the columns
// at which every row changes colour, in the run-line form, a byte at a
// time with bytes of the current colour skipped whole.
size_t RunsOfRows(const uint8_t* rows, int width, int height, std::vector<int16_t>& runs) {
  const int bytes = (width + 7) / 8;
  size_t k = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = rows + static_cast<size_t>(y) * bytes;
    runs[k++] = -1;
    unsigned colour = 0;  // 1 black, as libtiff gives the rows
    for (int b = 0; b < bytes; ++b) {
      const unsigned v = row[b];
      if (v == (colour ? 0xFFu : 0u)) continue;
      const int end = b * 8 + 8 < width ? b * 8 + 8 : width;
      for (int x = b * 8; x < end; ++x) {
        const unsigned bit = (v >> (7 - (x & 7))) & 1u;
        if (bit != colour) {
          runs[k++] = static_cast<int16_t>(x);
          colour = bit;
        }
      }
    }
    for (int i = 0; i < 3; ++i) runs[k++] = static_cast<int16_t>(width);
  }
  return k;
}

void TheirsWithRuns(benchmark::State& state, const char* name, const Coding* coding) {
  Coded& c = const_cast<Coded&>(CodedPage(name, *coding));
  TIFF* t = OpenMemory(c.file, "rc");
  std::vector<uint8_t> rows(static_cast<size_t>(TIFFStripSize(t)));
  std::vector<int16_t> runs(static_cast<size_t>(c.page->width + 4) * c.page->height);
  for (auto _ : state) {
    if (TIFFReadEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(rows.size())) < 0) {
      state.SkipWithError("libtiff failed");
      break;
    }
    benchmark::DoNotOptimize(RunsOfRows(rows.data(), c.page->width, c.page->height, runs));
    benchmark::DoNotOptimize(runs.data());
  }
  TIFFClose(t);
  Counters(state, c);
}

// The run lines of the host's extraction are those of Decompress.
void CheckRunsOfRows(const char* name, const Coding& coding) {
  Coded& c = const_cast<Coded&>(CodedPage(name, coding));
  TIFF* t = OpenMemory(c.file, "rc");
  std::vector<uint8_t> rows(static_cast<size_t>(TIFFStripSize(t)));
  if (TIFFReadEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(rows.size())) < 0)
    Fail("libtiff failed");
  TIFFClose(t);
  std::vector<int16_t> runs(static_cast<size_t>(c.page->width + 4) * c.page->height);
  runs.resize(RunsOfRows(rows.data(), c.page->width, c.page->height, runs));
  RloImage image;
  if (DecodeOurs(c, image) != 0) Fail("Decompress fails");
  const bool same = image.runsLength == runs.size() &&
                    std::memcmp(image.runs, runs.data(), runs.size() * sizeof(int16_t)) == 0;
  Release(image.runs);
  Release(image.lineIndex);
  if (!same) Fail(std::string(name) + ":" + coding.op + ": the host's run lines differ from ours");
}

// ---- damaged pages ----------------------------------------------------------

// A modified Huffman strip of the page (TIFF compression 2): every row its
// white and black runs, most significant bit first, padded to a byte.
std::vector<uint8_t> ModifiedHuffman(const bench_pages::Page& page) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](const rastel::FaxCode& c) {
    acc = (acc << c.length) | c.bits;
    bits += c.length;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
      bits -= 8;
    }
  };
  auto code = [](rastel::FaxColour colour, rastel::FaxKind kind, int value) {
    for (const rastel::FaxCode& c : rastel::FaxCodeList)
      if (c.kind == kind && c.value == value &&
          (c.colour == colour || (kind == rastel::FaxExtended && c.colour == rastel::FaxBoth)))
        return c;
    Fail("no run code for " + std::to_string(value));
  };
  auto run = [&](bool black, int n) {
    const rastel::FaxColour colour = black ? rastel::FaxBlack : rastel::FaxWhite;
    while (n >= 2560 + 64) {
      put(code(colour, rastel::FaxExtended, 2560));
      n -= 2560;
    }
    if (n >= 64) {
      const int m = n / 64 * 64;
      put(code(colour, m > 1728 ? rastel::FaxExtended : rastel::FaxMakeup, m));
      n -= m;
    }
    put(code(colour, rastel::FaxTerminating, n));
  };
  const int bytes = (page.width + 7) / 8;
  for (int y = 0; y < page.height; ++y) {
    const uint8_t* row = page.packed.data() + static_cast<size_t>(y) * bytes;
    bool black = false;
    int x = 0;
    while (x < page.width) {
      int e = x;
      while (e < page.width && ((row[e / 8] >> (7 - e % 8)) & 1) == (black ? 1 : 0)) ++e;
      run(black, e - x);
      x = e;
      black = !black;
    }
    if (bits > 0) {
      out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
      bits = 0;
    }
  }
  return out;
}

struct Damaged {
  const bench_pages::Page* page = nullptr;
  uint32_t code = 0;
  std::vector<uint8_t> strip;  // the damaged coded bytes
  MemoryFile file;             // a TIFF file of them for libtiff
};

// One byte changed in each tenth of the strip (seeded, the same every run).
void Damage(std::vector<uint8_t>& strip) {
  uint32_t x = 21;
  for (int k = 0; k < 10; ++k) {
    x = x * 1103515245u + 12345u;
    const size_t tenth = strip.size() / 10;
    const size_t at = tenth * static_cast<size_t>(k) + (x >> 8) % (tenth ? tenth : 1);
    strip[at] ^= static_cast<uint8_t>(1u + (x >> 16) % 255u);
  }
}

const Damaged& DamagedPage(const char* name, const Coding* coding) {
  static std::map<std::string, Damaged> cache;
  const std::string key = std::string(name) + ":" + (coding ? coding->op : "mh");
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Damaged& d = cache[key];
  d.page = &bench_pages::LoadPage(name);
  int compression = COMPRESSION_CCITTRLE;
  if (coding) {
    d.strip = CodedPage(name, *coding).strip;
    d.code = coding->code;
    compression = coding->compression;
  } else {
    d.strip = ModifiedHuffman(*d.page);
    d.code = CodeCcittRle;
  }
  Damage(d.strip);
  TIFF* t = StartStripFile(d.file, *d.page, compression, coding ? coding->t4Options : 0);
  if (TIFFWriteRawStrip(t, 0, d.strip.data(), static_cast<tmsize_t>(d.strip.size())) < 0)
    Fail("libtiff cannot write the damaged strip of " + key);
  TIFFClose(t);
  return d;
}

int32_t DecodeDamaged(const Damaged& d, RloImage& image) {
  return DecodeStrip(*d.page, d.strip, d.code, image);
}

void OursDamaged(benchmark::State& state, const char* name, const Coding* coding) {
  const Damaged& d = DamagedPage(name, coding);
  for (auto _ : state) {
    RloImage image;
    if (DecodeDamaged(d, image) != 0) {
      state.SkipWithError("Decompress lost the damaged page");
      break;
    }
    benchmark::DoNotOptimize(image.runs);
    Release(image.runs);
    Release(image.lineIndex);
  }
  state.counters["damaged_lines"] = static_cast<double>(RloDamagedLineCount());
}

void TheirsDamaged(benchmark::State& state, const char* name, const Coding* coding) {
  Damaged& d = const_cast<Damaged&>(DamagedPage(name, coding));
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* t = OpenMemory(d.file, "rc");
  std::vector<uint8_t> rows(static_cast<size_t>(TIFFStripSize(t)));
  for (auto _ : state) {
    // libtiff returns what it could decode of a damaged strip, or -1.
    benchmark::DoNotOptimize(
        TIFFReadEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(rows.size())));
    benchmark::DoNotOptimize(rows.data());
  }
  TIFFClose(t);
}

const bool registered = [] {
  for (const Coding& coding : kCodings)
    for (const char* name : bench_pages::kPages) {
      const std::string decode = std::string("decode_") + coding.op + ":" + name + ":";
      const std::string expand = std::string("decode_expand_") + coding.op + ":" + name + ":";
      benchmark::RegisterBenchmark((decode + "rastel").c_str(), Ours, name, &coding, false, false)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((decode + "libtiff").c_str(), Theirs, name, &coding, false)
          ->Unit(benchmark::kMicrosecond);
      // The peer that ends with run lines too.
      benchmark::RegisterBenchmark((decode + "libtiff_runs").c_str(), [name, &coding](
                                                                          benchmark::State& state) {
        CheckRunsOfRows(name, coding);
        TheirsWithRuns(state, name, &coding);
      })->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((expand + "rastel").c_str(), Ours, name, &coding, true, false)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((expand + "libtiff").c_str(), Theirs, name, &coding, false)
          ->Unit(benchmark::kMicrosecond);
    }
  // The fax codings as a program decodes a page: other work between calls.
  for (const Coding& coding : kCodings) {
    if (coding.compression != COMPRESSION_CCITTFAX4 && coding.compression != COMPRESSION_CCITTFAX3)
      continue;
    for (const char* name : bench_pages::kPages) {
      const std::string op = std::string("decode_between_") + coding.op + ":" + name + ":";
      benchmark::RegisterBenchmark((op + "rastel").c_str(), Ours, name, &coding, false, true)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((op + "libtiff").c_str(), Theirs, name, &coding, true)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  // Pages with ten damaged stretches, every coding.
  std::vector<const Coding*> damaged;
  for (const Coding& coding : kCodings) damaged.push_back(&coding);
  damaged.push_back(nullptr);  // modified Huffman
  for (const Coding* coding : damaged)
    for (const char* name : bench_pages::kPages) {
      const std::string op =
          std::string("decode_damaged10_") + (coding ? coding->op : "mh") + ":" + name + ":";
      benchmark::RegisterBenchmark((op + "rastel").c_str(), OursDamaged, name, coding)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((op + "libtiff").c_str(), TheirsDamaged, name, coding)
          ->Unit(benchmark::kMicrosecond);
    }
  return true;
}();

}  // namespace
