#include "file_reader.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

namespace rastel_tool {

namespace {

bool SeekTo(std::FILE* file, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

bool OpenFileSource(const std::string& path, FileSource& source, std::string& error) {
  source = FileSource{};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  // Only regular files can be read at any offset; a folder opens on some
  // systems but reads as nothing.
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) ? "is a folder" : "not a regular file";
    std::fclose(file);
    return false;
  }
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

void CloseFileSource(FileSource& source) {
  if (source.file) std::fclose(source.file);
  source = FileSource{};
}

uint32_t RLO_CALLBACK ReadFromFile(void* context, uint32_t offset, void* buffer, uint32_t count) {
  auto* source = static_cast<FileSource*>(context);
  if (!source || !source->file || !buffer || offset >= source->size) return 0;
  uint64_t left = source->size - offset;
  if (count > left) count = static_cast<uint32_t>(left);
  if (!SeekTo(source->file, offset)) return 0;
  return static_cast<uint32_t>(std::fread(buffer, 1, count, source->file));
}

bool ReadExactly(FileSource& source, uint64_t offset, void* buffer, uint32_t count) {
  if (!source.file || offset > source.size || count > source.size - offset) return false;
  if (!SeekTo(source.file, offset)) return false;
  return std::fread(buffer, 1, count, source.file) == count;
}

}  // namespace rastel_tool
