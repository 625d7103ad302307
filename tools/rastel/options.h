// The options of the tool's commands: each command describes its options in
// a small table, and one parser reads the argument vector by it.  The
// options and messages that several commands share are made here too, so
// that their names, defaults and wording are the same everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rastel_tool {

// Black pixels tolerated per 100 lines for a blank page (info, blank).
inline constexpr uint32_t kDefaultThreshold = 10;
inline constexpr uint32_t kMaxThreshold = 65537;
// The largest page number the tool takes (the file format's PageNumber).
inline constexpr uint32_t kMaxPage = 65535;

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
};

// What becomes of an argument that is not an option.  `take` returns false
// to refuse it, reported as the usage error `error`.
struct Positionals {
  std::function<bool(const std::string& argument)> take;
  std::string error;
};

// Reads `args` in order by `table`.  "--help" or "-h" prints `help` on
// standard output and ends with ExitOk; "--" makes every later argument a
// positional one; an argument that starts with '-' (other than "-" alone)
// and is no option of the table is "unknown option: ...".  Returns -1 when
// every argument was taken, otherwise the exit status to end with (the
// usage error already printed).
int ParseArguments(const std::string& command, const char* help, const std::vector<std::string>& args,
                   const std::vector<Option>& table, const Positionals& positionals);

// Options several commands share.
Option OutputOption(std::string& output);                        // -o, --output
Option PageOption(uint32_t& page, bool* given = nullptr);         // --page N
Option ThresholdOption(uint32_t& threshold);                     // --threshold N
Option FlagOption(std::vector<std::string> names, bool& flag, bool value = true);

// Messages several commands share (without the command's prefix).
// "FILE: there is no page N (the file has M)"
std::string NoPageMessage(const std::string& file, uint32_t page, uint32_t pages);
// "OUT: is the input file; not written over"
std::string IsInputMessage(const std::string& output);

}  // namespace rastel_tool
