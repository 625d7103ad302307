// Helpers of the tool tests: running programs from an argument vector,
// reading netpbm files, scratch folders, and the fixture the suites share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tool_test {

struct Result {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out, err;
};

// Runs `argv` (argv[0] a path, or a name looked up on PATH) without a shell,
// standard input from /dev/null, both outputs captured.
Result RunProgram(const std::vector<std::string>& argv);
// Runs `argv` with standard error on a terminal (a pseudo-terminal whose
// output lands in `err`), standard output captured in `out`.
Result RunWithTerminal(const std::vector<std::string>& argv);
// Runs `argv` and writes its standard output to `file`; true on exit 0.
bool RunToFile(const std::vector<std::string>& argv, const std::string& file);

// Grey pixels of any netpbm file (P1, P2, P4, P5; PBM black becomes 0,
// white 255; PGM scaled to 0..255).  False when it is not one.
struct Grey {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};
bool ReadPnm(const std::string& path, Grey& grey);
bool ParsePnm(const std::vector<uint8_t>& bytes, Grey& grey);

// A new empty folder under the test's temporary area; removed by the
// fixture that made it.
std::string MakeScratch();
void RemoveTree(const std::string& path);
// The names in a folder (without . and ..).
std::vector<std::string> ListFolder(const std::string& path);

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// libtiff's look at a TIFF file: success when tiffinfo reads it without a
// word on standard error and finds exactly `pages` directories; `report`
// receives what it printed.
::testing::AssertionResult TiffinfoPages(const std::string& file, size_t pages,
                                         std::string& report);

// An environment variable, or "" when it is not set.
std::string Env(const char* name);
bool Contains(const std::string& text, const std::string& part);
// Equal sizes and pixels; else where they first differ.
::testing::AssertionResult SamePicture(const Grey& a, const Grey& b);

// The tool (RASTEL_TOOL), the samples (RASTEL_SAMPLES), a scratch folder
// the tool writes to and one for the conversions of the peers.
class ToolFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Result Rastel(std::vector<std::string> args);
  std::string Sample(const std::string& name) const { return samples_ + "/" + name; }
  std::string Out(const std::string& name) const { return dir_ + "/" + name; }
  std::string Work(const std::string& name) const { return work_ + "/" + name; }
  // Runs a program that makes test material (a peer's conversion); the
  // test fails when it fails.  MakeTo writes its standard output to `file`.
  void Make(const std::vector<std::string>& argv) {
    Result r = RunProgram(argv);
    ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
  }
  void MakeTo(const std::vector<std::string>& argv, const std::string& file) {
    ASSERT_TRUE(RunToFile(argv, file)) << argv[0] << " > " << file;
  }
  // Writes Out(name): the two-dimensional T.4 sample with all its coded
  // data wiped out, so that not a single line can be decoded.
  void WriteWiped(const std::string& name);

  std::string tool_, samples_;
  std::string dir_;   // where the tool writes
  std::string work_;  // the peers' conversions
};

}  // namespace tool_test
