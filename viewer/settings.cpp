/*
 * Finds the settings file and carries a Settings to and from it, one key at a time, through the
 * Windows profile functions. Loading starts from the defaults in the struct and replaces a value
 * only when its text passes the checks, so a missing or damaged file still gives usable settings.
 * The path from SettingsPath is what LoadSettings and SaveSettings expect; nothing is cached
 * between calls.
 */
#include "settings.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace rastel_view {

namespace {

// The profile functions look for a bare file name in the Windows folder, so a chosen name is made
// absolute first. A result too long for the buffer leaves the path as given.
std::string FullPath(const std::string& path) {
  char buffer[MAX_PATH];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : path;
}

std::string ProgramFolder() {
  char buffer[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A return equal to the buffer size means the path was cut off; it is then treated as unknown,
  // and the folder becomes ".".
  std::string path(buffer, n < sizeof buffer ? n : 0);
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string Read(const std::string& path, const char* section, const char* key) {
  char buffer[MAX_PATH + 16];
  GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, path.c_str());
  return buffer;
}

int ReadInt(const std::string& path, const char* section, const char* key, int fallback) {
  std::string text = Read(path, section, key);
  if (text.empty()) return fallback;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "12px" stops at the p and gives the fallback, as does
  // anything outside -99999 to 99999.
  return (*end == 0 && v > -100000 && v < 100000) ? static_cast<int>(v) : fallback;
}

void Write(const std::string& path, const char* section, const char* key, const std::string& v) {
  WritePrivateProfileStringA(section, key, v.c_str(), path.c_str());
}

}  // namespace

std::string SettingsPath(const std::string& chosen) {
  if (!chosen.empty()) return FullPath(chosen);
  std::string beside = ProgramFolder() + "\\rastel-view.ini";
  if (GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return beside;
  char appData[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("APPDATA", appData, sizeof appData);
  // Without a usable APPDATA the path beside the program is returned even though no file exists
  // there yet.
  if (n > 0 && n < sizeof appData) return std::string(appData) + "\\rastel-view.ini";
  return beside;
}

Settings LoadSettings(const std::string& path) {
  Settings s;
  std::string zoom = Read(path, "view", "zoom");
  unsigned num = 0, den = 0;
  char extra = 0;
  if (zoom == "fit-width") {
    // "fit-page" needs no case of its own: it matches neither test and leaves the default, as
    // unknown text does.
    s.zoomMode = ZoomMode::FitWidth;
  } else if (std::sscanf(zoom.c_str(), "%u/%u%c", &num, &den, &extra) == 2 && num >= 1 &&
             den >= 1 && num <= 64 && den <= 64) {
    s.zoomMode = ZoomMode::Fixed;
    s.zoom = Reduced({num, den});
  }
  s.grey = ReadInt(path, "view", "grey", 1) != 0;
  s.trueShape = ReadInt(path, "view", "true-shape", 1) != 0;
  s.thumbnails = ReadInt(path, "view", "thumbnails", 0) != 0;
  s.backgroundDecode = ReadInt(path, "cache", "background", 1) != 0;
  s.left = ReadInt(path, "window", "left", 0);
  s.top = ReadInt(path, "window", "top", 0);
  s.width = ReadInt(path, "window", "width", 0);
  s.height = ReadInt(path, "window", "height", 0);
  // Too small in either direction drops both, so 800 by 100 becomes 0 by 0, the system's choice.
  if (s.width < 200 || s.height < 150) s.width = s.height = 0;
  s.maximized = ReadInt(path, "window", "maximized", 0) != 0;
  s.folder = Read(path, "files", "folder");
  for (int i = 1; i <= kRecentFiles; ++i) {
    std::string file = Read(path, "files", ("recent" + std::to_string(i)).c_str());
    if (!file.empty()) s.recent.push_back(file);
  }
  return s;
}

// The background setting of [cache] is not written, so a value put there by hand stays.
void SaveSettings(const std::string& path, const Settings& s) {
  std::string zoom = s.zoomMode == ZoomMode::FitPage ? "fit-page"
                     : s.zoomMode == ZoomMode::FitWidth
                         ? "fit-width"
                         : std::to_string(s.zoom.num) + "/" + std::to_string(s.zoom.den);
  Write(path, "view", "zoom", zoom);
  Write(path, "view", "grey", s.grey ? "1" : "0");
  Write(path, "view", "true-shape", s.trueShape ? "1" : "0");
  Write(path, "view", "thumbnails", s.thumbnails ? "1" : "0");
  // A width of 0 means no size is known; the position and size already in the file are then kept.
  if (s.width > 0) {
    Write(path, "window", "left", std::to_string(s.left));
    Write(path, "window", "top", std::to_string(s.top));
    Write(path, "window", "width", std::to_string(s.width));
    Write(path, "window", "height", std::to_string(s.height));
  }
  Write(path, "window", "maximized", s.maximized ? "1" : "0");
  Write(path, "files", "folder", s.folder);
  for (int i = 1; i <= kRecentFiles; ++i) {
    std::string key = "recent" + std::to_string(i);
    if (i <= static_cast<int>(s.recent.size()))
      Write(path, "files", key.c_str(), s.recent[i - 1]);
    else
      WritePrivateProfileStringA("files", key.c_str(), nullptr, path.c_str());
  }
}

void RememberFile(Settings& s, const std::string& file) {
  for (size_t i = 0; i < s.recent.size(); ++i)
    if (lstrcmpiA(s.recent[i].c_str(), file.c_str()) == 0) {
      s.recent.erase(s.recent.begin() + static_cast<long>(i));
      break;
    }
  s.recent.insert(s.recent.begin(), file);
  if (s.recent.size() > kRecentFiles) s.recent.resize(kRecentFiles);
}

}  // namespace rastel_view
