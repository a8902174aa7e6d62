// The report's output: its buffer, where the bytes go, and the write loop behind a descriptor.
#include "report/Output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Each write it is handed, as handed.
class RecordingSink final : public report::Sink {
 public:
  void write(std::string_view bytes) override { writes.emplace_back(bytes); }
  std::vector<std::string> writes;
};

// A redirect flushes what the sink before it is owed, and gives the output back on leaving, also
// when redirects nest.
TEST(Output, EachTextReachesTheSinkThatWasCurrentWhenItWasPrinted) {
  report::StringSink outer, inner;
  {
    report::OutputTo toOuter(outer);
    report::print("1");
    {
      report::OutputTo toInner(inner);
      report::print("2");
    }
    report::print("3");
  }
  EXPECT_EQ(outer.text, "13");
  EXPECT_EQ(inner.text, "2");
}

// One write per flush while the buffer holds it; a text that does not fit sends the buffer on first,
// and one larger than the whole buffer goes on whole, in its place in the order.
TEST(Output, BufferedUntilFlushedAndHandedOnInOrder) {
  const std::string nearlyFull(60000, 'a'), tooMuch(10000, 'b'), huge(100000, 'c'), allButOne(65535, 'd');
  RecordingSink sink;
  {
    report::OutputTo to(sink);
    report::print("x");
    report::print("y");
    EXPECT_TRUE(sink.writes.empty());
    report::flushOutput();
    report::flushOutput();  // nothing left: no empty write
    report::print(nearlyFull);
    report::print(tooMuch);
    report::print("z");
    report::print(huge);
    // A text that fills the buffer to the last byte still joins it; the next byte sends it on.
    report::print(allButOne);
    report::print("e");
    report::print("f");
  }
  ASSERT_EQ(sink.writes.size(), 6u);
  EXPECT_EQ(sink.writes[0], "xy");
  EXPECT_EQ(sink.writes[1], nearlyFull);
  EXPECT_EQ(sink.writes[2], tooMuch + "z");
  EXPECT_EQ(sink.writes[3], huge);
  EXPECT_EQ(sink.writes[4], allButOne + "e");
  EXPECT_EQ(sink.writes[5], "f");
}

// A non-blocking pipe of one page, read late and a little at a time: every byte arrives, in order,
// through short writes and EAGAIN alike.
TEST(DescriptorSink, NonBlockingPipeTakesEveryByte) {
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_GE(::fcntl(pipe[1], F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(::fcntl(pipe[0], F_SETFL, 0), 0);  // the reader blocks
  std::string sent(200000, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i % 251);
  std::string received;
  std::thread reader([&] {
    ::usleep(20000);
    char piece[700];
    for (ssize_t n; (n = ::read(pipe[0], piece, sizeof piece)) > 0;) received.append(piece, static_cast<size_t>(n));
  });
  report::DescriptorSink(pipe[1]).write(sent);
  ::close(pipe[1]);
  reader.join();
  ::close(pipe[0]);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent) << "the bytes arrived out of order";
}

}  // namespace
