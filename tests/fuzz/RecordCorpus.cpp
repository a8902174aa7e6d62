// Records real kernel replies of every query as seed inputs for both fuzz targets, and two transcripts
// (every query of a part of the report, in order) for the unit tests that replay the report layer.
// Usage: record_corpus DIR (writes DIR/replies/*, DIR/attributes/*, DIR/transcripts/*); run it in the
// sealed sandbox of tests/fuzz/record-corpus.
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Transcript.h"
#include "kernel/NamespaceHandle.h"
#include "kernel/Queries.h"
#include "report/InterfaceEntry.h"
#include "report/Output.h"
#include "report/NamespaceScan.h"
#include "report/PeerReport.h"
#include "report/RouteLines.h"

namespace {

// The exchange being recorded, while the system's transport runs one.
transcripts::Input* current = nullptr;

}  // namespace

// The system's transport runs each query exactly as the program does. What its socket sends and
// receives is seen here: the link step (CMakeLists.txt) sends the three calls by which it numbers
// a request, learns its port id and receives a datagram through these wrappers.
extern "C" {
ssize_t __real_sendto(int fd, const void* data, size_t size, int flags, const sockaddr* to, socklen_t toSize);
int __real_getsockname(int fd, sockaddr* address, socklen_t* size);
ssize_t __real_recvmsg(int fd, msghdr* message, int flags);

ssize_t __wrap_sendto(int fd, const void* data, size_t size, int flags, const sockaddr* to, socklen_t toSize) {
  ssize_t sent = __real_sendto(fd, data, size, flags, to, toSize);
  if (current != nullptr && sent >= static_cast<ssize_t>(sizeof(nlmsghdr))) {
    nlmsghdr header;
    std::memcpy(&header, data, sizeof header);
    current->answer.sequence = header.nlmsg_seq;
  }
  return sent;
}

int __wrap_getsockname(int fd, sockaddr* address, socklen_t* size) {
  int result = __real_getsockname(fd, address, size);
  if (current != nullptr && result == 0 && address->sa_family == AF_NETLINK) {
    current->answer.port = reinterpret_cast<const sockaddr_nl*>(address)->nl_pid;
  }
  return result;
}

ssize_t __wrap_recvmsg(int fd, msghdr* message, int flags) {
  ssize_t received = __real_recvmsg(fd, message, flags);
  // A datagram cut off by the buffer is not kept: the query asks again and records the whole one.
  if (current != nullptr && received >= 0 && static_cast<size_t>(received) <= message->msg_iov[0].iov_len
      && received <= 0xffff) {
    const auto* bytes = static_cast<const std::byte*>(message->msg_iov[0].iov_base);
    const auto* sender = static_cast<const sockaddr_nl*>(message->msg_name);
    current->answer.datagrams.push_back({{bytes, bytes + received}, sender != nullptr ? sender->nl_pid : 0, 0});
  }
  return received;
}
}

namespace {

// Runs each query through the system's transport and keeps each exchange, in the order asked.
class RecordingTransport final : public kernel::Transport {
 public:
  util::Status run(const kernel::Request& request, uint16_t replyType,
                   kernel::PayloadHandler onPayload) const override {
    transcripts::Input& input = inputs.emplace_back();
    input.query = query;
    current = &input;
    util::Status status = kernel::systemTransport().run(request, replyType, onPayload);
    current = nullptr;
    return status;
  }
  transcripts::Query query = transcripts::links;
  mutable std::vector<transcripts::Input> inputs;
};

void writeFile(const std::string& path, const std::vector<std::byte>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each reply message's payload, prefixed with the attribute target's parser selector.
void writePayloads(const std::string& dir, const std::string& stem, const transcripts::Input& input,
                   transcripts::Parser parser) {
  int n = 0;
  for (const auto& d : input.answer.datagrams) {
    for (size_t at = 0; at + sizeof(nlmsghdr) <= d.bytes.size();) {
      nlmsghdr header;
      std::memcpy(&header, d.bytes.data() + at, sizeof header);
      if (header.nlmsg_len < sizeof header || header.nlmsg_len > d.bytes.size() - at) break;
      if (header.nlmsg_type >= 16) {
        std::vector<std::byte> bytes(d.bytes.begin() + static_cast<std::ptrdiff_t>(at + sizeof header - 1),
                                     d.bytes.begin() + static_cast<std::ptrdiff_t>(at + header.nlmsg_len));
        bytes[0] = static_cast<std::byte>(parser);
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
  auto record = [&](transcripts::Query query, const char* stem, transcripts::Parser parser, auto call) {
    RecordingTransport transport;
    transport.query = query;
    call(transport);
    writeFile(dir + "/replies/" + stem, transcripts::encode(transport.inputs.at(0)));
    writePayloads(dir, stem, transport.inputs.at(0), parser);
  };
  kernel::LinkRecord link;
  link.index = 2;
  record(transcripts::links, "links", transcripts::linkParser, [](auto& t) { (void)kernel::listLinks(t); });
  record(transcripts::addresses, "addresses", transcripts::addressParser,
         [&](auto& t) { (void)kernel::listIPv4Addresses(link, t); });
  record(transcripts::routes, "routes", transcripts::routeParser, [](auto& t) { (void)kernel::listIPv4Routes(t); });
  record(transcripts::linkByIndex, "link-by-index", transcripts::linkParser,
         [](auto& t) { (void)kernel::findLinkByIfindex(2, t); });
  record(transcripts::linkByIndex, "link-by-index-missing", transcripts::linkParser,
         [](auto& t) { (void)kernel::findLinkByIfindex(999, t); });
  for (const char* path : {"/proc/self/ns/net", "/run/netns/ns1"}) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string stem = std::string("nsid-") + (path[1] == 'p' ? "self" : "ns1");
    record(transcripts::namespaceId, stem.c_str(), transcripts::namespaceIdParser,
           [&](auto& t) { (void)kernel::findNamespaceId(fd, t); });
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
  writeFile(dir + "/transcripts/host", transcripts::encodeTranscript(host.inputs));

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
  writeFile(dir + "/transcripts/peer-ns1", transcripts::encodeTranscript(peer.inputs));
  return 0;
}
