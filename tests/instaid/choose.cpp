// Calls FileDialog of instaid.dll as the installer does: the DLL loaded by
// path, the plain name bound with GetProcAddress, called through a C
// calling-convention pointer.  Prints the result and the path.
//
//   instaid_choose PATH_TO_instaid.dll TYPE
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: instaid_choose PATH_TO_instaid.dll TYPE\n");
    return 2;
  }
  HMODULE dll = LoadLibraryA(argv[1]);
  if (dll == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 2;
  }
  using FileDialogFn = int32_t(__cdecl*)(int32_t, char*);
  auto fn = reinterpret_cast<FileDialogFn>(reinterpret_cast<void*>(GetProcAddress(dll, "FileDialog")));
  if (fn == nullptr) {
    std::fprintf(stderr, "FileDialog is not exported\n");
    return 2;
  }
  char path[260];
  std::memset(path, '?', sizeof path);
  path[sizeof path - 1] = '\0';
  const int32_t result = fn(std::atoi(argv[2]), path);
  std::printf("result=%d\npath=%s\n", static_cast<int>(result), path);
  std::fflush(stdout);
  FreeLibrary(dll);
  return 0;
}
