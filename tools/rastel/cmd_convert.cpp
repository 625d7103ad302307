// rastel convert: re-encode pages as TIFF files, one page per file or many
// pages (of many inputs) in one file.
#include <cstdio>
#include <set>

#include "options.h"
#include "output.h"
#include "pdf_convert.h"
#include "progress.h"
#include "tiff_bytes.h"
#include "tiff_chain.h"
#include "tiff_look.h"
#include "tool.h"
#include "workers.h"

namespace rastel_tool {

namespace {

// Builds only the text, and the caller prints it with Complain. The width is passed as a number
// because CodePage has already released the image by the time it needs the message.
std::string TooWideForT4(const std::string& input, uint32_t page, uint32_t width) {
  return input + ", page " + std::to_string(page) + " is " + std::to_string(width) +
         " pixels wide, too wide for T.4 one-dimensional coding; use T.6 (--coding t6)";
}

constexpr const char* kSalvageHint = "--keep-going writes the pages that can be read";

// One input as named on the command line, with the pages chosen for it.
struct InputChoice {
  std::string path;
  PageSelection pages;
  std::string pagesText;    // as given, for worker processes
  bool selected = false;    // its own --pages/--page, or FILE:LIST
  bool fromOption = false;  // the selection came from an option after it
};

struct ConvertRequest {
  std::vector<InputChoice> inputs;
  std::string output;
  // A --pages or --page before any input: for every input without its own.
  PageSelection allPages;
  std::string allPagesText;
  bool allSelected = false;
  bool split = false, dropBlank = false, quiet = false, keepGoing = false, upright = false;
  bool recode = false;  // re-encode pages that could be copied as they are
  uint32_t rotate = 0;  // clockwise degrees
  uint32_t threshold = kDefaultThreshold;
  bool thresholdGiven = false;
  uint32_t code = CodeT6;
  int level = -1;                   // --grey-threshold, or -1
  unsigned jobs = 0;                // -j
  std::vector<std::string> passOn;  // the options for worker processes
  uint32_t dpiX = 0, dpiY = 0;      // --dpi, or 0
  std::string usage;                // a usage error found while parsing
  IgnoreBands bands;                // --ignore-top, --ignore-bottom
  bool bandsGiven = false;
  bool pdf = false;  // PDF output (OUT.pdf or --format pdf)
  bool formatGiven = false, codingGiven = false;
  PdfSettings pdfSettings;  // --pdfa, --paper, --pdf-date
};

// One page to write: input `input` (index), page `page`.
struct Job {
  size_t input;
  uint32_t page;
};

const char* CodeName(uint32_t code) { return code == CodeT6 ? "T.6" : "T.4 one-dimensional"; }

// "CODING, N coded bytes" of the page as it stands in its file.
std::string Before(const Input& in, uint32_t page) {
  if (in.scan) {
    const ScanImage& image = in.images.images[page - 1];
    return std::string(ScanKindName(in.images.kind)) + " scan, " + std::to_string(image.width) +
           " x " + std::to_string(image.height) + " pixels";
  }
  const PageLook* look = in.Page(page);
  return look && look->codedBytesKnown
             ? CodingName(*look) + ", " + std::to_string(look->codedBytes) + " coded bytes"
             : "coded size unknown";
}

// The fields carried from the input page to its output page, and the
// tool's own Software.
std::vector<ChainField> CarriedFields(const Input& in, uint32_t page, bool upright) {
  std::vector<ChainField> fields;
  fields.push_back(ChainField::Text(rastel::tiff::kSoftware, std::string("rastel ") + kVersion));
  const PageLook* look = in.scan ? nullptr : in.Page(page);
  if (!look) return fields;
  for (const auto& text : look->texts) fields.push_back(ChainField::Text(text.first, text.second));
  if (look->hasOrientation) {
    const bool turned = upright && UprightAngle(look->orientation) >= 0;
    fields.push_back(ChainField::Short(274, turned ? 1 : look->orientation));
  }
  return fields;
}

// Reads page `page` of `in` as run lines, turned as asked.  Returns false
// with `why` set (naming file and page) when it cannot be read.
// `turned` (when given) tells whether the page was turned; `damaged`
// receives the lines the decoder replaced.
bool ReadForConvert(const std::string& command, Input& in, uint32_t page, const ConvertRequest& r,
                    RloImage& image, std::string& why, bool* turned = nullptr,
                    uint32_t* damaged = nullptr) {
  image = RloImage{};
  if (turned) *turned = false;
  if (damaged) *damaged = 0;
  if (in.scan) {
    const ScanImage& at = in.images.images[page - 1];
    const uint64_t bytes =
        DecodedBound(at.width, at.height) + uint64_t{(at.width + 7) / 8} * at.height;
    if (bytes > MemoryCap()) {
      why = MemoryCapMessage(in.path, page, at.width, at.height, bytes);
      return false;
    }
    Scan scan;
    std::string error;
    if (!ReadScanPage(in, page, r.level, scan, error)) {
      why = in.path + (in.pages > 1 ? ", page " + std::to_string(page) : std::string()) + ": " +
            error;
      return false;
    }
    // The file's resolution unless --dpi gives one; 200 dpi when neither does.
    uint32_t x = r.dpiX, y = r.dpiY;
    if (!x) {
      x = scan.xDpi >= 1 ? static_cast<uint32_t>(scan.xDpi + 0.5) : 200;
      y = scan.yDpi >= 1 ? static_cast<uint32_t>(scan.yDpi + 0.5) : 200;
      if (scan.xDpi < 1 && page == 1)
        Complain(command,
                 in.path + ": note: the scan gives no resolution; 200 dpi assumed (--dpi)");
    }
    NoteWork(in.path, page, scan.width, scan.height);
    int32_t result = MakeRunImage(scan, x, y, image);
    if (result != 0) {
      why = PageFailure(in, page, result);
      return false;
    }
  } else {
    uint32_t replaced = 0;
    int32_t result = ReadPage(in, page, image, &replaced);
    if (result != 0) {
      why = PageFailure(in, page, result);
      return false;
    }
    WarnDamaged(command, in.path, page, replaced);
    if (damaged) *damaged = replaced;
  }
  NoteWork(in.path, page, image.width, image.height);
  int angle = static_cast<int>((360 - r.rotate) % 360);
  if (r.upright && !in.scan) {
    const PageLook* look = in.Page(page);
    const uint32_t orientation = look && look->hasOrientation ? look->orientation : 1;
    const int up = UprightAngle(orientation);
    if (up < 0)
      Complain(command, in.path + ", page " + std::to_string(page) + ": note: orientation " +
                            std::to_string(orientation) +
                            " is mirrored, which rastel cannot turn upright; carried as it is");
    else
      angle = (angle + up) % 360;
  }
  if (angle != 0) {
    RloImage turned{};
    int32_t result = Rotate(&image, &turned, angle);
    ReleaseImage(image);
    if (result != 0) {
      why = PageFailure(in, page, result);
      return false;
    }
    image = turned;
  }
  if (turned) *turned = angle != 0;
  return true;
}

// Reads page `page` of `in` and codes it through the library's writer into
// the file `path`.  `blank` (when not null) tells whether it is blank by
// `threshold`; a blank page is then not written.  Returns false with
// `why` set when the page failed.
bool CodePage(const std::string& command, Input& in, uint32_t page, const ConvertRequest& r,
              const std::string& path, bool* blank, std::string& why) {
  RloImage image{};
  if (!ReadForConvert(command, in, page, r, image, why)) return false;
  if (blank) {
    *blank = IsBlankPage(image, r.threshold, r.bands);
    if (*blank) {
      ReleaseImage(image);
      return true;
    }
  }
  const uint32_t width = image.width;
  // The one-dimensional coder refuses lines longer than its decoder reads.
  if (r.code == CodeT4OneD && width > rastel::kT4OneDMaxWidth) {
    ReleaseImage(image);
    why = TooWideForT4(in.path, page, width);
    return false;
  }
  int32_t result = WriteTiffFromImage(&image, r.code, path.c_str());
  ReleaseImage(image);
  if (result != 0) {
    why = result == RloErrorBadArgument && r.code == CodeT4OneD ? TooWideForT4(in.path, page, width)
                                                                : PageFailure(in, page, result);
    return false;
  }
  return true;
}

// "a.tif:1-3": the file a.tif, pages 1 to 3, unless a file of the whole
// name exists.  Both existing is an error.
bool TakeInput(const std::string& argument, ConvertRequest& r) {
  InputChoice choice;
  choice.path = argument;
  const size_t colon = argument.rfind(':');
  if (colon != std::string::npos && colon > 0 && argument != "-") {
    PageSelection pages;
    const std::string head = argument.substr(0, colon), list = argument.substr(colon + 1);
    if (ParsePageSelection(list, pages)) {
      const bool whole = PathExists(argument), part = PathExists(head);
      if (whole && part) {
        if (r.usage.empty())
          r.usage = argument + " names a file, and also pages " + list + " of " + head +
                    "; give the pages with --pages (" + head + " --pages " + list +
                    "), or the file as ./" + argument;
        return true;
      }
      if (!whole) {
        choice.path = head;
        choice.pages = pages;
        choice.pagesText = list;
        choice.selected = true;
      }
    }
  }
  r.inputs.push_back(std::move(choice));
  return true;
}

// --pages LIST and --page N: for the input they follow, or for every
// input when they come before all of them.
bool TakeSelection(const std::string& name, const std::string& list, ConvertRequest& r) {
  PageSelection pages;
  if (!ParsePageSelection(list, pages)) return false;
  if (r.inputs.empty()) {
    if (r.allSelected) {
      if (r.usage.empty())
        r.usage = "pages are chosen twice before the inputs (" + name + " " + list + ")";
      return true;
    }
    r.allPages = pages;
    r.allPagesText = list;
    r.allSelected = true;
    return true;
  }
  InputChoice& last = r.inputs.back();
  if (last.selected) {
    if (r.usage.empty())
      r.usage = "pages of " + last.path + " are chosen twice (" + name + " " + list + ")";
    return true;
  }
  last.pages = pages;
  last.pagesText = list;
  last.selected = true;
  last.fromOption = true;
  return true;
}

constexpr HelpPage kConvertHelp = {
    "Usage: rastel convert IN [--pages LIST] [IN [--pages LIST]]... -o OUT.tif|OUT.pdf\n"
    "                      [--split] [--drop-blank [--threshold N]] [--coding t6|t4]\n"
    "                      [--pdfa] [--paper a4|letter|fit]\n"
    "Every page of every input, in order, into one multi-page TIFF file (or\n"
    "with --split one file per page), coded by the library's writer; or into\n"
    "one PDF file (OUT.pdf, or --format pdf), each page a T.6 image.\n"
    "\n",
    "\n"
    "An input is a TIFF file, a PBM (P1, P4) or PGM (P2, P5) file or stream of\n"
    "many images (one page each), a PNG file (black and white, or grey with\n"
    "--grey-threshold), or - for standard input.\n"
    "Each page keeps its Orientation, DocumentName, ImageDescription, Make,\n"
    "Model, PageName, DateTime, Artist and HostComputer; Software says rastel;\n"
    "pages of a multi-page file carry NewSubfileType 2 and PageNumber.\n"
    "Every input is counted and every page found before anything is written;\n"
    "a multi-page file is written only when all its pages could be read\n"
    "(or with --keep-going).  No output may be an input.\n"
    "In PDF output a T.6 page read as it is stored keeps its coded bytes; other\n"
    "pages are coded by the library.  A page shows as its Orientation says,\n"
    "at the physical size its resolution gives.\n",
    20};

// The options that choose the pages (and leave pages out), filling in `r`.
std::vector<Option> PageOptions(ConvertRequest& r) {
  Option pages = Option{{"--pages"},
                        true,
                        kPagesError,
                        [&r](const std::string& v) { return TakeSelection("--pages", v, r); }}
                     .Help("LIST",
                           "pages of the input it follows, in this order: 1,3-5,8-\n"
                           "(8- is page 8 to the last); IN:LIST is the same\n"
                           "(a.tif:1-3); before all inputs, the pages of each\n"
                           "input; a page the file lacks is an error");
  pages.local = true;  // workers get each input with its pages
  Option page = Option{
      {"--page"},
      true,
      "--page needs a page number from 1 to " + std::to_string(kMaxPage),
      [&r](const std::string& v) {
        uint32_t n = 0;
        return ParseUnsigned(v, kMaxPage, n) && n > 0 && TakeSelection("--page", v, r);
      }}.Help("N", "the same as --pages N");
  page.local = true;
  std::vector<Option> options = {
      pages,
      page,
      FlagOption({"--split", "--all"}, r.split)
          .Help("",
                "one file per page, named from OUT: out-%03d.tif, or\n"
                "OUT-001.tif, ... numbered with as many digits as the\n"
                "count of pages needs (at least three); --all is the same"),
      FlagOption({"--drop-blank"}, r.dropBlank).Help("", "leave out blank pages (and say which)"),
      Option{{"--threshold"},
             true,
             ThresholdOption(r.threshold).error,
             [&r](const std::string& v) {
               return r.thresholdGiven = ParseUnsigned(v, kMaxThreshold, r.threshold);
             }}
          .Help("N",
                "black pixels tolerated per 100 lines for a blank page\n"
                "(default 10)"),
  };
  // The bands go with --drop-blank only: note that they were given.
  std::vector<Option> bands = IgnoreOptions(r.bands);
  bands[0].help = {{"N", ""}};
  bands[1].help = {{"N",
                    "rows (or Nmm) left out of the blank\n"
                    "test, for a fax header or footer line"}};
  for (Option& o : bands) {
    auto take = o.take;
    o.take = [take, &r](const std::string& v) { return (r.bandsGiven = true) && take(v); };
    options.push_back(o);
  }
  options.push_back(MemoryOption().Help("MB", "refuse pages whose decoded form could take more"));
  options.push_back(FlagOption({"--keep-going"}, r.keepGoing)
                        .Help("",
                              "leave out the pages that cannot be read (a file cut\n"
                              "short, damaged data, pages that are not black and\n"
                              "white), one warning each, and write the rest; the\n"
                              "exit status is then 1"));
  return options;
}

// The options of how pages are turned and coded, filling in `r`.
std::vector<Option> CodingOptions(ConvertRequest& r) {
  return {
      RotateOption(r.rotate).Help("90|180|270", "turn every page clockwise by that many degrees"),
      FlagOption({"--upright"}, r.upright)
          .Help("",
                "turn pages whose Orientation says they are stored\n"
                "turned (3, 6, 8) so that they are stored upright\n"
                "(Orientation 1); otherwise Orientation is kept"),
      Option{{"--coding"},
             true,
             "--coding is t6 or t4",
             [&r](const std::string& v) {
               r.codingGiven = true;
               if (v == "t6")
                 r.code = CodeT6;
               else if (v == "t4")
                 r.code = CodeT4OneD;
               else
                 return false;
               return true;
             }}
          .Help("t6|t4",
                "T.6 (default) or T.4 one-dimensional (pages up to\n"
                "14020 pixels wide)"),
      FlagOption({"--recode"}, r.recode)
          .Help("",
                "code every page again; by default a page already in\n"
                "the coding asked for, not turned, has its coded strips\n"
                "copied as they are (\"(copied)\" in the report).  The\n"
                "library's minimum-length T.6 coder makes files some\n"
                "5 to 10 % smaller, and decoding checks every page"),
      Option{{"--dpi"},
             true,
             "--dpi needs N or XxY, each from 1 to 65535",
             [&r](const std::string& v) {
               size_t x = v.find_first_of("xX");
               if (x == std::string::npos)
                 return ParseUnsigned(v, 65535, r.dpiX) && (r.dpiY = r.dpiX) > 0;
               return ParseUnsigned(v.substr(0, x), 65535, r.dpiX) &&
                      ParseUnsigned(v.substr(x + 1), 65535, r.dpiY) && r.dpiX > 0 && r.dpiY > 0;
             }}
          .Help("N | XxY",
                "resolution of scans (PBM, PGM, PNG); default the PNG's\n"
                "pHYs, else 200"),
      Option{{"--grey-threshold"},
             true,
             "--grey-threshold needs a grey level from 0 to 255",
             [&r](const std::string& v) {
               uint32_t n = 0;
               if (!ParseUnsigned(v, 255, n)) return false;
               r.level = static_cast<int>(n);
               return true;
             }}
          .Help("N",
                "grey levels darker than N (0 to 255) become black\n"
                "in grey PNG and PGM scans"),
  };
}

// The options of the output file, filling in `r`.
std::vector<Option> OutputOptions(ConvertRequest& r) {
  Option output = OutputOption(r.output).Help("OUT", "the file to write; - is standard output");
  output.local = true;  // workers write to standard output
  return {
      Option{{"--format"},
             true,
             "--format is tiff or pdf",
             [&r](const std::string& v) {
               r.formatGiven = true;
               r.pdf = v == "pdf";
               return v == "pdf" || v == "tiff" || v == "tif";
             }}
          .Help("tiff|pdf", "the output's format (default: by OUT's extension)"),
      FlagOption({"--pdfa"}, r.pdfSettings.pdfa)
          .Help("",
                "PDF/A-1b: XMP metadata (title from DocumentName or\n"
                "the file name, dates from DateTime), a document ID\n"
                "and a grey output intent"),
      Option{{"--paper"},
             true,
             "--paper is a4, letter or fit",
             [&r](const std::string& v) { return ParsePaper(v, r.pdfSettings.paper); }}
          .Help("a4|letter|fit",
                "PDF pages of that paper, the image at its own\n"
                "size in the middle (made smaller only to fit whole);\n"
                "default fit: the page is the image's size"),
      Option{{"--pdf-date"},
             true,
             "--pdf-date needs YYYY-MM-DDTHH:MM:SS (UTC)",
             [&r](const std::string& v) {
               r.pdfSettings.now = v;
               return v.size() == 19 && v[4] == '-' && v[7] == '-' && v[10] == 'T' &&
                      v[13] == ':' && v[16] == ':';
             }}
          .Help("YYYY-MM-DDTHH:MM:SS",
                "the time of writing (UTC) to record,\n"
                "for reproducible files (fixes the document ID too)"),
      output,
      FlagOption({"-q", "--quiet"}, r.quiet)
          .Help("", "no report of the pages written (errors still shown)"),
      JobsOption(r.jobs).Help("N",
                              "code the inputs of a multi-page file in N worker\n"
                              "processes (default: one per CPU the process may use)"),
  };
}

// The options of convert, in the order of its help, filling in `r`.
std::vector<Option> ConvertOptions(ConvertRequest& r) {
  std::vector<Option> options = PageOptions(r);
  for (auto more : {CodingOptions, OutputOptions})
    for (Option& o : more(r)) options.push_back(std::move(o));
  return options;
}

int ParseConvert(const std::string& command, const std::vector<std::string>& args,
                 ConvertRequest& r) {
  const std::vector<Option> options = ConvertOptions(r);
  Positionals inputs{[&r](const std::string& a) { return TakeInput(a, r); }, ""};
  int parsed = ParseArguments(command, kConvertHelp, args, options, inputs, &r.passOn);
  if (parsed >= 0) return parsed;
  if (!r.usage.empty()) return UsageError(command, r.usage);
  if (r.inputs.empty()) return UsageError(command, "no input file given");
  if (r.output.empty()) return UsageError(command, "no output file given (-o OUT.tif)");
  if (IsStandardOutputName(r.output)) r.output = "-";
  // A selection after the last of several inputs, none of the others with
  // its own: meant for every input, or for the last alone?
  const InputChoice& last = r.inputs.back();
  if (r.inputs.size() > 1 && last.fromOption) {
    bool others = false;
    for (size_t n = 0; n + 1 < r.inputs.size(); ++n) others = others || r.inputs[n].selected;
    if (!others)
      return UsageError(command, "--pages " + last.pagesText + " follows only the last of the " +
                                     std::to_string(r.inputs.size()) + " inputs (" + last.path +
                                     "): put --pages " + last.pagesText +
                                     " before the inputs for the pages of each, or after each "
                                     "input for its own (" +
                                     last.path + " --pages " + last.pagesText + ", or " +
                                     last.path + ":" + last.pagesText + ")");
  }
  if (r.thresholdGiven && !r.dropBlank)
    return UsageError(command, "--threshold goes with --drop-blank");
  if (r.bandsGiven && !r.dropBlank)
    return UsageError(command, "--ignore-top and --ignore-bottom go with --drop-blank");
  std::string ext = Extension(r.output);
  if (r.output == "-" && r.split)
    return UsageError(command,
                      "--split writes a file per page, which standard output (-o -) cannot take");
  if (!r.formatGiven) r.pdf = ext == "pdf";
  if (!r.formatGiven && ext != "tif" && ext != "tiff" && ext != "pdf" && r.output != "-")
    return UsageError(command, "the output must be a .tif or .pdf file (or give --format)");
  if (!r.pdf && (r.pdfSettings.pdfa || r.pdfSettings.paper != rastel_pdf::Paper::Fit ||
                 !r.pdfSettings.now.empty()))
    return UsageError(command, "--pdfa, --paper and --pdf-date go with PDF output (OUT.pdf)");
  if (r.pdf && r.codingGiven && r.code != CodeT6)
    return UsageError(command, "PDF pages are T.6 coded; --coding t4 goes with TIFF output");
  if (HasNumberPlace(r.output) && !r.split)
    return UsageError(command, "a page number in the output's name needs --split");
  return -1;
}

// The inputs of one convert call, counted, with the pages to write.
struct ConvertRun {
  const std::string command = "convert";
  ConvertRequest r;
  std::FILE* report = stdout;  // standard error when the file goes to standard output
  std::vector<Input> inputs;
  std::vector<Job> jobs;
  uint32_t leftOut = 0;  // pages left out by --keep-going
  int status = ExitOk;
  bool incomplete = false;  // an input breaks off

