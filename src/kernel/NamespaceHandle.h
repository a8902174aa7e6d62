// An owned descriptor on a network namespace: open, switch the calling thread into it, close.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "util/Result.h"

namespace kernel {

// Move-only; -1 means it holds no descriptor. The destructor closes what the handle still holds,
// which is how the starting namespace's handle ends and how an entry that was never entered is
// given up; close() is for where the moment matters (an entered entry is closed before the switch
// back) or its outcome is wanted.
class NamespaceHandle {
 public:
  NamespaceHandle() = default;
  NamespaceHandle(NamespaceHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  NamespaceHandle& operator=(NamespaceHandle&& other) noexcept;
  NamespaceHandle(const NamespaceHandle&) = delete;
  NamespaceHandle& operator=(const NamespaceHandle&) = delete;
  ~NamespaceHandle();

  // The network namespace of the calling thread: /proc/<pid>/task/<tid>/ns/net where /proc numbers
  // the thread as getpid()/gettid() do, else /proc/thread-self/ns/net. Fails with the system error of
  // the readlink of /proc/thread-self or of the open ("no such file or directory" without /proc, or
  // where the thread has no number in the /proc that is mounted).
  static util::Result<NamespaceHandle> openCurrent();

  // Any file at `path`, read-only. Non-blocking and without taking a controlling terminal, so that a
  // FIFO or a terminal among namespace entries cannot hang the open; whether the file is a network
  // namespace only shows at switchInto().
  static util::Result<NamespaceHandle> openPath(const std::string& path);

  // Moves the calling thread, and only it, into the namespace (setns with CLONE_NEWNET).
  util::Status switchInto() const;

  // Closes the descriptor and returns close(2)'s outcome; the handle is -1 afterwards either way.
  util::Status close();

  // Whether both handles refer to the same namespace (same device and inode).
  util::Result<bool> sameNamespaceAs(const NamespaceHandle& other) const;

  int fd() const { return fd_; }

  // Only for tests that need a handle on a descriptor of their own making.
  static NamespaceHandle adopt(int fd) { return NamespaceHandle(fd); }

 private:
  explicit NamespaceHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kernel
