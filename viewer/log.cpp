/*
 * Appends stamped lines to a text file and renames the file when it would grow too large.
 * LoadLogSettings only reads and checks the INI; nothing is logged until StartLog makes the
 * settings current. The level functions ask Logging first and then call Write, and both take
 * logGuard, which is not recursive, so neither may be called with it held.
 */
#include "log.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace rastel_view {

namespace {

std::mutex logGuard;
LogSettings current;

std::string Read(const std::string& path, const char* section, const char* key) {
  char buffer[MAX_PATH + 16];
  // With an empty default, a missing key and an empty value look the same to the callers.
  GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, path.c_str());
  return buffer;
}

// The key's number, `fallback` when it is missing, or -1 when it is not a
// number in [low, high].
long ReadNumber(const std::string& path, const char* section, const char* key, long fallback,
                long low, long high) {
  std::string text = Read(path, section, key);
  if (text.empty()) return fallback;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // Text after the number, as in "12x", also gives -1. That value can mark an error because both
  // callers use ranges that start at 0 or above.
  return (*end == 0 && v >= low && v <= high) ? v : -1;
}

void Write(const char* level, const std::string& text) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  std::string line = std::string(stamp) + level + " ";
  for (char c : text) {
    if (c == '\n')
      line += " | ";
    else if (c != '\r')
      line += c;
  }
  line += "\r\n";

  // Held from the size check to the write, so two threads cannot both rename the file or use a
  // mixture of old and new settings.
  std::lock_guard<std::mutex> lock(logGuard);
  const std::string& file = current.file;
  unsigned long long limit = static_cast<unsigned long long>(current.sizeKb) * 1024;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data)) {
    unsigned long long size =
        (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // With a limit of 1024 bytes and 1000 in the file, a line of 24 still fits and one of 25
    // causes the rename. An empty file is not renamed, however long the line.
    if (size > 0 && size + line.size() > limit)
      MoveFileExA(file.c_str(), (file + ".1").c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  // The file is opened and closed for each line, so no handle stands in the way of the rename, and
  // OPEN_ALWAYS creates the new file after it.
  HANDLE h = CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;  // a log that cannot be written is not a failure
  DWORD written = 0;
  WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(h);
}

}  // namespace

LogSettings LoadLogSettings(const std::string& iniPath, std::string& problems) {
  LogSettings s;
  long level = ReadNumber(iniPath, "logging", "level", kLogOff, kLogOff, kLogInformation);
  if (level < 0) problems += "[logging] level is not 0, 1, 2 or 3; logging is off\n";
  s.level = level < 0 ? kLogOff : static_cast<int>(level);
  long size = ReadNumber(iniPath, "logging", "size_kb", 1024, 1, 1024 * 1024);
  if (size < 0) problems += "[logging] size_kb is not a number from 1 to 1048576; 1024 is used\n";
  s.sizeKb = size < 0 ? 1024 : static_cast<int>(size);
  s.file = Read(iniPath, "logging", "file");
  if (s.file.empty()) {
    size_t slash = iniPath.find_last_of("\\/");
    // The folder keeps its final slash; an INI path without a folder gives the bare file name.
    s.file = (slash == std::string::npos ? std::string() : iniPath.substr(0, slash + 1)) +
             "rastel-view.log";
  }
  return s;
}

void StartLog(const LogSettings& settings) {
  std::lock_guard<std::mutex> lock(logGuard);
  current = settings;
}

bool Logging(int level) {
  std::lock_guard<std::mutex> lock(logGuard);
  // Levels include those below them: at 2, errors (1) and warnings (2) pass and information (3)
  // does not.
  return current.level >= level && !current.file.empty();
}

void LogError(const std::string& text) {
  if (Logging(kLogErrors)) Write("error", text);
}

void LogWarning(const std::string& text) {
  if (Logging(kLogWarnings)) Write("warning", text);
}

void LogInfo(const std::string& text) {
  if (Logging(kLogInformation)) Write("info", text);
}

}  // namespace rastel_view
