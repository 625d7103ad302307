// A progress bar on standard error for the commands that run over many
// pages: only on a terminal, and only once the work has taken long enough
// for someone to wonder (half a second; RASTEL_PROGRESS_AFTER_MS sets
// another wait, 0 shows the bar at once).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace rastel_tool {

inline bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

struct Progress {
  bool terminal = false;
  bool started = false;  // the work has run long enough
  bool visible = false;  // the bar is on the screen now
  uint32_t total = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn;

  static std::chrono::milliseconds Wait() {
    const char* after = std::getenv("RASTEL_PROGRESS_AFTER_MS");
    return std::chrono::milliseconds(after && *after ? std::strtol(after, nullptr, 10) : 500);
  }
  // Redrawn at most ten times a second: pages go by in fractions of a
  // millisecond.
  void Update(uint32_t done) {
    if (!terminal || total == 0) return;
    auto now = std::chrono::steady_clock::now();
    if (!started) {
      if (now - start < Wait()) return;
      started = true;
    } else if (done < total && now - drawn < std::chrono::milliseconds(100)) {
      return;
    }
    drawn = now;
    visible = true;
    constexpr int width = 30;
    int filled = static_cast<int>(uint64_t{done} * width / total);
    std::fprintf(stderr, "\r[%.*s%*s] %u/%u pages", filled, "##############################",
                 width - filled, "", done, total);
    std::fflush(stderr);
  }
  // Takes the bar off the line, before other output.
  void Clear() {
    if (visible) std::fprintf(stderr, "\r%60s\r", "");
    visible = false;
  }
};

// The bar on the screen now, if any: messages take it off the line first.
inline Progress*& ActiveProgress() {
  static Progress* active = nullptr;
  return active;
}

// Makes a bar of `total` pages the active one for its lifetime.
struct ScopedProgress {
  Progress bar;
  explicit ScopedProgress(uint32_t total, bool quiet) {
    bar.total = total;
    bar.terminal = !quiet && StandardErrorIsTerminal();
    ActiveProgress() = &bar;
  }
  ~ScopedProgress() {
    bar.Clear();
    if (ActiveProgress() == &bar) ActiveProgress() = nullptr;
  }
  ScopedProgress(const ScopedProgress&) = delete;
  ScopedProgress& operator=(const ScopedProgress&) = delete;
};

}  // namespace rastel_tool
