/*
 * Keeps the table of commands that both the lookup by name and the tool's help are made from, so
 * that a row added to it can be run and is listed at once, in the table's order.
 */
#include "commands.h"

#include <algorithm>

#include "tool.h"

namespace rastel_tool {

namespace {

// The tool's help around the list of commands.
constexpr const char* kToolHelpHead =
    "Usage: rastel COMMAND [OPTIONS] FILE...\n"
    "Look at, render, re-encode and sort bilevel (fax) TIFF pages.\n"
    "\n"
    "Commands:\n";
constexpr const char* kToolHelpTail =
    "\n"
    "  rastel COMMAND --help   options of a command\n"
    "  rastel --version        version of the tool\n"
    "\n"
    "Exit status: 0 success, 1 a page or file failed, 2 usage error.\n";

}  // namespace

const std::vector<Command> kCommands = {
    {"info", "info FILE...", "pages, size, resolution, coding, strips, blank or not", RunInfo},
    {"render", "render FILE -o OUT",
     "draw a page (scaled, turned, cut out, in grey) into\na PNG, BMP, PBM or PGM file", RunRender},
    {"convert", "convert IN -o OUT",
     "re-encode pages as T.6 or T.4 TIFF files: combine,\nsplit, select pages, leave out blank "
     "ones",
     RunConvert},
    {"blank", "blank FILE...", "list the blank pages", RunBlank},
};

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

std::string ToolHelp() {
  // "  SYNOPSIS" padded to column 22, then the summary; its later lines
  // start in that column too.
  constexpr size_t kColumn = 22;
  std::string text = kToolHelpHead;
  for (const Command& c : kCommands) {
    std::string line = std::string("  ") + c.synopsis;
    // Leaves at least two spaces after the synopsis. "  render FILE -o OUT" has 20 characters and
    // comes to exactly 22; a synopsis of more than 18 characters would push the first line of its
    // summary past the column where the later lines start.
    line.resize(std::max(line.size() + 2, kColumn), ' ');
    text += line;
    for (const char* s = c.summary; *s; ++s) {
      text += *s;
      if (*s == '\n') text += std::string(kColumn, ' ');
    }
    text += '\n';
  }
  return text + kToolHelpTail;
}

}  // namespace rastel_tool
