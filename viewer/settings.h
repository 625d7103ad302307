// rastel-view's settings, kept in rastel-view.ini through the profile
// functions (GetPrivateProfileStringA / WritePrivateProfileStringA).
//
// Where: the file named by --settings FILE; else rastel-view.ini beside the
// program when that file exists (a portable copy); else rastel-view.ini in
// the user's application data folder (%APPDATA%).
#pragma once

#include <string>
#include <vector>

#include "view.h"

namespace rastel_view {

enum class ZoomMode { FitPage, FitWidth, Fixed };

struct Settings {
  ZoomMode zoomMode = ZoomMode::FitPage;
  Ratio zoom{1, 1};         // for ZoomMode::Fixed
  bool grey = true;         // wanted; used only where the screen allows it
  bool thumbnails = false;  // the thumbnails pane shown
  bool trueShape = true;    // pages of unequal resolutions drawn with square pixels
  // Decode the pages after the one shown in a background thread ([cache]
  // background); off, each page is decoded when it is first shown.
  bool backgroundDecode = true;
  int left = 0, top = 0, width = 0, height = 0;  // width 0: the system's choice
  bool maximized = false;
  std::string folder;               // last folder a file was opened from
  std::vector<std::string> recent;  // most recent first
};

constexpr int kRecentFiles = 4;

// The settings file for an explicit choice (may be empty).
std::string SettingsPath(const std::string& chosen);
Settings LoadSettings(const std::string& path);
void SaveSettings(const std::string& path, const Settings& settings);
// Put `file` first in the recent list.
void RememberFile(Settings& settings, const std::string& file);

}  // namespace rastel_view
