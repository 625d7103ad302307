// Calls FileDialog as the installer does: the library loaded by path, the
// plain name bound at run time, called through a C calling-convention
// pointer.  Prints the result and the path.
//
//   instaid_choose PATH_TO_instaid.dll|libinstaid.so TYPE
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#define __cdecl
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: instaid_choose PATH_TO_LIBRARY TYPE\n");
    return 2;
  }
  using FileDialogFn = int32_t(__cdecl*)(int32_t, char*);
#ifdef _WIN32
  HMODULE lib = LoadLibraryA(argv[1]);
  void* symbol = lib ? reinterpret_cast<void*>(GetProcAddress(lib, "FileDialog")) : nullptr;
#else
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  void* symbol = lib ? dlsym(lib, "FileDialog") : nullptr;
#endif
  if (symbol == nullptr) {
    std::fprintf(stderr, "cannot load %s or find FileDialog in it\n", argv[1]);
    return 2;
  }
  auto fn = reinterpret_cast<FileDialogFn>(symbol);
  char path[260];
  std::memset(path, '?', sizeof path);
  path[sizeof path - 1] = '\0';
  const int32_t result = fn(std::atoi(argv[2]), path);
  std::printf("result=%d\npath=%s\n", static_cast<int>(result), path);
  std::fflush(stdout);
  return 0;
}
