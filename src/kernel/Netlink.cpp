// The exchange with the kernel over NETLINK_ROUTE: reply rules, socket, timeouts.
#include "kernel/Netlink.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace kernel {

namespace {

constexpr size_t headerSize = sizeof(nlmsghdr);
constexpr int timeoutMs = 60'000;

util::Error shortResponse() { return util::Error{"Got short response from netlink"}; }

// The numbers print as the kernel's %d would show them: port ids that the kernel assigned from its
// negative range come out negative.
util::Error wrongNumber(const char* what, uint32_t got, uint32_t expected) {
  return util::Error{std::string(what) + std::to_string(static_cast<int32_t>(got)) + ", expected "
                     + std::to_string(static_cast<int32_t>(expected))};
}

// The receive buffer, shared by every query of the (single-threaded) run so that a query costs no
// allocation; it grows when the kernel sends a datagram larger than it.
std::vector<std::byte>& receiveBuffer() {
  static std::vector<std::byte> buffer(65536);
  return buffer;
}

// Waits for `events` on fd for at most 60 seconds; a timeout is EAGAIN.
util::Status waitFor(int fd, short events) {
  pollfd entry{fd, events, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return util::systemError(EAGAIN);
    int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return util::Ok{};
    if (ready == 0) return util::systemError(EAGAIN);
    if (errno != EINTR) return util::systemError(errno);
  }
}

// The error of a dump the kernel marked with NLM_F_DUMP_INTR; it is worth asking again.
util::Error interruptedDump() { return util::Error{"results may be incomplete or inconsistent", /*retryable=*/true}; }

// The framing of a datagram: at least one header, and message lengths that tile it. Checked whole
// first, so that a datagram with a bad length is rejected before any of its messages is used.
util::Status checkFraming(Bytes datagram) {
  if (datagram.size() < headerSize) return shortResponse();
  for (size_t offset = 0; offset < datagram.size();) {
    if (datagram.size() - offset < headerSize) return invalidArgument();
    uint32_t length = 0;
    std::memcpy(&length, datagram.data() + offset, sizeof length);
    if (length < headerSize || length > datagram.size() - offset) return invalidArgument();
    offset += NLMSG_ALIGN(length);
  }
  return util::Ok{};
}

}  // namespace

util::Result<bool> ReplyReader::read(Bytes datagram, uint32_t senderPort, PayloadHandler onPayload) {
  if (auto framed = checkFraming(datagram); !framed) return framed.error();
  if (senderPort != 0) return wrongNumber("Wrong sender portid ", senderPort, 0);
  for (size_t offset = 0; offset < datagram.size();) {
    nlmsghdr header;
    std::memcpy(&header, datagram.data() + offset, headerSize);
    Bytes payload = datagram.subspan(offset + headerSize, header.nlmsg_len - headerSize);
    offset += NLMSG_ALIGN(header.nlmsg_len);
    auto ended = handle(header, payload, onPayload);
    if (!ended) return ended.error();
    if (*ended) return true;
  }
  return false;
}

util::Result<bool> ReplyReader::handle(const nlmsghdr& header, Bytes payload, PayloadHandler onPayload) {
  if (header.nlmsg_seq != sequence_) return wrongNumber("Wrong Seq nr ", header.nlmsg_seq, sequence_);
  if (header.nlmsg_pid != portId_) return false;
  if ((header.nlmsg_flags & NLM_F_DUMP_INTR) != 0) interrupted_ = true;

  bool ended = false;
  if (header.nlmsg_type == NLMSG_DONE && payload.empty()) {
    ended = true;
  } else if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
    auto code = readFixed<int32_t>(payload);
    if (!code) return code.error();
    // Negated wide: the kernel's INT_MIN has no int of its own.
    if (*code != 0) return util::systemError(-static_cast<long long>(*code));
    ended = true;
  } else if (header.nlmsg_type != replyType_) {
    return false;
  } else {
    if (auto status = onPayload(payload); !status) return status.error();
    ended = (header.nlmsg_flags & NLM_F_MULTI) == 0;
  }
  if (ended && interrupted_) return interruptedDump();
  return ended;
}

Request::Request(uint16_t type, uint16_t flags) {
  nlmsghdr header{};
  header.nlmsg_type = type;
  header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
  append(header);
}

