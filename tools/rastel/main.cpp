// rastel: look at, render, re-encode and sort bilevel TIFF pages.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "commands.h"
#include "output.h"
#include "tool.h"

using namespace rastel_tool;

namespace {

// A closed standard descriptor is held by /dev/null opened for reading:
// no file the tool opens can take its number (and receive what was meant
// for standard output), and every write to it fails, as it should.
void HoldClosedDescriptors() {
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int held = open("/dev/null", O_RDONLY);
      if (held >= 0 && held != fd) {
        dup2(held, fd);
        close(held);
      }
    }
#endif
}

// Every write to standard output is checked: one that failed (a full
// disk, a closed output, a reader gone) turns the status into 1, with
// one message.
int CheckStandardOutput(const std::string& command, int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && !std::ferror(stdout)) return status;
  Complain(command, std::string("standard output: write failed") +
                        (error ? ": " + std::string(std::strerror(error)) : std::string()));
  return status == ExitOk ? ExitFailed : status;
}

int Run(int argc, char** argv) {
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
      return command->run({"--help"});  // rastel help COMMAND: rastel COMMAND --help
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

}  // namespace

int main(int argc, char** argv) {
  HoldClosedDescriptors();
#ifndef _WIN32
  // A reader that goes away makes the write fail (EPIPE), reported as
  // any failed write is, instead of ending the process unannounced.
  signal(SIGPIPE, SIG_IGN);
#endif
  const std::string command = argc > 1 ? argv[1] : "";
  const int status = Run(argc, argv);
  return CheckStandardOutput(command.empty() || command[0] == '-' ? "" : command, status);
}
