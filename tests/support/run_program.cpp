/*
 * Runs a program without a shell and collects its exit status and both output streams. The child
 * writes straight into files, which are read back only after the wait, so large output cannot fill
 * a pipe and stall it. The error file is removed at the end, while the output file stays for the
 * caller.
 */
#include "support/run_program.h"

#ifndef _WIN32

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/images.h"

extern char** environ;

namespace testing_rastel {

namespace {

std::string Slurp(const std::string& path) {
  const std::vector<uint8_t> b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

}  // namespace

ProgramResult RunProgramToFile(const std::vector<std::string>& args, const std::string& outPath,
                               const std::string& in) {
  const std::string errPath = outPath + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!in.empty()) posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ProgramResult r;
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // A child ended by a signal gives -1. If the spawn or the wait fails, status keeps its initial
    // value.
    if (waitpid(pid, &status, 0) == pid) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  std::remove(errPath.c_str());
  return r;
}

}  // namespace testing_rastel

#endif
