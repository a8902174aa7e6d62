// The model of an strace log the trace tests read: which descriptors are open, and which one is the
// starting namespace's.
#include "Trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Descriptor 0 counts like any other; the starting namespace is the first .../ns/net file opened,
// not the first file nor a later one; a close gives its number up.
TEST(TraceLog, FollowsOpenDescriptorsAndTheStartingNamespace) {
  const trace::Log log(
      "openat(AT_FDCWD, \"/etc/ld.so.cache\", O_RDONLY|O_CLOEXEC) = 3\n"
      "openat(AT_FDCWD, \"/proc/7/task/7/ns/net\", O_RDONLY|O_CLOEXEC) = 0\n"
      "socket(AF_NETLINK, SOCK_RAW|SOCK_CLOEXEC, NETLINK_ROUTE) = 4\n"
      "close(4) = 0\n"
      "openat(AT_FDCWD, \"/run/netns/ns1\", O_RDONLY|O_CLOEXEC) = 5\n"
      "openat(AT_FDCWD, \"/proc/7/task/7/ns/net\", O_RDONLY|O_CLOEXEC) = 6\n");
  ASSERT_EQ(log.calls().size(), 6u);
  EXPECT_THAT(log.before(3).open, testing::ElementsAre(0, 3, 4));
  EXPECT_THAT(log.before(4).open, testing::ElementsAre(0, 3));
  EXPECT_THAT(log.end().open, testing::ElementsAre(0, 3, 5, 6));
  EXPECT_EQ(log.end().startingFd, 0);
}

// A switch into another namespace is inside it, with what it entered; a switch back is out again,
// and one that fails stays in.
TEST(TraceLog, FollowsTheSwitchesIntoNamespacesAndBack) {
  const trace::Log log(
      "openat(AT_FDCWD, \"/proc/7/task/7/ns/net\", O_RDONLY|O_CLOEXEC) = 3\n"
      "openat(AT_FDCWD, \"/run/netns/ns1\", O_RDONLY|O_CLOEXEC) = 5\n"
      "setns(5, CLONE_NEWNET) = 0\n"
      "setns(3, CLONE_NEWNET) = -1 EPERM (Operation not permitted)\n"
      "setns(3, CLONE_NEWNET) = 0\n");
  ASSERT_EQ(log.calls().size(), 5u);
  EXPECT_FALSE(log.before(2).inside);
  EXPECT_EQ(log.before(2).enteredFd, -1);
  EXPECT_TRUE(log.before(3).inside);
  EXPECT_EQ(log.before(3).enteredFd, 5);
  EXPECT_TRUE(log.before(4).inside);
  EXPECT_TRUE(log.before(4).switchBackFailed);
  EXPECT_EQ(log.before(4).enteredFd, 5);
  EXPECT_FALSE(log.end().inside);
  EXPECT_FALSE(log.end().switchBackFailed);
  EXPECT_EQ(log.end().enteredFd, -1);
}

// A call strace failed on purpose is marked; the others are not.
TEST(TraceLog, MarksTheInjectedCall) {
  const trace::Log log(
      "socket(AF_NETLINK, SOCK_RAW|SOCK_CLOEXEC, NETLINK_ROUTE) = -1 EMFILE (Too many open files) (INJECTED)\n"
      "close(3) = 0\n");
  ASSERT_EQ(log.calls().size(), 2u);
  EXPECT_TRUE(log.calls()[0].injected);
  EXPECT_FALSE(log.calls()[1].injected);
}

}  // namespace
