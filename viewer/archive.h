// Documents from archives: [archives] and [archive NAME] of rastel-view.ini.
//
//   [archives] list=NAME,NAME      the archives, by name
//   [archive NAME] dll=PATH        the archive DLL (archive/rastel_archive.h), full path
//                  priority=N      lower is asked first (default 100; equal: list order)
//                  config=TEXT     handed to the DLL's RastelArchiveOpen
//
// A document is asked for by its identifier: first in the cache, then from
// each archive in priority order until one has it.  Each DLL is loaded and
// opened when it is first needed and stays open until the viewer ends; a DLL
// that cannot be loaded or opened is named in the message and the others
// are still asked.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "cache.h"

namespace rastel_view {

// The menu command File > Open from archive...
constexpr UINT kOpenFromArchiveCommand = 40900;

struct ArchiveResult {
  std::string path;     // the document's file (in the cache); empty: not found
  std::string archive;  // the archive that had it; empty when it came from the cache
  std::string problems; // lines naming archives that failed; may be set with a path
};

// Reads the settings of the INI `iniPath` (once, when the viewer starts).
void LoadArchives(const std::string& iniPath);
// Finds document `id` in the cache or the archives.
ArchiveResult FetchFromArchives(const std::string& id);
// Closes every archive and unloads the DLLs.
void CloseArchives();

// Adds "Open from &archive..." after the first item of `fileMenu`.
void AddArchiveMenuItem(HMENU fileMenu);
// Asks for a document identifier; false when cancelled.
bool AskDocumentId(HWND owner, std::string& id);

}  // namespace rastel_view
