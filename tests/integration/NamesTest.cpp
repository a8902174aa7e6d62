// crossns-names against the real engines, all in one sealed sandbox: Docker's daemon with two
// containers, podman with two, containerd's CRI with two pods run as a kubelet runs them (through
// tests/integration/cri-client), and one namespace named by hand. For every veth the report must
// print the name of the container or pod that holds its other end, found here without the program
// (the namespace of the container's process, and the host index its eth0 names); the sandbox's
// /var/run/netns and its mount table must be what they were before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "Readme.h"
#include "ReportedPeers.h"
#include "Sandbox.h"
#include "Texts.h"
#include "Topologies.h"
#include "Tree.h"

namespace {

using tree::imageArchive;
using tree::replaceAll;
using tree::sourceDir;
const std::string namesScript = CROSSNS_NAMES_SCRIPT;

const std::string owners = "### Which container or pod owns this veth?";
const std::string runningIt = "## Running it";

// The code spans of the troubleshooting table's row whose first cell starts with `cause`, from
// column `column` (1: how it shows, 2: the fix).
std::vector<std::string> tableSpans(const std::string& cause, size_t column) {
  std::vector<std::string> spans;
  for (const auto& line : readme::lines(runningIt, false)) {
    if (!line.starts_with("| " + cause)) continue;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
    if (cells.size() <= column) break;
    static const std::regex span("`([^`]+)`");
    for (std::sregex_iterator m(cells[column].begin(), cells[column].end(), span), end; m != end; ++m)
      spans.push_back((*m)[1]);
  }
  EXPECT_FALSE(spans.empty()) << "no row \"" << cause << "\" with code in column " << column;
  return spans;
}

// The engines (`containers`): they need real root, which a sandbox in a user namespace of its own does
// not give them. What CI installs (the engines, their clients, the gRPC packages) and builds (the
// image): missing, the test skips, but fails in CI, where its absence means that CI failed to provide it.
needs::Need engines() {
  needs::Need need =
      needs::all({needs::realRoot("running docker, podman and containerd"), needs::peers()}, {"containers"});
  for (const char* tool : {"dockerd", "podman", "containerd", "ctr", "busybox", "setpriv"}) {
    need = needs::all({need, needs::provided([tool] { return sandbox::have(tool); },
                                             std::string("needs ") + tool + " (scripts/install-deps --containers)")});
  }
  return needs::all(
      {need,
       needs::provided([] { return std::filesystem::exists("/usr/bin/docker"); },
                       "needs Debian's docker client, /usr/bin/docker"),
       needs::provided(
           [] { return std::system("/usr/bin/python3 -c 'import grpc, google.protobuf' 2>/dev/null") == 0; },
           "needs python3-grpcio and python3-protobuf (scripts/install-deps --containers)"),
       needs::provided([] { return std::filesystem::exists(imageArchive()); },
                       "no image at " + imageArchive() + ": scripts/image builds it")});
}

// Everything of the engines stays in the sandbox's /run: podman's storage (as the container tests
// keep it), the daemons' data, containerd's root and state, CNI's configuration. CNI keeps its
// leases and its results under /var/lib/cni, which the sandbox gets a /var/lib of its own for.
// podman's warning about cgroups v1 is its own switch's to keep quiet.
const sandbox::Options environment{
    false,
    {"CONTAINERS_CONF=" + sourceDir + "/tests/integration/containers.conf",
     "CONTAINERS_STORAGE_CONF=/run/containers/storage.conf", "TMPDIR=/run/containers/tmp",
     "PODMAN_IGNORE_CGROUPSV1_WARNING=1", "PATH=/run/bin:/usr/sbin:/usr/bin:/sbin:/bin", "NAMES=" + namesScript,
     "CRI=" + sourceDir + "/tests/integration/cri-client", "ARCHIVE=" + imageArchive()}};

// The README's lines say sudo; as root here, /run/bin/sudo runs its command as it is, keeping the
// environment that points podman at the sandbox. crossns and crossns-names are on the PATH there,
// copied: the tree may lie where a plain user cannot read (a clone under /root).
const std::string setup_ = R"(
mkdir -p /run/containers/tmp /run/libpod /run/out /run/bin
printf '[storage]\ndriver = "vfs"\ngraphroot = "/run/containers/graph"\nrunroot = "/run/containers/storage"\n' \
  > /run/containers/storage.conf
printf '#!/bin/sh\nexec "$@"\n' > /run/bin/sudo && chmod +x /run/bin/sudo
cp "$CROSSNS" /run/bin/crossns && cp "$NAMES" /run/bin/crossns-names
)";

