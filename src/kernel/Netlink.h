// The routing-netlink exchange: the pure reply reader, the socket, and runQuery that ties them together.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/Attributes.h"
#include "util/FunctionRef.h"
#include "util/Result.h"

struct nlmsghdr;

namespace kernel {

// Receives the payload (after the 16-byte header) of each accepted reply message.
using PayloadHandler = util::FunctionRef<util::Status(Bytes)>;

// Applies every rule of one exchange to the datagrams of its replies, in order: short datagrams,
// message lengths, the sender's port id, sequence numbers, messages for other port ids (skipped),
// DUMP_INTR, DONE and ERROR, other message types (skipped) and multi-part replies. Pure: tests feed it
// bytes.
class ReplyReader {
 public:
  ReplyReader(uint32_t sequence, uint32_t portId, uint16_t replyType)
      : sequence_(sequence),
        portId_(portId),
        replyType_(replyType) {}

  // Reads one datagram; true once the query has ended. Fails with "Got short response from netlink",
  // "invalid argument", "Wrong sender portid %d, expected %d", "Wrong Seq nr %d, expected %d", the
  // kernel's error, an error of onPayload, or, at the end of a dump the kernel marked with
  // NLM_F_DUMP_INTR, "results may be incomplete or inconsistent" marked retry.
  util::Result<bool> read(Bytes datagram, uint32_t senderPort, PayloadHandler onPayload);

 private:
  // One message of an accepted datagram; true when it ends the query.
  util::Result<bool> handle(const nlmsghdr& header, Bytes payload, PayloadHandler onPayload);

  uint32_t sequence_;
  uint32_t portId_;
  uint16_t replyType_;
  bool interrupted_ = false;
};

// One received datagram. fullLength above bytes.size() means the datagram did not fit and is lost.
struct Datagram {
  Bytes bytes;
  uint32_t senderPort = 0;
  size_t fullLength = 0;
};

// The next datagram of one query's replies.
using DatagramReceiver = util::FunctionRef<util::Result<Datagram>()>;

// The header-stamped request bytes of one query, built without the heap.
class Request {
 public:
  Request(uint16_t type, uint16_t flags);
  template <class T>
  void append(const T& body) {
    appendBytes(&body, sizeof body);
  }
  void appendU32Attribute(uint16_t type, uint32_t value);
  // A copy carrying `sequence`: whoever sends a request numbers it, and the caller's stays as built.
  Request withSequence(uint32_t sequence) const;
  uint32_t sequence() const;
  Bytes bytes() const { return Bytes(bytes_.data(), size_); }

 private:
  void appendBytes(const void* data, size_t size);
  std::array<std::byte, 64> bytes_{};
  size_t size_ = 0;
};

// Reads the replies to the request numbered `sequence`, sent from `portId`, until the query ends.
// A datagram that did not fit fails with "message too long" marked retry, so the caller may ask again.
util::Status readReplies(uint32_t sequence, uint32_t portId, uint16_t replyType, DatagramReceiver receive,
                         PayloadHandler onPayload);

// One NETLINK_ROUTE socket, bound with port id 0, in the network namespace of the calling thread.
// A socket is opened per query and closed by the destructor: it answers from the namespace it was
// created in, and queries run on both sides of a namespace switch.
class Socket {
 public:
  static util::Result<Socket> open();
  // Only for tests that hand the receive path a datagram socket of their own.
  static Socket adopt(int fd) { return Socket(fd); }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&&) = delete;
  ~Socket();

  // Each send and receive waits at most 60 seconds, then fails with "resource temporarily unavailable".
  util::Status send(Bytes request);
  util::Result<uint32_t> portId();
  util::Result<Datagram> receive();

 private:
  explicit Socket(int fd) : fd_(fd) {}
  int fd_;
};

// Runs one query on a socket of its own: numbers it with the next sequence number, sends, reads the
// replies.
util::Status runQuery(const Request& request, uint16_t replyType, PayloadHandler onPayload);

}  // namespace kernel
