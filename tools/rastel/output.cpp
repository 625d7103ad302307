/*
 * Writes an output to a temporary first and puts it in place when it is complete, so a run that
 * fails midway leaves the old file as it was. A caller runs BeginOutput, fills the file at
 * out.temporary, then calls CommitOutput, which renames it over the target or copies it to
 * standard output, a FIFO or a device; AbandonOutput drops it instead. pendingPath, for the signal
 * handler, and current, for AbandonPendingOutput, follow one output at a time. The rest tells
 * files apart, checks folders and writes pictures as PBM, PGM, BMP and PNG.
 */
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#ifdef RASTEL_TOOL_PNG
#include <png.h>
#endif

namespace rastel_tool {

namespace {

// The temporary being written, for the interrupt handler (which may only
// call async-signal-safe functions, hence a fixed buffer).
char pendingPath[4096];

// Restores the default action before raising the signal again, so the process ends as killed by it
// and this handler does not run a second time.
extern "C" void RemovePendingOnSignal(int signalNumber) {
  if (pendingPath[0]) {
#ifdef _WIN32
    _unlink(pendingPath);
#else
    unlink(pendingPath);
#endif
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void SetPending(const std::string& path) {
  // A path that does not fit with its closing zero is not recorded at all, since a shortened one
  // could name another file. An interrupt then leaves the temporary behind for RemoveStaleParts in
  // a later run.
  if (path.size() < sizeof pendingPath) {
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  } else {
    pendingPath[0] = 0;
  }
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return "";
  // The separator stays, so that folder + name is a path again: "out/a.png" gives "out/", and
  // "a.png" gives "".
  return path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Closes the file whatever happened. The error flag has to be read first, as the stream is gone
// after fclose, and fclose itself can fail when it writes out the last buffer. EIO stands in when
// errno holds nothing.
bool CloseChecked(std::FILE* file, std::string& error) {
  bool ok = !std::ferror(file);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) error = std::strerror(errno ? errno : EIO);
  return ok;
}

std::FILE* OpenForWriting(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) error = std::strerror(errno);
  return file;
}

}  // namespace

namespace {

PendingOutput* current = nullptr;  // the output in progress

#ifdef _WIN32
bool ProcessLives(unsigned long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  // A process that has ended can still be opened while somebody holds a handle to it, so its state
  // is asked for: a wait of 0 times out while it runs.
  bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}
unsigned long OwnProcess() { return GetCurrentProcessId(); }
#else
bool ProcessLives(unsigned long pid) {
  // Signal 0 sends nothing and just tests. A failure other than ESRCH, such as EPERM for another
  // user's process, counts as alive. The limit comes first, because a larger number could turn
  // negative as a pid_t and mean a process group.
  return pid <= 0x7FFFFFFFul && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}
unsigned long OwnProcess() { return static_cast<unsigned long>(getpid()); }
#endif

// ".NAME.part-" : the start of every temporary name of `target`.
std::string PartPrefix(const std::string& target) { return "." + BaseOf(target) + ".part-"; }

// The process id in a temporary name "PREFIX" "PID-XXXXXXXX", when it is one.
bool PartOwner(const std::string& name, const std::string& prefix, unsigned long& pid) {
  // With the prefix ".a.png.part-", the name ".a.png.part-1234-0a1b2c3d" gives 1234. The form has
  // to agree with the one CreatePartName and CommitOutput print: the id in decimal, a dash, 8
  // hexadecimal digits.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  std::string rest = name.substr(prefix.size());
  size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 10 || rest.size() - dash - 1 != 8)
    return false;
  pid = 0;
  for (size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
    pid = pid * 10 + static_cast<unsigned long>(rest[i] - '0');
  }
  for (size_t i = dash + 1; i < rest.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(rest[i]))) return false;
  return true;
}

// Removes the temporaries of `target` left by runs that were killed: those
// whose process no longer lives.  Temporaries of live runs stay.
void RemoveStaleParts(const std::string& target) {
  const std::string folder = FolderOf(target), prefix = PartPrefix(target);
  // Each folder is listed once a run (a split writes hundreds of files into
  // one): what later runs left there since is this run's own.
  static std::map<std::string, std::vector<std::string>> listed;
  auto known = listed.find(folder);
  if (known == listed.end()) {
    std::vector<std::string> names;
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    // The pattern covers the temporaries of other targets too, because the list is kept by folder
    // and used again for the next target in it.
    HANDLE search = FindFirstFileA((folder + ".*.part-*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do names.push_back(found.cFileName);
      while (FindNextFileA(search, &found));
      FindClose(search);
    }
#else
    if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str())) {
      while (dirent* entry = readdir(dir))
        if (entry->d_name[0] == '.' && std::strstr(entry->d_name, ".part-"))
          names.push_back(entry->d_name);
      closedir(dir);
    }
#endif
    known = listed.emplace(folder, std::move(names)).first;
  }
  for (const std::string& name : known->second) {
    unsigned long pid = 0;
    // The test of the own id comes before asking the system. If a dead run's id now belongs to
    // another process, its temporary stays until that one has ended too.
    if (PartOwner(name, prefix, pid) && pid != OwnProcess() && !ProcessLives(pid))
      std::remove((folder + name).c_str());
  }
}

