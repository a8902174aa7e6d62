// Replays a decoded reply input through the production exchange, for the fuzz target and for the
// unit tests that use the recorded kernel replies.
#pragma once

#include <cerrno>

#include "FuzzInput.h"
#include "kernel/Queries.h"

namespace fuzzinput {

class ReplaySource final : public kernel::DatagramSource {
 public:
  ReplaySource(const Input& input, size_t& next) : input_(input), next_(next) {}
  kernel::Status send(kernel::Bytes) override { return kernel::Ok{}; }
  kernel::Result<uint32_t> portId() override { return input_.port; }
  kernel::Result<kernel::Datagram> receive() override {
    if (next_ >= input_.datagrams.size()) return kernel::systemError(EAGAIN);
    const auto& d = input_.datagrams[next_++];
    return kernel::Datagram{d.bytes, d.sender, d.bytes.size()};
  }

 private:
  const Input& input_;
  size_t& next_;
};

// Every attempt (a retried dump too) reads on from where the last one stopped.
class ReplayTransport final : public kernel::Transport {
 public:
  explicit ReplayTransport(Input input) : input_(std::move(input)) {}
  kernel::Status run(kernel::Request& request, uint16_t replyType, kernel::PayloadHandler onPayload) const override {
    request.setSequence(input_.sequence);
    ReplaySource source(input_, next_);
    return kernel::exchange(source, request, replyType, onPayload);
  }

 private:
  Input input_;
  mutable size_t next_ = 0;
};

}  // namespace fuzzinput
