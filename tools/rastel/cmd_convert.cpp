// rastel convert: re-encode pages as TIFF files, one page per file or many
// pages (of many inputs) in one file.
#include <cstdio>

#include "help.h"
#include "options.h"
#include "output.h"
#include "rastel/decode/fax_codes.h"
#include "tiff_chain.h"
#include "tiff_look.h"
#include "tool.h"
#include "workers.h"

namespace rastel_tool {

namespace {

// The widest line the fax decoders read back.

uint64_t FileSize(const std::string& path) {
  // A file that can't be opened counts as 0 bytes instead of failing. The callers use the size
  // just for the report line, so a wrong figure never changes what is written.
  FileSource source;
  std::string error;
  if (!OpenFileSource(path, source, error)) return 0;
  uint64_t size = source.size;
  CloseFileSource(source);
  return size;
}

// Builds only the text, and the caller prints it with Complain. The width is passed as a number
// because CodePage has already released the image by the time it needs the message.
std::string TooWideForT4(const std::string& input, uint32_t page, uint32_t width) {
  return input + ", page " + std::to_string(page) + " is " + std::to_string(width) +
         " pixels wide, too wide for T.4 one-dimensional coding; use T.6 (--coding t6)";
}

// What the command line asked for, filled in by ParseConvert and only read afterwards. The Given
// flags exist because a default can't be told from the same value typed by the user: --page 1 and
// no --page both leave page at 1, but only the first takes one page from each of several inputs.
struct ConvertRequest {
  std::vector<std::string> inputs;
  std::string output;
  uint32_t page = 1;
  bool pageGiven = false, all = false, split = false, dropBlank = false, quiet = false;
  PageSelection pages;
  uint32_t threshold = kDefaultThreshold;
  bool thresholdGiven = false;
  uint32_t code = CodeT6;
  int level = -1;                   // --grey-threshold, or -1
  unsigned jobs = 0;                // -j
  std::vector<std::string> passOn;  // the options for worker processes
  uint32_t dpiX = 0, dpiY = 0;      // --dpi, or 0
  // The first page of one input into one file, as the tool always did.
  bool Single() const {
    // pageGiven is not tested here: one input with --page 3 still goes this way, and r.page is
    // then 3. The test on dropBlank is what lets WriteSinglePage pass no blank flag to CodePage.
    return inputs.size() == 1 && !all && !split && !dropBlank && pages.Empty();
  }
};

// One page to write: input `input` (index), page `page`.
struct Job {
  size_t input;
  uint32_t page;
};

const char* CodeName(uint32_t code) { return code == CodeT6 ? "T.6" : "T.4 one-dimensional"; }

// "CODING, N coded bytes" of the page as it stands in its file.
std::string Before(const Input& in, const std::vector<Scan>& scans, size_t n, uint32_t page) {
  // A scan has no coded pages to describe, so its kind and size in pixels stand in for the coding.
  // scans runs parallel to the inputs, so n must be the index of in.
  if (in.scan)
    return std::string(scans[n].kind) + " scan, " + std::to_string(scans[n].width) + " x " +
           std::to_string(scans[n].height) + " pixels";
  // The look may not have reached this page, or may not know its byte count. Both cases end in
  // "coded size unknown", so a missing look never stops the conversion.
  const PageLook* look = in.Page(page);
  return look && look->codedBytesKnown
             ? CodingName(*look) + ", " + std::to_string(look->codedBytes) + " coded bytes"
             : "coded size unknown";
}

// Reads page `page` of `in` and codes it through the library's writer into
// `path`.  `blank` (when not null) tells whether it is blank by
// `threshold`; a blank page is then not written.  Returns false when the
// page failed (the message printed).
bool CodePage(const std::string& command, Input& in, const Scan* scan, uint32_t page,
              const ConvertRequest& r, const std::string& path, bool* blank) {
  RloImage image{};
  uint32_t damaged = 0;
  int32_t result = 0;
  // The two branches only differ in where the run image comes from. After them a scan's page and a
  // TIFF page take the same path through the blank test, the width check and the writer. A failure
  // in either branch returns before there is an image to release.
  if (in.scan) {
    // The file's resolution unless --dpi gives one; 200 dpi when neither does.
    uint32_t x = r.dpiX, y = r.dpiY;
    // Testing x alone is enough, as the --dpi parser sets both values or refuses the option. The
    // scan's own figures are rounded to the nearest whole number, so 199.6 becomes 200 and 72.3
    // becomes 72. A figure below 1 counts as not given and becomes 200.
    if (!x) {
      x = scan->xDpi >= 1 ? static_cast<uint32_t>(scan->xDpi + 0.5) : 200;
      y = scan->yDpi >= 1 ? static_cast<uint32_t>(scan->yDpi + 0.5) : 200;
      if (scan->xDpi < 1)
        Complain(command,
                 in.path + ": note: the scan gives no resolution; 200 dpi assumed (--dpi)");
    }
    NoteWork(in.path, page, scan->width, scan->height);
    result = MakeRunImage(*scan, x, y, image);
    if (result != 0) {
      ComplainPage(command, in.path, page, result);
      return false;
    }
  } else {
    result = ReadPage(in, page, image, &damaged);
    if (result != 0) {
      ComplainPageRead(command, in, page, result);
      return false;
    }
  }
  // damaged is still 0 for a scan, since only ReadPage sets it.
  WarnDamaged(command, in.path, page, damaged);
  NoteWork(in.path, page, image.width, image.height);
  if (blank) {
    int32_t white = 0;
    // white starts at 0, so unless the test sets it the page counts as not blank and is kept.
    IsWhiteImage(&image, r.threshold, &white);
    *blank = white != 0;
    // Returning true here means "handled", not "written": path has not been touched. A caller that
    // passes blank must look at it before using the file.
    if (*blank) {
      ReleaseImage(image);
      return true;
    }
  }
  // Kept apart from the image because the messages below need the width after ReleaseImage.
  const uint32_t width = image.width;
  // The one-dimensional coder refuses lines longer than its decoder reads.
  if (r.code == CodeT4OneD && width > rastel::kT4OneDMaxWidth) {
    ReleaseImage(image);
    Complain(command, TooWideForT4(in.path, page, width));
    return false;
  }
  // The image is released before the result is looked at, so success and failure both free it in
  // one place.
  result = WriteTiffFromImage(&image, r.code, path.c_str());
  ReleaseImage(image);
  if (result != 0) {
    ComplainPage(command, in.path, page, result);
    if (result == RloErrorBadArgument && r.code == CodeT4OneD)
      Complain(command, TooWideForT4(in.path, page, width));
    return false;
  }
  return true;
}

// Returns -1 when the request is complete and consistent, and otherwise the exit status the
// program should end with. That is why RunConvert tests for parsed >= 0. The options are first
// stored one by one, and the rules between them are checked after the whole line is read, so their
// order on the command line does not matter.
int ParseConvert(const std::string& command, const std::vector<std::string>& args,
                 ConvertRequest& r) {
  Option output = OutputOption(r.output);
  output.local = true;  // workers write to standard output
  const std::vector<Option> table = {
      output,
      JobsOption(r.jobs),
      PageOption(r.page, &r.pageGiven),
      PagesOption(r.pages),
      FlagOption({"--all"}, r.all),
      FlagOption({"--split"}, r.split),
      FlagOption({"--drop-blank"}, r.dropBlank),
      FlagOption({"-q", "--quiet"}, r.quiet),
      {{"--threshold"},
       true,
       ThresholdOption(r.threshold).error,
       [&r](const std::string& v) {
         // The assignment is also the return value: a refused number leaves thresholdGiven false
         // and makes the option fail.
         return r.thresholdGiven = ParseUnsigned(v, kMaxThreshold, r.threshold);
       }},
      {{"--grey-threshold"},
       true,
       "--grey-threshold needs a grey level from 0 to 255",
       [&r](const std::string& v) {
         uint32_t n = 0;
         // Parsed into a local first, because level is signed and uses -1 for "not given", which
         // an unsigned parser could not hold.
         if (!ParseUnsigned(v, 255, n)) return false;
         r.level = static_cast<int>(n);
         return true;
       }},
      {{"--dpi"},
       true,
       "--dpi needs N or XxY, each from 1 to 65535",
       [&r](const std::string& v) {
         size_t x = v.find_first_of("xX");
         // A single number serves both directions: "300" gives 300 by 300, while "204x98" gives
         // 204 across and 98 down. Zero is refused in both forms because dpiX of 0 means that no
         // --dpi was given.
         if (x == std::string::npos)
           return ParseUnsigned(v, 65535, r.dpiX) && (r.dpiY = r.dpiX) > 0;
         return ParseUnsigned(v.substr(0, x), 65535, r.dpiX) &&
                ParseUnsigned(v.substr(x + 1), 65535, r.dpiY) && r.dpiX > 0 && r.dpiY > 0;
       }},
      {{"--coding"},
       true,
       "--coding is t6 or t4",
       [&r](const std::string& v) {
         if (v == "t6")
           r.code = CodeT6;
         else if (v == "t4")
           r.code = CodeT4OneD;
         else
           return false;
         return true;
       }},
  };
  // passOn collects the options that ChainFromWorkers later hands to worker processes. The output
  // is marked local above, so each worker gets its own -o there instead.
  int parsed = ParseArguments(command, kConvertHelp, args, table, FileNames(r.inputs), &r.passOn);
  if (parsed >= 0) return parsed;
  if (r.inputs.empty()) return UsageError(command, "no input file given");
  if (r.output.empty()) return UsageError(command, "no output file given (-o OUT.tif)");
  if (r.all && r.pageGiven) return UsageError(command, "--page and --all exclude each other");
  if (!r.pages.Empty() && (r.pageGiven || r.all))
    return UsageError(command, std::string("--pages and ") + (r.all ? "--all" : "--page") +
                                   " exclude each other");
  // Only the blank test uses the threshold, so giving it without --drop-blank would silently do
  // nothing.
  if (r.thresholdGiven && !r.dropBlank)
    return UsageError(command, "--threshold goes with --drop-blank");
  std::string ext = Extension(r.output);
  // Checked before the extension, which "-" does not have and is excused from below.
  if (r.output == "-" && (r.split || r.all))
    return UsageError(command,
                      "--split writes a file per page, which standard output (-o -) cannot take");
  if (ext != "tif" && ext != "tiff" && r.output != "-")
    return UsageError(command, "the output must be a .tif file");
  // Without --split a single file is written, so there would be no page number to fill into the
  // name.
  if (HasNumberPlace(r.output) && !r.split && !r.all)
    return UsageError(command, "a page number in the output's name needs --split");
  return -1;
}

// The inputs of one convert call, opened, with the pages to write.
struct ConvertRun {
  const std::string command = "convert";
  ConvertRequest r;
  std::FILE* report = stdout;  // standard error when the file goes to standard output
  std::vector<Input> inputs;
  std::vector<Scan> scans;
  std::vector<Job> jobs;
  int status = ExitOk;