const std::string script = R"SH(set -e
# The copy, beside the copy of crossns that it runs.
NAMES=/run/bin/crossns-names
# Shared like a host's tree, so that the engines' bind mounts under /run behave as on a host.
mount --make-rshared /
ip link set lo up
# A /var/lib of the sandbox's own, with every folder of the host's bound back but CNI's.
cd /var/lib
mount -t tmpfs -o mode=0755 sandbox-var-lib /var/lib
for entry in *; do
  [ "$entry" != cni ] && [ -d "$entry" ] && [ ! -L "$entry" ] || continue
  mkdir "/var/lib/$entry" && mount --no-canonicalize --rbind "./$entry" "/var/lib/$entry"
done
cd /
mkdir -p /run/busybox/bin && cp /bin/busybox /run/busybox/bin/busybox && ln -s busybox /run/busybox/bin/sh
# The sandbox's mount table and /run/netns, to compare before and after a run.
snapshot() {
  { ls -lai --time-style=+ /run/netns/ 2>&1 || true; findmnt -rn -o TARGET,SOURCE,FSTYPE,PROPAGATION | LC_ALL=C sort; } \
    >"/run/out/$1"
}
record() { # NAME COMMAND...: its output, standard error and status
  name=$1; shift
  set +e; "$@" >"/run/out/$name" 2>"/run/out/$name.err"; echo $? >"/run/out/$name.status"; set -e
}
wait_for() { # WHAT LOG COMMAND...
  what=$1 log=$2; shift 2; tries=0
  until "$@" >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 600 ]; then echo "$what did not start; its log:" >&2; cat "$log" >&2; exit 1; fi
    sleep 0.1
  done
}
pods=""
cleanup() {
  docker rm -f web db >/dev/null 2>&1 || true
  podman rm -f -t 0 api cache >/dev/null 2>&1 || true
  for pod in $pods; do "$CRI" /run/containerd/containerd.sock stop "$pod"; "$CRI" /run/containerd/containerd.sock remove "$pod"; done
}
trap cleanup EXIT

# Docker first: started after containerd, the daemon would take containerd's socket for its own.
dockerd --data-root /run/docker-data --exec-root /run/docker --pidfile /run/docker.pid \
  -H unix:///run/docker.sock --iptables=false --ip6tables=false >/run/dockerd.log 2>&1 &
wait_for dockerd /run/dockerd.log docker version
tar -C /run/busybox -c . | docker import - localhost/busybox-long >/dev/null
for c in web db; do docker run -d --name $c localhost/busybox-long /bin/busybox sleep 600 >/dev/null; done

# On a host that has never named a namespace: no /run/netns before, none after.
snapshot before-docker
record report-docker sh /run/lines/names
snapshot after-docker
# The wrong Docker line (the plain container line, on a Docker host): the report reads /run/netns,
# where Docker names nothing.
docker load -q -i "$ARCHIVE" >/dev/null
mkdir /run/netns
record wrong-docker sh /run/lines/wrong-docker

tar -C /run/busybox -c . | podman import -q - localhost/busybox-long >/dev/null
for c in api cache; do podman run -d --name $c localhost/busybox-long /bin/busybox sleep 600 >/dev/null; done

# containerd's CRI, its pause image made of busybox as an OCI archive, its pods on a CNI bridge.
image=/run/pause-image
mkdir -p $image/blobs/sha256
blob() { sum=$(sha256sum "$1" | cut -d ' ' -f 1); cp "$1" "$image/blobs/sha256/$sum"; echo "$sum $(stat -c %s "$1")"; }
tar -C /run/busybox -cf /run/layer.tar .
set -- $(blob /run/layer.tar); layer=$1 layer_size=$2
printf '{"architecture":"%s","os":"linux","config":{"Entrypoint":["/bin/busybox","sleep","600"]},"rootfs":{"type":"layers","diff_ids":["sha256:%s"]}}' \
  "$(dpkg --print-architecture)" "$layer" >/run/config.json
set -- $(blob /run/config.json); config=$1 config_size=$2
printf '{"schemaVersion":2,"mediaType":"application/vnd.oci.image.manifest.v1+json","config":{"mediaType":"application/vnd.oci.image.config.v1+json","digest":"sha256:%s","size":%s},"layers":[{"mediaType":"application/vnd.oci.image.layer.v1.tar","digest":"sha256:%s","size":%s}]}' \
  "$config" "$config_size" "$layer" "$layer_size" >/run/manifest.json
set -- $(blob /run/manifest.json)
printf '{"schemaVersion":2,"manifests":[{"mediaType":"application/vnd.oci.image.manifest.v1+json","digest":"sha256:%s","size":%s,"annotations":{"io.containerd.image.name":"localhost/pause:busybox"}}]}' \
  "$1" "$2" >$image/index.json
