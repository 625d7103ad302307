// The PDF writer on its own: the file's structure (every cross-reference
// entry points at its object, the page tree, the trailer), reproducible
// bytes with a fixed time, PDF/A's parts, text strings, and its failures.
// The pixels and the validators' verdicts are checked by pdf-check.sh.
#include "pdf_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pdf_icc.h"

namespace {

using rastel_pdf::DocumentOptions;
using rastel_pdf::Page;
using rastel_pdf::Writer;

// A decoded page read from a sample TIFF file.
struct Sample {
  // Read serves these bytes to the decoder, so the vector has to be complete before
  // ReadCompressedImage is called.
  std::vector<uint8_t> file;
  // Owned by the Sample, whose destructor frees its two blocks. It starts zeroed so that a Sample
  // whose file did not open can still be destroyed: both pointers are null and are skipped.
  RloImage image{};
  // Loads the whole file in pieces of up to 64 KiB, then decodes its first page from memory. The
  // checks are EXPECT because GoogleTest's ASSERT macros return from the function with a value,
  // which a constructor cannot do.
  explicit Sample(const std::string& name) {
    std::string path = std::string(RASTEL_SAMPLES) + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (!f) return;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      file.insert(file.end(), buffer, buffer + n);
    std::fclose(f);
    // Pages are numbered from 1; a 0 here would ask for the number of pages instead.
    uint32_t page = 1;
    EXPECT_EQ(ReadCompressedImage(&image, &page, this, Read), 0);
  }
  // The image keeps just the addresses of its movable blocks, so each handle is looked up from the
  // address before the block is unlocked and freed.
  ~Sample() {
    for (const void* block :
         {static_cast<const void*>(image.runs), static_cast<const void*>(image.lineIndex)}) {
      if (!block) continue;
      HGLOBAL h = GlobalHandle(block);
      GlobalUnlock(h);
      GlobalFree(h);
    }
  }
  // Delivers at most what is left: of 10 bytes, a request for 4 at offset 8 gets 2. The offset is
  // tested first because the unsigned subtraction would wrap for an offset behind the end.
  static uint32_t RLO_CALLBACK Read(void* context, uint32_t offset, void* buffer, uint32_t count) {
    const std::vector<uint8_t>& bytes = static_cast<Sample*>(context)->file;
    if (offset >= bytes.size()) return 0;
    uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(bytes.size() - offset));
    std::memcpy(buffer, bytes.data() + offset, n);
    return n;
  }
  // The page points at this Sample's image and does not copy it, so the Sample must outlive the
  // page's use by a Writer. Size and resolutions are copies, which a test may change without
  // touching the image.
  Page AsPage() const {
    Page p;
    p.width = image.width;
    p.height = image.height;
    p.xDpi = image.xResolution;
    p.yDpi = image.yResolution;
    p.decoded = &image;
    return p;
  }
};

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Takes one document through the order a Writer needs: Begin, the pages, Finish. The last check
// ties the writer's own byte count to what really arrived in the sink.
std::vector<uint8_t> Write(const DocumentOptions& options, const std::vector<Page>& pages) {
  std::vector<uint8_t> bytes;
  Writer w(rastel_pdf::VectorSink(bytes));
  std::string error;
  EXPECT_TRUE(w.Begin(options, error)) << error;
  for (const Page& p : pages) EXPECT_TRUE(w.AddPage(p, error)) << error;
  EXPECT_TRUE(w.Finish(error)) << error;
  EXPECT_EQ(w.BytesWritten(), bytes.size());
  return bytes;
}

