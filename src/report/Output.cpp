// The report's own buffer and the write loop behind standard output. stdio is not used for it:
// glibc drops a buffer whose write fails with EAGAIN, and asks isatty(1) itself, a second TCGETS
// beside the colour check's.
#include "report/Output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace report {

namespace {

constinit DescriptorSink standardOutput{1};
constinit Sink* current = &standardOutput;

// One write(2) per interface entry, however many addresses it lists, up to this size.
char buffer[1 << 16];
size_t buffered = 0;

// Until the descriptor can take more; false when poll itself fails.
bool waitUntilWritable(int fd) {
  pollfd writable{fd, POLLOUT, 0};
  for (;;) {
    if (::poll(&writable, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void DescriptorSink::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {  // EWOULDBLOCK is the same number on Linux
      // A poll that reports an error (POLLERR, POLLHUP) lets the next write say which.
      if (!waitUntilWritable(fd_)) return;
    } else {
      return;  // an error, or nothing taken of a non-empty text
    }
  }
}

void print(std::string_view text) {
  if (text.empty()) return;
  if (text.size() > sizeof buffer - buffered) flushOutput();
  if (text.size() > sizeof buffer) {
    current->write(text);
    return;
  }
  std::memcpy(buffer + buffered, text.data(), text.size());
  buffered += text.size();
}

void flushOutput() {
  if (buffered == 0) return;
  current->write(std::string_view(buffer, buffered));
  buffered = 0;
}

OutputTo::OutputTo(Sink& sink) : previous_(current) {
  flushOutput();
  current = &sink;
}

OutputTo::~OutputTo() {
  flushOutput();
  current = previous_;
}

}  // namespace report