printf '{"imageLayoutVersion":"1.0.0"}' >$image/oci-layout
tar -C $image -cf /run/pause.tar .
mkdir -p /run/cni/net.d
printf '{"cniVersion":"0.4.0","name":"pods","plugins":[{"type":"bridge","bridge":"cni0","isGateway":true,"ipMasq":false,"ipam":{"type":"host-local","dataDir":"/run/cni/leases","ranges":[[{"subnet":"10.244.0.0/24"}]]}}]}' \
  >/run/cni/net.d/10-pods.conflist
# The oom score that the CRI gives a pod is lowered no further than this process's own: the
# machine's container may not allow lowering it. The opt plugin's folder, /opt/containerd by
# default, is the sandbox's too.
cat >/run/containerd.toml <<'TOML'
version = 2
root = "/run/containerd-root"
state = "/run/containerd-state"
[grpc]
  address = "/run/containerd/containerd.sock"
[plugins."io.containerd.internal.v1.opt"]
  path = "/run/containerd-opt"
[plugins."io.containerd.grpc.v1.cri"]
  sandbox_image = "localhost/pause:busybox"
  disable_apparmor = true
  restrict_oom_score_adj = true
  [plugins."io.containerd.grpc.v1.cri".containerd]
    snapshotter = "native"
  [plugins."io.containerd.grpc.v1.cri".cni]
    bin_dir = "/usr/lib/cni"
    conf_dir = "/run/cni/net.d"
TOML
containerd --config /run/containerd.toml >/run/containerd.log 2>&1 &
wait_for containerd /run/containerd.log "$CRI" /run/containerd/containerd.sock version
ctr -n k8s.io images import --snapshotter native /run/pause.tar >/dev/null
for pod in default/web kube-system/dns; do
  pods="$pods $("$CRI" /run/containerd/containerd.sock run "${pod%/*}" "${pod#*/}" "uid-${pod#*/}")"
done

# A namespace named by hand, and a veth into it.
ip netns add hand
ip link add vhand type veth peer name eth0 netns hand

# Who holds each veth's other end, without the program: each container's or pod's process, the
# namespace it is in, and the host index that its eth0 names.
owner() { # NAME NAMESPACE-FILE
  nsenter --net="$2" ip -o link show type veth | sed -n "s|^[0-9]*: [^@]*@if\([0-9]*\):.*|\1 $1|p"
}
{
  for c in web db; do owner docker:$c /proc/$(docker inspect -f '{{.State.Pid}}' $c)/ns/net; done
  for c in api cache; do owner podman:$c /proc/$(podman inspect -f '{{.State.Pid}}' $c)/ns/net; done
  "$CRI" /run/containerd/containerd.sock pods | while read -r id namespace name state; do
    pid=$(ctr -n k8s.io tasks ls | awk -v id="$id" '$1 == id { print $2 }')
    owner "k8s:$namespace:$name" "/proc/$pid/ns/net"
  done
  owner hand /run/netns/hand
} >/run/out/owners
ip -o link show type veth >/run/out/veths

snapshot before
record report sh /run/lines/names
record names "$NAMES" -- ls -A /var/run/netns
record list "$NAMES" --list
record docker-inspect sh /run/lines/docker-inspect
record podman-inspect sh /run/lines/podman-inspect
record filter sh /run/lines/filter
record names-filter sh /run/lines/names-filter
snapshot after
ls -A /run/netns >/run/out/engine-entries

# Without the engines' clients on the PATH: the report with the names already there.
mkdir /run/bare
for tool in /usr/bin/* /usr/sbin/*; do
  case "${tool##*/}" in docker | podman | ctr) ;; *) ln -sf "$tool" /run/bare/ ;; esac
done
record report-bare env PATH=/run/bare "$NAMES"
record engine-bare env PATH=/run/bare "$NAMES" --engine podman
# And as a plain user.
record user setpriv --reuid=65534 --regid=65534 --clear-groups "$NAMES"
)SH";

// What the script leaves in /run/out: each record's output, standard error and status, and the
// snapshots, owners and veths it writes as they are.
const std::vector<std::string> recorded = {"report-docker", "wrong-docker",   "report",         "names",
                                           "list",          "docker-inspect", "podman-inspect", "filter",
                                           "names-filter",  "report-bare",    "engine-bare",    "user"};
const std::vector<std::string> written = {"before-docker", "after-docker", "owners",        "veths",
                                          "before",        "after",        "engine-entries"};

