// Records real kernel replies of every query as seed inputs for both fuzz targets.
// Usage: record_corpus DIR (writes DIR/replies/* and DIR/attributes/*); run it in a sealed sandbox.
#include <fcntl.h>
#include <linux/netlink.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "FuzzInput.h"
#include "kernel/Queries.h"

namespace {

class RecordingSource final : public kernel::DatagramSource {
 public:
  RecordingSource(kernel::Socket& socket, fuzzinput::Input& input) : socket_(socket), input_(input) {}
  kernel::Status send(kernel::Bytes request) override { return socket_.send(request); }
  kernel::Result<uint32_t> portId() override {
    auto port = socket_.portId();
    if (port) input_.port = *port;
    return port;
  }
  kernel::Result<kernel::Datagram> receive() override {
    auto datagram = socket_.receive();
    if (datagram && datagram->bytes.size() <= 0xffff) {
      input_.datagrams.push_back({datagram->senderPort, {datagram->bytes.begin(), datagram->bytes.end()}});
    }
    return datagram;
  }

 private:
  kernel::Socket& socket_;
  fuzzinput::Input& input_;
};

class RecordingTransport final : public kernel::Transport {
 public:
  kernel::Status run(kernel::Request& request, uint16_t replyType, kernel::PayloadHandler onPayload) const override {
    input.sequence = kernel::nextSequence();
    request.setSequence(input.sequence);
    auto socket = kernel::Socket::open();
    if (!socket) return socket.error();
    RecordingSource source(*socket, input);
    return kernel::exchange(source, request, replyType, onPayload);
  }
  mutable fuzzinput::Input input;
};

void writeFile(const std::string& path, const std::vector<std::byte>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each reply message's payload, prefixed with the attribute target's parser selector.
void writePayloads(const std::string& dir, const std::string& stem, const fuzzinput::Input& input, uint8_t selector) {
  int n = 0;
  for (const auto& d : input.datagrams) {
    for (size_t at = 0; at + sizeof(nlmsghdr) <= d.bytes.size();) {
      nlmsghdr header;
      std::memcpy(&header, d.bytes.data() + at, sizeof header);
      if (header.nlmsg_len < sizeof header || header.nlmsg_len > d.bytes.size() - at) break;
      if (header.nlmsg_type >= 16) {
        std::vector<std::byte> bytes(d.bytes.begin() + static_cast<std::ptrdiff_t>(at + sizeof header - 1),
                                     d.bytes.begin() + static_cast<std::ptrdiff_t>(at + header.nlmsg_len));
        bytes[0] = static_cast<std::byte>(selector);
        writeFile(dir + "/attributes/" + stem + "-" + std::to_string(n++), bytes);
      }
      at += NLMSG_ALIGN(header.nlmsg_len);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: record_corpus DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  auto record = [&](fuzzinput::Query query, const char* stem, uint8_t selector, auto call) {
    RecordingTransport transport;
    transport.input.query = query;
    call(transport);
    writeFile(dir + "/replies/" + stem, fuzzinput::encode(transport.input));
    writePayloads(dir, stem, transport.input, selector);
  };
  kernel::LinkRecord link;
  link.index = 2;
  record(fuzzinput::links, "links", 0, [](auto& t) { (void)kernel::listLinks(t); });
  record(fuzzinput::addresses, "addresses", 1, [&](auto& t) { (void)kernel::listIPv4Addresses(link, t); });
  record(fuzzinput::routes, "routes", 2, [](auto& t) { (void)kernel::listIPv4Routes(t); });
  record(fuzzinput::linkByIndex, "link-by-index", 0, [](auto& t) { (void)kernel::findLinkByIfindex(2, t); });
  record(fuzzinput::linkByIndex, "link-by-index-missing", 0, [](auto& t) { (void)kernel::findLinkByIfindex(999, t); });
  for (const char* path : {"/proc/self/ns/net", "/run/netns/ns1"}) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string stem = std::string("nsid-") + (path[1] == 'p' ? "self" : "ns1");
    record(fuzzinput::namespaceId, stem.c_str(), 3, [&](auto& t) { (void)kernel::findNamespaceId(fd, t); });
    ::close(fd);
  }
  return 0;
}
