// Every rule of the exchange, applied to crafted datagrams.
#include "kernel/Netlink.h"

#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "Messages.h"
#include "Texts.h"

namespace {

using namespace fixtures;

// The sequence number the reader expects. The cases derive theirs from it: seq + 3 is 10, hence
// the text for 10 and 7.
constexpr uint32_t seq = 7;
// The port id in the message headers. It is separate from the datagram's sender, and a mismatch
// here skips a message where a wrong sender fails the query.
constexpr uint32_t port = 4242;

struct Datagram {
  Blob bytes;
  // The port id the datagram came from, where 0 is the kernel. The error text shows it as signed:
  // 0x80000001 becomes -2147483647.
  uint32_t sender = 0;
};

struct ExchangeCase {
  const char* name;
  std::vector<Datagram> datagrams;
  std::string error;     // empty: the query ends cleanly after the last datagram
  // Counted for failing cases too, since payloads may be handed on before the error is found.
  int payloadsHandedOn;  // how many payloads reached the query
};

// Feeds the datagrams in order until the reader ends the query or fails.
std::pair<util::Result<bool>, int> feed(const std::vector<Datagram>& datagrams) {
  // One reader serves all datagrams of a case, because what it learns from one, such as an
  // interrupt flag, has to last until a later one ends the query.
  kernel::ReplyReader reader(seq, port, RTM_NEWLINK);
  int payloads = 0;
  auto onPayload = [&](kernel::Bytes) -> util::Status {
    ++payloads;
    return util::Ok{};
  };
  // False means that more datagrams are awaited, true that the query has ended, and an error that
  // it failed. Starting with false makes an empty list count as a query that never ended.
  util::Result<bool> outcome = false;
  for (const Datagram& d : datagrams) {
    outcome = reader.read(d.bytes, d.sender, onPayload);
    // Nothing is read after the end or a failure, so the count is the one at that moment.
    if (!outcome || *outcome) break;
  }
  return {outcome, payloads};
}

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class Exchange : public testing::TestWithParam<ExchangeCase> {};

TEST_P(Exchange, EndsOrFailsWithTheExactText) {
  const ExchangeCase& c = GetParam();
  auto [outcome, payloads] = feed(c.datagrams);
  if (c.error.empty()) {
    ASSERT_TRUE(outcome) << outcome.error().text;
    // Success alone is not enough: a reader still waiting after the last datagram returns false
    // and fails here.
    EXPECT_TRUE(*outcome);
  } else {
    ASSERT_FALSE(outcome) << "the query went on or ended instead of failing with \"" << c.error << "\"";
    EXPECT_EQ(outcome.error().text, c.error);
  }
  // The count shows when a check takes place. A bad length in the second message gives 0, so the
  // lengths of a whole datagram are checked before any payload is handed on; a wrong sequence
  // number in the second message gives 1, so that check is made message by message.
  EXPECT_EQ(payloads, c.payloadsHandedOn);
}

// A link of the dump (its payload no parser reads here), and the kernel's error from `from`.
Blob link() { return linkMessage(seq, port, Blob(16)); }
// The kernel sends error codes as negative errno values and the reader negates them: -ENODEV
// becomes ENODEV, and 5 becomes -5. INT32_MIN negates to 2147483648, which does not fit into 32
// bits, so the negation needs a wider type.
Blob kernelError(int32_t code, uint32_t from = port) { return errorMessage(seq, from, code); }

// The sequence number is checked before the port id, so a wrong one fails even on a message that
// would be skipped. An interrupt flag does not stop the reading: in the last case it is on the
// first of two links, both are handed on, and the query fails at the done message.
INSTANTIATE_TEST_SUITE_P(
    Cases, Exchange,
    testing::Values(
        ExchangeCase{"multi part then done", {{cat({link(), link()})}, {done(seq, port)}}, "", 2},
        ExchangeCase{"done with empty payload", {{cat({link(), message(NLMSG_DONE, 0, seq, port, {})})}}, "", 1},
        ExchangeCase{"single message without multi ends", {{message(RTM_NEWLINK, 0, seq, port, Blob(16))}}, "", 1},
        ExchangeCase{"error zero is an acknowledgement", {{kernelError(0)}}, "", 0},
        ExchangeCase{"other port ids and types are skipped",
                     {{cat({message(RTM_NEWLINK, NLM_F_MULTI, seq, port + 1, Blob(16)),
                            message(RTM_NEWADDR, NLM_F_MULTI, seq, port, Blob(8)), link(), done(seq, port)})}},
                     "",
                     1},
        ExchangeCase{"lone 16-byte done", {{link()}, {message(NLMSG_DONE, NLM_F_MULTI, seq, port, {})}}, "", 1},
        ExchangeCase{"done from another port id is skipped",
                     {{cat({done(seq, port + 1), kernelError(-EPERM, port + 1), link()})}, {done(seq, port)}},
                     "",
                     1},
        ExchangeCase{"interrupt flag on the done message",
                     {{link()}, {message(NLMSG_DONE, NLM_F_MULTI | NLM_F_DUMP_INTR, seq, port, u32(0))}},
                     texts::incomplete,
                     1},
        ExchangeCase{"interrupt flag on the acknowledgement",
                     {{errorMessage(seq, port, 0, NLM_F_DUMP_INTR)}},
                     texts::incomplete,
                     0},
        ExchangeCase{"short datagram", {{Blob(15)}}, texts::shortResponse, 0},
        ExchangeCase{"short datagram after a good one", {{link()}, {Blob(15)}}, texts::shortResponse, 1},
        ExchangeCase{"message length below 16",
                     {{cat({link(), bytes({8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})})}},
                     texts::invalidArgument,
                     0},
        ExchangeCase{"message length past the end", {{cat({raw(uint32_t{64}), Blob(28)})}}, texts::invalidArgument, 0},
        ExchangeCase{"second message's length past the end",
                     {{cat({link(), raw(uint32_t{64}), Blob(28)})}},
                     texts::invalidArgument,
                     0},
        ExchangeCase{"trailing bytes shorter than a header", {{cat({link(), Blob(8)})}}, texts::invalidArgument, 0},
        ExchangeCase{"sender other than the kernel", {{link(), 99}}, texts::wrongSender(99), 0},
        ExchangeCase{
            "sender port id from the negative range", {{link(), 0x80000001u}}, texts::wrongSender(-2147483647), 0},
        ExchangeCase{"wrong sequence number",
                     {{cat({link(), message(RTM_NEWLINK, NLM_F_MULTI, seq + 3, port, Blob(16))})}},
                     texts::wrongSequence(10, 7),
                     1},
        ExchangeCase{"wrong sequence number on another port id still fails",
                     {{message(RTM_NEWLINK, NLM_F_MULTI, seq + 1, port + 1, Blob(16))}},
                     texts::wrongSequence(8, 7),
                     0},
        ExchangeCase{"wrong sequence number on the done message",
                     {{link()}, {done(seq - 1, port)}},
                     texts::wrongSequence(6, 7),
                     1},
        ExchangeCase{"kernel error", {{cat({link(), kernelError(-ENODEV)})}}, texts::noSuchDevice, 1},
        ExchangeCase{
            "kernel error INT_MIN, negated without overflow", {{kernelError(INT32_MIN)}}, "errno 2147483648", 0},
        ExchangeCase{"done carrying an error",
                     {{cat({link(), message(NLMSG_DONE, NLM_F_MULTI, seq, port, raw(int32_t{-EBUSY}))})}},
                     texts::busy,
                     1},
        ExchangeCase{"done payload too short for its code",
                     {{link()}, {message(NLMSG_DONE, NLM_F_MULTI, seq, port, bytes({1, 2}))}},
                     texts::invalidArgument,
                     1},
        ExchangeCase{"positive error code, negated", {{kernelError(5)}}, "errno -5", 0},
        ExchangeCase{"error payload too short for its code",
                     {{message(NLMSG_ERROR, 0, seq, port, bytes({1, 2}))}},
                     texts::invalidArgument,
                     0},
        ExchangeCase{"interrupted dump",
                     {{cat({message(RTM_NEWLINK, NLM_F_MULTI | NLM_F_DUMP_INTR, seq, port, Blob(16)), link()})},
                      {done(seq, port)}},
                     texts::incomplete,
                     2}),
    fixtures::CaseName());

TEST(Exchange, InterruptedDumpIsMarkedWorthAskingAgain) {
  // Without NLM_F_MULTI this one message is the whole reply, so the flag takes effect in the same
  // read.
  auto [outcome, payloads] = feed({{message(RTM_NEWLINK, NLM_F_DUMP_INTR, seq, port, Blob(16))}});
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().retryable);
  // The payload was handed on before the failure, so having received payloads does not mean that
  // the dump was complete.
  EXPECT_EQ(payloads, 1);
}

