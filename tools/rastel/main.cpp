// rastel: look at, render, re-encode and sort bilevel TIFF pages.
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "commands.h"
#include "output.h"
#include "tool.h"

using namespace rastel_tool;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) {
    std::fputs(ToolHelp().c_str(), stderr);
    return ExitUsage;
  }
  const std::string name = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (name == "--help" || name == "-h" || name == "help") {
    if (name == "help" && !rest.empty()) {
      const Command* command = FindCommand(rest[0]);
      if (!command) return UsageError("", "no such command: " + rest[0]);
      std::fputs(command->help, stdout);
      return ExitOk;
    }
    std::fputs(ToolHelp().c_str(), stdout);
    return ExitOk;
  }
  if (name == "--version" || name == "-V") {
    std::printf("rastel %s\n", kVersion);
    return ExitOk;
  }
  InstallInterruptCleanup();
  const Command* command = FindCommand(name);
  if (!command) {
    if (!name.empty() && name[0] == '-') return UsageError("", "unknown option: " + name);
    return UsageError("", "no such command: " + name);
  }
  // Whatever a page declares, running out of memory ends in a message and
  // status 1, with no partial output.
  try {
    return command->run(rest);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(name);
  } catch (const std::length_error&) {
    return OutOfMemory(name);
  }
}
