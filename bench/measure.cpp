// Times commands side by side in interleaved rounds, standard output into a pipe that is drained,
// and reports median, min, max and peak RSS of each.
// Usage: measure ROUNDS NAME COMMAND [NAME COMMAND ...]; a COMMAND is run by /bin/sh -c.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Sample {
  double seconds;
  long maxRssKiB;
};

Sample runOnce(const std::string& command) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buffer[65536];
  while (read(fds[0], buffer, sizeof buffer) > 0) {
  }
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "warning: %s exited %d\n", command.c_str(), status);
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: measure ROUNDS NAME COMMAND [NAME COMMAND ...]\n");
    return 2;
  }
  int rounds = std::atoi(argv[1]);
  std::vector<std::string> names, commands;
  for (int i = 2; i + 1 < argc; i += 2) names.emplace_back(argv[i]), commands.emplace_back(argv[i + 1]);
  std::vector<std::vector<Sample>> samples(commands.size());
  for (size_t c = 0; c < commands.size(); ++c) runOnce(commands[c]);  // warm-up
  for (int r = 0; r < rounds; ++r) {
    for (size_t c = 0; c < commands.size(); ++c) samples[c].push_back(runOnce(commands[c]));
  }
  for (size_t c = 0; c < commands.size(); ++c) {
    std::vector<double> t;
    long rss = 0;
    for (const Sample& s : samples[c]) t.push_back(s.seconds), rss = std::max(rss, s.maxRssKiB);
    std::sort(t.begin(), t.end());
    double median = t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
    std::printf("%s %.6f %.6f %.6f %ld\n", names[c].c_str(), median, t.front(), t.back(), rss);
  }
  return 0;
}
