// Running a peer program (netpbm, libtiff's tools) from an argument vector,
// without a shell.  POSIX only: the suites that use it run natively.
#pragma once

#ifndef _WIN32

#include <string>
#include <vector>

namespace testing_rastel {

struct ProgramResult {
  int status = -1;  // exit status, or -1 when it did not start or exit normally
  std::string out, err;
};

// Runs argv[0] (found on PATH) with standard input from `in` when given,
// standard output into `outPath` and standard error into `outPath`.err,
// which is read back and removed; `out` is what `outPath` holds afterwards.
ProgramResult RunProgramToFile(const std::vector<std::string>& args, const std::string& outPath,
                               const std::string& in = "");

}  // namespace testing_rastel

#endif
