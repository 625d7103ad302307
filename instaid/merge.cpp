#include "instaid/merge.h"

#include <cstdint>
#include <new>
#include <optional>

#include "instaid/file.h"
#include "instaid/instaid.h"
#include "instaid/profile_text.h"
#include "instaid/target_lock.h"
#include "instaid/win32.h"

namespace instaid {

namespace {

constexpr std::string_view kDelete = "{_DELETE_}";
constexpr std::string_view kUpdate = "{_UPDATE_}";

struct ListDirective {
  std::string_view marker;
  char delimiter;
};
// Tried in this order; the first one present decides the delimiter.
constexpr ListDirective kListDirectives[] = {
    {"{_ADD_VALUES_TO_COMMA_DELIMITED_LIST_}", ','},
    {"{_ADD_VALUES_TO_BAR_DELIMITED_LIST_}", '|'},
    {"{_ADD_VALUES_TO_SEMICOLON_DELIMITED_LIST_}", ';'},
};

// `name` as a full path, resolved against the current folder (a relative
// name is the caller's, not the system folder's); as given where it cannot
// be resolved.
std::string FullPath(const char* name) {
#ifdef _WIN32
  char buffer[MAX_PATH];
  const DWORD n = GetFullPathNameA(name, MAX_PATH, buffer, nullptr);
  if (n > 0 && n < MAX_PATH) return std::string(buffer, n);
  if (n >= MAX_PATH) {
    std::string longer(n, '\0');
    const DWORD m = GetFullPathNameA(name, n, longer.data(), nullptr);
    if (m > 0 && m < n) return longer.substr(0, m);
  }
#endif
  return name;
}

bool IsLineBlank(char c) { return c == ' ' || c == '\t'; }

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The target as the merge sees it: its bytes before the merge, and a copy
// taken apart once that every write is applied to as well, so that reading
// a value costs no pass over the file.  A write that fails, or a file that
// does not hold what the writes made, puts the old bytes back.
class Target {
 public:
  explicit Target(const char* path) : path_(path) {}

  // Reads the target (a missing one is empty).  False when it exists but
  // cannot be read, is not a file, or is held by another program: the
  // merge then leaves it alone.
  bool Load() {
    File file;
    std::string text;
    if (file.Open(path_, File::Access::ReadShared)) {
      if (!file.ReadAll(text)) return false;
      original_ = text;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
      return false;
    }
    copy_ = ProfileText::Parse(text);
    return true;
  }

  // The value a read of the target hands out: the whole value, without
  // a pair of quotes around it ("" when missing).
  std::string Read(const std::string& section, const std::string& key) {
    const ProfileKey* k = copy_.Find(section, key);
    return k == nullptr || !k->hasValue ? std::string() : std::string(Unquoted(k->value));
  }

  // Writes `value` to `key` (null deletes it) in the copy; the file gets
  // the copy whole at Commit.  A write that changes nothing is not made:
  // the system would leave the file alone too.
  bool Write(const std::string& section, const std::string& key, const char* value) {
    const bool changes =
        value != nullptr ? copy_.Set(section, key, value) : copy_.Delete(section, key);
    if (changes) changed_ = true;
    return true;
  }

  // Writes the copy to the file, whole, and checks that the file holds it:
  // a write lost on a full disk is not always reported, but a file cut
  // short no longer holds the keys it should.  The copy is what the
  // system's profile functions would make of the same writes; written
  // whole it costs one pass however many keys change (the system's
  // functions rewrite the file at every call), and it keeps what those
  // functions cannot hold (values of 32 K characters or more, a zero byte
  // in the file) instead of losing the merge.
  bool Commit() {
    if (!changed_) return true;
    const std::string bytes = copy_.Unparse();
    {
      File file;
      const bool open = original_ ? file.Open(path_, File::Access::ReadWrite) : file.Create(path_);
      if (!open || !file.Rewrite(bytes)) return false;
    }
    File file;
    std::string text;
    if (!file.Open(path_, File::Access::ReadShared) || !file.ReadAll(text)) return false;
    if (text != bytes) return false;
    ProfileText written = ProfileText::Parse(text);
    return SameKeys(copy_, written);
  }

  // Puts the target back as it was before the merge: its old bytes, or no
  // file when there was none.  Through a new file where the platform can,
  // else over the old content in place, which needs no room that the
  // file does not already have.
  void PutBack() {
    if (!original_) {
      DeleteFileA(path_);
      return;
    }
    File file;
    std::string text;
    if (!file.Open(path_, File::Access::ReadWrite)) return;
    if (file.ReadAll(text) && text == *original_) return;
    if (!file.Rewrite(*original_)) file.Overwrite(*original_);
  }

