// The profile functions the merge stands on.  Natively these are the
// library's own; under Wine the system's: the bytes must agree.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "instaid/win32.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "instaid/platform/replace.h"
#endif

namespace {

using instaid_test::ReadBytes;
using instaid_test::Shown;
using instaid_test::TempDir;
using instaid_test::WriteBytes;

// One call of WritePrivateProfileStringA: the test hands these three strings over as they stand,
// so a null `value` reaches the function as a null pointer.
struct Write {
  const char* section;
  const char* key;
  const char* value;  // null deletes
};

// Without `before` the call meets a missing file; without `after` there must still be no file when
// it is done.
struct WriteCase {
  const char* name;
  std::optional<std::string> before;
  Write write;
  std::optional<std::string> after;
};

// Each case makes one write in a fresh folder and then compares the whole file, so what a write
// does to the lines around the key is checked as closely as the key itself.
TEST(ProfileFunctions, WriteRewritesTheFileAsWindowsDoes) {
  // In the first case "SEC" finds "[Sec]", "new=x" goes after "noequals", and the rewrite turns "
  // Key1 =  v1  " into "Key1=v1". The cases that leave the file alone have empty lines in it on
  // purpose: a rewrite would drop them and show up in the bytes.
  const WriteCase cases[] = {
      {"new key at the end of its section; blanks and empty lines go",
       "; top\r\n\r\n[Sec]\r\n  Key1 =  v1  \r\nnoequals\r\n\r\n[Other]\r\nA=1\r\n[ Spaced "
       "]\r\nB=2\r\n",
       {"SEC", "new", "x"},
       "; top\r\n[Sec]\r\nKey1=v1\r\nnoequals\r\nnew=x\r\n[Other]\r\nA=1\r\n[Spaced]\r\nB=2\r\n"},
      {"an existing key keeps its spelling",
       "[Sec]\r\nKey1=v1\r\n",
       {"sec", "KEY1", "y"},
       "[Sec]\r\nKey1=y\r\n"},
      {"a null value deletes",
       "[Other]\r\nA=1\r\nB=2\r\n",
       {"other", "a", nullptr},
       "[Other]\r\nB=2\r\n"},
      {"a write that changes nothing leaves the file alone",
       "[S]\r\n\r\nk=1\r\n\r\n",
       {"S", "k", "1"},
       "[S]\r\n\r\nk=1\r\n\r\n"},
      {"deleting a missing key leaves the file alone",
       "[S]\r\n\r\nk=1\r\n",
       {"S", "zz", nullptr},
       "[S]\r\n\r\nk=1\r\n"},
      {"a new section goes to the end",
       "x=1\r\n[S]\r\nk=v\r\n",
       {"T", "j", "w"},
       "x=1\r\n[S]\r\nk=v\r\n[T]\r\nj=w\r\n"},
      {"a value loses its leading blanks only",
       "[S]\r\nk=1\r\n",
       {"S", "k", "\t 2 \t"},
       "[S]\r\nk=2 \t\r\n"},
      {"a new key loses its leading blanks only",
       "[S]\r\n",
       {"S", " k2 ", "x"},
       "[S]\r\nk2 =x\r\n"},
      {"CR or LF end lines; [] has no header; [U is a line",
       "[S]\nk=1\ra=2\n\n  [T]  \r\n\tx\t=\t3\t\r\n[]\r\ne=5\r\n[U\r\nf=6\r\n",
       {"T", "y", "4"},
       "[S]\r\nk=1\r\na=2\r\n[T]\r\nx=3\r\ny=4\r\ne=5\r\n[U\r\nf=6\r\n"},
      {"a UTF-8 byte-order mark stays",
       "\xEF\xBB\xBF[S]\r\nk=1\r\n",
       {"s", "j", "2"},
       "\xEF\xBB\xBF[S]\r\nk=1\r\nj=2\r\n"},
      {"a missing file is made", std::nullopt, {"S", "k", "w"}, "[S]\r\nk=w\r\n"},
      {"deleting from a missing file makes none", std::nullopt, {"S", "k", nullptr}, std::nullopt},
      {"only the first of two sections of a name is used",
       "[S]\r\nk=v\r\n[s]\r\nk=w\r\nj=1\r\n",
       {"S", "j", "2"},
       "[S]\r\nk=v\r\nj=2\r\n[s]\r\nk=w\r\nj=1\r\n"},
  };
  for (const WriteCase& c : cases) {
    TempDir dir;
    const std::string file = dir.File("p.ini");
    if (c.before) WriteBytes(file, *c.before);
    WritePrivateProfileStringA(c.write.section, c.write.key, c.write.value, file.c_str());
    // With all three names null the call flushes changes that are still held in memory. Without it
    // ReadBytes could see the file as it was before the write.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    EXPECT_EQ(Shown(ReadBytes(file)), Shown(c.after)) << c.name;
  }
}

TEST(ProfileFunctions, GetFindsTheValue) {
  // Section and key are looked up without regard to case or to blanks around them. A pair of
  // quotes around a value is dropped, a lone one stays, and a line without an equals sign does not
  // count as a key.
  const struct {
    std::optional<std::string> file;
    const char* section;
    const char* key;
    // The size counts the terminating zero: 11 holds all ten digits, while 5 leaves room for
    // "0123".
    DWORD size;
    std::string value;
  } cases[] = {
      {"[S]\r\nk=0123456789\r\n", "S", "k", 900, "0123456789"},
      {"\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", 900, "v"},
      {"[S]\r\nk=0123456789\r\n", "S", "k", 11, "0123456789"},
      {"[S]\r\nk=0123456789\r\n", "S", "k", 5, "0123"},  // cut, size - 1 handed out
      {"[S]\r\nq=\"abc\"\r\n", "S", "q", 900, "abc"},
      {"[S]\r\nq='x'\r\n", "S", "q", 900, "x"},
      {"[S]\r\nq=\"x\r\n", "S", "q", 900, "\"x"},
      {"[s]\r\n  K  =  v  \r\n", " S ", " k ", 900, "v"},
      {"[S]\r\nk=v\r\n", "S", "missing", 900, "dflt"},
      {"[S]\r\nnoequals\r\n", "S", "noequals", 900, "dflt"},
      {"[S]\r\nk=v\r\n", "T", "k", 900, "dflt"},
      {std::nullopt, "S", "k", 900, "dflt"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string file = dir.File("p.ini");
    if (c.file) WriteBytes(file, *c.file);
    // The buffer is filled with '#', so the zero that ends the text must come from the call and
    // not from fresh memory.
    std::vector<char> buffer(c.size, '#');
    // The default is passed with two trailing blanks, and the cases expect "dflt" with a length of
    // 4: the function strips them.
    const DWORD n =
        GetPrivateProfileStringA(c.section, c.key, "dflt  ", buffer.data(), c.size, file.c_str());
    EXPECT_EQ(std::string(buffer.data()), c.value) << Shown(c.file) << " " << c.key;
    // The count leaves out the terminating zero, so the cut value "0123" must give 4.
    EXPECT_EQ(n, c.value.size()) << Shown(c.file) << " " << c.key;
  }
}

TEST(ProfileFunctions, AFileHeldExclusivelyIsNotWritten) {
  TempDir dir;
  const std::string file = dir.File("p.ini");
  WriteBytes(file, "[S]\r\nk=v\r\n");
  // A share mode of 0 shuts out other opens of the file for as long as the handle is open.
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The refusal must come from the write call itself, not only from a later flush.
  EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "w", file.c_str()));
  // The handle goes before ReadBytes, because the exclusive hold would shut out that read as well.
  CloseHandle(h);
  EXPECT_EQ(ReadBytes(file), "[S]\r\nk=v\r\n");
}

