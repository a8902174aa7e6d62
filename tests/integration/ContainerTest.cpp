// The image that scripts/image builds, run the way the README says and played from the Kubernetes
// manifests, must report exactly what the host binary reports in the same sandbox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Sandbox.h"

namespace {

const std::string sourceDir = CROSSNS_SOURCE_DIR;

std::string imageArchive() {
  const char* set = std::getenv("CROSSNS_IMAGE_ARCHIVE");
  return set != nullptr && *set != '\0' ? set : sourceDir + "/build-image/crossns-image.tar";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

#define REQUIRE_IMAGE()                                                                          \
  REQUIRE_PEERS();                                                                               \
  if (!sandbox::have("podman")) GTEST_SKIP() << "needs podman (scripts/install-deps --containers)"; \
  if (!std::filesystem::exists(imageArchive()))                                                  \
  GTEST_SKIP() << "no image at " << imageArchive() << ": scripts/image builds it"

// podman keeps everything in the sandbox's /run, so the image and its containers vanish with it.
std::string withPodman(const std::string& setup) {
  return setup +
         "mkdir -p /run/containers/tmp /run/libpod\n"
         "printf '[storage]\\ndriver = \"vfs\"\\ngraphroot = \"/run/containers/graph\"\\n"
         "runroot = \"/run/containers/storage\"\\n' > /run/containers/storage.conf\n"
         "podman load -q -i '" + imageArchive() + "' >/dev/null\n";
}

const sandbox::Options podmanEnvironment{
    false,
    {"CONTAINERS_CONF=" + sourceDir + "/tests/integration/containers.conf",
     "CONTAINERS_STORAGE_CONF=/run/containers/storage.conf", "TMPDIR=/run/containers/tmp"}};

struct Reports {
  sandbox::Outcome outcome;
  std::string host;
  std::string container;
};

// In one sandbox, the host binary's report (through `hostCommand`, with the binary on the PATH as
// crossns) and then the container's; the two are told apart by a NUL, which a report never holds.
Reports bothReports(const std::string& setup, const std::string& containerCommand,
                    const std::string& hostCommand = "crossns") {
  auto outcome = sandbox::run(withPodman(setup),
                              "PATH=\"$(dirname \"$CROSSNS\"):$PATH\"; " + hostCommand + " && printf '\\0' && " +
                                  containerCommand,
                              podmanEnvironment);
  size_t split = outcome.out.find('\0');
  if (split == std::string::npos) return {outcome, outcome.out, ""};
  return {outcome, outcome.out.substr(0, split), outcome.out.substr(split + 1)};
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

void expectInReadme(const std::string& command) {
  EXPECT_NE(readFile(sourceDir + "/README.md").find(command), std::string::npos)
      << "the README no longer gives: " << command;
}

// The manual's source, with its escaped minus signs and quotes as they print.
void expectInManual(const std::string& command) {
  std::string manual = replaceAll(replaceAll(readFile(sourceDir + "/man/crossns.8.in"), "\\-", "-"), "\\(aq", "'");
  EXPECT_NE(manual.find(command), std::string::npos) << "the manual no longer gives: " << command;
}

// veth0 with fixed addresses, its peer veth1 in the named namespace ns1.
const std::string vethToNs1 =
    "ip link set lo up\n"
    "ip netns add ns1\n"
    "ip link add veth0 type veth peer name veth1 netns ns1\n"
    "ip link set veth0 address 02:00:00:00:00:0a up\n"
    "ip -n ns1 link set veth1 address 02:00:00:00:00:0b up\n"
    "ip addr add 10.200.0.1/24 dev veth0\n"
    "ip -n ns1 addr add 10.200.0.2/24 dev veth1\n";

const std::string namedEntries =
    "podman run --rm --net=host --cap-add SYS_ADMIN -v /run/netns:/var/run/netns:ro,rslave crossns";

TEST(Container, NamedEntriesReportedAsOnTheHost) {
  REQUIRE_IMAGE();
  expectInReadme(namedEntries);
  expectInManual(namedEntries);
  auto reports = bothReports(vethToNs1 + "ip link add eth0 type bridge\nip link set eth0 address 02:00:00:00:00:01\n",
                             namedEntries);
  EXPECT_CLEAN(reports.outcome);
  EXPECT_NE(reports.host.find("   Peer in namespace: ns1 as veth1\n"), std::string::npos) << reports.host;
  EXPECT_EQ(reports.container, reports.host);
}

// ns2 is a symbolic link to a process's namespace file, as `ln -s /proc/PID/ns/net` makes it. That
// process holds the peer of veth2; it ends by itself should the test die before killing it.
const std::string symbolicLinkEntry =
    "unshare --net sleep 300 </dev/null >/dev/null 2>&1 & echo $! > /run/holder\n"
    "while [ \"$(readlink /proc/$!/ns/net)\" = \"$(readlink /proc/self/ns/net)\" ]; do sleep 0.01; done\n"
    "ln -s /proc/$!/ns/net /run/netns/ns2\n"
    "ip link add veth2 type veth peer name veth3 netns $!\n"
    "ip link set veth2 address 02:00:00:00:00:0c\n";

TEST(Container, SymbolicLinkEntriesNeedTheHostPidsAndPtrace) {
  REQUIRE_IMAGE();
  const std::string linkFlags =
      "podman run --rm --net=host --pid=host --cap-add SYS_ADMIN --cap-add SYS_PTRACE "
      "-v /run/netns:/var/run/netns:ro,rslave crossns";
  expectInReadme(linkFlags);
  const std::string peer = "   Peer in namespace: ns2 as veth3\n";
  const std::string setup = vethToNs1 + symbolicLinkEntry;
  const std::string kill = "; status=$?; kill $(cat /run/holder); exit $status";

  auto reports = bothReports(setup, linkFlags + kill);
  EXPECT_CLEAN(reports.outcome);
  EXPECT_NE(reports.host.find(peer), std::string::npos) << reports.host;
  EXPECT_EQ(reports.container, reports.host);

  // With the flags for bind-mounted entries only, the link's target cannot be opened: the named
  // entry is still found, the linked one is not.
  auto without = bothReports(setup, namedEntries + kill);
  EXPECT_CLEAN(without.outcome);
  EXPECT_NE(without.container.find("   Peer in namespace: ns1 as veth1\n"), std::string::npos) << without.container;
  EXPECT_EQ(without.container.find(peer), std::string::npos) << without.container;
}

// Docker keeps its namespaces as bind-mounted files named by sandbox id under
// /var/run/docker/netns; here ns1's file is bound there and its ip-netns name removed.
TEST(Container, DockerNamespaceFolderAsOnTheHost) {
  REQUIRE_IMAGE();
  const std::string dockerFolder =
      "podman run --rm --net=host --cap-add SYS_ADMIN -v /var/run/docker/netns:/var/run/netns:ro,rslave crossns";
  const std::string onTheHost =
      "unshare --mount sh -c 'mount --rbind /var/run/docker/netns /var/run/netns && exec crossns'";
  expectInReadme(dockerFolder);
  expectInReadme(onTheHost);
  expectInManual(onTheHost);
  auto reports = bothReports(vethToNs1 +
                                 "mkdir -p /run/docker/netns\ntouch /run/docker/netns/3f2a9c0d\n"
                                 "mount --bind /run/netns/ns1 /run/docker/netns/3f2a9c0d\nip netns del ns1\n",
                             dockerFolder, onTheHost);
  EXPECT_CLEAN(reports.outcome);
  EXPECT_NE(reports.host.find("   Peer in namespace: 3f2a9c0d as veth1\n"), std::string::npos) << reports.host;
  EXPECT_EQ(reports.container, reports.host);
}

// A Job's pod template, with a name, as the Pod that podman plays.
std::string templateAsPod(const std::string& manifest, const std::string& name) {
  std::istringstream in(manifest);
  std::string pod = "apiVersion: v1\nkind: Pod\n";
  bool inTemplate = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "  template:") {
      inTemplate = true;
    } else if (inTemplate && line.starts_with("    ")) {
      pod += line.substr(4) + "\n";
      if (line == "    metadata:") pod += "  name: " + name + "\n";
    } else if (inTemplate && !line.empty()) {
      break;
    }
  }
  return pod;
}

// Each manifest that runs the report, filled in as its comment says and played by podman as a Pod.
TEST(Container, KubernetesManifestsPlayedAsPods) {
  REQUIRE_IMAGE();
  int played = 0;
  for (const auto& entry : std::filesystem::directory_iterator(sourceDir + "/deploy/kubernetes")) {
    const std::string manifest = readFile(entry.path());
    if (manifest.find("\nkind: Job\n") == std::string::npos) continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++played;
    std::string pod = templateAsPod(manifest, "crossns-node1");
    pod = replaceAll(replaceAll(pod, "REGISTRY", "localhost"), "NODE_NAME", "node1");
    ASSERT_NE(pod.find("containers:"), std::string::npos) << pod;
    auto reports = bothReports(vethToNs1 + "cat > /run/pod.yaml <<'POD'\n" + pod + "POD\n",
                               "podman kube play /run/pod.yaml >/dev/null && "
                               "podman wait crossns-node1-crossns >/dev/null && "
                               "podman logs crossns-node1-crossns && podman kube down /run/pod.yaml >/dev/null");
    EXPECT_CLEAN(reports.outcome);
    EXPECT_NE(reports.host.find("   Peer in namespace: ns1 as veth1\n"), std::string::npos) << reports.host;
    EXPECT_EQ(reports.container, reports.host);
  }
  EXPECT_GT(played, 0) << "no Job under deploy/kubernetes";
}

}  // namespace
