#include "workers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "options.h"
#include "tool.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace rastel_tool {

namespace {
constexpr const char* kWorkerVariable = "RASTEL_TOOL_WORKER";
}

// Only the variable's presence counts, not its value. RunInWorkers sets it in the parent's own
// environment, so this is also true in the parent while a run is going on.
bool InWorker() { return std::getenv(kWorkerVariable) != nullptr; }

unsigned UsableCpus() {
#if defined(__linux__)
  // The CPUs this process may run on (taskset, cgroups' cpusets), not the
  // machine's.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#elif defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
    unsigned n = 0;
    for (; process; process &= process - 1) ++n;
    return n;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

// Cuts the items out of a document that starts with the `files` head and ends in `tail`, so that
// several documents can be joined into one list. A document of another shape gives "", as does an
// empty list. `first` is shared by successive calls: it is cleared by the first non-empty result,
// and each later one gets a leading ", ".
std::string JsonFileItems(const std::string& document, const std::string& tail, bool& first) {
  const std::string head = "{\"files\": [";
  // The last occurrence is taken, since the same text may also occur inside the items.
  size_t end = document.rfind(tail);
  if (document.compare(0, head.size(), head) != 0 || end == std::string::npos || end < head.size())
    return "";
  std::string items = document.substr(head.size(), end - head.size());
  if (items.empty()) return items;
  if (!first) items = ", " + items;
  first = false;
  return items;
}

// Passes on one batch's output and folds its status into the running one: 2 wins over everything,
// any other nonzero value (-1 for a worker that did not start or was killed) becomes 1. For
// example, status 1 with batchStatus 2 gives 2, and status 0 with batchStatus -1 gives 1.
int RelayBatch(const std::string& out, const std::string& err, int status, int batchStatus) {
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Flushed before the messages are written, so that a batch's results come ahead of its errors
  // when both streams go to the same place.
  std::fflush(stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  if (batchStatus == 2 || status == 2) return 2;
  return batchStatus != 0 || status != 0 ? 1 : 0;
}

#ifdef _WIN32

// The process back end on Windows: command lines, temporary files for the
// outputs, WaitForMultipleObjects.
namespace {

// WaitForMultipleObjects waits for at most 64 processes.
constexpr unsigned kMostWorkers = MAXIMUM_WAIT_OBJECTS;
// Each command line stays within Windows' limit.
constexpr size_t kCommandLineLimit = 30000;

void MarkWorkers(bool on) { SetEnvironmentVariableA(kWorkerVariable, on ? "1" : nullptr); }

// One argument for a Windows command line, quoted so that the C runtime's
// parsing gives it back exactly (backslashes before a quote are doubled).
std::string QuoteArgument(const std::string& a) {
  // An empty argument must be quoted too, or it would vanish from the command line.
  if (!a.empty() && a.find_first_of(" \t\n\v\"") == std::string::npos) return a;
  std::string out = "\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < a.size() && a[i] == '\\') ++i, ++backslashes;
    // Backslashes at the end stand before the closing quote and are doubled so that they do not
    // escape it: `C:\my dir\` becomes `"C:\my dir\\"`. Elsewhere, backslashes not followed by a
    // quote stay single.
    if (i == a.size()) {
      out.append(backslashes * 2, '\\');
      break;
    }
    if (a[i] == '"')
      out.append(backslashes * 2 + 1, '\\');
    else
      out.append(backslashes, '\\');
    out += a[i];
  }
  return out + "\"";
}

// This program, the command, its options and "--": the start of every
// worker's command line.
std::string CommandLineHead(const std::string& command, const std::vector<std::string>& options) {
  char self[MAX_PATH + 1];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string head = QuoteArgument(length > 0 && length < sizeof self ? self : "rastel.exe") + " " +
                     QuoteArgument(command);
  for (const std::string& o : options) head += " " + QuoteArgument(o);
  return head + " --";
}

size_t ArgumentLength(const std::string& file) { return 1 + QuoteArgument(file).size(); }

// A temporary file the worker writes one of its outputs into, removed when
// the parent closes it.
HANDLE OutputFile() {
  char folder[MAX_PATH + 1], name[MAX_PATH + 1];
  // When the buffer is too small, GetTempPathA returns the size it needs, so a result not below
  // the buffer size is a failure as well.
  DWORD n = GetTempPathA(sizeof folder, folder);
  if (n == 0 || n >= sizeof folder || GetTempFileNameA(folder, "rst", 0, name) == 0)
    return INVALID_HANDLE_VALUE;
  // The handle must be inheritable, as the worker receives it as its standard output or error.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

std::string ReadBack(HANDLE file, bool binary) {
  std::string text;
  // The worker wrote through an inherited copy of this handle, which shares its file position, so
  // the position must go back to the start before reading.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  if (binary) return text;
  // The worker wrote text lines (CR LF); the parent writes them again as
  // text, which adds the CR once more.
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  return lines;
}

struct Worker {
  HANDLE process = nullptr, out = INVALID_HANDLE_VALUE, err = INVALID_HANDLE_VALUE;
  size_t batch = 0;
};

// Starts a worker on the batch's files; false, with `why` the reason for
// the message, when it cannot be started.
bool StartWorker(const std::string& command, const std::vector<std::string>& options,
                 const std::vector<std::string>& files, const BatchResult& batch, Worker& run,
                 std::string& why) {
  std::string text = CommandLineHead(command, options);
  for (size_t k = 0; k < batch.count; ++k) text += " " + QuoteArgument(files[batch.first + k]);
  run.out = OutputFile();
  run.err = OutputFile();
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = run.out;
  start.hStdError = run.err;
  PROCESS_INFORMATION info{};
  std::vector<char> line(text.begin(), text.end());
  line.push_back(0);
  bool ok = run.out != INVALID_HANDLE_VALUE && run.err != INVALID_HANDLE_VALUE &&
            CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &start, &info);
  if (ok) {
    CloseHandle(info.hThread);
    run.process = info.hProcess;
    return true;
  }
  why = " (error " + std::to_string(GetLastError()) + ")";
  for (HANDLE h : {run.out, run.err})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return false;
}

// Waits until one of `running` ends and fills its batch's outputs and
// status; returns its place in `running`, or running.size() when waiting
// failed.
size_t AwaitWorker(std::vector<Worker>& running, std::vector<BatchResult>& batches,
                   const std::string&, const std::vector<std::string>&, bool binaryOutput) {
  std::vector<HANDLE> handles;
  for (const Worker& r : running) handles.push_back(r.process);
  DWORD which =
      WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
  if (which >= WAIT_OBJECT_0 + handles.size()) return running.size();
  Worker& r = running[which - WAIT_OBJECT_0];
  DWORD code = 1;
  GetExitCodeProcess(r.process, &code);
  CloseHandle(r.process);
  batches[r.batch].status = static_cast<int>(code);
  batches[r.batch].out = ReadBack(r.out, binaryOutput);
  batches[r.batch].err = ReadBack(r.err, false);
  CloseHandle(r.out);
  CloseHandle(r.err);
  return which - WAIT_OBJECT_0;
}

}  // namespace

#else

// The process back end elsewhere: posix_spawn of /proc/self/exe, two pipes
// per worker, poll.
namespace {

constexpr unsigned kMostWorkers = ~0u;
constexpr size_t kCommandLineLimit = ~size_t{0};

void MarkWorkers(bool on) {
  if (on)
    setenv(kWorkerVariable, "1", 1);
  else
    unsetenv(kWorkerVariable);
}

std::string CommandLineHead(const std::string&, const std::vector<std::string>&) { return ""; }
size_t ArgumentLength(const std::string&) { return 0; }

struct Worker {
  pid_t pid = -1;
  int out = -1, err = -1;
  size_t batch = 0;
  std::string outText, errText;
};

bool StartWorker(const std::string& command, const std::vector<std::string>& options,
                 const std::vector<std::string>& files, const BatchResult& batch, Worker& run,
                 std::string& why) {
  std::vector<std::string> argv = {"rastel", command};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--");
  for (size_t k = 0; k < batch.count; ++k) argv.push_back(files[batch.first + k]);
  int out[2], err[2];
  bool piped = pipe(out) == 0;
  if (piped && pipe(err) != 0) {
    const int saved = errno;
    close(out[0]), close(out[1]);
    errno = saved;
    piped = false;
  }
  if (!piped) {
    why = std::string(": ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // /proc/self/exe is this very program, whatever argv[0] says.
  int started = posix_spawn(&run.pid, "/proc/self/exe", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (started != 0) {
    close(out[0]), close(err[0]);
    why = std::string(": ") + std::strerror(errno);
    return false;
  }
  run.out = out[0];
  run.err = err[0];
  return true;
}

size_t AwaitWorker(std::vector<Worker>& running, std::vector<BatchResult>& batches,
                   const std::string& command, const std::vector<std::string>& files, bool) {
  while (true) {
    // Read whatever the workers have written; a worker whose two pipes are
    // closed has ended.
    for (size_t k = 0; k < running.size(); ++k) {
      Worker& r = running[k];
      if (r.out >= 0 || r.err >= 0) continue;
      BatchResult& b = batches[r.batch];
      int wstatus = 0;
      while (waitpid(r.pid, &wstatus, 0) < 0 && errno == EINTR) {
      }
      b.out = std::move(r.outText);
      b.err = std::move(r.errText);
      b.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
      if (!WIFEXITED(wstatus))
        b.err += "rastel " + command + ": the worker for " + files[b.first] +
                 (b.count > 1 ? " and the " + std::to_string(b.count - 1) + " files after it"
                              : std::string()) +
                 " ended abnormally (signal " +
                 std::to_string(WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0) + ")\n";
      return k;
    }
    std::vector<pollfd> fds;
    for (const Worker& r : running) {
      if (r.out >= 0) fds.push_back({r.out, POLLIN, 0});
      if (r.err >= 0) fds.push_back({r.err, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return running.size();
    for (Worker& r : running) {
      for (int* fd : {&r.out, &r.err}) {
        if (*fd < 0) continue;
        pollfd probe{*fd, POLLIN, 0};
        if (poll(&probe, 1, 0) <= 0) continue;
        char buffer[65536];
        ssize_t n = read(*fd, buffer, sizeof buffer);
        if (n > 0) {
          (fd == &r.out ? r.outText : r.errText).append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          close(*fd);
          *fd = -1;
        }
      }
    }
  }
}

}  // namespace

#endif

// The scheduler, the same on every system: batches in the order of the
// files, at most `workers` running, each batch handed on as soon as it and
// all before it are done.
unsigned FileWorkers(const std::vector<std::string>& files, unsigned jobs,
                     std::vector<std::string>& passOn) {
  const unsigned workers = HasStandardInput(files) ? 1 : WorkerCount(jobs, files.size());
  SetMemoryCapDefault(workers);
  if (workers > 1 && !MemoryCapGiven()) passOn.push_back(MemoryCapArgument());
  return workers;
}

unsigned WorkerCount(unsigned jobs, size_t files) {
  if (InWorker() || files < 2) return 1;
  unsigned n = jobs ? jobs : UsableCpus();
  if (n == 0) n = 1;
  return static_cast<unsigned>(std::min<size_t>(std::min(n, kMostWorkers), files));
}

void RunInWorkers(const std::string& command, const std::vector<std::string>& options,
                  const std::vector<std::string>& files, unsigned workers,
                  const std::function<void(const BatchResult&)>& deliver,
                  const std::function<void(size_t)>& progress, bool binaryOutput) {
  MarkWorkers(true);
  // Batches of a few files: enough of them to share the work out evenly,
  // few enough that starting a process is a small part of each.
  const size_t batchSize =
      std::max<size_t>(1, std::min<size_t>(64, files.size() / (size_t{workers} * 8)));
  const size_t head = CommandLineHead(command, options).size();
  std::vector<BatchResult> batches;
  for (size_t first = 0; first < files.size();) {
    BatchResult b;
    b.first = first;
    size_t line = head;
    while (first < files.size() && b.count < batchSize) {
      const size_t argument = ArgumentLength(files[first]);
      if (b.count > 0 && line + argument > kCommandLineLimit) break;
      line += argument;
      ++first, ++b.count;
    }
    batches.push_back(b);
  }
  std::vector<bool> finished(batches.size(), false);
  std::vector<Worker> running;
  size_t next = 0, delivered = 0, filesDone = 0;
  while (delivered < batches.size()) {
    while (running.size() < workers && next < batches.size()) {
      Worker run;
      run.batch = next;
      std::string why;
      if (StartWorker(command, options, files, batches[next], run, why)) {
        running.push_back(run);
      } else {
        batches[next].status = -1;
        batches[next].err =
            "rastel " + command + ": a worker process could not be started" + why + "\n";
        finished[next] = true;
      }
      ++next;
    }
    if (!running.empty()) {
      const size_t done = AwaitWorker(running, batches, command, files, binaryOutput);
      if (done >= running.size()) break;
      const size_t batch = running[done].batch;
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(done));
      finished[batch] = true;
      filesDone += batches[batch].count;
      progress(filesDone);
    }
    while (delivered < batches.size() && finished[delivered]) deliver(batches[delivered++]);
  }
  MarkWorkers(false);
}

}  // namespace rastel_tool
