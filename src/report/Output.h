// The one place the report's bytes leave the program: a buffer of its own, handed to a sink.
#pragma once

#include <string>
#include <string_view>

namespace report {

// Where the report's bytes go: standard output in the program, a string in tests.
class Sink {
 public:
  Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  virtual ~Sink() = default;
  // Takes all of `bytes`, or as much as the place they go to takes; reports nothing.
  virtual void write(std::string_view bytes) = 0;
};

// A descriptor, written until it has taken every byte: a short write goes on with the rest, EINTR
// is written again, and EAGAIN (a non-blocking pipe that is full) waits in poll(2) until the
// descriptor takes more. Any other error drops the rest of `bytes` and is not examined: a closed pipe
// ends the process by SIGPIPE, a full disk just loses the text.
class DescriptorSink final : public Sink {
 public:
  constexpr explicit DescriptorSink(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;

 private:
  int fd_;
};

// Everything written, kept in `text`.
class StringSink final : public Sink {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// Appends to the report's buffer (64 KiB). What would not fit sends the buffer on first; a text
// larger than the whole buffer goes straight to the sink.
void print(std::string_view text);

// Hands what is buffered to the sink, in one write where it takes it whole; called once per
// interface entry and at the end of the run.
void flushOutput();

// Points the report at `sink` until the end of the scope, then back where it went before; what was
// buffered is flushed on each change, so that no text reaches the wrong sink. Without one, the
// report goes to standard output (descriptor 1).
class OutputTo {
 public:
  explicit OutputTo(Sink& sink);
  OutputTo(const OutputTo&) = delete;
  OutputTo& operator=(const OutputTo&) = delete;
  ~OutputTo();

 private:
  Sink* previous_;
};

}  // namespace report
