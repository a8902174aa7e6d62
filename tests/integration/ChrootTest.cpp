// The sandbox tests inside a chroot whose "/" is no mount point, as in Debian's package builders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "Sandbox.h"

namespace {

std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The inner run's output, indented: its own "tests: " line, shown in a failure, must not read as a
// line of this run (CI counts the tests from the lines that begin so).
std::string indented(const std::string& text) {
  std::string out = "  ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

// A small root: /usr, /etc, /proc, /sys, /dev, the source and the build tree bound in from the host, the
// merged-/usr links, an empty /run and /var/run pointing at it. Then every sandbox test that needs no
// more than a sandbox runs in it, chosen by its labels, through scripts/ctest-summary, whose last line
// is the run's count.
// The tests inside run in sandboxes of their own, through scripts/sandbox.
TEST_WITH(Chroot, SandboxTestsRunWhereTheRootIsNoMountPoint,
          needs::realRoot("a chroot bound from the host's own mounts"), needs::sandbox()) {
  const std::string tests = CROSSNS_TEST_DIR;
  char root[] = "/tmp/crossns-chroot.XXXXXX";
  ASSERT_NE(::mkdtemp(root), nullptr);
  const std::string build = directoryOf(sandbox::binary());
  const std::string script = R"X(
set -eu
root=$1 build=$2 tests=$3 ctest=$4 source=$5
mkdir -p "$root/usr" "$root/etc" "$root/proc" "$root/sys" "$root/dev" "$root/run" "$root/tmp" "$root/var" \
  "$root$source" "$root$build"
for d in bin lib lib32 lib64 libx32 sbin; do
  if [ -L "/$d" ]; then ln -s "$(readlink "/$d")" "$root/$d"
  elif [ -d "/$d" ]; then mkdir "$root/$d"; mount --rbind "/$d" "$root/$d"; fi
done
ln -s /run "$root/var/run"
for d in /usr /etc /proc /sys /dev "$source" "$build"; do mount --rbind "$d" "$root$d"; done
exec chroot "$root" /bin/sh -c '
  if mountpoint -q /; then echo "/ is a mount point here" >&2; exit 3; fi
  PATH="$(dirname "$3"):$PATH"
  export PATH
  exec "$2/scripts/ctest-summary" "$1" "" -L sandbox -LE needs-root --output-on-failure -j "$(nproc)"
' sh "$tests" "$source" "$ctest"
)X";
  const std::string scriptPath = std::string(root) + ".sh";
  std::ofstream(scriptPath) << script;
  auto quote = [](const std::string& s) { return "'" + s + "'"; };
  // Through the project's own sandbox, which makes its mounts private even where this test itself
  // runs in a chroot whose "/" is no mount point.
  std::string command = quote(std::string(CROSSNS_SOURCE_DIR) + "/scripts/sandbox") + " sh " + quote(scriptPath) + " "
                        + quote(root) + " " + quote(build) + " " + quote(tests) + " " + quote(CROSSNS_CTEST) + " "
                        + quote(CROSSNS_SOURCE_DIR) + " 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << indented(out);
  }
  // The mounts were in the script's own namespace; outside it these are empty folders.
  std::filesystem::remove_all(root);
  ::unlink(scriptPath.c_str());
  // The run's machine line, the last one: tests ran and none failed (skips, as outside, are allowed).
  const std::regex line(R"((?:^|\n)tests: passed=(\d+) failed=(\d+) skipped=(\d+)\n)");
  std::smatch summary;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) summary = *it;
  ASSERT_FALSE(summary.empty()) << "no line 'tests: passed=N failed=N skipped=N' in:\n" << indented(out);
  EXPECT_EQ(summary[2].str(), "0") << indented(out);
  EXPECT_GT(std::stoi(summary[1]), 0) << indented(out);
}

}  // namespace
