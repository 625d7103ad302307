// The tool's commands: one table gives each command's name, its line in the
// tool's help and the function that runs it (which prints the command's own
// help, made from its option table, for --help).
#pragma once

#include <string>
#include <vector>

namespace rastel_tool {

struct Command {
  const char* name;
  const char* synopsis;  // "render FILE -o OUT", in the tool's help
  const char* summary;   // what it does there (lines after the first are indented)
  int (*run)(const std::vector<std::string>& args);
};

extern const std::vector<Command> kCommands;

// The command named `name`, or null.
const Command* FindCommand(const std::string& name);
// The tool's help: head, one entry per command, tail.
std::string ToolHelp();

}  // namespace rastel_tool