  ~ConvertRun() {
    for (Input& in : inputs) CloseInput(in);
  }
  // Reports a page that failed: with --keep-going it is left out.
  void PageFailed(const std::string& why) {
    status = ExitFailed;
    if (r.keepGoing) {
      Complain(command, "warning: " + why + "; left out");
      ++leftOut;
    } else {
      Complain(command, why);
    }
  }
};

// Every input counted and every page found before anything is written
// (each input closed again until its pages are read).
bool OpenConvertInputs(ConvertRun& c) {
  const ConvertRequest& r = c.r;
  c.inputs.resize(r.inputs.size());
  bool opened = true;
  for (size_t n = 0; n < r.inputs.size(); ++n) {
    const InputChoice& choice = r.inputs[n];
    Input& in = c.inputs[n];
    if (!OpenInput(c.command, choice.path, in, true)) {
      opened = false;
      continue;
    }
    if (in.incomplete) c.incomplete = true, c.status = ExitFailed;
    const PageSelection& selection = choice.selected ? choice.pages
                                     : r.allSelected ? r.allPages
                                                     : PageSelection{{{1, 0}}};
    std::vector<uint32_t> pages;
    uint32_t missing = 0;
    if (!selection.Expand(in.pages, pages, missing)) {
      if (in.incomplete && r.keepGoing) {
        // The pages the file would hold past its break are left out.
        PageSelection within;
        for (const PageSelection::Range& range : selection.ranges)
          if (range.first <= in.pages)
            within.ranges.push_back(
                {range.first, range.last && range.last < in.pages ? range.last : in.pages});
        within.Expand(in.pages, pages, missing);
        Complain(c.command, "warning: " + choice.path + ": the pages chosen after page " +
                                std::to_string(in.pages) +
                                " are not in the file (it breaks off there); left out");
        c.status = ExitFailed;
      } else {
        Complain(c.command, NoPageMessage(choice.path, missing, in.pages));
        opened = false;
      }
    }
    for (uint32_t p : pages) c.jobs.push_back({n, p});
  }
  return opened;
}

// Closes the input of job `k` when the next job reads another one: one
// input open at a time.
void DoneWithJob(ConvertRun& c, size_t k) {
  if (k + 1 >= c.jobs.size() || c.jobs[k + 1].input != c.jobs[k].input)
    CloseInput(c.inputs[c.jobs[k].input]);
}

// Writes the chain's file to the pending output and commits it.
bool WriteChain(ConvertRun& c, TiffChain& chain, PendingOutput& pending, uint64_t& bytesWritten) {
  std::string error;
  const std::vector<uint8_t>& bytes = chain.Finish();
  bytesWritten = bytes.size();
  std::FILE* f = std::fopen(pending.temporary.c_str(), "wb");
  bool wrote = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f && std::fclose(f) != 0) wrote = false;
  if (!wrote || !CommitOutput(pending, error)) {
    Complain(c.command,
             pending.target + ": cannot write: " + (wrote ? error : std::string("write failed")));
    return false;
  }
  return true;
}

// True when page `page` of `in` goes out as it came in: the coding asked
// for, nothing turned, a bilevel page whose directory holds every field
// itself and whose strips all lie in the file.  Its coded strips are then
// copied, not decoded and coded again.
bool Copyable(const ConvertRequest& r, const Input& in, uint32_t page) {
  if (r.recode || in.scan || r.rotate != 0) return false;
  const PageLook* look = in.Page(page);
  if (!look || look->tiled || look->missingStrip || look->stripTableCut || !look->strips ||
      (look->codedBytesKnown && look->codedBytes == 0) || !look->hasWidth || !look->hasHeight ||
      !ReadableAlone(in.look, page - 1) || !UnsupportedReason(*look, page, in.path).empty())
    return false;
  if (r.upright && look->hasOrientation && UprightAngle(look->orientation) > 0) return false;
  if (r.code == CodeT6)
    return look->compression == tiff::kCompressionT6 &&
           (look->t4Options & ~tiff::kT4TwoDimensionalBit) == 0;
  // T.4 one-dimensional, without the uncompressed mode.
  return look->compression == tiff::kCompressionT4 &&
         (look->t4Options & (tiff::kT4TwoDimensionalBit | tiff::kUncompressedModeBit)) == 0;
}

// Codes one page into the temporary (or copies its strips) and adds it to
// `chain` with its carried fields.  False with `why` set.
bool ChainPage(ConvertRun& c, const Job& job, const std::string& temporary, TiffChain& chain,
               bool& blank, std::string& why) {
  Input& in = c.inputs[job.input];
  blank = false;
  if (Copyable(c.r, in, job.page)) {
    if (c.r.dropBlank) {
      RloImage image{};
      if (!ReadForConvert(c.command, in, job.page, c.r, image, why)) return false;
      blank = IsBlankPage(image, c.r.threshold, c.r.bands);
      ReleaseImage(image);
      if (blank) return true;
    }
    std::string error;
    if (!ReopenInput(in, error) ||
        !chain.AppendCopied(in.source, in.Page(job.page)->offset, in.look.bigEndian, error,
                            CarriedFields(in, job.page, c.r.upright))) {
      why = in.path + ", page " + std::to_string(job.page) + ": " + error;
      return false;
    }
    return true;
  }
  if (!CodePage(c.command, in, job.page, c.r, temporary, c.r.dropBlank ? &blank : nullptr, why))
    return false;
  if (blank) return true;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(temporary, bytes, error) ||
      !chain.Append(bytes, error, CarriedFields(in, job.page, c.r.upright))) {
    why = in.path + ", page " + std::to_string(job.page) + ": " + error;
    return false;
  }
  return true;
}

