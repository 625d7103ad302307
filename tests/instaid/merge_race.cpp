// One merge for the race test: waits until the file GO exists (after
// making READY), so that two such processes start their merges together,
// then merges SOURCE into TARGET.
//
// usage: instaid_merge_race SOURCE TARGET READY GO
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "instaid/instaid.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: instaid_merge_race SOURCE TARGET READY GO\n");
    return 2;
  }
  if (std::FILE* ready = std::fopen(argv[3], "w")) std::fclose(ready);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code error;
  while (!std::filesystem::exists(argv[4], error)) {
    if (std::chrono::steady_clock::now() > give_up) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return FastMergeINIFiles(0, argv[1], argv[2]) == 1 ? 0 : 1;
}
