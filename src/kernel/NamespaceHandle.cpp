// Namespace descriptors and the setns(2) switch.
#include "kernel/NamespaceHandle.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kernel {

NamespaceHandle& NamespaceHandle::operator=(NamespaceHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

NamespaceHandle::~NamespaceHandle() {
  if (fd_ >= 0) ::close(fd_);
}

util::Result<NamespaceHandle> NamespaceHandle::openCurrent() {
  // /proc names threads by the numbers of the pid namespace it was mounted for, which need not be
  // ours (unshare --pid without --mount-proc, nsenter -p without -m): there /proc/<getpid()> is
  // another process, in another network namespace. /proc/thread-self is this thread as that /proc
  // numbers it, and does not resolve where this thread has no number there at all.
  char mine[64];
  std::snprintf(mine, sizeof mine, "%d/task/%d", ::getpid(), ::gettid());
  char seen[64];
  ssize_t length = ::readlink("/proc/thread-self", seen, sizeof seen - 1);
  if (length < 0) return util::systemError(errno);
  seen[length] = '\0';
  // Where the numbers agree, the path by number, as always; elsewhere the one /proc resolves for us.
  char byNumber[80];
  std::snprintf(byNumber, sizeof byNumber, "/proc/%s/ns/net", mine);
  const char* path = std::strcmp(seen, mine) == 0 ? byNumber : "/proc/thread-self/ns/net";
  int fd = ::open(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return util::systemError(errno);
  return NamespaceHandle(fd);
}

util::Result<NamespaceHandle> NamespaceHandle::openPath(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return util::systemError(errno);
  return NamespaceHandle(fd);
}

util::Status NamespaceHandle::switchInto() const {
  if (::setns(fd_, CLONE_NEWNET) != 0) return util::systemError(errno);
  return util::Ok{};
}

util::Status NamespaceHandle::close() {
  // Linux frees the number even when close(2) fails; keeping it would close a stranger's later.
  if (::close(std::exchange(fd_, -1)) != 0) return util::systemError(errno);
  return util::Ok{};
}

util::Result<bool> NamespaceHandle::sameNamespaceAs(const NamespaceHandle& other) const {
  struct stat mine = {};
  struct stat theirs = {};
  if (::fstat(fd_, &mine) != 0 || ::fstat(other.fd_, &theirs) != 0) return util::systemError(errno);
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

}  // namespace kernel