constexpr const char* kNothingLeft = "every page is blank; nothing written";

// False, with the reason said, when no page is left to write into the
// combined output (all left out as blank, or none could be read).
bool SomePageLeft(const ConvertRun& c, uint32_t pages) {
  if (pages > 0) return true;
  Complain(c.command, c.leftOut ? c.r.output + ": no page could be read; nothing written"
                                : std::string(kNothingLeft));
  return false;
}

// PDF output: reads one page and adds it to `pdf` (begun on `temporary`
// at its first page).  A page read as it is stored goes out with its T.6
// bytes copied; a turned or damaged page is coded anew.  False with `why`.
bool PdfPage(ConvertRun& c, const Job& job, const std::string& temporary, PdfOutput& pdf,
             bool& blank, std::string& why) {
  Input& in = c.inputs[job.input];
  blank = false;
  RloImage image{};
  bool turned = false;
  uint32_t damaged = 0;
  if (!ReadForConvert(c.command, in, job.page, c.r, image, why, &turned, &damaged)) return false;
  if (c.r.dropBlank && (blank = IsBlankPage(image, c.r.threshold, c.r.bands))) {
    ReleaseImage(image);
    return true;
  }
  if (!in.scan && (image.xResolution == 0 || image.yResolution == 0))
    Complain(c.command, in.path + ", page " + std::to_string(job.page) +
                            ": note: no resolution given; 200 dpi assumed for the page's size");
  // The orientation the page shows with: as TIFF output carries it.
  int orientation = PageOrientation(in, job.page);
  if (c.r.upright && UprightAngle(static_cast<uint32_t>(orientation)) >= 0) orientation = 1;
  std::string error;
  bool ok = pdf.Pages() > 0 || pdf.Begin(temporary, c.r.pdfSettings, c.inputs[0].path, error);
  // --recode codes even the pages that could go out as coded.
  ok = ok && pdf.Add(in, job.page, image, !turned && !c.r.recode, damaged, orientation, error);
  ReleaseImage(image);
  if (!ok) why = in.path + ", page " + std::to_string(job.page) + ": " + error;
  return ok;
}