#if !defined(_WIN32) && defined(INSTAID_TEST_HOOKS)
// Natively the changes reach the file through a new file renamed over it:
// the file keeps its permission bits, a symbolic link to it stays a link,
// nothing is left beside it, and a write that fails leaves it as it was.
TEST(ProfileFunctions, NativeWritesReplaceTheFileWhole) {
  TempDir dir;
  const std::string real = dir.File("real.ini");
  const std::string link = dir.File("link.ini");
  WriteBytes(real, "[S]\r\nk=1\r\n");
  // New files usually get 0644 or 0600, so finding 0640 afterwards shows that the bits were
  // carried over.
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  // The link's target is relative and is resolved from the link's own folder, whatever the current
  // directory is.
  ASSERT_EQ(symlink("real.ini", link.c_str()), 0);
  EXPECT_TRUE(WritePrivateProfileStringA("S", "j", "2", link.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, link.c_str()));
  EXPECT_EQ(ReadBytes(real), "[S]\r\nk=1\r\nj=2\r\n");
  struct stat st;
  // lstat looks at the link itself, while the stat below follows it to real.ini. A rename over the
  // link's name would turn link.ini into a plain file and leave the old bytes in real.ini.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(instaid_test::NamesIn(dir.Path()), (std::vector<std::string>{"link.ini", "real.ini"}));

  // Every step of the flush failing in turn: the file is whole, old or new.
  for (unsigned n = 1;; ++n) {
    // Every round starts from the same bytes, so the outcome of one round does not carry over into
    // the file of the next.
    WriteBytes(real, "[S]\r\nk=1\r\n");
    EXPECT_TRUE(WritePrivateProfileStringA("S", "j", "3", real.c_str()));
    // The failure is set up after the write has succeeded, so it falls in the flush that follows.
    instaid::test_hooks::FailWriteStep(n, false);
    const BOOL flushed = WritePrivateProfileStringA(nullptr, nullptr, nullptr, real.c_str());
    // Once n is larger than the number of steps taken, nothing has failed and the flush must
    // succeed. With five steps, for example, rounds 1 to 5 would fail and round 6 would write j=3.
    const bool reached = instaid::test_hooks::WriteSteps() >= n;
    instaid::test_hooks::FailWriteStep(0, false);
    EXPECT_EQ(flushed, reached ? FALSE : TRUE) << "step " << n;
    EXPECT_EQ(ReadBytes(real), reached ? "[S]\r\nk=1\r\n" : "[S]\r\nk=1\r\nj=3\r\n")
        << "step " << n;
    EXPECT_EQ(instaid_test::NamesIn(dir.Path()),
              (std::vector<std::string>{"link.ini", "real.ini"}));
    // This is the only way out of the loop, so the number of steps need not be known here.
    if (!reached) break;
  }
}
#endif

}  // namespace
