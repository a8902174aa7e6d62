// A bounds-checked walk over a netlink attribute list, and typed reads of attribute payloads.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "util/Result.h"

namespace kernel {

using Bytes = std::span<const std::byte>;

// The error every malformed length in a reply gives.
util::Error invalidArgument();

struct Attribute {
  uint16_t type = 0;  // with the nested and byte-order flag bits cleared
  Bytes payload;
};

// Walks the attributes of `bytes` in order without ever reading outside them. A header shorter than
// 4 bytes, a length below 4 or a length past the end is an error ("invalid argument"); after the first
// error next() yields nothing more. Padding after the last attribute is fine.
class AttributeReader {
 public:
  explicit AttributeReader(Bytes bytes) : rest_(bytes) {}

  std::optional<Attribute> next();
  // The outcome of the walk so far: an error once a malformed attribute was seen.
  util::Status status() const;

 private:
  Bytes rest_;
  bool failed_ = false;
};

// Walks the whole list and fails as the reader does; used to check nests whose content is not used.
util::Status checkAttributes(Bytes bytes);

// A fixed-size value (an integer, an IPv4 address as its four bytes in network order, a header
// struct) copied from the start of `payload`. A shorter payload is malformed ("invalid argument");
// bytes beyond it are ignored, as the kernel's own readers do.
template <class T>
util::Result<T> readFixed(Bytes payload) {
  if (payload.size() < sizeof(T)) return invalidArgument();
  T value;
  std::memcpy(&value, payload.data(), sizeof(T));
  return value;
}

// The fixed-size type a field holds: the field's own, or the one inside an optional.
template <class Field>
struct FixedOf {
  using type = Field;
};
template <class T>
struct FixedOf<std::optional<T>> {
  using type = T;
};

// readFixed into a record's field, which is left as it was when the payload is malformed.
template <class Field>
util::Status readInto(Bytes payload, Field& field) {
  auto value = readFixed<typename FixedOf<Field>::type>(payload);
  if (!value) return value.error();
  field = *value;
  return util::Ok{};
}

// A NUL-terminated string: the payload less its last byte; an empty payload gives the empty text.
std::string readString(Bytes payload);

}  // namespace kernel
