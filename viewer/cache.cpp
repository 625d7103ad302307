/*
 * Keeps fetched documents in one folder, with index.txt listing them from the most to the least
 * recently used. No state stays in memory: each operation reads the index, changes the list and
 * writes it back if needed. To add a document, the caller takes a path from CacheFetchPath, fills
 * that file and passes it to CacheStore, which gives it its final name and trims the list.
 * CacheFind moves a document it finds to the front, so that Trim removes from the back.
 */
#include "cache.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "log.h"

namespace rastel_view {

namespace {

constexpr long kMaxFiles = 10000;

// Values longer than the buffer are cut, here to MAX_PATH + 15 characters.
std::string Read(const std::string& path, const char* section, const char* key) {
  char buffer[MAX_PATH + 16];
  GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, path.c_str());
  return buffer;
}

struct Entry {
  std::string file, id;
};

std::string IndexPath(const CacheSettings& cache) { return cache.directory + "\\index.txt"; }

// The same identifier gives the same name in every run, which ReadIndex relies on when it checks a
// line. A name has 4 + 16 + 4 = 24 characters.
std::string FileName(const std::string& id) {
  // FNV-1a, 64 bits: a file name that says nothing of the identifier's
  // characters (which need not be valid in a file name).
  unsigned long long h = 14695981039346656037ULL;
  // Unsigned, since a negative char would be sign-extended and change the upper bits of the hash.
  for (unsigned char c : id) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char name[40];
  std::snprintf(name, sizeof name, "doc-%016llx.tif", h);
  return name;
}

// A missing index gives an empty list. Lines keep their order, which is the order of use.
std::vector<Entry> ReadIndex(const CacheSettings& cache) {
  std::vector<Entry> entries;
  FILE* f = std::fopen(IndexPath(cache).c_str(), "rb");
  if (!f) return entries;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    // Only names the cache itself makes: an index edited by hand cannot
    // make the cache delete anything else.
    if (tab != std::string::npos && line.substr(0, tab) == FileName(line.substr(tab + 1)))
      entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
    start = end + 1;
  }
  return entries;
}

// Writes a second file and then renames it over the index, so a failed write leaves the old index
// whole.
bool WriteIndex(const CacheSettings& cache, const std::vector<Entry>& entries) {
  std::string text;
  for (const Entry& e : entries) text += e.file + "\t" + e.id + "\r\n";
  std::string path = IndexPath(cache), temporary = path + ".new";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first so that the file is closed even after a failed write; it also reports
  // errors in writing out the buffer.
  ok = std::fclose(f) == 0 && ok;
  ok = ok && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!ok) {
    DeleteFileA(temporary.c_str());
    LogWarning("the cache's index " + path + " could not be written");
  }
  return ok;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes the least recently used documents beyond `files`; one that
// cannot be removed (the document open in the viewer) stays for the next
// trim, and the next older one goes instead.
void Trim(const CacheSettings& cache, std::vector<Entry>& entries,
          std::vector<std::string>& evicted) {
  // Goes from the back, so erasing entry i does not shift those still to be visited. With 22
  // entries and `files` 20, entries 21 and 20 go; if 21 is in use, 20 and 19 go.
  for (size_t i = entries.size(); i-- > 0 && entries.size() > static_cast<size_t>(cache.files);) {
    std::string old = cache.directory + "\\" + entries[i].file;
    // A file that is already gone counts as removed, so its entry goes too.
    if (!DeleteFileA(old.c_str()) && Exists(old)) {
      LogWarning("the cached document " + old + " could not be removed now");
      continue;
    }
    evicted.push_back(entries[i].id);
    entries.erase(entries.begin() + static_cast<long>(i));
  }
}

}  // namespace

// Makes missing parents first: "C:\a\b" calls itself for "C:\a", where the colon before the slash
// ends the recursion. An existing file of that name gives false.
bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  DWORD a = GetFileAttributesA(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  size_t slash = path.find_last_of("\\/");
  if (slash != std::string::npos && slash > 0 && path[slash - 1] != ':')
    MakeFolders(path.substr(0, slash));
  // The result of the parent call is not needed, as this call fails without the parent. A folder
  // made by someone else in the meantime is accepted.
  return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

CacheSettings LoadCacheSettings(const std::string& iniPath, std::string& problems) {
  CacheSettings s;
  s.directory = Read(iniPath, "cache", "directory");
  // Paths are joined with a backslash later. Stopping at 3 characters keeps a root such as "C:\"
  // intact.
  while (s.directory.size() > 3 && (s.directory.back() == '\\' || s.directory.back() == '/'))
    s.directory.pop_back();
  if (s.directory.empty()) {
    size_t slash = iniPath.find_last_of("\\/");
    s.directory = (slash == std::string::npos ? std::string(".") : iniPath.substr(0, slash)) +
                  "\\rastel-view-cache";
  }
  std::string files = Read(iniPath, "cache", "files");
  if (!files.empty()) {
    char* end = nullptr;
    long n = std::strtol(files.c_str(), &end, 10);
    // Rejects text after the number, and also overflow, where strtol returns the largest long.
    if (*end == 0 && n >= 1 && n <= kMaxFiles)
      s.files = static_cast<int>(n);
    else
      problems += "[cache] files is not a number from 1 to 10000; 20 is used\n";
  }
  return s;
}

std::string CacheFind(const CacheSettings& cache, const std::string& id) {
  std::vector<Entry> entries = ReadIndex(cache);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Compares identifiers, not file names, so another identifier with the same hash is not taken
    // for this document.
    if (entries[i].id != id) continue;
    std::string path = cache.directory + "\\" + entries[i].file;
    // Copied before the erase, which destroys the entry.
    Entry hit = entries[i];
    entries.erase(entries.begin() + static_cast<long>(i));
    if (!Exists(path)) {  // removed by hand: forget it
      WriteIndex(cache, entries);
      return {};
    }
    entries.insert(entries.begin(), hit);
    WriteIndex(cache, entries);
    return path;
  }
  return {};
}

// An empty result tells the caller to fetch elsewhere. The ".part" ending keeps an unfinished
// fetch apart from the finished document, and the same folder makes the later move a plain rename.
std::string CacheFetchPath(const CacheSettings& cache, const std::string& id) {
  if (!MakeFolders(cache.directory)) {
    LogWarning("the cache directory " + cache.directory + " could not be made");
    return {};
  }
  return cache.directory + "\\" + FileName(id) + ".part";
}

std::string CacheStore(const CacheSettings& cache, const std::string& id,
                       const std::string& fetched, std::vector<std::string>& evicted) {
  std::vector<Entry> entries = ReadIndex(cache);
  std::string file = FileName(id), path = cache.directory + "\\" + file;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].file == file) {  // the same document, or one whose name it shares
      entries.erase(entries.begin() + static_cast<long>(i));
      break;
    }
  // On failure the index on disk has not been touched, and the caller gets the fetched file under
  // its present name.
  if (!MoveFileExA(fetched.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    LogWarning("the fetched document could not be kept in the cache as " + path);
    return fetched;
  }
  // Goes to the front before Trim, which starts with the oldest.
  entries.insert(entries.begin(), {file, id});
  Trim(cache, entries, evicted);
  WriteIndex(cache, entries);
  return path;
}

void CacheTrim(const CacheSettings& cache, std::vector<std::string>& evicted) {
  std::vector<Entry> entries = ReadIndex(cache);
  size_t before = entries.size();
  Trim(cache, entries, evicted);
  // Written only when something was removed; Trim only takes entries away, so the count shows it.
  if (entries.size() != before) WriteIndex(cache, entries);
}

}  // namespace rastel_view