// Ends the PDF file and commits it.
bool FinishPdf(ConvertRun& c, PdfOutput& pdf, PendingOutput& pending, uint64_t& bytes) {
  std::string error;
  const bool ok = pdf.Finish(error);
  bytes = pdf.Bytes();
  if (!ok || !CommitOutput(pending, error)) {
    Complain(c.command, pending.target + ": cannot write: " + error);
    return false;
  }
  return true;
}

// "PDF/A-1b, T.6, 3 copied as coded" for the report.
std::string PdfKind(const ConvertRequest& r, const PdfOutput& pdf) {
  std::string kind = r.pdfSettings.pdfa ? "PDF/A-1b, T.6" : "PDF, T.6";
  if (pdf.CopiedPages())
    kind += pdf.CopiedPages() == pdf.Pages() && pdf.Pages() == 1
                ? " copied as coded"
                : ", " + std::to_string(pdf.CopiedPages()) + " copied as coded";
  return kind;
}

// One file per page, numbered in the order written.
int WriteSplitPages(ConvertRun& c, const NameTemplate& names) {
  const ConvertRequest& r = c.r;
  std::string error;
  const uint32_t count = static_cast<uint32_t>(c.jobs.size());
  // No output may be an input, whatever its page: checked for every name
  // before anything is written.
  std::set<FileId> inputIds;
  for (const Input& in : c.inputs) {
    FileId id;
    if (IdentifyFile(in.path, id)) inputIds.insert(id);
  }
  for (uint32_t k = 1; k <= count; ++k) {
    FileId id;
    const std::string target = names.Name(k, count);
    if (IdentifyFile(target, id) && inputIds.count(id)) {
      Complain(c.command, IsInputMessage(target));
      return ExitUsage;
    }
  }
  if (count && !FolderReady(names.Name(1, count), error)) {
    Complain(c.command, error);
    return ExitFailed;
  }
  uint32_t index = 0, written = 0;
  ScopedProgress progress(count, r.quiet || InWorker());
  for (size_t k = 0; k < c.jobs.size(); ++k) {
    progress.bar.Update(static_cast<uint32_t>(k));
    const Job& job = c.jobs[k];
    Input& in = c.inputs[job.input];
    const std::string target = names.Name(index + 1, count);
    PendingOutput pending;
    if (!BeginOutput(target, pending, error)) {
      Complain(c.command, target + ": cannot write: " + error);
      return ExitFailed;
    }
    TiffChain chain;
    PdfOutput pdf;
    bool blank = false;
    std::string why;
    const bool ok = r.pdf ? PdfPage(c, job, pending.temporary, pdf, blank, why)
                          : ChainPage(c, job, pending.temporary, chain, blank, why);
    DoneWithJob(c, k);
    if (!ok) {
      pdf.Close();  // Windows removes no open file
      AbandonOutput(pending);
      c.PageFailed(why);
      ++index;
      continue;
    }
    if (blank) {
      AbandonOutput(pending);
      progress.bar.Clear();
      if (!r.quiet) std::printf("%s, page %u: blank, left out\n", in.path.c_str(), job.page);
      continue;
    }
    uint64_t bytes = 0;
    if (!(r.pdf ? FinishPdf(c, pdf, pending, bytes) : WriteChain(c, chain, pending, bytes))) {
      AbandonOutput(pending);
      return ExitFailed;
    }
    ++index;
    ++written;
    progress.bar.Clear();
    if (!r.quiet)
      std::printf("%s, page %u: %s -> %s: %s%s, %llu bytes\n", in.path.c_str(), job.page,
                  Before(in, job.page).c_str(), target.c_str(),
                  r.pdf ? PdfKind(c.r, pdf).c_str() : CodeName(r.code),
                  !r.pdf && Copyable(r, in, job.page) ? " (copied)" : "",
                  static_cast<unsigned long long>(bytes));
  }
  if (written == 0 && c.status == ExitOk && count > 0) {
    Complain(c.command, kNothingLeft);
    return ExitFailed;
  }
  return c.status;
}

