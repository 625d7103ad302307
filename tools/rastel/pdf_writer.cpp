// The PDF writer (see pdf_writer.h).
#include "pdf_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "pdf_icc.h"
#include "tools/release_block.h"

namespace rastel_pdf {

namespace {

// Pages per node of the page tree.
constexpr uint32_t kGroupPages = 512;

// Paper sizes in points.
constexpr double kA4Width = 595.2756, kA4Height = 841.8898;
constexpr double kLetterWidth = 612, kLetterHeight = 792;

// A number with at most four decimals, without exponent or locale, the
// same in every build ("609.8824", "-12", "0.5").
std::string Number(double value) {
  long long n = std::llround(value * 10000.0);
  std::string sign = n < 0 ? "-" : "";
  if (n < 0) n = -n;
  std::string text = sign + std::to_string(n / 10000);
  long long fraction = n % 10000;
  if (fraction) {
    std::string f = std::to_string(fraction);
    f = std::string(4 - f.size(), '0') + f;
    while (!f.empty() && f.back() == '0') f.pop_back();
    text += "." + f;
  }
  return text;
}

std::string Hex(uint64_t value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s(16, '0');
  for (int k = 15; k >= 0; --k, value >>= 4) s[k] = kHex[value & 15];
  return s;
}

// A page length in points, written a little short of its exact value
// (by less than 0.0002 points): readers that count a page's pixels by
// rounding up then get exactly the image's pixels at its resolution,
// where 595.08 points at 200 dpi would give 1653.0000001 and one row more.
double PageLength(double points) { return std::floor(points * 10000.0 - 0.5) / 10000.0; }

std::string Ref(uint32_t object) { return std::to_string(object) + " 0 R"; }

// Bytes as a PDF text string: printable ASCII as a literal string,
// anything else as UTF-16BE with its byte-order mark.
std::string TextString(const std::u32string& text) {
  bool ascii = true;
  for (char32_t c : text) ascii = ascii && c >= 32 && c < 127;
  if (ascii) {
    std::string s = "(";
    for (char32_t c : text) {
      if (c == '(' || c == ')' || c == '\\') s += '\\';
      s += static_cast<char>(c);
    }
    return s + ")";
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "<FEFF";
  auto unit = [&](uint32_t u) {
    for (int shift = 12; shift >= 0; shift -= 4) s += kHex[(u >> shift) & 15];
  };
  for (char32_t c : text) {
    if (c >= 0x10000) {
      uint32_t v = static_cast<uint32_t>(c) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<uint32_t>(c));
    }
  }
  return s + ">";
}

// A tag's bytes as characters: UTF-8 where they are valid UTF-8, else each
// byte as Latin-1 (TIFF text tags name no character set).  Control
// characters are left out.
std::u32string Characters(const std::string& bytes) {
  std::u32string out;
  bool utf8 = true;
  for (size_t i = 0; i < bytes.size() && utf8;) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= bytes.size() + (extra ? 0 : 1)) {
      utf8 = false;
      break;
    }
    char32_t v = extra ? c & (0x3F >> extra) : c;
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(bytes[i + k]);
      if ((d >> 6) != 2) utf8 = false;
      v = (v << 6) | (d & 0x3F);
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) utf8 = false;
    if (utf8) out += v;
    i += extra + 1;
  }
  if (!utf8) {
    out.clear();
    for (char b : bytes) out += static_cast<unsigned char>(b);
  }
  std::u32string kept;
  for (char32_t c : out)
    if (c >= 32 && c != 127 && !(c >= 0x80 && c < 0xA0)) kept += c;
  return kept;
}

std::string Utf8(const std::u32string& text) {
  std::string s;
  for (char32_t c : text) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

std::string XmlEscaped(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '&')
      s += "&amp;";
    else if (c == '<')
      s += "&lt;";
    else if (c == '>')
      s += "&gt;";
    else if (c == '"')
      s += "&quot;";
    else
      s += c;
  }
  return s;
}

bool Digits(const std::string& s, size_t at, size_t count) {
  for (size_t k = at; k < at + count; ++k)
    if (k >= s.size() || s[k] < '0' || s[k] > '9') return false;
  return true;
}