TEST(Exchange, PayloadErrorsStopTheQuery) {
  kernel::ReplyReader reader(seq, port, RTM_NEWLINK);
  auto failing = [](kernel::Bytes) -> util::Status { return util::systemError(EINVAL); };
  // Both messages are well-formed and come from the kernel, so the error can have no source but
  // the callback, whose status the reader returns.
  auto outcome = reader.read(cat({link(), link()}), 0, failing);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text, texts::invalidArgument);
}

// A datagram larger than the 64 KiB buffer is not cut: the receive reports it, and the buffer has
// grown for the query to be asked again.
TEST(SocketReceive, DatagramLargerThanTheBufferIsReportedAndThenFits) {
  int pair[2];
  // Datagram sockets keep message boundaries as netlink does, so the receive can be tested without
  // the kernel's answers.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
  // A Unix datagram must fit into the sender's buffer, so a large one is requested before 70000
  // bytes are sent.
  int size = 1 << 20;
  ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  // The test itself closes pair[0] alone; the other end is left to the Socket.
  kernel::Socket receiver = kernel::Socket::adopt(pair[1]);
  // 70000 bytes are more than the 65536 of the buffer. The last byte differs from the rest, so
  // that the end of the datagram can be recognised.
  Blob big(70000, std::byte{0x5a});
  big.back() = std::byte{0x01};

  ASSERT_EQ(::send(pair[0], big.data(), big.size(), 0), static_cast<ssize_t>(big.size()));
  auto first = receiver.receive();
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->fullLength, big.size());
  // This is how a caller detects a datagram that did not fit: fewer bytes than the full length.
  EXPECT_LT(first->bytes.size(), first->fullLength);

  // Sent once more, as the kernel would answer a repeated query; a datagram socket drops the rest
  // of a datagram that is read short.
  ASSERT_EQ(::send(pair[0], big.data(), big.size(), 0), static_cast<ssize_t>(big.size()));
  auto second = receiver.receive();
  ASSERT_TRUE(second);
  ASSERT_EQ(second->bytes.size(), big.size());
  EXPECT_EQ(second->bytes.back(), std::byte{0x01});
  ::close(pair[0]);
}

// A reply may take its time: one that comes a second after the receive began, well within the
// timeout, is read.
TEST(SocketReceive, ReplyThatComesLateIsStillRead) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
  kernel::Socket receiver = kernel::Socket::adopt(pair[1]);
  const Blob reply = link();
  // The thread uses pair and reply by reference, so it has to be joined while both still exist.
  std::thread kernelSide([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    (void)::send(pair[0], reply.data(), reply.size(), 0);
  });
  auto datagram = receiver.receive();
  // The join comes before the assertion: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the program.
  kernelSide.join();
  ::close(pair[0]);
  ASSERT_TRUE(datagram) << datagram.error().text;
  // The received bytes are copied into a Blob so that both sides have the same type for the
  // comparison.
  EXPECT_EQ(Blob(datagram->bytes.begin(), datagram->bytes.end()), reply);
}

}  // namespace