// Worker processes code batches of the inputs into multi-page files of
// their own (on standard output), whose pages join the chain in order.
bool ChainFromWorkers(ConvertRun& c, unsigned workers, TiffChain& chain,
                      std::vector<std::string>& lines) {
  const ConvertRequest& r = c.r;
  std::string error;
  bool ok = true;
  std::vector<std::string> options = r.passOn;
  if (!MemoryCapGiven()) options.push_back(MemoryCapArgument());
  options.insert(options.end(), {"-q", "-o", "-"});
  // Each input with its pages, in the form a worker reads back.
  std::vector<std::string> files;
  for (const InputChoice& choice : r.inputs)
    files.push_back(choice.path + ":" +
                    (choice.selected ? choice.pagesText
                     : r.allSelected ? r.allPagesText
                                     : "1-"));
  RunInWorkers(
      c.command, options, files, workers,
      [&](const BatchResult& b) {
        std::fwrite(b.err.data(), 1, b.err.size(), stderr);
        if (!ok) return;
        std::vector<uint8_t> bytes(b.out.begin(), b.out.end());
        if (b.status != 0) {
          ok = false;
        } else if (!chain.AppendAll(bytes, error)) {
          Complain(c.command, r.inputs[b.first].path + ": " + error);
          ok = false;
        }
      },
      [](size_t) {}, true);
  for (size_t k = 0; ok && k < c.jobs.size(); ++k)
    lines.push_back(c.inputs[c.jobs[k].input].path + ", page " + std::to_string(c.jobs[k].page) +
                    ": " + Before(c.inputs[c.jobs[k].input], c.jobs[k].page) + " -> " + r.output +
                    ", page " + std::to_string(k + 1) +
                    (Copyable(r, c.inputs[c.jobs[k].input], c.jobs[k].page) ? " (copied)" : ""));
  if (ok && chain.Pages() != c.jobs.size()) {
    Complain(c.command, r.output + ": the workers gave " + std::to_string(chain.Pages()) +
                            " pages, not " + std::to_string(c.jobs.size()));
    ok = false;
  }
  return ok;
}

