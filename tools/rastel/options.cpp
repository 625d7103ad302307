/*
 * Reads a command's arguments by a table of options, and makes the options, help text and messages
 * that commands share. ParseArguments looks an argument up with Find and hands its value to the
 * option's take function, which writes into variables the caller bound by reference, so these must
 * outlive the table. The memory cap is kept in this file instead, and a cap given with
 * --max-memory wins over SetMemoryCapDefault whichever comes first. Page lists and name templates
 * are parsed first and applied once the page count is known.
 */
#include "options.h"

#include <cstdio>

#include "tool.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace rastel_tool {

namespace {

// The option of `table` that `argument` names (exactly, or as
// "--name=VALUE" with a value), or null.  `inlineValue` is set for the
// second form.
const Option* Find(const std::vector<Option>& table, const std::string& argument,
                   std::string& inlineValue, bool& hasInline) {
  hasInline = false;
  for (const Option& option : table) {
    for (const std::string& name : option.names) {
      if (argument == name) return &option;
      // The value must not be empty and the name must be a long one. "--jobs=4" has 8 characters
      // against 6 + 1, so it gives "4"; "--jobs=" does not match at all, nor does "-j=4".
      if (option.hasValue && name.size() > 2 && argument.size() > name.size() + 1 &&
          argument.compare(0, name.size(), name) == 0 && argument[name.size()] == '=') {
        inlineValue = argument.substr(name.size() + 1);
        hasInline = true;
        return &option;
      }
    }
  }
  return nullptr;
}

// "-j, --jobs": the first short name and the first long one.
std::string ShownNames(const Option& option) {
  std::string shortName, longName;
  for (const std::string& name : option.names) {
    std::string& slot = name.compare(0, 2, "--") == 0 ? longName : shortName;
    if (slot.empty()) slot = name;
  }
  if (shortName.empty() || longName.empty()) return shortName + longName;
  return shortName + ", " + longName;
}

}  // namespace

// The label lives outside both loops, so a row without text leaves its names waiting there, and
// the next row, even of another option, adds its own after a comma.
std::string HelpText(const HelpPage& page, const std::vector<Option>& table) {
  const std::string indent(page.column, ' ');
  std::string text = page.before, label;
  for (const Option& option : table) {
    for (const HelpRow& row : option.help) {
      label += (label.empty() ? "  " : ", ") + ShownNames(option);
      if (!row.argument.empty()) label += " " + row.argument;
      if (row.text.empty()) continue;  // shares the next row's text
      text += label;
      // A label of 8 characters with the column at 20 gets 12 spaces; one that just reaches the
      // column counts as too long, since no gap would be left.
      if (label.size() < page.column)
        text += std::string(page.column - label.size(), ' ');
      else
        text += page.longRowsBreak ? "\n" + indent : std::string("  ");
      label.clear();
      // The text's later lines start in the column too.
      for (char c : row.text) {
        text += c;
        if (c == '\n') text += indent;
      }
      text += '\n';
    }
  }
  return text + page.after;
}

int ParseArguments(const std::string& command, const HelpPage& help,
                   const std::vector<std::string>& args, const std::vector<Option>& table,
                   const Positionals& positionals, std::vector<std::string>* passOn) {
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Options before this one have already been taken. A "-h" that stands as the value of an
    // option was consumed below and is not seen here.
    if (options && (a == "--help" || a == "-h")) {
      std::fputs(HelpText(help, table).c_str(), stdout);
      return ExitOk;
    }
    if (options && a == "--") {
      options = false;
      continue;
    }
    std::string value;
    bool hasInline = false;
    const Option* option = options ? Find(table, a, value, hasInline) : nullptr;
    if (option) {
      bool missing = false;
      // The next argument is the value whatever it looks like, so "-o --help" names a file. Moving
      // i on does not disturb a, which still refers to the option itself.
      if (option->hasValue && !hasInline) {
        if (i + 1 < args.size())
          value = args[++i];
        else
          missing = true;
      }
      if (missing || !option->take(value)) return UsageError(command, option->error);
      // The option goes on as it was spelled. An inline value is already part of a, so the value
      // is pushed separately just for the two-argument form.
      if (passOn && !option->local) {
        passOn->push_back(a);
        if (option->hasValue && !hasInline) passOn->push_back(value);
      }
      continue;
    }
    if (options && a.size() > 1 && a[0] == '-') return UsageError(command, "unknown option: " + a);
    if (!positionals.take(a)) return UsageError(command, positionals.error);
  }
  return -1;
}

