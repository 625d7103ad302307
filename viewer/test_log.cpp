/*
 * Appends event lines to a log that stays open once opened; while g_log is null, TestLog does
 * nothing.
 */
#include "test_log.h"

#include <cstdio>

namespace rastel_view {

namespace {
std::FILE* g_log = nullptr;
}

void OpenTestLog(const std::string& path) {
  if (!g_log) g_log = std::fopen(path.c_str(), "a");
}

bool TestLogging() { return g_log != nullptr; }

void TestLog(const std::string& line) {
  if (!g_log) return;
  std::string text = line;
  // Line breaks become spaces to keep one line per event.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(g_log, "%s\n", text.c_str());
  std::fflush(g_log);
}

}  // namespace rastel_view