// Each page coded by the library into the temporary, then copied into the
// chain.
bool ChainInThisProcess(ConvertRun& c, const PendingOutput& pending, TiffChain& chain,
                        std::vector<std::string>& lines) {
  const ConvertRequest& r = c.r;
  // The library writes each page into the temporary, which the whole file
  // replaces at the end.
  const std::string& temporary = pending.temporary;
  bool ok = true;
  ScopedProgress progress(static_cast<uint32_t>(c.jobs.size()), r.quiet || InWorker());
  for (size_t k = 0; ok && k < c.jobs.size(); ++k) {
    progress.bar.Update(static_cast<uint32_t>(k));
    const Job& job = c.jobs[k];
    Input& in = c.inputs[job.input];
    bool blank = false;
    std::string why;
    const bool coded = ChainPage(c, job, temporary, chain, blank, why);
    DoneWithJob(c, k);
    if (!coded) {
      c.PageFailed(why);
      ok = r.keepGoing;
      continue;
    }
    if (blank) {
      lines.push_back(in.path + ", page " + std::to_string(job.page) + ": blank, left out");
      continue;
    }
    lines.push_back(in.path + ", page " + std::to_string(job.page) + ": " + Before(in, job.page) +
                    " -> " + r.output + ", page " + std::to_string(chain.Pages()) +
                    (Copyable(r, in, job.page) ? " (copied)" : ""));
  }
  return ok;
}

