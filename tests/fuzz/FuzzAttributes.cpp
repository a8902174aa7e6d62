// Fuzz target: the attribute walker, the typed reads and every record parser on raw payload bytes.
// The first byte picks the parser, as the recorder writes it; the rest is the payload.
#include "Transcript.h"
#include "kernel/Attributes.h"
#include "kernel/Records.h"

namespace {

void walkAttributes(kernel::Bytes payload) {
  kernel::AttributeReader reader(payload);
  while (auto attribute = reader.next()) {
    (void)kernel::readFixed<uint32_t>(attribute->payload);
    (void)kernel::readFixed<kernel::IPv4>(attribute->payload);
    (void)kernel::readString(attribute->payload);
    (void)kernel::checkAttributes(attribute->payload);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kernel::Bytes payload(reinterpret_cast<const std::byte*>(data) + 1, size - 1);
  // No default: the compiler (-Wswitch) names a parser left out here.
  switch (static_cast<transcripts::Parser>(data[0] % (transcripts::parserCount + 1))) {
    case transcripts::linkParser: (void)kernel::parseLink(payload); break;
    case transcripts::addressParser: (void)kernel::parseAddress(payload); break;
    case transcripts::routeParser: (void)kernel::parseRoute(payload); break;
    case transcripts::namespaceIdParser: (void)kernel::parseNamespaceId(payload); break;
    case transcripts::parserCount: walkAttributes(payload); break;
  }
  return 0;
}
