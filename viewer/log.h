// The viewer's log: [logging] of rastel-view.ini.
//
//   level=0|1|2|3   0 off; 1 errors: every message the viewer shows, with the
//                   same text (files that cannot be opened, pages that cannot
//                   be decoded or drawn, archive DLLs that cannot be loaded
//                   or opened, documents no archive has); 2 warnings as well:
//                   settings out of range, archive DLLs passed over after
//                   their message, cache entries that cannot be kept or
//                   removed; 3 information as well: start and exit, every
//                   file opened, every archive asked and what it answered,
//                   cache hits and removals
//   file=PATH       the log file (default: rastel-view.log beside the INI)
//   size_kb=N       when a line would take the file past N KB, the file is
//                   renamed to PATH.1 (replacing an older one) and a new one
//                   begun: at most two files, each at most N KB
//
// A line: "YYYY-MM-DD HH:MM:SS LEVEL text" with LEVEL one of "error",
// "warning", "info", lines ended by CR LF; a text of several lines is joined
// with " | ".  Logging may be called from any thread.
#pragma once

#include <string>

namespace rastel_view {

enum LogLevel { kLogOff = 0, kLogErrors = 1, kLogWarnings = 2, kLogInformation = 3 };

struct LogSettings {
  int level = kLogOff;
  std::string file;
  int sizeKb = 1024;
};

// [logging] of the INI `iniPath`; values out of range fall back to their
// defaults (and are noted in `problems`, one line each).
LogSettings LoadLogSettings(const std::string& iniPath, std::string& problems);
// Logging from now on follows `settings`.
void StartLog(const LogSettings& settings);
bool Logging(int level);
void LogError(const std::string& text);
void LogWarning(const std::string& text);
void LogInfo(const std::string& text);

}  // namespace rastel_view
