// The INI merge on arbitrary source and target files.  The input is
// MODE SOURCE [0xFF TARGET]: bit 0 of the first byte picks copy mode, its
// other bits n make the n-th step that writes a file fail (0: none), the
// first 0xFF byte after it ends the source, the rest is the target (none
// when there is no 0xFF).  A merge whose failing step was reached must
// leave the target exactly as it was.  Exceptions are not caught here:
// only running out of memory may throw, anything else is a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "instaid/merge.h"
#include "instaid/platform/replace.h"

namespace {

std::string dir;

void RemoveFiles() {
  unlink((dir + "/source.ini").c_str());
  unlink((dir + "/target.ini").c_str());
  rmdir(dir.c_str());
}

const std::string& Dir() {
  if (dir.empty()) {
    char name[] = "/tmp/instaid-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    dir = name;
    std::atexit(RemoveFiles);
  }
  return dir;
}

bool Get(const std::string& file, std::string& bytes) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return false;
  bytes.clear();
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
  std::fclose(f);
  return true;
}

void Put(const std::string& file, std::string_view bytes) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  const bool copyMode = (data[0] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t split = rest.find('\xff');
  const std::string_view source = rest.substr(0, split);
  const std::string source_file = Dir() + "/source.ini";
  const std::string target_file = Dir() + "/target.ini";
  Put(source_file, source);
  unlink(target_file.c_str());
  if (split != std::string_view::npos) Put(target_file, rest.substr(split + 1));
  const unsigned failAt = data[0] >> 1;
  instaid::test_hooks::FailWriteStep(failAt, false);
  instaid::MergeFiles(copyMode, source_file.c_str(), target_file.c_str());
  const bool failed = failAt != 0 && instaid::test_hooks::WriteSteps() >= failAt;
  instaid::test_hooks::FailWriteStep(0, false);
  if (failed) {
    std::string now;
    const bool exists = Get(target_file, now);
    if (exists != (split != std::string_view::npos)) std::abort();
    if (exists && now != rest.substr(split + 1)) std::abort();
  }

  // The list merge keeps the existing list as its start.
  const std::string_view target = split == std::string_view::npos ? "" : rest.substr(split + 1);
  for (char d : {',', '|', ';'}) {
    const std::string merged = instaid::MergeDelimitedList(target, source, d);
    if (!target.empty() && merged.compare(0, target.size(), target) != 0) std::abort();
  }
  // Separation only ever adds CR LF pairs.
  const std::string separated = instaid::SeparatedSections(source);
  if (separated.size() < source.size() || (separated.size() - source.size()) % 2 != 0) std::abort();
  return 0;
}
