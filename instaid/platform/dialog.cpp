// The open-file dialog as the `zenity` program.  It is started with an
// argument vector (posix_spawnp, no shell), so no title, name or filter text
// can become a command; its standard output is the chosen path.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "instaid/platform/win32.h"

extern char** environ;

namespace {

thread_local DWORD dialogError = 0;

BOOL Failed(DWORD error) {
  dialogError = error;
  return FALSE;
}

// "Description\0*.A;*.B\0...\0\0" as zenity's "Description | *.A *.B".
std::vector<std::string> FilterArguments(const char* filter) {
  std::vector<std::string> out;
  if (filter == nullptr) return out;
  while (*filter != '\0') {
    const std::string name = filter;
    filter += name.size() + 1;
    std::string patterns = filter;
    filter += patterns.size() + 1;
    for (char& c : patterns) {
      if (c == ';') c = ' ';
    }
    out.push_back("--file-filter=" + name + " | " + patterns);
    if (patterns.empty()) break;
  }
  return out;
}

// Runs zenity and collects what it prints.  Returns its exit status, -1 when
// it is not installed, -2 when it could not be run or was killed.
int RunZenity(const std::vector<std::string>& args, std::string& output) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -2;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return spawned == ENOENT ? -1 : -2;
  }
  char chunk[512];
  for (;;) {
    const ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(chunk, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -2;
  }
  // posix_spawnp reports a program it cannot find through the child's
  // exit status 127 on some C libraries.
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
  return -2;
}

BOOL Run(LPOPENFILENAMEA ofn) {
  if (ofn == nullptr || ofn->lStructSize != sizeof(OPENFILENAMEA)) return Failed(CDERR_STRUCTSIZE);
  if (ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) return Failed(CDERR_INITIALIZATION);
  std::vector<std::string> args{"zenity", "--file-selection"};
  if (ofn->lpstrTitle != nullptr) args.push_back(std::string("--title=") + ofn->lpstrTitle);
  if (ofn->lpstrFile[0] != '\0') {
    args.push_back("--filename=" +
                   std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile)));
  }
  for (std::string& f : FilterArguments(ofn->lpstrFilter)) args.push_back(std::move(f));

  std::string output;
  const int status = RunZenity(args, output);
  if (status == -2 || status == 255) return Failed(CDERR_DIALOGFAILURE);
  if (status != 0) return Failed(0);  // cancelled, closed, or no zenity at all
  if (!output.empty() && output.back() == '\n') output.pop_back();
  if (output.empty()) return Failed(0);
  if (output.size() >= ofn->nMaxFile) return Failed(FNERR_BUFFERTOOSMALL);
  std::memcpy(ofn->lpstrFile, output.c_str(), output.size() + 1);
  const size_t slash = output.rfind('/');
  ofn->nFileOffset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = output.rfind('.');
  ofn->nFileExtension = static_cast<WORD>(
      dot == std::string::npos || dot < ofn->nFileOffset ? output.size() : dot + 1);
  dialogError = 0;
  return TRUE;
}

}  // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
  try {
    return Run(ofn);
  } catch (const std::bad_alloc&) {
    return Failed(CDERR_DIALOGFAILURE);
  }
}

DWORD CommDlgExtendedError() { return dialogError; }
