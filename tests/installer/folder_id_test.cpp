// The folder archive's identifiers: every name that could reach outside
// the archive's folder is refused.
#include "archive/folder_id.h"

#include <gtest/gtest.h>

namespace {

using rastel_archive::FolderDocumentPath;

TEST(FolderArchiveIds, Taken) {
  EXPECT_EQ(FolderDocumentPath("scan-7", '\\'), "scan-7");
  // The slash in an id comes back as the separator passed in, here a backslash.
  EXPECT_EQ(FolderDocumentPath("2026/letter-1.tif", '\\'), "2026\\letter-1.tif");
  EXPECT_EQ(FolderDocumentPath("a/b_c/d+e.f", '/'), "a/b_c/d+e.f");
  EXPECT_EQ(FolderDocumentPath(std::string(200, 'x'), '\\'), std::string(200, 'x'));
}

TEST(FolderArchiveIds, Refused) {
  // Device names are refused in mixed case, with an extension or below a folder, as nul.tif and
  // 2026/Com1 show.
  const char* refused[] = {
      "",       "..",   ".",   "../secret", "a/../../b", "a/..", "/etc/passwd", "\\\\host\\s",
      "C:\\x",  "C:x",  "c:",  "a\\b",      "a//b",      "a/",   "/a",          ".hidden",
      "a.",     "a./b", "a b", "a\tb",      "a:stream",  "CON",  "nul.tif",     "2026/Com1",
      "lpt9.x", "a*",   "a?",  "a\"b",      "a<b",       "a|b",  "x\x01",       "\xc3\xa4",
  };
  for (const char* id : refused) EXPECT_EQ(FolderDocumentPath(id, '\\'), "") << id;
  // One character past the 200 accepted above, which pins the length limit.
  EXPECT_EQ(FolderDocumentPath(std::string(201, 'x'), '\\'), "");
  // The explicit length 3 keeps the NUL inside the string; the bare literal would end after the a.
  EXPECT_EQ(FolderDocumentPath(std::string("a\0b", 3), '\\'), "");
}

}  // namespace
