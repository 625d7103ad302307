// FastMergeINIFiles on real files.  The same cases run natively (against the
// library's own profile functions) and under Wine (against the system's),
// and both must give exactly the bytes written here.
#include "instaid/merge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include "instaid/instaid.h"
#include "instaid/win32.h"

namespace {

using instaid_test::ReadBytes;
using instaid_test::Shown;
using instaid_test::TempDir;
using instaid_test::WriteBytes;

constexpr int kMerge = 0;
constexpr int kCopy = 1;

#define COMMA "{_ADD_VALUES_TO_COMMA_DELIMITED_LIST_}"
#define BAR "{_ADD_VALUES_TO_BAR_DELIMITED_LIST_}"
#define SEMI "{_ADD_VALUES_TO_SEMICOLON_DELIMITED_LIST_}"

struct MergeCase {
  const char* name;
  int mode;
  std::string source;
  std::optional<std::string> target;    // nothing: no target file
  std::optional<std::string> expected;  // nothing: still no target file
};

std::optional<std::string> RunMerge(const MergeCase& c, int runs = 1) {
  TempDir dir;
  const std::string source = dir.File("source.ini");
  const std::string target = dir.File("target.ini");
  WriteBytes(source, c.source);
  if (c.target) WriteBytes(target, *c.target);
  for (int i = 0; i < runs; ++i) {
    EXPECT_EQ(FastMergeINIFiles(c.mode, source.c_str(), target.c_str()), 1) << c.name;
  }
  return ReadBytes(target);
}

const std::vector<MergeCase>& Cases() {
  static const std::vector<MergeCase> cases = {
      {"plain entries fill only missing or empty keys", kMerge,
       "[App]\r\nKept=new\r\nEmpty=filled\r\nAdded=1\r\n", "[App]\r\nKept=user\r\nEmpty=\r\n",
       "[App]\r\nKept=user\r\nEmpty=filled\r\nAdded=1\r\n"},
      {"names match without case, new sections go to the end", kMerge,
       "[C]\r\nz=3\r\n[a]\r\nW=4\r\nX=9\r\n", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n",
       "[A]\r\nx=1\r\nW=4\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nz=3\r\n"},
      {"a target with LF line ends comes back with CR LF", kMerge, "[A]\r\nz=3\r\n",
       "[A]\nx=1\n[B]\ny=2\n", "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
      {"a section name with blanks around it finds the section", kMerge, "[ App ]\r\nk=v\r\n",
       "[App]\r\nj=1\r\n", "[App]\r\nj=1\r\nk=v\r\n"},
      {"a missing target is made", kMerge, "[S]\r\nk=v\r\n[T]\r\nj=w\r\n", std::nullopt,
       "[S]\r\nk=v\r\n\r\n[T]\r\nj=w\r\n"},
      {"comments, headers without a name, lines without a key", kMerge,
       "k0=before any header\r\n[S]\r\n# k1=hash\r\n; k2=semicolon\r\nnoequals\r\n=novalue\r\n"
       "  k3=ok \t\r\n[]\r\nk4=after an empty header\r\n[noclose\r\nk5=after an open header\r\n"
       "[S]rest\r\nk6=yes\r\n",
       std::nullopt, "[S]\r\nk3=ok\r\nk6=yes\r\n"},
      {"blanks around the equals sign stay with key and value", kMerge,
       "[S]\r\n  key = value \t\r\n", std::nullopt, "[S]\r\nkey =value\r\n"},
      {"blanks around the equals sign, copy mode over an existing key", kCopy,
       "[S]\r\nkey = value\r\n", "[S]\r\nkey=old\r\n", "[S]\r\nkey=value\r\n"},
      {"the last line without CR LF is not applied", kMerge, "[S]\r\na=1\r\nb=2", std::nullopt,
       "[S]\r\na=1\r\n"},
      {"a CR ends the line and takes the next character with it", kMerge, "[S]\rXa=1\r\n",
       std::nullopt, "[S]\r\na=1\r\n"},
      {"a source without any CR applies nothing, the target is still separated", kMerge,
       "[S]\na=1\nb=2\n", "[X]\r\nq=1\r\n[Y]\r\nr=2\r\n", "[X]\r\nq=1\r\n\r\n[Y]\r\nr=2\r\n"},
      {"an empty source applies nothing, the target is still separated", kMerge, "",
       "[A]\r\nx=1\r\n[B]\r\n\r\n[C]\r\nx=[y]\r\n",
       "[A]\r\nx=1\r\n\r\n[B]\r\n\r\n[C]\r\nx=[y]\r\n"},
      {"an empty source and no target: still no target", kMerge, "", std::nullopt, std::nullopt},
      {"copy mode writes every value, directives as text", kCopy,
       "[S]\r\nk=new\r\nl=" COMMA "c\r\nm={_DELETE_}\r\nn={_UPDATE_}x\r\n",
       "[S]\r\nk=user\r\nl=a,b\r\n",
       "[S]\r\nk=new\r\nl=" COMMA "c\r\nm={_DELETE_}\r\nn={_UPDATE_}x\r\n"},
      {"delete and update directives", kMerge,
       "[S]\r\ngone=x{_DELETE_}\r\npath={_UPDATE_}D:\\new\\dir\r\nempty={_UPDATE_}\r\n"
       "keep={curly} is no directive\r\nfresh={curly}\r\nboth={_UPDATE_}{_DELETE_}\r\n"
       "u=a{_UPDATE_}b{_UPDATE_}\r\n",
       "[S]\r\nold=1\r\npath=C:\\old\r\ngone=x\r\nkeep=y\r\nboth=z\r\n",
       "[S]\r\nold=1\r\npath=D:\\new\\dir\r\nkeep=y\r\nempty=\r\nfresh={curly}\r\nu=ab\r\n"},
      {"list merges", kMerge,
       "[L]\r\n"
       "r1=" COMMA "b,c,d\r\n"     // a,b + b,c,d
       "r2=" COMMA "b\r\n"         // a, b + b: no trimming
       "r3=" COMMA "x,y\r\n"       // missing key
       "r4=" COMMA "\r\n"          // nothing added
       "r5=c," COMMA "c\r\n"       // directive anywhere, item once
       "r6=" BAR "b|c\r\n"         // bar list
       "r7=" SEMI "b;c;;b\r\n"     // semicolon list, empty item
       "r8=" COMMA "c\r\n"         // the directive left in the target goes
       "r9=" BAR COMMA "p|q\r\n",  // comma first: the bar marker is an item
       "[L]\r\nr1=a,b\r\nr2=a, b\r\nr4=a,b\r\nr5=a,b\r\nr6=a|b\r\nr7=a;b\r\nr8=" COMMA
       "a,b\r\nr9=a\r\n",
       "[L]\r\nr1=a,b,c,d\r\nr2=a, b,b\r\nr4=a,b\r\nr5=a,b,c\r\nr6=a|b|c\r\nr7=a;b;c\r\n"
       "r8=a,b,c\r\nr9=a," BAR "p|q\r\nr3=x,y\r\n"},
      // Keys without a name, as the system's functions keep them: a second
      // one right after another is dropped whenever they read the file for
      // a write, but stays in a file they do not rewrite, and in the file
      // written by the deletion that brought the two together.
      {"keys without a name in a target that is only separated", kMerge, "[t]\r\nk=2\r\n",
       "[s]\r\n=a\r\n=b\r\n[t]\r\nk=1\r\n", "[s]\r\n=a\r\n=b\r\n\r\n[t]\r\nk=1\r\n"},
      {"keys without a name in a target that is written", kMerge, "[t]\r\nnew=2\r\n",
       "[s]\r\n=a\r\n=b\r\n[t]\r\nk=1\r\n", "[s]\r\n=a\r\n\r\n[t]\r\nk=1\r\nnew=2\r\n"},
      {"keys without a name brought together by the last write", kMerge,
       "[s]\r\nn=1\r\nk={_DELETE_}\r\n", "[s]\r\n=a\r\nk=1\r\n=b\r\n",
       "[s]\r\n=a\r\n=b\r\nn=1\r\n"},
      {"keys without a name brought together, then another write", kMerge,
       "[s]\r\nk={_DELETE_}\r\nn=1\r\n", "[s]\r\n=a\r\nk=1\r\n=b\r\n", "[s]\r\n=a\r\nn=1\r\n"},
      // A header's name ends at its last "]": "[s]x]" is not section s.
      {"a header with two closing brackets", kMerge, "[s]\r\nk={_DELETE_}\r\n",
       "[s]x]\r\n=a\r\n=b\r\nk=1\r\n", "[s]x]\r\n=a\r\n=b\r\nk=1\r\n"},
      {"keys and sections that look like paths are only names", kMerge,
       "[..\\..\\evil.ini]\r\n..\\other.ini={_UPDATE_}C:\\windows\\win.ini\r\n"
       "[/tmp/evil.ini]\r\n/etc/passwd=" COMMA "x\r\n",
       std::nullopt,
       "[..\\..\\evil.ini]\r\n..\\other.ini=C:\\windows\\win.ini\r\n\r\n[/tmp/evil.ini]\r\n"
       "/etc/passwd=x\r\n"},
  };
  return cases;
}

TEST(FastMergeINIFiles, GivesTheExpectedTarget) {
  for (const MergeCase& c : Cases()) {
    EXPECT_EQ(Shown(RunMerge(c)), Shown(c.expected)) << c.name;
  }
}

TEST(FastMergeINIFiles, SecondRunChangesNothing) {
  for (const MergeCase& c : Cases()) {
    if (c.mode != kMerge) continue;
    EXPECT_EQ(Shown(RunMerge(c, 2)), Shown(RunMerge(c))) << c.name;
  }
}

TEST(FastMergeINIFiles, TouchesNoFileButTheTarget) {
  TempDir dir;
  const std::string source = dir.File("source.ini");
  const std::string target = dir.File("target.ini");
  WriteBytes(source,
             "[..\\evil.ini]\r\nk=v\r\n[S]\r\n..\\evil.ini={_UPDATE_}x\r\n"
             "evil.ini=" COMMA "y\r\n");
  EXPECT_EQ(FastMergeINIFiles(kMerge, source.c_str(), target.c_str()), 1);
  EXPECT_EQ(instaid_test::NamesIn(dir.Path()),
            (std::vector<std::string>{"source.ini", "target.ini"}));
  EXPECT_FALSE(ReadBytes((dir.Path().parent_path() / "evil.ini").string()));
}

// The whole value takes part in a list merge, however long: the user's list
// must come back complete with the new items at its end.
TEST(FastMergeINIFiles, ListMergeKeepsLongValuesWhole) {
  std::string list;
  for (int i = 0; i < 1000; ++i) {
    char item[16];
    std::snprintf(item, sizeof item, "%sitem%04d", i ? "," : "", i);
    list += item;
  }
  ASSERT_GT(list.size(), 8000u);
  std::vector<std::string> values = {list};
  // Around the first buffer size, bare and quoted (the quotes are dropped on
  // reading, so the value written back has none).
  for (size_t n : {896u, 897u, 898u, 899u, 900u, 901u, 1797u, 1798u, 1799u, 1800u}) {
    values.push_back(std::string(n, 'x'));
    std::string quoted(n + 2, 'x');
    quoted.front() = quoted.back() = '"';
    values.push_back(quoted);
  }
  for (const std::string& existing : values) {
    const std::string bare =
        existing[0] == '"' ? existing.substr(1, existing.size() - 2) : existing;
    const std::string merged = bare + (bare == list ? ",extra" : ",item0500,extra");
    const MergeCase c{"long list", kMerge, "[S]\r\nlist=" COMMA "item0500,extra\r\n",
                      "[S]\r\nlist=" + existing + "\r\n", "[S]\r\nlist=" + merged + "\r\n"};
    // Compared whole but not printed: the values are long.
    EXPECT_TRUE(RunMerge(c) == c.expected)
        << "existing value of " << existing.size() << " characters";
  }
  // A plain entry sees a long value as present.
  const MergeCase plain{"long plain", kMerge, "[S]\r\nlist=short\r\n",
                        "[S]\r\nlist=" + list + "\r\n", "[S]\r\nlist=" + list + "\r\n"};
  EXPECT_TRUE(RunMerge(plain) == plain.expected);
}

// What the system's profile functions cannot hold (values of 32 K
// characters or more, a zero byte in the file) is kept as it stands, and
// the rest of the merge is applied all the same.
TEST(FastMergeINIFiles, ValuesTheProfileFunctionsCannotHoldAreKept) {
  const std::string huge(40000, 'v');
  const std::string list = std::string(33000, 'i') + ",a";
  const std::string nul("a\0b", 3);
  const std::vector<MergeCase> cases = {
      {"a value of 40 000 characters in the target", kMerge, "[S]\r\nnew=1\r\n",
       "[S]\r\nbig=" + huge + "\r\n", "[S]\r\nbig=" + huge + "\r\nnew=1\r\n"},
      {"a value of 40 000 characters from the source", kMerge, "[S]\r\nbig=" + huge + "\r\n",
       "[S]\r\nold=1\r\n", "[S]\r\nold=1\r\nbig=" + huge + "\r\n"},
      {"a list of 33 000 characters gains its items", kMerge, "[S]\r\nl=" COMMA "a,b\r\n",
       "[S]\r\nl=" + list + "\r\n", "[S]\r\nl=" + list + ",b\r\n"},
      {"a zero byte in the target", kMerge, "[S]\r\nj=1\r\n[T]\r\nk=2\r\n",
       "[S]\r\nk=" + nul + "\r\n", "[S]\r\nk=" + nul + "\r\nj=1\r\n\r\n[T]\r\nk=2\r\n"},
  };
  for (const MergeCase& c : cases) {
    EXPECT_TRUE(RunMerge(c) == c.expected) << c.name;  // long: not printed
  }
}

// A relative target names a file of the current folder, not of the
// system's folder.
TEST(FastMergeINIFiles, ARelativeTargetIsInTheCurrentFolder) {
  TempDir dir;
  WriteBytes(dir.File("s.ini"), "[S]\r\nk=v\r\n");
  WriteBytes(dir.File("t.ini"), "[S]\r\nold=1\r\n");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  EXPECT_EQ(FastMergeINIFiles(kMerge, dir.File("s.ini").c_str(), "t.ini"), 1);
  EXPECT_EQ(FastMergeINIFiles(kMerge, dir.File("s.ini").c_str(), "new.ini"), 1);
  std::filesystem::current_path(before);
  EXPECT_EQ(Shown(ReadBytes(dir.File("t.ini"))), Shown("[S]\r\nold=1\r\nk=v\r\n"));
  EXPECT_EQ(Shown(ReadBytes(dir.File("new.ini"))), Shown("[S]\r\nk=v\r\n"));
}

#ifndef _WIN32
// A target the caller may write in a folder it may not write to: no file
// can be made beside the target, so it is merged in place.  As root (who
// may write anywhere) the merge runs in a child process as another user.
TEST(FastMergeINIFiles, AWritableTargetInAReadOnlyFolderIsMerged) {
  TempDir dir;
  const std::string source = dir.File("s.ini"), target = dir.File("t.ini");
  WriteBytes(source, "[S]\r\nk=v\r\n[T]\r\nj=1\r\n");
  WriteBytes(target, "[S]\r\nold=1\r\n");
  const std::string expected = "[S]\r\nold=1\r\nk=v\r\n\r\n[T]\r\nj=1\r\n";
  if (geteuid() == 0) {
    const uid_t other = 65534;  // nobody
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chown(target.c_str(), other, other), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(other) != 0 || setuid(other) != 0) _exit(3);
      _exit(FastMergeINIFiles(kMerge, source.c_str(), target.c_str()) == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
    EXPECT_EQ(FastMergeINIFiles(kMerge, source.c_str(), target.c_str()), 1);
    chmod(dir.Path().c_str(), 0755);
  }
  EXPECT_EQ(Shown(ReadBytes(target)), Shown(expected));
  EXPECT_EQ(instaid_test::NamesIn(dir.Path()), (std::vector<std::string>{"s.ini", "t.ini"}));
}
#endif

// Files that cannot be used never reach the caller as an error: the result
// is 1 and the target stays exactly as it was.
TEST(FastMergeINIFiles, UnusableFilesLeaveTheTargetAlone) {
  const std::string target = "[A]\r\nx=1\r\n[B]\r\ny=2\r\n";
  const std::string entries = "[A]\r\nnew=1\r\n";
  {
    TempDir dir;  // missing source
    WriteBytes(dir.File("t.ini"), target);
    EXPECT_EQ(FastMergeINIFiles(kMerge, dir.File("none.ini").c_str(), dir.File("t.ini").c_str()),
              1);
    EXPECT_EQ(ReadBytes(dir.File("t.ini")), target);
  }
  {
    TempDir dir;  // the source is a folder
    WriteBytes(dir.File("t.ini"), target);
    EXPECT_EQ(FastMergeINIFiles(kMerge, dir.Path().string().c_str(), dir.File("t.ini").c_str()), 1);
    EXPECT_EQ(ReadBytes(dir.File("t.ini")), target);
  }
  {
    TempDir dir;  // the target is a folder
    WriteBytes(dir.File("s.ini"), entries);
    EXPECT_EQ(FastMergeINIFiles(kMerge, dir.File("s.ini").c_str(), dir.Path().string().c_str()), 1);
    EXPECT_EQ(instaid_test::NamesIn(dir.Path()), std::vector<std::string>{"s.ini"});
  }
  {
    TempDir dir;  // the target's folder does not exist
    WriteBytes(dir.File("s.ini"), entries);
    const std::string nowhere = (dir.Path() / "no" / "t.ini").string();
    EXPECT_EQ(FastMergeINIFiles(kMerge, dir.File("s.ini").c_str(), nowhere.c_str()), 1);
    EXPECT_EQ(instaid_test::NamesIn(dir.Path()), std::vector<std::string>{"s.ini"});
  }
  for (const char* held : {"s.ini", "t.ini"}) {
    TempDir dir;  // source or target held open exclusively by another program
    WriteBytes(dir.File("s.ini"), entries);
    WriteBytes(dir.File("t.ini"), target);
    HANDLE h = CreateFileA(dir.File(held).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FastMergeINIFiles(kMerge, dir.File("s.ini").c_str(), dir.File("t.ini").c_str()), 1);
    CloseHandle(h);
    EXPECT_EQ(ReadBytes(dir.File("t.ini")), target) << held << " held";
  }
  EXPECT_EQ(FastMergeINIFiles(kMerge, nullptr, nullptr), 1);
}

TEST(SeparatedSections, AddsAnEmptyLineBeforeHeadersThatLackOne) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"[A]\r\n[B]\r\n", "[A]\r\n\r\n[B]\r\n"},
      {"[A]\r\n\r\n[B]\r\n", "[A]\r\n\r\n[B]\r\n"},
      {"k=1\r\n[A]", "k=1\r\n\r\n[A]"},
      {"x=[y]\r\n", "x=[y]\r\n"},                  // "[" inside a line
      {"[]\r\n[B]\r\n", "[]\r\n[B]\r\n"},          // too close to the previous "["
      {"\r\n[A]\r\n", "\r\n[A]\r\n"},              // too close to the start
      {"[A]\nx=1\n[B]\n", "[A]\nx=1\n[B]\n"},      // LF alone is no line end here
      {"[A]\r\nx=[\r\n[B]", "[A]\r\nx=[\r\n[B]"},  // too close to the "[" before it
      {std::string("[A]\r\nk=\0\r\n[B]", 12), std::string("[A]\r\nk=\0\r\n\r\n[B]", 14)},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(instaid::SeparatedSections(c.text)), Shown(c.expected)) << Shown(c.text);
  }
}

}  // namespace