Option JobsOption(unsigned& jobs) {
  Option o{{"-j", "--jobs"},
           true,
           "-j needs a number of worker processes from 1 to 256",
           [&jobs](const std::string& v) {
             uint32_t n = 0;
             if (!ParseUnsigned(v, 256, n) || n == 0) return false;
             jobs = n;
             return true;
           }};
  o.local = true;
  return o;
}

namespace {

// In bytes; 0 means that no cap has been settled yet, and makes MemoryCap work out the default.
uint64_t memoryCap = 0;
bool memoryCapGiven = false;

uint64_t MachineMemory() {
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) return status.ullTotalPhys;
#else
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && size > 0) return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
#endif
  return uint64_t{2} << 30;
}

}  // namespace

Option MemoryOption() {
  return {{"--max-memory"},
          true,
          "--max-memory needs a number of megabytes from 16 to 1048576",
          [](const std::string& v) {
            uint32_t mb = 0;
            if (!ParseUnsigned(v, 1048576, mb) || mb < 16) return false;
            // Megabytes to bytes, in 64 bits: from 4096 MB on the result no longer fits 32.
            memoryCap = uint64_t{mb} << 20;
            memoryCapGiven = true;
            return true;
          }};
}

void SetMemoryCapDefault(unsigned workers) {
  if (memoryCapGiven) return;
  // Half the memory split evenly: 16 GB and 4 workers give 2 GB each. No workers counts as one,
  // which avoids a division by zero.
  uint64_t cap = MachineMemory() / 2 / (workers ? workers : 1);
  if (sizeof(void*) == 4 && cap > (uint64_t{1} << 30)) cap = uint64_t{1} << 30;
  // The floor holds even where the shares then add up to more than half the memory: 2 GB over 32
  // workers would give 32 MB, and becomes 64.
  if (cap < (uint64_t{64} << 20)) cap = uint64_t{64} << 20;
  memoryCap = cap;
}

uint64_t MemoryCap() {
  if (!memoryCap) SetMemoryCapDefault(1);
  return memoryCap;
}

bool MemoryCapGiven() { return memoryCapGiven; }

std::string MemoryCapArgument() { return "--max-memory=" + std::to_string(MemoryCap() >> 20); }

// For 1728 x 1000 this is 1733 * 2 * 1000 + 1001 * 4 = 3470004 bytes. The 64-bit parameters keep
// the product from wrapping at 32 bits.
uint64_t DecodedBound(uint64_t width, uint64_t height) {
  return (width + 5) * 2 * height + (height + 1) * 4;
}

std::string MemoryCapMessage(const std::string& file, uint32_t page, uint64_t width,
                             uint64_t height, uint64_t bytes) {
  auto mb = [](uint64_t b) { return std::to_string((b + (1u << 20) - 1) >> 20); };
  return file + ", page " + std::to_string(page) + ": " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels may take up to " + mb(bytes) +
         " MB decoded, more than the memory cap of " + mb(MemoryCap()) +
         " MB (--max-memory MB allows more)";
}

