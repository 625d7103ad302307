// rastel info: what every page of a file holds.
#include <cstdio>

#include "json.h"
#include "options.h"
#include "progress.h"
#include "tiff_look.h"
#include "tool.h"
#include "workers.h"

namespace rastel_tool {

namespace {

// Parses the arguments of the info command, then reports on the named files either in this process
// or through worker processes whose outputs are joined in file order. For each page a PageFacts
// record pairs what the directory says with the outcome of decoding it, and the text or JSON
// writer turns that record into output. The directory's values take precedence, and the decoded
// record supplies size and resolution only where the directory look is absent. A file or page that
// fails sets the exit status to ExitFailed without stopping the rest.
struct PageFacts {
  uint32_t page = 0;
  bool decoded = false;            // the page was read (not skipped by --no-blank)
  // Zero means success, but it also stays zero when the page was not decoded, so decoded has to be
  // tested before this value is trusted as a result.
  int32_t code = 0;                // the reader's result
  RloImage image{};                // the record as the reader filled it (blocks released)
  // Obtained from the Input and not freed here, so the facts are written out before CloseInput
  // runs on that input.
  const PageLook* look = nullptr;  // what the directory says, when the look reached it
  // Meaningful only when decoded is true and code is 0; in the other cases it keeps its default
  // and the writers leave it out.
  bool blank = false;
  uint32_t damaged = 0;  // lines the decoder replaced by blank lines
  std::string failure;   // why the page failed, in words
};

// A ResolutionUnit in words (text output) and as a --json token; every
// value but 1 and 3 counts as inches.
struct UnitWords {
  const char* name;
  const char* token;
};

// Values such as 0 or 7 land on inches just as 2 does, so a caller gets usable words for any
// number found in a file.
UnitWords Unit(uint32_t unit) {
  if (unit == 1) return {"(no unit)", "none"};
  if (unit == 3) return {"pixels per centimetre", "centimetre"};
  return {"dpi", "inch"};
}

// A resolution as the file gives it: whole numbers plainly, others with
// two decimals.
std::string Number(double v) {
  // A value equal to its own integer part prints without decimals: 300.0 gives "300", while 299.72
  // gives "299.72" and 72.5 gives "72.50". PageJson writes the result unquoted, so it has to stay
  // a plain JSON number.
  char text[32];
  if (v == static_cast<double>(static_cast<uint64_t>(v)) && v < 1e15)
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
  else
    std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// The eight values are those of the TIFF Orientation tag: they say at which edge of the picture
// the first stored row and column belong. The file's own number is printed beside this text, so an
// invalid value remains visible.
const char* OrientationText(uint32_t orientation) {
  switch (orientation) {
    case 1:
      return "row 0 at the top, column 0 at the left";
    case 2:
      return "row 0 at the top, column 0 at the right (mirrored)";
    case 3:
      return "row 0 at the bottom, column 0 at the right (upside down)";
    case 4:
      return "row 0 at the bottom, column 0 at the left (mirrored)";
    case 5:
      return "row 0 at the left, column 0 at the top (mirrored)";
    case 6:
      return "row 0 at the right, column 0 at the top (turned)";
    case 7:
      return "row 0 at the right, column 0 at the bottom (mirrored)";
    case 8:
      return "row 0 at the left, column 0 at the bottom (turned)";
    default:
      return "not a valid orientation";
  }
}

// Gathers everything known about one page. The directory look is taken first and kept even when
// decoding is off or fails, so a damaged page can still be described.
PageFacts Examine(Input& input, uint32_t page, uint32_t threshold, const IgnoreBands& bands,
                  bool decode) {
  PageFacts f;
  f.page = page;
  f.look = input.Page(page);
  if (!decode) return f;
  f.decoded = true;
  f.code = ReadPage(input, page, f.image, &f.damaged);
  if (f.code == 0) {
    // The blank test needs the pixels, so it must come before ReleaseImage. After that the writers
    // use only the size and resolution of the record, which lets a file of many pages be examined
    // without holding every picture.
    f.blank = IsBlankPage(f.image, threshold, bands);
    ReleaseImage(f.image);
  } else {
    f.failure = PageFailure(input, page, f.code);
  }
  return f;
}

// Writes the directory's part first, then the result of decoding. Without a look there are three
// outcomes: not decoded, failed, or read well, and only the last goes on to the blank line at the
// end.
void PrintText(const PageFacts& f) {
  const RloImage& r = f.image;
  std::printf("  page %u:", f.page);
  const PageLook* l = f.look;
  if (!l) {
    // The look did not reach the page; only the reader's record is known.
    if (f.code != 0 || !f.decoded) {
      std::printf(" %s\n",
                  f.decoded ? (ResultMessage(f.code) + " (" + std::to_string(f.code) + ")").c_str()
                            : "its directory could not be read");
      // The message and code are already on the page's line, so returning here avoids a second
      // error line below.
      return;
    }
    std::printf(" %u x %u pixels, %u x %u dpi\n", r.width, r.height, r.xResolution, r.yResolution);
  } else {
    if (l->hasWidth && l->hasHeight)
      std::printf(" %u x %u pixels", l->width, l->height);
    else
      std::printf(" size not given");
    if (l->hasResolution) {
      // ResolutionUnit defaults to 2, inches, in TIFF when the tag is absent; PageJson applies the
      // same default.
      uint32_t unit = l->hasResolutionUnit ? l->resolutionUnit : 2;
      std::printf(", %s x %s %s", Number(l->xResolution).c_str(), Number(l->yResolution).c_str(),
                  Unit(unit).name);
      // An inch is 2.54 cm, so 118 pixels per centimetre are also shown as 299.72 dpi.
      if (unit == 3)
        std::printf(" (%s x %s dpi)", Number(l->xResolution * 2.54).c_str(),
                    Number(l->yResolution * 2.54).c_str());
    } else {
      std::printf(", no resolution");
    }
    std::printf("\n");
    std::printf("    coding        %s\n", CodingName(*l).c_str());
    std::printf("    pixel         %s\n", SampleText(*l).c_str());
    std::printf("    fill order    %s\n",
                l->fillOrder == 2 ? "least significant bit first" : "most significant bit first");
    if (l->hasPhotometric)
      std::printf("    photometric   %s\n", PhotometricName(l->photometric).c_str());
    // Tiled and stripped pages are exclusive here. Rows per strip are shown only for more than one
    // strip; a count of 0 or 1 is printed alone.
    if (l->tiled) {
      std::printf("    tiles         %u", l->tiles);
      if (l->tileWidth && l->tileLength)
        std::printf(", %u x %u pixels each", l->tileWidth, l->tileLength);
      std::printf("\n");
    } else if (l->strips > 1) {
      std::printf("    strips        %u", l->strips);
      if (l->hasRowsPerStrip)
        std::printf(", %u row%s each", l->rowsPerStrip, l->rowsPerStrip == 1 ? "" : "s");
      std::printf("\n");
    } else {
      std::printf("    strips        %u\n", l->strips);
    }
    if (l->codedBytesKnown)
      std::printf("    coded bytes   %llu\n", static_cast<unsigned long long>(l->codedBytes));
    if (l->hasOrientation)
      std::printf("    orientation   %u (%s)\n", l->orientation, OrientationText(l->orientation));
    if (l->hasPageNumber) {
      std::printf("    page number   %u", l->pageNumber);
      // A total of 0 is left out of the text. Since counting starts at 0, "2 of 5" is the third
      // page of five.
      if (l->pageTotal) std::printf(" of %u", l->pageTotal);
      std::printf(" (counted from 0)\n");
    }
    if (!l->software.empty()) std::printf("    software      %s\n", l->software.c_str());
    // A value of 0 is not printed in text, whereas PageJson writes it whenever the tag is present.
    if (l->hasNewSubfileType && l->newSubfileType)
      std::printf("    subfile type  %u%s\n", l->newSubfileType,
                  l->newSubfileType == 2 ? " (a page of a multi-page document)" : "");
    // TextOf gives a null pointer for a tag the page lacks, and such tags get no line.
    for (const TextTag& t : kCarriedTextTags)
      if (const std::string* text = l->TextOf(t.tag))
        std::printf("    %-13s %s\n", t.label, Printable(*text).c_str());
  }
  // Past this point blank, damaged and failure are read; for a page that was not decoded they hold
  // defaults, and "blank no" would be a false statement.
  if (!f.decoded) return;
  if (f.code == 0) {
    std::printf("    blank         %s\n", f.blank ? "yes" : "no");
    if (f.damaged) std::printf("    damaged lines %u, replaced by blank lines\n", f.damaged);
  } else {
    std::printf("    error         %s\n", f.failure.c_str());
  }
}

// Builds one JSON object. "page" is always its first member, so every later member can begin with
// a comma. Facts that are not known are left out instead of being written as null, and a failed
// page without a look has just page, error and code.
std::string PageJson(const PageFacts& f) {
  const RloImage& r = f.image;
  const PageLook* l = f.look;
  std::string j = "{\"page\": " + std::to_string(f.page);
  if (l) {
    if (l->hasWidth) j += ", \"width\": " + std::to_string(l->width);
    if (l->hasHeight) j += ", \"height\": " + std::to_string(l->height);
    if (l->hasResolution) {
      j += ", \"xResolution\": " + Number(l->xResolution) +
           ", \"yResolution\": " + Number(l->yResolution);
      // The unit is written as a token, so for xResolution 118 with unit 3 a reader of the JSON
      // gets "centimetre" and converts for itself; no dpi value is added as in the text.
      j += ", \"resolutionUnit\": " +
           JsonString(Unit(l->hasResolutionUnit ? l->resolutionUnit : 2).token);
    }
    j += ", \"bitsPerSample\": " + std::to_string(l->bitsPerSample) +
         ", \"samplesPerPixel\": " + std::to_string(l->samplesPerPixel);
    j += ", \"fillOrder\": " + JsonString(l->fillOrder == 2 ? "lsb-first" : "msb-first");
    if (l->hasPhotometric) j += ", \"photometric\": " + JsonString(PhotometricName(l->photometric));
    if (l->hasRowsPerStrip) j += ", \"rowsPerStrip\": " + std::to_string(l->rowsPerStrip);
    j += ", \"coding\": " + JsonString(CodingToken(*l)) +
         ", \"codingName\": " + JsonString(CodingName(*l));
    if (l->tiled)
      j += ", \"tiles\": " + std::to_string(l->tiles);
    else
      j += ", \"strips\": " + std::to_string(l->strips);
    if (l->codedBytesKnown) j += ", \"codedBytes\": " + std::to_string(l->codedBytes);
    if (l->hasOrientation) j += ", \"orientation\": " + std::to_string(l->orientation);
    // Always a pair of number and total, so a total of 0 appears here although the text omits it.
    if (l->hasPageNumber)
      j += ", \"pageNumber\": [" + std::to_string(l->pageNumber) + ", " +
           std::to_string(l->pageTotal) + "]";
    if (!l->software.empty()) j += ", \"software\": " + JsonString(l->software);
    if (l->hasNewSubfileType) j += ", \"newSubfileType\": " + std::to_string(l->newSubfileType);
    for (const TextTag& t : kCarriedTextTags)
      if (const std::string* text = l->TextOf(t.tag))
        j += std::string(", \"") + t.json + "\": " + JsonString(*text);
  } else if (f.decoded && f.code == 0) {
    // Reached only without a look and after a successful read, because the record of a failed read
    // is not reported. No resolutionUnit is given in this case; PrintText labels the same values
    // dpi.
    j += ", \"width\": " + std::to_string(r.width) + ", \"height\": " + std::to_string(r.height);
    j += ", \"xResolution\": " + std::to_string(r.xResolution) +
         ", \"yResolution\": " + std::to_string(r.yResolution);
  }
  if (!f.decoded) return j + "}";
  if (f.code == 0) {
    j += std::string(", \"blank\": ") + (f.blank ? "true" : "false");
    j += ", \"damagedLines\": " + std::to_string(f.damaged);
  } else {
    j += ", \"error\": " + JsonString(f.failure) + ", \"code\": " + std::to_string(f.code);
  }
  return j + "}";
}

// The JSON field names in this text are written by hand, while PageJson takes them from
// kCarriedTextTags, so a change to that table needs a matching change here.
constexpr HelpPage kInfoHelp = {
    "Usage: rastel info [--json] [--threshold N] [--no-blank] [-j N] FILE...\n"
    "For every page, what its directory says (width x height, resolution,\n"
    "coding, samples, fill order, photometric interpretation, strips, coded\n"
    "bytes, orientation, page number, software), whether it is blank, and\n"
    "how many damaged lines were replaced by blank lines.\n"
    "\n",
    "\n"
    "Also shown: NewSubfileType and the text fields (document name,\n"
    "description, make, model, page name, date and time, artist, host\n"
    "computer), in --json as newSubfileType, documentName, imageDescription,\n"
    "make, model, pageName, dateTime, artist, hostComputer.\n",
    18};

// What info is asked to do.
struct InfoRequest {
  bool json = false;
  // Cleared by --no-blank; pages then cannot report decoding errors, damaged lines or blankness.
  bool decode = true;  // read every page (for the blank test and its errors)
  uint32_t threshold = kDefaultThreshold;
  std::vector<std::string> files;
  unsigned jobs = 0;
  bool quiet = false;  // info reports nothing besides what it is asked for
  IgnoreBands bands;
  std::vector<std::string> passOn;  // the options for worker processes
};

// Reads the arguments into `r`: -1, or the exit status (help shown, or a
// usage error printed).
int ParseInfo(const std::string& command, const std::vector<std::string>& args, InfoRequest& r) {
  // The options are bound to the fields of r, so parsing fills the request directly. The extra
  // false given for --no-blank is the value that flag stores, since decode starts out true.
  std::vector<Option> table = {
      FlagOption({"--json"}, r.json).Help("", "the same as one JSON document on standard output"),
      ThresholdOption(r.threshold)
          .Help("N",
                "black pixels tolerated per 100 lines for a blank page\n"
                "(default 10)"),
      FlagOption({"--no-blank"}, r.decode, false)
          .Help("",
                "do not decode the pages: no blank test, no check of\n"
                "the coded data (fast on files of many pages)"),
      JobsOption(r.jobs).Help(
          "N",
          "files read by N worker processes (default: one per\n"
          "CPU the process may use); the output stays in the order of the files"),
      FlagOption({"-q", "--quiet"}, r.quiet)
          .Help("", "(no effect: info prints only what it is asked for)")};
  for (Option& o : IgnoreOptions(r.bands)) table.push_back(o);
  table.push_back(MemoryOption().Help("MB",
                                      "refuse pages whose decoded form could take more (default:\n"
                                      "half the machine's memory, shared among the workers)"));
  // A result of 0 or more ends the command with that status; a negative one means the arguments
  // were accepted. File names go to r.files and the options for workers to r.passOn.
  int parsed = ParseArguments(command, kInfoHelp, args, table, FileNames(r.files), &r.passOn);
  if (parsed >= 0) return parsed;
  if (r.files.empty()) return UsageError(command, "no file given");
  return -1;
}

// The files shared out to `workers` processes, their outputs in the order
// of the files (with --json, their lists of files joined).
int InfoInWorkers(const std::string& command, const InfoRequest& r, unsigned workers) {
  // Each worker's document holds its files; the lists are joined.
  int status = ExitOk;
  // Shared by all calls of the callback below, so that a comma is placed between the items of
  // different batches but not before the very first.
  bool first = true;
  if (r.json) std::printf("{\"files\": [");
  RunInWorkers(
      command, r.passOn, r.files, workers,
      [&](const BatchResult& b) {
        // With --json each batch is a whole document, and only its file items are kept: {"files":
        // [A, B]} and {"files": [C]} become one list A, B, C. The ending passed here must equal
        // what InfoInThisProcess prints last, so the two have to change together.
        std::string out = r.json ? JsonFileItems(b.out, "]}\n", first) : b.out;
        // The status so far goes in with the batch's own and the combined one comes back, so it
        // accumulates over the batches.
        status = RelayBatch(out, b.err, status, b.status);
      },
      [](size_t) {});
  if (r.json) std::printf("]}\n");
  return status;
}

// Every file in this process, in order.
int InfoInThisProcess(const std::string& command, const InfoRequest& r) {
  int status = ExitOk;
  // The JSON document is collected here and printed in one piece at the end, while text output is
  // printed as each page is examined.
  std::string out = "{\"files\": [";
  for (size_t n = 0; n < r.files.size(); ++n) {
    Input input;
    // The comma depends only on the position of the file, which works because a file that cannot
    // be opened also adds an object to the list.
    if (r.json && n) out += ", ";
    if (!OpenInput(command, r.files[n], input)) {
      status = ExitFailed;
      if (r.json) {
        out += "{" + JsonFileName(r.files[n]) + ", \"error\": " + JsonString(input.failure);
        // A code of 0 means the failure came without a result code, so the member is left out.
        if (input.code) out += ", \"code\": " + std::to_string(input.code);
        out += "}";
      }
      continue;
    }
    // An incomplete file is still listed with the pages that were found, but the command ends with
    // ExitFailed.
    if (input.incomplete) status = ExitFailed;
    if (r.json) {
      out += "{" + JsonFileName(r.files[n]) + ", \"pageCount\": " + std::to_string(input.pages) +
             (input.incomplete ? ", \"incomplete\": true" : "") + ", \"byteOrder\": " +
             JsonString(input.look.bigEndian ? "big-endian" : "little-endian") + ", \"pages\": [";
    } else {
      std::printf("%s: %u page%s\n", r.files[n].c_str(), input.pages, input.pages == 1 ? "" : "s");
      std::printf("  byte order      %s\n",
                  input.look.bigEndian ? "big-endian (MM)" : "little-endian (II)");
    }
    // The condition is false only for --json output of a file with two or more pages outside a
    // worker process.
    ScopedProgress progress(input.pages, !r.json || InWorker() || input.pages < 2);
    for (uint32_t page = 1; page <= input.pages; ++page) {
      // Pages are numbered from 1, so page - 1 is the number already finished.
      progress.bar.Update(page - 1);
      PageFacts f = Examine(input, page, r.threshold, r.bands, r.decode);
      // With --no-blank the code stays 0, so this applies only to pages that were really read. The
      // page is still written out below, with its error.
      if (f.code != 0) {
        Complain(command, f.failure);
        status = ExitFailed;
      }
      // Called for every page, including those with no damaged lines. Damage alone leaves the exit
      // status unchanged.
      WarnDamaged(command, r.files[n], page, f.damaged);
      if (r.json) {
        out += (page > 1 ? ", " : "") + PageJson(f);
      } else {
        PrintText(f);
      }
    }
    if (r.json) out += "]}";
    CloseInput(input);
  }
  if (r.json) std::printf("%s]}\n", out.c_str());
  return status;
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
  const std::string command = "info";
  InfoRequest r;
  int parsed = ParseInfo(command, args, r);
  if (parsed >= 0) return parsed;
  // Needs the file list and the options gathered by ParseInfo, so it has to follow the parsing. A
  // result of 0 or 1 keeps the work in this process.
  const unsigned workers = FileWorkers(r.files, r.jobs, r.passOn);
  if (workers > 1) return InfoInWorkers(command, r, workers);
  return InfoInThisProcess(command, r);
}

}  // namespace rastel_tool