 private:
  const char* path_;
  std::optional<std::string> original_;  // nothing: there was no file
  ProfileText copy_;
  bool changed_ = false;
};

// Merge mode without a directive: only a missing or empty value is set, so
// an update never overwrites what the user has chosen.
bool ApplyPlain(Target& target, const std::string& section, const std::string& key,
                const std::string& value) {
  return !target.Read(section, key).empty() || target.Write(section, key, value.c_str());
}

// Applies one entry; false when a write to the target failed.
bool ApplyEntry(bool copyMode, Target& target, const std::string& section, const std::string& key,
                const std::string& value) {
  if (copyMode) return target.Write(section, key, value.c_str());  // directives are text here
  if (value.find('{') == std::string::npos) return ApplyPlain(target, section, key, value);
  if (Contains(value, kDelete)) return target.Write(section, key, nullptr);
  if (Contains(value, kUpdate)) {
    return target.Write(section, key, ReplaceAll(value, kUpdate, "").c_str());
  }
  for (const ListDirective& d : kListDirectives) {
    if (!Contains(value, d.marker)) continue;
    const std::string existing = ReplaceAll(target.Read(section, key), d.marker, "");
    const std::string added = ReplaceAll(value, d.marker, "");
    return target.Write(section, key, MergeDelimitedList(existing, added, d.delimiter).c_str());
  }
  return ApplyPlain(target, section, key, value);
}

// Applies every complete line of `text`; false when a write failed.
bool ApplyEntries(bool copyMode, std::string_view text, Target& target) {
  std::string section;
  std::string line;
  size_t cursor = 0;
  // The text after the last CR is not a complete line and is not applied.
  while (ReadIniLine(text, cursor, line)) {
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']', 1);
      section =
          (close == std::string::npos || close == 1) ? std::string() : line.substr(1, close - 1);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0 || section.empty()) continue;
    if (!ApplyEntry(copyMode, target, section, line.substr(0, eq), line.substr(eq + 1))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void MergeFiles(bool copyMode, const char* sourceFile, const char* targetFile) {
  std::string text;
  {
    File source;
    // A source that cannot be read brings nothing: the target stays as it is.
    if (!source.Open(sourceFile, File::Access::Read) || !source.ReadAll(text)) return;
  }
  // The source is text: it ends at its first zero byte.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));

  // Every name is taken from the current folder, as the caller gave it.
  const std::string path = FullPath(targetFile);
  // One merge at a time into this target: a merge beside it would write
  // back what it read before this one's writes.
  const TargetLock lock(path);
  Target target(path.c_str());
  if (!target.Load()) return;
  bool applied;
  try {
    applied = ApplyEntries(copyMode, text, target) && target.Commit();
  } catch (const std::bad_alloc&) {
    applied = false;
  }
  // A merge that could not be made whole is not made at all: the user's
  // settings are worth more than a half-done update.
  if (!applied || !SeparateSections(path.c_str())) target.PutBack();
}

bool ReadIniLine(std::string_view text, size_t& cursor, std::string& line) {
  if (cursor > text.size()) cursor = text.size();
  const size_t cr = text.find('\r', cursor);
  const bool more = cr != std::string_view::npos;
  std::string_view rest = text.substr(cursor, more ? cr - cursor : std::string_view::npos);
  while (!rest.empty() && IsLineBlank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && IsLineBlank(rest.back())) rest.remove_suffix(1);
  line.assign(rest);
  // The CR and the character after it (normally LF) end the line.
  cursor = more ? (cr + 2 < text.size() ? cr + 2 : text.size()) : text.size();
  return more;
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
  if (find.empty()) return std::string(text);
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(find, from)) != std::string_view::npos; from = at + find.size()) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
  }
  out.append(text.substr(from));
  return out;
}

std::string MergeDelimitedList(std::string_view existing, std::string_view added, char delimiter) {
  if (existing.empty()) return std::string(added);
  const std::string d(1, delimiter);
  std::string list = d + std::string(existing) + d;
  size_t from = 0;
  while (from <= added.size()) {
    size_t end = added.find(delimiter, from);
    if (end == std::string_view::npos) end = added.size();
    const std::string_view item = added.substr(from, end - from);
    if (!item.empty() && list.find(d + std::string(item) + d) == std::string::npos) {
      list.append(item);
      list.append(d);
    }
    from = end + 1;
  }
  return list.substr(1, list.size() - 2);
}

// A "[" gets an empty line before it when it starts a line (CR LF before it)
// that does not follow an empty line (CR LF CR LF before it), and when it is
// at least four characters after the previous "[" or the start of the text.
// A "[" inside a line is left alone.
std::string SeparatedSections(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t cursor = 0;
  for (;;) {
    const size_t p = text.find('[', cursor);
    if (p == std::string_view::npos) {
      out.append(text.substr(cursor));
      return out;
    }
    const bool addLine =
        p >= cursor + 4 && text.substr(p - 2, 2) == "\r\n" && text.substr(p - 4, 4) != "\r\n\r\n";
    out.append(text.substr(cursor, p - cursor));
    out.append(addLine ? "\r\n[" : "[");
    cursor = p + 1;
  }
}

bool SeparateSections(const char* target) {
  File file;
  std::string text;
  if (!file.Open(target, File::Access::ReadWrite) || !file.ReadAll(text)) return true;
  const std::string separated = SeparatedSections(text);
  return separated == text || file.Rewrite(separated);
}

}  // namespace instaid

extern "C" INSTAID_EXPORT int32_t INSTAID_API FastMergeINIFiles(int32_t mode,
                                                                const char* sourceFile,
                                                                const char* targetFile) {
  if (sourceFile == nullptr || targetFile == nullptr) return 1;
  try {
    instaid::MergeFiles(mode == 1, sourceFile, targetFile);
  } catch (...) {
    // Nothing reaches the installer (only memory can run out, and the
    // merge has then put the target back as it was).
  }
  return 1;
}
