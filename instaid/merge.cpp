#include "instaid/merge.h"

#include <cstdint>
#include <new>
#include <vector>

#include "instaid/file.h"
#include "instaid/instaid.h"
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

bool IsLineBlank(char c) { return c == ' ' || c == '\t'; }

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The target's whole value of `key` ("" when missing).  The buffer grows
// until the value fits with room to spare: a value cut at the buffer size
// would be written back cut by a list merge, losing the rest of the list.
// Two spare characters, because the platform hands out a quoted value that
// just overflows with its closing quote dropped, one shorter than full.
std::string ReadValue(const std::string& section, const std::string& key, const char* target) {
  std::vector<char> buffer;
  for (DWORD size = 900;; size *= 2) {
    buffer.assign(size, '\0');
    const DWORD n =
        GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(), size, target);
    if (n + 2 < size) return std::string(buffer.data(), n);
    if (size > 0x20000000u) throw std::bad_alloc();
  }
}

void WriteValue(const std::string& section, const std::string& key, const char* value,
                const char* target) {
  // A refused write is lost silently; the merge goes on with the next entry.
  WritePrivateProfileStringA(section.c_str(), key.c_str(), value, target);
}

// Merge mode without a directive: only a missing or empty value is set, so
// an update never overwrites what the user has chosen.
void ApplyPlain(const std::string& section, const std::string& key, const std::string& value,
                const char* target) {
  if (ReadValue(section, key, target).empty()) WriteValue(section, key, value.c_str(), target);
}

void ApplyEntry(bool copyMode, const std::string& section, const std::string& key,
                const std::string& value, const char* target) {
  if (copyMode) {
    WriteValue(section, key, value.c_str(), target);  // directives are text here
    return;
  }
  if (value.find('{') == std::string::npos) {
    ApplyPlain(section, key, value, target);
    return;
  }
  if (Contains(value, kDelete)) {
    WriteValue(section, key, nullptr, target);
    return;
  }
  if (Contains(value, kUpdate)) {
    WriteValue(section, key, ReplaceAll(value, kUpdate, "").c_str(), target);
    return;
  }
  for (const ListDirective& d : kListDirectives) {
    if (!Contains(value, d.marker)) continue;
    const std::string existing = ReplaceAll(ReadValue(section, key, target), d.marker, "");
    const std::string added = ReplaceAll(value, d.marker, "");
    WriteValue(section, key, MergeDelimitedList(existing, added, d.delimiter).c_str(), target);
    return;
  }
  ApplyPlain(section, key, value, target);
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
    ApplyEntry(copyMode, section, line.substr(0, eq), line.substr(eq + 1), targetFile);
  }
  // Hands the profile writes to the file before the final pass reads it
  // (the documented cache flush; it changes nothing on the file itself).
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, targetFile);
  SeparateSections(targetFile);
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

void SeparateSections(const char* target) {
  File file;
  std::string text;
  if (!file.Open(target, File::Access::ReadWrite) || !file.ReadAll(text)) return;
  const std::string separated = SeparatedSections(text);
  if (separated == text) return;
  // The file is truncated and written anew; should that fail part way, the
  // old content goes back rather than leaving the user's settings cut off.
  if (!file.Rewrite(separated)) file.Rewrite(text);
}

}  // namespace instaid

extern "C" INSTAID_EXPORT int32_t INSTAID_API FastMergeINIFiles(int32_t mode,
                                                                const char* sourceFile,
                                                                const char* targetFile) {
  if (sourceFile == nullptr || targetFile == nullptr) return 1;
  try {
    instaid::MergeFiles(mode == 1, sourceFile, targetFile);
  } catch (...) {
    // Nothing reaches the installer: the merge stops where it failed (only
    // memory can run out), with every entry before it applied.
  }
  return 1;
}