void Request::appendBytes(const void* data, size_t size) {
  // Requests are fixed small structures; running out of room is a programming error caught by tests.
  if (size_ + size > bytes_.size()) std::abort();
  std::memcpy(bytes_.data() + size_, data, size);
  size_ = NLMSG_ALIGN(size_ + size);
  uint32_t total = static_cast<uint32_t>(size_);
  std::memcpy(bytes_.data(), &total, sizeof total);
}

void Request::appendU32Attribute(uint16_t type, uint32_t value) {
  nlattr attribute{static_cast<uint16_t>(NLA_HDRLEN + sizeof value), type};
  append(attribute);
  append(value);
}

Request Request::withSequence(uint32_t sequence) const {
  Request numbered = *this;
  std::memcpy(numbered.bytes_.data() + offsetof(nlmsghdr, nlmsg_seq), &sequence, sizeof sequence);
  return numbered;
}

uint32_t Request::sequence() const {
  uint32_t sequence = 0;
  std::memcpy(&sequence, bytes_.data() + offsetof(nlmsghdr, nlmsg_seq), sizeof sequence);
  return sequence;
}

namespace {

// The next number of the process-wide request counter; the first query of a run gets 1.
uint32_t nextSequence() {
  static uint32_t counter = 0;
  return ++counter;
}

}  // namespace

util::Status readReplies(uint32_t sequence, uint32_t portId, uint16_t replyType, DatagramReceiver receive,
                         PayloadHandler onPayload) {
  ReplyReader reader(sequence, portId, replyType);
  for (;;) {
    auto datagram = receive();
    if (!datagram) return datagram.error();
    if (datagram->fullLength > datagram->bytes.size()) {
      util::Error tooLong = util::systemError(EMSGSIZE);
      tooLong.retryable = true;
      return tooLong;
    }
    auto ended = reader.read(datagram->bytes, datagram->senderPort, onPayload);
    if (!ended) return ended.error();
    if (*ended) return util::Ok{};
  }
}

util::Result<Socket> Socket::open() {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return util::systemError(errno);
  Socket socket(fd);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return util::systemError(errno);
  return socket;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

util::Status Socket::send(Bytes request) {
  sockaddr_nl kernelAddress{};
  kernelAddress.nl_family = AF_NETLINK;
  for (;;) {
    ssize_t sent = ::sendto(fd_, request.data(), request.size(), MSG_DONTWAIT,
                            reinterpret_cast<const sockaddr*>(&kernelAddress), sizeof kernelAddress);
    if (sent >= 0) return util::Ok{};
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return util::systemError(errno);
    if (auto ready = waitFor(fd_, POLLOUT); !ready) return ready;
  }
}

util::Result<uint32_t> Socket::portId() {
  sockaddr_nl local{};
  socklen_t size = sizeof local;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return util::systemError(errno);
  return local.nl_pid;
}

util::Result<Datagram> Socket::receive() {
  std::vector<std::byte>& buffer = receiveBuffer();
  for (;;) {
    sockaddr_nl sender{};
    iovec vector{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    // Try without waiting first: the kernel has the reply queued almost always, and poll(2) is then
    // a system call saved.
    ssize_t received = ::recvmsg(fd_, &message, MSG_DONTWAIT | MSG_TRUNC);
    if (received >= 0) {
      auto length = static_cast<size_t>(received);
      if (length > buffer.size()) {
        // The datagram is gone; grow so that the query, asked again, fits.
        buffer.resize(length);
        return Datagram{Bytes(), sender.nl_pid, length};
      }
      return Datagram{Bytes(buffer.data(), length), sender.nl_pid, length};
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return util::systemError(errno);
    if (auto ready = waitFor(fd_, POLLIN); !ready) return ready.error();
  }
}

util::Status runQuery(const Request& request, uint16_t replyType, PayloadHandler onPayload) {
  const Request numbered = request.withSequence(nextSequence());
  auto socket = Socket::open();
  if (!socket) return socket.error();
  if (auto sent = socket->send(numbered.bytes()); !sent) return sent;
  auto port = socket->portId();
  if (!port) return port.error();
  auto receive = [&] { return socket->receive(); };
  return readReplies(numbered.sequence(), *port, replyType, receive, onPayload);
}

}  // namespace kernel
