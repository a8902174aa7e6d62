// Records real kernel replies of every query as seed inputs for both fuzz targets, and two transcripts
// (every query of a part of the report, in order) for the unit tests that replay the report layer.
// Usage: record_corpus DIR (writes DIR/replies/*, DIR/attributes/*, DIR/transcripts/*); run it in the
// sealed sandbox of tests/fuzz/record-corpus.
#include <fcntl.h>
#include <linux/netlink.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "FuzzInput.h"
#include "kernel/NamespaceHandle.h"
#include "kernel/Queries.h"
#include "report/InterfaceEntry.h"
#include "report/Output.h"
#include "report/NamespaceScan.h"
#include "report/PeerReport.h"
#include "report/RouteLines.h"

namespace {

// Runs each query on a real socket, as the system's transport does, and keeps what it was answered.
class RecordingTransport final : public kernel::Transport {
 public:
  kernel::Status run(const kernel::Request& request, uint16_t replyType,
                     kernel::PayloadHandler onPayload) const override {
    fuzzinput::Input& input = inputs.emplace_back();
    input.query = query;
    input.answer.sequence = kernel::nextSequence();
    const kernel::Request numbered = request.withSequence(input.answer.sequence);
    auto socket = kernel::Socket::open();
    if (!socket) return socket.error();
    if (auto sent = socket->send(numbered.bytes()); !sent) return sent;
    auto port = socket->portId();
    if (!port) return port.error();
    input.answer.port = *port;
    auto receive = [&]() {
      auto datagram = socket->receive();
      if (datagram && datagram->bytes.size() <= 0xffff) {
        input.answer.datagrams.push_back({{datagram->bytes.begin(), datagram->bytes.end()}, datagram->senderPort, 0});
      }
      return datagram;
    };
    return kernel::readReplies(input.answer.sequence, input.answer.port, replyType, receive, onPayload);
  }
  fuzzinput::Query query = fuzzinput::links;
  mutable std::vector<fuzzinput::Input> inputs;
};

void writeFile(const std::string& path, const std::vector<std::byte>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each reply message's payload, prefixed with the attribute target's parser selector.
void writePayloads(const std::string& dir, const std::string& stem, const fuzzinput::Input& input, uint8_t selector) {
  int n = 0;
  for (const auto& d : input.answer.datagrams) {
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
    transport.query = query;
    call(transport);
    writeFile(dir + "/replies/" + stem, fuzzinput::encode(transport.inputs.at(0)));
    writePayloads(dir, stem, transport.inputs.at(0), selector);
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

  // The transcripts: the starting namespace's entries of its links other than veth, and its main
  // routes; then, from inside ns1, the scan's match for veth0 and the peer report. What they print
  // goes to standard output, for whoever runs this to compare with the unit test's expectations.
  auto origNS = kernel::NamespaceHandle::openCurrent();
  auto ns1 = kernel::NamespaceHandle::openPath("/run/netns/ns1");
  if (!origNS || !ns1) return 1;
  const style::Styles styles = style::makeStyles(style::ColorCapability::plain);
  RecordingTransport host;
  const report::ReportContext hostContext{styles, *origNS, host};
  auto links = kernel::listLinks(host);
  if (!links) return 1;
  const kernel::LinkRecord* veth0 = nullptr;
  for (const auto& l : *links) {
    if (l.kind == "veth") {
      veth0 = &l;
    } else if (!report::printInterfaceEntry(l, hostContext)) {
      return 1;
    }
  }
  report::printMainRoutes(styles, host);
  writeFile(dir + "/transcripts/host", fuzzinput::encodeTranscript(host.inputs));

  RecordingTransport peer;
  const report::ReportContext peerContext{styles, *origNS, peer};
  if (veth0 == nullptr || !ns1->switchInto()) return 1;
  auto remoteLinks = kernel::listLinks(peer);
  if (!remoteLinks) return 1;
  if (const kernel::LinkRecord* rl = report::findPeer(*veth0, *remoteLinks, *ns1, peerContext)) {
    report::printPeerReport("ns1", *rl, *remoteLinks, peerContext);
  }
  report::flushOutput();
  if (!origNS->switchInto()) return 1;
  writeFile(dir + "/transcripts/peer-ns1", fuzzinput::encodeTranscript(peer.inputs));
  return 0;
}
