// The starting namespace is the thread's own, whichever pid namespace the mounted /proc belongs to.
#include <gtest/gtest.h>

#include <regex>

#include "ExpectedOutput.h"
#include "Sandbox.h"
#include "Texts.h"
#include "Topologies.h"

namespace {

// The sandbox's own namespace ("outer", with a route of its own) is pid 1's of a pid namespace whose
// /proc is mounted; the program runs in namespace "start", which holds veth0 (peer veth1 in b) and
// after0, as pid 1 of a pid namespace of its own, with or without a /proc of that namespace.
const std::string outerAndStart = R"X(
ip link set lo up
ip link add outer0 type bridge
ip link set outer0 up
ip addr add 10.11.0.1/24 dev outer0
ip netns add start
ip netns add b
ip -n start link set lo up
ip -n start link add veth0 type veth peer name veth1 netns b
ip -n start link set veth0 address 02:00:00:00:33:01 up
ip -n start addr add 10.30.0.1/24 dev veth0
ip -n b link set veth1 up
ip -n b addr add 10.30.0.2/24 dev veth1
ip -n start link add after0 type bridge
ip -n start link set after0 address 02:00:00:00:33:02 up
ip -n start addr add 10.33.0.1/24 dev after0
)X";

// In the pid namespace that `unshare --pid --fork` makes, the program is pid 1; without
// --mount-proc, /proc/1 there is the outer shell, in namespace "outer".
TEST_WITH(StartingNamespace, ProcOfAnOuterPidNamespaceGivesTheSameReportAsItsOwn, needs::peers()) {
  auto outcome = sandbox::run(
      "", "exec unshare --pid --fork --mount-proc sh -ec '" + outerAndStart +
              "ip netns exec start unshare --pid --fork \"$CROSSNS\" > /run/outer-proc\n"
              "ip netns exec start unshare --pid --fork --mount-proc \"$CROSSNS\" > /run/own-proc'",
      {.files = {"outer-proc", "own-proc"}});
  EXPECT_CLEAN(outcome);
  EXPECT_OUTPUT("starting-namespace/start", outcome.files["outer-proc"]);
  EXPECT_OUTPUT("starting-namespace/start", outcome.files["own-proc"]);
}

// A /proc of a sibling pid namespace, whose pid 1 sits in namespace "other": the program (pid 1
// too) has no number there, so no file of it names the program's thread.
TEST_WITH(StartingNamespace, ProcWithoutTheCallerEndsWithTheErrorLine, needs::sandbox(),
          needs::unsanitized("the sanitizer runtime reads /proc/self at its start, which names nobody in that /proc")) {
  auto outcome = sandbox::run(
      "ip link set lo up\n"
      "ip netns add other\n"
      "mkdir /run/sibling-proc\n",
      "nsenter --net=/run/netns/other unshare --pid --fork --kill-child sh -c "
      "'mount -t proc proc /run/sibling-proc && touch /run/mounted && exec sleep 60' >/dev/null 2>&1 &\n"
      "for i in $(seq 200); do [ -e /run/mounted ] && break; sleep 0.05; done\n"
      "[ -e /run/mounted ] || { echo 'the sibling /proc was never mounted' >&2; exit 1; }\n"
      "unshare --pid --fork --mount sh -c 'mount --bind /run/sibling-proc /proc && exec \"$CROSSNS\"'\n"
      "status=$?; kill $!; exit $status");
  EXPECT_CLEAN(outcome);
  EXPECT_EQ(outcome.out, texts::errorCurrentNamespace + " no such file or directory\n");
}

// Where /proc is the program's own pid namespace's, the starting namespace costs one readlink and
// one open by the thread's numbers; a failing readlink is the early end of a failing open.
// readlink(2) where the architecture has it (x86-64), readlinkat(2) where it has only that (arm64).
TEST_WITH(StartingNamespace, UsualPathIsOneReadlinkAndTheOpenByNumber, needs::sandbox(), needs::strace(),
          needs::native(), needs::unsanitized("the sanitizer runtime makes system calls of its own under ptrace")) {
  auto traced = sandbox::run("ip link set lo up\n",
                             "strace -qq -o /run/trace -e trace=readlink,readlinkat,openat \"$CROSSNS\" >/dev/null\n"
                             "grep -E 'thread-self|/ns/net' /run/trace");
  EXPECT_CLEAN(traced);
  EXPECT_TRUE(std::regex_match(
      traced.out,
      std::regex("readlink(?:at)?\\((?:AT_FDCWD, )?\"/proc/thread-self\", \"([0-9]+)/task/\\1\", [0-9]+\\) = [0-9]+\n"
                 "openat\\(AT_FDCWD, \"/proc/\\1/task/\\1/ns/net\", O_RDONLY\\|O_CLOEXEC\\) = 3\n")))
      << traced.out;

  auto failing = sandbox::run("ip link set lo up\n",
                              "exec strace -qq -o /dev/null -e inject=readlink,readlinkat:error=EACCES \"$CROSSNS\"");
  EXPECT_CLEAN(failing);
  EXPECT_EQ(failing.out, texts::errorCurrentNamespace + " permission denied\n");
}

// Started with standard input closed, the program's first open, the starting namespace's, gets
// descriptor 0, which is a descriptor like any other: the report is the same.
TEST_WITH(StartingNamespace, DescriptorZeroServesLikeAnyOther, needs::sandbox()) {
  auto outcome = sandbox::run(topologies::vethToNs1,
                              "\"$CROSSNS\" >/run/usual; \"$CROSSNS\" <&- >/run/closed; "
                              "cat /run/usual; echo ==; cat /run/closed");
  EXPECT_CLEAN(outcome);
  const auto separator = outcome.out.find("==\n");
  ASSERT_NE(separator, std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.substr(separator + 3), outcome.out.substr(0, separator));
  EXPECT_NE(outcome.out.find("veth0"), std::string::npos) << outcome.out;
}

}  // namespace
