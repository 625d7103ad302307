// FastMergeINIFiles on large targets: time per key, which stays flat from
// 1000 to 100 000 keys when the merge is linear in source plus target.
//   merge:new-N:instaid       N keys, none of them in the target
//   merge:existing-N:instaid  N keys, all already set in the target of N
//   merge:list-N:instaid      N list merges into N existing keys
// There is no peer: no other library performs this merge.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "instaid/instaid.h"

namespace {

std::string Keys(int count, const char* value) {
  std::string text = "[Settings]\r\n";
  char line[96];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "Key%06d=%s%06d\r\n", i, value, i);
    text += line;
  }
  return text;
}

void Put(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

enum class Kind { New, Existing, List };

void Merge(benchmark::State& state, Kind kind) {
  const int count = static_cast<int>(state.range(0));
  char name[] = "/tmp/instaid-bench-XXXXXX";
  if (mkdtemp(name) == nullptr) std::abort();
  const std::filesystem::path dir = name;
  const std::string source = (dir / "source.ini").string();
  const std::string target = (dir / "target.ini").string();
  std::string before;
  switch (kind) {
    case Kind::New:
      Put(source, Keys(count, "value"));
      before = "[Other]\r\nx=1\r\n";
      break;
    case Kind::Existing:
      Put(source, Keys(count, "value"));
      before = Keys(count, "user");
      break;
    case Kind::List:
      Put(source, Keys(count, "{_ADD_VALUES_TO_COMMA_DELIMITED_LIST_}b,c,"));
      before = Keys(count, "a,b,");
      break;
  }
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Put(target, before);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    FastMergeINIFiles(0, source.c_str(), target.c_str());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["us/key"] =
      benchmark::Counter(seconds * 1e6 / count, benchmark::Counter::kAvgIterations);
  std::filesystem::remove_all(dir);
}

const bool registered = [] {
  const struct {
    const char* name;
    Kind kind;
  } kinds[] = {{"new", Kind::New}, {"existing", Kind::Existing}, {"list", Kind::List}};
  for (const auto& k : kinds) {
    for (int n : {1000, 4000, 16000, 100000}) {
      benchmark::RegisterBenchmark(
          (std::string("merge:") + k.name + "-" + std::to_string(n) + ":instaid").c_str(), Merge,
          k.kind)
          ->Arg(n)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  return true;
}();

}  // namespace
