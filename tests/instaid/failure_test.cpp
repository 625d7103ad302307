// A merge that cannot be written whole leaves the target exactly as it
// was: natively with a write failing at every step in turn (the layer's
// test hooks), and in both builds on a file system that is really full
// (INSTAID_FULL_DISK names a folder on a small one; full-disk-test.sh
// mounts it, as a drive of its own under Wine).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "instaid/instaid.h"
#include "instaid/win32.h"
#ifndef _WIN32
#include "instaid/platform/replace.h"
#endif

namespace {

using instaid_test::NamesIn;
using instaid_test::ReadBytes;
using instaid_test::Shown;
using instaid_test::TempDir;
using instaid_test::WriteBytes;

struct Scenario {
  const char* name;
  std::string source;
  std::optional<std::string> target;  // nothing: no target file
};

#if !defined(_WIN32) && defined(INSTAID_TEST_HOOKS)
const Scenario kScenarios[] = {
    {"adds, updates, deletes and merges lists in a target that needs separating",
     "[A]\r\nnew=1\r\nx={_UPDATE_}2\r\n[B]\r\ny={_DELETE_}\r\n"
     "l={_ADD_VALUES_TO_COMMA_DELIMITED_LIST_}c\r\n[C]\r\nz=3\r\n",
     "[A]\r\nx=1\r\n[B]\r\ny=2\r\nl=a,b\r\n"},
    {"makes a missing target", "[A]\r\nk=v\r\n[B]\r\nj=w\r\n", std::nullopt},
    // Found by fuzzing: the merge's only effect on the keys is none, but its
    // write adds a section; a flush lost on a full disk must not pass for
    // a merge made.
    {"changes sections but no key",
     std::string("[A]\r\nne{[UPDATE_}2\r\n[B]\r\ny={_DEL\x06[A]\r\nne{[UPDATE_}2\r\n[B]\r\n"
                 "y={_DELETE_}\r\n"),
     std::string("[A]ETE_}\r\n\xff[A]\r\nx=1\r\n[_}2\r\n[B\r\n]\r\ny={_x=1")},
    // Found by fuzzing too: a key added and deleted again changes no key, but
    // the system writes the file anew (its odd header and lone CR in the
    // form it writes); a flush lost on a full disk must not pass either.
    {"changes no key but the file's form", "[A]\r\ny={_DEL\x06[A]\r\n[A]\r\ny={_DELETE_}\r\n",
     std::string("[A]ETE_}\r\n=x\r\n[S]\rXa=1\r\nk=v\r\n")},
};

std::optional<std::string> Merged(const Scenario& c) {
  TempDir dir;
  WriteBytes(dir.File("s.ini"), c.source);
  if (c.target) WriteBytes(dir.File("t.ini"), *c.target);
  FastMergeINIFiles(0, dir.File("s.ini").c_str(), dir.File("t.ini").c_str());
  return ReadBytes(dir.File("t.ini"));
}

TEST(MergeFailure, AWriteFailingAtAnyStepLeavesTheTargetAsItWas) {
  for (const Scenario& c : kScenarios) {
    const std::optional<std::string> merged = Merged(c);
    ASSERT_NE(Shown(merged), Shown(c.target)) << c.name;
    // Step n fails; once a merge gets through without reaching step n,
    // every step has been failed once.
    for (unsigned n = 1;; ++n) {
      TempDir dir;
      WriteBytes(dir.File("s.ini"), c.source);
      if (c.target) WriteBytes(dir.File("t.ini"), *c.target);
      instaid::test_hooks::FailWriteStep(n, false);
      EXPECT_EQ(FastMergeINIFiles(0, dir.File("s.ini").c_str(), dir.File("t.ini").c_str()), 1);
      const unsigned steps = instaid::test_hooks::WriteSteps();
      instaid::test_hooks::FailWriteStep(0, false);
      if (steps < n) {
        EXPECT_GT(n, 1u) << c.name << ": the merge wrote nothing";
        EXPECT_EQ(Shown(ReadBytes(dir.File("t.ini"))), Shown(merged)) << c.name;
        break;
      }
      EXPECT_EQ(Shown(ReadBytes(dir.File("t.ini"))), Shown(c.target))
          << c.name << ", step " << n << " failing";
      // Nothing is left beside it either.
      const std::vector<std::string> names =
          c.target ? std::vector<std::string>{"s.ini", "t.ini"} : std::vector<std::string>{"s.ini"};
      EXPECT_EQ(NamesIn(dir.Path()), names) << c.name << ", step " << n << " failing";
    }
  }
}
#endif

// Fills the file system of `file` with `file` until a write fails, then
// frees `slack` bytes of it again.
void FillDisk(const std::string& file, DWORD slack) {
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const std::string chunk(4096, 'f');
  DWORD written = 0;
  while (WriteFile(h, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) &&
         written == chunk.size()) {
  }
  const DWORD size = GetFileSize(h, nullptr);
  SetFilePointer(h, static_cast<LONG>(size > slack ? size - slack : 0), nullptr, FILE_BEGIN);
  SetEndOfFile(h);
  CloseHandle(h);
}

std::string Keys(int from, int count, const std::string& value) {
  std::string text;
  char line[64];
  for (int i = from; i < from + count; ++i) {
    std::snprintf(line, sizeof line, "Key%06d=", i);
    text += line + value + "\r\n";
  }
  return text;
}

// The large value of the full-disk cases.  Wine's profile functions take
// no value of 32 K characters or more, so under Wine it is smaller.
#ifdef _WIN32
constexpr size_t kLargeValue = 30000;
#else
constexpr size_t kLargeValue = 150000;
#endif

// A user's settings file of 2000 keys on a nearly full disk, extended by
// an update that does not fit: one large value, or many small keys (the
// system's functions then fail part way), or a new file.
TEST(FullDisk, AMergeThatDoesNotFitLeavesTheTargetAsItWas) {
  const char* folder = std::getenv("INSTAID_FULL_DISK");
  if (folder == nullptr || *folder == '\0') {
    GTEST_SKIP() << "INSTAID_FULL_DISK names no folder on a small file system "
                    "(tests/instaid/full-disk-test.sh sets one up)";
  }
  const std::string settings = "[Settings]\r\n" + Keys(0, 2000, "user") + "[Other]\r\nx=1\r\n";
  const Scenario scenarios[] = {
      {"one large value",
       "[Settings]\r\nKey000001=ignored\r\nNew=small\r\nBig=" + std::string(kLargeValue, 'v') +
           "\r\nAfter=1\r\n",
       settings},
      {"300 keys of 400 bytes", "[Settings]\r\n" + Keys(5000, 300, std::string(400, 'w')),
       settings},
      {"a new file with a large value",
       "[Settings]\r\nBig=" + std::string(kLargeValue, 'v') + "\r\n", std::nullopt},
  };
  TempDir dir;  // the sources, on the ordinary disk
  const std::string target = (std::filesystem::path(folder) / "settings.ini").string();
  const std::string filler = (std::filesystem::path(folder) / "filler").string();
  for (const Scenario& c : scenarios) {
    WriteBytes(dir.File("s.ini"), c.source);
    // Free room short of what every update needs by at least 12 KB.
    for (DWORD slack : {0u, 2000u, 9000u, 18000u}) {
      std::filesystem::remove(target);
      if (c.target) WriteBytes(target, *c.target);
      FillDisk(filler, slack);
      EXPECT_EQ(FastMergeINIFiles(0, dir.File("s.ini").c_str(), target.c_str()), 1);
      EXPECT_TRUE(ReadBytes(target) == c.target) << c.name << ", " << slack << " bytes free";
      const std::vector<std::string> names =
          c.target ? std::vector<std::string>{"filler", "settings.ini"}
                   : std::vector<std::string>{"filler"};
      EXPECT_EQ(NamesIn(folder), names) << c.name << ", " << slack << " bytes free";
      std::filesystem::remove(filler);
    }
    // With room the same merge goes through.
    std::filesystem::remove(target);
    if (c.target) WriteBytes(target, *c.target);
    EXPECT_EQ(FastMergeINIFiles(0, dir.File("s.ini").c_str(), target.c_str()), 1);
    EXPECT_FALSE(ReadBytes(target) == c.target) << c.name << " with room";
  }
  std::filesystem::remove(target);
}

}  // namespace
