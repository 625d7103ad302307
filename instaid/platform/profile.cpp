// The profile functions over whole-file rewrites.  A profile file is read
// into sections of keys and written back whole when a write changes it;
// lines are split at CR or LF, blanks around names and values and empty lines
// do not survive a rewrite.  This is how the Windows functions treat a file,
// and the merge's results depend on it byte for byte.
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "instaid/platform/win32.h"

namespace {

struct ProfileKey {
  std::string name;
  bool hasValue = false;
  std::string value;
};

struct ProfileSection {
  std::string name;
  std::vector<ProfileKey> keys;
};

// The lines before the first header form a first section without a name;
// sections without a name are written without a header.
using Profile = std::vector<ProfileSection>;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1a';
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// A file saved as UTF-8 with its byte-order mark keeps the mark; the text
// after it is read and written as it stands.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool HasUtf8Mark(std::string_view text) { return text.substr(0, kUtf8Mark.size()) == kUtf8Mark; }

Profile Parse(std::string_view text) {
  if (HasUtf8Mark(text)) text.remove_prefix(kUtf8Mark.size());
  Profile profile(1);
  ProfileSection* section = &profile.back();
  const ProfileKey* previous = nullptr;
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    if (line.front() == '[') {
      const size_t close = line.find(']', 1);
      if (close != std::string_view::npos) {
        profile.push_back(ProfileSection{std::string(Trim(line.substr(1, close - 1))), {}});
        section = &profile.back();
        previous = nullptr;
        continue;
      }
      // A "[" without "]" is an ordinary line.
    }
    ProfileKey key;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      key.name = std::string(line);
    } else {
      key.name = std::string(Trim(line.substr(0, eq)));
      key.hasValue = true;
      key.value = std::string(TrimLeft(line.substr(eq + 1)));
    }
    if (!key.name.empty() || previous == nullptr || !previous->name.empty()) {
      section->keys.push_back(std::move(key));
      previous = &section->keys.back();
    }
  }
  return profile;
}

std::string Unparse(const Profile& profile) {
  std::string out;
  for (const ProfileSection& section : profile) {
    if (!section.name.empty()) out += "[" + section.name + "]\r\n";
    for (const ProfileKey& key : section.keys) {
      out += key.name;
      if (key.hasValue) out += "=" + key.value;
      out += "\r\n";
    }
  }
  return out;
}

// Lookups compare the names without their surrounding blanks; only the
// first section of a name is searched.
ProfileSection* FindSection(Profile& profile, std::string_view name) {
  name = Trim(name);
  for (ProfileSection& section : profile) {
    if (SameName(section.name, name)) return &section;
  }
  return nullptr;
}

ProfileKey* FindKey(ProfileSection& section, std::string_view name) {
  name = Trim(name);
  for (ProfileKey& key : section.keys) {
    if (SameName(key.name, name)) return &key;
  }
  return nullptr;
}

// Deletion compares names exactly as given (case aside).
bool DeleteKey(Profile& profile, std::string_view sectionName, std::string_view keyName) {
  for (ProfileSection& section : profile) {
    if (!SameName(section.name, sectionName)) continue;
    for (auto it = section.keys.begin(); it != section.keys.end(); ++it) {
      if (SameName(it->name, keyName)) {
        section.keys.erase(it);
        return true;
      }
    }
  }
  return false;
}

bool DeleteSection(Profile& profile, std::string_view name) {
  for (auto it = profile.begin(); it != profile.end(); ++it) {
    if (SameName(it->name, name)) {
      profile.erase(it);
      return true;
    }
  }
  return false;
}

bool SetValue(Profile& profile, std::string_view sectionName, std::string_view keyName,
              std::string_view value) {
  ProfileSection* section = FindSection(profile, sectionName);
  if (section == nullptr) {
    profile.push_back(ProfileSection{std::string(TrimLeft(sectionName)), {}});
    section = &profile.back();
  }
  ProfileKey* key = FindKey(*section, keyName);
  if (key == nullptr) {
    section->keys.push_back(ProfileKey{std::string(TrimLeft(keyName)), false, {}});
    key = &section->keys.back();
  }
  value = TrimLeft(value);
  if (key->hasValue && key->value == value) return false;
  key->hasValue = true;
  key->value = std::string(value);
  return true;
}

bool ReadAll(HANDLE file, std::string& text) {
  const DWORD size = GetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE) return false;
  text.resize(size);
  DWORD read = 0;
  if (!ReadFile(file, text.data(), size, &read, nullptr)) return false;
  text.resize(read);
  return true;
}

constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE;

BOOL Write(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  if (section == nullptr || fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;  // includes the cache flush request: there is no cache
  }
  HANDLE file = CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, kShared, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string text;
  if (file == INVALID_HANDLE_VALUE) {
    // Only a file that is not there is made anew; one that exists but
    // cannot be opened is never overwritten.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return FALSE;
  } else if (!ReadAll(file, text)) {
    CloseHandle(file);
    return FALSE;
  }
  Profile profile = Parse(text);
  bool changed;
  if (key == nullptr) {
    changed = DeleteSection(profile, section);
  } else if (value == nullptr) {
    changed = DeleteKey(profile, section, key);
  } else {
    changed = SetValue(profile, section, key, value);
  }
  BOOL ok = TRUE;
  if (changed) {
    const std::string out =
        (HasUtf8Mark(text) ? std::string(kUtf8Mark) : std::string()) + Unparse(profile);
    if (file == INVALID_HANDLE_VALUE) {
      file = CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, kShared, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return FALSE;
    }
    DWORD written = 0;
    ok = SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
         WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr) &&
         SetEndOfFile(file);
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return ok;
}

DWORD Get(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
          LPCSTR fileName) {
  std::string_view fallback = defaultValue == nullptr ? "" : defaultValue;
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  std::string value(fallback);
  HANDLE file = fileName == nullptr ? INVALID_HANDLE_VALUE
                                    : CreateFileA(fileName, GENERIC_READ, kShared, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    std::string text;
    const bool read = ReadAll(file, text);
    CloseHandle(file);
    if (read) {
      Profile profile = Parse(text);
      ProfileSection* s = FindSection(profile, section);
      ProfileKey* k = s == nullptr ? nullptr : FindKey(*s, key);
      if (k != nullptr && k->hasValue) value = k->value;
    }
  }
  // A value quoted as a whole is handed out without its quotes.
  if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  const size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                               DWORD size, LPCSTR fileName) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  if (section == nullptr || key == nullptr) return 0;  // name listings are not served
  try {
    return Get(section, key, defaultValue, buffer, size, fileName);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  try {
    return Write(section, key, value, fileName);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}
