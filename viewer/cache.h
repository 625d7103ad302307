// The cache of documents fetched from archives: [cache] of rastel-view.ini.
//
//   directory=PATH  where fetched documents are kept (default: the folder
//                   rastel-view-cache beside the INI)
//   files=N         at most N documents (1 to 10000, default 20); the least
//                   recently used go first
//   background=1|0  decode the pages after the one shown in the background
//                   (Settings::backgroundDecode; read by settings.cpp)
//
// Documents are kept as doc-HHHHHHHHHHHHHHHH.tif (a hash of the identifier)
// with index.txt beside them, one "FILE<TAB>IDENTIFIER" line per document,
// the most recently used first.  Only files the index names are touched.
#pragma once

#include <string>
#include <vector>

namespace rastel_view {

struct CacheSettings {
  std::string directory;
  int files = 20;
};

CacheSettings LoadCacheSettings(const std::string& iniPath, std::string& problems);

// The cached copy of document `id` (its full path), made the most recently
// used; an empty string when the cache does not hold it.
std::string CacheFind(const CacheSettings& cache, const std::string& id);
// A file in the cache directory to fetch `id` into (the directory is made
// when missing); an empty string when the directory cannot be made.
std::string CacheFetchPath(const CacheSettings& cache, const std::string& id);
// Takes the document fetched into `fetched` (from CacheFetchPath) into the
// cache as the most recently used and removes the least recently used ones
// beyond `files` (their identifiers in `evicted`).  Returns its path.
std::string CacheStore(const CacheSettings& cache, const std::string& id,
                       const std::string& fetched, std::vector<std::string>& evicted);

// Removes the least recently used documents beyond `files` that can be
// removed now (after a document was closed).
void CacheTrim(const CacheSettings& cache, std::vector<std::string>& evicted);

// Makes folder `path` and the folders above it; true when it exists after.
bool MakeFolders(const std::string& path);

}  // namespace rastel_view
