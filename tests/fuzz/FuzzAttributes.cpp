// Fuzz target: the attribute walker, the typed reads and every record parser on raw payload bytes.
// The first byte picks the parser, as the recorder writes it; the rest is the payload.
#include "kernel/Attributes.h"
#include "kernel/Records.h"

namespace {

// The selectors of the recorded corpus: 0 links, 1 addresses, 2 routes, 3 namespace ids; any other
// value walks the attributes alone.
enum Selector : uint8_t { link, address, route, namespaceId };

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
  switch (data[0] % 5) {
    case link: (void)kernel::parseLink(payload); break;
    case address: (void)kernel::parseAddress(payload); break;
    case route: (void)kernel::parseRoute(payload); break;
    case namespaceId: (void)kernel::parseNamespaceId(payload); break;
    default: walkAttributes(payload); break;
  }
  return 0;
}
