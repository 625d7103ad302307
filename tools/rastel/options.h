// The options of the tool's commands: each command describes its options in
// a small table, and one parser reads the argument vector by it.  The
// options and messages that several commands share are made here too, so
// that their names, defaults and wording are the same everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rastel/image/rlo_image.h"

namespace rastel_tool {

// Black pixels tolerated per 100 lines for a blank page (info, blank).
inline constexpr uint32_t kDefaultThreshold = 10;
inline constexpr uint32_t kMaxThreshold = 65537;
// The largest page number the tool takes (the file format's PageNumber).
inline constexpr uint32_t kMaxPage = 65535;

// One row of an option in its command's --help: the option's names, its
// argument ("N", "WxH"; "" for a flag), and what it does, broken into
// lines where the help shows them broken.  A row without text shares the
// next row's: "--ignore-top N, --ignore-bottom N  rows ...".
struct HelpRow {
  std::string argument;
  std::string text;
};

// One option: its names ("-o", "--output"), whether it takes a value
// ("--name VALUE" or "--name=VALUE" for names longer than two characters),
// and what taking it does.  `take` gets the value ("" for a flag) and
// returns false when it refuses it; a missing value is refused the same
// way.  Either is reported as the usage error `error`.
struct Option {
  std::vector<std::string> names;
  bool hasValue = false;
  std::string error;
  std::function<bool(const std::string& value)> take;
  // Not passed on to worker processes (-j itself).
  bool local = false;
  // Its rows in the help, in order (most options have one; none: not
  // listed).  A row names the option by its first short name ("-j") and
  // its first long one ("--jobs"); later long names are other spellings
  // ("--gray") and stay out of the help.
  std::vector<HelpRow> help = {};

  // Adds a help row: `Help("N", "worker processes")`, or for a flag
  // `Help("", "no report")`.
  Option Help(std::string argument, std::string text) && {
    help.push_back({std::move(argument), std::move(text)});
    return std::move(*this);
  }
};

// A command's --help around its options: the usage line and the prose
// before them, the prose after them, and the column where the options'
// texts start.  A row whose names and argument reach that column has its
// text after two spaces, or, with `longRowsBreak`, from the next line.
struct HelpPage {
  const char* before;
  const char* after;
  size_t column;
  bool longRowsBreak = false;
};

// The whole --help of a command: `page.before`, one row per help row of
// the options of `table` in their order, `page.after`.
std::string HelpText(const HelpPage& page, const std::vector<Option>& table);

// What becomes of an argument that is not an option.  `take` returns false
// to refuse it, reported as the usage error `error`.
struct Positionals {
  std::function<bool(const std::string& argument)> take;
  std::string error;
};

// Every positional argument taken as a file name, in order, into `files`.
inline Positionals FileNames(std::vector<std::string>& files) {
  return {[&files](const std::string& a) {
            files.push_back(a);
            return true;
          },
          ""};
}

// Reads `args` in order by `table`.  "--help" or "-h" prints the help
// made from `help` and `table` on standard output and ends with ExitOk; "--" makes every later
// argument a positional one; an argument that starts with '-' (other than "-" alone) and is no
// option of the table is "unknown option: ...".  Returns -1 when every argument was taken,
// otherwise the exit status to end with (the usage error already printed). `passOn`, when given,
// receives every option taken (with its value, as
// "--name=value" or the two arguments) except local ones: what a worker
// process needs to do the same work on other files.
int ParseArguments(const std::string& command, const HelpPage& help,
                   const std::vector<std::string>& args, const std::vector<Option>& table,
                   const Positionals& positionals, std::vector<std::string>* passOn = nullptr);

// -j N, --jobs N: worker processes (0: as many as the machine has cores).
Option JobsOption(unsigned& jobs);

// The memory cap: a page whose decoded form could pass it is refused
// before anything is allocated for it.  By default half the machine's
// memory shared among the worker processes (at most 1 GB in a 32-bit
// build); --max-memory MB sets it.
Option MemoryOption();  // --max-memory MB
// Sets the default for `workers` processes, unless --max-memory was given.
void SetMemoryCapDefault(unsigned workers);
uint64_t MemoryCap();
// "--max-memory=MB" of the cap in force, for worker processes when the
// user gave none.
std::string MemoryCapArgument();
bool MemoryCapGiven();
// The most a decoded page of width x height can take: its run lines at
// worst (every pixel a run) and its line index.
uint64_t DecodedBound(uint64_t width, uint64_t height);
// "FILE, page N: W x H pixels may take up to X MB decoded, more than the
// memory cap of Y MB (--max-memory MB allows more)"
std::string MemoryCapMessage(const std::string& file, uint32_t page, uint64_t width,
                             uint64_t height, uint64_t bytes);

// Rows left out of the blank test at the top and bottom of a page (a fax
// header line): --ignore-top N and --ignore-bottom N, in pixels, or in
// millimetres as "Nmm" (by the page's resolution).
struct IgnoreBands {
  uint32_t top = 0, bottom = 0;
  bool topMm = false, bottomMm = false;
};
// Their help rows are those of info and blank.
std::vector<Option> IgnoreOptions(IgnoreBands& bands);
// The blank test of the library (IsWhiteImage at `threshold`) on the rows
// between the bands; a page the bands cover whole is blank.
bool IsBlankPage(const RloImage& image, uint32_t threshold, const IgnoreBands& bands);

// Options several commands share.
Option OutputOption(std::string& output);                  // -o, --output
Option PageOption(uint32_t& page, bool* given = nullptr);  // --page N
Option ThresholdOption(uint32_t& threshold);               // --threshold N
Option RotateOption(uint32_t& degrees);                    // --rotate 0|90|180|270
Option FlagOption(std::vector<std::string> names, bool& flag, bool value = true);

// A selection of pages, "1,3-5,8-": single pages, ranges, and ranges open
// to the end of the file, in the order given.
struct PageSelection {
  struct Range {
    uint32_t first, last;  // last 0: to the last page
  };
  std::vector<Range> ranges;
  bool Empty() const { return ranges.empty(); }
  // The pages of a file of `pages` pages, in order.  False, with `missing`
  // the first page asked for that the file lacks, when one is beyond it.
  bool Expand(uint32_t pages, std::vector<uint32_t>& out, uint32_t& missing) const;
};
// Parses "1,3-5,8-"; false when it is not such a list (or a range runs
// backwards).
bool ParsePageSelection(const std::string& text, PageSelection& selection);
inline constexpr const char* kPagesError =
    "--pages needs page numbers and ranges from 1 to 65535, such as 1,3-5,8-";
Option PagesOption(PageSelection& selection);  // --pages LIST

// Names of outputs made one per page: a template with one %d or %0Nd (and
// %% for a per cent sign), or, when the name has none, NAME-001.EXT, the
// number padded to the digits of the count (at least three).
struct NameTemplate {
  std::string before, after;
  int width = -1;  // -1: the count's digits, at least 3
  std::string Name(uint32_t index, uint32_t count) const;
};
// False (with `error` set) for a template with two numbers or another
// per cent sequence.  `extension` is put after a name without one.
bool ParseNameTemplate(const std::string& text, const std::string& extension, NameTemplate& name,
                       std::string& error);
// True when `text` holds a number's place (% followed by d or digits).
bool HasNumberPlace(const std::string& text);

// Messages several commands share (without the command's prefix).
// "FILE: there is no page N (the file has M)"
std::string NoPageMessage(const std::string& file, uint32_t page, uint32_t pages);
// "OUT: is the input file; not written over"
std::string IsInputMessage(const std::string& output);

}  // namespace rastel_tool