// Starts the one output of the pages (its temporary); false, with the
// reason told, when an input is incomplete (without --keep-going) or the
// output cannot be written.
bool BeginCombinedOutput(const ConvertRun& c, PendingOutput& pending) {
  const ConvertRequest& r = c.r;
  if (c.incomplete && !r.keepGoing) {
    Complain(c.command, r.output + ": not written, as an input is incomplete; " + kSalvageHint);
    return false;
  }
  std::string error;
  if (!BeginOutput(r.output, pending, error)) {
    Complain(c.command, r.output + ": cannot write: " + error);
    return false;
  }
  return true;
}

// The end of a run into one output: the report of its pages, the pages
// left out, and the output given up when it was not written.
int EndCombinedOutput(ConvertRun& c, PendingOutput& pending, bool ok,
                      const std::vector<std::string>& lines, uint32_t pages,
                      const std::string& kind, uint64_t bytes) {
  const ConvertRequest& r = c.r;
  if (ok && !r.quiet) {
    for (const std::string& line : lines) std::fprintf(c.report, "%s\n", line.c_str());
    std::fprintf(c.report, "%s: %u page%s, %s, %llu bytes\n", r.output.c_str(), pages,
                 pages == 1 ? "" : "s", kind.c_str(), static_cast<unsigned long long>(bytes));
  }
  if (ok && c.leftOut)
    Complain(c.command, r.output + ": " + std::to_string(c.leftOut) +
                            (c.leftOut == 1 ? " page was" : " pages were") +
                            " left out, as they could not be read");
  if (!ok) {
    AbandonOutput(pending);
    return ExitFailed;
  }
  return c.status;
}

