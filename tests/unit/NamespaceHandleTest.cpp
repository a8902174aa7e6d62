// The namespace handle's and the socket's ownership of their descriptors: closing gives the number
// up on every path.
#include "kernel/NamespaceHandle.h"
#include "kernel/Netlink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(NamespaceHandle, CloseLeavesMinusOne) {
  EXPECT_EQ(kernel::NamespaceHandle().fd(), -1) << "a handle made empty holds no descriptor";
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

// Descriptor 0 too, which a program started with standard input closed gets for its first open:
// the destructor closes it, and moving one handle onto another closes the one it held and takes the
// other's; moving a handle onto itself keeps its descriptor open.
TEST(NamespaceHandle, DestroyedOrAssignedOverItsDescriptorIsClosed) {
  int savedInput = ::dup(0);
  ASSERT_GE(savedInput, 0);
  ::close(0);
  for (int wanted : {0, -1}) {
    SCOPED_TRACE(wanted == 0 ? "descriptor 0" : "another descriptor");
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (wanted == 0) {
      ASSERT_EQ(fd, 0);
    }
    { auto handle = kernel::NamespaceHandle::adopt(fd); }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "left open by the destructor";

    int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto handle = kernel::NamespaceHandle::adopt(held);
    auto source = kernel::NamespaceHandle::adopt(other);
    handle = std::move(source);
    EXPECT_EQ(::fcntl(held, F_GETFD), -1) << "the descriptor held before is left open";
    EXPECT_EQ(handle.fd(), other);
    EXPECT_EQ(source.fd(), -1);  // NOLINT(bugprone-use-after-move): what a move leaves is the point
    auto moved = std::move(handle);
    EXPECT_EQ(handle.fd(), -1);  // NOLINT(bugprone-use-after-move)
    handle = std::move(moved);
    kernel::NamespaceHandle& same = handle;
    handle = std::move(same);
    EXPECT_EQ(handle.fd(), other);
    EXPECT_NE(::fcntl(other, F_GETFD), -1) << "moved onto itself, the handle closed its own descriptor";
  }
  ASSERT_EQ(::dup2(savedInput, 0), 0);
  ::close(savedInput);
}

// An entry's handle and a socket that get descriptor 0 serve like any other, and give it back.
TEST(NamespaceHandle, EntryAndSocketOnDescriptorZero) {
  int savedInput = ::dup(0);
  ASSERT_GE(savedInput, 0);
  ::close(0);
  {
    auto entry = kernel::NamespaceHandle::openPath("/proc/self/ns/net");
    ASSERT_TRUE(entry) << entry.error().text;
    EXPECT_EQ(entry->fd(), 0);
  }
  EXPECT_EQ(::fcntl(0, F_GETFD), -1) << "the entry's handle left descriptor 0 open";
  {
    auto socket = kernel::Socket::open();
    ASSERT_TRUE(socket) << socket.error().text;
    EXPECT_NE(::fcntl(0, F_GETFD), -1) << "the socket did not get descriptor 0";
    EXPECT_TRUE(socket->portId()) << "a socket on descriptor 0 answers like any other";
  }
  EXPECT_EQ(::fcntl(0, F_GETFD), -1) << "the socket left descriptor 0 open";
  ASSERT_EQ(::dup2(savedInput, 0), 0);
  ::close(savedInput);
}

}  // namespace