// "YYYY-MM-DDTHH:MM:SS" from "YYYY?MM?DD?HH?MM?SS" (TIFF DateTime uses ':'
// and ' '), or "" when it is not a date.
std::string IsoDate(const std::string& text) {
  if (text.size() < 19 || !Digits(text, 0, 4) || !Digits(text, 5, 2) || !Digits(text, 8, 2) ||
      !Digits(text, 11, 2) || !Digits(text, 14, 2) || !Digits(text, 17, 2))
    return "";
  int month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  int hour = std::stoi(text.substr(11, 2)), minute = std::stoi(text.substr(14, 2));
  int second = std::stoi(text.substr(17, 2));
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
    return "";
  return text.substr(0, 4) + "-" + text.substr(5, 2) + "-" + text.substr(8, 2) + "T" +
         text.substr(11, 2) + ":" + text.substr(14, 2) + ":" + text.substr(17, 2);
}

// "D:YYYYMMDDHHMMSSZ" (UTC) from the ISO form.
std::string PdfDate(const std::string& iso) {
  std::string d = "D:";
  for (char c : iso)
    if (c >= '0' && c <= '9') d += c;
  return d + "Z";
}

std::string ClockNow() {
  std::time_t t = std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &t);
#else
  gmtime_r(&t, &parts);
#endif
  auto two = [](int v) { return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10); };
  const int year = parts.tm_year + 1900;
  return two(year / 100) + two(year % 100) + "-" + two(parts.tm_mon + 1) + "-" +
         two(parts.tm_mday) + "T" + two(parts.tm_hour) + ":" + two(parts.tm_min) + ":" +
         two(parts.tm_sec);
}

uint64_t Fnv(uint64_t hash, const void* bytes, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (size_t k = 0; k < count; ++k) hash = (hash ^ p[k]) * 0x100000001b3ULL;
  return hash;
}

// The image's matrix on the page for each TIFF orientation: the stored
// image (unit square, row 0 at the top) is drawn into the box ox, oy, w, h
// so that it shows as the orientation says.
void OrientationMatrix(int orientation, double ox, double oy, double w, double h, double m[6]) {
  const double table[8][6] = {
      {w, 0, 0, h, ox, oy},            // 1: as stored
      {-w, 0, 0, h, ox + w, oy},       // 2: mirrored across
      {-w, 0, 0, -h, ox + w, oy + h},  // 3: half turn
      {w, 0, 0, -h, ox, oy + h},       // 4: mirrored down
      {0, -h, -w, 0, ox + w, oy + h},  // 5: rows as columns, top left
      {0, -h, w, 0, ox, oy + h},       // 6: turned clockwise
      {0, h, w, 0, ox, oy},            // 7: rows as columns, bottom right
      {0, h, -w, 0, ox + w, oy},       // 8: turned counter-clockwise
  };
  const int k = orientation >= 1 && orientation <= 8 ? orientation - 1 : 0;
  for (int i = 0; i < 6; ++i) m[i] = table[k][i];
}

// Why `page` cannot be written ("" when it can): a size the format or the
// reader cannot take, neither or both of coded bytes and a decoded image,
// or a decoded image that is not the page's.
std::string PageFault(const Page& page) {
  if (page.width < 1 || page.width > 32767 || page.height < 1 || page.height > 65535)
    return "a page of " + std::to_string(page.width) + " x " + std::to_string(page.height) +
           " pixels cannot be written";
  if ((page.coded != nullptr) == (page.decoded != nullptr) || (page.coded && page.codedSize == 0))
    return "a page needs either its T.6 bytes or a decoded image";
  if (page.decoded && (page.decoded->type != TypeRuns || page.decoded->width != page.width ||
                       page.decoded->height != page.height))
    return "the decoded image does not match the page";
  return "";
}

// Where a page's image goes: the page's size in points and the content
// stream that draws the image there.
struct Placement {
  double pageW = 0, pageH = 0;
  std::string content;
};

