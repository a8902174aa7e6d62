// The image that scripts/image builds, run with the README's own lines and played from the Kubernetes
// manifests, must report exactly what the host binary reports in the same sandbox; against podman's
// and docker's own containers, every veth must be reported with the namespace that holds its peer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Readme.h"
#include "ReportedPeers.h"
#include "Sandbox.h"
#include "Texts.h"
#include "Topologies.h"
#include "Tree.h"

namespace {

using tree::imageArchive;
using tree::readFile;
using tree::replaceAll;
using tree::sourceDir;

// The image and an engine to run it (`containers`): the engines need real root, which a sandbox in a
// user namespace of its own does not give them; podman and the image are what CI provides itself.
needs::Need image() {
  return needs::all(
      {needs::realRoot("running podman and docker"), needs::peers(),
       needs::provided([] { return sandbox::have("podman"); }, "needs podman (scripts/install-deps --containers)"),
       needs::provided([] { return std::filesystem::exists(imageArchive()); },
                       "no image at " + imageArchive() + ": scripts/image builds it")},
      {"containers"});
}

// podman keeps everything in the sandbox's /run, so the image and its containers vanish with it.
// The README's lines say sudo; as root here, /run/bin/sudo runs its command as it is, keeping the
// environment that points podman at the sandbox (the real sudo would drop it, and may be missing).
const std::string podmanStorage =
    "mkdir -p /run/containers/tmp /run/libpod /run/bin\n"
    "printf '[storage]\\ndriver = \"vfs\"\\ngraphroot = \"/run/containers/graph\"\\n"
    "runroot = \"/run/containers/storage\"\\n' > /run/containers/storage.conf\n"
    "printf '#!/bin/sh\\nexec \"$@\"\\n' > /run/bin/sudo && chmod +x /run/bin/sudo\n";

std::string withPodman(const std::string& setup) {
  return setup + podmanStorage + "podman load -q -i '" + imageArchive() + "' >/dev/null\n";
}

// Debian's own clients first: /usr/local/bin may hold another docker than the daemon's. Podman 5
// warns on every command, on a host with cgroups v1, that v1 is deprecated; its own switch for that
// one warning keeps standard error empty there, and every other warning in it.
const sandbox::Options podmanEnvironment{
    false,
    {"CONTAINERS_CONF=" + sourceDir + "/tests/integration/containers.conf",
     "CONTAINERS_STORAGE_CONF=/run/containers/storage.conf", "TMPDIR=/run/containers/tmp",
     "PODMAN_IGNORE_CGROUPSV1_WARNING=1", "PATH=/run/bin:/usr/sbin:/usr/bin:/sbin:/bin"}};

struct Reports {
  sandbox::Outcome outcome;
  std::string host;
  std::string container;
};

// The container printed the host binary's report, byte for byte, and that is a whole report.
::testing::AssertionResult sameReport(const std::string& container, const std::string& host) {
  if (host.find(texts::mainRoutes) == std::string::npos) {
    return ::testing::AssertionFailure() << "the host binary printed no report:\n" << host;
  }
  if (container != host) {
    return ::testing::AssertionFailure() << "the container's report differs from the host binary's\n--- container:\n"
                                         << container << "--- host:\n"
                                         << host;
  }
  return ::testing::AssertionSuccess();
}

// The comparison every container test ends with can fail: a different, a missing or an empty report.
// It needs no engine: its labels (unit) are its own, not those of the container tests beside it.
TEST(ContainerComparison, RejectsAnyOtherReport) {
  const std::string report = "lo   65536 UP\n   127.0.0.1/8\n\n" + texts::mainRoutes + "\n\n";
  EXPECT_TRUE(sameReport(report, report));
  EXPECT_FALSE(sameReport(report + "x", report));
  EXPECT_FALSE(sameReport("lo   65536 DOWN\n   127.0.0.1/8\n\n" + texts::mainRoutes + "\n\n", report));
  // Of the same length, one byte apart.
  EXPECT_FALSE(sameReport("lo   65536 UP\n   127.0.0.2/8\n\n" + texts::mainRoutes + "\n\n", report));
  EXPECT_FALSE(sameReport("", report));
  EXPECT_FALSE(sameReport("", ""));
}

// In one sandbox, the host binary's report (through `hostCommand`, with the binary on the PATH as
// crossns, into /run/host-report) and then the container's, on standard output.
Reports bothReports(const std::string& setup, const std::string& containerCommand,
                    const std::string& hostCommand = "crossns") {
  sandbox::Options options = podmanEnvironment;
  options.files = {"host-report"};
  auto outcome = sandbox::run(
      withPodman(setup),
      "PATH=\"$(dirname \"$CROSSNS\"):$PATH\"; " + hostCommand + " >/run/host-report && " + containerCommand, options);
  auto host = outcome.files.find("host-report");
  if (host == outcome.files.end()) return {outcome, outcome.out, ""};
  return {outcome, host->second, outcome.out};
}

const std::string inAContainer = "### In a container";
const std::string onADockerHost = "### On a Docker host";

// The manual's source, with its escaped minus signs and quotes as they print.
void expectInManual(const std::string& command) {
  std::string manual = replaceAll(replaceAll(readFile(sourceDir + "/man/crossns.8.in"), "\\-", "-"), "\\(aq", "'");
  EXPECT_THAT(manual, testing::HasSubstr(command)) << "the manual no longer gives: " << command;
}

using topologies::vethToNs1;

std::string namedEntriesLine() {
  return readme::line(inAContainer, {"sudo podman run", "-v /run/netns:/var/run/netns"}, {"--pid=host"});
}

TEST_WITH(Container, NamedEntriesReportedAsOnTheHost, image()) {
  const std::string namedEntries = namedEntriesLine();
  expectInManual(namedEntries);
  auto reports = bothReports(vethToNs1 + "ip link add eth0 type bridge\nip link set eth0 address 02:00:00:00:00:01\n",
                             namedEntries);
  EXPECT_CLEAN(reports.outcome);
  EXPECT_THAT(reports.host, testing::HasSubstr("   Peer in namespace: ns1 as veth1\n"));
  EXPECT_TRUE(sameReport(reports.container, reports.host));
}

// ns2 is a symbolic link to a process's namespace file, as `ln -s /proc/PID/ns/net` makes it. That
// process holds the peer of veth2; it ends by itself should the test die before killing it.
const std::string symbolicLinkEntry =
    "unshare --net sleep 300 </dev/null >/dev/null 2>&1 & echo $! > /run/holder\n"
    "while [ \"$(readlink /proc/$!/ns/net)\" = \"$(readlink /proc/self/ns/net)\" ]; do sleep 0.01; done\n"
    "ln -s /proc/$!/ns/net /run/netns/ns2\n"
    "ip link add veth2 type veth peer name veth3 netns $!\n"
    "ip link set veth2 address 02:00:00:00:00:0c\n";

TEST_WITH(Container, SymbolicLinkEntriesNeedTheHostPidsAndPtrace, image()) {
  const std::string linkFlags = readme::line(
      inAContainer, {"sudo podman run", "--pid=host", "--cap-add SYS_PTRACE", "/run/netns:/var/run/netns"});
  const std::string peer = "   Peer in namespace: ns2 as veth3\n";
  const std::string setup = vethToNs1 + symbolicLinkEntry;
  const std::string kill = "; status=$?; kill $(cat /run/holder); exit $status";

  auto reports = bothReports(setup, linkFlags + kill);
  EXPECT_CLEAN(reports.outcome);
  EXPECT_THAT(reports.host, testing::HasSubstr(peer));
  EXPECT_TRUE(sameReport(reports.container, reports.host));

  // With the flags for bind-mounted entries only, the link's target cannot be opened: the named
  // entry is still found, the linked one is not.
  auto without = bothReports(setup, namedEntriesLine() + kill);
  EXPECT_CLEAN(without.outcome);
  EXPECT_THAT(without.container, testing::HasSubstr("   Peer in namespace: ns1 as veth1\n"));
  EXPECT_THAT(without.container, testing::Not(testing::HasSubstr(peer)));
}

// Docker's namespace folder laid out by hand: ns1's file bound under a sandbox id, its ip-netns name
// removed. The podman line and the line without a container must report it as the host binary
// does from the folder.
TEST_WITH(Container, DockerNamespaceFolderAsOnTheHost, image()) {
  const std::string dockerFolder =
      readme::line(onADockerHost, {"sudo podman run", "-v /var/run/docker/netns:/var/run/netns"});
  const std::string onTheHost = readme::line(onADockerHost, {"sudo unshare --mount", "/var/run/docker/netns"});
  expectInManual(onTheHost);
  const std::string folder =
      vethToNs1 +
      "mkdir -p /run/docker/netns\ntouch /run/docker/netns/3f2a9c0d\n"
      "mount --bind /run/netns/ns1 /run/docker/netns/3f2a9c0d\nip netns del ns1\n";
  auto reports = bothReports(folder, dockerFolder, onTheHost);
  EXPECT_CLEAN(reports.outcome);
  EXPECT_THAT(reports.host, testing::HasSubstr("   Peer in namespace: 3f2a9c0d as veth1\n"));
  EXPECT_TRUE(sameReport(reports.container, reports.host));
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

// Each manifest that runs the report, filled in as its comment says and played by podman as a Pod:
// on a host with a named namespace, and on one that never named any, which has no /run/netns.
TEST_WITH(Container, KubernetesManifestsPlayedAsPods, image()) {
  int played = 0;
  for (const auto& entry : std::filesystem::directory_iterator(sourceDir + "/deploy/kubernetes")) {
    const std::string manifest = readFile(entry.path());
    if (manifest.find("\nkind: Job\n") == std::string::npos) continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++played;
    std::string pod = templateAsPod(manifest, "crossns-node1");
    pod = replaceAll(replaceAll(pod, "REGISTRY", "localhost"), "NODE_NAME", "node1");
    ASSERT_THAT(pod, testing::HasSubstr("containers:"));
    // From /run: kube play looks for a folder named after the image, to build it from, where it runs.
    const std::string play =
        "cd /run && podman kube play /run/pod.yaml >/dev/null && "
        "podman wait crossns-node1-crossns >/dev/null && "
        "podman logs crossns-node1-crossns && podman kube down /run/pod.yaml >/dev/null";
    const std::string podFile = "cat > /run/pod.yaml <<'POD'\n" + pod + "POD\n";
    auto reports = bothReports(vethToNs1 + podFile, play);
    EXPECT_CLEAN(reports.outcome);
    EXPECT_THAT(reports.host, testing::HasSubstr("   Peer in namespace: ns1 as veth1\n"));
    EXPECT_TRUE(sameReport(reports.container, reports.host));

    auto fresh = bothReports("ip link set lo up\n" + podFile, "test ! -e /run/netns && " + play);
    EXPECT_CLEAN(fresh.outcome);
    EXPECT_THAT(fresh.container, testing::HasSubstr("Routes in main namespace:"));
  }
  EXPECT_GT(played, 0) << "no Job under deploy/kubernetes";
}

// ---- Real engines -------------------------------------------------------------------------------
//
// One sandbox per engine, with its own pid namespace as well, so that every daemon, conmon and
// container in it dies with it. The engine makes three containers of a busybox image, each on its
// default network; the README's lines then run in it, one after another, as written.

// A step of an engine's run: a README line and how it is checked, or the test's own shell, which
// prepares the host between them.
enum class Check {
  Prepares,     // a README line that must succeed (loading the image, making a folder)
  MapsVeths,    // a README line whose report must name, for every veth, the namespace of its peer
  LikeTheHost,  // a README line whose report must equal the host binary's, run right after it
  NamesFolder,  // a README line that prints a container's namespace file, in the folder mounted
  OwnStep,      // the test's own shell, not the README's
};

struct Step {
  std::string line;
  Check check;
  std::string folder = {};  // for NamesFolder: the folder the README's lines mount
};

struct Engine {
  std::string name;
  std::string start;  // shell: starts the engine, or exits non-zero saying why
  std::string make;   // shell: makes containers c1, c2 and c3 of localhost/busybox-long on the default network
  std::string keys;   // shell: prints each container's namespace path, one a line
  std::string stop;   // shell: removes the containers, so that their cgroups go too; the daemons end
                      // with the sandbox's pid namespace
};

const std::string busyboxImage =
    "mkdir -p /run/busybox/bin && cp /bin/busybox /run/busybox/bin/busybox\n"
    "ln -s busybox /run/busybox/bin/sh\n";

const Engine podman{
    "podman",
    "",
    "tar -C /run/busybox -c . | podman import -q - localhost/busybox-long >/dev/null\n"
    "for n in 1 2 3; do podman run -d --name c$n localhost/busybox-long /bin/busybox sleep 600 >/dev/null; done\n",
    "podman inspect -f '{{.NetworkSettings.SandboxKey}}' c1 c2 c3\n",
    "podman rm -f -t 0 c1 c2 c3 >/dev/null\n",
};

// Debian's daemon with all of its state, and its containerd's, in the sandbox; the sandbox has no
// firewall of the host's to manage.
const Engine docker{
    "docker",
    "dockerd --data-root /run/docker-data --exec-root /run/docker --pidfile /run/docker.pid "
    "-H unix:///run/docker.sock --iptables=false --ip6tables=false >/run/dockerd.log 2>&1 &\n"
    "tries=0\n"
    "until docker version >/dev/null 2>&1; do\n"
    "  tries=$((tries + 1))\n"
    "  if [ $tries -gt 600 ] || ! kill -0 $! 2>/dev/null; then\n"
    "    echo \"dockerd did not start; its log:\" >&2; cat /run/dockerd.log >&2; exit 1\n"
    "  fi\n"
    "  sleep 0.1\n"
    "done\n",
    "tar -C /run/busybox -c . | docker import - localhost/busybox-long >/dev/null\n"
    "for n in 1 2 3; do docker run -d --name c$n localhost/busybox-long /bin/busybox sleep 600 >/dev/null; done\n",
    "docker inspect -f '{{.NetworkSettings.SandboxKey}}' c1 c2 c3\n",
    "docker rm -f c1 c2 c3 >/dev/null\n",
};

struct LineResult {
  std::string out, err;
  int status = -1;
  std::string host;  // the host binary's report right after, for LikeTheHost
};

struct EngineRun {
  sandbox::Outcome outcome;
  std::map<std::string, std::string> hostVeths;  // host-side veth -> the namespace file that holds its peer
  int vethsPresent = 0;
  std::vector<LineResult> lines;
};

std::string quoted(const std::string& text, const std::string& delimiter) {
  return "<<'" + delimiter + "'\n" + text + "\n" + delimiter + "\n";
}

EngineRun runEngine(const Engine& engine, const std::vector<Step>& steps) {
  std::string script = "set -e\n"
                       // Shared like a host's tree, so that rslave mounts of folders under /run see later
                       // mounts. The whole tree: where the host has a /run of its own (systemd's tmpfs), it
                       // lies under the sandbox's, and docker judges a path by either mount at /run. The
                       // peer groups are new ones, of this mount namespace only.
                       "mount --make-rshared /\n"
                       "ip link set lo up\n"
                       "mkdir -p /run/work/build-image /run/out\n"
                       "ln -s '" + imageArchive() + "' /run/work/build-image/crossns-image.tar\n"
                       "ln -s \"$CROSSNS\" /run/bin/crossns\n" +
                       busyboxImage + engine.start + "trap '" + replaceAll(engine.stop, "'", "'\\''") +
                       "' EXIT\n" + engine.make + "cd /run/work\n";
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string n = std::to_string(i);
    script.append("cat > /run/out/line").append(n).append(" ").append(quoted(steps[i].line, "LINE"));
    if (steps[i].check == Check::LikeTheHost) script.append("touch /run/out/likehost").append(n).append("\n");
  }
  script +=
      "i=0\n"
      "while [ -e /run/out/line$i ]; do\n"
      "  set +e; sh /run/out/line$i >/run/out/out$i 2>/run/out/err$i; echo $? >/run/out/status$i; set -e\n"
      "  if [ -e /run/out/likehost$i ]; then crossns >/run/out/host$i; fi\n"
      "  i=$((i + 1))\n"
      "done\n";
  script += "for key in $(" + replaceAll(engine.keys, "\n", "") + "); do\n"
            "  printf '%s ' \"$key\"; nsenter --net=\"$key\" ip -o link show eth0\n"
            "done >/run/out/peers\n"
            "ip -o link show type veth >/run/out/veths\n";
  // What the script left in /run/out, by the names it gave: each step's output, error, status and
  // host report, the peers and the veths.
  sandbox::Options options = podmanEnvironment;
  for (const char* name : {"peers", "veths"}) options.files.push_back(std::string("out/") + name);
  for (size_t i = 0; i < steps.size(); ++i) {
    for (const char* kind : {"out", "err", "status", "host"})
      options.files.push_back(std::string("out/") + kind + std::to_string(i));
  }
  EngineRun run;
  run.outcome = sandbox::run(podmanStorage + "cat > /run/engine.sh " + quoted(script, "ENGINE"),
                             "exec unshare --pid --fork --mount-proc sh /run/engine.sh", options);
  std::map<std::string, std::string> found;
  for (const auto& [path, content] : run.outcome.files) found[path.substr(4)] = content;

  // Host index -> host-side name, then each namespace file -> the host index its eth0 is paired with.
  std::map<std::string, std::string> byIndex;
  static const std::regex vethLine(R"(^(\d+): ([^:@]+)(@[^:]*)?:)");
  std::istringstream veths(found["veths"]);
  for (std::string line; std::getline(veths, line);) {
    std::smatch m;
    if (std::regex_search(line, m, vethLine)) byIndex[m[1]] = m[2], ++run.vethsPresent;
  }
  static const std::regex peerLine(R"(^(\S+) \d+: eth0@if(\d+):)");
  std::istringstream peers(found["peers"]);
  for (std::string line; std::getline(peers, line);) {
    std::smatch m;
    if (std::regex_search(line, m, peerLine) && byIndex.contains(m[2])) run.hostVeths[byIndex[m[2]]] = m[1];
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string n = std::to_string(i);
    LineResult result{found["out" + n], found["err" + n], -1, found["host" + n]};
    if (found.contains("status" + n)) result.status = std::stoi(found["status" + n]);
    run.lines.push_back(result);
  }
  return run;
}

void checkEngine(const Engine& engine, const std::vector<Step>& steps) {
  auto run = runEngine(engine, steps);
  ASSERT_TRUE(sandbox::exitedCleanly(run.outcome)) << engine.name << " could not run: " << run.outcome.err;
  EXPECT_EQ(run.vethsPresent, 3) << "three containers, three host-side veths";
  ASSERT_EQ(run.hostVeths.size(), 3U) << "the engine's namespaces each hold a peer of a host veth";
  ASSERT_EQ(run.lines.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    const auto& result = run.lines[i];
    SCOPED_TRACE(engine.name + ": " + step.line);
    EXPECT_EQ(result.status, 0) << result.err;
    if (step.check != Check::OwnStep && step.check != Check::Prepares) {
      EXPECT_EQ(result.err, "");
    }
    if (step.check == Check::MapsVeths) {
      auto peers = reported::peers(result.out);
      int mapped = 0;
      for (const auto& [veth, key] : run.hostVeths) {
        const std::string wanted = std::filesystem::path(key).filename().string() + " as eth0";
        if (peers.contains(veth) && peers[veth] == wanted) {
          ++mapped;
        } else {
          ADD_FAILURE() << veth << " holds the peer in " << key
                        << "; reported: " << (peers.contains(veth) ? peers[veth] : "no peer") << "\n"
                        << result.out;
        }
      }
      std::cout << "[ veths    ] " << engine.name << ": " << step.line << ": veths mapped " << mapped << " / present "
                << run.vethsPresent << "\n";
    } else if (step.check == Check::LikeTheHost) {
      EXPECT_TRUE(sameReport(result.out, result.host));
    } else if (step.check == Check::NamesFolder) {
      // /var/run is /run on Debian; the daemon names its files under the one it was given.
      auto inRun = [](const std::string& path) { return path.starts_with("/var/run/") ? path.substr(4) : path; };
      bool known = false;
      for (const auto& [veth, key] : run.hostVeths) known = known || result.out == key + "\n";
      EXPECT_TRUE(known) << "not a container's namespace file: " << result.out;
      EXPECT_EQ(inRun(std::filesystem::path(result.out).parent_path().string()), inRun(step.folder));
    }
  }
}

// The README's lines for `engine` in `heading`, in order, each checked as `check`; at least one.
std::vector<Step> lines(const std::string& heading, const std::vector<std::string>& pieces, Check check) {
  std::vector<Step> steps;
  for (const auto& line : readme::lines(heading, pieces)) steps.push_back({line, check});
  EXPECT_FALSE(steps.empty()) << "no line under \"" << heading << "\" with " << ::testing::PrintToString(pieces);
  return steps;
}

std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The image, the engine `tool` and busybox, whose static binary the engine tests' containers run.
needs::Need engine(const std::string& tool) {
  return needs::all({image(),
                     needs::provided([tool] { return sandbox::have(tool.c_str()); },
                                     "needs " + tool + " (scripts/install-deps --containers)"),
                     needs::provided([] { return sandbox::have("busybox"); },
                                     "needs busybox-static (scripts/install-deps --containers)")});
}

// Podman's own namespaces, netns-UUID under /run/netns, each peer eth0@if2 in its namespace: three
// same-numbered peers that only the check of the pair's other end tells apart.
TEST_WITH(Engine, PodmanContainersOnItsDefaultNetwork, engine("podman")) {
  checkEngine(podman, lines(inAContainer, {"sudo mkdir"}, Check::Prepares)
                          + lines(inAContainer, {"sudo podman load"}, Check::Prepares)
                          + lines(inAContainer, {"sudo podman run"}, Check::MapsVeths));
}

// Docker's namespaces under its exec-root, on a host that has never named a namespace: the Docker
// host's lines first. Then, with no /run/netns again, the plain container lines: podman's, which
// find none of docker's namespaces there but must run and report as the host binary does (before
// docker's, which would make the missing folder itself); and once the test has named each
// container's namespace after its sandbox id, as `ip netns attach` does, docker's.
// Debian 13 ships the client apart from the daemon, as docker-cli.
TEST_WITH(Engine, DockerContainersOnItsDefaultBridge, engine("dockerd"),
          needs::provided([] { return std::filesystem::exists("/usr/bin/docker"); },
                          "needs Debian's docker client, /usr/bin/docker (scripts/install-deps --containers)")) {
  auto folder = readme::lines(onADockerHost, {"sudo docker inspect", "SandboxKey"});
  ASSERT_EQ(folder.size(), 1U) << "the README says how to find a daemon's namespace folder";
  // The folder that the README's docker line mounts.
  std::smatch mounted;
  const std::string dockerLine = readme::line(onADockerHost, {"sudo docker run"});
  ASSERT_TRUE(std::regex_search(dockerLine, mounted, std::regex(" -v ([^:]+):/var/run/netns"))) << dockerLine;
  const std::string attach =
      "for c in c1 c2 c3; do\n"
      "  key=\"$(docker inspect -f '{{.NetworkSettings.SandboxKey}}' $c)\"\n"
      "  ip netns attach \"${key##*/}\" \"$(docker inspect -f '{{.State.Pid}}' $c)\"\n"
      "done";
  checkEngine(docker,
              std::vector<Step>{{"test ! -e /run/netns", Check::OwnStep}}
                  + lines(inAContainer, {"sudo docker load"}, Check::Prepares)
                  + lines(inAContainer, {"sudo podman load"}, Check::Prepares)
                  + lines(onADockerHost, {"sudo docker run"}, Check::MapsVeths)
                  + lines(onADockerHost, {"sudo podman run"}, Check::MapsVeths)
                  + lines(onADockerHost, {"sudo unshare"}, Check::MapsVeths)
                  + std::vector<Step>{{replaceAll(folder.front(), "CONTAINER", "c2"), Check::NamesFolder, mounted[1]},
                                      {"rmdir /run/netns", Check::OwnStep}}
                  + lines(inAContainer, {"sudo mkdir"}, Check::Prepares)
                  + lines(inAContainer, {"sudo podman run"}, Check::LikeTheHost)
                  + std::vector<Step>{{attach, Check::OwnStep}}
                  + lines(inAContainer, {"sudo docker run"}, Check::MapsVeths));
}

}  // namespace