// The files that `names` stand for under /run/out, as the sandbox gives them back, by name.
sandbox::Options withFiles(sandbox::Options options, const std::vector<std::string>& names) {
  for (const auto& name : names) options.files.push_back("out/" + name);
  return options;
}
std::map<std::string, std::string> filesOf(const sandbox::Outcome& outcome) {
  std::map<std::string, std::string> found;
  for (const auto& [path, content] : outcome.files) found[path.substr(std::string("out/").size())] = content;
  return found;
}

// The engine a name belongs to: its prefix before the colon, or "hand".
std::string engineOf(const std::string& name) {
  size_t colon = name.find(':');
  return colon == std::string::npos ? "hand" : name.substr(0, colon);
}

std::set<std::string> linesOf(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

struct Run {
  sandbox::Outcome outcome;
  std::map<std::string, std::string> out;
  std::map<std::string, std::string> owners;  // host-side veth -> the name of what holds its other end
};

// The README's plain container lines, which mount /run/netns: podman's and docker's.
std::string plainLine(const std::string& engine) {
  std::vector<std::string> found;
  for (const auto& line : readme::lines("### In a container"))
    if (line.starts_with("sudo " + engine + " run") && line.find("-v /run/netns:/var/run/netns") != std::string::npos
        && line.find("--pid=host") == std::string::npos)
      found.push_back(line);
  EXPECT_EQ(found.size(), 1U) << "plain " << engine << " lines under \"### In a container\"";
  return found.empty() ? "false" : found.front();
}
std::string plainDockerLine() { return plainLine("docker"); }

// The README's lines that the engines' run runs, by the name of the file it runs each from; vethX is
// the veth into the namespace named by hand.
std::map<std::string, std::string> readmeSteps() {
  auto lines = readme::lines(owners);
  EXPECT_THAT(lines, testing::Contains("sudo crossns-names")) << "no plain sudo crossns-names";
  return {{"names", "sudo crossns-names"},
          {"docker-inspect", readme::line(owners, {"sudo docker inspect"})},
          {"podman-inspect", readme::line(owners, {"sudo podman inspect"})},
          {"filter", replaceAll(readme::line(owners, {"sudo crossns | sed"}), "vethX", "vhand")},
          {"names-filter", replaceAll(readme::line(owners, {"sudo crossns-names --"}), "vethX", "vhand")},
          {"wrong-docker", plainDockerLine()}};
}

Run runEngines() {
  Run run;
  std::string lines = "mkdir -p /run/lines\n";
  for (const auto& [name, line] : readmeSteps())
    lines += "cat > /run/lines/" + name + " <<'LINE'\n" + line + "\nLINE\n";
  std::vector<std::string> files = written;
  for (const auto& name : recorded) {
    for (const char* suffix : {"", ".err", ".status"}) files.push_back(name + suffix);
  }
  run.outcome =
      sandbox::run(setup_ + lines + "cat > /run/engines.sh <<'ENGINES'\n" + script + "ENGINES\n",
                   "exec unshare --pid --fork --mount-proc sh /run/engines.sh", withFiles(environment, files));
  run.out = filesOf(run.outcome);
  std::map<std::string, std::string> byIndex;
  static const std::regex vethLine(R"(^(\d+): ([^:@]+)(@[^:]*)?:)");
  std::istringstream veths(run.out["veths"]);
  for (std::string line; std::getline(veths, line);) {
    std::smatch m;
    if (std::regex_search(line, m, vethLine)) byIndex[m[1]] = m[2];
  }
  std::istringstream owners(run.out["owners"]);
  for (std::string index, name; owners >> index >> name;) {
    if (byIndex.contains(index)) run.owners[byIndex[index]] = name;
  }
  return run;
}

// Every veth whose other end `engine` holds (all of them for an empty `engine`) is reported with its
// owner's name; says so per engine, as "names right N / present N".
void expectNamed(const Run& run, const std::string& report, const std::string& label,
                 const std::set<std::string>& engines) {
  auto peers = reported::peers(report);
  std::map<std::string, std::pair<int, int>> counts;  // engine -> right, present
  for (const auto& [veth, owner] : run.owners) {
    if (!engines.contains(engineOf(owner))) continue;
    auto& [right, present] = counts[engineOf(owner)];
    ++present;
    const std::string wanted = owner + " as eth0";
    if (peers.contains(veth) && peers.at(veth) == wanted) {
      ++right;
    } else {
      ADD_FAILURE() << label << ": " << veth << " has its other end in " << owner
                    << "; reported: " << (peers.contains(veth) ? peers.at(veth) : "no entry") << "\n"
                    << report;
    }
  }
  for (const auto& engine : engines) {
    EXPECT_TRUE(counts.contains(engine)) << label << ": no veth of " << engine;
    std::cout << "[ names    ] " << label << ": " << engine << ": names right " << counts[engine].first << " / present "
              << counts[engine].second << "\n";
  }
}

TEST_WITH(Names, EveryVethNamedAfterTheContainerOrPodThatHoldsItsOtherEnd, engines()) {
  auto run = runEngines();
  ASSERT_TRUE(sandbox::exitedCleanly(run.outcome)) << "the engines could not run: " << run.outcome.err;
  auto& out = run.out;
  ASSERT_EQ(run.owners.size(), 7U) << "two containers of each engine, two pods, one by hand:\n" << out["owners"];

  // Docker alone, on a host without /run/netns: its containers named, and still no /run/netns.
  EXPECT_EQ(out["report-docker.status"], "0\n") << out["report-docker.err"];
  EXPECT_EQ(out["report-docker.err"], "");
  expectNamed(run, out["report-docker"], "docker alone", {"docker"});
  EXPECT_EQ(out["after-docker"], out["before-docker"]);
  EXPECT_THAT(out["after-docker"], testing::HasSubstr("No such file or directory"));

  // Everything at once.
  EXPECT_EQ(out["report.status"], "0\n") << out["report.err"];
  EXPECT_EQ(out["report.err"], "");
  expectNamed(run, out["report"], "all engines", {"docker", "podman", "k8s", "hand"});
  EXPECT_EQ(out["after"], out["before"]);
  EXPECT_THAT(out["after"], testing::HasSubstr(" hand\n"));

  // The view holds the name by hand and one name per container and pod; the engines' own entries
  // of those namespaces (podman's netns-*, containerd's cni-*) gave way to them.
  EXPECT_EQ(linesOf(out["names"]), (std::set<std::string>{"docker:db", "docker:web", "hand", "k8s:default:web",
                                                          "k8s:kube-system:dns", "podman:api", "podman:cache"}))
      << out["names.err"];
  EXPECT_EQ(linesOf(out["engine-entries"]).size(), 5U) << "the engines' own entries stay on the host:\n"
                                                       << out["engine-entries"];
  static const std::regex listLine(R"(^(\S+) (/\S+)$)");
  std::istringstream list(out["list"]);
  int listed = 0;
  for (std::string line; std::getline(list, line); ++listed) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, listLine)) << line;
    const std::string name = m[1], path = m[2];
    SCOPED_TRACE(line);
    if (engineOf(name) == "docker") {
      EXPECT_THAT(path, testing::StartsWith("/run/docker/netns/"));
    }
    if (engineOf(name) == "podman") {
      EXPECT_THAT(path, testing::StartsWith("/run/netns/netns-"));
    }
    if (engineOf(name) == "k8s") {
      EXPECT_THAT(path, testing::StartsWith("/var/run/netns/cni-"));
    }
    if (name == "hand") {
      EXPECT_EQ(path, "/var/run/netns/hand");
    }
  }
  EXPECT_EQ(listed, 7) << out["list"];

  // The engines' own reverse lines name, for each container, the file that the name stands for.
  for (const auto& [engine, record] : {std::pair{"docker", "docker-inspect"}, std::pair{"podman", "podman-inspect"}}) {
    SCOPED_TRACE(record);
    EXPECT_EQ(out[std::string(record) + ".status"], "0\n") << out[std::string(record) + ".err"];
    std::istringstream lines(out[record]);
    int matched = 0;
    for (std::string name, path; lines >> name >> path; ++matched) {
      const std::string listed =
          std::string(engine) + ":" + (name.starts_with("/") ? name.substr(1) : name) + " " + path;
      EXPECT_TRUE(linesOf(out["list"]).contains(listed)) << listed << " is not in the list:\n" << out["list"];
    }
    EXPECT_EQ(matched, 2) << out[record];
  }

  // One entry alone, through both filters: the entry of the veth into the namespace named by hand,
  // from its line to its empty line, as the whole report has it.
  const std::string& report = out["report"];
  ASSERT_THAT(report, testing::HasSubstr("\nvhand "));
  size_t start = report.find("\nvhand ");
  const std::string entry = report.substr(start + 1, report.find("\n\n", start + 1) + 2 - start - 1);
  EXPECT_THAT(entry, testing::HasSubstr("   Peer in namespace: hand as eth0\n"));
  EXPECT_EQ(out["filter"], entry);
  EXPECT_EQ(out["names-filter"], entry) << out["names-filter.err"];

  // The troubleshooting table's wrong Docker line reads /run/netns, where Docker names nothing:
  // every veth of Docker's containers reads "Peer not found" there; crossns-names names them.
  auto wrong = reported::peers(out["wrong-docker"]);
  int notFound = 0, present = 0;
  for (const auto& [veth, owner] : run.owners) {
    if (engineOf(owner) != "docker" || !wrong.contains(veth)) continue;
    ++present;
    if (wrong[veth] == texts::peerNotFound) ++notFound;
  }
  EXPECT_EQ(present, 2) << out["wrong-docker"];
  EXPECT_EQ(notFound, present) << out["wrong-docker"];
  EXPECT_EQ(out["wrong-docker.status"], "0\n") << out["wrong-docker.err"];
  std::cout << "[ trouble  ] the wrong Docker line: Peer not found " << notFound << " / present " << present
            << "; sudo crossns-names, above, names them\n";

  // Without the engines' clients: the names already there, as the report alone gives them; the
  // containers' entries gone, docker's veths unnamed. An engine asked for by name is an error.
  EXPECT_EQ(out["report-bare.status"], "0\n") << out["report-bare.err"];
  auto bare = reported::peers(out["report-bare"]);
  for (const auto& [veth, owner] : run.owners) {
    SCOPED_TRACE(veth + " of " + owner);
    const std::string engine = engineOf(owner);
    if (engine == "docker") {
      EXPECT_EQ(bare[veth], texts::peerNotFound);
    }
    if (engine == "podman") {
      EXPECT_THAT(bare[veth], testing::StartsWith("netns-"));
    }
    if (engine == "k8s") {
      EXPECT_THAT(bare[veth], testing::StartsWith("cni-"));
    }
    if (engine == "hand") {
      EXPECT_EQ(bare[veth], "hand as eth0");
    }
  }
  EXPECT_EQ(out["engine-bare.status"], "1\n");
  EXPECT_EQ(out["engine-bare"], "");
  EXPECT_EQ(out["engine-bare.err"], "crossns-names: podman: no podman on the PATH\n");

  // As a plain user: it says that it needs root, and runs nothing.
  EXPECT_EQ(out["user.status"], "1\n");
  EXPECT_EQ(out["user"], "");
  EXPECT_THAT(out["user.err"], testing::HasSubstr("crossns-names: needs root"));

  // The sandbox's /run/netns before and after, as ls listed it (the mount table follows it).
  std::istringstream before(out["before"]), after(out["after"]);
  for (std::string line; std::getline(before, line) && !line.starts_with("/");)
    std::cout << "[ before   ] " << line << "\n";
  for (std::string line; std::getline(after, line) && !line.starts_with("/");)
    std::cout << "[ after    ] " << line << "\n";
  auto mounts = [](const std::string& snapshot) {
    std::istringstream in(snapshot);
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line.starts_with("/") ? 1 : 0;
    return count;
  };
  std::cout << "[ findmnt  ] mounts before " << mounts(out["before"]) << ", after " << mounts(out["after"]) << ", "
            << (out["before"] == out["after"] ? "the same" : "different") << "\n";

  // The report's peer lines, as this run printed them.
  std::istringstream printed(report);
  for (std::string line, entry; std::getline(printed, line);) {
    if (!line.empty() && line[0] != ' ') entry = line;
    if (line.starts_with("   " + texts::peerInNamespace))
      std::cout << "[ report   ] " << entry << "\n[ report   ] " << line << "\n";
  }
}

