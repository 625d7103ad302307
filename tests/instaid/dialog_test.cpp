// FileDialog over a stand-in for zenity: what the library asks the dialog
// program for (an argument vector, never a shell line) and what it makes of
// the answers.  The real dialog runs under Wine and Xvfb (dialog-test.sh).
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files.h"
#include "instaid/instaid.h"

namespace {

using instaid_test::ReadBytes;
using instaid_test::TempDir;
using instaid_test::WriteBytes;

// Puts a fake zenity first on PATH: it records its arguments one a line,
// prints FAKE_ZENITY_OUT and exits with FAKE_ZENITY_EXIT.
class FakeZenity {
 public:
  // With installed false the folder stays empty, so no zenity can be found at all.
  explicit FakeZenity(bool installed) {
    const char* path = std::getenv("PATH");
    if (path != nullptr) oldPath_ = path;
    if (installed) {
      const std::string script = dir_.File("zenity");
      WriteBytes(script,
                 "#!/bin/sh\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_ZENITY_LOG\"\n"
                 "printf '%s' \"$FAKE_ZENITY_OUT\"\n"
                 "exit \"$FAKE_ZENITY_EXIT\"\n");
      chmod(script.c_str(), 0755);
    }
    // Replaces PATH instead of extending it, so a real zenity on the machine is out of reach. The
    // script still runs because it names /bin/sh in full and otherwise uses only what the shell
    // has built in.
    setenv("PATH", dir_.Path().c_str(), 1);
    setenv("FAKE_ZENITY_LOG", Log().c_str(), 1);
  }
  ~FakeZenity() {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("FAKE_ZENITY_LOG");
    unsetenv("FAKE_ZENITY_OUT");
    unsetenv("FAKE_ZENITY_EXIT");
  }
  // The script reads these variables when it runs, so an answer must be set before the FileDialog
  // call it is meant for.
  void Answer(const std::string& out, int exitCode) {
    setenv("FAKE_ZENITY_OUT", out.c_str(), 1);
    setenv("FAKE_ZENITY_EXIT", std::to_string(exitCode).c_str(), 1);
  }
  std::string Log() const { return dir_.File("args"); }

 private:
  TempDir dir_;
  std::string oldPath_;
};

struct DialogCase {
  const char* name;
  int type;
  std::string out;
  int exitCode;
  int result;
  std::string path;  // "?" : left as it was
  // The expected arguments, one to a line, as the script logs them.
  std::string args;
};

TEST(FileDialog, RunsZenityWithTitleNameAndFilter) {
  // With its terminating zero this exactly fills the 260 bytes of the path buffer; the case with
  // one more character must fail.
  const std::string longest = "/" + std::string(258, 'p');  // 259 characters
  const std::string plain = "--file-selection\n";
  const std::string log = plain + "--title=Choose logfile\n--filename=orbellog.txt\n";
  const std::string dll =
      plain + "--title=Choose archive DLL\n--file-filter=DynamicLinkLibrary | *.DLL\n";
  // A cancel also returns 1, so only the path tells it from a choice: type 1 falls back to the
  // default name, type 2 to an empty string. Exit codes 1 and 5 count as cancelling, while 255
  // gives 0 and leaves the buffer alone.
  const DialogCase cases[] = {
      {"log file, cancelled", 1, "", 1, 1, "orbellog.txt", log},
      {"log file, chosen", 1, "/var/log/v.txt\n", 0, 1, "/var/log/v.txt", log},
      {"archive, cancelled", 2, "", 1, 1, "", dll},
      {"archive, chosen", 2, "/opt/a/arc.DLL\n", 0, 1, "/opt/a/arc.DLL", dll},
      {"plain dialog, chosen", 3, "/x/y z.txt\n", 0, 1, "/x/y z.txt", plain},
      {"a path is data, not a command", 2, "/t/$(touch x);`id`|b.DLL\n", 0, 1,
       "/t/$(touch x);`id`|b.DLL", dll},
      {"a path of 259 characters fits", 3, longest + "\n", 0, 1, longest, plain},
      {"a longer path is a failure", 3, longest + "q\n", 0, 0, "?", plain},
      {"zenity failing is a failure", 1, "", 255, 0, "?", log},
      {"zenity timing out is a cancel", 1, "", 5, 1, "orbellog.txt", log},
  };
  FakeZenity zenity(true);
  for (const DialogCase& c : cases) {
    zenity.Answer(c.out, c.exitCode);
    // The question mark shows whether the call wrote to the buffer.
    char path[260] = "?";
    EXPECT_EQ(FileDialog(c.type, path), c.result) << c.name;
    EXPECT_EQ(std::string(path), c.path) << c.name;
    EXPECT_EQ(ReadBytes(zenity.Log()), c.args) << c.name;
  }
}

TEST(FileDialog, WithoutZenityCountsAsCancelled) {
  FakeZenity zenity(false);
  char path[260] = "?";
  EXPECT_EQ(FileDialog(1, path), 1);
  EXPECT_STREQ(path, "orbellog.txt");
  // The buffer still holds the name from the first call, so an empty string proves that this call
  // cleared it.
  EXPECT_EQ(FileDialog(2, path), 1);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(FileDialog(1, nullptr), 0);
}

}  // namespace
#endif
