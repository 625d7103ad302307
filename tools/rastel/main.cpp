// rastel: look at, render, re-encode and sort bilevel TIFF pages.
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "help.h"
#include "output.h"
#include "tool.h"

using namespace rastel_tool;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) {
    std::fputs(kToolHelp, stderr);
    return ExitUsage;
  }
  const std::string command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help") {
    if (command == "help" && !rest.empty()) {
      const char* text = CommandHelp(rest[0]);
      if (!text) return UsageError("", "no such command: " + rest[0]);
      std::fputs(text, stdout);
      return ExitOk;
    }
    std::fputs(kToolHelp, stdout);
    return ExitOk;
  }
  if (command == "--version" || command == "-V") {
    std::printf("rastel %s\n", kVersion);
    return ExitOk;
  }
  InstallInterruptCleanup();
  // Whatever a page declares, running out of memory ends in a message and
  // status 1, with no partial output.
  try {
    if (command == "info") return RunInfo(rest);
    if (command == "render") return RunRender(rest);
    if (command == "convert") return RunConvert(rest);
    if (command == "blank") return RunBlank(rest);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(command);
  } catch (const std::length_error&) {
    return OutOfMemory(command);
  }
  if (!command.empty() && command[0] == '-') return UsageError("", "unknown option: " + command);
  return UsageError("", "no such command: " + command);
}