std::vector<Option> IgnoreOptions(IgnoreBands& bands) {
  // Makes the take function for one band. The inner lambda refers to the fields of bands
  // themselves, not to this call's parameters, so it stays valid for as long as bands does.
  auto take = [](uint32_t& value, bool& mm) {
    return [&value, &mm](const std::string& v) {
      // "12mm" sets mm and leaves "12" to parse. mm is assigned on each use, so a later plain
      // number turns the band back to rows.
      mm = v.size() > 2 && v.compare(v.size() - 2, 2, "mm") == 0;
      return ParseUnsigned(mm ? v.substr(0, v.size() - 2) : v, 65535, value);
    };
  };
  return {Option{{"--ignore-top"},
                 true,
                 "--ignore-top needs a number of rows from 0 to 65535, or of millimetres (12mm)",
                 take(bands.top, bands.topMm)}
              .Help("N",
                    "leave the top N rows (or Nmm) out of the blank test:\n"
                    "a fax page holding only the sender's header line is\n"
                    "blank with --ignore-top 8mm"),
          Option{{"--ignore-bottom"},
                 true,
                 "--ignore-bottom needs a number of rows from 0 to 65535, or of millimetres (12mm)",
                 take(bands.bottom, bands.bottomMm)}
              .Help("N", "the same at the bottom of the page")};
}

bool IsBlankPage(const RloImage& image, uint32_t threshold, const IgnoreBands& bands) {
  // Millimetres become rows by the resolution taken per inch, rounded to nearest: 8 mm at 200
  // gives 62.99, so 63 rows.
  auto rows = [&image](uint32_t n, bool mm) {
    return mm ? static_cast<uint64_t>(n * static_cast<double>(image.yResolution) / 25.4 + 0.5)
              : uint64_t{n};
  };
  const uint64_t top = rows(bands.top, bands.topMm), bottom = rows(bands.bottom, bands.bottomMm);
  // Also keeps the height below from going under zero: past this point at least one row remains.
  if (top + bottom >= image.height) return true;
  // The rows between the bands, read in place: the line index moved past
  // the top band, the height cut.
  RloImage middle = image;
  middle.lineIndex = image.lineIndex + top;
  middle.height = static_cast<uint16_t>(image.height - top - bottom);
  int32_t white = 0;
  IsWhiteImage(&middle, threshold, &white);
  return white != 0;
}

Option OutputOption(std::string& output) {
  return {{"-o", "--output"}, true, "-o needs a file name", [&output](const std::string& v) {
            output = v;
            return !v.empty();
          }};
}

Option PageOption(uint32_t& page, bool* given) {
  return {{"--page"},
          true,
          "--page needs a page number from 1 to " + std::to_string(kMaxPage),
          [&page, given](const std::string& v) {
            if (!ParseUnsigned(v, kMaxPage, page) || page == 0) return false;
            if (given) *given = true;
            return true;
          }};
}

Option ThresholdOption(uint32_t& threshold) {
  return {
      {"--threshold"},
      true,
      "--threshold needs a number of black pixels per 100 lines, from 0 to " +
          std::to_string(kMaxThreshold) + " (the most that no page height makes overflow)",
      [&threshold](const std::string& v) { return ParseUnsigned(v, kMaxThreshold, threshold); }};
}

Option RotateOption(uint32_t& degrees) {
  return {{"--rotate"},
          true,
          "--rotate is 0, 90, 180 or 270 (degrees clockwise)",
          [&degrees](const std::string& v) {
            return ParseUnsigned(v, 270, degrees) && degrees % 90 == 0;
          }};
}

Option FlagOption(std::vector<std::string> names, bool& flag, bool value) {
  return {std::move(names), false, "", [&flag, value](const std::string&) {
            flag = value;
            return true;
          }};
}