// The image at its size in points, as it shows (turned for orientations 5
// to 8, whose stored rows show as columns): the page is that size, or the
// paper asked for with the image in its middle (made smaller only to fit
// whole).
Placement PlaceImage(const Page& page, Paper paper) {
  const double xDpi = page.xDpi > 0 ? page.xDpi : 200, yDpi = page.yDpi > 0 ? page.yDpi : 200;
  const double storedW = page.width * 72.0 / xDpi, storedH = page.height * 72.0 / yDpi;
  const bool turned = page.orientation >= 5 && page.orientation <= 8;
  double w = PageLength(turned ? storedH : storedW), h = PageLength(turned ? storedW : storedH);
  Placement place{w, h, ""};
  double ox = 0, oy = 0;
  if (paper != Paper::Fit) {
    double pw = paper == Paper::A4 ? kA4Width : kLetterWidth;
    double ph = paper == Paper::A4 ? kA4Height : kLetterHeight;
    if (w > h) std::swap(pw, ph);  // landscape pages on landscape paper
    const double k = std::fmin(1.0, std::fmin(pw / w, ph / h));
    w *= k;
    h *= k;
    place.pageW = pw;
    place.pageH = ph;
    ox = (pw - w) / 2;
    oy = (ph - h) / 2;
  }
  double m[6];
  OrientationMatrix(page.orientation, ox, oy, w, h, m);
  place.content = "q " + Number(m[0]) + " " + Number(m[1]) + " " + Number(m[2]) + " " +
                  Number(m[3]) + " " + Number(m[4]) + " " + Number(m[5]) + " cm /Im0 Do Q\n";
  return place;
}

// The image XObject's dictionary entries for T.6 bytes of the page.
std::string ImageDictionary(const Page& page, bool blackIs1, bool byteAlign) {
  std::string parms =
      "/K -1 /Columns " + std::to_string(page.width) + " /Rows " + std::to_string(page.height);
  if (blackIs1) parms += " /BlackIs1 true";
  if (byteAlign) parms += " /EncodedByteAlign true";
  return " /Type /XObject /Subtype /Image /Width " + std::to_string(page.width) + " /Height " +
         std::to_string(page.height) +
         " /ColorSpace /DeviceGray /BitsPerComponent 1"
         " /Filter /CCITTFaxDecode /DecodeParms << " +
         parms + " >>";
}

// The PDF/A metadata: the conformance, the producer, the dates (ISO 8601,
// with their zone) and the title when there is one.
std::string XmpPacket(const std::u32string& producer, const std::u32string& title,
                      const std::string& createdXmp, const std::string& modifiedXmp) {
  return std::string("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n") +
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
         "<pdfaid:part>1</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n"
         "</rdf:Description>\n"
         "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
         "<pdf:Producer>" +
         XmlEscaped(Utf8(producer)) +
         "</pdf:Producer>\n</rdf:Description>\n"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
         "<xmp:CreateDate>" +
         createdXmp + "</xmp:CreateDate>\n<xmp:ModifyDate>" + modifiedXmp +
         "</xmp:ModifyDate>\n</rdf:Description>\n" +
         (title.empty() ? std::string()
                        : "<rdf:Description rdf:about=\"\" "
                          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                          "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
                              XmlEscaped(Utf8(title)) +
                              "</rdf:li></rdf:Alt></dc:title>\n</rdf:Description>\n") +
         "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

}  // namespace

Sink FileSink(int fd) {
  return [fd](const void* bytes, size_t count) {
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
      const unsigned chunk = count > (1u << 30) ? (1u << 30) : static_cast<unsigned>(count);
#ifdef _WIN32
      int n = _write(fd, p, chunk);
#else
      ssize_t n = write(fd, p, chunk);
#endif
      if (n <= 0) return false;
      p += n;
      count -= static_cast<size_t>(n);
    }
    return true;
  };
}

Sink VectorSink(std::vector<uint8_t>& bytes) {
  return [&bytes](const void* data, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + count);
    return true;
  };
}

Writer::Writer(Sink sink) : sink_(std::move(sink)) {}

bool Writer::Put(const void* bytes, size_t count) {
  if (failed_) return false;
  if (count == 0) return true;
  if (!sink_(bytes, count)) {
    failed_ = true;
    return false;
  }
  hashA_ = Fnv(hashA_, bytes, count);
  hashB_ = Fnv(hashB_ ^ 0x5bd1e995u, bytes, count);
  offset_ += count;
  return true;
}

