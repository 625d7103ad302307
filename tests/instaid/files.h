// Files for the instaid tests: a fresh folder per test, whole-file bytes.
#ifndef TESTS_INSTAID_FILES_H
#define TESTS_INSTAID_FILES_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace instaid_test {

// A new empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The full name of `name` in the folder, as the library gets it.
  std::string File(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

void WriteBytes(const std::string& file, const std::string& bytes);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadBytes(const std::string& file);
// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& folder);
// Bytes with CR, LF and other control characters spelled out, for messages.
std::string Shown(const std::optional<std::string>& bytes);

}  // namespace instaid_test

#endif