// "1,3-5,8-" gives the ranges 1 to 1, 3 to 5, and 8 to 0, where 0 stands for the last page. When a
// part is refused, the ranges before it stay in selection.
bool ParsePageSelection(const std::string& text, PageSelection& selection) {
  selection.ranges.clear();
  size_t start = 0;
  while (true) {
    size_t end = text.find(',', start);
    std::string part =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t dash = part.find('-');
    PageSelection::Range range{0, 0};
    if (dash == std::string::npos) {
      if (!ParseUnsigned(part, kMaxPage, range.first) || range.first == 0) return false;
      range.last = range.first;
    } else {
      if (!ParseUnsigned(part.substr(0, dash), kMaxPage, range.first) || range.first == 0)
        return false;
      std::string tail = part.substr(dash + 1);
      // An empty tail leaves last at 0, the open range. A written 0, as in "5-0", is smaller than
      // first and refused, so it cannot pass for one.
      if (!tail.empty() && (!ParseUnsigned(tail, kMaxPage, range.last) || range.last < range.first))
        return false;
    }
    selection.ranges.push_back(range);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

bool PageSelection::Expand(uint32_t pages, std::vector<uint32_t>& out, uint32_t& missing) const {
  out.clear();
  for (const Range& r : ranges) {
    uint32_t last = r.last ? r.last : pages;
    // In a file of 5 pages, "8-" fails with 8 missing and "3-9" with 6. Testing first as well
    // catches the open range, whose last is the page count.
    if (r.first > pages || last > pages) {
      missing = r.first > pages ? r.first : pages + 1;
      return false;
    }
    for (uint32_t p = r.first; p <= last; ++p) out.push_back(p);
  }
  return true;
}

Option PagesOption(PageSelection& selection) {
  return {{"--pages"}, true, kPagesError, [&selection](const std::string& v) {
            return ParsePageSelection(v, selection);
          }};
}

bool HasNumberPlace(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    // Steps over both signs, so that "%%d" is not taken for a number's place.
    if (text[i + 1] == '%') {
      ++i;
      continue;
    }
    if (text[i + 1] == 'd' || (text[i + 1] >= '0' && text[i + 1] <= '9')) return true;
  }
  return false;
}

bool ParseNameTemplate(const std::string& text, const std::string& extension, NameTemplate& name,
                       std::string& error) {
  name = NameTemplate{};
  bool found = false;
  std::string* part = &name.before;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *part += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    int width = 0;
    // Stopping at 100 keeps width from overflowing on a long run of digits; anything above 9 is
    // refused just below.
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && width < 100)
      width = width * 10 + (text[j++] - '0');
    if (j >= text.size() || text[j] != 'd' || width > 9 || found) {
      error = found ? "the name may hold only one page number (%d)"
                    : "a % in the name must be %d, %0Nd (N up to 9) or %%";
      return false;
    }
    found = true;
    name.width = width;
    part = &name.after;
    // Leaves i on the 'd', which the loop then steps past. "p%03d.png" has given before "p" and
    // width 3, and ".png" follows into after.
    i = j;
  }
  if (!found) {
    // NAME.EXT becomes NAME-%d.EXT.
    size_t slash = name.before.find_last_of("/\\");
    // A dot counts just in the last path component: in "out.d/scan" it belongs to the folder, and
    // extension is added.
    size_t dot = name.before.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
      name.after = name.before.substr(dot);
      name.before.resize(dot);
    } else {
      name.after = "." + extension;
    }
    name.before += "-";
    name.width = -1;
  }
  return true;
}

std::string NameTemplate::Name(uint32_t index, uint32_t count) const {
  int w = width;
  if (w < 0) {
    // A count of 12 has 2 digits and is raised to 3, so index 7 is "007"; with 1500 it is "0007".
    // Longer numbers are not cut.
    w = static_cast<int>(std::to_string(count).size());
    if (w < 3) w = 3;
  }
  std::string number = std::to_string(index);
  if (static_cast<int>(number.size()) < w)
    number.insert(0, static_cast<size_t>(w) - number.size(), '0');
  return before + number + after;
}

std::string NoPageMessage(const std::string& file, uint32_t page, uint32_t pages) {
  return file + ": there is no page " + std::to_string(page) + " (the file has " +
         std::to_string(pages) + ")";
}

std::string IsInputMessage(const std::string& output) {
  return output + ": is the input file; not written over";
}

}  // namespace rastel_tool