uint32_t Writer::NewObject() {
  objectOffsets_.push_back(0);
  return static_cast<uint32_t>(objectOffsets_.size());
}

bool Writer::StartObject(uint32_t number) {
  objectOffsets_[number - 1] = offset_;
  return Put(std::to_string(number) + " 0 obj\n");
}

bool Writer::WriteStream(uint32_t number, const std::string& dictionary, const void* bytes,
                         size_t count) {
  return StartObject(number) &&
         Put("<<" + dictionary + " /Length " + std::to_string(count) + " >>\nstream\n") &&
         Put(bytes, count) && Put("\nendstream\nendobj\n");
}

bool Writer::Begin(const DocumentOptions& options, std::string& error) {
  if (begun_) {
    error = "the document is begun already";
    return false;
  }
  options_ = options;
  if (options.now.empty()) {
    now_ = ClockNow();
  } else {
    now_ = IsoDate(options.now);
    if (now_.empty() || options.now.size() != 19) {
      error = "the time of writing is not YYYY-MM-DDTHH:MM:SS: " + options.now;
      return false;
    }
  }
  if (options.pdfa && GreyIccProfile().empty()) {
    error =
        "PDF/A needs the grey ICC profile, which this build cannot make (it was built "
        "without Little CMS, liblcms2-dev)";
    return false;
  }
  hashA_ = 0xcbf29ce484222325ULL;
  hashB_ = 0x84222325cbf29ce4ULL;
  begun_ = true;
  rootObject_ = NewObject();  // 1: the page tree's root
  // A comment of four bytes above 127 marks the file as binary.
  static const char kHeader[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  if (!Put(kHeader, sizeof kHeader - 1)) {
    error = "write failed";
    return false;
  }
  return true;
}

bool Writer::CloseGroup() {
  if (!groupObject_) return true;
  bool ok = StartObject(groupObject_) &&
            Put("<< /Type /Pages /Parent " + Ref(rootObject_) + " /Count " +
                std::to_string(groupPages_) + " /Kids [" + groupKids_ + "] >>\nendobj\n");
  groups_.push_back(groupObject_);
  groupObject_ = 0;
  groupPages_ = 0;
  groupKids_.clear();
  return ok;
}

bool Writer::AddPage(const Page& page, std::string& error) {
  if (!begun_ || finished_ || failed_) {
    error = failed_ ? "write failed" : "the document is not open for pages";
    return false;
  }
  error = PageFault(page);
  if (!error.empty()) return false;

  // The bytes of the image: as given, or coded now.
  const uint8_t* bytes = page.coded;
  size_t count = page.codedSize;
  bool blackIs1 = page.blackIs1, byteAlign = page.byteAlign;
  RloImage coded{};
  if (page.decoded) {
    int32_t result = Compress(page.decoded, &coded, CodeT6);
    if (result != 0) {
      error = "the page cannot be coded (" + std::to_string(result) + ")";
      return false;
    }
    bytes = reinterpret_cast<const uint8_t*>(coded.runs);
    count = coded.runsLength;
    // The decoded lines describe the black pixels, as Compress codes them.
    blackIs1 = false;
    byteAlign = false;
  }

  if (pages_ % kGroupPages == 0) {
    if (!CloseGroup()) {
      RloReleaseBlock(coded.runs);
      error = "write failed";
      return false;
    }
    groupObject_ = NewObject();
  }
  const uint32_t pageObject = NewObject(), contentObject = NewObject(), imageObject = NewObject();

  const Placement place = PlaceImage(page, options_.paper);
  const std::string image = ImageDictionary(page, blackIs1, byteAlign);
  bool ok =
      StartObject(pageObject) &&
      Put("<< /Type /Page /Parent " + Ref(groupObject_) + " /MediaBox [0 0 " + Number(place.pageW) +
          " " + Number(place.pageH) + "] /Resources << /XObject << /Im0 " + Ref(imageObject) +
          " >> >> /Contents " + Ref(contentObject) + " >>\nendobj\n") &&
      WriteStream(contentObject, "", place.content.data(), place.content.size()) &&
      WriteStream(imageObject, image, bytes, count);
  RloReleaseBlock(coded.runs);
  if (!ok) {
    error = "write failed";
    return false;
  }
  if (pages_ == 0) {
    title_ = page.documentName;
    created_ = IsoDate(page.dateTime);
  }
  groupKids_ += (groupPages_ ? " " : "") + Ref(pageObject);
  ++groupPages_;
  ++pages_;
  return true;
}

bool Writer::Finish(std::string& error) {
  if (!begun_ || finished_ || failed_) {
    error = failed_ ? "write failed" : "the document is not open";
    return false;
  }
  if (pages_ == 0) {
    error = "a document needs at least one page";
    return false;
  }
  finished_ = true;
  bool ok = CloseGroup();
  std::string kids;
  for (uint32_t g : groups_) kids += (kids.empty() ? "" : " ") + Ref(g);
  ok = ok && StartObject(rootObject_) &&
       Put("<< /Type /Pages /Count " + std::to_string(pages_) + " /Kids [" + kids +
           "] >>\nendobj\n");

  // The document's texts and dates.
  std::u32string title = Characters(!options_.title.empty() ? options_.title
                                    : !title_.empty()       ? title_
                                                            : options_.fallbackTitle);
  std::u32string producer = Characters(options_.producer);
  // A TIFF DateTime names no time zone; it is written as UTC, like the
  // time of writing.  A date without a zone is read in the reader's own
  // zone by some readers and in UTC by others, so the Info dictionary and
  // the XMP metadata would no longer agree for a validator elsewhere.
  const std::string created = created_.empty() ? now_ : created_;
  const std::string createdXmp = created + "Z";
  const std::string modifiedXmp = now_ + "Z";

  const uint32_t info = NewObject();
  std::string infoText = "<< /Producer " + TextString(producer) + " /CreationDate (" +
                         PdfDate(created) + ") /ModDate (" + PdfDate(now_) + ")";
  if (!title.empty()) infoText += " /Title " + TextString(title);
  ok = ok && StartObject(info) && Put(infoText + " >>\nendobj\n");

  std::string catalogExtra;
  if (options_.pdfa && ok) {
    const std::vector<uint8_t>& icc = GreyIccProfile();
    const uint32_t profile = NewObject();
    ok = WriteStream(profile, " /N 1", icc.data(), icc.size());
    const std::string xmp = XmpPacket(producer, title, createdXmp, modifiedXmp);
    const uint32_t metadata = NewObject();
    ok = ok && WriteStream(metadata, " /Type /Metadata /Subtype /XML", xmp.data(), xmp.size());
    catalogExtra = " /Metadata " + Ref(metadata) +
                   " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1"
                   " /OutputConditionIdentifier (Grey, gamma 2.2) /Info (Grey, gamma 2.2)"
                   " /DestOutputProfile " +
                   Ref(profile) + " >>]";
  }
  const uint32_t catalog = NewObject();
  ok = ok && StartObject(catalog) &&
       Put("<< /Type /Catalog /Pages " + Ref(rootObject_) + catalogExtra + " >>\nendobj\n");

  ok = ok && WriteTrailer(catalog, info);
  if (!ok) error = "write failed";
  return ok;
}

bool Writer::WriteTrailer(uint32_t catalog, uint32_t info) {
  // The document ID: a digest of everything written so far (which holds
  // the dates), so a file written again at another time gets another ID.
  const std::string id = Hex(hashA_) + Hex(hashB_);
  const uint64_t xref = offset_;
  std::string table =
      "xref\n0 " + std::to_string(objectOffsets_.size() + 1) + "\n0000000000 65535 f \n";
  bool ok = Put(table);
  for (size_t k = 0; ok && k < objectOffsets_.size(); ++k) {
    std::string entry = std::to_string(objectOffsets_[k]);
    entry = std::string(10 - entry.size(), '0') + entry + " 00000 n \n";
    ok = Put(entry);
  }
  ok = ok && Put("trailer\n<< /Size " + std::to_string(objectOffsets_.size() + 1) + " /Root " +
                 Ref(catalog) + " /Info " + Ref(info) + " /ID [<" + id + "> <" + id +
                 ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return ok;
}

}  // namespace rastel_pdf