// The troubleshooting table's rows that need no engine, each cause reproduced and its fix run as
// the README gives it, in a sandbox with ns1 named and one veth into a namespace nobody named (a
// process's own, which ends by itself should the test die before killing it).
// The names as an engine hands them over, through a stand-in docker: a name that is not one word of
// one file name (a space, a slash, a backslash, as a CRI client may set) is left out and said, the
// others are kept, and a container that ended between ps and inspect costs only its own name.
// The second stage refuses the caller's own mount namespace, whoever its parent is.
TEST_WITH(Names, OnlyNamesThatAreOneFileNameAreGiven, needs::sandbox()) {
  const std::string setup =
      "ip netns add held\n"
      "mkdir -p /run/bin\n"
      "cat > /run/bin/docker <<'EOF'\n"
      "#!/bin/sh\n"
      "case $1 in\n"
      "  ps) printf 'a\\nb\\nc\\nd\\n' ;;\n"
      "  inspect) printf '%s\\n' '/good|1|/run/netns/held' '/bad name|1|/run/netns/held' '/sl/ash|1|/run/netns/held'"
      " '/new\\nline|1|/run/netns/held'; exit 1 ;;\n"
      "esac\n"
      "EOF\n"
      "chmod +x /run/bin/docker\n";
  const std::string command =
      "export PATH=/run/bin:$PATH\n"
      "\"$NAMES\" -e docker --list >/run/list 2>/run/list.err; echo $? >/run/list.status\n"
      "\"$NAMES\" --in-own-mount-namespace=\"$(readlink /proc/self/ns/mnt)\" --list "
      ">/run/guard 2>&1; echo $? >/run/guard.status\n";
  const auto outcome = sandbox::run(
      setup, command,
      {.env = {"NAMES=" + namesScript}, .files = {"list", "list.err", "list.status", "guard", "guard.status"}});
  ASSERT_TRUE(sandbox::exitedCleanly(outcome)) << outcome.err;
  auto files = outcome.files;
  EXPECT_EQ(files["list.status"], "0\n") << files["list.err"];
  // The one good name stands for the namespace, which the entry made by hand gives way to.
  EXPECT_EQ(files["list"], "docker:good /run/netns/held\n") << files["list.err"];
  for (const char* left : {"b a d", "s l / a s h", "n e w \\ n l i n e"}) {
    EXPECT_THAT(files["list.err"], testing::HasSubstr(left)) << "the name said as left out";
  }
  EXPECT_EQ(files["guard.status"], "1\n") << files["guard"];
  EXPECT_THAT(files["guard"], testing::HasSubstr("is for its own use"));
}

