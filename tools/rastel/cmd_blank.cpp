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
  std::vector<uint32_t> donePages(files.size() + 1, 0);
  for (size_t n = 0; n < files.size(); ++n) donePages[n + 1] = donePages[n] + pages[n];
  int status = ExitOk;
  uint32_t blank = 0, done = 0;
  bool firstFile = true;
  if (json) std::printf("{\"files\": [");
  RunInWorkers(
      command, passOn, files, workers,
      [&](const BatchResult& b) {
        progress.Clear();
        std::string err = b.err;
        size_t mark = err.rfind(kCountsMark);
        unsigned bb = 0, dd = 0;
        if (mark != std::string::npos &&
            std::sscanf(err.c_str() + mark + 1, "%u %u", &bb, &dd) == 2) {
          blank += bb, done += dd;
          err.erase(mark, err.find('\n', mark) - mark + 1);
        }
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

}  // namespace

int RunBlank(const std::vector<std::string>& args) {
  const std::string command = "blank";
  uint32_t threshold = kDefaultThreshold;
  std::vector<std::string> files;
  bool json = false, null = false, quiet = false;
  unsigned jobs = 0;
  IgnoreBands bands;
  std::vector<Option> table = {
      FlagOption({"--json"}, json)
          .Help("",
                "one JSON document instead: per file its page count and\n"
                "the numbers of its blank pages"),
      FlagOption({"-0", "--null"}, null)
          .Help("",
                "end each \"FILE: page N\" with a NUL byte, not a newline\n"
                "(for file names that hold newlines)"),
      JobsOption(jobs).Help("N",
                            "files read by N worker processes (default: one per\n"
                            "CPU the process may use); the list stays in the order of the files"),
      FlagOption({"-q", "--quiet"}, quiet).Help("", "no progress bar and no count at the end"),
      ThresholdOption(threshold).Help("N",
                                      "black pixels tolerated per 100 lines (default 10);\n"
                                      "0 accepts only pages without any black pixel")};
  for (Option& o : IgnoreOptions(bands)) table.push_back(o);
  table.push_back(MemoryOption().Help("MB",
                                      "refuse pages whose decoded form could take more (default:\n"
                                      "half the machine's memory, shared among the workers)"));
  std::vector<std::string> passOn;
  int parsed = ParseArguments(command, kBlankHelp, args, table, FileNames(files), &passOn);
  if (parsed >= 0) return parsed;
  if (files.empty()) return UsageError(command, "no file given");
  if (json && null) return UsageError(command, "--json and --null exclude each other");
  const unsigned workers = FileWorkers(files, jobs, passOn);
  if (workers > 1) return BlankInWorkers(command, passOn, files, workers, json, quiet);

  // Count first, so that the bar knows the whole amount of work.
  int status = ExitOk;
  std::vector<Input> inputs(files.size());
  std::vector<bool> open(files.size(), false);
  Progress progress;
  progress.terminal = !quiet && !InWorker() && StandardErrorIsTerminal();
  for (size_t n = 0; n < files.size(); ++n) {
    open[n] = OpenInput(command, files[n], inputs[n]);
    if (!open[n] || inputs[n].incomplete) status = ExitFailed;
    if (open[n]) progress.total += inputs[n].pages;
  }
  uint32_t done = 0, blank = 0;
  std::string out = "{\"files\": [";
  for (size_t n = 0; n < files.size(); ++n) {
    if (json) {
      out += (n ? ", {" : "{") + JsonFileName(files[n]);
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
      if (code != 0) {
        progress.Clear();
        ComplainPageRead(command, inputs[n], page, code);
        status = ExitFailed;
        failed += std::string(failed.empty() ? "" : ", ") + "{\"page\": " + std::to_string(page) +
                  ", \"error\": " + JsonString(PageFailure(inputs[n], page, code)) + "}";
      } else {
        if (damaged) {
          progress.Clear();
          WarnDamaged(command, files[n], page, damaged);
        }
        const bool white = IsBlankPage(image, threshold, bands);
        ReleaseImage(image);
        if (white) {
          progress.Clear();
          if (json)
            out += (firstBlank ? "" : ", ") + std::to_string(page);
          else
            std::printf("%s: page %u%c", files[n].c_str(), page, null ? '\0' : '\n');
          std::fflush(stdout);
          firstBlank = false;
          ++blank;
        }
      }
      progress.Update(++done);
    }
    CloseInput(inputs[n]);
    if (json)
      out += "]" + (failed.empty() ? std::string() : ", \"failed\": [" + failed + "]") + "}";
  }
  progress.Clear();
  if (json) std::printf("%s], \"blankPages\": %u, \"pages\": %u}\n", out.c_str(), blank, done);
  // A worker's counts go to its parent, which reports the sum.
  if (InWorker()) {
    std::fprintf(stderr, "%c%u %u\n", kCountsMark, blank, done);
    return status;
  }
  if (quiet) return status;
  std::fprintf(stderr, "rastel blank: %u of %u page%s blank\n", blank, done, done == 1 ? "" : "s");
  return status;
}

}  // namespace rastel_tool
