/*
 * Holds the table that ties each command name to its help texts and the function that runs it.
 * Lookup by exact name and the tool's own help both walk this table, so a new row appears in both,
 * in table order.
 */
#include "commands.h"

#include <algorithm>

#include "help.h"
#include "tool.h"

namespace rastel_tool {

const std::vector<Command> kCommands = {
    {"info", "info FILE...", "pages, size, resolution, coding, strips, blank or not", kInfoHelp,
     RunInfo},
    {"render", "render FILE -o OUT",
     "draw a page (scaled, turned, cut out, in grey) into\na PNG, BMP, PBM or PGM file",
     kRenderHelp, RunRender},
    {"convert", "convert IN -o OUT",
     "re-encode pages as T.6 or T.4 TIFF files: combine,\nsplit, select pages, leave out blank "
     "ones",
     kConvertHelp, RunConvert},
    {"blank", "blank FILE...", "list the blank pages", kBlankHelp, RunBlank},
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
    // At least two spaces follow the synopsis: "  info FILE..." has 14 characters and is padded to
    // 22, while one of 21 would grow to 23.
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
