// The movable-block behaviour the library relies on, checked natively
// against our layer and under Wine against the real one.
#include <gtest/gtest.h>

#include <cstring>

#include "rastel/platform/platform.h"
#include "rastel/platform/rlo_memory.h"

namespace {

TEST(MovableBlocks, LockHandleResizeFree) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(GlobalHandle(p), h);
  // The size may be rounded up, so 100 is a lower bound.
  EXPECT_GE(GlobalSize(h), 100u);
  std::memset(p, 0x5A, 100);

  // The lock is released first because a locked movable block cannot be moved to make room. Handle
  // and address may both change, so the bytes are read through a fresh lock.
  GlobalUnlock(h);
  HGLOBAL moved = GlobalReAlloc(h, 100000, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  p = static_cast<uint8_t*>(GlobalLock(moved));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0x5A);
  EXPECT_EQ(GlobalHandle(p), moved);
  GlobalUnlock(moved);
  EXPECT_EQ(GlobalFree(moved), nullptr);
}

// A movable block of zero bytes gets a handle but no memory, so the handle must still be freed
// although there is no address to use.
TEST(MovableBlocks, AnEmptyBlockLocksToNull) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFree(h), nullptr);
  // So the library's helper reports failure and keeps nothing.
  const long blocks = RloTestLiveBlocks();
  EXPECT_EQ(rastel::BlockAlloc(0), nullptr);
  EXPECT_EQ(RloTestLiveBlocks(), blocks);
}

TEST(MovableBlocks, FailedResizeKeepsTheBlock) {
  auto* p = static_cast<uint8_t*>(rastel::BlockAlloc(64));
  ASSERT_NE(p, nullptr);
  std::memset(p, 7, 64);
  // Makes the next allocation step fail; 0 turns this off. After a null result the old pointer is
  // still valid, so the second resize can start from it.
  RloTestSetFailAt(1);
  EXPECT_EQ(rastel::BlockResize(p, 1 << 20), nullptr);
  RloTestSetFailAt(0);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 7);
  auto* q = static_cast<uint8_t*>(rastel::BlockResize(p, 1 << 20));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(q[i], 7);
  q[(1 << 20) - 1] = 1;
  // Counted after the resize, when q has replaced p, so one free lowers the count by one.
  const long blocks = RloTestLiveBlocks();
  rastel::BlockFree(q);
  EXPECT_EQ(RloTestLiveBlocks(), blocks - 1);
}

TEST(LocalBlocks, AllocateAndFree) {
  const long blocks = RloTestLiveBlocks();
  auto* p = static_cast<uint32_t*>(rastel::LocalTableAlloc(4000, true));
  ASSERT_NE(p, nullptr);
  // 4000 bytes hold 1000 values of four bytes.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0u);
  EXPECT_EQ(RloTestLiveBlocks(), blocks + 1);
  rastel::LocalTableFree(p);
  EXPECT_EQ(RloTestLiveBlocks(), blocks);
}

}  // namespace