// The pages into one file, written only when every page is in it (or,
// with --keep-going, every page that could be read).
int WriteCombinedPages(ConvertRun& c) {
  const ConvertRequest& r = c.r;
  PendingOutput pending;
  if (!BeginCombinedOutput(c, pending)) return ExitFailed;
  TiffChain chain;
  std::vector<std::string> lines;
  // (Pages left out as blank are named by the worker that finds them, so
  // --drop-blank and --keep-going stay in this process to keep the report
  // whole.)
  std::vector<std::string> paths;
  for (const InputChoice& choice : r.inputs) paths.push_back(choice.path);
  const unsigned workers = r.dropBlank || r.keepGoing || HasStandardInput(paths)
                               ? 1
                               : WorkerCount(r.jobs, r.inputs.size());
  SetMemoryCapDefault(workers);
  bool ok = workers > 1 ? ChainFromWorkers(c, workers, chain, lines)
                        : ChainInThisProcess(c, pending, chain, lines);
  if (!ok && !r.keepGoing) Complain(c.command, r.output + ": not written; " + kSalvageHint);
  if (ok) ok = SomePageLeft(c, chain.Pages());
  uint64_t bytes = 0;
  if (ok) ok = WriteChain(c, chain, pending, bytes);
  return EndCombinedOutput(c, pending, ok, lines, chain.Pages(), CodeName(r.code), bytes);
}

// Every page into one PDF file, written as the pages are read (the file
// grows in the temporary), and put in place only when it is complete.
int WritePdfCombined(ConvertRun& c) {
  const ConvertRequest& r = c.r;
  PendingOutput pending;
  if (!BeginCombinedOutput(c, pending)) return ExitFailed;
  PdfOutput pdf;
  ScopedProgress progress(static_cast<uint32_t>(c.jobs.size()), r.quiet || InWorker());
  std::vector<std::string> lines;
  bool ok = true;
  for (size_t k = 0; ok && k < c.jobs.size(); ++k) {
    const Job& job = c.jobs[k];
    Input& in = c.inputs[job.input];
    bool blank = false;
    std::string why;
    progress.bar.Update(static_cast<uint32_t>(k));
    const bool added = PdfPage(c, job, pending.temporary, pdf, blank, why);
    DoneWithJob(c, k);
    if (!added) {
      if (pdf.WriteFailed()) {
        Complain(c.command, r.output + ": cannot write: write failed");
        ok = false;
        break;
      }
      c.PageFailed(why);
      ok = r.keepGoing;
      continue;
    }
    if (!r.quiet)
      lines.push_back(in.path + ", page " + std::to_string(job.page) +
                      (blank ? std::string(": blank, left out")
                             : ": " + Before(in, job.page) + " -> " + r.output + ", page " +
                                   std::to_string(pdf.Pages())));
  }
  progress.bar.Clear();
  if (!ok && !pdf.WriteFailed()) Complain(c.command, r.output + ": not written; " + kSalvageHint);
  if (ok) ok = SomePageLeft(c, pdf.Pages());
  uint64_t bytes = 0;
  if (ok) ok = FinishPdf(c, pdf, pending, bytes);
  pdf.Close();  // (when not finished: Windows removes no open file)
  return EndCombinedOutput(c, pending, ok, lines, pdf.Pages(), PdfKind(r, pdf), bytes);
}

}  // namespace

int RunConvert(const std::vector<std::string>& args) {
  ConvertRun c;
  const std::string& command = c.command;
  ConvertRequest& r = c.r;
  int parsed = ParseConvert(command, args, r);
  if (parsed >= 0) return parsed;
  if (r.output == "-") c.report = stderr;
  NameTemplate names;
  std::string error;
  if (r.split && !ParseNameTemplate(r.output, r.pdf ? "pdf" : "tif", names, error))
    return UsageError(command, error);

  if (!r.split) {
    for (const InputChoice& input : r.inputs)
      if (SameFile(r.output, input.path)) {
        Complain(command, IsInputMessage(r.output));
        return ExitUsage;
      }
    if (!FolderReady(r.output, error)) {
      Complain(command, error);
      return ExitFailed;
    }
  }
  if (!OpenConvertInputs(c)) return ExitFailed;
  if (r.split) return WriteSplitPages(c, names);
  return r.pdf ? WritePdfCombined(c) : WriteCombinedPages(c);
}

}  // namespace rastel_tool