TEST_WITH(Troubleshooting, EachCauseReproducedAndItsFixWorks, needs::realRoot("becoming a plain user"), needs::peers(),
          needs::provided([] { return sandbox::have("setpriv") && sandbox::have("lsns"); },
                          "needs setpriv and lsns (util-linux)")) {
  // It runs the README's own lines, so it runs where the tree is: not in the arm64 VM, which holds the
  // test binaries alone.
  if (!std::filesystem::exists(sourceDir + "/README.md")) GTEST_SKIP() << "no README.md here: the tree is not here";
  const auto privilege = tableSpans("no privilege", 2);
  const auto unnamedShows = tableSpans("a namespace nobody named", 1);
  const auto unnamedFix = tableSpans("a namespace nobody named", 2);
  ASSERT_EQ(privilege, std::vector<std::string>{"sudo crossns"});
  ASSERT_EQ(unnamedShows.front(), "ip -o link show vethX");
  // The fix's lines are the section's own, which run below.
  auto sectionLines = readme::lines(owners);
  for (const auto& span : unnamedFix) {
    EXPECT_THAT(sectionLines, testing::Contains(span)) << span << " is not a line of \"" << owners << "\"";
  }
  const std::string netnsid = readme::line(owners, {"link-netnsid"});
  const std::string lsns = readme::line(owners, {"sudo lsns"});
  const std::string attach = readme::line(owners, {"sudo ip netns attach"});
  const std::string asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

  const std::string setup =
      topologies::vethToNs1 + "mkdir -p /run/bin /run/out\n"
      "printf '#!/bin/sh\\nexec \"$@\"\\n' > /run/bin/sudo && chmod +x /run/bin/sudo\n"
      "cp \"$CROSSNS\" /run/bin/crossns\n"
      "unshare --net sleep 300 </dev/null >/dev/null 2>&1 & echo $! > /run/holder\n"
      "while [ \"$(readlink /proc/$!/ns/net)\" = \"$(readlink /proc/self/ns/net)\" ]; do sleep 0.01; done\n"
      "ip link add vethX type veth peer name eth0 netns $!\n";
  // Each step's output and standard error, into /run/out/NAME.
  const std::vector<std::string> steps = {"user-id", "user", "rootless", "root", "netnsid", "lsns", "attach", "named"};
  const std::string command =
      "export PATH=/run/bin:$PATH\n"
      "out() { name=$1; shift; \"$@\" >\"/run/out/$name\" 2>&1; }\n"
      "out user-id " + asUser + "id -u\n"
      "out user " + asUser + "crossns\n"
      "out rootless " + asUser + "unshare --user --map-root-user sh -c 'id -u && crossns'\n"
      "out root sh -c " + std::string("'") + privilege.front() + "'\n"
      "out netnsid sh -c \"$(cat <<'LINE'\n" + netnsid + "\nLINE\n)\"\n"
      "id=$(" + netnsid + " | cut -d ' ' -f 2)\n"
      "out lsns sh -c \"$(cat <<'LINE'\n" + lsns + "\nLINE\n)\"\n"
      "pid=$(" + lsns + " | awk -v id=\"$id\" '$1 == id { print $2; exit }')\n"
      "out attach sh -c \"$(cat <<'LINE'\n" + replaceAll(attach, "NAME", "held") + "\nLINE\n)\" sh \"$pid\"\n"
      "out named sudo crossns\n"
      "kill $(cat /run/holder)\n";
  auto outcome =
      sandbox::run(setup, replaceAll(command, "attach held PID", "attach held \"$1\""), withFiles({}, steps));
  EXPECT_CLEAN(outcome);
  auto out = filesOf(outcome);

  // No privilege: every veth reads "Peer not found"; the table's fix finds ns1.
  EXPECT_EQ(out["user-id"], "65534\n");
  auto user = reported::peers(out["user"]);
  EXPECT_EQ(user["veth0"], texts::peerNotFound) << out["user"];
  EXPECT_EQ(user["vethX"], texts::peerNotFound) << out["user"];
  EXPECT_EQ(reported::peers(out["root"])["veth0"], "ns1 as veth1") << out["root"];

  // A user namespace of its own, as a rootless engine gives its containers: root there, and still
  // every veth reads "Peer not found". Its fix is the engine's line as root (the container tests).
  EXPECT_THAT(out["rootless"], testing::StartsWith("0\n"));
  auto rootless = reported::peers(out["rootless"]);
  EXPECT_EQ(rootless["veth0"], texts::peerNotFound) << out["rootless"];

  // Nobody named it: not found as root either, until the lines find its number, its process and
  // name it.
  EXPECT_EQ(reported::peers(out["root"])["vethX"], texts::peerNotFound) << out["root"];
  EXPECT_TRUE(std::regex_match(out["netnsid"], std::regex("link-netnsid [0-9]+\n"))) << out["netnsid"];
  EXPECT_THAT(out["lsns"], testing::HasSubstr("NETNSID"));
  EXPECT_EQ(out["attach"], "");
  EXPECT_EQ(reported::peers(out["named"])["vethX"], "held as eth0") << out["named"];
  EXPECT_EQ(reported::peers(out["named"])["veth0"], "ns1 as veth1") << out["named"];
  for (const char* step : {"user", "rootless", "root", "named"})
    std::cout << "[ trouble  ] " << step << ": veth0: " << reported::peers(out[step])["veth0"]
              << "; vethX: " << reported::peers(out[step])["vethX"] << "\n";
  std::cout << "[ trouble  ] " << netnsid << ": " << out["netnsid"];
}

