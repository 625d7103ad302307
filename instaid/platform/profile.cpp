// The profile functions over instaid/profile_text.h.  A file is read and
// taken apart on every call, except while it has changes not yet written:
// those stay in a cache of one file and go to the disk together, whole,
// through a temporary file renamed over the old one.  Writing the file at
// every change would make a run of n changes cost n times the file.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "instaid/platform/replace.h"
#include "instaid/platform/win32.h"
#include "instaid/profile_text.h"

namespace {

using instaid::ProfileText;

constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool ReadAll(HANDLE file, std::string& text) {
  const DWORD size = GetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE) return false;
  text.resize(size);
  DWORD read = 0;
  if (!ReadFile(file, text.data(), size, &read, nullptr)) return false;
  text.resize(read);
  return true;
}

bool Reachable(LPCSTR fileName);

// The one file with pending changes.
struct Pending {
  std::string fileName;
  ProfileText profile;
};

std::unique_ptr<Pending>& Cache() {
  // Written out when the process ends, like any other flush.
  struct Holder {
    std::unique_ptr<Pending> pending;
    ~Holder() {
      if (pending)
        instaid::platform::ReplaceFileBytes(pending->fileName.c_str(), pending->profile.Unparse());
    }
  };
  static Holder holder;
  return holder.pending;
}

// Writes the pending changes and forgets them, whether the write succeeds
// or not: a change that could not be written must not reach the file later.
BOOL Flush() {
  std::unique_ptr<Pending> pending = std::move(Cache());
  if (!pending) return TRUE;
  if (!Reachable(pending->fileName.c_str())) return FALSE;
  return instaid::platform::ReplaceFileBytes(pending->fileName.c_str(), pending->profile.Unparse())
             ? TRUE
             : FALSE;
}

// The file taken apart, or nothing when it exists but cannot be read (then
// with the last error set).  A missing file is an empty profile.  Opening
// the file also tells whether another program holds it exclusively.
std::unique_ptr<ProfileText> Load(LPCSTR fileName) {
  HANDLE file = CreateFileA(fileName, GENERIC_READ, kShared, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string text;
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
  } else {
    const bool read = ReadAll(file, text);
    CloseHandle(file);
    if (!read) return nullptr;
  }
  return std::make_unique<ProfileText>(ProfileText::Parse(text));
}

// Whether the file can be opened by a sharing opener now (it may be
// missing): a file held exclusively by another program is never written.
bool Reachable(LPCSTR fileName) {
  HANDLE file = CreateFileA(fileName, GENERIC_READ, kShared, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  CloseHandle(file);
  return true;
}

BOOL Write(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  if (section == nullptr && key == nullptr && value == nullptr) return Flush();
  if (section == nullptr || fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::unique_ptr<Pending>& cache = Cache();
  if (cache && cache->fileName != fileName) Flush();
  // With changes pending the file is checked when they are written.
  if (!cache && !Reachable(fileName)) return FALSE;
  std::unique_ptr<ProfileText> loaded;
  ProfileText* profile = cache ? &cache->profile : nullptr;
  if (profile == nullptr) {
    loaded = Load(fileName);
    if (!loaded) return FALSE;
    profile = loaded.get();
  }
  bool changed;
  if (key == nullptr) {
    changed = profile->DeleteSection(section);
  } else if (value == nullptr) {
    changed = profile->Delete(section, key);
  } else {
    changed = profile->Set(section, key, value);
  }
  if (changed && !cache) {
    cache = std::make_unique<Pending>(Pending{fileName, std::move(*loaded)});
  }
  return TRUE;
}

DWORD Get(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
          LPCSTR fileName) {
  std::string_view fallback = defaultValue == nullptr ? "" : defaultValue;
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  std::string value(fallback);
  std::unique_ptr<ProfileText> loaded;
  ProfileText* profile = nullptr;
  const std::unique_ptr<Pending>& cache = Cache();
  if (fileName != nullptr && cache && cache->fileName == fileName) {
    profile = &cache->profile;
  } else if (fileName != nullptr) {
    loaded = Load(fileName);
    profile = loaded.get();
  }
  const instaid::ProfileKey* k = profile == nullptr ? nullptr : profile->Find(section, key);
  if (k != nullptr && k->hasValue) value = k->value;
  const std::string_view shown = instaid::Unquoted(value);
  const size_t n = shown.size() < size - 1 ? shown.size() : size - 1;
  std::memcpy(buffer, shown.data(), n);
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
