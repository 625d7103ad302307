/*
 * Gives access at any offset to the bytes of a named regular file or of standard input held in
 * memory. OpenFileSource fills a FileSource with either an open file or a pointer to the bytes,
 * and with the size; the read functions go by which of the two is set and check each request
 * against that size. Reads from a file seek first, so they can come in any order, but they share
 * one file position.
 */
#include "file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <vector>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace rastel_tool {

namespace {

// Takes the whole 64-bit offset; plain fseek takes a long, which has 32 bits on Windows and would
// not reach past 2 GB.
bool SeekTo(std::FILE* file, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

namespace {

// What a path names when it is no regular file.
std::string KindOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "is a folder";
#ifndef _WIN32
  if (S_ISFIFO(info.st_mode)) return "is a pipe (FIFO), not a regular file";
  if (S_ISSOCK(info.st_mode)) return "is a socket, not a regular file";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "is a device, not a regular file";
#endif
  return "not a regular file";
}

}  // namespace

namespace {

// Standard input, read at the first "-" and kept for the run.
std::vector<uint8_t>* standardInput = nullptr;

// standardInput is set before the first byte is read, so a read that failed or was too long also
// counts as the one use allowed.
bool OpenStandardInput(FileSource& source, std::string& error) {
  if (standardInput) {
    error = "standard input can be read only once";
    return false;
  }
#ifdef _WIN32
  // Text mode would turn CR LF into LF and stop at a Ctrl-Z byte, which would spoil binary data.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  standardInput = new std::vector<uint8_t>();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    // Tested before the block is added, so the bytes held do not exceed the limit; input of
    // exactly that size is accepted.
    if (standardInput->size() + n > kMaxStandardInput) {
      error = "more than " + std::to_string(kMaxStandardInput >> 20) +
              " MB on standard input; give the file by name";
      standardInput->clear();
      standardInput->shrink_to_fit();
      return false;
    }
    standardInput->insert(standardInput->end(), buffer, buffer + n);
  }
  if (std::ferror(stdin)) {
    error = std::strerror(errno ? errno : EIO);
    return false;
  }
  // The source only borrows the bytes. The vector is kept until the process ends and is not
  // changed again, so the pointer stays valid after this call.
  source.memory = standardInput->data();
  source.size = standardInput->size();
  return true;
}

}  // namespace

bool OpenFileSource(const std::string& path, FileSource& source, std::string& error) {
  source = FileSource{};
  if (path == "-") return OpenStandardInput(source, error);
#ifdef _WIN32
  // Folders do not open as files here; devices are refused below.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    struct stat info;
    error = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? "is a folder"
                                                                    : std::strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = fstat(fileno(file), &info) == 0 ? KindOf(info) : std::strerror(errno);
    std::fclose(file);
    return false;
  }
#else
  // Opened without waiting (a FIFO without a writer would block an
  // ordinary open) and checked before anything is read; only regular files
  // can be read at any offset.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat info;
  // Asks the descriptor and not the path, so the file checked is the one that will be read even if
  // the path is replaced meanwhile.
  if (fstat(fd, &info) != 0) {
    // The message is made before close, which may change errno.
    error = std::strerror(errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = KindOf(info);
    close(fd);
    return false;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Once this succeeds the stream owns fd and fclose closes it; only after a failure must fd be
  // closed by itself.
  std::FILE* file = fdopen(fd, "rb");
  if (!file) {
    error = std::strerror(errno);
    close(fd);
    return false;
  }
#endif
  bool sized = false;
#ifdef _WIN32
  if (_fseeki64(file, 0, SEEK_END) == 0) {
    long long end = _ftelli64(file);
    if (end >= 0) source.size = static_cast<uint64_t>(end), sized = true;
  }
#else
  if (fseeko(file, 0, SEEK_END) == 0) {
    off_t end = ftello(file);
    if (end >= 0) source.size = static_cast<uint64_t>(end), sized = true;
  }
#endif
  if (!sized) {
    error = std::strerror(errno);
    std::fclose(file);
    return false;
  }
  source.file = file;
  return true;
}

// The reset makes a second call find nothing to close, and lets ReopenInput see that the file has
// to be opened again.
void CloseFileSource(FileSource& source) {
  if (source.file) std::fclose(source.file);
  source = FileSource{};
}

uint32_t RLO_CALLBACK ReadFromFile(void* context, uint32_t offset, void* buffer, uint32_t count) {
  auto* source = static_cast<FileSource*>(context);
  if (!source || !(source->file || source->memory) || !buffer || offset >= source->size) return 0;
  // Near the end the count is cut down: with a size of 100, offset 90 and count 32, 10 bytes are
  // copied. The cast loses nothing, as left is then below a 32-bit count.
  uint64_t left = source->size - offset;
  if (count > left) count = static_cast<uint32_t>(left);
  if (source->memory) {
    std::memcpy(buffer, source->memory + offset, count);
    return count;
  }
  if (!SeekTo(source->file, offset)) return 0;
  return static_cast<uint32_t>(std::fread(buffer, 1, count, source->file));
}

uint32_t RLO_CALLBACK ReadRebased(void* context, uint32_t offset, void* buffer, uint32_t count) {
  auto* view = static_cast<RebasedSource*>(context);
  if (!view) return 0;
  uint32_t got = ReadFromFile(view->source, offset, buffer, count);
  // Bytes 4 to 7 of the header: the first directory's offset.
  uint8_t first[4];
  // The bytes follow the file's byte order: 0x00012345 becomes 00 01 23 45 in a big-endian file
  // and 45 23 01 00 in the other kind.
  for (int k = 0; k < 4; ++k)
    first[k] = static_cast<uint8_t>(view->firstDirectory >> (view->bigEndian ? 24 - 8 * k : 8 * k));
  // Replaces just the part of the field that this read delivered: 4 bytes read at offset 6 get
  // first[2] and first[3] in their first two places. Testing k >= offset first keeps the unsigned
  // subtraction from wrapping.
  for (uint32_t k = 4; k < 8; ++k)
    if (k >= offset && k - offset < got) static_cast<uint8_t*>(buffer)[k - offset] = first[k - 4];
  return got;
}

bool ReadExactly(FileSource& source, uint64_t offset, void* buffer, uint32_t count) {
  // The offset is tested first, so size - offset cannot wrap; adding offset and count instead
  // could overflow.
  if (!(source.file || source.memory) || offset > source.size || count > source.size - offset)
    return false;
  if (count == 0) return true;  // nothing to read (the buffer may be an empty vector's)
  if (source.memory) {
    std::memcpy(buffer, source.memory + offset, count);
    return true;
  }
  if (!SeekTo(source.file, offset)) return false;
  return std::fread(buffer, 1, count, source.file) == count;
}

}  // namespace rastel_tool
