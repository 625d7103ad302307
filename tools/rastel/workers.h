// Per-file work in worker processes: the library keeps state between
// calls and is not re-entrant, so parallel work takes one process per
// worker.  Each worker is this program run again on a batch of the files
// with the same options; the parent hands its outputs on in the order of
// the files.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rastel_tool {

// The CPUs this process may run on (its affinity mask), at least 1.
unsigned UsableCpus();

// The number of workers for `jobs` (0: the CPUs the process may use) and `files`
// files.  1 means: do the work in this process (one file, one core, or a
// build that has no workers).
unsigned WorkerCount(unsigned jobs, size_t files);

// The workers for a command over `files` by -j `jobs` (one when a file is
// standard input, which only this process can read), with the memory cap's
// default shared among them and, for several, the cap in force added to
// the options `passOn` they are given.
unsigned FileWorkers(const std::vector<std::string>& files, unsigned jobs,
                     std::vector<std::string>& passOn);

// What one batch gave: its files (first and count), its outputs and exit
// status (-1 when the worker could not be run or did not end normally).
struct BatchResult {
  size_t first = 0, count = 0;
  std::string out, err;
  int status = 0;
};

// Runs `command` with `options` over `files` in `workers` processes, in
// batches, and calls `deliver` for each batch in the order of the files,
// as soon as it and all batches before it are done.  `progress` is called
// with the number of files done so far.  `binaryOutput`: the workers'
// standard output is a file's bytes, not text lines.
void RunInWorkers(const std::string& command, const std::vector<std::string>& options,
                  const std::vector<std::string>& files, unsigned workers,
                  const std::function<void(const BatchResult&)>& deliver,
                  const std::function<void(size_t)>& progress, bool binaryOutput = false);

// The items of a worker's JSON document {"files": [ITEMS]TAIL, or "" when
// it is not one; `first` is cleared after the first list that has items,
// and later ones come with ", " before them.
std::string JsonFileItems(const std::string& document, const std::string& tail, bool& first);

// Hands a batch's outputs on (standard output, then standard error) and
// gives the exit status with the batch's counted in: 2 for a usage error,
// else 1 when a batch failed or could not be run.
int RelayBatch(const std::string& out, const std::string& err, int status, int batchStatus);

// True in a worker process (the parent marks it so through the
// environment): commands then leave out what the parent reports once.
bool InWorker();

}  // namespace rastel_tool
