// A bounds-checked walk over a netlink attribute list, and typed reads of attribute payloads.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "kernel/Result.h"

namespace kernel {

using Bytes = std::span<const std::byte>;

// The error every malformed length in a reply gives.
Error invalidArgument();

struct Attribute {
  uint16_t type = 0;  // with the nested and byte-order flag bits cleared
  Bytes payload;
};

// Walks the attributes of `bytes` in order without ever reading outside them. A header shorter than
// 4 bytes, a length below 4 or a length past the end is an error ("invalid argument"); after the first
// error next() yields nothing more and failed() stays true. Padding after the last attribute is fine.
class AttributeReader {
 public:
  explicit AttributeReader(Bytes bytes) : rest_(bytes) {}

  std::optional<Attribute> next();
  bool failed() const { return failed_; }
  // The outcome of the walk so far: an error once a malformed attribute was seen.
  Status status() const;

 private:
  Bytes rest_;
  bool failed_ = false;
};

// Walks the whole list and fails as the reader does; used to check nests whose content is not used.
Status checkAttributes(Bytes bytes);

// Typed reads. A payload shorter than the type is malformed ("invalid argument"); bytes beyond it are
// ignored, as the kernel's own readers do.
Result<uint16_t> readU16(Bytes payload);
Result<uint32_t> readU32(Bytes payload);
Result<int32_t> readI32(Bytes payload);
// An IPv4 address as its four bytes in network order.
Result<std::array<std::uint8_t, 4>> readIPv4(Bytes payload);
// A NUL-terminated string: the payload less its last byte; an empty payload gives the empty text.
std::string readString(Bytes payload);

// A fixed-size header at the start of a payload, copied out; a shorter payload is malformed.
template <class Header>
Result<Header> readHeader(Bytes payload) {
  if (payload.size() < sizeof(Header)) return invalidArgument();
  Header header;
  std::memcpy(&header, payload.data(), sizeof(Header));
  return header;
}

}  // namespace kernel