  // Runs on every way out of RunConvert, so none of its returns needs to close the inputs itself.
  ~ConvertRun() {
    for (Input& in : inputs) CloseInput(in);
  }
};

// Every input opened and every page found before anything is written.
bool OpenConvertInputs(ConvertRun& c) {
  // Fills three lists: inputs and scans, both with one entry per name on the command line, and
  // jobs, with one entry per page to write. Jobs stand in input order. Two inputs of 3 and 2 pages
  // give {0,1}, {0,2}, {0,3}, {1,1}, {1,2}.
  const ConvertRequest& r = c.r;
  c.inputs.resize(r.inputs.size());
  c.scans.resize(r.inputs.size());
  bool opened = true;
  for (size_t n = 0; n < r.inputs.size(); ++n) {
    // A failed input does not end the loop, so one run tries all the inputs and the user learns of
    // every bad name at once.
    if (!OpenInput(c.command, r.inputs[n], c.inputs[n], &c.scans[n], r.level)) {
      opened = false;
      continue;
    }
    // An incomplete input is still opened. Split and single output write what can be read and end
    // with a failed status, while WriteCombinedPages refuses to write at all.
    if (c.inputs[n].incomplete) c.status = ExitFailed;
    std::vector<uint32_t> pages;
    uint32_t missing = 0;
    bool found;
    // Three choices: the --pages selection, the one page of --page or of a plain single
    // conversion, or else every page. In the middle case missing is set whether or not the page
    // exists, as it is read only when found is false.
    if (!r.pages.Empty())
      found = r.pages.Expand(c.inputs[n].pages, pages, missing);
    else if (r.Single() || r.pageGiven)
      found = r.page <= c.inputs[n].pages, pages = {r.page}, missing = r.page;
    else
      found = PageSelection{{{1, 0}}}.Expand(c.inputs[n].pages, pages, missing);
    if (!found) {
      Complain(c.command, NoPageMessage(r.inputs[n], missing, c.inputs[n].pages));
      opened = false;
    }
    // Pages may be added even after found was false. They are never written, because the function
    // then returns false and RunConvert stops.
    for (uint32_t p : pages) c.jobs.push_back({n, p});
  }
  return opened;
}

// One file per page, numbered in the order written.
int WriteSplitPages(ConvertRun& c, const NameTemplate& names) {
  // Pages are independent here: one that fails sets the status and the loop moves on to the next,
  // so the good pages are still written.
  const ConvertRequest& r = c.r;
  std::string error;
  const uint32_t count = static_cast<uint32_t>(c.jobs.size());
  uint32_t index = 0;
  for (const Job& job : c.jobs) {
    Input& in = c.inputs[job.input];
    // The number comes from index, not from the page. A blank page does not advance index, so the
    // names stay without gaps: with pages 1 to 3 and page 2 blank, page 3 gets number 2. A failed
    // page does advance it, so if page 2 fails instead, page 3 keeps number 3.
    const std::string target = names.Name(index + 1, count);
    if (SameFile(target, in.path)) {
      Complain(c.command, IsInputMessage(target));
      c.status = ExitFailed;
      ++index;
      continue;
    }
    PendingOutput pending;
    if (!BeginOutput(target, pending, error)) {
      Complain(c.command, target + ": cannot write: " + error);
      c.status = ExitFailed;
      ++index;
      continue;
    }
    bool blank = false;
    if (!CodePage(c.command, in, &c.scans[job.input], job.page, r, pending.temporary,
                  r.dropBlank ? &blank : nullptr)) {
      AbandonOutput(pending);
      c.status = ExitFailed;
      ++index;
      continue;
    }
    if (blank) {
      // CodePage wrote nothing for a blank page, so there is no file to commit.
      AbandonOutput(pending);
      if (!r.quiet) std::printf("%s, page %u: blank, left out\n", in.path.c_str(), job.page);
      continue;
    }
    // Measured before the commit, under the name CodePage wrote to.
    uint64_t written = FileSize(pending.temporary);
    if (!CommitOutput(pending, error)) {
      Complain(c.command, target + ": cannot write: " + error);
      c.status = ExitFailed;
      ++index;
      continue;
    }
    ++index;
    if (!r.quiet)
      std::printf("%s, page %u: %s -> %s: %s, %llu bytes\n", in.path.c_str(), job.page,
                  Before(in, c.scans, job.input, job.page).c_str(), target.c_str(),
                  CodeName(r.code), static_cast<unsigned long long>(written));
  }
  return c.status;
}

// One page into one file: the writer's file as it is.
int WriteSinglePage(ConvertRun& c, PendingOutput& pending) {
  const ConvertRequest& r = c.r;
  std::string error;
  Input& in = c.inputs[0];
  // Index 0 is the only input, as Single() demands exactly one. It also rules out --drop-blank,
  // hence the null blank flag.
  bool ok = CodePage(c.command, in, &c.scans[0], r.page, r, pending.temporary, nullptr);
  uint64_t written = ok ? FileSize(pending.temporary) : 0;
  if (ok && !CommitOutput(pending, error)) {
    Complain(c.command, r.output + ": cannot write: " + error);
    ok = false;
  }
  // A failed coding and a failed commit both arrive here, so the temporary is given up in one
  // place.
  if (!ok) {
    AbandonOutput(pending);
    return ExitFailed;
  }
  if (!r.quiet)
    std::fprintf(c.report, "%s, page %u: %s -> %s: %s, %llu bytes\n", in.path.c_str(), r.page,
                 Before(in, c.scans, 0, r.page).c_str(), r.output.c_str(), CodeName(r.code),
                 static_cast<unsigned long long>(written));
  // Not simply ExitOk: an input marked incomplete still yields its page but must end in failure.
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
  // A worker may be given a single input, and would then take only its first page as Single()
  // says. Asking for "1-" makes it write every page, which is what the parent counted in jobs.
  // With --pages or --page the user's own choice is already in passOn.
  if (r.pages.Empty() && !r.pageGiven) options.insert(options.end(), {"--pages", "1-"});
  options.insert(options.end(), {"-q", "-o", "-"});
  RunInWorkers(
      c.command, options, r.inputs, workers,
      [&](const BatchResult& b) {
        // Relayed before the test of ok, so the messages of later batches still reach the user
        // after one has failed.
        std::fwrite(b.err.data(), 1, b.err.size(), stderr);
        if (!ok) return;
        std::vector<uint8_t> bytes(b.out.begin(), b.out.end());
        if (b.status != 0) {
          ok = false;
        } else if (!chain.AppendAll(bytes, error)) {
          Complain(c.command, r.inputs[b.first] + ": " + error);
          ok = false;
        }
      },
      [](size_t) {}, true);
  // The workers don't say which page is which, so the lines are rebuilt from jobs, whose order the
  // chain must share. With inputs of 3 and 2 pages, k = 3 is page 1 of the second input and page 4
  // of the output.
  for (size_t k = 0; ok && k < c.jobs.size(); ++k)
    lines.push_back(c.inputs[c.jobs[k].input].path + ", page " + std::to_string(c.jobs[k].page) +
                    ": " +
                    Before(c.inputs[c.jobs[k].input], c.scans, c.jobs[k].input, c.jobs[k].page) +
                    " -> " + r.output + ", page " + std::to_string(k + 1));
  // Guards the pairing above: if a worker gave fewer or more pages than were counted, the lines
  // would name the wrong pages.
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
  std::string error;
  // The one temporary is used again for each page, so it must be read into the chain before the
  // next page is coded. The first failure ends the loop, as a combined file is never written with
  // pages lacking.
  for (const Job& job : c.jobs) {
    Input& in = c.inputs[job.input];
    bool blank = false;
    if (!CodePage(c.command, in, &c.scans[job.input], job.page, r, pending.temporary,
                  r.dropBlank ? &blank : nullptr))
      return false;
    // Must come before the file is read. A blank page leaves the temporary as it was, still
    // holding the page coded before it, which would otherwise be appended a second time.
    if (blank) {
      lines.push_back(in.path + ", page " + std::to_string(job.page) + ": blank, left out");
      continue;
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(pending.temporary, bytes, error) || !chain.Append(bytes, error)) {
      Complain(c.command, in.path + ", page " + std::to_string(job.page) + ": " + error);
      return false;
    }
    lines.push_back(in.path + ", page " + std::to_string(job.page) + ": " +
                    Before(in, c.scans, job.input, job.page) + " -> " + r.output + ", page " +
                    std::to_string(chain.Pages()));
  }
  return true;
}

// Many pages into one file, written only when every page is in it.
int WriteCombinedPages(ConvertRun& c, PendingOutput& pending) {
  const ConvertRequest& r = c.r;
  std::string error;
  TiffChain chain;
  std::vector<std::string> lines;
  // The status can only be bad here because an input was incomplete. The steps below each test ok,
  // so a failure falls through to the single AbandonOutput at the end.
  bool ok = c.status == ExitOk;
  if (!ok) Complain(c.command, r.output + ": not written, as an input is incomplete");
  // (Pages left out as blank are named by the worker that finds them, so
  // --drop-blank stays in this process to keep the report whole.)
  const unsigned workers =
      r.dropBlank || HasStandardInput(r.inputs) ? 1 : WorkerCount(r.jobs, r.inputs.size());
  if (ok) {
    ok = workers > 1 ? ChainFromWorkers(c, workers, chain, lines)
                     : ChainInThisProcess(c, pending, chain, lines);
  }
  if (ok && chain.Pages() == 0) {
    Complain(c.command, r.output + ": every page is blank; nothing written");
    ok = false;
  }
  if (ok) {
    const std::vector<uint8_t>& bytes = chain.Finish();
    // Opening with "wb" empties the temporary, which may still hold the last page coded on its
    // own.
    std::FILE* f = std::fopen(pending.temporary.c_str(), "wb");
    bool wrote = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after
    // fwrite succeeded.
    if (f && std::fclose(f) != 0) wrote = false;
    if (!wrote || !CommitOutput(pending, error)) {
      Complain(c.command,
               r.output + ": cannot write: " + (wrote ? error : std::string("write failed")));
      ok = false;
    }
    if (ok && !r.quiet) {
      // The lines were held back until the commit succeeded, so the report never names pages of a
      // file that was not written.
      for (const std::string& line : lines) std::fprintf(c.report, "%s\n", line.c_str());
      std::fprintf(c.report, "%s: %u page%s, %s, %llu bytes\n", r.output.c_str(), chain.Pages(),
                   chain.Pages() == 1 ? "" : "s", CodeName(r.code),
                   static_cast<unsigned long long>(bytes.size()));
    }
  }
  if (!ok) AbandonOutput(pending);
  return ok ? ExitOk : ExitFailed;
}

}  // namespace

int RunConvert(const std::vector<std::string>& args) {
  ConvertRun c;
  const std::string& command = c.command;
  ConvertRequest& r = c.r;
  int parsed = ParseConvert(command, args, r);
  if (parsed >= 0) return parsed;
  const bool split = r.split || r.all;
  if (r.output == "-") c.report = stderr;
  NameTemplate names;
  std::string error;
  if (split && !ParseNameTemplate(r.output, "tif", names, error)) return UsageError(command, error);

  // The output has one known name here, so it is compared with every input before anything is
  // opened. Names of split output depend on the page number and are compared in WriteSplitPages.
  if (!split) {
    for (const std::string& input : r.inputs)
      if (SameFile(r.output, input)) {
        Complain(command, IsInputMessage(r.output));
        return ExitUsage;
      }
  }
  // Comes before BeginOutput, so a missing input or page ends the run with no output begun and
  // nothing to abandon.
  if (!OpenConvertInputs(c)) return ExitFailed;
  if (split) return WriteSplitPages(c, names);

  PendingOutput pending;
  if (!BeginOutput(r.output, pending, error)) {
    Complain(command, r.output + ": cannot write: " + error);
    return ExitFailed;
  }
  return r.Single() ? WriteSinglePage(c, pending) : WriteCombinedPages(c, pending);
}

}  // namespace rastel_tool