// A rootless engine: the README's plain podman line without sudo, run by a plain user with storage
// of its own, finds no peer (its container is in a user namespace of its own, where the capability
// does not reach the host's namespaces); the same line as written, as root, finds ns1.
// What the engines' test needs, podman and the image among it; its label puts the test in CI's
// containers phase, where podman is installed.
TEST_WITH(Troubleshooting, RootlessEngineFindsNoPeer, engines()) {
  const std::string line = plainLine("podman");
  ASSERT_THAT(line, testing::StartsWith("sudo "));
  EXPECT_EQ(tableSpans("a rootless engine", 0), (std::vector<std::string>{"podman run", "sudo"}));
  const std::string setup =
      topologies::vethToNs1 + setup_ +
      "podman load -q -i \"$ARCHIVE\" >/dev/null\n"
      "mkdir -p /run/home /run/xdg && cp \"$ARCHIVE\" /run/home/image.tar\n"
      "cp \"$CONTAINERS_CONF\" /run/home/containers.conf\n"
      "chown -R 65534:65534 /run/home /run/xdg && chmod 700 /run/xdg\n"
      "printf '[storage]\\ndriver = \"vfs\"\\ngraphroot = \"/run/home/graph\"\\nrunroot = \"/run/xdg/storage\"\\n'"
      " > /run/home/storage.conf\n"
      "cat > /run/line <<'LINE'\n" + line + "\nLINE\n";
  const std::string user =
      "setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/run/home XDG_RUNTIME_DIR=/run/xdg "
      "CONTAINERS_CONF=/run/home/containers.conf CONTAINERS_STORAGE_CONF=/run/home/storage.conf TMPDIR=/run/home ";
  auto outcome =
      sandbox::run(setup,
                   "cd /run/home && " + user + "podman load -q -i /run/home/image.tar >/dev/null 2>&1 && " + user
                       + "sh -c \"$(sed 's/^sudo //' /run/line)\" 2>/dev/null >/run/out/rootless && sh /run/line",
                   withFiles(environment, {"rootless"}));
  EXPECT_CLEAN(outcome);
  auto out = filesOf(outcome);
  ASSERT_TRUE(out.contains("rootless")) << outcome.out;
  auto rootless = reported::peers(out["rootless"]);
  auto root = reported::peers(outcome.out);
  EXPECT_EQ(rootless["veth0"], texts::peerNotFound) << out["rootless"];
  EXPECT_EQ(root["veth0"], "ns1 as veth1") << outcome.out;
  std::cout << "[ trouble  ] rootless podman: veth0: " << rootless["veth0"] << "; as root: veth0: " << root["veth0"]
            << "\n";
}

}  // namespace