// Checks the cross-reference table and trailer: every entry points at
// "N 0 obj", startxref at the table.  Returns the number of objects.
size_t CheckStructure(const std::string& pdf) {
  // rfind from position 0 can match at the start alone, which makes this a prefix test.
  EXPECT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
  size_t sx = pdf.rfind("startxref\n");
  EXPECT_NE(sx, std::string::npos);
  // 10 is the length of "startxref" with its line end; stoull stops at the first character that is
  // not a digit.
  size_t xref = std::stoull(pdf.substr(sx + 10));
  EXPECT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  // The table opens with "xref", a line end and "0 N", so N begins 7 characters in. N includes the
  // free entry 0, and so does the returned count.
  size_t count = std::stoull(pdf.substr(xref + 7));
  size_t at = pdf.find('\n', xref + 5) + 1;
  EXPECT_EQ(pdf.substr(at, 20), "0000000000 65535 f \n");
  // Entries are exactly 20 bytes long, so entry k starts at 20 * k: ten digits of offset, then a
  // fixed tail of ten characters. The loop starts at 1 because entry 0 is the free one compared
  // above.
  for (size_t k = 1; k < count; ++k) {
    std::string entry = pdf.substr(at + 20 * k, 20);
    EXPECT_EQ(entry.substr(10), " 00000 n \n") << k;
    size_t offset = std::stoull(entry.substr(0, 10));
    std::string head = std::to_string(k) + " 0 obj\n";
    EXPECT_EQ(pdf.compare(offset, head.size(), head), 0) << "object " << k;
  }
  EXPECT_EQ(pdf.compare(at + 20 * count, 8, "trailer\n"), 0);
  // The space behind the number keeps a count of 12 from matching 123.
  EXPECT_NE(pdf.find("/Size " + std::to_string(count) + " "), std::string::npos);
  return count;
}

