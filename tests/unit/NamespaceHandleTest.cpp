// The namespace handle's ownership of its descriptor: closing gives the number up on every path.
#include "kernel/NamespaceHandle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(NamespaceHandle, CloseLeavesMinusOne) {
  auto handle = kernel::NamespaceHandle::adopt(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_GE(handle.fd(), 0);
  auto closed = handle.close();
  EXPECT_TRUE(closed) << closed.error().text;
  EXPECT_EQ(handle.fd(), -1);
}

// Linux frees the number even when close(2) fails, so a handle that kept it would close whatever
// descriptor reuses the number next.
TEST(NamespaceHandle, FailedCloseStillGivesTheNumberUp) {
  int reused = -1;
  {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto handle = kernel::NamespaceHandle::adopt(fd);
    ::close(fd);  // behind the handle's back: its own close now fails
    auto closed = handle.close();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().text, "bad file descriptor");
    EXPECT_EQ(handle.fd(), -1);
    reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(reused, fd);
  }  // the handle's destructor must leave the new descriptor alone
  EXPECT_NE(::fcntl(reused, F_GETFD), -1);
  ::close(reused);
}

}  // namespace
