// Fuzz target: the attribute walker, the typed reads and the record parsers on raw payload bytes.
// The first byte picks the parser; the rest is the payload.
#include "kernel/Attributes.h"
#include "kernel/Records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kernel::Bytes payload(reinterpret_cast<const std::byte*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: (void)kernel::parseLink(payload); break;
    case 1: (void)kernel::parseAddress(payload); break;
    case 2: (void)kernel::parseRoute(payload); break;
    default: {
      kernel::AttributeReader reader(payload);
      while (auto attribute = reader.next()) {
        (void)kernel::readFixed<uint32_t>(attribute->payload);
        (void)kernel::readFixed<kernel::IPv4>(attribute->payload);
        (void)kernel::readString(attribute->payload);
        (void)kernel::checkAttributes(attribute->payload);
      }
      break;
    }
  }
  return 0;
}
