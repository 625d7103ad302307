/*
 * Runs programs as child processes and hands their exit status and output back to the tests, reads
 * PNM images into grey pixels and compares them, and handles scratch folders. Output passes
 * through files: a spawned program writes into a fresh scratch folder, the files are read back,
 * and the folder is removed before the call returns. The fixture takes the tool's path from the
 * environment, puts it before the arguments of each run, and keeps two scratch folders from SetUp
 * to TearDown. Failures come back as values such as -1, false or an empty string, so callers have
 * to test them.
 */
#include "tool_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/images.h"

extern char** environ;

namespace tool_test {

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return t && *t ? t : "/tmp";
}

// The argument vector of `argv` for posix_spawn (null-terminated).
std::vector<char*> SpawnArguments(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers lead into the caller's strings, so `argv` must stay alive and unchanged until the
  // spawn call has returned.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// Spawn actions that read standard input from /dev/null and write
// standard output into `outFile`.
void InitActions(posix_spawn_file_actions_t& actions, const std::string& outFile) {
  // The caller destroys `actions` after spawning, and may add further actions before that.
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
}

// Spawns argv with stdout and stderr to the given files; the exit status.
int Spawn(const std::vector<std::string>& argv, const std::string& outFile,
          const std::string& errFile) {
  std::vector<char*> args = SpawnArguments(argv);
  posix_spawn_file_actions_t actions;
  InitActions(actions, outFile);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  // The PATH is searched, so bare names such as "tiffcp" work as well as the tool's full path.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A program ended by a signal gives -1, like one that never started; exit statuses are 0 to 255,
  // so the two cannot be confused.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Files instead of pipes let a program write any amount to both streams without blocking while
// nobody reads.
Result RunProgram(const std::vector<std::string>& argv) {
  std::string dir = MakeScratch();
  Result run;
  run.status = Spawn(argv, dir + "/out", dir + "/err");
  run.out = Slurp(dir + "/out");
  run.err = Slurp(dir + "/err");
  RemoveTree(dir);
  return run;
}

// Standard error goes to a pseudo-terminal, so the program sees a terminal there, while standard
// output still goes to a file.
Result RunWithTerminal(const std::vector<std::string>& argv) {
  Result run;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  std::string dir = MakeScratch();
  std::vector<char*> args = SpawnArguments(argv);
  posix_spawn_file_actions_t actions;
  InitActions(actions, dir + "/out");
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addclose(&actions, master);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy has to go before the loop below: reading from the master ends only when no
  // process holds the slave open any more.
  close(slave);
  if (rc == 0) {
    // Read until the terminal closes, so the program never blocks on it.
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
      run.err.append(buffer, static_cast<size_t>(n));
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  close(master);
  run.out = Slurp(dir + "/out");
  RemoveTree(dir);
  return run;
}

// `file` is created or emptied before the program starts, so it can exist even when this returns
// false. The error text is thrown away.
bool RunToFile(const std::vector<std::string>& argv, const std::string& file) {
  std::string dir = MakeScratch();
  int status = Spawn(argv, file, dir + "/err");
  RemoveTree(dir);
  return status == 0;
}

// Reads P1, P2, P4 and P5 into one byte per pixel, 0 for black and 255 for white. A refused header
// leaves `grey` untouched.
bool ParsePnm(const std::vector<uint8_t>& b, Grey& grey) {
  size_t p = 0;
  auto skip = [&] {
    while (p < b.size()) {
      if (b[p] == '#') {
        while (p < b.size() && b[p] != '\n') ++p;
      } else if (b[p] == ' ' || b[p] == '\n' || b[p] == '\r' || b[p] == '\t') {
        ++p;
      } else {
        break;
      }
    }
  };
  // Stops on the first character after the digits without consuming it; the binary kinds rely on
  // this to find where their data starts.
  auto number = [&](long& v) {
    skip();
    if (p >= b.size() || b[p] < '0' || b[p] > '9') return false;
    v = 0;
    while (p < b.size() && b[p] >= '0' && b[p] <= '9') v = v * 10 + (b[p++] - '0');
    return true;
  };
  if (b.size() < 2 || b[0] != 'P') return false;
  char kind = static_cast<char>(b[1]);
  p = 2;
  // Bitmaps carry no maximum in their header, so `max` stays 1 and passes the range check.
  long w = 0, h = 0, max = 1;
  if (!number(w) || !number(h)) return false;
  if ((kind == '2' || kind == '5') && !number(max)) return false;
  if (w <= 0 || h <= 0 || max <= 0 || max > 255) return false;
  grey.width = static_cast<int>(w);
  grey.height = static_cast<int>(h);
  grey.pixels.assign(static_cast<size_t>(w * h), 0);
  if (kind == '1' || kind == '2') {
    for (auto& px : grey.pixels) {
      long v = 0;
      if (!number(v)) return false;
      px = kind == '1' ? (v ? 0 : 255) : static_cast<uint8_t>(v * 255 / max);
    }
    return true;
  }
  ++p;  // the single whitespace after the header
  if (kind == '4') {
    // Each P4 row is padded to whole bytes: a width of 1167 takes 146. Pixel x = 10 is in byte 1
    // under the mask 0x80 >> 2 = 0x20, and a set bit is black.
    size_t stride = static_cast<size_t>((w + 7) / 8);
    if (b.size() < p + stride * h) return false;
    for (long y = 0; y < h; ++y)
      for (long x = 0; x < w; ++x)
        grey.pixels[y * w + x] = (b[p + y * stride + x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
    return true;
  }
  if (kind == '5') {
    if (b.size() < p + static_cast<size_t>(w * h)) return false;
    // Samples are stretched to 0..255: 7 with a maximum of 15 becomes 7 * 255 / 15 = 119.
    for (long i = 0; i < w * h; ++i) grey.pixels[i] = static_cast<uint8_t>(b[p + i] * 255 / max);
    return true;
  }
  // Other kinds, the colour ones P3 and P6 among them, are not read.
  return false;
}

bool ReadPnm(const std::string& path, Grey& grey) {
  std::string s = Slurp(path);
  return ParsePnm(std::vector<uint8_t>(s.begin(), s.end()), grey);
}

std::string MakeScratch() {
  std::string pattern = TempRoot() + "/rastel-tool-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) return "";
  return buffer.data();
}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  for (const auto& name : ListFolder(path)) {
    std::string full = path + "/" + name;
    struct stat st;
    // lstat does not follow links, so a link to a folder is unlinked and the folder it leads to
    // keeps its contents.
    if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      RemoveTree(full);
    else
      unlink(full.c_str());
  }
  rmdir(path.c_str());
}

// Hidden names are included, which the search for ".big.pgm.part-" files needs. The order is
// whatever readdir gives, and a folder that cannot be opened gives an empty list.
std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

::testing::AssertionResult SamePicture(const Grey& a, const Grey& b) {
  // Without this check two pictures of width 0 would compare as equal.
  if (a.width == 0 || b.width == 0) return ::testing::AssertionFailure() << "a picture is missing";
  if (a.width != b.width || a.height != b.height)
    return ::testing::AssertionFailure()
           << a.width << "x" << a.height << " vs " << b.width << "x" << b.height;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if (a.pixels[i] != b.pixels[i])
      return ::testing::AssertionFailure()
             << "first difference at (" << i % a.width << ", " << i / a.width
             << "): " << int(a.pixels[i]) << " vs " << int(b.pixels[i]);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TiffinfoPages(const std::string& file, size_t pages,
                                         std::string& report) {
  Result info = RunProgram({"tiffinfo", file});
  report = info.out;
  // Anything on standard error fails the check, even when tiffinfo exits with 0.
  if (info.status != 0 || !info.err.empty())
    return ::testing::AssertionFailure() << "tiffinfo: " << info.err;
  size_t directories = 0;
  for (size_t at = 0; (at = info.out.find("TIFF Directory at", at)) != std::string::npos; ++at)
    ++directories;
  if (directories != pages)
    return ::testing::AssertionFailure()
           << file << " holds " << directories << " pages, not " << pages;
  return ::testing::AssertionSuccess();
}

void ToolFixture::WriteWiped(const std::string& name) {
  std::vector<uint8_t> t4 = testing_rastel::ReadFileBytes(Sample("page-t4-2d.tif"));
  // The first 8 bytes, the TIFF header with the offset of the first directory, are kept, and the
  // file keeps its length.
  std::fill(t4.begin() + 8, t4.begin() + 15933, 0);
  WriteBytes(Out(name), t4);
}

void ToolFixture::SetUp() {
  tool_ = Env("RASTEL_TOOL");
  samples_ = Env("RASTEL_SAMPLES");
  ASSERT_FALSE(tool_.empty()) << "RASTEL_TOOL (the built tool) is not set; run through ctest";
  ASSERT_FALSE(samples_.empty())
      << "RASTEL_SAMPLES (the samples folder) is not set; run through ctest";
  // Tests list `dir_` to see what a run left behind; `work_` is separate so that its files stay
  // out of those lists. GoogleTest calls TearDown even when an assertion here fails, and
  // RemoveTree ignores a path that is still empty.
  dir_ = MakeScratch();
  work_ = MakeScratch();
  ASSERT_FALSE(dir_.empty());
  ASSERT_FALSE(work_.empty());
}

void ToolFixture::TearDown() {
  RemoveTree(dir_);
  RemoveTree(work_);
}

Result ToolFixture::Rastel(std::vector<std::string> args) {
  args.insert(args.begin(), tool_);
  return RunProgram(args);
}

}  // namespace tool_test
