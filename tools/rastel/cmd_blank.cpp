// rastel blank: the blank pages of many files.
#include <cstdio>

#include "json.h"
#include "options.h"
#include "progress.h"
#include "tool.h"
#include "workers.h"

namespace rastel_tool {

namespace {

// Starts the line of a worker's counts on its standard error.
constexpr char kCountsMark = '\x01';

// The work of many files shared out to worker processes: their lists
// (or JSON documents) joined in the order of the files, the counts summed,
// the bar over the pages of the files done.
int BlankInWorkers(const std::string& command, const std::vector<std::string>& passOn,
                   const std::vector<std::string>& files, unsigned workers, bool json, bool quiet) {
  Progress progress;
  progress.terminal = !quiet && StandardErrorIsTerminal();
  // A file that cannot be opened keeps 0 here, and all stay 0 when there is no bar: these counts
  // serve the bar alone, not the totals reported at the end.
  std::vector<uint32_t> pages(files.size(), 0);
  if (progress.terminal) {
    for (size_t n = 0; n < files.size(); ++n) {
      FileSource source;
      FileLook look;
      std::string error;
      if (!OpenFileSource(files[n], source, error)) continue;
      LookAtFile(source, look);
      pages[n] = static_cast<uint32_t>(look.pages.size());
      progress.total += pages[n];
      CloseFileSource(source);
    }
  }
  // Running sums: files of 3, 0 and 5 pages give 0, 3, 3, 8. Entry k is the pages of the first k
  // files, and the extra entry lets the bar look up files.size() itself once all are done.
  std::vector<uint32_t> donePages(files.size() + 1, 0);
  for (size_t n = 0; n < files.size(); ++n) donePages[n + 1] = donePages[n] + pages[n];
  int status = ExitOk;
  uint32_t blank = 0, done = 0;
  bool firstFile = true;
  // The document is opened here and closed after the last batch; the callback prints only what
  // goes between.
  if (json) std::printf("{\"files\": [");
  RunInWorkers(
      command, passOn, files, workers,
      [&](const BatchResult& b) {
        // The bar comes off the terminal before a batch's text is relayed, or the two would share
        // a line.
        progress.Clear();
        std::string err = b.err;
        // Searched from the end, as a worker writes its counts last; the same byte earlier, say in
        // a file name within a message, is not taken for them.
        size_t mark = err.rfind(kCountsMark);
        unsigned bb = 0, dd = 0;
        // Without a mark followed by two numbers the batch adds nothing to the sums, and its error
        // text is relayed whole.
        if (mark != std::string::npos &&
            std::sscanf(err.c_str() + mark + 1, "%u %u", &bb, &dd) == 2) {
          blank += bb, done += dd;
          // Takes out the mark through the newline, so the user sees only messages: for "\x01" "2
          // 10\n" at position 0 the newline is at 5, and 6 characters go.
          err.erase(mark, err.find('\n', mark) - mark + 1);
        }
        // The text given here is what BlankInThisProcess prints after its last file object; the
        // two must change together.
        std::string out = json ? JsonFileItems(b.out, "], \"blankPages\": ", firstFile) : b.out;
        status = RelayBatch(out, err, status, b.status);
      },
      [&](size_t filesDone) { progress.Update(donePages[filesDone]); });
  progress.Clear();
  if (json) std::printf("], \"blankPages\": %u, \"pages\": %u}\n", blank, done);
  if (!quiet)
    std::fprintf(stderr, "rastel blank: %u of %u page%s blank\n", blank, done,
                 done == 1 ? "" : "s");
  return status;
}

constexpr HelpPage kBlankHelp = {
    "Usage: rastel blank [--threshold N] [--json | -0] [-j N] [-q] FILE...\n"
    "List the blank pages of the files, one \"FILE: page N\" line each.\n"
    "\n",
    "With --json, the pages that could not be read are listed per file under\n"
    "\"failed\", each with its error.\n",
    18};

// What blank is asked to do.
struct BlankRequest {
  uint32_t threshold = kDefaultThreshold;
  std::vector<std::string> files;
  // json and null cannot both be set once ParseBlank has returned -1.
  bool json = false, null = false, quiet = false;
  unsigned jobs = 0;
  IgnoreBands bands;
  std::vector<std::string> passOn;  // the options for worker processes
};

// Reads the arguments into `r`: -1, or the exit status (help shown, or a
// usage error printed).
int ParseBlank(const std::string& command, const std::vector<std::string>& args, BlankRequest& r) {
  std::vector<Option> table = {
      FlagOption({"--json"}, r.json)
          .Help("",
                "one JSON document instead: per file its page count and\n"
                "the numbers of its blank pages"),
      FlagOption({"-0", "--null"}, r.null)
          .Help("",
                "end each \"FILE: page N\" with a NUL byte, not a newline\n"
                "(for file names that hold newlines)"),
      JobsOption(r.jobs).Help("N",
                              "files read by N worker processes (default: one per\n"
                              "CPU the process may use); the list stays in the order of the files"),
      FlagOption({"-q", "--quiet"}, r.quiet).Help("", "no progress bar and no count at the end"),
      ThresholdOption(r.threshold)
          .Help("N",
                "black pixels tolerated per 100 lines (default 10);\n"
                "0 accepts only pages without any black pixel")};
  for (Option& o : IgnoreOptions(r.bands)) table.push_back(o);
  table.push_back(MemoryOption().Help("MB",
                                      "refuse pages whose decoded form could take more (default:\n"
                                      "half the machine's memory, shared among the workers)"));
  int parsed = ParseArguments(command, kBlankHelp, args, table, FileNames(r.files), &r.passOn);
  if (parsed >= 0) return parsed;
  if (r.files.empty()) return UsageError(command, "no file given");
  // The JSON document has no "FILE: page N" lines for a NUL to end.
  if (r.json && r.null) return UsageError(command, "--json and --null exclude each other");
  return -1;
}

// Every file in this process, in order: its blank pages listed as found.
int BlankInThisProcess(const std::string& command, const BlankRequest& r) {
  // Count first, so that the bar knows the whole amount of work.
  int status = ExitOk;
  std::vector<Input> inputs(r.files.size());
  std::vector<bool> open(r.files.size(), false);
  Progress progress;
  // A worker draws no bar: its standard error is collected by the parent, which draws one for all.
  progress.terminal = !r.quiet && !InWorker() && StandardErrorIsTerminal();
  for (size_t n = 0; n < r.files.size(); ++n) {
    open[n] = OpenInput(command, r.files[n], inputs[n]);
    // An incomplete file still has its pages read and listed, but the run ends as failed.
    if (!open[n] || inputs[n].incomplete) status = ExitFailed;
    if (open[n]) progress.total += inputs[n].pages;
  }
  uint32_t done = 0, blank = 0;
  // Built up for --json only and printed in one piece after the last file.
  std::string out = "{\"files\": [";
  for (size_t n = 0; n < r.files.size(); ++n) {
    if (r.json) {
      // The comma depends on n, not on files opened, because a file that failed to open gets an
      // object too.
      out += (n ? ", {" : "{") + JsonFileName(r.files[n]);
      if (!open[n]) {
        out += ", \"error\": " + JsonString(inputs[n].failure) + "}";
        continue;
      }
      out += ", \"pageCount\": " + std::to_string(inputs[n].pages) +
             (inputs[n].incomplete ? ", \"incomplete\": true" : "") + ", \"blank\": [";
    }
    if (!open[n]) continue;
    bool firstBlank = true;
    std::string failed;  // the pages that could not be read, for --json
    for (uint32_t page = 1; page <= inputs[n].pages; ++page) {
      RloImage image{};
      uint32_t damaged = 0;
      int32_t code = ReadPage(inputs[n], page, image, &damaged);
      // A page that cannot be read does not end its file: it is noted, fails the run, and the next
      // page follows.
      if (code != 0) {
        progress.Clear();
        ComplainPageRead(command, inputs[n], page, code);
        status = ExitFailed;
        failed += std::string(failed.empty() ? "" : ", ") + "{\"page\": " + std::to_string(page) +
                  ", \"error\": " + JsonString(PageFailure(inputs[n], page, code)) + "}";
      } else {
        // A damaged page is still tested and may be listed as blank; the warning leaves the exit
        // status alone.
        if (damaged) {
          progress.Clear();
          WarnDamaged(command, r.files[n], page, damaged);
        }
        const bool white = IsBlankPage(image, r.threshold, r.bands);
        ReleaseImage(image);
        if (white) {
          progress.Clear();
          if (r.json)
            out += (firstBlank ? "" : ", ") + std::to_string(page);
          else
            std::printf("%s: page %u%c", r.files[n].c_str(), page, r.null ? '\0' : '\n');
          std::fflush(stdout);
          firstBlank = false;
          ++blank;
        }
      }
      // Unreadable pages count as done as well, so "3 of 10 pages blank" may include some that
      // were never tested.
      progress.Update(++done);
    }
    CloseInput(inputs[n]);
    // Closes the "blank" array. "failed" appears only when a page failed, so its absence means
    // that every page was read.
    if (r.json)
      out += "]" + (failed.empty() ? std::string() : ", \"failed\": [" + failed + "]") + "}";
  }
  progress.Clear();
  if (r.json) std::printf("%s], \"blankPages\": %u, \"pages\": %u}\n", out.c_str(), blank, done);
  // A worker's counts go to its parent, which reports the sum.
  if (InWorker()) {
    // Must stay the last thing a worker writes to standard error, in the form "%u %u" that
    // BlankInWorkers scans. It comes before the test of quiet, so -q does not cost the parent its
    // sums.
    std::fprintf(stderr, "%c%u %u\n", kCountsMark, blank, done);
    return status;
  }
  if (r.quiet) return status;
  std::fprintf(stderr, "rastel blank: %u of %u page%s blank\n", blank, done, done == 1 ? "" : "s");
  return status;
}

}  // namespace

int RunBlank(const std::vector<std::string>& args) {
  const std::string command = "blank";
  BlankRequest r;
  int parsed = ParseBlank(command, args, r);
  if (parsed >= 0) return parsed;
  const unsigned workers = FileWorkers(r.files, r.jobs, r.passOn);
  // With a single worker the files are read here, without starting another process.
  if (workers > 1) return BlankInWorkers(command, r.passOn, r.files, workers, r.json, r.quiet);
  return BlankInThisProcess(command, r);
}

}  // namespace rastel_tool
