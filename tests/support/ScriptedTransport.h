// The one test double of the kernel: answers each query with scripted reply datagrams, recorded from
// a real kernel or made by hand, through the production reply reader.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/Netlink.h"
#include "kernel/Queries.h"

namespace scripted {

struct Datagram {
  std::vector<std::byte> bytes;
  uint32_t sender = 0;       // the kernel's port id, 0
  size_t claimedLength = 0;  // above bytes.size(): the datagram did not fit the buffer
};

// What one query is answered with: the sequence number it is given, the port id of its socket, and
// the datagrams that come back.
struct Answer {
  uint32_t sequence = 0;
  uint32_t port = 0;
  std::vector<Datagram> datagrams;
};

// Each query takes the next answer; once they are used up, a query fails with "transport endpoint is
// not connected". The requests, as numbered and sent, are kept for the test to look at.
class ScriptedTransport final : public kernel::Transport {
 public:
  explicit ScriptedTransport(std::vector<Answer> answers) : answers_(std::move(answers)) {}

  util::Status run(const kernel::Request& request, uint16_t replyType,
                   kernel::PayloadHandler onPayload) const override {
    if (next_ >= answers_.size()) return util::systemError(ENOTCONN);
    const Answer& answer = answers_[next_++];
    const kernel::Request numbered = request.withSequence(answer.sequence);
    requests.emplace_back(numbered.bytes().begin(), numbered.bytes().end());
    size_t at = 0;
    auto receive = [&]() -> util::Result<kernel::Datagram> {
      if (at >= answer.datagrams.size()) return util::systemError(EAGAIN);
      const Datagram& d = answer.datagrams[at++];
      return kernel::Datagram{d.bytes, d.sender, std::max(d.claimedLength, d.bytes.size())};
    };
    return kernel::readReplies(answer.sequence, answer.port, replyType, receive, onPayload);
  }

  size_t answersUsed() const { return next_; }
  mutable std::vector<std::vector<std::byte>> requests;

 private:
  std::vector<Answer> answers_;
  mutable size_t next_ = 0;
};

}  // namespace scripted
