// folder-archive.dll: an archive of documents kept as files in a folder tree.
//
// Its configuration string is the folder.  Document "2026/invoice-17" is
// the file 2026\invoice-17 of that folder, or 2026\invoice-17.tif, or
// 2026\invoice-17.tiff, the first that exists.  Identifiers follow the rule
// of folder_id.h, so no identifier reaches a file outside the folder.
#include <windows.h>

#include <new>
#include <string>

#include "archive/folder_id.h"
#include "archive/rastel_archive.h"

namespace {

// Codes start at 2 because 0 and 1 are the results every archive shares. A code added here also
// needs a case in RastelArchiveMessage, or its text is a null pointer.
enum FolderError {
  kNoFolder = 2,
  kNotAFolder = 3,
  kBadIdentifier = 4,
  kCopyFailed = 5,
  kNoMemory = 6,
};

struct FolderArchive {
  std::string folder;  // full path, without a trailing separator
};

bool IsFolder(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

int Open(const char* config, void** archive) {
  // A null configuration counts as empty and, like one of only blanks, ends in kNoFolder.
  std::string folder = config ? config : "";
  while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\t')) folder.pop_back();
  while (!folder.empty() && (folder.front() == ' ' || folder.front() == '\t')) folder.erase(0, 1);
  if (folder.empty()) return kNoFolder;
  char full[MAX_PATH];
  // On success n is the length without the terminator; when the buffer is too small it is the size
  // needed, so n >= sizeof full means full holds no usable path. A relative folder is fixed here
  // against the current directory.
  DWORD n = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return kNotAFolder;
  // The trimming below stops at three characters, so "C:\docs\" becomes "C:\docs" but the root
  // "C:\" keeps its separator.
  folder.assign(full, n);
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (!IsFolder(folder)) return kNotAFolder;
  FolderArchive* a = new (std::nothrow) FolderArchive;
  if (!a) return kNoMemory;
  a->folder = folder;
  *archive = a;
  return RastelArchiveDone;
}

int Fetch(void* handle, const char* id, const char* path) {
  if (!handle || !id || !path) return kBadIdentifier;
  const FolderArchive* a = static_cast<const FolderArchive*>(handle);
  std::string relative = rastel_archive::FolderDocumentPath(id, '\\');
  if (relative.empty()) return kBadIdentifier;
  std::string base = a->folder;
  // Open never stores an empty folder, so back() is valid. Only a drive root still ends in a
  // separator here.
  if (base.back() != '\\') base += '\\';
  base += relative;
  for (const char* suffix : {"", ".tif", ".tiff"}) {
    std::string source = base + suffix;
    // A directory does not count: with a folder "a" beside "a.tif", identifier "a" fetches
    // "a.tif".
    if (!IsFile(source)) continue;
    if (CopyFileA(source.c_str(), path, FALSE)) return RastelArchiveDone;
    // A failed copy may leave part of the file at the target. The remaining suffixes are not
    // tried: a document that exists but cannot be copied is an error, not a missing one.
    DeleteFileA(path);
    return kCopyFailed;
  }
  return RastelArchiveNotFound;
}

}  // namespace

extern "C" {

int __stdcall RastelArchiveOpen(const char* config, void** archive) {
  if (!archive) return kNoMemory;
  *archive = nullptr;
  // The string work in Open can throw, and no exception may cross the C interface, so each becomes
  // an error code.
  try {
    return Open(config, archive);
  } catch (...) {
    return kNoMemory;
  }
}

int __stdcall RastelArchiveFetch(void* archive, const char* id, const char* path) {
  try {
    return Fetch(archive, id, path);
  } catch (...) {
    return kNoMemory;
  }
}

const char* __stdcall RastelArchiveMessage(int code) {
  switch (code) {
    case kNoFolder:
      return "no folder is configured for this folder archive (config=)";
    case kNotAFolder:
      return "the folder of this folder archive does not exist";
    case kBadIdentifier:
      return "not a document identifier of a folder archive (names of letters, digits, "
             "\"-\", \"_\", \"+\" and \".\", joined by \"/\")";
    case kCopyFailed:
      return "the document could not be copied out of the archive's folder";
    case kNoMemory:
      return "not enough memory";
  }
  return nullptr;
}

// Deleting a null handle does nothing.
void __stdcall RastelArchiveClose(void* archive) { delete static_cast<FolderArchive*>(archive); }

}  // extern "C"