// A fresh hidden name beside the target, made exclusively; false with
// `error` set.
bool CreatePartName(const std::string& target, std::string& name, std::string& error) {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%lu-%08x", OwnProcess(), static_cast<unsigned>(random()));
    name = FolderOf(target) + PartPrefix(target) + suffix;
#ifdef _WIN32
    int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    // O_EXCL makes creating the file the test for a free name, so two processes cannot both get
    // it. The mode 0666 is narrowed by the umask, as for an ordinary new file.
    int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
    if (fd < 0) {
      // A taken name is worth another random one; other errors, such as a missing folder, would
      // just repeat.
      if (errno == EEXIST) continue;
      error = std::strerror(errno);
      return false;
    }
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
    return true;
  }
  error = "no free name for a temporary file";
  return false;
}

#if defined(__linux__) && defined(O_TMPFILE)
// An unnamed file in the target's folder, written through its /proc path
// (the library's writers take a path); -1 where the file system or the
// system cannot.
int CreateUnnamed(const std::string& target, std::string& path) {
  std::string folder = FolderOf(target);
  // Made in the target's folder because a link cannot cross file systems. Without O_EXCL the file
  // may still be given a name, which CommitOutput does.
  int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  path = "/proc/self/fd/" + std::to_string(fd);
  // Without a usable /proc the path leads nowhere, and BeginOutput falls back to a named
  // temporary.
  if (access(path.c_str(), W_OK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
#endif

}  // namespace

#ifndef _WIN32
namespace {

// The file a path finally names: a symbolic link is followed (to the file
// it points to, which need not exist yet), so that writing through a link
// replaces its target and keeps the link.
std::string FollowLinks(const std::string& path) {
  std::string at = path;
  // Links that point at one another would go round for ever; after 40 steps the walk ends where it
  // is.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    // One byte more than the link's stated length, so that a full buffer shows the text was cut
    // off. Some links, as in /proc, report length 0, hence the 255.
    std::vector<char> buffer(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    ssize_t n = readlink(at.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return at;
    std::string link(buffer.data(), static_cast<size_t>(n));
    // A relative link counts from the folder it lies in: "out/a.png" pointing to "b/c.png" gives
    // "out/b/c.png".
    at = link[0] == '/' ? link : FolderOf(at) + link;
  }
  return at;
}

}  // namespace
#endif

namespace {

// The folder for the temporary of standard output, ending in a separator.
std::string TemporaryFolder() {
#ifdef _WIN32
  char path[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof path, path);
  return n > 0 && n < sizeof path ? std::string(path, n) : std::string(".\\");
#else
  const char* folder = std::getenv("TMPDIR");
  std::string f = folder && *folder ? folder : "/tmp";
  return f.back() == '/' ? f : f + "/";
#endif
}

// Copies the finished temporary into `to` (standard output, or a FIFO or
// device opened for writing).
bool CopyInto(const std::string& path, std::FILE* to, const std::string& name, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  std::fflush(to);
  char buffer[65536];
  size_t n;
  bool ok = true;
  errno = 0;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    ok = std::fwrite(buffer, 1, n, to) == n;
  // fread returns 0 both at the end and on an error, which ferror tells apart. Flushing here
  // brings a write error, such as a full disk, into this result. The stream stays open for the
  // caller.
  ok = ok && !std::ferror(file) && std::fflush(to) == 0;
  std::fclose(file);
  if (!ok) error = name + ": " + std::string(std::strerror(errno ? errno : EIO));
  return ok;
}

bool CopyToStandardOutput(const std::string& path, std::string& error) {
#ifdef _WIN32
  // In text mode Windows would turn a newline byte of the data into two bytes.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  return CopyInto(path, stdout, "standard output", error);
}

}  // namespace

bool IsStandardOutputName(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  return path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
#endif
}

namespace {

// What kind of target a path is: 0 a regular file or none yet (replaced
// atomically), 1 written into directly, -1 refused (`error` set).
int TargetKind(const std::string& path, std::string& error) {
  struct stat info;
  // A path that cannot be examined counts as a new file; if its folder is missing too, making the
  // temporary reports that.
  if (stat(path.c_str(), &info) != 0) return 0;
  if (S_ISREG(info.st_mode)) {
#ifndef _WIN32
    // A descriptor's name stands for an open file: written through it.
    if (path.compare(0, 8, "/dev/fd/") == 0 || path.compare(0, 14, "/proc/self/fd/") == 0 ||
        path == "/dev/stderr")
      return 1;
#endif
    return 0;
  }
  if (S_ISCHR(info.st_mode)) return 1;
#ifndef _WIN32
  if (S_ISFIFO(info.st_mode)) return 1;
  if (S_ISSOCK(info.st_mode)) {
    error = "is a socket; rastel writes files, FIFOs and devices";
    return -1;
  }
  if (S_ISBLK(info.st_mode)) {
    error = "is a block device; rastel does not write onto one";
    return -1;
  }
#endif
  if (S_ISDIR(info.st_mode)) {
    error = "is a folder";
    return -1;
  }
  error = "is not a regular file";
  return -1;
}

}  // namespace

bool BeginOutput(const std::string& target, PendingOutput& out, std::string& error) {
  out.toStandardOutput = target == "-" || IsStandardOutputName(target);
  out.direct = false;
  out.directPath.clear();
  if (!out.toStandardOutput) {
    // Decided before anything is created, so a refused target leaves no temporary behind.
    const int kind = TargetKind(target, error);
    if (kind < 0) return false;
    if (kind == 1) {
      out.direct = true;
      out.directPath = target;
    }
  }
#ifdef _WIN32
  out.target = target;
#else
  // Resolved first, because the temporary has to lie beside the file that the rename replaces.
  out.target = FollowLinks(target);
#endif
  // Here and for direct output the target just gives the temporary its folder and name;
  // CommitOutput copies the content and does not create a file called that.
  if (out.toStandardOutput) out.target = TemporaryFolder() + "rastel-standard-output";
  if (out.direct) out.target = TemporaryFolder() + "rastel-direct-output";
  out.temporary.clear();
  out.fd = -1;
  RemoveStaleParts(out.target);
#if defined(__linux__) && defined(O_TMPFILE)
  if (!std::getenv("RASTEL_TOOL_NAMED_TEMPORARY")) {
    out.fd = CreateUnnamed(out.target, out.temporary);
    if (out.fd >= 0) {
      // No SetPending: an unnamed file disappears with the process, so the signal handler has
      // nothing to remove.
      current = &out;
      return true;
    }
  }
#endif
  std::string name;
  if (!CreatePartName(out.target, name, error)) return false;
  out.temporary = name;
  SetPending(name);
  current = &out;
  return true;
}

bool CommitOutput(PendingOutput& out, std::string& error) {
  if (out.temporary.empty()) {
    error = "nothing written";
    return false;
  }
  bool ok = true;
  if (out.toStandardOutput) {
    ok = CopyToStandardOutput(out.temporary, error);
    AbandonOutput(out);
    return ok;
  }
  if (out.direct) {
    // Opened only now that the file is complete (a FIFO's open waits for
    // its reader); never created, never truncated.
#ifdef _WIN32
    std::FILE* to = std::fopen(out.directPath.c_str(), "r+b");
    if (!to) to = std::fopen(out.directPath.c_str(), "wb");
#else
    int fd = open(out.directPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    std::FILE* to = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!to && fd >= 0) close(fd);
#endif
    if (!to) {
      error = std::strerror(errno);
      AbandonOutput(out);
      return false;
    }
    ok = CopyInto(out.temporary, to, out.directPath, error);
    if (std::fclose(to) != 0 && ok) {
      ok = false;
      error = out.directPath + ": " + std::strerror(errno);
    }
    AbandonOutput(out);
    return ok;
  }
#ifndef _WIN32
  // A file written over keeps its permissions.
  struct stat existing;
  if (stat(out.target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    // Set before the file gets its final name, so it does not appear there with other permissions
    // first.
    const mode_t mode = existing.st_mode & 07777;
    if (out.fd >= 0)
      fchmod(out.fd, mode);
    else
      chmod(out.temporary.c_str(), mode);
  }
  if (out.fd >= 0) {
    // Named only now, under a temporary name, then renamed over the target
    // as a named temporary would be.
    std::string name;
    std::random_device seed;
    std::mt19937 random(seed());
    ok = false;
    for (int attempt = 0; attempt < 100 && !ok; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, "%lu-%08x", OwnProcess(),
                    static_cast<unsigned>(random()));
      name = FolderOf(out.target) + PartPrefix(out.target) + suffix;
      // The /proc path is itself a symbolic link, so it has to be followed to reach the open file.
      // linkat does not replace an existing name, which is why a temporary name and a rename are
      // needed to write over a target.
      ok = linkat(AT_FDCWD, out.temporary.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!ok && errno != EEXIST) break;
    }
    if (!ok) {
      error = std::strerror(errno);
      AbandonOutput(out);
      return false;
    }
    // The file now has a name and outlives its descriptor. With fd at -1 and temporary holding
    // that name, the steps below, AbandonOutput included, treat it as a named temporary.
    close(out.fd);
    out.fd = -1;
    out.temporary = name;
    SetPending(name);
  }
#endif
#ifdef _WIN32
  ok = MoveFileExA(out.temporary.c_str(), out.target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  if (!ok) error = "cannot replace the file (error " + std::to_string(GetLastError()) + ")";
#else
  // Within one folder the rename swaps the file in one step: a reader sees the old content or the
  // new, not a mixture.
  ok = std::rename(out.temporary.c_str(), out.target.c_str()) == 0;
  if (!ok) error = std::strerror(errno);
#endif
  if (!ok) {
    AbandonOutput(out);
    return false;
  }
  // Cleared so that a later AbandonOutput removes nothing and a second commit is refused.
  out.temporary.clear();
  pendingPath[0] = 0;
  if (current == &out) current = nullptr;
  return true;
}

// Has nothing left to remove the second time, as both fd and temporary have been reset. An unnamed
// file's temporary is a /proc path, not a file to remove, hence the two branches.
void AbandonOutput(PendingOutput& out) {
  if (out.fd >= 0) {
#ifndef _WIN32
    close(out.fd);  // the unnamed file goes with its last descriptor
#endif
    out.fd = -1;
  } else if (!out.temporary.empty()) {
    std::remove(out.temporary.c_str());
  }
  out.temporary.clear();
  pendingPath[0] = 0;
  if (current == &out) current = nullptr;
}

void AbandonPendingOutput() {
  if (current) AbandonOutput(*current);
}

void InstallInterruptCleanup() {
  std::signal(SIGINT, RemovePendingOnSignal);
  std::signal(SIGTERM, RemovePendingOnSignal);
#ifndef _WIN32
  std::signal(SIGHUP, RemovePendingOnSignal);
#endif
}

// Compares identity, not spelling, so hard links, symbolic links and relative paths to one file
// count as the same. A file that does not exist matches nothing, not even itself.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return false;  // standard input or output
#ifdef _WIN32
  auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION x, y;
  if (!identify(a, x) || !identify(b, y)) return false;
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
#else
  struct stat x, y;
  if (stat(a.c_str(), &x) != 0 || stat(b.c_str(), &y) != 0) return false;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
#endif
}

bool IdentifyFile(const std::string& path, FileId& id) {
  if (path == "-") return false;
#ifdef _WIN32
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return false;
  id = FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
#else
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  id = FileId{static_cast<uint64_t>(info.st_dev), 0, static_cast<uint64_t>(info.st_ino)};
#endif
  return true;
}

bool PathExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool FolderReady(const std::string& target, std::string& error) {
  if (target == "-") return true;
  std::string folder = FolderOf(target);
  if (folder.empty()) folder = ".";
  // "out/" becomes "out", since stat on Windows refuses a closing separator. A root keeps its own:
  // "/" by the length test, "C:\" by the colon.
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\') &&
         !(folder.size() == 3 && folder[1] == ':'))
    folder.pop_back();
  struct stat info;
  if (stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    error = target + ": cannot write: " + folder + " is not a folder";
    return false;
  }
  error = target + ": cannot write: the folder " + folder + " does not exist";
  return false;
}

std::string Extension(const std::string& path) {
  std::string base = BaseOf(path);
  size_t dot = base.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = base.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

void ExpandBits(GreyPicture& picture) {
  // Existing pixels are kept, so a second call changes nothing. Without bits there is nothing to
  // expand.
  if (picture.bits.empty() || !picture.pixels.empty()) return;
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
  uint8_t* out = picture.pixels.data();
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.bits.data() + static_cast<size_t>(y) * picture.bitStride;
    // The leftmost pixel is the highest bit: x = 10 looks at byte 1 with the mask 0x80 >> 2 =
    // 0x20. A set bit is white.
    for (int x = 0; x < picture.width; ++x) *out++ = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
  }
}

bool WritePbm(const std::string& path, const GreyPicture& picture, std::string& error) {
  std::FILE* file = OpenForWriting(path, error);
  if (!file) return false;
  std::fprintf(file, "P4\n%d %d\n", picture.width, picture.height);
  const size_t bytes = (static_cast<size_t>(picture.width) + 7) / 8;
  // Keeps the used bits of the last byte. For width 10, 0xFF00 >> 2 is 0x3FC0, whose low byte 0xC0
  // keeps 2 bits; a width of 16 shifts by 8 and keeps 0xFF.
  const uint8_t tail = static_cast<uint8_t>(0xFF00u >> (picture.width % 8 ? picture.width % 8 : 8));
  std::vector<uint8_t> row(bytes);
  for (int y = 0; y < picture.height; ++y) {
    if (!picture.bits.empty()) {
      // 1 is black in PBM: the view's row inverted, the bits past the
      // width cleared.
      const uint8_t* from = picture.bits.data() + static_cast<size_t>(y) * picture.bitStride;
      for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(~from[i]);
      row[bytes - 1] &= tail;
    } else {
      std::fill(row.begin(), row.end(), 0);
      const uint8_t* p = &picture.pixels[static_cast<size_t>(y) * picture.width];
      for (int x = 0; x < picture.width; ++x)
        if (p[x] < 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    // The result is not looked at here; a failed write stays recorded in the stream, and
    // CloseChecked reports it.
    std::fwrite(row.data(), 1, row.size(), file);
  }
  return CloseChecked(file, error);
}

// Reads pixels alone, so a picture that has just bits needs ExpandBits first. The same goes for
// WriteGreyBmp.
bool WritePgm(const std::string& path, const GreyPicture& picture, std::string& error) {
  std::FILE* file = OpenForWriting(path, error);
  if (!file) return false;
  std::fprintf(file, "P5\n%d %d\n255\n", picture.width, picture.height);
  std::fwrite(picture.pixels.data(), 1, picture.pixels.size(), file);
  return CloseChecked(file, error);
}

bool WriteGreyBmp(const std::string& path, const GreyPicture& picture, std::string& error) {
  std::FILE* file = OpenForWriting(path, error);
  if (!file) return false;
  // BMP rows fill whole groups of 4 bytes: width 10 takes 12.
  uint32_t stride = (static_cast<uint32_t>(picture.width) + 3) & ~3u;
  // The pixels start after the 54 header bytes and a palette of 256 entries of 4 bytes, at 1078. A
  // picture of 10 x 2 then makes 1078 + 24 = 1102 bytes.
  uint32_t bits = 54 + 1024;
  uint32_t size = bits + stride * static_cast<uint32_t>(picture.height);
  uint8_t head[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) head[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, size);
  put32(10, bits);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(picture.width));
  put32(22, static_cast<uint32_t>(picture.height));  // positive: bottom row first
  head[26] = 1;
  head[28] = 8;
  put32(38, picture.xPixelsPerMetre);
  put32(42, picture.yPixelsPerMetre);
  put32(46, 256);
  std::fwrite(head, 1, sizeof head, file);
  for (int i = 0; i < 256; ++i) {
    uint8_t entry[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                        0};
    std::fwrite(entry, 1, 4, file);
  }
  std::vector<uint8_t> row(stride, 0);
  for (int y = picture.height - 1; y >= 0; --y) {
    std::memcpy(row.data(), &picture.pixels[static_cast<size_t>(y) * picture.width], picture.width);
    std::fwrite(row.data(), 1, row.size(), file);
  }
  return CloseChecked(file, error);
}

bool SetBmpResolution(const std::string& path, uint32_t xPixelsPerMetre, uint32_t yPixelsPerMetre,
                      std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  uint8_t fields[8];
  for (int i = 0; i < 4; ++i) {
    fields[i] = static_cast<uint8_t>(xPixelsPerMetre >> (8 * i));
    fields[4 + i] = static_cast<uint8_t>(yPixelsPerMetre >> (8 * i));
  }
  // 38 is where WriteGreyBmp puts the same two fields. The file has to be a finished BMP already:
  // its header is not checked, and the rest of it is left alone.
  if (std::fseek(file, 38, SEEK_SET) != 0 ||
      std::fwrite(fields, 1, sizeof fields, file) != sizeof fields) {
    error = std::strerror(errno ? errno : EIO);
    std::fclose(file);
    return false;
  }
  return CloseChecked(file, error);
}

#ifdef RASTEL_TOOL_PNG

namespace {

extern "C" void PngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  // libpng requires that an error handler does not return. The jump lands in the setjmp of
  // EncodePng, so the message has to be copied before it.
  png_longjmp(png, 1);
}

extern "C" void PngWarning(png_structp, png_const_charp) {}

// Kept apart from WritePng so that nothing but the libpng objects lives
// across the setjmp.
bool EncodePng(std::FILE* file, const GreyPicture& picture, const std::vector<uint8_t*>& rows,
               std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
  if (!png) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // PngError comes back here with a nonzero setjmp, so this one branch cleans up for a failed info
  // struct and for errors in the libpng calls below.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (error.empty()) error = "PNG encoding failed";
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), picture.bilevel ? 1 : 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (picture.xPixelsPerMetre && picture.yPixelsPerMetre)
    png_set_pHYs(png, info, picture.xPixelsPerMetre, picture.yPixelsPerMetre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // Here the rows hold a byte per pixel, 0 or 1, and libpng is to pack 8 into a byte; rows from
  // bits are packed already.
  if (picture.bilevel && picture.bits.empty()) png_set_packing(png);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const GreyPicture& picture, std::string& error) {
  // A bilevel picture goes out as 1-bit grey: the view's rows as they are
  // (1 white), or 0 and 1 instead of 0 and 255.
  std::vector<uint8_t> packed;
  const std::vector<uint8_t>* source = &picture.pixels;
  size_t rowBytes = static_cast<size_t>(picture.width);
  if (!picture.bits.empty()) {
    source = &picture.bits;
    rowBytes = picture.bitStride;
  } else if (picture.bilevel) {
    packed.resize(picture.pixels.size());
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = picture.pixels[i] >= 128 ? 1 : 0;
    source = &packed;
  }
  // The pointers lead into source, which must not change until EncodePng is done.
  std::vector<uint8_t*> rows(picture.height);
  for (int y = 0; y < picture.height; ++y)
    rows[y] = const_cast<uint8_t*>(source->data()) + static_cast<size_t>(y) * rowBytes;
  std::FILE* file = OpenForWriting(path, error);
  if (!file) return false;
  bool ok = EncodePng(file, picture, rows, error);
  std::string closeError;
  if (!CloseChecked(file, closeError) && ok) {
    error = closeError;
    ok = false;
  }
  return ok;
}

#else

// Without libpng (the Windows build): a valid PNG whose image data is
// stored in uncompressed deflate blocks.  Larger, but readable everywhere.
namespace {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  static uint32_t table[256];
  // Built on the first call. Entry 1 is not 0 once the table is filled, so it tells whether this
  // was done.
  if (!table[1]) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
  }
  // Inverted on entry and again on return, so the result for one piece can be passed as crc to go
  // on with the next.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void PutBig32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Writes one chunk: length, type, data, CRC of type and data.
void Chunk(std::FILE* file, const char* type, const uint8_t* data, size_t size) {
  std::vector<uint8_t> chunk(size + 12);
  PutBig32(chunk.data(), static_cast<uint32_t>(size));
  std::memcpy(chunk.data() + 4, type, 4);
  std::memcpy(chunk.data() + 8, data, size);
  // Starts at the type, as PNG leaves the length out of the CRC.
  PutBig32(chunk.data() + 8 + size, Crc32(chunk.data() + 4, size + 4));
  std::fwrite(chunk.data(), 1, chunk.size(), file);
}

}  // namespace

bool WritePng(const std::string& path, const GreyPicture& picture, std::string& error) {
  // The zlib stream: header, rows each after filter byte 0 (1-bit grey
  // rows of a black and white view as drawn, else 8-bit grey), cut into
  // stored blocks of at most 65535 bytes, then the Adler-32.
  const bool oneBit = !picture.bits.empty();
  const size_t pixelBytes =
      oneBit ? (static_cast<size_t>(picture.width) + 7) / 8 : static_cast<size_t>(picture.width);
  const size_t rowBytes = pixelBytes + 1;
  // Filled with zeros, so the filter byte in front of each row is already there and the copy
  // starts one byte further.
  std::vector<uint8_t> raw(rowBytes * picture.height, 0);
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(&raw[y * rowBytes + 1],
                oneBit ? &picture.bits[y * picture.bitStride] : &picture.pixels[y * picture.width],
                pixelBytes);
  const size_t rawSize = raw.size();
  // Rounds up: 70000 bytes make 2 blocks, of 65535 and 4465. Empty data still needs one block to
  // carry the final mark.
  const size_t blocks = rawSize ? (rawSize + 65534) / 65535 : 1;
  std::vector<uint8_t> z(2 + blocks * 5 + rawSize + 4);
  z[0] = 0x78;
  z[1] = 0x01;
  size_t at = 2, done = 0;
  uint32_t a = 1, b = 0;
  for (size_t k = 0; k < blocks; ++k) {
    size_t n = std::min<size_t>(65535, rawSize - done);
    // Bit 0 marks the last block; the two bits above it, left 0, mean stored.
    z[at] = k + 1 == blocks ? 1 : 0;
    z[at + 1] = static_cast<uint8_t>(n);
    z[at + 2] = static_cast<uint8_t>(n >> 8);
    z[at + 3] = static_cast<uint8_t>(~n);
    z[at + 4] = static_cast<uint8_t>(~n >> 8);
    at += 5;
    std::memcpy(&z[at], &raw[done], n);
    // Adler-32 with the remainder taken at each byte, so the sums stay far below 32 bits.
    for (size_t i = 0; i < n; ++i) {
      a = (a + raw[done + i]) % 65521;
      b = (b + a) % 65521;
    }
    at += n;
    done += n;
  }
  PutBig32(&z[at], b << 16 | a);
  uint8_t header[13] = {};
  PutBig32(header, static_cast<uint32_t>(picture.width));
  PutBig32(header + 4, static_cast<uint32_t>(picture.height));
  header[8] = oneBit ? 1 : 8;  // grey (colour type 0), deflate, no interlace
  std::FILE* file = OpenForWriting(path, error);
  if (!file) return false;
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::fwrite(signature, 1, sizeof signature, file);
  Chunk(file, "IHDR", header, sizeof header);
  if (picture.xPixelsPerMetre && picture.yPixelsPerMetre) {
    uint8_t phys[9] = {};
    PutBig32(phys, picture.xPixelsPerMetre);
    PutBig32(phys + 4, picture.yPixelsPerMetre);
    phys[8] = 1;  // the unit is the metre
    Chunk(file, "pHYs", phys, sizeof phys);
  }
  Chunk(file, "IDAT", z.data(), z.size());
  // Has no data, so its CRC is the same in every PNG and can be written out.
  static const uint8_t end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  std::fwrite(end, 1, sizeof end, file);
  return CloseChecked(file, error);
}

#endif

}  // namespace rastel_tool
