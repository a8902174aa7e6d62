// Fuzz target: a sequence of reply datagrams through the production exchange and each query's parser.
#include <cerrno>

#include "FuzzInput.h"
#include "kernel/Queries.h"

namespace {

class ReplaySource final : public kernel::DatagramSource {
 public:
  ReplaySource(const fuzzinput::Input& input, size_t& next) : input_(input), next_(next) {}
  kernel::Status send(kernel::Bytes) override { return kernel::Ok{}; }
  kernel::Result<uint32_t> portId() override { return input_.port; }
  kernel::Result<kernel::Datagram> receive() override {
    if (next_ >= input_.datagrams.size()) return kernel::systemError(EAGAIN);
    const auto& d = input_.datagrams[next_++];
    return kernel::Datagram{d.bytes, d.sender, d.bytes.size()};
  }

 private:
  const fuzzinput::Input& input_;
  size_t& next_;
};

// Every attempt (a retried dump too) reads on from where the last one stopped.
class ReplayTransport final : public kernel::Transport {
 public:
  explicit ReplayTransport(const fuzzinput::Input& input) : input_(input) {}
  kernel::Status run(kernel::Request& request, uint16_t replyType, kernel::PayloadHandler onPayload) const override {
    request.setSequence(input_.sequence);
    ReplaySource source(input_, next_);
    return kernel::exchange(source, request, replyType, onPayload);
  }

 private:
  const fuzzinput::Input& input_;
  mutable size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto input = fuzzinput::decode(std::span(reinterpret_cast<const std::byte*>(data), size));
  ReplayTransport transport(input);
  kernel::LinkRecord link;
  link.index = 2;
  switch (input.query) {
    case fuzzinput::links: (void)kernel::listLinks(transport); break;
    case fuzzinput::addresses: (void)kernel::listIPv4Addresses(link, transport); break;
    case fuzzinput::routes: (void)kernel::listIPv4Routes(transport); break;
    case fuzzinput::linkByIndex: (void)kernel::findLinkByIfindex(2, transport); break;
    default: (void)kernel::findNamespaceId(3, transport); break;
  }
  return 0;
}