// The search resumes one character after a hit, so overlapping matches count too.
size_t Occurrences(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST(PdfWriter, StructureAndReproducibleBytes) {
  Sample a("page-t6.tif"), b("page-t4-2d.tif");
  DocumentOptions o;
  // The time goes into the dates and the document ID, so two runs can be compared byte for byte
  // only when it is fixed.
  o.now = "2027-01-02T03:04:05";
  for (bool pdfa : {false, true}) {
    o.pdfa = pdfa;
    std::vector<uint8_t> one = Write(o, {a.AsPage(), b.AsPage()});
    std::string pdf = Text(one);
    CheckStructure(pdf);
    EXPECT_NE(pdf.find("/Type /Pages /Count 2 "), std::string::npos);
    EXPECT_EQ(Occurrences(pdf, "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns "), 2u);
    EXPECT_NE(pdf.find("/ModDate (D:20270102030405Z)"), std::string::npos);
    // Comparing with pdfa tests both directions: the part must be there in PDF/A and absent
    // otherwise.
    EXPECT_EQ(pdf.find("/OutputIntents") != std::string::npos, pdfa);
    EXPECT_EQ(pdf.find("<pdfaid:part>1</pdfaid:part>") != std::string::npos, pdfa);
    // The same pages at the same time give the same bytes; another time
    // another document ID.
    EXPECT_EQ(Write(o, {a.AsPage(), b.AsPage()}), one);
    DocumentOptions later = o;
    later.now = "2027-01-02T03:04:06";
    std::string other = Text(Write(later, {a.AsPage(), b.AsPage()}));
    size_t id = pdf.find("/ID [<"), otherId = other.find("/ID [<");
    ASSERT_NE(id, std::string::npos);
    EXPECT_NE(pdf.substr(id, 40), other.substr(otherId, 40));
  }
}

// A page's physical size comes from its resolutions; orientations 5 to 8
// show the stored rows as columns; paper sizes centre the image.
TEST(PdfWriter, PageGeometry) {
  Sample a("page-t6.tif");
  // Page sizes are in points, 72 to the inch, so a side is pixels * 72 / dpi. For orientation 6
  // the page's width comes from the stored height and yDpi. Letter is 8.5 by 11 inches, hence 612
  // by 792. A4 is 210 by 297 mm, hence 595.2756 by 841.8898, expected lying on its side for
  // orientation 8.
  struct Case {
    double xDpi, yDpi;
    int orientation;
    rastel_pdf::Paper paper;
    double pageW, pageH;
  } cases[] = {
      {204, 98, 1, rastel_pdf::Paper::Fit, a.image.width * 72.0 / 204, a.image.height * 72.0 / 98},
      {204, 196, 6, rastel_pdf::Paper::Fit, a.image.height * 72.0 / 196,
       a.image.width * 72.0 / 204},
      {200, 200, 1, rastel_pdf::Paper::Letter, 612, 792},
      {200, 200, 8, rastel_pdf::Paper::A4, 841.8898, 595.2756},
  };
  for (const Case& c : cases) {
    Page p = a.AsPage();
    p.xDpi = c.xDpi;
    p.yDpi = c.yDpi;
    p.orientation = c.orientation;
    DocumentOptions o;
    o.now = "2027-01-02T03:04:05";
    o.paper = c.paper;
    std::string pdf = Text(Write(o, {p}));
    size_t box = pdf.find("/MediaBox [0 0 ");
    ASSERT_NE(box, std::string::npos);
    double w = 0, h = 0;
    ASSERT_EQ(std::sscanf(pdf.c_str() + box, "/MediaBox [0 0 %lf %lf]", &w, &h), 2);
    EXPECT_NEAR(w, c.pageW, 1e-4) << c.orientation;
    EXPECT_NEAR(h, c.pageH, 1e-4) << c.orientation;
  }
}

// Thousands of pages: the page tree's arrays stay below PDF/A's 8191
// entries, and the root counts them all.
TEST(PdfWriter, LargePageTree) {
  Sample a("page-t6.tif");
  RloImage coded{};
  // The page is coded once and its T.6 bytes are handed to the writer 1100 times. They lie in the
  // block at coded.runs, which is therefore freed only after the last AddPage and Finish.
  ASSERT_EQ(Compress(&a.image, &coded, CodeT6), 0);
  Page p = a.AsPage();
  p.decoded = nullptr;
  p.coded = reinterpret_cast<const uint8_t*>(coded.runs);
  p.codedSize = coded.runsLength;
  std::vector<uint8_t> bytes;
  Writer w(rastel_pdf::VectorSink(bytes));
  std::string error;
  DocumentOptions o;
  o.now = "2027-01-02T03:04:05";
  ASSERT_TRUE(w.Begin(o, error));
  for (int k = 0; k < 1100; ++k) ASSERT_TRUE(w.AddPage(p, error)) << error;
  ASSERT_TRUE(w.Finish(error));
  HGLOBAL h = GlobalHandle(coded.runs);
  GlobalUnlock(h);
  GlobalFree(h);
  std::string pdf = Text(bytes);
  // The sum is 3307: three objects for each page, three inner tree nodes (1100 = 512 + 512 + 76)
  // and four single entries, one of them the free entry 0 that CheckStructure counts.
  EXPECT_EQ(CheckStructure(pdf), 1 + 1 + 3 * 1100 + 3 + 1 + 1u);
  EXPECT_NE(pdf.find("/Type /Pages /Count 1100 "), std::string::npos);
  EXPECT_NE(pdf.find("/Type /Pages /Parent 1 0 R /Count 512 "), std::string::npos);
  EXPECT_NE(pdf.find("/Type /Pages /Parent 1 0 R /Count 76 "), std::string::npos);
}

TEST(PdfWriter, TextsAndPdfaParts) {
  Sample a("page-t6.tif");
  // The first row of fields is input, the second what the file must contain. A document name wins
  // over the fallback title, and a missing or malformed date gives way to the fixed time. In the
  // Info string, parentheses and backslashes are escaped; in XMP, markup characters are. Some
  // literals are split after a hex escape, since a following "e" would otherwise be read as one
  // more hex digit.
  struct Case {
    std::string title, documentName, fallback, dateTime;
    std::string info, xmpTitle, created;
  } cases[] = {
      {"", "Invoice (copy) \\", "scan.tif", "2001:02:03 04:05:06",
       "/Title (Invoice \\(copy\\) \\\\)", "Invoice (copy) \\",
       "/CreationDate (D:20010203040506Z)"},
      {"", "", "scan.tif", "", "/Title (scan.tif)", "scan.tif",
       "/CreationDate (D:20270102030405Z)"},
      // UTF-8 stays UTF-8 in XMP and is UTF-16 in the Info dictionary;
      // bytes that are not UTF-8 are Latin-1.
      {"",
       "Gr\xC3\xBC\xC3\x9F"
       "e <&>",
       "", "bad date", "/Title <FEFF0047007200FC00DF00650020003C0026003E>",
       "Gr\xC3\xBC\xC3\x9F"
       "e &lt;&amp;&gt;",
       "/CreationDate (D:20270102030405Z)"},
      {"", "caf\xE9", "", "",
       "/Title <FEFF0063006100660"
       "0E9>",
       "caf\xC3\xA9", ""},
  };
  for (const Case& c : cases) {
    Page p = a.AsPage();
    p.documentName = c.documentName;
    p.dateTime = c.dateTime;
    DocumentOptions o;
    o.now = "2027-01-02T03:04:05";
    o.pdfa = true;
    o.fallbackTitle = c.fallback;
    o.producer = "rastel 9.9";
    std::string pdf = Text(Write(o, {p}));
    EXPECT_NE(pdf.find(c.info), std::string::npos) << c.documentName << "\n"
                                                   << pdf.substr(pdf.find("/Producer"), 200);
    EXPECT_NE(pdf.find("<rdf:li xml:lang=\"x-default\">" + c.xmpTitle + "</rdf:li>"),
              std::string::npos);
    EXPECT_NE(pdf.find(c.created), std::string::npos);
    EXPECT_NE(pdf.find("<pdf:Producer>rastel 9.9</pdf:Producer>"), std::string::npos);
  }
  // The output intent's profile: a grey display profile of ICC version 2.
  const std::vector<uint8_t>& icc = rastel_pdf::GreyIccProfile();
  // An ICC header is 128 bytes long, so this check also keeps the indexes below in range. Byte 8
  // holds the major version, bytes 16 to 19 the colour space and bytes 36 to 39 the signature
  // found in ICC profiles.
  ASSERT_GT(icc.size(), 128u);
  EXPECT_EQ(icc[8], 2);
  EXPECT_EQ(std::string(icc.begin() + 16, icc.begin() + 20), "GRAY");
  EXPECT_EQ(std::string(icc.begin() + 36, icc.begin() + 40), "acsp");
}

TEST(PdfWriter, Failures) {
  Sample a("page-t6.tif");
  std::string error;
  {
    std::vector<uint8_t> bytes;
    Writer w(rastel_pdf::VectorSink(bytes));
    DocumentOptions o;
    // Month 13 has the right shape but is no date; Begin refuses it and names the expected form.
    o.now = "2027-13-02T03:04:05";
    EXPECT_FALSE(w.Begin(o, error));
    EXPECT_NE(error.find("YYYY-MM-DDTHH:MM:SS"), std::string::npos);
  }
  {
    std::vector<uint8_t> bytes;
    Writer w(rastel_pdf::VectorSink(bytes));
    ASSERT_TRUE(w.Begin({}, error));
    EXPECT_FALSE(w.Finish(error));  // no page
    // One pixel more than the decoded image has: the page's size must agree with its pixels.
    Page wrong = a.AsPage();
    wrong.width += 1;
    EXPECT_FALSE(w.AddPage(wrong, error));
    // With decoded cleared and no coded bytes set, the page has no source of pixels.
    Page none = a.AsPage();
    none.decoded = nullptr;
    EXPECT_FALSE(w.AddPage(none, error));
  }
  // A sink that fails part way: the page and everything after fail.
  int left = 3;
  // The sink accepts three calls and refuses the fourth and all later ones, as left stays below
  // zero. Begin must manage with those three, so that the failure falls into AddPage.
  Writer w([&left](const void*, size_t) { return left-- > 0; });
  ASSERT_TRUE(w.Begin({}, error));
  EXPECT_FALSE(w.AddPage(a.AsPage(), error));
  EXPECT_EQ(error, "write failed");
  EXPECT_FALSE(w.AddPage(a.AsPage(), error));
  EXPECT_FALSE(w.Finish(error));
}

}  // namespace
